/*
 * Builds and takes apart test files byte by byte: clips, PAM images and PNG chunks. ReadPam and
 * WritePam mirror each other, so comments and pixels written by one come back from the other in
 * the same order. A PNG grows from the inside out: PngChunk frames data with its length and CRC,
 * and PngFile strings framed chunks behind a signature and header. No state is kept between calls.
 */
#include "ImageBytes.h"

#include <sstream>
#include <stdexcept>

namespace cli_tests {

// The shape comes by value, so the caller's own copy keeps its gap and grid.
std::vector<uint8_t> SavedClipBytes(testing_support::ClipShape shape, int16_t gridRows, int16_t gridColumns)
{
    shape.storedColumnGap = 10;
    shape.storedGridRows = gridRows;
    shape.storedGridColumns = gridColumns;
    return testing_support::ClipBytes(shape);
}

// blockRows must lie between 1 and 30000, since it and the capacity both serve as divisors. The
// later divisions round up: 700 frames of 100 rows give a capacity of 300, then 999 / 300 = 3
// columns and 702 / 3 = 234 rows.
Grid ReaderGrid(int32_t frames, int32_t blockRows)
{
    const int32_t capacity = 30000 / blockRows;
    if (frames <= capacity) {
        return {frames, 1};
    }
    const int32_t columns = (frames + capacity - 1) / capacity;
    return {(frames + columns - 1) / columns, columns};
}

Pam ReadPam(const std::string& path)
{
    const std::vector<uint8_t> bytes = testing_support::ReadFile(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("\nENDHDR\n");
    if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) {
        throw std::runtime_error(path + " is not a PAM");
    }
    Pam pam;
    std::istringstream lines(text.substr(3, end - 3));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#') {
            pam.comments.push_back(line.substr(1));
            continue;
        }
        // Other keys, such as MAXVAL, are passed over. A size that never appears stays 0, and then
        // only an empty pixel block passes the check below.
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "WIDTH") {
            words >> pam.width;
        } else if (key == "HEIGHT") {
            words >> pam.height;
        } else if (key == "DEPTH") {
            words >> pam.depth;
        }
    }
    // The 8 is the length of "\nENDHDR\n", so the pixels start right behind the header.
    pam.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end + 8), bytes.end());
    // Exact equality turns away both cut-off and surplus data: 45 x 70 at depth 4 needs 12600
    // bytes.
    if (pam.pixels.size() != static_cast<size_t>(pam.width) * pam.height * pam.depth) {
        throw std::runtime_error(path + " has " + std::to_string(pam.pixels.size()) + " pixel bytes");
    }
    return pam;
}

// A comment must hold no newline, or ReadPam would take the rest of it for a header line of its
// own.
void WritePam(const std::string& path, const Pam& pam)
{
    std::ostringstream header;
    header << "P7\nWIDTH " << pam.width << "\nHEIGHT " << pam.height << "\nDEPTH " << pam.depth
           << "\nMAXVAL 255\nTUPLTYPE " << (pam.depth == 4 ? "RGB_ALPHA" : "RGB") << "\n";
    for (const std::string& c : pam.comments) {
        header << "#" << c << "\n";
    }
    header << "ENDHDR\n";
    const std::string h = header.str();
    std::vector<uint8_t> bytes(h.begin(), h.end());
    bytes.insert(bytes.end(), pam.pixels.begin(), pam.pixels.end());
    testing_support::WriteFile(path, bytes);
}

std::string RecordText(const testing_support::ClipShape& shape, int32_t gridRows, int32_t gridColumns)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : testing_support::KeptRecordBytes(shape, gridRows, gridColumns)) {
        // High half first, so 0x2F becomes "2f".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

namespace {

// The CRC-32 of PNG chunks (the reflected polynomial 0xEDB88320), bit by bit.
uint32_t Crc32(const std::vector<uint8_t>& bytes, size_t from)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

} // namespace

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> PngChunk(const std::string& type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    PutBig32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // Starting at 4 leaves the length out of the CRC, which is computed before PutBig32 appends it
    // and so does not cover itself.
    PutBig32(out, Crc32(out, 4));
    return out;
}

// The chunks must already be framed by PngChunk, and a closing IEND has to be among them if the
// file needs one, as nothing is added after them.
std::vector<uint8_t> PngFile(uint32_t width, uint32_t height, bool interlaced,
                             const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)}); // 8-bit RGBA
    const std::vector<uint8_t> ihdr = PngChunk("IHDR", header);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    for (const auto& chunk : chunks) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

} // namespace cli_tests
