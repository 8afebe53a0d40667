/*
 * Writes and reads test pictures through libpng's simplified interface, and measures finished
 * animations and clips from the outside. Pictures are held as RGBA whatever the file stores, so
 * results can be compared byte for byte. WritePicture and ReadPicture throw when libpng fails,
 * while the functions that measure a file hand back a result with its initial values when the file
 * does not have the form they look for. The byte readers in the middle serve two layouts:
 * little-endian for WebP, big-endian for the clip trailer.
 */
#include "PictureFiles.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <png.h>

#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {

// The rgba bytes must come in whole groups of four and fill width x height. A pixel 10, 20, 30,
// 255 is stored whole for 4 channels, as 10, 20, 30 for 3, and as 10, 255 for any other count,
// with red standing in for gray.
void WritePicture(const std::string& path, const Picture& picture, int channels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    std::vector<uint8_t> samples;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        if (channels == 4) {
            samples.insert(samples.end(), picture.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                           picture.rgba.begin() + static_cast<std::ptrdiff_t>(i + 4));
        } else if (channels == 3) {
            samples.insert(samples.end(), picture.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                           picture.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
        } else {
            samples.push_back(picture.rgba[i]);
            samples.push_back(picture.rgba[i + 3]);
        }
    }
    image.format = channels == 4 ? PNG_FORMAT_RGBA : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, samples.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write " + path + ": " + image.message);
    }
}

Picture ReadPicture(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    }
    // The format must be set between the two libpng calls: PNG_IMAGE_SIZE depends on it, and the
    // second call converts to it. A 3 x 2 image then takes 24 bytes, and a file without alpha
    // reads as opaque.
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = static_cast<int32_t>(image.width);
    picture.height = static_cast<int32_t>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        throw std::runtime_error("cannot decode " + path + ": " + image.message);
    }
    return picture;
}

Picture BlockRows(int32_t frame, int32_t width, int32_t first, int32_t rows)
{
    Picture p;
    p.width = width;
    p.height = rows;
    // y counts rows of the frame, not of the picture, so the picture's top row holds the samples
    // of frame row first.
    for (int32_t y = first; y < first + rows; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < 4; ++c) {
                p.rgba.push_back(testing_support::FramePixelByte(frame, y, x, c));
            }
        }
    }
    return p;
}

Animation ProbeAnimation(const std::string& path)
{
    const std::string out = path + ".probe";
    Animation a;
    // The path stands in single quotes in the command, so it must not contain one itself. Frames
    // are counted by decoding them, not taken from the container.
    if (Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
              "stream=nb_read_frames,width,height -of csv=p=0 '" +
              path + "' > '" + out + "'") != 0) {
        return a;
    }
    FILE* f = std::fopen(out.c_str(), "r");
    if (f != nullptr) {
        // ffprobe prints fields in its own order, width and height before the count, whatever
        // order the request names. A count of -1 marks output that did not parse.
        if (std::fscanf(f, "%d,%d,%d", &a.width, &a.height, &a.frames) != 3) {
            a.frames = -1;
        }
        std::fclose(f);
    }
    std::remove(out.c_str());
    return a;
}

namespace {

uint32_t Little32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint32_t Little24(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }
int32_t Big(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = v << 8 | p[i];
    }
    // Two bytes are sign-extended, so FF FE gives -2 rather than 65534.
    return bytes == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
}

} // namespace

Animation WebpAnimation(const std::string& path)
{
    const std::vector<uint8_t> b = testing_support::ReadFile(path);
    Animation a;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WEBP", 4) != 0) {
        return a;
    }
    // From here on 0 means a WebP file without animation frames.
    a.frames = 0;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = Little32(&b[at + 4]);
        if (std::memcmp(&b[at], "VP8X", 4) == 0 && at + 18 <= b.size()) {
            // The canvas size is stored less one, in three bytes each: 3F 01 00 is 319, so the
            // width is 320.
            a.width = static_cast<int32_t>(Little24(&b[at + 12])) + 1;
            a.height = static_cast<int32_t>(Little24(&b[at + 15])) + 1;
        } else if (std::memcmp(&b[at], "ANMF", 4) == 0) {
            ++a.frames;
        }
        // Chunks are padded to an even length that the size field leaves out: a size of 5 moves on
        // by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return a;
}

TrailerSize ReadTrailerSize(const std::string& clip)
{
    const std::vector<uint8_t> b = testing_support::ReadFile(clip);
    TrailerSize t;
    if (b.size() >= 36) {
        // The trailer is found from the end of the file, so the amount of frame data before it
        // does not matter.
        const uint8_t* p = b.data() + b.size() - 36;
        t.frames = Big(p + 4, 4);
        t.width = Big(p + 12, 2);
        t.height = Big(p + 14, 2);
        t.separator = Big(p + 16, 2);
    }
    return t;
}

} // namespace cli_tests
