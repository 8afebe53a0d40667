#include "hostlib/HostMemory.h"

#include <algorithm>

#include "util/AlignedBytes.h"

namespace hostlib {

using cadrelune::Handle;

namespace {

// Bytes past the end of every handle block and buffer, checked after each call.
constexpr size_t kGuardBytes = 16;
constexpr uint8_t kGuardByte = 0xE7;
// Fills handle blocks and buffers alike when they are new, so code that expects zeroed memory
// reads 0xCD instead.
constexpr uint8_t kFreshHandleByte = 0xCD;
constexpr uint8_t kMovedHandleByte = 0xDD;

// Whether the guard bytes past a block's size bytes are intact; restores
// them when not.
bool GuardsIntact(uint8_t* block, size_t size)
{
    // For a block of 36 bytes the guard is bytes 36 to 51, so the storage must hold size +
    // kGuardBytes bytes.
    uint8_t* const guard = block + size;
    if (std::all_of(guard, guard + kGuardBytes, [](uint8_t b) { return b == kGuardByte; })) {
        return true;
    }
    std::fill(guard, guard + kGuardBytes, kGuardByte);
    return false;
}

} // namespace

struct HostMemory::HandleBlock {
    void* master = nullptr; // the word a handle points to
    std::vector<uint8_t> storage;
    size_t size = 0;
};

// Transfer buffers start on a page boundary, as a host's memory manager hands
// them out: an open reads the clip about four times faster than into a buffer
// 8 bytes off.
struct HostMemory::Buffer {
    util::AlignedBytes storage;
    size_t size = 0;
    bool locked = false;
};

// Constructor and destructor are defined here, where HandleBlock and Buffer are complete types;
// the header only declares them, and unique_ptr cannot delete an incomplete type.
HostMemory::HostMemory() = default;
HostMemory::~HostMemory() = default;

// --- Handles ------------------------------------------------------------------

Handle HostMemory::NewHandle(int32_t size)
{
    if (size < 0) {
        return nullptr;
    }
    auto h = std::make_unique<HandleBlock>();
    h->size = static_cast<size_t>(size);
    // The whole storage gets the guard value first and the block's own bytes are then overwritten.
    // A size of 36 gives 52 bytes: 36 of 0xCD, then 16 of 0xE7.
    h->storage.assign(h->size + kGuardBytes, kGuardByte);
    std::fill(h->storage.begin(), h->storage.begin() + size, kFreshHandleByte);
    h->master = h->storage.data();
    // The handle is the address of the master word inside the heap-allocated HandleBlock, so it
    // stays valid when handles_ grows and when the block itself moves.
    Handle handle = &h->master;
    handles_.push_back(std::move(h));
    return handle;
}

size_t HostMemory::HandleSize(Handle handle) const
{
    for (const auto& h : handles_) {
        if (&h->master == handle) {
            return h->size;
        }
    }
    return 0;
}

std::vector<uint8_t> HostMemory::HandleBytes(Handle handle, size_t count)
{
    // Reads through the master word, so it follows the block to its present place. The handle must
    // not be null and count must stay within the block.
    const auto* p = static_cast<const uint8_t*>(*handle);
    return std::vector<uint8_t>(p, p + count);
}

std::vector<std::vector<uint8_t>> HostMemory::HandleBlockBytes() const
{
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& h : handles_) {
        blocks.emplace_back(h->storage.begin(), h->storage.begin() + static_cast<std::ptrdiff_t>(h->size));
    }
    return blocks;
}

std::vector<SizedHandle> HostMemory::ChangedHandles(const std::vector<std::vector<uint8_t>>& before) const
{
    std::vector<SizedHandle> changed;
    // Handles are only ever appended, so index i names the same handle in the snapshot and now.
    // Handles made after the snapshot have no earlier bytes to compare and are passed over.
    for (size_t i = 0; i < handles_.size() && i < before.size(); ++i) {
        HandleBlock& h = *handles_[i];
        if (!std::equal(before[i].begin(), before[i].end(), h.storage.begin())) {
            changed.push_back({&h.master, h.size});
        }
    }
    return changed;
}

void HostMemory::MoveHandleBlocks()
{
    // The old places stay allocated, holding the pattern, for as long as the
    // host lives, so that an address kept from any earlier call shows.
    for (const auto& h : handles_) {
        // The copy is made while the old storage still exists, which guarantees a different
        // address. Damaged guard bytes are copied along and can still be found afterwards.
        std::vector<uint8_t> moved = h->storage; // the block and its guard bytes, at a new address
        std::swap(h->storage, moved);
        std::fill(moved.begin(), moved.end(), kMovedHandleByte);
        // Moving the vector hands over its allocation, so the pattern stays at the very address
        // the block had; a copy would lie elsewhere.
        movedFrom_.push_back(std::move(moved));
        h->master = h->storage.data();
    }
}

// --- Buffers ------------------------------------------------------------------

int32_t HostMemory::NewBuffer(int32_t size, const Fill& fill)
{
    auto buffer = std::make_unique<Buffer>();
    buffer->size = static_cast<size_t>(std::max(size, 0));
    buffer->storage.Reserve(buffer->size + kGuardBytes);
    uint8_t* const bytes = buffer->storage.data();
    if (fill) {
        fill(bytes, buffer->size, kFreshHandleByte);
    } else {
        std::fill(bytes, bytes + buffer->size, kFreshHandleByte);
    }
    std::fill(bytes + buffer->size, bytes + buffer->size + kGuardBytes, kGuardByte);
    const int32_t id = nextBufferId_++;
    liveBufferBytes_ += static_cast<int64_t>(buffer->size);
    peakBufferBytes_ = std::max(peakBufferBytes_, liveBufferBytes_);
    buffers_[id] = std::move(buffer);
    return id;
}

void* HostMemory::LockBuffer(int32_t id)
{
    const auto it = buffers_.find(id);
    if (it == buffers_.end()) {
        return nullptr;
    }
    it->second->locked = true;
    return it->second->storage.data();
}

bool HostMemory::FreeBuffer(int32_t id)
{
    const auto it = buffers_.find(id);
    if (it == buffers_.end()) {
        return false;
    }
    // The size has to be read before erase destroys the buffer.
    liveBufferBytes_ -= static_cast<int64_t>(it->second->size);
    buffers_.erase(it);
    return true;
}

int64_t HostMemory::LockedBufferSize(const void* address) const
{
    for (const auto& [id, buffer] : buffers_) {
        if (buffer->storage.data() == address) {
            // An unlocked buffer answers -1 even when the address matches, while a locked empty
            // one answers 0, so callers must test for a negative value and not for zero.
            return buffer->locked ? static_cast<int64_t>(buffer->size) : -1;
        }
    }
    return -1;
}

// --- Checks -------------------------------------------------------------------

std::vector<std::string> HostMemory::CheckHandles()
{
    std::vector<std::string> found;
    for (std::vector<uint8_t>& old : movedFrom_) {
        if (std::any_of(old.begin(), old.end(), [](uint8_t b) { return b != kMovedHandleByte; })) {
            found.push_back("wrote where a handle block was before it moved: an address kept from an earlier call");
            std::fill(old.begin(), old.end(), kMovedHandleByte);
        }
    }
    for (const auto& h : handles_) {
        // The host's own storage pointer is the reference. The word must be restored because
        // HandleBytes reads through it.
        if (h->master != h->storage.data()) {
            found.push_back("changed the master word of a handle");
            h->master = h->storage.data();
        }
    }
    return found;
}

std::vector<std::string> HostMemory::CheckGuards()
{
    std::vector<std::string> found;
    for (const auto& h : handles_) {
        // Uses the storage and not the master word, so the result holds even if the plug-in
        // changed that word.
        if (!GuardsIntact(h->storage.data(), h->size)) {
            found.push_back("wrote past the end of a handle block of " + std::to_string(h->size) + " bytes");
        }
    }
    for (const auto& [id, buffer] : buffers_) {
        if (!GuardsIntact(buffer->storage.data(), buffer->size)) {
            found.push_back("wrote past the end of buffer " + std::to_string(id));
        }
    }
    return found;
}

} // namespace hostlib
