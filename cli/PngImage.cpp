#include "cli/PngImage.h"

#include <csetjmp>
#include <cstring>

#include "cli/ExitCodes.h"
#include "cli/RowStore.h"

namespace cli {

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
    throw Failure(kExitFile, path + ": " + what + ": " + gError.text);
}

constexpr int32_t kMaxHostSide = 32767; // the host's document sizes are 16-bit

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

TextList ScanTextChunks(const std::string& path)
{
    TextList texts;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return texts;
    }
    uint8_t head[8];
    bool ok = std::fread(head, 1, 8, file) == 8 && png_sig_cmp(head, 0, 8) == 0;
    // Only tEXt chunks are read; every other chunk is skipped by its length.
    constexpr uint32_t kMaxTextBytes = 1 << 20;
    while (ok && std::fread(head, 1, 8, file) == 8) {
        const uint32_t length = Big32(head);
        if (length > 0x7FFFFFFFu) {
            break;
        }
        if (std::memcmp(head + 4, "tEXt", 4) == 0 && length <= kMaxTextBytes) {
            std::string data(length, '\0');
            if (std::fread(data.data(), 1, length, file) != length) {
                break;
            }
            const size_t nul = data.find('\0');
            if (nul != std::string::npos) {
                texts.emplace_back(data.substr(0, nul), data.substr(nul + 1));
            }
            ok = std::fseek(file, 4, SEEK_CUR) == 0;
        } else if (std::memcmp(head + 4, "IEND", 4) == 0) {
            break;
        } else {
            ok = fseeko(file, off_t{length} + 4, SEEK_CUR) == 0;
        }
    }
    std::fclose(file);
    return texts;
}

// --- Reading ----------------------------------------------------------------

PngReader::PngReader(FILE* file, std::string path) : path_(std::move(path))
{
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &gError, OnPngError, OnPngWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (info_ == nullptr) {
        throw Failure(kExitFile, path_ + ": cannot start the PNG reader (out of memory)");
    }
    png_init_io(png_, file);
#ifdef PNG_IGNORE_ADLER32
    // The CRC of every chunk already guards the image data; the zlib stream's
    // own checksum over all the rows would take a fifth of the decoding.
    png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
}

PngReader::~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }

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
    CollectTexts();

    if (width > kMaxHostSide || height > kMaxHostSide) {
        throw Failure(kExitFile, path_ + ": a " + std::to_string(width) + " x " + std::to_string(height) +
                                     " image is larger than the host's 32767 x 32767 documents");
    }
    if (sixteenBit_ && interlaced_) {
        throw Failure(kExitFile, path_ + ": interlaced 16-bit PNG images are not read; save it without interlacing");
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
            throw Failure(kExitFile, path_ + ": row " + std::to_string(y) +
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
    CollectTexts();
    return true;
}

void PngReader::ReadRow(uint8_t* row)
{
    if (setjmp(png_jmpbuf(png_))) {
        ThrowPngError(path_, "damaged PNG image data");
    }
    png_read_row(png_, row, nullptr);
}

void PngReader::CollectTexts()
{
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png_, info_, &text, &count);
    texts_.clear();
    for (int i = 0; i < count; ++i) {
        texts_.emplace_back(text[i].key ? text[i].key : "", text[i].text ? text[i].text : "");
    }
}

TextList PngReader::Texts() const { return texts_; }

} // namespace cli
