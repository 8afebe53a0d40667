#include "SaveFrames.h"

#include <string>
#include <vector>

#include "ClipParasite.h"
#include "ClipRecord.h"
#include "FramesDocument.h"
#include "LayerDocument.h"
#include "SaveClip.h"

namespace gimp_cadrelune {

bool IsFramesImage(gint32 image)
{
    GimpParasite* parasite = gimp_image_get_parasite(image, kFramesParasite);
    if (parasite == nullptr) {
        return false;
    }
    gimp_parasite_free(parasite);
    return true;
}

bool SaveFrames(gint32 image, const char* filename, GError** error)
{
    TrailerRecord record{};
    FrameGrid grid;
    if (!ImageRecord(image, &record) || !GridOf(record, &grid)) {
        SetSaveError(error, filename,
                     "the frames image carries no whole Cadrelune clip record (its \"" +
                         std::string(kClipRecordParasite) + "\" parasite), so it cannot be saved as a clip");
        return false;
    }
    std::vector<gint32> layers;
    const std::string why = CheckFrameLayers(image, grid, &layers);
    if (!why.empty()) {
        SetSaveError(error, filename, why);
        return false;
    }
    FramesSource frames(grid, layers);
    // The mode and depth are the image's own, so that the plug-in refuses a
    // converted image with its notice; the channels are four, which the
    // layer check made sure of.
    frames.colourMode = ColourMode(layers.front());
    frames.bitsPerChannel = BitsPerChannel(image);
    frames.channelCount = 4;
    return SaveDocument(image, frames, true, filename, error);
}

} // namespace gimp_cadrelune
