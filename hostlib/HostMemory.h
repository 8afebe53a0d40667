// The memory the host lends the plug-in: handles, whose blocks the host may
// move between calls, and transfer buffers handed out by id. Every block and
// buffer is followed by guard bytes, so that a write past its end shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/HostRecords.h"

namespace hostlib {

// A handle and the size of its block.
struct SizedHandle {
    cadrelune::Handle handle;
    size_t size;
};

class HostMemory {
public:
    HostMemory();
    ~HostMemory();
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;

    // --- Handles ----------------------------------------------------------
    // A new block of size bytes, or null for a negative size.
    cadrelune::Handle NewHandle(int32_t size);
    // 0 for a handle this host did not make.
    size_t HandleSize(cadrelune::Handle handle) const;
    // The first count bytes of a handle's block.
    static std::vector<uint8_t> HandleBytes(cadrelune::Handle handle, size_t count);
    // The bytes of every block, in the order the handles were made.
    std::vector<std::vector<uint8_t>> HandleBlockBytes() const;
    // The handles among the first before.size() whose blocks no longer hold
    // the bytes of before.
    std::vector<SizedHandle> ChangedHandles(const std::vector<std::vector<uint8_t>>& before) const;
    // Every block moves to new memory and its old place is filled with a
    // pattern, as a host that compacts its memory does.
    void MoveHandleBlocks();

    // --- Buffers ----------------------------------------------------------
    // A new buffer of size bytes (0 and more), set to the fresh pattern by
    // fill when there is one; answers its id.
    using Fill = std::function<void(uint8_t* bytes, size_t count, uint8_t value)>;
    int32_t NewBuffer(int32_t size, const Fill& fill = nullptr);
    // The buffer's address, or null for an unknown id.
    void* LockBuffer(int32_t id);
    // False for an unknown or freed id.
    bool FreeBuffer(int32_t id);
    // The size of the locked buffer that starts at address; -1 when no
    // locked buffer of this host starts there.
    int64_t LockedBufferSize(const void* address) const;
    size_t LiveBuffers() const { return buffers_.size(); }
    int64_t LiveBufferBytes() const { return liveBufferBytes_; }
    int64_t PeakBufferBytes() const { return peakBufferBytes_; }

    // --- Checks after a call ----------------------------------------------
    // Each answers what it found, worded to follow "selector N ", and
    // repairs it so that a breach is reported once.
    // Writes where a block was before it moved, and changed master words.
    std::vector<std::string> CheckHandles();
    // Damaged guard bytes after a block or a buffer.
    std::vector<std::string> CheckGuards();

private:
    struct HandleBlock;
    struct Buffer;

    std::vector<std::unique_ptr<HandleBlock>> handles_;
    std::vector<std::vector<uint8_t>> movedFrom_; // the old places of every block moved so far
    std::map<int32_t, std::unique_ptr<Buffer>> buffers_;
    int32_t nextBufferId_ = 0x1001;
    int64_t liveBufferBytes_ = 0;
    int64_t peakBufferBytes_ = 0;
};

} // namespace hostlib
