// The program's output file: a checked target written as a file without a
// name and named only when complete (imageio/TargetFile), so that a failed,
// interrupted or killed run leaves the target as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio/TargetFile.h"

namespace cli {

class OutputFile {
public:
    // Throws Failure when the target is refused (not a regular file, a
    // dangling link, write-protected without force, one of the inputs) or no
    // file can be made for it. Without sync, Commit names the file without
    // waiting for the disk: faster, but a crash soon after may leave the
    // target empty or partly written.
    explicit OutputFile(std::string target, const imageio::TargetOptions& options = {});
    OutputFile(std::string target, bool sync) : OutputFile(std::move(target), WithSync(sync)) {}
    ~OutputFile(); // discards the new file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Fd() const { return file_.Fd(); }
    const std::string& Target() const { return target_; }

    // Writes count bytes at offset, going on after short writes; throws
    // Failure naming the file when they do not all go.
    void WriteAt(const void* data, size_t count, int64_t offset) const;
    // The message for a write that failed with errno `error`, with `detail`
    // after the cause and before what became of the target.
    std::string WriteFailure(int error, const std::string& detail = "") const;
    // A failure's text with what became of the target added.
    std::string WithOutcome(const std::string& failure) const;

    // Writes a stretch of zeros at offset and takes it back, to learn
    // whether the file can grow there; throws the Failure WriteAt would meet
    // (a full disk, a size limit) when it cannot.
    void CheckRoomAt(int64_t offset) const;

    // Starts the disk writes of what has reached the file so far, without
    // waiting for them, once enough has come since the last start: the sync
    // before the rename then waits only for the last stretch, instead of for
    // the whole file after the transfer.
    void Writeback();
    // The same for the file's first `end` bytes, for a file written in place
    // rather than from the front.
    void WritebackThrough(int64_t end);

    // Syncs the file and names it as the target.
    void Commit();
    // Closes and forgets the new file.
    void Discard();

private:
    static imageio::TargetOptions WithSync(bool sync)
    {
        imageio::TargetOptions options;
        options.sync = sync;
        return options;
    }

    std::string target_;
    imageio::TargetFile file_;
    bool exists_ = false;
    bool sync_;
    int64_t writebackStart_ = 0;
};

// The directory part of a path ("." for a bare name).
std::string DirectoryOf(const std::string& path);

} // namespace cli
