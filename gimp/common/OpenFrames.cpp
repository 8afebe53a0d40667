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

void SetError(GError** error, const char* filename, const std::string& why)
{
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not open '%s' as Cadrelune frames: %s",
                gimp_filename_to_utf8(filename), why.c_str());
}

void MarkAsFrames(gint32 image)
{
    static const char kText[] = "one layer per frame, bottom layer first";
    GimpParasite* parasite = gimp_parasite_new(kFramesParasite, GIMP_PARASITE_PERSISTENT, sizeof kText, kText);
    gimp_image_attach_parasite(image, parasite);
    gimp_parasite_free(parasite);
}

} // namespace

gint32 OpenFrames(const char* filename, GError** error)
{
    PluginHost plugin;
    std::string why;
    imageio::UniqueFd fd = LoadAndOpenWholeClip(plugin, filename, &why);
    if (fd.Get() < 0) {
        SetError(error, filename, why);
        return -1;
    }

    hostlib::Host& host = plugin.Host();
    FramesTarget frames(host, filename);
    Progress progress(std::string("Opening '") + gimp_filename_to_utf8(filename) + "' as frames");
    const int16_t result = OpenInto(plugin, std::move(fd), frames, progress);
    frames.Flush();
    TrailerRecord record{};
    FrameGrid grid;
    const bool complete = KeptRecord(host, &record) && GridOf(record, &grid) && frames.FramesMade() == grid.frameCount;
    if (result != 0 || !complete) {
        frames.DeleteImage();
        SetError(error, filename,
                 !frames.Refusal().empty() ? frames.Refusal()
                 : result != 0             ? DescribeResult(result)
                                           : "the plug-in delivered " + std::to_string(frames.FramesMade()) +
                                     " of the clip's " + std::to_string(grid.frameCount) + " frames");
        return -1;
    }

    MarkAsFrames(frames.Image());
    return HandOver(host, frames.Image(), progress);
}

} // namespace gimp_cadrelune
