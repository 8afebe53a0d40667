#include "cli/CommandOptions.h"

#include "cli/Arguments.h"
#include "cli/ExitCodes.h"
#include "cli/ImageDocuments.h"
#include "imageio/ParallelPngWriter.h"

namespace cli {

CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->footer(ExitCodeHelp());
    return command;
}

void AddBatchFiles(CLI::App& command, BatchFiles& files, const std::string& filesHelp, const std::string& filesType,
                   const std::string& folderHelp)
{
    command.add_option("FILES", files.names, filesHelp)->type_name(filesType)->required();
    command.add_option("--to", files.folder, folderHelp)->type_name("DIR");
    command
        .add_option("-j,--jobs", files.jobs,
                    "With --to: files handled at once, each in a process of its own (default: one per usable "
                    "core); the lines and messages still come in input order")
        ->type_name("N")
        ->check(IntegerRange(1, 1024));
}

void AddImageMemoryOption(CLI::App& command, int64_t& bytes)
{
    bytes = kDefaultImageMemory;
    command
        .add_option("--image-memory", bytes,
                    "Memory for the program's own image rows (default " + std::to_string(kDefaultImageMemory >> 20) +
                        " MiB); rows beyond it go to a file")
        ->transform(ByteSize(0, int64_t{1} << 40))
        ->type_name("SIZE");
}

void AddPngLevelOption(CLI::App& command, int& level)
{
    level = imageio::kPngLevelFast;
    command
        .add_option_function<std::string>(
            "--png-level",
            [&level](const std::string& text) { level = text == "fast" ? imageio::kPngLevelFast : std::stoi(text); },
            "How a PNG is compressed. fast (the default): the program's own coder, on every core, quicker than "
            "zlib for somewhat larger files. 1 to 9: zlib's levels, from the quickest to the smallest")
        ->type_name("fast|1..9")
        ->check(CLI::IsMember({"fast", "1", "2", "3", "4", "5", "6", "7", "8", "9"}).description(""));
}

void AddNoSyncOption(CLI::App& command, bool& noSync)
{
    command.add_flag("--no-sync", noSync,
                     "Rename the finished file into place without waiting for the disk (for comparisons with "
                     "tools that do not sync; a crash soon after may leave it empty or partly written)");
}

void AddForceOption(CLI::App& command, bool& force)
{
    command.add_flag("--force", force,
                     "Replace the target even when it is write-protected, or for save a PNG or PAM image (a "
                     "device, FIFO, dangling link or an input is never replaced)");
}

void AddSessionOptions(CLI::App& command, SessionOptions& session, bool transfers)
{
    command
        .add_option("--plugin", session.pluginPath, "The plug-in to load (default: $CADRELUNE_PLUGIN, else Cadrelune.so "
                                                    "next to this program, else the installed one)")
        ->type_name("PATH");
    command.add_flag("--trace", session.trace, "Print every host call, with its arguments, on standard error");
    if (transfers) {
        command
            .add_option("--max-buffer", session.maxBuffer,
                        "Refuse buffers larger than SIZE (a save then asks for smaller ones; a read needs one "
                        "frame block)")
            ->transform(ByteSize(0, INT32_MAX))
            ->type_name("SIZE");
    }
}

std::string NamesInASentence(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

} // namespace cli
