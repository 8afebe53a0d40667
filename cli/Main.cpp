// cadrelune: opens Cadrelune clips into PNG or PAM images and saves such
// images back into clips, by loading Cadrelune.so and driving it as the image
// editor does; also writes new clips and shows what a clip's trailer holds.
// Each command declares its options beside its run; main parses the command
// line into them, runs the one given and reports what failed.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CommandOptions.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "imageio/FileError.h"

namespace {

// The commands, in the order --help lists them.
constexpr cli::Command (*kCommands[])(CLI::App&) = {
    cli::AddOpenCommand,   cli::AddSaveCommand,    cli::AddInfoCommand,  cli::AddNewCommand,
    cli::AddFramesCommand, cli::AddPreviewCommand, cli::AddEditCommand, cli::AddJoinCommand,
    cli::AddAboutCommand,  cli::AddThumbnailCommand,
};

// The number of single-letter edits (a letter added, dropped, changed, or two
// neighbours swapped) that turn one word into the other.
size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        for (size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 || j == 0) {
                d[i][j] = i + j;
                continue;
            }
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// What the user most likely meant by a word that is no command: a command two
// edits away at most (a typing slip), or one the word begins; empty if none.
std::string LikelyCommand(const std::string& word, const std::vector<std::string>& names)
{
    std::string best;
    size_t bestDistance = 3;
    for (const std::string& name : names) {
        const size_t distance = name.rfind(word, 0) == 0 && word.size() >= 2 ? 1 : EditDistance(word, name);
        if (distance < bestDistance && distance < name.size()) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

// No command was given: say which word stood in its place, if any, what was
// likely meant, and what the commands are, rather than only that one is
// required.
int ReportNoCommand(CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        names.push_back(command->get_name());
    }
    const std::string commands = "the commands are " + cli::NamesInASentence(names);
    const std::vector<std::string> words = app.remaining();
    std::string message = "give a command: " + commands;
    if (!words.empty() && words.front().rfind("-", 0) == 0) {
        message = words.front() + " is not an option here; give a command first: " + commands;
    } else if (!words.empty() && words.front() == "help") {
        message = "help is not a command: for help, run cadrelune --help, or cadrelune COMMAND --help for one "
                  "command; " + commands;
    } else if (!words.empty()) {
        const std::string meant = LikelyCommand(words.front(), names);
        message = words.front() + " is not a command" + (meant.empty() ? "" : " (did you mean " + meant + "?)") +
                  ": " + commands;
    }
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", message.c_str());
    return cli::kExitUsage;
}

int Report(const cli::Failure& failure)
{
    // A helper stopped by the interrupt ends its reader's work with a
    // failure of its own, which is the cancel's, not the input's.
    if (cli::Interrupted()) {
        std::fprintf(stderr, "cadrelune: cancelled\n");
        return cli::kExitCancelled;
    }
    std::fprintf(stderr, "cadrelune: %s\n", failure.what());
    return failure.ExitCode();
}

// The parse's own answers: help and the version are printed, a wrong
// command line is reported with the usage code.
int ParseOrReport(CLI::App& app, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (app.get_subcommands().empty()) {
            return ReportNoCommand(app);
        }
        app.exit(e);
        return cli::kExitUsage;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    cli::InstallInterruptHandler();
    // A file past the process's size limit is then a failed write, reported
    // as a full disk with the target unchanged, instead of a killed run.
    std::signal(SIGXFSZ, SIG_IGN);

    CLI::App app{"cadrelune: open Cadrelune clips as PNG or PAM images and save them back, through Cadrelune.so"};
    app.footer(cli::ExitCodeHelp());
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("cadrelune ") + CADRELUNE_VERSION);
    std::vector<cli::Command> commands;
    for (const auto add : kCommands) {
        commands.push_back(add(app));
    }

    if (const int parsed = ParseOrReport(app, argc, argv); parsed >= 0) {
        return parsed;
    }

    try {
        for (const cli::Command& command : commands) {
            if (*command.app) {
                return command.run();
            }
        }
    } catch (const cli::Failure& failure) {
        return Report(failure);
    } catch (const imageio::FileError& e) {
        return Report(cli::FailureOf(e));
    } catch (const std::length_error& e) {
        return Report(cli::FailureOf(e));
    } catch (const std::bad_alloc& e) {
        // Unwinding has removed any partial output by now.
        return Report(cli::FailureOf(e));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cadrelune: %s\n", e.what());
        return cli::kExitPluginError;
    }
    return cli::kExitUsage;
}
