#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "hostlib/ClipFile.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/PamDocuments.h"
#include "cli/PngDocuments.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "imageio/PamImage.h"
#include "cli/SheetJson.h"
#include "format/GridCells.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "hostlib/UnkeptPixels.h"
#include "platform/CallObserver.h"
#include "util/InputFile.h"

namespace cli {

namespace {

using cadrelune::TrailerRecord;

// What a file that is neither image is, when it is something a user may
// well have given by mistake: the clip itself, or another Netpbm image.
std::string WhatInsteadOfAnImage(int fd, const uint8_t* magic, size_t got)
{
    static const char* const kNetpbm[] = {"PBM", "PGM", "PPM", "PBM", "PGM", "PPM"};
    // P5 takes index 4, "PGM"; the names repeat because each kind has a plain and a binary form.
    if (got >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
        return std::string(": it is a Netpbm ") + kNetpbm[magic[1] - '1'] + " (P" + static_cast<char>(magic[1]) +
               "); a PAM must be P7 with TUPLTYPE RGB_ALPHA (or RGB, with --fill-alpha)";
    }
    int64_t bytes = 0;
    const std::optional<TrailerRecord> trailer = hostlib::ReadFileTrailer(fd, &bytes);
    if (trailer && hostlib::HasTrailerSignature(*trailer)) {
        return ": it is a Cadrelune clip; save takes the image first, then the clip to write";
    }
    return "";
}

std::unique_ptr<SaveSource> OpenImage(const SaveArguments& a)
{
    util::UniqueFd fd = OpenInput(a.image);
    uint8_t magic[8] = {};
    const ssize_t n = pread(fd.Get(), magic, sizeof magic, 0);
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    if (imageio::LooksLikePam(magic, got)) {
        return std::make_unique<PamSource>(fd.Release(), a.image, a.fillAlpha, a.imageMemory);
    }
    if (imageio::LooksLikePng(magic, got)) {
        FILE* stream = fdopen(fd.Get(), "rb");
        if (stream == nullptr) {
            throw Failure(kExitFile, "cannot read " + a.image + ": " + std::strerror(errno));
        }
        fd.Release();
        return std::make_unique<PngSource>(stream, a.image, a.fillAlpha, DirectoryOf(a.clip), a.imageMemory,
                                           Interrupted);
    }
    throw Failure(kExitFile, a.image + ": neither a PNG nor a PAM image" + WhatInsteadOfAnImage(fd.Get(), magic, got));
}

// A save writes a clip where its CLIP argument points. When a PNG or PAM image
// stands there instead (the image and the clip given the wrong way round, or
// an image's name by mistake), replacing it would lose the picture: that
// takes --force.
void RefuseToReplaceAnImage(const std::string& clip, bool force)
{
    if (force) {
        return;
    }
    // What is not a regular file is no image; the target's own checks refuse it.
    const util::InputFile target = util::OpenInputFile(clip);
    if (!target.IsOpen()) {
        return;
    }
    uint8_t magic[8] = {};
    const ssize_t n = pread(target.fd.Get(), magic, sizeof magic, 0);
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    const char* kind = imageio::LooksLikePng(magic, got)   ? "a PNG image"
                       : imageio::LooksLikePam(magic, got) ? "a PAM image"
                                                           : nullptr;
    if (kind != nullptr) {
        throw Failure(kExitFile, "will not replace " + clip + ": it is " + kind +
                                     ", not a clip (is the image named where the clip should be?); "
                                     "give --force to replace it");
    }
}

// Reads the trailer of the clip the image came from with the plug-in's own
// read start, leaving it as the document's kept record.
void KeepRecordOfClip(HostSession& session, const std::string& clip)
{
    util::UniqueFd fd = OpenInput(clip);
    if (const std::string problem = hostlib::ClipFileProblem(fd.Get()); !problem.empty()) {
        throw Failure(kExitFile, "--like " + clip + ": " + problem);
    }
    hostlib::Host& host = session.Host();
    // Read start also asks for a frame buffer it will not use here; the cap is
    // for the save.
    const int32_t cap = host.options.maxBufferBytes;
    host.options.maxBufferBytes = INT32_MAX;
    host.Block().fileRef = fd.Get();
    int16_t result = host.Call(cadrelune::selectorReadPrepare);
    if (result == 0) {
        result = host.Call(cadrelune::selectorReadStart);
        host.Call(cadrelune::selectorReadFinish);
    }
    host.options.maxBufferBytes = cap;
    fd.Reset();
    if (result != 0) {
        throw Failure(ExitCodeOf(result, cadrelune::selectorReadStart),
                      "--like " + ExplainResult(result, session.Context(clip, cadrelune::selectorReadStart)));
    }
}

// The record the save will use: the kept record once read start made one,
// else the "CDLs" resource; zero when neither gives one.
cadrelune::TrailerRecord RecordOfSave(hostlib::Host& host)
{
    cadrelune::TrailerRecord record{};
    if (host.Block().keptRecord != nullptr) {
        record = *static_cast<const cadrelune::TrailerRecord*>(*host.Block().keptRecord);
    } else if (!host.Resources(cadrelune::kTrailerResourceType).empty()) {
        std::memcpy(&record, *host.Resources(cadrelune::kTrailerResourceType).front(), sizeof record);
    }
    return record;
}

void StoreRecordResource(hostlib::Host& host, const imageio::RecordBytes& record)
{
    cadrelune::Handle handle = host.NewHandle(static_cast<int32_t>(record.size()));
    std::memcpy(*handle, record.data(), record.size());
    host.Resources(cadrelune::kTrailerResourceType).push_back(handle);
}

std::string GeometryLine(const SaveSource& image, hostlib::Host& host)
{
    std::string line = "the image is " + std::to_string(image.Columns()) + " x " + std::to_string(image.Rows()) +
                       " with " + std::to_string(image.channelCount) + " channels (" + image.form + ")";
    if (host.Block().keptRecord != nullptr) {
        const cadrelune::FrameGrid grid =
            cadrelune::KeptGrid(*static_cast<const cadrelune::TrailerRecord*>(*host.Block().keptRecord));
        line += "; its clip's grid of " + std::to_string(grid.frameCount) + " frames needs " +
                std::to_string(grid.DocumentColumns()) + " x " + std::to_string(grid.DocumentRows()) +
                " with 4 channels";
    }
    if (image.channelCount == 3) {
        line += "; to fill the missing alpha channel with 255, give --fill-alpha";
    }
    return line;
}

} // namespace

int RunSave(const SessionOptions& options, const SaveArguments& a)
{
    // The target is checked before anything is read or written.
    imageio::TargetOptions targetOptions;
    targetOptions.sync = !a.noSync;
    targetOptions.force = a.force;
    targetOptions.linkedNewFile = a.throughLink;
    targetOptions.inputs = a.runInputs;
    targetOptions.inputs.push_back(a.image);
    if (!a.like.empty()) {
        targetOptions.inputs.push_back(a.like);
    }
    OutputFile output(a.clip, targetOptions);
    RefuseToReplaceAnImage(a.clip, a.force);
    HostSession session(options, "save");
    session.Progress().SetUnit("frames");
    hostlib::Host& host = session.Host();
    std::unique_ptr<SaveSource> image = OpenImage(a);
    if (Interrupted()) {
        std::fprintf(stderr, "cadrelune: %s: cancelled; %s was not written\n", a.image.c_str(), a.clip.c_str());
        return kExitCancelled;
    }
    host.SetDocument(image.get());

    if (!a.like.empty() && LooksLikeSheetJson(a.like)) {
        StoreRecordResource(host, RecordFromSheetJson(a.like));
    } else if (!a.like.empty()) {
        KeepRecordOfClip(session, a.like);
    } else if (image->record) {
        StoreRecordResource(host, *image->record);
    } else if (!image->recordDamage.empty()) {
        throw Failure(kExitFile, a.image + ": the image's Cadrelune record is damaged (its \"" +
                                     std::string(imageio::kRecordKeyword) + "\" " + image->recordDamage +
                                     "); name the clip it came from with --like ORIGINAL.cdl");
    } else {
        throw Failure(kExitFile, a.image + ": the image carries no Cadrelune record (its \"" +
                                     std::string(imageio::kRecordKeyword) +
                                     "\" text is gone, as when an editor drops it); name the clip it came from "
                                     "with --like ORIGINAL.cdl (or its sheet data, --like SHEET.json)");
    }

    // The plug-in's own check knows only that a record will not do; say which
    // rule it breaks, before any pixel is decoded.
    const cadrelune::TrailerRecord record = RecordOfSave(host);
    if (const std::string problem = hostlib::SaveRecordProblem(record); !problem.empty()) {
        const std::string source = a.like.empty() ? a.image + ": the image's Cadrelune record"
                                                  : "--like " + a.like + ": the clip's trailer";
        throw Failure(kExitFile, source + " cannot be saved: " + problem);
    }
    // A record that passed the check has frame blocks of 1 to 30000 rows.
    image->SetBandHeight(cadrelune::KeptGrid(record).BlockHeight());
    image->Load();
    if (Interrupted()) {
        std::fprintf(stderr, "cadrelune: %s: cancelled; %s was not written\n", a.image.c_str(), a.clip.c_str());
        return kExitCancelled;
    }
    hostlib::UnkeptPixelCheck checked(*image, host.Block(), image->alphaFilled);
    host.SetDocument(&checked);

    image->afterFetch = [&output] { output.Writeback(); };
    const int16_t result = host.Save(output.Fd());
    session.Progress().Close();
    if (result == cadrelune::resultCancelled || Interrupted()) {
        output.Discard();
        std::fprintf(stderr, "cadrelune: %s: cancelled; %s was not written\n", a.image.c_str(), a.clip.c_str());
        return kExitCancelled;
    }
    if (result == cadrelune::resultImageChanged) {
        output.Discard();
        // The notice itself is on the screen already, shown by the plug-in.
        std::fprintf(stderr, "cadrelune: %s: save refused (the notice above): %s\n", a.image.c_str(),
                     GeometryLine(*image, host).c_str());
        return kExitRefused;
    }
    if (result != 0) {
        if (!image->Error().empty()) {
            throw Failure(image->ErrorExit(), output.WithOutcome(image->Error()));
        }
        // Whatever failed, the old file (or its absence) is as it was.
        throw Failure(ExitCodeOf(result, host.FailedSelector()),
                      output.WithOutcome(ExplainResult(result, session.Context(a.clip, host.FailedSelector()))));
    }
    session.CheckContract();
    output.Commit();
    if (checked.Found().Any()) {
        std::fprintf(stderr, "cadrelune: warning: %s: %s\n", a.image.c_str(),
                     hostlib::DescribeUnkeptPixels(checked.Found()).c_str());
    }
    return kExitOk;
}

Command AddSaveCommand(CLI::App& app)
{
    struct Options {
        SessionOptions session;
        SaveArguments save;
        BatchFiles files;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command = AddCommand(
        app, "save", "Save IMAGE (PNG or PAM) as CLIP; the clip has no name until it is complete, so a failed or "
                     "interrupted save leaves CLIP as it was");
    AddBatchFiles(*command, o->files,
                  "IMAGE CLIP: the image to save (a PNG or PAM that open wrote, edited or not) and the clip to "
                  "write; with --to, images to save each as DIR/IMAGENAME.cdl",
                  "IMAGE CLIP | IMAGE", "Save every image named into this folder (made if missing)");
    command
        ->add_option("--like", o->save.like,
                     "Take the record from ORIGINAL.cdl, the clip the image came from, or from the "
                     "sprite-sheet data that open --sheet-json wrote, when an editor dropped the image's "
                     "record")
        ->type_name("ORIGINAL.cdl|SHEET.json");
    command->add_flag("--fill-alpha", o->save.fillAlpha,
                      "Give an image without alpha a fourth channel of 255 (otherwise it is a 3-channel "
                      "document, which the plug-in refuses)");
    AddImageMemoryOption(*command, o->save.imageMemory);
    AddNoSyncOption(*command, o->save.noSync);
    AddForceOption(*command, o->save.force);
    command->add_flag("--through-link", o->save.throughLink,
                      "CLIP may be a symbolic link to a file not yet made, as ImageMagick's delegates name their "
                      "output: the file is made where the link points, and the link stays (otherwise such a "
                      "link is refused)");
    AddSessionOptions(*command, o->session, true);
    return {command, [o] { return RunSaveFiles(o->session, o->save, o->files); }};
}

} // namespace cli
