// How a command joins the command line: each command's file declares its
// subcommand with its options beside its run, and main takes them from one
// table. The options several commands share are declared here once, so that
// they read the same wherever they appear.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"

namespace cli {

// A command as the parse left it: its subcommand, and the run that takes the
// options parsed into it.
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

// Each command, in the order --help lists them.
Command AddOpenCommand(CLI::App& app);
Command AddSaveCommand(CLI::App& app);
Command AddInfoCommand(CLI::App& app);
Command AddNewCommand(CLI::App& app);
Command AddFramesCommand(CLI::App& app);
Command AddPreviewCommand(CLI::App& app);
Command AddEditCommand(CLI::App& app);
Command AddJoinCommand(CLI::App& app);
Command AddAboutCommand(CLI::App& app);
Command AddThumbnailCommand(CLI::App& app);

// A subcommand whose help ends with what the exit codes mean.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description);

// Open and save each take either a source and its target, or sources for a
// folder named by --to.
void AddBatchFiles(CLI::App& command, BatchFiles& files, const std::string& filesHelp, const std::string& filesType,
                   const std::string& folderHelp);

void AddImageMemoryOption(CLI::App& command, int64_t& bytes);
void AddPngLevelOption(CLI::App& command, int& level);
void AddNoSyncOption(CLI::App& command, bool& noSync);
void AddForceOption(CLI::App& command, bool& force);
// --plugin and --trace; with transfers, also --max-buffer.
void AddSessionOptions(CLI::App& command, SessionOptions& session, bool transfers);

// Names as a sentence gives them, for messages about the command line:
// "open", "open and save", "open, save and info".
std::string NamesInASentence(const std::vector<std::string>& names);

} // namespace cli
