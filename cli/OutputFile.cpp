#include "cli/OutputFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "imageio/FileIo.h"

namespace cli {

// "out/a.png" gives "out", "/a.png" gives "/" rather than an empty text, and "a.png" gives ".".
std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

OutputFile::OutputFile(std::string target, const imageio::TargetOptions& options)
    : target_(std::move(target)), sync_(options.sync)
{
    struct stat st {};
    // Noted before the new file is made; it only decides how WithOutcome words a failure.
    exists_ = stat(target_.c_str(), &st) == 0;
    if (!file_.Create(target_, options)) {
        std::string message = file_.Message();
        if (file_.Problem() == imageio::TargetProblem::kWriteProtected) {
            message += "; give --force to replace it";
        }
        throw Failure(kExitFile, message);
    }
    // Only a file that fell back to a temporary name has something to remove.
    SetInterruptCleanupPath(file_.TemporaryPath());
}

OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::WriteFailure(int error, const std::string& detail) const
{
    return WithOutcome("cannot write " + target_ + ": " + imageio::WriteErrorText(error) + detail);
}

std::string OutputFile::WithOutcome(const std::string& failure) const
{
    const std::string outcome = exists_ ? target_ + " is unchanged" : "nothing was written";
    // A message that already ends with the outcome comes back unchanged, so a WriteFailure text
    // can pass through here again. The length test keeps the subtraction from wrapping.
    if (failure.size() >= outcome.size() && failure.compare(failure.size() - outcome.size(), outcome.size(), outcome) == 0) {
        return failure;
    }
    return failure + "; " + outcome;
}

void OutputFile::WriteAt(const void* data, size_t count, int64_t offset) const
{
    if (!imageio::WriteFullyAt(Fd(), data, count, offset)) {
        throw Failure(kExitFile, WriteFailure(errno));
    }
}

void OutputFile::CheckRoomAt(int64_t offset) const
{
    // More than the last block a full disk may still have room in.
    static const std::vector<uint8_t> zeros(size_t{1} << 20);
    WriteAt(zeros.data(), zeros.size(), offset);
    if (ftruncate(Fd(), static_cast<off_t>(offset)) != 0) {
        throw Failure(kExitFile, WriteFailure(errno));
    }
}

void OutputFile::Writeback()
{
    struct stat st {};
    if (Fd() >= 0 && fstat(Fd(), &st) == 0) {
        WritebackThrough(st.st_size);
    }
}

void OutputFile::WritebackThrough(int64_t end)
{
    // Small enough that the disk starts early, large enough that the calls
    // cost nothing beside the writes.
    constexpr int64_t kWritebackBytes = int64_t{16} << 20;
    // The threshold is 16 MiB since the last start: with ends at 10, 20, 30 and 40 MiB, writes
    // start at 20 and at 40. An end below the last start does nothing.
    if (!sync_ || Fd() < 0 || end - writebackStart_ < kWritebackBytes) {
        return;
    }
    // Only a hint: a failure here shows again, and is reported, at the sync.
    sync_file_range(Fd(), static_cast<off_t>(writebackStart_), static_cast<off_t>(end - writebackStart_),
                    SYNC_FILE_RANGE_WRITE);
    writebackStart_ = end;
}

void OutputFile::Commit()
{
    const bool committed = file_.Commit();
    // Cleared whether or not the commit succeeded, so a later interrupt has no old path to remove.
    SetInterruptCleanupPath("");
    if (!committed) {
        throw Failure(kExitFile, file_.Message());
    }
}

void OutputFile::Discard()
{
    file_.Discard();
    SetInterruptCleanupPath("");
}

} // namespace cli
