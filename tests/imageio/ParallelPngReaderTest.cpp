// The parallel reader gives back the writer's pixels, and refuses, or stops
// at the first bad piece, whenever the file's piece index does not hold: the
// caller then reads the PNG the ordinary way. Damaged files are made by
// editing chunks by the PNG layout, with their CRCs made good again unless
// the CRC is the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <png.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "imageio/ParallelPngReader.h"
#include "imageio/ParallelPngWriter.h"
#include "support/ClipWriter.h"

namespace {

using imageio::ParallelPngReader;
using imageio::PngWriterOptions;
using Bytes = std::vector<uint8_t>;

using testing_support::TempPath;

// A row is 101 * 4 = 404 bytes, or 405 in the PNG's stream, where a filter byte leads each line.
constexpr int32_t kWidth = 101;
constexpr int32_t kHeight = 90;
constexpr size_t kRowBytes = kWidth * 4;

// The generator is seeded anew with 3, so each call gives the same pixels; Read and ReadHeld
// rebuild the image this way instead of being handed it. Alpha is 255, and the other bytes are the
// column plus noise of 0 to 7, at most 100 + 7 = 107, so nothing wraps.
Bytes Pixels()
{
    std::mt19937 random(3);
    Bytes p(kRowBytes * kHeight);
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i / 4 % kWidth + (random() & 7));
    }
    return p;
}

// Writes the image to a temporary file, reads it back through the same descriptor (hence O_RDWR)
// and deletes it, so that the tests work on bytes in memory.
Bytes WriteImage(int level, bool primeWindow = false)
{
    const std::string path = TempPath("written.png");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    PngWriterOptions options;
    options.level = level;
    options.primeWindow = primeWindow;
    // The damage table rests on this split: piece i starts at row 10 * i, so entry 3 of the index
    // says row 30 and the last entry, 8, says row 80.
    options.pieceBytes = 10 * kRowBytes; // nine pieces of ten rows
    options.threads = 3;
    imageio::ParallelPngWriter writer(fd, path, options);
    const Bytes pixels = Pixels();
    writer.Start(kWidth, kHeight, {{"Comment", "text"}});
    writer.WriteRows(pixels.data(), kHeight, kRowBytes);
    writer.Finish({});
    // Seeking to the end gives the file's size; pread then takes its own offset, so the position
    // left at the end does not matter.
    Bytes file(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    EXPECT_EQ(pread(fd, file.data(), file.size(), 0), static_cast<ssize_t>(file.size()));
    close(fd);
    unlink(path.c_str());
    return file;
}

// The top three bytes are widened to uint32_t before the shift, as a byte of 0x80 or more shifted
// by 24 would not fit a signed int. The bytes 00 00 01 94 give 404.
uint32_t Big32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
void PutBig32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

// Neither length nor CRC is kept: Join works both out from the data, so a damage may change or
// resize the data freely.
struct Chunk {
    std::string type;
    Bytes data;
};

// Expects a well-formed file, as lengths are taken at their word; it is given WriteImage's output
// only. The 8 bytes skipped are the PNG signature, and the 12 around each chunk's data are length,
// type and CRC, four bytes each. The CRC is dropped.
std::vector<Chunk> Split(const Bytes& file)
{
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = Big32(&file[at]);
        chunks.push_back({std::string(reinterpret_cast<const char*>(&file[at + 4]), 4),
                          Bytes(file.begin() + at + 8, file.begin() + at + 8 + length)});
        at += 12 + length;
    }
    return chunks;
}

// The inverse of Split: it writes the signature, then each chunk in the order of the vector, with
// the length taken from the data as it stands after any edit.
Bytes Join(const std::vector<Chunk>& chunks)
{
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Chunk& c : chunks) {
        uint8_t head[8];
        PutBig32(head, static_cast<uint32_t>(c.data.size()));
        std::memcpy(head + 4, c.type.data(), 4);
        file.insert(file.end(), head, head + 8);
        file.insert(file.end(), c.data.begin(), c.data.end());
        // PNG's CRC covers the type and the data but not the length, so it starts at head + 4 and
        // is carried on over the data.
        uLong crc = crc32(0, head + 4, 4);
        crc = crc32(crc, c.data.data(), static_cast<uInt>(c.data.size()));
        uint8_t tail[4];
        PutBig32(tail, static_cast<uint32_t>(crc));
        file.insert(file.end(), tail, tail + 4);
    }
    return file;
}

// Counts nth from zero among the chunks of that type: nth goes down only where the type matches,
// so Find(c, "IDAT", 5) is the sixth IDAT. The reference points into the vector and does not
// outlive an erase or insertion there.
Chunk& Find(std::vector<Chunk>& chunks, const std::string& type, int nth = 0)
{
    for (Chunk& c : chunks) {
        if (c.type == type && nth-- == 0) {
            return c;
        }
    }
    // Static, so that the reference returned after a failed search still names a living object;
    // the test is marked failed but runs on.
    static Chunk none;
    ADD_FAILURE() << "no " << type;
    return none;
}

// The index's entry i: its first row, or the low half of its offset.
uint8_t* EntryRow(Chunk& index, int i) { return &index.data[5 + 12 * static_cast<size_t>(i)]; }
// The index is a version byte and a 4-byte count, then 12 bytes per entry: the row in four and the
// offset in eight, high half first. For entry 4 the low half is at 5 + 48 + 8 = 61.
uint8_t* EntryOffsetLow(Chunk& index, int i) { return &index.data[5 + 12 * static_cast<size_t>(i) + 8]; }

// The defaults describe a refused file: no pieces, no rows, and rowsRight true because no row was
// given that could be wrong.
struct Reading {
    bool opened = false;
    int32_t pieces = 0;
    int32_t rowsGiven = 0;
    bool rowsRight = true; // every row given out is the image's
};

// Takes the rows in order through NextRow. A null row means either the end of the image or a piece
// that does not hold; rowsGiven tells the two apart, being 90 only for a whole image.
Reading Read(const Bytes& file, int threads = 4)
{
    const std::string path = TempPath("read.png");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    Reading r;
    const std::unique_ptr<ParallelPngReader> reader = ParallelPngReader::Open(fd, threads);
    if (reader) {
        r.opened = true;
        r.pieces = reader->Pieces();
        const Bytes pixels = Pixels();
        while (const uint8_t* row = reader->NextRow()) {
            r.rowsRight = r.rowsRight && std::memcmp(row, &pixels[kRowBytes * static_cast<size_t>(r.rowsGiven)],
                                                     kRowBytes) == 0;
            ++r.rowsGiven;
        }
        // The reader's own count has to agree even when it stopped early, since it tells how many
        // rows were good.
        EXPECT_EQ(reader->RowsRead(), r.rowsGiven);
    }
    close(fd);
    unlink(path.c_str());
    return r;
}

// The rows through Row, band by band as a save asks for cells: each band's
// rows bottom up and twice, after the rows above it are released. rowsGiven:
// the rows before the first that Row did not give; every later row must be
// refused too.
constexpr int32_t kBandRows = 30;

// Opens the reader with a third argument, the rows to hold, and then asks by row number instead of
// in sequence. With 90 rows and bands of 30 there are three bands of three pieces each.
Reading ReadHeld(const Bytes& file, int threads = 4)
{
    const std::string path = TempPath("held.png");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    Reading r;
    const std::unique_ptr<ParallelPngReader> reader = ParallelPngReader::Open(fd, threads, kBandRows);
    if (reader) {
        r.opened = true;
        r.pieces = reader->Pieces();
        EXPECT_EQ(reader->HeldRows(), kBandRows);
        const Bytes pixels = Pixels();
        // Starts one past the last row, so that an image with no refusal reports all 90 rows as
        // given.
        int32_t firstRefused = kHeight;
        bool laterGiven = false;
        for (int32_t band = 0; band < kHeight; band += kBandRows) {
            // Releasing up to band gives up the rows before it, and the row just above the band
            // must then be refused.
            reader->Release(band);
            if (band > 0) {
                EXPECT_EQ(reader->Row(band - 1), nullptr) << "a released row";
            }
            for (int pass = 0; pass < 2; ++pass) {
                // Going bottom up, the first request in a band is for its last row, so the reader
                // has to have the whole band ready and cannot count on rising row numbers.
                for (int32_t y = std::min(kHeight, band + kBandRows) - 1; y >= band; --y) {
                    const uint8_t* row = reader->Row(y);
                    if (row == nullptr) {
                        // The minimum is needed because refusals come in falling order: with a bad
                        // piece at rows 20 to 29, it moves from 29 down to 20 and stays there
                        // through the later bands.
                        firstRefused = std::min(firstRefused, y);
                        continue;
                    }
                    // The second pass is what finds a gap inside a band. If 29 and 24 were refused
                    // but 25 given, the first pass meets 25 while firstRefused is still 29; the
                    // second compares it with 24 and notes it.
                    laterGiven = laterGiven || y >= firstRefused;
                    r.rowsRight = r.rowsRight &&
                                  std::memcmp(row, &pixels[kRowBytes * static_cast<size_t>(y)], kRowBytes) == 0;
                }
            }
        }
        r.rowsGiven = firstRefused;
        EXPECT_FALSE(laterGiven) << "a row after one refused";
    }
    close(fd);
    unlink(path.c_str());
    return r;
}

TEST(ParallelPngReader, ReadsTheWritersImagesOnAnyNumberOfThreads)
{
    for (int level : {imageio::kPngLevelFast, 1, 9}) {
        const Bytes file = WriteImage(level);
        // One thread, a few, and more threads than the nine pieces, so that some have no piece to
        // work on.
        for (int threads : {1, 2, 16}) {
            const Reading r = Read(file, threads);
            ASSERT_TRUE(r.opened) << "level " << level;
            EXPECT_EQ(r.pieces, 9);
            EXPECT_EQ(r.rowsGiven, kHeight) << "level " << level << ", " << threads << " threads";
            EXPECT_TRUE(r.rowsRight) << "level " << level << ", " << threads << " threads";
            const Reading held = ReadHeld(file, threads);
            EXPECT_EQ(held.rowsGiven, kHeight) << "held, level " << level << ", " << threads << " threads";
            EXPECT_TRUE(held.rowsRight) << "held, level " << level << ", " << threads << " threads";
        }
    }
}

// Every filter PNG defines, each in its own piece of one row.
TEST(ParallelPngReader, UndoesEveryFilter)
{
    // Only the header chunk of this file is used; the image data and the index are built by hand
    // below, so that the filter of each row is known.
    std::vector<Chunk> chunks = Split(WriteImage(1));
    const size_t lineBytes = kRowBytes + 1;
    const Bytes pixels = Pixels();
    Bytes lines(lineBytes * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        // Filters 0 to 4 are None, Sub, Up, Average and Paeth; with 90 rows each is used 18 times.
        const uint8_t filter = static_cast<uint8_t>(y % 5);
        uint8_t* line = &lines[lineBytes * static_cast<size_t>(y)];
        line[0] = filter;
        for (size_t i = 0; i < kRowBytes; ++i) {
            const int x = pixels[kRowBytes * static_cast<size_t>(y) + i];
            // The neighbours are the same channel of the pixel to the left (a), above (b) and
            // above left (c), four bytes being one pixel. Those outside the image count as 0.
            const int a = i >= 4 ? pixels[kRowBytes * static_cast<size_t>(y) + i - 4] : 0;
            const int b = y > 0 ? pixels[kRowBytes * static_cast<size_t>(y - 1) + i] : 0;
            const int c = y > 0 && i >= 4 ? pixels[kRowBytes * static_cast<size_t>(y - 1) + i - 4] : 0;
            const int p = a + b - c;
            // Paeth takes the neighbour nearest to a + b - c, with ties going to a, then b. For a
            // = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is
            // chosen.
            const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                              : std::abs(p - b) <= std::abs(p - c)                                        ? b
                                                                                                          : c;
            const int predicted[5] = {0, a, b, (a + b) / 2, paeth};
            // The difference is kept modulo 256: a byte of 3 predicted as 5 is stored as 254, and
            // the reader's addition wraps back to 3.
            line[1 + i] = static_cast<uint8_t>(x - predicted[filter]);
        }
    }
    // One zlib stream, one piece (and one chunk) per row, each ended by a sync flush.
    std::vector<Chunk> rebuilt = {chunks[0]};
    // The two-byte zlib header gets a chunk of its own, so the first piece starts both a chunk and
    // offset 2 of the stream. An offset inside a chunk would be refused.
    rebuilt.push_back({"IDAT", {0x78, 0x01}});
    Bytes index = {1, 0, 0, 0, 0};
    PutBig32(&index[1], kHeight);
    uint64_t offset = 2;
    z_stream z{};
    // Negative window bits make raw deflate data, without zlib's header and checksum, which are
    // added by hand around the pieces.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    for (int32_t y = 0; y < kHeight; ++y) {
        // One deflate call has to take the whole line and flush it, so the buffer is well above
        // the 405 bytes that go in.
        Bytes out(2 * lineBytes + 64);
        z.next_in = &lines[lineBytes * static_cast<size_t>(y)];
        z.avail_in = static_cast<uInt>(lineBytes);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, y + 1 == kHeight ? Z_FINISH : Z_FULL_FLUSH); // a full flush: no reference back
        out.resize(out.size() - z.avail_out);
        uint8_t entry[12] = {};
        PutBig32(entry, static_cast<uint32_t>(y));
        PutBig32(entry + 8, static_cast<uint32_t>(offset));
        index.insert(index.end(), entry, entry + 12);
        offset += out.size();
        rebuilt.push_back({"IDAT", out});
    }
    deflateEnd(&z);
    Bytes check(4);
    // The Adler-32 that closes a zlib stream is taken over the uncompressed data, here the
    // filtered lines with their filter bytes, not the pixels.
    PutBig32(check.data(), static_cast<uint32_t>(adler32(1, lines.data(), static_cast<uInt>(lines.size()))));
    rebuilt.push_back({"IDAT", check});
    rebuilt.push_back({"clIX", index});
    rebuilt.push_back({"IEND", {}});
    const Reading r = Read(Join(rebuilt));
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.pieces, kHeight);
    EXPECT_EQ(r.rowsGiven, kHeight);
    EXPECT_TRUE(r.rowsRight);
}

struct Damage {
    const char* name;
    // Edits the chunks in place before they are joined.
    std::function<void(std::vector<Chunk>&)> apply;
    bool opens;        // false: refused at once
    int32_t rowsGiven; // when it opens: the rows before the piece that does not hold
};

// Moving entry 3 from row 30 to 31 or 29 makes piece 2 claim eleven or nine rows while its data
// holds ten, so reading ends at row 20. IDAT 5 is piece 4 and IDAT 9 is piece 8, as the 40 and 80
// rows expected show: the pieces do not begin with IDAT 0.
const Damage kDamages[] = {
    {"no_index", [](std::vector<Chunk>& c) { c.erase(c.begin() + static_cast<ptrdiff_t>(&Find(c, "clIX") - c.data())); },
     false, 0},
    {"unknown_version", [](std::vector<Chunk>& c) { Find(c, "clIX").data[0] = 2; }, false, 0},
    {"count_beyond_the_entries", [](std::vector<Chunk>& c) { PutBig32(&Find(c, "clIX").data[1], 10); }, false, 0},
    {"offset_past_the_data", [](std::vector<Chunk>& c) { PutBig32(EntryOffsetLow(Find(c, "clIX"), 8), 1u << 30); },
     false, 0},
    {"offset_inside_a_chunk",
     [](std::vector<Chunk>& c) {
         // One byte further on is still within the data, but no longer where a chunk begins.
         uint8_t* low = EntryOffsetLow(Find(c, "clIX"), 4);
         PutBig32(low, Big32(low) + 1);
     },
     false, 0},
    {"rows_out_of_order", [](std::vector<Chunk>& c) { PutBig32(EntryRow(Find(c, "clIX"), 4), 5); }, false, 0},
    {"first_row_not_zero", [](std::vector<Chunk>& c) { PutBig32(EntryRow(Find(c, "clIX"), 0), 1); }, false, 0},
    {"row_past_the_image", [](std::vector<Chunk>& c) { PutBig32(EntryRow(Find(c, "clIX"), 8), kHeight); }, false, 0},
    {"index_crc_wrong", [](std::vector<Chunk>&) {}, false, 0}, // spoilt after the join
    {"interlaced", [](std::vector<Chunk>& c) { Find(c, "IHDR").data[12] = 1; }, false, 0},
    {"rgb", [](std::vector<Chunk>& c) { Find(c, "IHDR").data[9] = 2; }, false, 0},
    // Pieces that open but do not hold: rows come up to the bad piece only.
    {"piece_shorter_than_its_rows", [](std::vector<Chunk>& c) { PutBig32(EntryRow(Find(c, "clIX"), 3), 31); }, true,
     20},
    {"piece_longer_than_its_rows", [](std::vector<Chunk>& c) { PutBig32(EntryRow(Find(c, "clIX"), 3), 29); }, true,
     20},
    {"piece_data_spoilt", [](std::vector<Chunk>& c) { Find(c, "IDAT", 5).data[3] ^= 0x55; }, true, 40},
    {"last_piece_without_the_end", [](std::vector<Chunk>& c) { Find(c, "IDAT", 9).data.resize(40); }, true, 80},
};

class ParallelPngReaderDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(ParallelPngReaderDamage, RefusesOrStopsBeforeTheBadPiece)
{
    std::vector<Chunk> chunks = Split(WriteImage(imageio::kPngLevelFast));
    GetParam().apply(chunks);
    Bytes file = Join(chunks);
    // Join writes a fresh CRC, so this damage cannot be done on the chunks; its entry in the table
    // does nothing and is recognised here by name.
    if (std::string(GetParam().name) == "index_crc_wrong") {
        // Spoil the CRC itself: the last four bytes before the IEND chunk's 12.
        file[file.size() - 12 - 1] ^= 0xFF;
    }
    const Reading r = Read(file);
    EXPECT_EQ(r.opened, GetParam().opens);
    EXPECT_EQ(r.rowsGiven, GetParam().rowsGiven);
    EXPECT_TRUE(r.rowsRight);
    const Reading held = ReadHeld(file);
    EXPECT_EQ(held.opened, GetParam().opens);
    // The good rows of a band must come even if the band also holds the bad piece: with 40 rows
    // expected, rows 30 to 39 are given although row 59 was asked for first.
    if (held.opened) {
        EXPECT_EQ(held.rowsGiven, GetParam().rowsGiven) << "held";
    }
    EXPECT_TRUE(held.rowsRight);
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParallelPngReaderDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(ParallelPngReader, LeavesPrimedPiecesToTheOrdinaryReader)
{
    // A primed piece refers back to rows of the pieces before it, so it cannot be inflated on its
    // own and the file is refused at opening.
    EXPECT_FALSE(Read(WriteImage(1, true)).opened);
}

} // namespace
