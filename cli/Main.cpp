// cadrelune: opens Cadrelune clips into PNG or PAM images and saves such
// images back into clips, by loading Cadrelune.so and driving it as the image
// editor does; also writes new clips and shows what a clip's trailer holds.
// Each command declares its options beside its run; main parses the command
// line into them, runs the one given and reports what failed.

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CommandOptions.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"

namespace {

// The commands, in the order --help lists them.
constexpr cli::Command (*kCommands[])(CLI::App&) = {
    cli::AddOpenCommand,   cli::AddSaveCommand,    cli::AddInfoCommand,  cli::AddNewCommand,
    cli::AddFramesCommand, cli::AddPreviewCommand, cli::AddEditCommand, cli::AddJoinCommand,
    cli::AddAboutCommand,  cli::AddThumbnailCommand,
};

// No command was given: say which word stood in its place, if any, and
// what the commands are, rather than only that one is required.
int ReportNoCommand(CLI::App& app)
{
    const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    std::string names = "the commands are ";
    for (size_t i = 0; i < commands.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ") + commands[i]->get_name();
    }
    const std::vector<std::string> words = app.remaining();
    std::string message = "give a command: " + names;
    if (!words.empty() && words.front().rfind("-", 0) == 0) {
        message = words.front() + " is not an option here; give a command first: " + names;
    } else if (!words.empty()) {
        message = words.front() + " is not a command: " + names;
    }
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", message.c_str());
    return cli::kExitUsage;
}

int Report(const cli::Failure& failure)
{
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
