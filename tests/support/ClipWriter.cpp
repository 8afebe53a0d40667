/*
 * Builds the bytes of clip files and of the documents and records expected from them, and handles
 * the files and directories tests need for them. Pixel content comes from a hash of frame, row,
 * column and channel, so FrameBlock and GridPixelByte agree without sharing a buffer. ClipBytes
 * joins the frame blocks, zero padding and the trailer in memory, while WriteSparseClip puts the
 * same pieces at computed offsets on disk. Failures to create or write a file are thrown as
 * std::runtime_error. TempPath keeps one directory per process, made on its first call.
 */
#include "support/ClipWriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <cstdlib>
#include <stdexcept>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace {

// High byte first, whatever the machine's own byte order: 0xA1B2 gives A1 B2.
void PutBig16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutBig32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// Low byte first, the counterpart of PutBig16: 0xA1B2 gives B2 A1.
void PutLittle16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLittle32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

} // namespace

ClipShape Clip(int32_t frameCount, int16_t frameWidth, int16_t frameHeight, int16_t separatorRows)
{
    ClipShape shape;
    shape.frameCount = frameCount;
    shape.frameWidth = frameWidth;
    shape.frameHeight = frameHeight;
    shape.separatorRows = separatorRows;
    return shape;
}

uint8_t FramePixelByte(int32_t frame, int32_t row, int32_t column, int32_t channel)
{
    // The unsigned casts make the products wrap modulo 2^32, where signed overflow would be
    // undefined. The result depends on the four coordinates alone, so a byte can be checked
    // without rebuilding its block.
    uint32_t h = static_cast<uint32_t>(frame) * 0x9E3779B1u ^ static_cast<uint32_t>(row) * 0x85EBCA77u ^
                 static_cast<uint32_t>(column) * 0xC2B2AE3Du ^ static_cast<uint32_t>(channel) * 0x27D4EB2Fu;
    // The shifts and the multiplication carry high bits down, because only the low byte is
    // returned.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<uint8_t>(h);
}

uint8_t GridPixelByte(const ClipShape& shape, int32_t gridColumns, int32_t x, int32_t y, int32_t channel)
{
    // A grid column repeats every frameWidth + 10 pixels. With frames 100 wide the pitch is 110: x
    // = 105 falls in the gap after column 0, and x = 110 is the first pixel of column 1.
    const int32_t pitch = int32_t{shape.frameWidth} + 10;
    const int32_t blockRows = int32_t{shape.frameHeight} + shape.separatorRows;
    const int32_t withinPitch = x % pitch;
    // Tested before the frame number, so the gap beside an empty cell is still 0xBF and not 0.
    if (withinPitch >= shape.frameWidth) {
        return 0xBF;
    }
    // Frames fill the grid row by row. Three frames in two columns leave the second cell of the
    // second row as 1 * 2 + 1 = 3, which is past the last frame, 2.
    const int32_t frame = (y / blockRows) * gridColumns + x / pitch;
    if (frame >= shape.frameCount) {
        return 0;
    }
    return FramePixelByte(frame, y % blockRows, withinPitch, channel);
}

// Four bytes a pixel, with the separator rows counted as part of the block: 100 x 80 with 16
// separator rows is 96 * 100 * 4 = 38400. The height is widened first because the largest int16_t
// sizes give over 8 GB, more than 32 bits hold.
int64_t BlockBytes(const ClipShape& shape)
{
    return (int64_t{shape.frameHeight} + shape.separatorRows) * shape.frameWidth * 4;
}

std::vector<uint8_t> FrameBlock(const ClipShape& shape, int32_t frame)
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(BlockBytes(shape)));
    const int32_t rows = shape.frameHeight + shape.separatorRows;
    // Channels vary fastest, then columns, then rows, so the byte for (x, y, c) stands at (y *
    // frameWidth + x) * 4 + c. Separator rows get hashed bytes like the frame's own rows, not
    // zeros.
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < shape.frameWidth; ++x) {
            for (int32_t c = 0; c < 4; ++c) {
                out.push_back(FramePixelByte(frame, y, x, c));
            }
        }
    }
    return out;
}

// The field order and widths are the layout itself: 4 + 4 + 4 + 7 * 2 + 10 = 36 bytes. ClipBytes
// and WriteSparseClip subtract that 36 from their padding, so a change of size here must be made
// there too.
std::vector<uint8_t> TrailerFileBytes(const ClipShape& shape)
{
    std::vector<uint8_t> out(shape.signature, shape.signature + 4);
    PutBig32(out, static_cast<uint32_t>(shape.frameCount));
    PutBig32(out, shape.reservedLong);
    PutBig16(out, static_cast<uint16_t>(shape.frameWidth));
    PutBig16(out, static_cast<uint16_t>(shape.frameHeight));
    PutBig16(out, static_cast<uint16_t>(shape.separatorRows));
    PutBig16(out, shape.reservedShort);
    PutBig16(out, static_cast<uint16_t>(shape.storedColumnGap));
    PutBig16(out, static_cast<uint16_t>(shape.storedGridRows));
    PutBig16(out, static_cast<uint16_t>(shape.storedGridColumns));
    out.insert(out.end(), shape.spareBytes, shape.spareBytes + 10);
    return out;
}

std::vector<uint8_t> KeptRecordBytes(const ClipShape& shape, int32_t gridRows, int32_t gridColumns)
{
    // The signature as a native value: its characters stand reversed.
    std::vector<uint8_t> out(std::rbegin(shape.signature), std::rend(shape.signature));
    PutLittle32(out, static_cast<uint32_t>(shape.frameCount));
    PutLittle32(out, shape.reservedLong);
    PutLittle16(out, static_cast<uint16_t>(shape.frameWidth));
    PutLittle16(out, static_cast<uint16_t>(shape.frameHeight));
    PutLittle16(out, static_cast<uint16_t>(shape.separatorRows));
    PutLittle16(out, shape.reservedShort);
    // The gap is fixed at 10 and the grid comes from the arguments; the shape's stored grid fields
    // are deliberately not used, so a test can store other values in them and see them replaced.
    PutLittle16(out, 10);
    PutLittle16(out, static_cast<uint16_t>(gridRows));
    PutLittle16(out, static_cast<uint16_t>(gridColumns));
    out.insert(out.end(), shape.spareBytes, shape.spareBytes + 10);
    return out;
}

std::vector<uint8_t> ClipBytes(const ClipShape& shape, int64_t tailBytes)
{
    std::vector<uint8_t> out;
    for (int32_t k = 0; k < shape.frameCount; ++k) {
        const std::vector<uint8_t> block = FrameBlock(shape, k);
        out.insert(out.end(), block.begin(), block.end());
    }
    // Any negative tailBytes selects the default length. For frames 100 wide that is 6400 bytes:
    // 6364 zeros, then the 36 of the trailer.
    const int64_t tail = tailBytes < 0 ? int64_t{64} * shape.frameWidth : tailBytes;
    // A tail of 36 or less gets no padding, yet the trailer is still written whole, so the tail is
    // at least 36 bytes long whatever was asked for.
    if (tail > 36) {
        out.insert(out.end(), static_cast<size_t>(tail - 36), 0);
    }
    const std::vector<uint8_t> trailer = TrailerFileBytes(shape);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// The result of fclose counts as well, since buffered bytes may reach the disk only then and a
// full disk can show up that late.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // An empty vector's data() may be null, which fwrite must not be given.
    if (f == nullptr || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
        std::fclose(f) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

void WriteClip(const std::string& path, const ClipShape& shape, int64_t tailBytes)
{
    WriteFile(path, ClipBytes(shape, tailBytes));
}

#if !defined(_WIN32)
void WriteSparseClip(const std::string& path, const ClipShape& shape, const std::vector<int32_t>& framesWritten)
{
    // Truncation matters when the path already exists: old content would otherwise remain where
    // the holes should read as zeros.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path);
    }
    const int64_t block = BlockBytes(shape);
    for (const int32_t k : framesWritten) {
        const std::vector<uint8_t> bytes = FrameBlock(shape, k);
        // The frame number is widened before the multiplication, since offsets in these files can
        // pass 32 bits. A short write counts as a failure.
        if (pwrite64(fd, bytes.data(), bytes.size(), int64_t{k} * block) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    // The default tail, with its zeros really written. It goes directly after the last block's
    // place, so the file has its full length even when framesWritten is empty.
    std::vector<uint8_t> tail(static_cast<size_t>(int64_t{64} * shape.frameWidth - 36), 0);
    const std::vector<uint8_t> trailer = TrailerFileBytes(shape);
    tail.insert(tail.end(), trailer.begin(), trailer.end());
    if (pwrite64(fd, tail.data(), tail.size(), int64_t{shape.frameCount} * block) != static_cast<ssize_t>(tail.size())) {
        throw std::runtime_error("cannot write " + path);
    }
    close(fd);
}
#endif

std::vector<uint8_t> ReadFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    size_t n = 0;
    // Reading in chunks needs no file size beforehand; the last chunk may be partly filled, so
    // only n bytes of it are kept.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        out.insert(out.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return out;
}

std::vector<std::string> DirectoryEntries(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload a directory that cannot be opened gives an empty range instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting lets tests compare the names with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

#if defined(_WIN32)
std::string TempPath(const std::string& name)
{
    static std::string dir;
    if (dir.empty()) {
        char base[MAX_PATH];
        const DWORD n = GetTempPathA(sizeof base, base);
        if (n == 0 || n >= sizeof base) {
            throw std::runtime_error("cannot find the temporary directory");
        }
        // CreateDirectoryA fails when the directory exists, so a leftover from an earlier process
        // with the same id moves the loop on to the next suffix, up to 99.
        for (unsigned attempt = 0; dir.empty() && attempt < 100; ++attempt) {
            const std::string made = std::string(base) + "cadrelune-test-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(attempt);
            if (CreateDirectoryA(made.c_str(), nullptr)) {
                dir = made;
            }
        }
        if (dir.empty()) {
            throw std::runtime_error("cannot make a temporary directory");
        }
    }
    // The directory is kept in a static, so names given by separate calls lie side by side in it.
    return dir + "\\" + name;
}
#else
namespace {

// The test process's temporary directory, removed with everything in it when
// the process ends, so that test runs leave nothing behind in /tmp.
struct TemporaryDirectory {
    std::string path;
    ~TemporaryDirectory()
    {
        // The path is still empty if mkdtemp failed. The error_code overload keeps a failed
        // removal from throwing out of the destructor.
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

} // namespace

std::string TempPath(const std::string& name)
{
    // A function-local static is destroyed at normal process exit, which is what triggers the
    // removal.
    static TemporaryDirectory dir;
    if (dir.path.empty()) {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/cadrelune-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        dir.path = made;
    }
    return dir.path + "/" + name;
}
#endif

} // namespace testing_support
