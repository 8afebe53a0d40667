#include "SaveFrames.h"

#include <string>
#include <vector>

#include "ClipParasite.h"
#include "ClipRecord.h"
#include "FramesDocument.h"
#include "LayerDocument.h"
#include "SaveClip.h"

namespace gimp_cadrelune {

bool IsFramesImage(gimp::ImageId image)
{
    std::vector<uint8_t> text;
    return gimp::ImageParasite(image, kFramesParasite, &text);
}

bool SaveFrames(gimp::ImageId image, const char* filename, GError** error)
{
    TrailerRecord record{};
    FrameGrid grid;
    if (!ImageRecord(image, &record) || !GridOf(record, &grid)) {
        SetSaveError(error, filename,
                     "the frames image carries no whole Cadrelune clip record (its \"" +
                         std::string(kClipRecordParasite) + "\" parasite), so it cannot be saved as a clip");
        return false;
    }
    std::vector<gimp::ItemId> layers;
    const std::string why = CheckFrameLayers(image, grid, &layers);
    if (!why.empty()) {
        SetSaveError(error, filename, why);
        return false;
    }
    FramesSource frames(grid, layers);
    // The mode and depth are the image's own, so that the plug-in refuses a
    // converted image with its notice; the channels are four, which the
    // layer check made sure of.
    frames.colourMode = gimp::ColourMode(layers.front());
    frames.bitsPerChannel = gimp::BitsPerChannel(image);
    frames.channelCount = 4;
    return SaveDocument(image, frames, true, filename, error);
}

} // namespace gimp_cadrelune
