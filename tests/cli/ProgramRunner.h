// Runs the cadrelune program as a user would, and looks at what it left.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/ClipWriter.h"

namespace cli_tests {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program with these arguments and waits for it.
RunResult RunProgram(const std::vector<std::string>& arguments);
// The same for a program elsewhere (a copy of it, an installed one). The
// environment entries NAME=VALUE replace the test's own; NAME= removes it.
RunResult RunProgramAt(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment);

// The same with at most `files` descriptors open at once (RLIMIT_NOFILE, for
// the program alone), which starts with none but its standard input, output
// and error.
RunResult RunProgramWithFileLimit(const std::vector<std::string>& arguments, int files);

// The same with an alarm set to go off after `seconds`: a program still
// running then (waiting on a FIFO, say) ends by SIGALRM, exit code 142,
// rather than holding the test.
inline constexpr int kExitAlarm = 128 + 14;
RunResult RunProgramWithAlarm(const std::vector<std::string>& arguments, unsigned seconds);

// Runs the program with --trace and sends it SIGINT once a line of its trace
// standard error contains `when`, without reading further until the signal
// is sent: the pipe then holds the program back, so the signal always
// arrives before the transfer can end.
RunResult RunAndInterrupt(const std::vector<std::string>& arguments, const std::string& when);
// The same with SIGKILL, which no handler sees.
RunResult RunAndKill(const std::vector<std::string>& arguments, const std::string& when);
// The same, but the reader of the trace goes away instead: the program's next
// write to standard error meets a closed pipe.
RunResult RunAndCloseTrace(const std::vector<std::string>& arguments, const std::string& when);
// The same, but the action runs instead, while the program is held back.
RunResult RunAndAct(const std::vector<std::string>& arguments, const std::string& when,
                    const std::function<void()>& action);

// Runs the program and sends it `signal` as soon as ready() answers true
// (asked every millisecond while it runs), for runs that no trace line can
// hold back: a batch whose files run in processes of their own.
RunResult RunAndSignalWhen(const std::vector<std::string>& arguments, const std::function<bool()>& ready, int signal);

// Runs the program on a new pseudo-terminal of this many columns, as its
// standard input, output and error; answers what the terminal was sent.
RunResult RunOnTerminal(const std::vector<std::string>& arguments, int columns);

// A fresh empty directory for one test.
std::string FreshDirectory(const std::string& name);
using testing_support::DirectoryEntries;
bool Exists(const std::string& path);
// True when ImageMagick's convert is on the path.
bool HaveImageMagick();
// Runs a shell command; answers its exit status.
int Shell(const std::string& command);

} // namespace cli_tests
