// Pictures the tests write and read with libpng's own simplified interface,
// and what other programs (ffprobe) say about animations.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cli_tests {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba; // rows of width x 4 bytes
};

// Channels in the file: 4 (RGBA), 3 (RGB: alpha is dropped) or 2 (grey and
// alpha: the red channel is the grey).
void WritePicture(const std::string& path, const Picture& picture, int channels = 4);
Picture ReadPicture(const std::string& path);

// Frame k's rows first to first + rows of a frame block of the clip
// writer's pixels.
Picture BlockRows(int32_t frame, int32_t width, int32_t first, int32_t rows);

// A PNG file put together chunk by chunk, for files no encoder writes: a
// header that does not match its data, data past the last row, interlacing
// at any size. The texts go before the image data.
struct PngChunks {
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;
    std::vector<uint8_t> imageData; // the zlib stream, in one IDAT chunk
    std::vector<std::pair<std::string, std::string>> texts;
};
std::vector<uint8_t> PngFileBytes(const PngChunks& png);
// An 8-bit RGBA image's zlib stream: each row filter 0 and its pixels (in
// Adam7's seven passes when interlaced), then `extra` zero bytes more than
// the image has rows for.
std::vector<uint8_t> ImageStream(const Picture& picture, int64_t extra = 0, bool interlaced = false);
// The record text a PNG that open wrote carries (key and value).
std::pair<std::string, std::string> RecordText(const std::string& png);

struct Animation {
    int32_t frames = -1;
    int32_t width = 0;
    int32_t height = 0;
};
// Decoded by ffprobe, counting the frames it decodes.
Animation ProbeAnimation(const std::string& path);
// The frames and canvas of an animated WebP, from its RIFF chunks.
Animation WebpAnimation(const std::string& path);

// The trailer's frame count and frame size, read from the file's last 36
// bytes (big-endian).
struct TrailerSize {
    int32_t frames = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t separator = 0;
};
TrailerSize ReadTrailerSize(const std::string& clip);

} // namespace cli_tests
