#include "OpenClip.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

#include "ClipRecord.h"
#include "LayerDocument.h"
#include "PluginHost.h"
#include "protocol/FourCC.h"

namespace gimp_cadrelune {

namespace {

constexpr double kFixedOne = 65536.0;
constexpr char kWhat[] = "a Cadrelune clip";

// The host extension's get answers the pitch of a grid whose one cell is the
// whole image, so that a clip of one grid row or column keeps its outer edge
// as the grid line across that direction.
void AnswerImageAsPitch(hostlib::Host& host, int32_t columns, int32_t rows)
{
    host.options.extensionPitch = {rows << 16, columns << 16};
}

void SetGridToPitch(hostlib::Host& host, gimp::ImageId image)
{
    if (host.pitchSets.empty()) {
        return;
    }
    const auto& pair = host.pitchSets.back();
    const double vertical = pair[0] / kFixedOne;
    const double horizontal = pair[1] / kFixedOne;
    if (vertical > 0 && horizontal > 0) {
        gimp::SetGrid(image, horizontal, vertical);
    }
}

} // namespace

void SetOpenError(GError** error, const char* filename, const char* what, const std::string& why)
{
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not open '%s' as %s: %s",
                gimp::DisplayName(filename).c_str(), what, why.c_str());
}

util::UniqueFd LoadAndOpenWholeClip(PluginHost& plugin, const char* filename, const char* what, GError** error)
{
    std::string why;
    util::UniqueFd fd;
    if (plugin.Load(&why)) {
        fd = OpenClipFile(filename, ClipReading::whole, &why);
    }
    if (fd.Get() < 0) {
        SetOpenError(error, filename, what, why);
    }
    return fd;
}

int16_t OpenInto(PluginHost& plugin, util::UniqueFd fd, hostlib::Document& document, Progress& progress)
{
    hostlib::Host& host = plugin.Host();
    host.SetDocument(&document);
    plugin.ShowProgress(progress);
    return host.Open(fd.Get());
}

gimp::ImageId HandOver(hostlib::Host& host, gimp::ImageId image, Progress& progress)
{
    const cadrelune::HostParamBlock& block = host.Block();
    gimp::SetResolution(image, block.horizontalResolution / kFixedOne, block.verticalResolution / kFixedOne);
    AttachClipRecord(host, image);
    gimp::EnableUndo(image);
    progress.Report(1, 1);
    return image;
}

gimp::ImageId OpenClip(const char* filename, GError** error)
{
    PluginHost plugin;
    util::UniqueFd fd = LoadAndOpenWholeClip(plugin, filename, kWhat, error);
    if (fd.Get() < 0) {
        return gimp::kNoId;
    }

    hostlib::Host& host = plugin.Host();
    LayerDocument document(filename);
    document.onDescribed = [&host](int32_t columns, int32_t rows) { AnswerImageAsPitch(host, columns, rows); };
    Progress progress(std::string("Opening '") + gimp::DisplayName(filename).c_str() + "'");
    const int16_t result = OpenInto(plugin, std::move(fd), document, progress);
    document.Flush();
    if (result != 0) {
        document.DeleteImage();
        SetOpenError(error, filename, kWhat, document.Refusal().empty() ? DescribeResult(result) : document.Refusal());
        return gimp::kNoId;
    }
    if (document.Image() == gimp::kNoId) {
        SetOpenError(error, filename, kWhat, "the plug-in described no image");
        return gimp::kNoId;
    }

    SetGridToPitch(host, document.Image());
    return HandOver(host, document.Image(), progress);
}

} // namespace gimp_cadrelune
