// A byte array that starts on a page boundary. The kernel copies file data
// into and out of such memory several times faster than into memory a few
// bytes off the alignment of the page cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace util {

class AlignedBytes {
public:
    static constexpr std::align_val_t kAlignment{4096};

    AlignedBytes() = default;
    ~AlignedBytes() { Release(); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    AlignedBytes(AlignedBytes&& other) noexcept { *this = std::move(other); }
    AlignedBytes& operator=(AlignedBytes&& other) noexcept
    {
        if (this != &other) {
            Release();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }

    // Holds at least count bytes; the contents are kept only when the size
    // does not grow.
    void Reserve(size_t count)
    {
        if (count <= size_) {
            return;
        }
        Release();
        data_ = static_cast<uint8_t*>(::operator new(count, kAlignment));
        size_ = count;
    }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void Release()
    {
        if (data_ != nullptr) {
            ::operator delete(data_, kAlignment);
            data_ = nullptr;
            size_ = 0;
        }
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace util
