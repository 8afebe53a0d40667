// What the program learns of a video before it decodes it, and the checks
// that come before any helper starts: the start time's form, the file's
// presence, how ffmpeg must be told to keep the video's alpha, its frame
// rate for the clip's timing, and whether it is an animated WebP, which
// ffmpeg cannot decode.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace cli {

// Seconds from the text of --start: a decimal number of seconds, or
// [HH:]MM:SS[.fraction] with minutes and seconds under 60; nothing when the
// text is neither.
std::optional<double> ParseStartTime(const std::string& text);

// A name as ffmpeg must be given it to take it as a file whatever it holds
// (a colon would otherwise name a protocol: "take:2.mp4").
std::string FfmpegFileName(const std::string& path);

struct VideoFacts {
    bool animatedWebp = false;
    // Each size the key frames have (from the start asked for on), in the
    // order first seen; a video's size can change only at a key frame.
    std::vector<std::pair<int32_t, int32_t>> keyFrameSizes;
    // The stream asks to be shown turned by 90 or 270 degrees (or by an
    // angle ffmpeg's turn may give another size), so that the frames ffmpeg
    // gives need not be of the key frames' size.
    bool mayTurn = false;
    std::string codec;          // ffprobe's codec_name of the first video stream
    bool alphaInSideData = false; // VP8/VP9 alpha, which only the libvpx decoders give
    double rate = 0;            // frames per second, 0 when unknown
    std::string rateText;       // the same as ffprobe gives it ("30000/1001"), for ffmpeg's fps filter
};

// Checks that the video exists and is a regular file, then asks ffprobe (or,
// for an animated WebP, the file's own header), once, for the stream and the
// sizes of its key frames from start on (empty: from the first); throws
// Failure naming the video as missing, or as one ffmpeg cannot decode.
VideoFacts ProbeVideo(const std::string& path, const std::string& start);

// The decoder ffmpeg must use for the video, before its -i: the libvpx ones
// for VP8 and VP9 with alpha; empty when its default keeps everything.
std::vector<std::string> DecoderArguments(const VideoFacts& facts);

} // namespace cli
