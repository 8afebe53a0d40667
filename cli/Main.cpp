// cadrelune: opens Cadrelune clips into PNG or PAM images and saves such
// images back into clips, by loading Cadrelune.so and driving it as the image
// editor does; also writes new clips and shows what a clip's trailer holds.

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/ImageDocuments.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "imageio/ParallelPngWriter.h"
#include "format/Grid.h"
#include "format/TrailerCheck.h"

namespace {

// The parsed value is written through the reference, so the caller's variable has to outlive
// app.parse; main passes fields of its own locals.
void AddImageMemoryOption(CLI::App& command, int64_t& bytes)
{
    // The default is stored up front because CLI11 leaves the variable untouched when the option
    // is not given.
    bytes = cli::kDefaultImageMemory;
    // The shift by 20 turns bytes into MiB for the help text, so 268435456 would read as 256. The
    // upper bound is built from an int64_t because shifting a plain int by 40 would overflow; it
    // comes to 1 TiB.
    command
        .add_option("--image-memory", bytes,
                    "Memory for the program's own image rows (default " +
                        std::to_string(cli::kDefaultImageMemory >> 20) + " MiB); rows beyond it go to a file")
        ->transform(cli::ByteSize(0, int64_t{1} << 40))
        ->type_name("SIZE");
}

// The word fast and the digits share one option, so the text goes through a function instead of
// straight into an int. The lambda keeps a reference to level and runs during parsing, so level
// must still be alive then.
void AddPngLevelOption(CLI::App& command, int& level)
{
    level = imageio::kPngLevelFast;
    // CLI11 runs the IsMember check before this function, so std::stoi meets nothing but a single
    // digit from 1 to 9: "6" gives 6, while "fast" gives kPngLevelFast. The empty description
    // keeps the ten accepted words from being repeated in the help beside the type name.
    command
        .add_option_function<std::string>(
            "--png-level",
            [&level](const std::string& text) { level = text == "fast" ? imageio::kPngLevelFast : std::stoi(text); },
            "How a PNG is compressed. fast (the default): the program's own coder, 110-160 megapixels a second "
            "per core on video-like pictures, 6 to 8 times zlib's level 1, for files about a quarter larger. 1 to "
            "9: zlib's levels, 16-22 megapixels a second per core at 1; 6 gives files about a sixth smaller than 1 "
            "in about 6 times its time, 9 hardly smaller than 6 in about 30 times the time of 1")
        ->type_name("fast|1..9")
        ->check(CLI::IsMember({"fast", "1", "2", "3", "4", "5", "6", "7", "8", "9"}).description(""));
}

void AddNoSyncOption(CLI::App& command, bool& noSync)
{
    command.add_flag("--no-sync", noSync,
                     "Rename the finished file into place without waiting for the disk (for comparisons with "
                     "tools that do not sync; a crash soon after may leave it empty or partly written)");
}

// Open and save each take either a source and its target, or sources for a
// folder named by --to.
void AddBatchFiles(CLI::App& command, cli::BatchFiles& files, const std::string& filesHelp,
                   const std::string& filesType, const std::string& folderHelp)
{
    // A positional bound to a vector takes as many names as are given, and required() asks for at
    // least one. Whether the number of names fits the presence of --to is not settled here; both
    // go on together to the run function.
    command.add_option("FILES", files.names, filesHelp)->type_name(filesType)->required();
    command.add_option("--to", files.folder, folderHelp)->type_name("DIR");
}

void AddForceOption(CLI::App& command, bool& force)
{
    command.add_flag("--force", force,
                     "Replace the target even when it is write-protected, or for save a PNG or PAM image (a "
                     "device, FIFO, dangling link or an input is never replaced)");
}

// Several commands bind their options to the same session object. That works because one run
// accepts a single command, so no two of them fill it. With transfers false, --max-buffer does not
// exist for the command and session.maxBuffer keeps its initial value.
void AddSessionOptions(CLI::App& command, cli::SessionOptions& session, bool transfers)
{
    command
        .add_option("--plugin", session.pluginPath, "The plug-in to load (default: $CADRELUNE_PLUGIN, else Cadrelune.so "
                                                    "next to this program, else the installed one)")
        ->type_name("PATH");
    command.add_flag("--trace", session.trace, "Print every host call, with its arguments, on standard error");
    if (transfers) {
        // The bound is INT32_MAX, 2147483647 bytes, so a full 2 GiB is one byte past it.
        command
            .add_option("--max-buffer", session.maxBuffer,
                        "Refuse buffers larger than SIZE (a save then asks for smaller ones; a read needs one "
                        "frame block)")
            ->transform(cli::ByteSize(0, INT32_MAX))
            ->type_name("SIZE");
    }
}

// Every command's help ends with what its exit codes mean.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description)
{
    // The app owns the new command, so the returned pointer is valid for as long as app lives and
    // must not be deleted.
    CLI::App* command = app.add_subcommand(name, description);
    command->footer(cli::ExitCodeHelp());
    return command;
}

// The one new command: from pictures or a video, or a test pattern of the
// size given.
int RunNewCommand(const CLI::App& command, const cli::NewArguments& make, cli::NewFromArguments& makeFrom)
{
    // The parser lets at most one of the two sources through, since --from-video excludes --from.
    // An empty path counts as not given.
    const bool fromPictures = !makeFrom.from.empty() || !makeFrom.video.path.empty();
    if (fromPictures) {
        // This counts how often the options appeared and does not look at their values, so even a
        // width that matches the pictures is refused.
        if (command.count("--width") + command.count("--height") != 0) {
            throw cli::Failure(cli::kExitUsage, "new: --width and --height come from the pictures");
        }
        // The options that both kinds of clip share were parsed into make alone, so they are
        // carried over here. A new shared option needs a line here too, or it would be lost for
        // clips made from pictures.
        makeFrom.clip = make.clip;
        makeFrom.noSync = make.noSync;
        makeFrom.force = make.force;
        makeFrom.video.frames = make.frames;
        // Copied only when given, so that otherwise makeFrom keeps its own initial separator and
        // does not take the one in make.
        if (command.count("--separator") != 0) {
            makeFrom.separator = make.separator;
        }
        return cli::RunNewFrom(makeFrom);
    }
    // These four cannot be marked required() at declaration, because a clip made from pictures
    // does without them. The first one missing in this order is named: with only --frames 5 given,
    // the message is about --width.
    for (const char* name : {"--frames", "--width", "--height", "--separator"}) {
        if (command.count(name) == 0) {
            throw cli::Failure(cli::kExitUsage, std::string("new: ") + name +
                                                    " is required (or make the clip --from pictures)");
        }
    }
    return cli::RunNew(make);
}

// No command was given: say which word stood in its place, if any, and
// what the commands are, rather than only that one is required.
int ReportNoCommand(CLI::App& app)
{
    // With a filter, get_subcommands lists the declared commands; without one it lists those found
    // on the command line, which would be none here.
    const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    std::string names = "the commands are ";
    for (size_t i = 0; i < commands.size(); ++i) {
        // The separator goes before each name: nothing before the first, " and " before the last,
        // a comma otherwise. Three commands a, b and c come out as "a, b and c".
        names += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ") + commands[i]->get_name();
    }
    // remaining() holds the words the parser could not place, in the order they were typed.
    const std::vector<std::string> words = app.remaining();
    std::string message = "give a command: " + names;
    // rfind with position 0 can match only at the start, so this is a prefix test. A leading
    // --trace is reported as an option out of place, while a leading opne is reported as not a
    // command.
    if (!words.empty() && words.front().rfind("-", 0) == 0) {
        message = words.front() + " is not an option here; give a command first: " + names;
    } else if (!words.empty()) {
        message = words.front() + " is not a command: " + names;
    }
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", message.c_str());
    return cli::kExitUsage;
}

// Shared by the handlers in main, so that a failure's text and its exit code travel together in
// one object.
int Report(const cli::Failure& failure)
{
    std::fprintf(stderr, "cadrelune: %s\n", failure.what());
    return failure.ExitCode();
}

} // namespace

// Runs in three stages: declare the commands with their options, parse, then run the one command
// chosen. The options hold references to the locals declared along the way, so those stay in
// main's scope and not in an inner block.
int main(int argc, char** argv)
{
    // Installed before anything else. From here on a first signal only raises a counter, so
    // long-running work has to poll Interrupted() to stop early.
    cli::InstallInterruptHandler();
    // A file past the process's size limit is then a failed write, reported
    // as a full disk with the target unchanged, instead of a killed run.
    std::signal(SIGXFSZ, SIG_IGN);

    CLI::App app{"cadrelune: open Cadrelune clips as PNG or PAM images and save them back, through Cadrelune.so"};
    app.footer(cli::ExitCodeHelp());
    // Exactly one command per run. A missing one surfaces as a ParseError, which is caught below
    // and given a message of its own.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("cadrelune ") + CADRELUNE_VERSION);

    cli::SessionOptions session;

    cli::OpenArguments open;
    CLI::App* openCommand = AddCommand(
        app, "open", "Open CLIP as one grid document and write it as an 8-bit RGBA image (PNG or PAM); the clip's "
                     "record and frame pitch travel inside the image");
    cli::BatchFiles openFiles;
    AddBatchFiles(*openCommand, openFiles,
                  "CLIP IMAGE: the clip to open and the image to write (NAME.png or NAME.pam); with --to, "
                  "clips to open each into DIR/CLIPNAME.png",
                  "CLIP IMAGE | CLIP", "Open every clip named into this folder (made if missing)");
    openCommand->add_option("--sheet-json", open.sheetJson,
                            "Also write sprite-sheet data: each frame's rectangle in the image, and the clip's "
                            "frame size, separator rows, pitch and record in its meta")
        ->type_name("SHEET.json");
    openCommand->add_flag("--sheet-array", open.sheetArray, "The sheet's frames as an array, not a hash");
    // The check ignores case but does not rewrite the text, so open.format can hold PNG just as it
    // was typed.
    openCommand->add_option("--format", open.format, "png or pam (default: from IMAGE's extension)")
        ->type_name("png|pam")
        ->check(CLI::IsMember({"png", "pam"}, CLI::ignore_case).description(""));
    AddPngLevelOption(*openCommand, open.pngLevel);
    AddImageMemoryOption(*openCommand, open.imageMemory);
    AddNoSyncOption(*openCommand, open.noSync);
    AddForceOption(*openCommand, open.force);
    AddSessionOptions(*openCommand, session, true);

    cli::SaveArguments save;
    CLI::App* saveCommand = AddCommand(
        app, "save", "Save IMAGE (PNG or PAM) as CLIP; the clip has no name until it is complete, so a failed or "
                     "interrupted save leaves CLIP as it was");
    cli::BatchFiles saveFiles;
    AddBatchFiles(*saveCommand, saveFiles,
                  "IMAGE CLIP: the image to save (a PNG or PAM that open wrote, edited or not) and the clip to "
                  "write; with --to, images to save each as DIR/IMAGENAME.cdl",
                  "IMAGE CLIP | IMAGE", "Save every image named into this folder (made if missing)");
    saveCommand->add_option("--like", save.like,
                            "Take the record from ORIGINAL.cdl, the clip the image came from, or from the "
                            "sprite-sheet data that open --sheet-json wrote, when an editor dropped the image's "
                            "record")
        ->type_name("ORIGINAL.cdl|SHEET.json");
    saveCommand->add_flag("--fill-alpha", save.fillAlpha,
                          "Give an image without alpha a fourth channel of 255 (otherwise it is a 3-channel "
                          "document, which the plug-in refuses)");
    AddImageMemoryOption(*saveCommand, save.imageMemory);
    AddNoSyncOption(*saveCommand, save.noSync);
    AddForceOption(*saveCommand, save.force);
    AddSessionOptions(*saveCommand, session, true);

    // Info takes no session options, since it works without the plug-in; two plain locals are all
    // that RunInfo needs.
    std::string infoClip;
    bool infoJson = false;
    CLI::App* infoCommand = AddCommand(
        app, "info", "Show CLIP's trailer, the grid a reader derives from it, the document and block sizes, and the "
                     "file size the layout implies against the real one (without the plug-in)");
    infoCommand->add_option("CLIP", infoClip, "The clip to inspect")->required();
    infoCommand->add_flag("--json", infoJson, "The same facts as one JSON object, for scripts");

    // One command fills two structures: make takes the options common to both kinds of clip,
    // makeFrom those that concern pictures and video. RunNewCommand joins them once it knows which
    // kind is wanted.
    cli::NewArguments make;
    cli::NewFromArguments makeFrom;
    CLI::App* newCommand = AddCommand(
        app, "new", "Write a new clip straight from the file layout (without the plug-in): from pictures (--from), "
                    "from a video (--from-video), or else frames that each show their number on a colour of their own");
    newCommand->add_option("CLIP", make.clip, "The clip to write")->required();
    // The range is checked only when the option is given; RunNewCommand decides whether it may be
    // left out.
    newCommand->add_option("--frames", make.frames, "Number of frames (with --from-video: at most this many)")
        ->check(cli::IntegerRange(1, cadrelune::kMostFramesWritten));
    newCommand->add_option("--width", make.width, "Frame width in pixels")
        ->check(cli::IntegerRange(1, cadrelune::kMostDocumentColumns));
    // Each limit here is for one value by itself, and 0 is accepted. RunNew checks the combination
    // of frames, width, height and separator when it builds the record.
    newCommand->add_option("--height", make.height, "Picture rows per frame")
        ->check(cli::IntegerRange(0, cadrelune::kMostDocumentRows));
    newCommand->add_option("--separator", make.separator, "Separator rows after each frame")
        ->check(cli::IntegerRange(0, cadrelune::kMostDocumentRows));
    CLI::Option* fromOption =
        newCommand
            ->add_option("--from", makeFrom.from,
                         "PNG pictures of one size, one per frame, in the order given; a folder stands for its "
                         ".png files in natural order (f2 before f10)")
            ->type_name("FRAME");
    // The exclusion works in both directions in CLI11, so it is stated once. The returned pointer
    // is kept because --fps and --start refer to it.
    CLI::Option* videoOption =
        newCommand->add_option("--from-video", makeFrom.video.path, "A video, decoded by ffmpeg, one frame per frame")
            ->type_name("FILE")
            ->excludes(fromOption);
    // needs() makes --fps without --from-video a parse error, so the value is not silently
    // ignored.
    newCommand->add_option("--fps", makeFrom.video.fps, "With --from-video: frames per second to take (default: "
                                                        "the video's own)")
        ->type_name("FPS")
        ->needs(videoOption)
        ->check(cli::PositiveNumber());
    newCommand->add_option("--start", makeFrom.video.start,
                           "With --from-video: where to start, in seconds or [HH:]MM:SS[.ms]")
        ->type_name("TIME")
        ->needs(videoOption);
    newCommand->add_flag("--fill-alpha", makeFrom.fillAlpha, "Give pictures without alpha an alpha of 255");
    newCommand->add_option("--separator-colour", makeFrom.separatorColour,
                           "With --from: the separator rows' colour, RRGGBB or RRGGBBAA (default 00000000)")
        ->type_name("HEX");
    newCommand->add_option("--separator-from", makeFrom.separatorFrom,
                           "With --from: one picture of frame width x separator rows per frame, or a folder of them")
        ->type_name("PICTURE");
    AddNoSyncOption(*newCommand, make.noSync);
    AddForceOption(*newCommand, make.force);

    cli::FramesArguments frames;
    CLI::App* framesCommand = AddCommand(
        app, "frames", "Write each frame of CLIP as a numbered PNG (frame-0000.png, ...) in FOLDER, read through the "
                       "plug-in");
    framesCommand->add_option("CLIP", frames.clip, "The clip to read")->required();
    framesCommand->add_option("FOLDER", frames.folder, "Where the frames go (made if missing)")->required();
    framesCommand->add_flag("--with-separators", frames.withSeparators,
                            "Include each frame's separator rows below its picture");
    AddSessionOptions(*framesCommand, session, true);

    cli::PreviewArguments preview;
    CLI::App* previewCommand = AddCommand(
        app, "preview", "Write an animated preview of CLIP, read through the plug-in: an animated PNG, a GIF or a WebP "
                        "by OUT's extension");
    previewCommand->add_option("CLIP", preview.clip, "The clip to show")->required();
    previewCommand->add_option("OUT", preview.output, "NAME.png, NAME.gif or NAME.webp")->required();
    // The limits correspond to one frame every 50 seconds (1 / 0.02) and one every millisecond (1
    // / 1000).
    previewCommand->add_option("--fps", preview.fps, "Frames per second (default 10)")
        ->check(cli::NumberRange(0.02, 1000.0));
    previewCommand->add_option("--scale", preview.scale, "Size factor, nearest neighbour (default 1)")
        ->check(cli::NumberRange(0.001, 64.0));
    AddSessionOptions(*previewCommand, session, true);

    CLI::App* aboutCommand = AddCommand(app, "about", "Show the plug-in's about box");
    // No clip is read for the about box, so the buffer limit is left out.
    AddSessionOptions(*aboutCommand, session, false);

    cli::ThumbnailArguments thumbnail;
    CLI::App* thumbnailCommand = AddCommand(
        app, "thumbnail", "Write a small PNG of CLIP's first frames, reading only them (for file managers)");
    thumbnailCommand->add_option("CLIP", thumbnail.clip, "The clip to show")->required();
    thumbnailCommand->add_option("IMAGE", thumbnail.image, "The PNG to write")->required();
    thumbnailCommand->add_option("-s,--size", thumbnail.size, "The picture's longer side in pixels (default 256)")
        ->check(cli::IntegerRange(1, 1024));
    AddSessionOptions(*thumbnailCommand, session, false);

    // Help and version requests arrive as exceptions derived from ParseError, so they must be
    // caught before it. Otherwise asking for help would end with the usage error code instead of
    // success.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Without a filter this lists the commands actually parsed, so empty means that none was
        // recognised.
        if (app.get_subcommands().empty()) {
            return ReportNoCommand(app);
        }
        // Called for its message only; CLI11's own exit code is dropped in favour of the
        // program's.
        app.exit(e);
        return cli::kExitUsage;
    }

    // Everything a command throws is turned into an exit code here, after its locals have been
    // destroyed.
    try {
        // A command converts to true when it was given on the command line. Since only one can be,
        // the order of these tests does not matter.
        if (*openCommand) {
            return cli::RunOpenFiles(session, open, openFiles);
        }
        if (*saveCommand) {
            return cli::RunSaveFiles(session, save, saveFiles);
        }
        if (*infoCommand) {
            return cli::RunInfo(infoClip, infoJson);
        }
        if (*newCommand) {
            // The command itself is passed along because RunNewCommand asks which options were
            // given, which the values alone cannot tell.
            return RunNewCommand(*newCommand, make, makeFrom);
        }
        if (*framesCommand) {
            return cli::RunFrames(session, frames);
        }
        if (*previewCommand) {
            return cli::RunPreview(session, preview);
        }
        if (*thumbnailCommand) {
            return cli::RunThumbnail(session, thumbnail);
        }
        if (*aboutCommand) {
            return cli::RunAbout(session);
        }
    } catch (const cli::Failure& failure) {
        return Report(failure);
    } catch (const std::length_error& e) {
        // length_error, thrown for instance by a vector asked to grow past its maximum size, and
        // bad_alloc both derive from std::exception, so their handlers have to stand before the
        // general one. FailureOf gives them a message and code of the same form as other failures.
        return Report(cli::FailureOf(e));
    } catch (const std::bad_alloc& e) {
        // Unwinding has removed any partial output by now.
        return Report(cli::FailureOf(e));
    } catch (const std::exception& e) {
        // Any other standard exception ends up here with its own text and the plug-in error code.
        std::fprintf(stderr, "cadrelune: %s\n", e.what());
        return cli::kExitPluginError;
    }
    // Every declared command returns above and the parser insists on one, so this is just a
    // fallback that keeps the exit code defined.
    return cli::kExitUsage;
}
