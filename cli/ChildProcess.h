// A helper program (ffmpeg) run beside the host: the host either reads what
// it writes on its standard output, or feeds its standard input. A helper
// never outlives the program: it is stopped and waited for on every way out
// of its run, killed by the program's interrupt (it runs outside the
// terminal's process group, so a Ctrl-C reaches the program alone), and by
// the system when the program is killed. The input
// side is a socket, so that a helper that exits early makes the host's write
// fail with an error instead of the broken-pipe signal, which the program
// takes for an interrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cli {

class ChildProcess {
public:
    enum class Direction { kReadOutput, kFeedInput };

    // Starts program (looked up on PATH) with arguments; passFd, when not -1,
    // becomes the helper's descriptor 3. Throws Failure when it cannot start.
    ChildProcess(const std::vector<std::string>& arguments, Direction direction, int passFd = -1);
    // Stops a helper still running (without waiting for its work).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads exactly count bytes; answers false at the end of the output
    // before the first byte; throws Failure for an end inside them.
    bool ReadExactly(uint8_t* bytes, size_t count);
    // Reads what has come, up to count bytes; answers 0 at the end of the
    // output.
    size_t ReadUpTo(uint8_t* bytes, size_t count);
    // Waits up to milliseconds for output or its end; answers false when
    // none came in that time or a signal came first.
    bool AwaitOutput(int milliseconds);
    // Writes every byte; answers false when the helper stopped reading.
    bool WriteAll(const uint8_t* bytes, size_t count);
    // Closes the host's end and waits; answers the exit status (128 + the
    // signal for a helper that was killed).
    int Finish();

    const std::string& Name() const { return name_; }

private:
    void Reap();

    std::string name_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

} // namespace cli
