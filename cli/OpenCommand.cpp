#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "cli/Arguments.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/PamDocuments.h"
#include "cli/PngDocuments.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "cli/SheetJson.h"
#include "protocol/FourCC.h"
#include "hostlib/ClipFile.h"
#include "protocol/Selectors.h"

namespace cli {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string FormatOf(const OpenArguments& a)
{
    if (!a.format.empty()) {
        return Lower(a.format);
    }
    const size_t dot = a.image.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : Lower(a.image.substr(dot + 1));
    if (extension == "cdl") {
        // Writing an image under a clip's name is never what was meant: the
        // two names given the wrong way round, most likely.
        throw Failure(kExitUsage, a.image + ": a clip's name where the image to write goes (are the two names the "
                                            "wrong way round?); open takes the clip first: open CLIP IMAGE");
    }
    if (extension != "png" && extension != "pam") {
        throw Failure(kExitUsage, a.image + ": name a .png or .pam image, or give --format png|pam");
    }
    return extension;
}

// The image as the sheet refers to it: from the JSON's folder, as sheet
// tools write it and engines resolve it; the frames' durations from --fps,
// else the clip's timing, else 10 a second.
SheetDescription SheetFor(const OpenArguments& a, const imageio::RecordBytes& record,
                          const std::optional<std::array<int32_t, 2>>& pitch)
{
    SheetDescription sheet;
    sheet.image = ImagePathFrom(a.sheetJson, a.image);
    sheet.record = record;
    sheet.pitch = pitch;
    sheet.array = a.sheetArray;
    sheet.format = a.sheetFormat;
    const std::string base = a.clip.substr(a.clip.rfind('/') + 1);
    sheet.animation = base.substr(0, base.rfind('.'));
    cadrelune::TrailerRecord r{};
    std::memcpy(&r, record.data(), sizeof r);
    std::optional<imageio::ClipTiming> timing = a.sheetFps > 0 ? std::nullopt : imageio::ReadClipTiming(a.clip, r.frameCount);
    sheet.timing = timing ? *timing : imageio::SteadyTiming(r.frameCount, a.sheetFps > 0 ? a.sheetFps : 10.0);
    return sheet;
}

// The target goes first: its raster may still be writing to the file.
int Cancelled(const std::string& clip, std::unique_ptr<OpenTarget>& target, OutputFile& output)
{
    target.reset();
    output.Discard();
    std::fprintf(stderr, "cadrelune: %s: cancelled; %s was not written\n", clip.c_str(), output.Target().c_str());
    return kExitCancelled;
}

} // namespace

int RunOpen(const SessionOptions& options, const OpenArguments& a)
{
    const std::string format = FormatOf(a);
    if (format != "png" && format != "pam") {
        throw Failure(kExitUsage, "--format must be png or pam");
    }
    const util::UniqueFd clip = OpenInput(a.clip);
    // The plug-in sizes its buffer from the trailer alone: a clip too short
    // for what its trailer announces is refused before anything is made.
    if (const std::string problem = hostlib::ClipFileProblem(clip.Get()); !problem.empty()) {
        throw Failure(kExitFile, a.clip + ": " + problem);
    }
    HostSession session(options, "open");
    session.Progress().SetUnit("cells");
    hostlib::Host& host = session.Host();
    imageio::TargetOptions targetOptions;
    targetOptions.sync = !a.noSync;
    targetOptions.force = a.force;
    targetOptions.inputs = a.runInputs;
    targetOptions.inputs.push_back(a.clip);
    // Every output is checked before the first is written: a refused sheet
    // target leaves no image behind.
    std::optional<OutputFile> sheetOutput;
    if (!a.sheetJson.empty()) {
        targetOptions.outputs = {a.sheetJson};
        imageio::TargetOptions sheetOptions = targetOptions;
        sheetOptions.outputs = {a.image};
        sheetOutput.emplace(a.sheetJson, sheetOptions);
    }
    OutputFile output(a.image, targetOptions);

    std::unique_ptr<OpenTarget> target;
    if (format == "pam") {
        target = std::make_unique<PamTarget>(output, a.imageMemory);
    } else {
        target = std::make_unique<PngTarget>(output, DirectoryOf(a.image), a.imageMemory, a.pngLevel);
    }
    target->documentRecord = [&host] { return DocumentRecord(host); };
    host.SetDocument(target.get());

    const int16_t result = host.Open(clip.Get());
    session.Progress().Close();
    if (result == cadrelune::resultCancelled || Interrupted()) {
        return Cancelled(a.clip, target, output);
    }
    if (result != 0) {
        if (!target->Error().empty()) {
            throw Failure(target->ErrorExit(), output.WithOutcome(target->Error()));
        }
        throw Failure(ExitCodeOf(result, host.FailedSelector()),
                      ExplainResult(result, session.Context(a.clip, host.FailedSelector())));
    }
    session.CheckContract();

    std::optional<std::array<int32_t, 2>> pitch;
    if (!host.pitchSets.empty()) {
        pitch = host.pitchSets.back();
    }
    try {
        target->Finish(pitch);
    } catch (const Failure& failure) {
        throw Failure(failure.ExitCode(), output.WithOutcome(failure.what()));
    }
    if (Interrupted()) {
        return Cancelled(a.clip, target, output);
    }
    if (sheetOutput) {
        WriteSheetJson(*sheetOutput, SheetFor(a, DocumentRecord(host), pitch));
    }
    output.Commit();
    if (sheetOutput) {
        sheetOutput->Commit();
    }
    return kExitOk;
}

Command AddOpenCommand(CLI::App& app)
{
    struct Options {
        SessionOptions session;
        OpenArguments open;
        BatchFiles files;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command = AddCommand(
        app, "open", "Open CLIP as one grid document and write it as an 8-bit RGBA image (PNG or PAM); the clip's "
                     "record and frame pitch travel inside the image");
    AddBatchFiles(*command, o->files,
                  "CLIP IMAGE: the clip to open and the image to write (NAME.png or NAME.pam); with --to, "
                  "clips to open each into DIR/CLIPNAME.png",
                  "CLIP IMAGE | CLIP", "Open every clip named into this folder (made if missing)");
    command
        ->add_option("--sheet-json", o->open.sheetJson,
                     "Also write sprite-sheet data: each frame's rectangle in the image, and the clip's "
                     "frame size, separator rows, pitch and record in its meta")
        ->type_name("SHEET.json");
    command->add_flag("--sheet-array", o->open.sheetArray, "The sheet's frames as an array, not a hash");
    command
        ->add_option("--sheet-format", o->open.sheetFormat,
                     "The sheet data's form: texturepacker (the default: frames and meta), aseprite (its JSON "
                     "array, frames named by number, with each frame's duration, meta.frameTags and meta.layers) or "
                     "pixi (also an animations map: the clip under its name, and each tag)")
        ->type_name("texturepacker|aseprite|pixi")
        ->check(CLI::IsMember({"texturepacker", "aseprite", "pixi"}).description(""));
    command
        ->add_option("--fps", o->open.sheetFps,
                     "With --sheet-json: the frames' durations at this rate (default: the clip's timing, CLIP.json, "
                     "else 10 a second)")
        ->check(NumberRange(0.02, 1000.0));
    command->add_option("--format", o->open.format, "png or pam (default: from IMAGE's extension)")
        ->type_name("png|pam")
        ->check(CLI::IsMember({"png", "pam"}, CLI::ignore_case).description(""));
    AddPngLevelOption(*command, o->open.pngLevel);
    AddImageMemoryOption(*command, o->open.imageMemory);
    AddNoSyncOption(*command, o->open.noSync);
    AddForceOption(*command, o->open.force);
    AddSessionOptions(*command, o->session, true);
    return {command, [o] { return RunOpenFiles(o->session, o->open, o->files); }};
}

} // namespace cli
