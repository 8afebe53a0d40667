#include "cli/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "imageio/FileIo.h"
#include "util/UniqueFd.h"

namespace cli {

namespace {

constexpr int kPipeBytes = 1 << 20;

// The program's file on PATH, found before the fork: the child then only
// makes system calls until it runs the program.
std::string FindOnPath(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end == start ? "." : folders.substr(start, end - start);
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Gives the descriptor `to` the file of `from`, open across exec (which a
// descriptor that already has the number keeps only without its close-on-exec
// flag).
bool GiveNumber(int from, int to)
{
    if (from == to) {
        return fcntl(to, F_SETFD, 0) == 0;
    }
    return dup2(from, to) == to;
}

// In the child, between fork and exec: system calls only.
[[noreturn]] void RunChild(const char* file, char* const* argv, pid_t parent, int theirs, int target, int passFd,
                           int report)
{
    // The helper goes when the program goes, however it ends (a kill
    // included, which no handler sees), so that it never runs on alone
    // holding a file or waiting for input nobody gives.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);
    }
    // A Ctrl-C at the terminal is the program's to answer: it stops its
    // helpers itself, at once and silently, and says once that the run was
    // cancelled, where a helper of the terminal's group would take the
    // signal too and report every write it could not finish. Outside the
    // terminal's group a helper's messages still reach it, also where the
    // terminal stops background writers.
    setpgid(0, 0);
    ::signal(SIGTTOU, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        ::signal(signal, SIG_DFL);
    }
    // The report pipe goes above every descriptor the helper keeps first,
    // so that giving those their numbers cannot overwrite it.
    const int kept = passFd >= 0 ? 3 : STDERR_FILENO;
    const int moved = fcntl(report, F_DUPFD_CLOEXEC, kept + 1);
    if (moved < 0 || !GiveNumber(theirs, target) || (passFd >= 0 && !GiveNumber(passFd, 3))) {
        const int error = errno;
        (void)!write(moved < 0 ? report : moved, &error, sizeof error);
        _exit(127);
    }
    // Nothing else the program holds goes to the helper, also what a library
    // opened without closing it on exec: the clips and images of the run are
    // none of its business, and a helper that outlives a file would keep it.
    for (int fd = kept + 1; fd < moved; ++fd) {
        close(fd);
    }
    syscall(SYS_close_range, static_cast<unsigned>(moved + 1), ~0u, 0u);
    execv(file, argv);
    const int error = errno;
    (void)!write(moved, &error, sizeof error);
    _exit(127);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, Direction direction, int passFd)
    : name_(arguments.at(0))
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const std::string file = FindOnPath(name_);
    if (file.empty()) {
        throw Failure(kExitFile, "cannot run " + name_ + " (" + std::strerror(ENOENT) + "); install it (Debian: " +
                                     "apt-get install ffmpeg)");
    }

    int ends[2];
    const bool feeding = direction == Direction::kFeedInput;
    const int made = feeding ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : pipe2(ends, O_CLOEXEC);
    int report[2];
    if (made != 0 || pipe2(report, O_CLOEXEC) != 0) {
        throw Failure(kExitFile, "cannot start " + name_ + ": " + std::strerror(errno));
    }
    // The helper's end: the pipe's write end, or the socket's other end.
    util::UniqueFd mine(ends[0]);
    const util::UniqueFd theirs(ends[1]);
    util::UniqueFd reportRead(report[0]);
    util::UniqueFd reportWrite(report[1]);
    if (feeding) {
        // Only the helper reads; the host's end is for writing.
        shutdown(mine.Get(), SHUT_RD);
    } else {
        // A pipe of the default 64 KiB takes a video frame in several turns
        // of the two processes; the largest an unprivileged process may ask
        // for (1 MiB by default) takes a few frames. Refused, it stays as it was.
        fcntl(mine.Get(), F_SETPIPE_SZ, kPipeBytes);
    }

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        throw Failure(kExitFile, "cannot start " + name_ + ": " + std::strerror(errno));
    }
    if (pid_ == 0) {
        RunChild(file.c_str(), argv.data(), parent, theirs.Get(), feeding ? STDIN_FILENO : STDOUT_FILENO, passFd,
                 reportWrite.Get());
    }
    // Also from this side, so that the helper is out of the terminal's group
    // before the program goes on, whichever of the two runs first.
    setpgid(pid_, pid_);
    RegisterChild(pid_);
    reportWrite.Reset();
    int error = 0;
    ssize_t got = 0;
    while ((got = read(reportRead.Get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof error)) {
        Reap();
        throw Failure(kExitFile, "cannot run " + name_ + " (" + std::strerror(error) + "); install it (Debian: " +
                                     "apt-get install ffmpeg)");
    }
    fd_ = mine.Release();
}

void ChildProcess::Reap()
{
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    UnregisterChild(pid_);
    pid_ = -1;
}

ChildProcess::~ChildProcess()
{
    // The helper goes first, so that it does not report the closed pipe,
    // and without a word: its work is not wanted any more.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    if (pid_ > 0) {
        Reap();
    }
}

bool ChildProcess::ReadExactly(uint8_t* bytes, size_t count)
{
    const int64_t got = imageio::ReadFully(fd_, bytes, count);
    if (got < 0) {
        throw Failure(kExitFile, "cannot read from " + name_ + ": " + std::strerror(errno));
    }
    if (got == 0 && count > 0) {
        return false;
    }
    if (static_cast<size_t>(got) < count) {
        throw Failure(kExitFile, name_ + "'s output ended inside a frame");
    }
    return true;
}

size_t ChildProcess::ReadUpTo(uint8_t* bytes, size_t count)
{
    ssize_t got = 0;
    while ((got = read(fd_, bytes, count)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
        throw Failure(kExitFile, "cannot read from " + name_ + ": " + std::strerror(errno));
    }
    return static_cast<size_t>(got);
}

bool ChildProcess::AwaitOutput(int milliseconds)
{
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0;
}

bool ChildProcess::WriteAll(const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t n = send(fd_, bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

int ChildProcess::Finish()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            UnregisterChild(pid_);
            pid_ = -1;
            return 127;
        }
    }
    UnregisterChild(pid_);
    pid_ = -1;
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

} // namespace cli
