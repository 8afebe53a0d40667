/*
 * Decodes, encodes and checks the 36-byte trailer at the end of a clip and derives from it the
 * grid in which the frames are laid out. ClipFileProblem judges an existing file and
 * SaveRecordProblem a record about to be written; both answer an empty string when they find
 * nothing wrong. Both run LayoutProblem before anything that calls DeriveLayout, because its
 * divisions need a block height from 1 to 30000. Sizes are computed in 64 bits, so that oversized
 * values can be compared and reported.
 */
#include "cli/ClipLayout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/FourCC.h"

static_assert(sizeof(off_t) == 8, "clips pass 2 GiB: build the hosts with _FILE_OFFSET_BITS=64");

namespace cli {

namespace {

constexpr int32_t kMaxDocumentRows = 30000;
constexpr int32_t kColumnGap = 10;
constexpr int64_t kMostDocumentColumns = 32767;
constexpr int64_t kMostFrameBlockBytes = int64_t{1} << 31;

// The trailer is big-endian whatever the machine. Each byte is widened to unsigned before
// shifting, so a high first byte does not shift into the sign of an int.
uint32_t Big32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void PutBig32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
void PutBig16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Rounds up, for a of at least 0 and b of at least 1: 400 / 150 gives 549 / 150 = 3.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

} // namespace

// The offsets are the file format and must stay in step with EncodeFileTrailer. The 16-bit sizes
// are signed, so the bytes FF FF become -1, which LayoutProblem can then refuse.
TrailerRecord DecodeFileTrailer(const uint8_t (&b)[cadrelune::kTrailerBytes])
{
    TrailerRecord r{};
    r.signature = static_cast<int32_t>(Big32(b + 0));
    r.frameCount = static_cast<int32_t>(Big32(b + 4));
    r.reservedLong = Big32(b + 8);
    r.frameWidth = static_cast<int16_t>(Big16(b + 12));
    r.frameHeight = static_cast<int16_t>(Big16(b + 14));
    r.separatorRows = static_cast<int16_t>(Big16(b + 16));
    r.reservedShort = Big16(b + 18);
    r.columnGap = static_cast<int16_t>(Big16(b + 20));
    r.gridRows = static_cast<int16_t>(Big16(b + 22));
    r.gridColumns = static_cast<int16_t>(Big16(b + 24));
    for (int i = 0; i < 10; ++i) {
        r.spareBytes[i] = b[26 + i];
    }
    return r;
}

// The reserved and spare fields are written back as they were read, so decoding and encoding again
// gives the same 36 bytes.
void EncodeFileTrailer(const TrailerRecord& r, uint8_t (&b)[cadrelune::kTrailerBytes])
{
    PutBig32(b + 0, static_cast<uint32_t>(r.signature));
    PutBig32(b + 4, static_cast<uint32_t>(r.frameCount));
    PutBig32(b + 8, r.reservedLong);
    PutBig16(b + 12, static_cast<uint16_t>(r.frameWidth));
    PutBig16(b + 14, static_cast<uint16_t>(r.frameHeight));
    PutBig16(b + 16, static_cast<uint16_t>(r.separatorRows));
    PutBig16(b + 18, r.reservedShort);
    PutBig16(b + 20, static_cast<uint16_t>(r.columnGap));
    PutBig16(b + 22, static_cast<uint16_t>(r.gridRows));
    PutBig16(b + 24, static_cast<uint16_t>(r.gridColumns));
    for (int i = 0; i < 10; ++i) {
        b[26 + i] = r.spareBytes[i];
    }
}

bool HasTrailerSignature(const TrailerRecord& record) { return record.signature == cadrelune::kTrailerSignature; }

// Checks the fields that DeriveLayout computes with. Either frameHeight or separatorRows may be 0,
// as long as their sum is at least 1.
std::optional<std::string> LayoutProblem(const TrailerRecord& r)
{
    if (r.frameWidth < 1) {
        return "frameWidth " + std::to_string(r.frameWidth) + " is below 1";
    }
    if (r.frameHeight < 0 || r.separatorRows < 0) {
        return "a negative frameHeight or separatorRows";
    }
    // Widened before adding, since two 16-bit values can sum to more than 16 bits hold.
    const int32_t blockHeight = int32_t{r.frameHeight} + r.separatorRows;
    if (blockHeight < 1 || blockHeight > kMaxDocumentRows) {
        return "block height (frameHeight + separatorRows) " + std::to_string(blockHeight) +
               " is outside 1 to 30000";
    }
    if (r.frameCount < 1) {
        return "frameCount " + std::to_string(r.frameCount) + " is below 1";
    }
    return std::nullopt;
}

// Reads the last 36 bytes without moving the descriptor's file position. A failed fstat counts as
// a size of 0 and so gives no record; fileBytes is set in every case, for the caller's message.
std::optional<TrailerRecord> ReadFileTrailer(int fd, int64_t* fileBytes)
{
    struct stat st {};
    *fileBytes = fstat(fd, &st) == 0 ? st.st_size : 0;
    uint8_t bytes[cadrelune::kTrailerBytes];
    if (*fileBytes < cadrelune::kTrailerBytes ||
        pread(fd, bytes, sizeof bytes, static_cast<off_t>(*fileBytes - cadrelune::kTrailerBytes)) !=
            static_cast<ssize_t>(sizeof bytes)) {
        return std::nullopt;
    }
    return DecodeFileTrailer(bytes);
}

// Needs a record that LayoutProblem has passed, as DeriveLayout divides by the block height.
std::optional<std::string> ExtentProblem(const TrailerRecord& record)
{
    const GridLayout g = DeriveLayout(record);
    if (g.documentColumns > kMostDocumentColumns) {
        return "its document would be " + std::to_string(g.documentColumns) + " columns wide, more than the " +
               std::to_string(kMostDocumentColumns) + " a host can describe";
    }
    // Cannot overflow for such a record: a block is at most 30000 * 32767 * 4 bytes, and that
    // times the largest 32-bit frame count still fits 64 bits.
    const int64_t blockBytes = g.blockBytes * record.frameCount;
    if (blockBytes > kMostFrameBlockBytes) {
        return "its " + std::to_string(record.frameCount) + " frame blocks would take " + std::to_string(blockBytes) +
               " bytes, more than the 2 GiB (" + std::to_string(kMostFrameBlockBytes) + ") the format addresses";
    }
    return std::nullopt;
}

// The checks go from the file's size to the signature, the fields, the extent and the amount of
// data, and the first that fails gives the message. Later ones rely on the earlier ones having
// passed.
std::string ClipFileProblem(int fd)
{
    int64_t fileBytes = 0;
    const std::optional<TrailerRecord> read = ReadFileTrailer(fd, &fileBytes);
    if (!read) {
        return "not a Cadrelune file: the file is " + std::to_string(fileBytes) +
               " bytes, fewer than the 36 of a trailer";
    }
    const TrailerRecord& record = *read;
    if (!HasTrailerSignature(record)) {
        return "not a Cadrelune file: its last 36 bytes do not start with the trailer's signature \"Trov\"";
    }
    if (const auto problem = LayoutProblem(record)) {
        return "not a Cadrelune file: its trailer lies outside the format's limits: " + *problem;
    }
    if (const auto problem = ExtentProblem(record)) {
        return "not a Cadrelune file: " + *problem;
    }
    const GridLayout g = DeriveLayout(record);
    // Only a file that is too short is refused; extra bytes between the frame blocks and the
    // trailer are accepted.
    if (fileBytes < g.minimumFileBytes) {
        return "truncated frame data: " + std::to_string(g.minimumFileBytes - fileBytes) +
               " bytes are missing (its trailer announces " + std::to_string(record.frameCount) + " frame blocks of " +
               std::to_string(g.blockBytes) + " bytes; the file has " + std::to_string(fileBytes) + ")";
    }
    return "";
}

// A file that cannot be opened also gives an empty string, so an empty answer does not prove that
// the clip is good.
std::string TrailerDiagnosis(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return "";
    }
    std::string problem = ClipFileProblem(fd);
    close(fd);
    return problem;
}

// Stricter than the check of an existing file: the frame count has its own limit, and the grid
// fields must equal those derived from the frames.
std::string SaveRecordProblem(const TrailerRecord& record)
{
    if (record.signature != cadrelune::kTrailerSignature) {
        return "its signature is not \"Trov\"";
    }
    if (const auto problem = LayoutProblem(record)) {
        return "it lies outside the format's limits: " + *problem;
    }
    if (const auto problem = ExtentProblem(record)) {
        return *problem;
    }
    if (record.frameCount > kMostFramesSaved) {
        return "it has " + std::to_string(record.frameCount) + " frames, more than the " +
               std::to_string(kMostFramesSaved) + " a save can write";
    }
    const GridLayout g = DeriveLayout(record);
    if (record.columnGap != kColumnGap || record.gridRows != g.gridRows || record.gridColumns != g.gridColumns) {
        return "its grid fields (columnGap " + std::to_string(record.columnGap) + ", gridRows " +
               std::to_string(record.gridRows) + ", gridColumns " + std::to_string(record.gridColumns) +
               ") are not the " + std::to_string(kColumnGap) + ", " + std::to_string(g.gridRows) + " and " +
               std::to_string(g.gridColumns) + " a reader derives from its frames";
    }
    return "";
}

// Stacks the frames in one column while they fit 30000 rows, and otherwise spreads them over as
// few columns as will hold them. Blocks of 200 rows give a capacity of 150, so 400 frames need 3
// columns and then 134 rows, 26800 pixels high. At a width of 100 the document is 3 * 100 + 2 * 10
// = 320 columns wide.
GridLayout DeriveLayout(const TrailerRecord& r)
{
    GridLayout g;
    g.blockHeight = int32_t{r.frameHeight} + r.separatorRows;
    g.capacity = kMaxDocumentRows / g.blockHeight;
    if (r.frameCount > g.capacity) {
        g.gridColumns = static_cast<int32_t>(CeilDiv(r.frameCount, g.capacity));
        // Rows are counted again from the chosen columns, which evens out the columns and never
        // exceeds the capacity.
        g.gridRows = static_cast<int32_t>(CeilDiv(r.frameCount, g.gridColumns));
    } else {
        g.gridRows = r.frameCount;
        g.gridColumns = 1;
    }
    g.documentColumns = int64_t{g.gridColumns} * r.frameWidth + int64_t{g.gridColumns - 1} * kColumnGap;
    g.documentRows = int64_t{g.gridRows} * g.blockHeight;
    g.blockBytes = int64_t{g.blockHeight} * r.frameWidth * 4;
    g.impliedFileBytes = g.blockBytes * r.frameCount + int64_t{64} * r.frameWidth;
    // The least a whole clip can have, the blocks and the trailer; impliedFileBytes instead adds
    // 64 bytes per pixel of frame width to the blocks.
    g.minimumFileBytes = g.blockBytes * r.frameCount + cadrelune::kTrailerBytes;
    return g;
}

} // namespace cli
