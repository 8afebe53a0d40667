#include "OpenFrames.h"

#include <string>
#include <unistd.h>
#include <utility>

#include "ClipParasite.h"
#include "ClipRecord.h"
#include "FramesDocument.h"
#include "OpenClip.h"
#include "PluginHost.h"

namespace gimp_cadrelune {

namespace {

constexpr char kWhat[] = "Cadrelune frames";

void MarkAsFrames(gimp::ImageId image)
{
    static const char kText[] = "one layer per frame, bottom layer first";
    gimp::AttachImageParasite(image, kFramesParasite, kText, sizeof kText);
}

} // namespace

gimp::ImageId OpenFrames(const char* filename, GError** error)
{
    PluginHost plugin;
    util::UniqueFd fd = LoadAndOpenWholeClip(plugin, filename, kWhat, error);
    if (fd.Get() < 0) {
        return gimp::kNoId;
    }

    hostlib::Host& host = plugin.Host();
    FramesTarget frames(host, filename);
    Progress progress(std::string("Opening '") + gimp::DisplayName(filename).c_str() + "' as frames");
    const int16_t result = OpenInto(plugin, std::move(fd), frames, progress);
    frames.Flush();
    TrailerRecord record{};
    FrameGrid grid;
    const bool complete = KeptRecord(host, &record) && GridOf(record, &grid) && frames.FramesMade() == grid.frameCount;
    if (result != 0 || !complete) {
        frames.DeleteImage();
        SetOpenError(error, filename, kWhat,
                     !frames.Refusal().empty() ? frames.Refusal()
                     : result != 0             ? DescribeResult(result)
                                               : "the plug-in delivered " + std::to_string(frames.FramesMade()) +
                                         " of the clip's " + std::to_string(grid.frameCount) + " frames");
        return gimp::kNoId;
    }

    MarkAsFrames(frames.Image());
    return HandOver(host, frames.Image(), progress);
}

} // namespace gimp_cadrelune
