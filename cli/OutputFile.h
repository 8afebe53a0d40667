// A file written under a temporary name beside its target and renamed onto
// it only when complete, so that a failed or interrupted run leaves the
// target as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

class OutputFile {
public:
    // Without sync, Commit renames without waiting for the disk: faster, but
    // a crash soon after may leave the target empty or partly written.
    explicit OutputFile(std::string target, bool sync = true);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Fd() const { return fd_; }
    const std::string& TemporaryPath() const { return temporary_; }
    const std::string& Target() const { return target_; }

    // Writes count bytes at offset, going on after short writes; throws
    // Failure naming the file when they do not all go.
    void WriteAt(const void* data, size_t count, int64_t offset) const;

    // Starts the disk writes of what has reached the file so far, without
    // waiting for them, once enough has come since the last start: the sync
    // before the rename then waits only for the last stretch, instead of for
    // the whole file after the transfer.
    void Writeback();
    // The same for the file's first `end` bytes, for a file written in place
    // rather than from the front.
    void WritebackThrough(int64_t end);

    // Flushes, syncs, closes and renames the file onto the target.
    void Commit();
    // Closes and removes the temporary file.
    void Discard();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool done_ = false;
    bool sync_;
    int64_t writebackStart_ = 0;
};

// The directory part of a path ("." for a bare name).
std::string DirectoryOf(const std::string& path);

} // namespace cli
