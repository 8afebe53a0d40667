#include "SaveClip.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "ClipParasite.h"
#include "LayerDocument.h"
#include "PluginHost.h"
#include "RenderedText.h"
#include "format/TrailerRecord.h"
#include "imageio/TargetFile.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "hostlib/ClipFile.h"
#include "hostlib/UnkeptPixels.h"

namespace gimp_cadrelune {

namespace {

// The largest size the host's 16-bit fields can describe truthfully.
constexpr int32_t kLargestDescribable = 32767;

void SetError(GError** error, const char* filename, const std::string& why)
{
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not save '%s' as a Cadrelune clip: %s",
                gimp::DisplayName(filename).c_str(), why.c_str());
}

// The host keeps no record between GIMP's calls; the image's parasite stands
// for the document's "CDLs" resource, from which the save check takes it back.
// The save check copies a whole record out of the resource, so a shorter
// parasite (one a script replaced) is refused here. Answers false then.
bool OfferClipRecord(hostlib::Host& host, gimp::ImageId image, const std::vector<uint8_t>* given)
{
    std::vector<uint8_t> record;
    if (given != nullptr) {
        record = *given;
    } else if (!gimp::ImageParasite(image, kClipRecordParasite, &record)) {
        return true;
    }
    if (record.size() < static_cast<size_t>(cadrelune::kTrailerBytes)) {
        return false;
    }
    const cadrelune::Handle copy = host.NewHandle(static_cast<int32_t>(record.size()));
    std::memcpy(*copy, record.data(), record.size());
    host.Resources(cadrelune::kTrailerResourceType).push_back(copy);
    return true;
}

// The plug-in's notice says the image no longer fits its clip; GIMP's message
// says it in the plug-in's words, completed, and names the way back. The same
// message follows File > Overwrite and File > Export, so it names both.
constexpr const char* kImageChanged =
    "This image is no longer a valid Cadrelune clip (its size, depth or number of channels has been altered "
    "since it was opened), so it cannot be saved as one.";
constexpr const char* kUndoHint = "\nUndo the change (Edit > Undo), then overwrite or export the clip again.";
// A flattened image lost the alpha channel that holds the clip's fourth
// channel; GIMP gives it back with one menu command.
constexpr const char* kAddAlphaHint =
    "\nThe image has no alpha channel (it was flattened): add it back with Layer > Transparency > "
    "Add Alpha Channel, then overwrite or export the clip again.";

// GIMP's PNG import drops the record that cadrelune open writes into its
// PNGs; only for such an image is that the likely cause.
bool IsPng(const std::string& filename)
{
    const size_t dot = filename.rfind('.');
    std::string extension = dot == std::string::npos ? "" : filename.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == "png";
}

// Why the record offered from the image's parasite must not be written; empty
// when it may, or when there is none (the save check refuses that itself).
std::string RecordProblem(hostlib::Host& host)
{
    const auto& copies = host.Resources(cadrelune::kTrailerResourceType);
    if (copies.empty()) {
        return "";
    }
    cadrelune::TrailerRecord record{};
    std::memcpy(&record, *copies.front(), sizeof record);
    return hostlib::SaveRecordProblem(record);
}

std::string Refusal(PluginHost& plugin, gimp::ImageId image, int16_t result, bool hasAlpha)
{
    if (result == cadrelune::resultImageChanged) {
        return std::string(kImageChanged) + (hasAlpha ? kUndoHint : kAddAlphaHint);
    }
    if (result == cadrelune::resultBadParameters &&
        plugin.Host().FailedSelector() == cadrelune::selectorSaveCheckStart) {
        const std::string none = "the image carries no Cadrelune clip record (it was not opened from a Cadrelune "
                                 "clip), so it cannot be saved as one";
        if (!IsPng(gimp::SourceFileOf(image))) {
            return none + ": open a clip (.cdl) to edit it, or make a new clip with cadrelune new";
        }
        return none + "; GIMP drops the record of a PNG that cadrelune open wrote: open the clip itself, or export "
                      "a PNG and give it to cadrelune save with --like ORIGINAL.cdl";
    }
    return DescribeResult(result);
}

} // namespace

bool SaveDrawable(gimp::ImageId image, gimp::ItemId drawable, const char* filename, GError** error)
{
    LayerDocument document(drawable);
    if (document.Columns() > kLargestDescribable || document.Rows() > kLargestDescribable) {
        SetError(error, filename,
                 "the image is " + std::to_string(document.Columns()) + " x " + std::to_string(document.Rows()) +
                     " pixels, more than a clip's grid can be");
        return false;
    }
    return SaveDocument(image, document, gimp::HasAlpha(drawable), filename, error);
}

void SetSaveError(GError** error, const char* filename, const std::string& why) { SetError(error, filename, why); }

bool SaveDocument(gimp::ImageId image, hostlib::Document& document, bool hasAlpha, const char* filename, GError** error,
                  const std::vector<uint8_t>* record)
{
    PluginHost plugin;
    std::string why;
    if (!plugin.Load(&why)) {
        SetError(error, filename, why);
        return false;
    }
    hostlib::Host& host = plugin.Host();
    host.SetDocument(&document);
    if (!OfferClipRecord(host, image, record)) {
        SetError(error, filename, "the image's clip record is shorter than a trailer");
        return false;
    }
    // The plug-in's own check knows only that a record will not do; say which
    // rule it breaks.
    if (const std::string problem = RecordProblem(host); !problem.empty()) {
        SetError(error, filename, "the image's clip record cannot be saved: " + problem);
        return false;
    }

    // The notice goes to GIMP as the procedure's error message, not as the
    // stand-in's rendering of a message box.
    RenderedText notice;
    int16_t result = host.SaveCheck();
    notice.Take();
    if (result != 0) {
        SetError(error, filename, Refusal(plugin, image, result, hasAlpha));
        return false;
    }

    imageio::TargetFile target;
    if (!target.Create(filename, imageio::TargetOptions{})) {
        // GIMP has no --force: the way out is the file's own permission.
        const bool writable = target.Problem() != imageio::TargetProblem::kWriteProtected;
        SetError(error, filename, target.Message() + (writable ? "" : "; make it writable to replace it"));
        return false;
    }
    Progress progress(std::string("Saving '") + gimp::DisplayName(filename).c_str() + "'");
    plugin.ShowProgress(progress);
    hostlib::UnkeptPixelCheck checked(document, host.Block());
    host.SetDocument(&checked);
    result = host.Write(target.Fd());
    if (result != 0) {
        const bool replaces = target.Replaces();
        target.Discard();
        SetError(error, filename,
                 Refusal(plugin, image, result, hasAlpha) + "; " +
                     (replaces ? std::string("the file is unchanged") : std::string("nothing was written")));
        return false;
    }
    if (!target.Commit()) {
        SetError(error, filename, target.Message());
        return false;
    }
    if (checked.Found().Any()) {
        gimp::Message("Saved '" + gimp::DisplayName(filename) + "', but " +
                      hostlib::DescribeUnkeptPixels(checked.Found()) + ".");
    }
    return true;
}

} // namespace gimp_cadrelune
