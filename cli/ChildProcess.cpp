#include "cli/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/ExitCodes.h"
#include "imageio/FileIo.h"
#include "util/UniqueFd.h"

extern char** environ;

namespace cli {

namespace {

constexpr int kPipeBytes = 1 << 20;

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, Direction direction, int passFd)
    : name_(arguments.at(0))
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    int ends[2];
    const bool feeding = direction == Direction::kFeedInput;
    const int made = feeding ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : pipe2(ends, O_CLOEXEC);
    if (made != 0) {
        throw Failure(kExitFile, "cannot start " + name_ + ": " + std::strerror(errno));
    }
    // The helper's end: the pipe's write end, or the socket's other end.
    util::UniqueFd mine(ends[0]);
    const util::UniqueFd theirs(ends[1]);
    if (feeding) {
        // Only the helper reads; the host's end is for writing.
        shutdown(mine.Get(), SHUT_RD);
    } else {
        // A pipe of the default 64 KiB takes a video frame in several turns
        // of the two processes; the largest an unprivileged process may ask
        // for (1 MiB by default) takes a few frames. Refused, it stays as it was.
        fcntl(mine.Get(), F_SETPIPE_SZ, kPipeBytes);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), feeding ? STDIN_FILENO : STDOUT_FILENO);
    int kept = STDERR_FILENO;
    if (passFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, passFd, 3);
        kept = 3;
    }
    // Nothing else the program holds goes to the helper, also what a library
    // opened without closing it on exec: the clips and images of the run are
    // none of its business, and a helper that outlives a file would keep it.
    posix_spawn_file_actions_addclosefrom_np(&actions, kept + 1);
    // The program's own handlers must not carry over, nor its blocked set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    const int spawned = posix_spawnp(&pid_, name_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        pid_ = -1;
        throw Failure(kExitFile, "cannot run " + name_ + " (" + std::strerror(spawned) + "); install it (Debian: " +
                                     "apt-get install ffmpeg)");
    }
    fd_ = mine.Release();
}

ChildProcess::~ChildProcess()
{
    // The helper goes first, so that it does not report the closed pipe.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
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
            pid_ = -1;
            return 127;
        }
    }
    pid_ = -1;
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

} // namespace cli
