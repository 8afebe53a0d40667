// What the fuzz targets share: a document that keeps only its size, the input
// bytes as an open file, and the end-of-run checks that turn a breach of the
// host contract into a crash the fuzzer records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostlib/Document.h"
#include "hostlib/Host.h"

namespace fuzzing {

// The host's checks of every transfer (inside the document, inside the buffer)
// still apply; the pixels themselves are dropped, so that no input can make
// the test host hold gigabytes.
class SizeOnlyDocument : public hostlib::Document {
public:
    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    bool Describe(int32_t columns, int32_t rows) override;
    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override;
    int16_t Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer) override;

private:
    int32_t columns_ = 0;
    int32_t rows_ = 0;
};

// An anonymous in-memory file holding the given bytes, positioned at its first
// byte; closed with the object.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The file a save writes to: every byte is accepted and dropped.
class DiscardFile {
public:
    DiscardFile();
    ~DiscardFile();
    DiscardFile(const DiscardFile&) = delete;
    DiscardFile& operator=(const DiscardFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// A host for one input: calls are counted, not recorded, and buffers above
// maxBufferBytes are refused as a host short of memory refuses them.
void PrepareHost(hostlib::Host& host, hostlib::Document& document, int32_t maxBufferBytes);

// When a failure kept the finish selector itself from running (dialog support
// refused to start), calls it again without faults, as a host ends the
// operation once dialog support is back.
void FinishAgainIfFinishFailed(hostlib::Host& host, int16_t finishSelector);

// Aborts, after printing why, when the plug-in broke the host contract, left a
// buffer allocated after finish, or left dialog support unbalanced.
void RequireCleanHost(const hostlib::Host& host);

// With CADRELUNE_FUZZ_TRACE set in the environment, prints the outcome of the
// run: its result, the selector where it stopped and the count of every call.
void Trace(const hostlib::Host& host, int16_t result);

// Aborts with the message when the condition is false.
void Require(bool condition, const char* message);

} // namespace fuzzing
