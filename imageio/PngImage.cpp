#include "imageio/PngImage.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <zlib.h>

#include "imageio/FileError.h"
#include "imageio/RecordText.h"
#include "imageio/RowStore.h"
#include "util/InputFile.h"
#include "util/UniqueFd.h"

namespace imageio {

namespace {

// libpng reports errors by longjmp back to the setjmp of the method that
// called it; the message waits here until that method throws.
struct ErrorText {
    char text[256] = {};
};

void OnPngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

thread_local ErrorText gError;

[[noreturn]] void ThrowPngError(const std::string& path, const char* what)
{
    throw FileError(path + ": " + what + ": " + gError.text);
}

constexpr int32_t kMaxHostSide = 32767; // the host's document sizes are 16-bit

// What libpng may keep of ancillary chunks: none is kept, so these bound only
// a chunk that the skip list above does not name.
constexpr png_uint_32 kMostKeptChunks = 16;
// A chunk longer than this (other than image data) is refused as damaged.
constexpr png_alloc_size_t kMostChunkBytes = png_alloc_size_t{8} << 20;

} // namespace

bool LooksLikePng(const uint8_t* bytes, size_t count)
{
    return count >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

namespace {

uint32_t Big32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

} // namespace

namespace {

// A record chunk is the keyword, its zero byte and 72 hexadecimal digits; a
// little room is left for spaces around the digits. A longer chunk under the
// keyword is damaged, and no more of it is read than the keyword.
constexpr uint32_t kMostRecordChunkBytes = 256;
constexpr uint32_t kLongestChunk = 0x7FFFFFFFu; // chunk lengths are 31-bit

bool ReadExactly(FILE* file, uint8_t* bytes, size_t count) { return std::fread(bytes, 1, count, file) == count; }

} // namespace

RecordChunk ScanRecordChunk(const std::string& path)
{
    RecordChunk found;
    util::InputFile input = util::OpenInputFile(path);
    const util::UniqueFile owned(input.IsOpen() ? fdopen(input.fd.Get(), "rb") : nullptr);
    FILE* file = owned.get();
    if (file == nullptr) {
        return found;
    }
    input.fd.Release();
    const std::string keyword = kRecordKeyword;
    std::vector<uint8_t> chunk(8 + kMostRecordChunkBytes + 4); // length, type, data, CRC
    bool ok = ReadExactly(file, chunk.data(), 8) && png_sig_cmp(chunk.data(), 0, 8) == 0;
    while (ok && ReadExactly(file, chunk.data(), 8)) {
        const uint32_t length = Big32(chunk.data());
        if (length > kLongestChunk || std::memcmp(chunk.data() + 4, "IEND", 4) == 0) {
            break;
        }
        const bool text = std::memcmp(chunk.data() + 4, "tEXt", 4) == 0;
        if (!text || length < keyword.size() + 1) {
            ok = fseeko(file, off_t{length} + 4, SEEK_CUR) == 0;
            continue;
        }
        if (length > kMostRecordChunkBytes) {
            // Only the keyword is read: other texts are no business of a save.
            ok = ReadExactly(file, chunk.data() + 8, keyword.size() + 1);
            if (ok && std::memcmp(chunk.data() + 8, keyword.c_str(), keyword.size() + 1) == 0 &&
                found.damage.empty()) {
                found.damage = "text is " + std::to_string(length) + " bytes long, not 72 hexadecimal digits";
            }
            ok = ok && fseeko(file, off_t{length} - off_t(keyword.size() + 1) + 4, SEEK_CUR) == 0;
            continue;
        }
        if (!ReadExactly(file, chunk.data() + 8, length + 4)) {
            break;
        }
        if (std::memcmp(chunk.data() + 8, keyword.c_str(), keyword.size() + 1) != 0) {
            continue;
        }
        // A chunk whose CRC fails was damaged on its way, as libpng would
        // find; a record read from it would give a clip nobody can open.
        const uLong crc = crc32(0, chunk.data() + 4, length + 4);
        if (crc != Big32(chunk.data() + 8 + length)) {
            if (found.damage.empty()) {
                found.damage = "chunk fails its CRC check";
            }
            continue;
        }
        const std::string digits(reinterpret_cast<const char*>(chunk.data()) + 8 + keyword.size() + 1,
                                 length - keyword.size() - 1);
        found.record = RecordFromText(digits);
        if (found.record) {
            found.damage.clear();
            break;
        }
        if (found.damage.empty()) {
            found.damage = "text is not 72 hexadecimal digits";
        }
    }
    return found;
}

// --- Reading ----------------------------------------------------------------

PngReader::PngReader(FILE* file, std::string path) : path_(std::move(path))
{
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &gError, OnPngError, OnPngWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (info_ == nullptr) {
        // The destructor does not run for a constructor that throws.
        png_destroy_read_struct(&png_, nullptr, nullptr);
        throw FileError(path_ + ": cannot start the PNG reader (out of memory)");
    }
    file_ = file;
    png_set_read_fn(png_, this, ReadData);
    // Of the ancillary chunks the reader needs only tRNS: every other one,
    // texts included (the record is found by ScanRecordChunk), is skipped
    // without being inflated or stored, so a file of many or large ones
    // costs the time it takes to read it, and no memory.
    static const png_byte kSkipped[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0"
                                       "sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kSkipped, static_cast<int>(sizeof kSkipped / 5));
    png_set_chunk_cache_max(png_, kMostKeptChunks);
    png_set_chunk_malloc_max(png_, kMostChunkBytes);
#ifdef PNG_IGNORE_ADLER32
    // The CRC of every chunk already guards the image data; the zlib stream's
    // own checksum over all the rows would take a fifth of the decoding.
    png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
}

PngReader::~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }

void PngReader::ReadData(png_structp png, png_bytep data, size_t count)
{
    auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
    if (std::fread(data, 1, count, self->file_) != count) {
        png_error(png, "Read Error");
    }
    self->Classify(data, count);
    if (self->imageDataLimit_ >= 0 && self->imageDataRead_ > self->imageDataLimit_) {
        png_error(png, "the image data goes on past the image's last row");
    }
}

// Follows the chunk layout through the bytes libpng reads, in order: the
// signature, then each chunk's length and type, its data and its CRC.
void PngReader::Classify(const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        if (signatureLeft_ > 0) {
            const size_t n = std::min<size_t>(count, static_cast<size_t>(signatureLeft_));
            signatureLeft_ -= static_cast<int64_t>(n);
            bytes += n;
            count -= n;
            continue;
        }
        if (chunkLeft_ == 0) {
            const size_t n = std::min(count, sizeof header_ - headerFilled_);
            std::memcpy(header_ + headerFilled_, bytes, n);
            headerFilled_ += n;
            bytes += n;
            count -= n;
            if (headerFilled_ == sizeof header_) {
                chunkLeft_ = int64_t{Big32(header_)} + 4;
                inImageData_ = std::memcmp(header_ + 4, "IDAT", 4) == 0;
                headerFilled_ = 0;
            }
            continue;
        }
        const size_t n = std::min<size_t>(count, static_cast<size_t>(chunkLeft_));
        if (inImageData_) {
            // The CRC's four bytes count too: a bound needs no more precision.
            imageDataRead_ += static_cast<int64_t>(n);
        }
        chunkLeft_ -= static_cast<int64_t>(n);
        bytes += n;
        count -= n;
    }
}

void PngReader::StartLastRow()
{
    // The last row's own data (at worst stored, a few bytes more than the
    // row), the stream's end and what libpng reads ahead in one go.
    constexpr int64_t kSlack = int64_t{64} << 10;
    imageDataLimit_ = imageDataRead_ + static_cast<int64_t>(png_get_rowbytes(png_, info_)) + kSlack;
}

PngForm PngReader::ReadForm()
{
    if (setjmp(png_jmpbuf(png_))) {
        ThrowPngError(path_, "not a readable PNG image");
    }
    png_read_info(png_, info_);
    const png_uint_32 width = png_get_image_width(png_, info_);
    const png_uint_32 height = png_get_image_height(png_, info_);
    const int colourType = png_get_color_type(png_, info_);
    const int bitDepth = png_get_bit_depth(png_, info_);
    interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
    sixteenBit_ = bitDepth == 16;

    std::string form;
    switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: form = "palette"; break;
    case PNG_COLOR_TYPE_GRAY: form = "grey"; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: form = "grey + alpha"; break;
    case PNG_COLOR_TYPE_RGB: form = "RGB"; break;
    default: form = "RGBA"; break;
    }
    form = std::to_string(bitDepth) + "-bit " + form;

    // Every transform below is exact: palette lookup, widening grey to three
    // equal channels, low bit depths scaled to 8 bits, a transparent colour
    // turned into alpha 0, and a filler of 255. No gamma is applied.
    bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png_);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png_);
    }
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png_);
        alpha = true;
        form += " with a transparent colour";
    }
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png_);
    }
    if (!alpha) {
        png_set_filler(png_, sixteenBit_ ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    }
    if (interlaced_) {
        png_set_interlace_handling(png_);
        form += ", interlaced";
    }
    png_read_update_info(png_, info_);

    if (width > kMaxHostSide || height > kMaxHostSide) {
        throw FileError(path_ + ": a " + std::to_string(width) + " x " + std::to_string(height) +
                                     " image is larger than the host's 32767 x 32767 documents");
    }
    if (sixteenBit_ && interlaced_) {
        throw FileError(path_ + ": interlaced 16-bit PNG images are not read; save it without interlacing");
    }
    form_.width = static_cast<int32_t>(width);
    form_.height = static_cast<int32_t>(height);
    form_.hasAlpha = alpha;
    form_.description = form;
    return form_;
}

void PngReader::ReadNextRow(uint8_t* rgba)
{
    const int32_t y = rowsRead_++;
    if (y == form_.height - 1) {
        StartLastRow();
    }
    if (!sixteenBit_) {
        ReadRow(rgba);
        return;
    }
    wide_.resize(static_cast<size_t>(form_.width) * 8);
    ReadRow(wide_.data());
    // A 16-bit sample holds an 8-bit value exactly when it is that value
    // times 257: both bytes equal.
    const size_t samples = static_cast<size_t>(form_.width) * 4;
    for (size_t i = 0; i < samples; ++i) {
        if (wide_[2 * i] != wide_[2 * i + 1]) {
            throw FileError(path_ + ": row " + std::to_string(y) +
                                         " holds 16-bit samples that 8 bits cannot hold exactly");
        }
        rgba[i] = wide_[2 * i];
    }
}

bool PngReader::ReadInto(RowStore& store, const std::function<bool()>& interrupted)
{
    std::vector<uint8_t> row(static_cast<size_t>(form_.width) * 4);
    const int passes = interlaced_ ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int32_t y = 0; y < form_.height; ++y) {
            if (interrupted()) {
                return false;
            }
            if (interlaced_) {
                store.Get(y, 0, row.data(), form_.width); // a later pass fills in the earlier
                if (pass == passes - 1 && y == form_.height - 1) {
                    StartLastRow();
                }
                ReadRow(row.data());
            } else {
                ReadNextRow(row.data());
            }
            store.Put(y, 0, row.data(), form_.width);
        }
    }
    if (setjmp(png_jmpbuf(png_))) {
        ThrowPngError(path_, "damaged PNG file after the image data");
    }
    png_read_end(png_, info_);
    return true;
}

bool PngReader::ReadInterlaced(uint8_t* rgba, size_t rowBytes, const std::function<bool()>& interrupted)
{
    for (int pass = 0; pass < 7; ++pass) {
        for (int32_t y = 0; y < form_.height; ++y) {
            if (interrupted()) {
                return false;
            }
            if (pass == 6 && y == form_.height - 1) {
                StartLastRow();
            }
            ReadRow(rgba + static_cast<size_t>(y) * rowBytes);
        }
    }
    return true;
}

void PngReader::ReadRow(uint8_t* row)
{
    if (setjmp(png_jmpbuf(png_))) {
        ThrowPngError(path_, "damaged PNG image data");
    }
    png_read_row(png_, row, nullptr);
}

} // namespace imageio
