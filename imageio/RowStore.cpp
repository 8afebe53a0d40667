#include "imageio/RowStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "imageio/FileError.h"
#include "imageio/FileIo.h"

namespace imageio {

namespace {

void WriteAt(int fd, const uint8_t* data, size_t count, off_t offset)
{
    if (!imageio::WriteFullyAt(fd, data, count, offset)) {
        throw FileError(std::string("cannot write image rows: ") + WriteErrorText(errno));
    }
}

void ReadAt(int fd, uint8_t* data, size_t count, off_t offset)
{
    const int64_t got = imageio::ReadFullyAt(fd, data, count, offset);
    if (got < 0) {
        throw FileError(std::string("cannot read image rows: ") + std::strerror(errno));
    }
    // A hole past the end: rows never written.
    std::memset(data + got, 0, count - static_cast<size_t>(got));
}

} // namespace

RowStore::RowStore(int32_t columns, int32_t rows, int64_t memoryBytes, std::string spillDirectory)
    : rows_(rows), rowBytes_(int64_t{columns} * 4),
      spilled_(static_cast<size_t>(std::max(rows, 0)), false), spillDirectory_(std::move(spillDirectory))
{
    const int64_t fit = rowBytes_ > 0 ? memoryBytes / rowBytes_ : rows;
    windowRows_ = static_cast<int32_t>(std::clamp<int64_t>(fit, 1, std::max(rows, 1)));
    ring_.assign(static_cast<size_t>(windowRows_) * static_cast<size_t>(rowBytes_), 0);
}

util::UniqueFd MakeSpillFile(const std::string& directory)
{
    // Without a name from the start, so that a killed run leaves nothing.
    util::UniqueFd unnamed(open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (unnamed.Get() >= 0) {
        return unnamed;
    }
    std::string pattern = directory + "/.cadrelune-spill-XXXXXX";
    util::UniqueFd fd(mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        throw FileError("cannot make a temporary image file in " + directory + ": " + std::strerror(errno));
    }
    unlink(pattern.c_str());
    return fd;
}

int RowStore::SpillFile()
{
    if (spillFd_.Get() < 0) {
        spillFd_ = MakeSpillFile(spillDirectory_);
    }
    return spillFd_.Get();
}

void RowStore::Put(int32_t row, int32_t column, const uint8_t* pixels, int32_t count)
{
    if (row < first_ || row >= rows_ || count <= 0) {
        return;
    }
    const size_t offset = static_cast<size_t>(column) * 4;
    const size_t bytes = static_cast<size_t>(count) * 4;
    if (!spilled_[static_cast<size_t>(row)] && InWindow(row)) {
        std::memcpy(Slot(row) + offset, pixels, bytes);
        return;
    }
    // Past the window's last row: it goes to the file, and stays there when the
    // window reaches it later, so that its bytes are never split between the two.
    spilled_[static_cast<size_t>(row)] = true;
    WriteAt(SpillFile(), pixels, bytes, SpillOffset(row, offset));
}

void RowStore::Get(int32_t row, int32_t column, uint8_t* pixels, int32_t count)
{
    const size_t bytes = static_cast<size_t>(std::max(count, 0)) * 4;
    if (row < first_ || row >= rows_) {
        std::memset(pixels, 0, bytes);
        return;
    }
    const size_t offset = static_cast<size_t>(column) * 4;
    if (spilled_[static_cast<size_t>(row)]) {
        ReadAt(spillFd_.Get(), pixels, bytes, SpillOffset(row, offset));
        return;
    }
    if (InWindow(row)) {
        std::memcpy(pixels, Slot(row) + offset, bytes);
        return;
    }
    std::memset(pixels, 0, bytes);
}

void RowStore::Slide(int32_t first)
{
    first = std::min(first, rows_);
    if (first <= first_) {
        return;
    }
    // The slots of the rows that leave are those of the rows that enter.
    const int32_t oldEnd = first_ + windowRows_;
    const int32_t newEnd = first + windowRows_;
    for (int32_t row = std::max(oldEnd, first); row < newEnd; ++row) {
        std::memset(Slot(row), 0, static_cast<size_t>(rowBytes_));
    }
    first_ = first;
}

} // namespace imageio
