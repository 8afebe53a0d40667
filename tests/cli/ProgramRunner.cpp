#include "ProgramRunner.h"

#include <algorithm>
#include <functional>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ClipWriter.h"

extern char** environ;

namespace cli_tests {

namespace {

std::vector<char*> Argv(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return argv;
}

std::string Slurp(int fd)
{
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

int Wait(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

// What a program started with its output streams in these files did, once
// it ends.
RunResult OutputOf(int exitCode, const std::string& outPath, const std::string& errPath)
{
    RunResult result;
    result.exitCode = exitCode;
    const std::vector<uint8_t> out = testing_support::ReadFile(outPath);
    const std::vector<uint8_t> err = testing_support::ReadFile(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

RunResult WaitForOutput(pid_t pid, const std::string& outPath, const std::string& errPath)
{
    return OutputOf(Wait(pid), outPath, errPath);
}

// Starts the program of all[0] with its standard output and error in these files.
pid_t SpawnWithOutputFiles(std::vector<std::string> all, char* const* envp, const std::string& outPath,
                           const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    std::vector<char*> argv = Argv(all);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp) != 0) {
        throw std::runtime_error("cannot start " + all[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The clips and images of a test process are removed when it ends.
class RemoveTemporaryFiles : public ::testing::Environment {
public:
    void TearDown() override
    {
        const std::string any = testing_support::TempPath("x");
        Shell("rm -rf '" + any.substr(0, any.rfind('/')) + "'");
    }
};

[[maybe_unused]] ::testing::Environment* const kRemoveTemporaryFiles =
    ::testing::AddGlobalTestEnvironment(new RemoveTemporaryFiles);

} // namespace

RunResult RunOnTerminal(const std::vector<std::string>& arguments, int columns)
{
    std::vector<std::string> all{CADRELUNE_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = Argv(all);
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    RunResult result;
    // Once the program has ended, reading the terminal fails with EIO.
    result.out = Slurp(terminal);
    close(terminal);
    result.exitCode = Wait(pid);
    return result;
}

RunResult RunProgram(const std::vector<std::string>& arguments)
{
    return RunProgramAt(CADRELUNE_PROGRAM, arguments, {});
}

RunResult RunProgramAt(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The test's own environment without the variables given, then those.
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& v) {
            return entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        });
        if (!replaced) {
            variables.push_back(entry);
        }
    }
    for (const std::string& v : environment) {
        if (v.back() != '=') {
            variables.push_back(v);
        }
    }
    std::vector<char*> envp = Argv(variables);
    const std::string outPath = testing_support::TempPath("run-stdout");
    const std::string errPath = testing_support::TempPath("run-stderr");
    return WaitForOutput(SpawnWithOutputFiles(all, envp.data(), outPath, errPath), outPath, errPath);
}

namespace {

// Runs the program in a child that makes its one setting (only what is safe
// between fork and exec; false fails the start) and has no descriptors but
// its standard streams.
RunResult RunForked(const std::vector<std::string>& arguments, const std::function<bool()>& setting)
{
    std::vector<std::string> all{CADRELUNE_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = Argv(all);
    const std::string outPath = testing_support::TempPath("forked-stdout");
    const std::string errPath = testing_support::TempPath("forked-stderr");
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        // Only what is safe between fork and exec.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(127);
        }
        close_range(3, ~0U, 0);
        if (!setting()) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return WaitForOutput(pid, outPath, errPath);
}

} // namespace

RunResult RunProgramWithFileLimit(const std::vector<std::string>& arguments, int files)
{
    const struct rlimit limit {static_cast<rlim_t>(files), static_cast<rlim_t>(files)};
    return RunForked(arguments, [&limit] { return setrlimit(RLIMIT_NOFILE, &limit) == 0; });
}

RunResult RunProgramWithAlarm(const std::vector<std::string>& arguments, unsigned seconds)
{
    return RunForked(arguments, [seconds] {
        alarm(seconds);
        return true;
    });
}

namespace {

// Sends `signal` once the awaited line came; 0 closes the trace instead; an
// action, when given, runs instead of either.
RunResult RunUntilTraceLine(const std::vector<std::string>& arguments, const std::string& when, int signal,
                            const std::function<void()>& action = nullptr)
{
    const bool closeTrace = signal == 0;
    std::vector<std::string> all{CADRELUNE_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back("--trace");
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    std::vector<char*> argv = Argv(all);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + all[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);

    // Read one byte at a time up to the awaited line, so that nothing past it
    // is taken out of the pipe before the signal goes.
    RunResult result;
    std::string line;
    bool sent = false;
    char c = 0;
    while (!sent && read(pipeFds[0], &c, 1) == 1) {
        result.err.push_back(c);
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        if (line.find(when) != std::string::npos) {
            if (action) {
                action();
            } else if (closeTrace) {
                close(pipeFds[0]);
            } else {
                kill(pid, signal);
            }
            sent = true;
        }
        line.clear();
    }
    if (!closeTrace || !sent) {
        result.err += Slurp(pipeFds[0]);
        close(pipeFds[0]);
    }
    result.exitCode = Wait(pid);
    if (!sent) {
        result.err += "\n(the awaited trace line never came)";
    }
    return result;
}

} // namespace

RunResult RunAndInterrupt(const std::vector<std::string>& arguments, const std::string& when)
{
    return RunUntilTraceLine(arguments, when, SIGINT);
}

RunResult RunAndKill(const std::vector<std::string>& arguments, const std::string& when)
{
    return RunUntilTraceLine(arguments, when, SIGKILL);
}

RunResult RunAndCloseTrace(const std::vector<std::string>& arguments, const std::string& when)
{
    return RunUntilTraceLine(arguments, when, 0);
}

RunResult RunAndAct(const std::vector<std::string>& arguments, const std::string& when,
                    const std::function<void()>& action)
{
    return RunUntilTraceLine(arguments, when, SIGINT, action);
}

RunResult RunAndSignalWhen(const std::vector<std::string>& arguments, const std::function<bool()>& ready, int signal)
{
    std::vector<std::string> all{CADRELUNE_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const std::string outPath = testing_support::TempPath("signalled-stdout");
    const std::string errPath = testing_support::TempPath("signalled-stderr");
    const pid_t pid = SpawnWithOutputFiles(all, environ, outPath, errPath);
    bool sent = false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (!sent && ready()) {
            kill(pid, signal);
            sent = true;
        }
        usleep(1000);
    }
    RunResult result = OutputOf(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), outPath, errPath);
    if (!sent) {
        result.err += "\n(the run ended before it was ready for the signal)";
    }
    return result;
}

std::string FreshDirectory(const std::string& name)
{
    std::string flat = name;
    std::replace(flat.begin(), flat.end(), '/', '-');
    const std::string path = testing_support::TempPath(flat);
    Shell("rm -rf '" + path + "'");
    mkdir(path.c_str(), 0755);
    return path;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool HaveImageMagick() { return Shell("command -v convert >/dev/null 2>&1") == 0; }

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace cli_tests
