#include "SaveFrames.h"

#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ClipParasite.h"
#include "ClipRecord.h"
#include "FramesDocument.h"
#include "LayerDocument.h"
#include "SaveClip.h"
#include "format/Grid.h"
#include "imageio/ClipTiming.h"
#include "imageio/FileError.h"

namespace gimp_cadrelune {

namespace {

// The layers' "(Nms)" tags go into the clip's timing beside it. A clip whose
// frames all show for the 100 ms that every frame has without timing gets no
// new sidecar; one it had is rewritten, keeping its tags while the frames
// are as many.
void KeepLayerTiming(const std::vector<gimp::ItemId>& layers, const char* filename)
{
    imageio::ClipTiming timing;
    bool steady = true;
    for (const gimp::ItemId layer : layers) {
        const int32_t ms = imageio::NamedMilliseconds(gimp::NameOf(layer));
        timing.durations.push_back(ms > 0 ? ms : kFrameMilliseconds);
        steady = steady && timing.durations.back() == kFrameMilliseconds;
    }
    const int32_t frames = static_cast<int32_t>(layers.size());
    struct stat st {};
    const bool hadTiming = stat(imageio::TimingPath(filename).c_str(), &st) == 0;
    if (steady && !hadTiming) {
        return;
    }
    if (const std::optional<imageio::ClipTiming> kept = imageio::ReadClipTiming(filename, frames)) {
        timing.tags = kept->tags;
    }
    try {
        imageio::WriteClipTiming(filename, timing, true);
    } catch (const imageio::FileError& e) {
        g_message("The clip was saved, but not its timing: %s", e.what());
    }
}

} // namespace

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
    // Layers added or removed: the record of a clip of that many frames, its
    // grid derived by the format's rules.
    std::vector<uint8_t> recordBytes;
    gimp::ImageParasite(image, kClipRecordParasite, &recordBytes);
    record.frameCount = static_cast<int32_t>(layers.size());
    cadrelune::DeriveGrid(record);
    std::memcpy(recordBytes.data(), &record, sizeof record);
    if (!GridOf(record, &grid)) {
        SetSaveError(error, filename, "no clip of " + std::to_string(layers.size()) + " frames has this frame size");
        return false;
    }
    FramesSource frames(grid, layers);
    // The mode and depth are the image's own, so that the plug-in refuses a
    // converted image with its notice; the channels are four, which the
    // layer check made sure of.
    frames.colourMode = gimp::ColourMode(layers.front());
    frames.bitsPerChannel = gimp::BitsPerChannel(image);
    frames.channelCount = 4;
    if (!SaveDocument(image, frames, true, filename, error, &recordBytes)) {
        return false;
    }
    KeepLayerTiming(layers, filename);
    return true;
}

} // namespace gimp_cadrelune
