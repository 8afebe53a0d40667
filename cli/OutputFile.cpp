#include "cli/OutputFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"

namespace cli {

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

OutputFile::OutputFile(std::string target, bool sync) : target_(std::move(target)), sync_(sync)
{
    std::string pattern = DirectoryOf(target_) + "/." + BaseName(target_) + ".partial-XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) {
        throw Failure(kExitFile, "cannot create a file beside " + target_ + ": " + std::strerror(errno));
    }
    temporary_ = pattern;
    SetInterruptCleanupPath(temporary_);
    // mkstemp makes the file private; give it the mode of the file it
    // replaces, or the mode a new file gets.
    struct stat existing {};
    if (stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        fchmod(fd_, existing.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
}

OutputFile::~OutputFile()
{
    if (!done_) {
        Discard();
    }
}

void OutputFile::WriteAt(const void* data, size_t count, int64_t offset) const
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t n = pwrite(fd_, bytes, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Failure(kExitFile, "cannot write " + temporary_ + ": " + std::strerror(errno));
        }
        bytes += n;
        count -= static_cast<size_t>(n);
        offset += n;
    }
}

void OutputFile::Writeback()
{
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0) {
        WritebackThrough(st.st_size);
    }
}

void OutputFile::WritebackThrough(int64_t end)
{
    // Small enough that the disk starts early, large enough that the calls
    // cost nothing beside the writes.
    constexpr int64_t kWritebackBytes = int64_t{16} << 20;
    if (!sync_ || fd_ < 0 || end - writebackStart_ < kWritebackBytes) {
        return;
    }
    // Only a hint: a failure here shows again, and is reported, at the sync.
    sync_file_range(fd_, static_cast<off_t>(writebackStart_), static_cast<off_t>(end - writebackStart_),
                    SYNC_FILE_RANGE_WRITE);
    writebackStart_ = end;
}

void OutputFile::Commit()
{
    bool ok = !sync_ || fsync(fd_) == 0;
    const int closed = close(fd_);
    fd_ = -1;
    ok = ok && closed == 0;
    if (!ok || rename(temporary_.c_str(), target_.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        Discard();
        throw Failure(kExitFile, "cannot write " + target_ + ": " + why);
    }
    done_ = true;
    SetInterruptCleanupPath("");
}

void OutputFile::Discard()
{
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = -1;
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
    }
    done_ = true;
    SetInterruptCleanupPath("");
}

} // namespace cli
