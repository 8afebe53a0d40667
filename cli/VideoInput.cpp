#include "cli/VideoInput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ChildProcess.h"
#include "cli/ExitCodes.h"
#include "cli/InputFile.h"

namespace cli {

namespace {

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Digits, optionally a point and more digits.
std::optional<double> Decimal(const std::string& text)
{
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "0" : text.substr(point + 1);
    if (!AllDigits(whole) || !AllDigits(fraction) || whole.size() > 9) {
        return std::nullopt;
    }
    return std::strtod(text.c_str(), nullptr);
}

// The first bytes of a WebP: "RIFF" size "WEBP", then for an extended file a
// "VP8X" chunk whose flags have the animation bit.
bool IsAnimatedWebp(const std::string& path)
{
    util::UniqueFd fd = OpenInput(path);
    uint8_t head[21] = {};
    if (read(fd.Get(), head, sizeof head) != static_cast<ssize_t>(sizeof head)) {
        return false;
    }
    return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBPVP8X", 8) == 0 && (head[20] & 0x02) != 0;
}

double Rate(const std::string& fraction)
{
    const size_t slash = fraction.find('/');
    const double n = std::strtod(fraction.c_str(), nullptr);
    const double d = slash == std::string::npos ? 1.0 : std::strtod(fraction.c_str() + slash + 1, nullptr);
    return d > 0 && n > 0 && std::isfinite(n / d) ? n / d : 0;
}

// ffprobe's "key=value" lines for the first video stream and, decoding only
// its key frames (which is where a video's size can change), their sizes: one
// helper run for all that the program learns before the frames.
VideoFacts AskFfprobe(const std::string& path, const std::string& start)
{
    std::vector<std::string> a{"ffprobe", "-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey"};
    if (!start.empty()) {
        a.insert(a.end(), {"-read_intervals", start + "%"});
    }
    a.insert(a.end(), {"-show_entries",
                       "stream=codec_name,avg_frame_rate,r_frame_rate:stream_tags=alpha_mode:stream_side_data=rotation:"
                       "frame=width,height",
                       "-of", "default=noprint_wrappers=1", FfmpegFileName(path)});
    ChildProcess ffprobe(a, ChildProcess::Direction::kReadOutput);
    std::string text;
    constexpr size_t kMostAnswer = size_t{16} << 20;
    char chunk[4096];
    size_t got = 0;
    while (text.size() < kMostAnswer && (got = ffprobe.ReadUpTo(reinterpret_cast<uint8_t*>(chunk), sizeof chunk)) > 0) {
        text.append(chunk, got);
    }
    const int status = ffprobe.Finish();
    if (status != 0) {
        throw Failure(kExitFile, path + ": not a video ffmpeg can decode (ffprobe's message is above)");
    }
    VideoFacts facts;
    std::string avg;
    std::string real;
    int32_t width = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (key == "codec_name" && facts.codec.empty()) {
            facts.codec = value;
        } else if (key == "avg_frame_rate" && avg.empty()) {
            avg = value;
        } else if (key == "r_frame_rate" && real.empty()) {
            real = value;
        } else if (key == "TAG:alpha_mode" || key == "TAG:ALPHA_MODE") {
            facts.alphaInSideData = value == "1";
        } else if (key == "rotation") {
            // Half a turn flips the frames in place; any other turn may not.
            const long degrees = std::strtol(value.c_str(), nullptr, 10);
            facts.mayTurn = facts.mayTurn || (degrees != 0 && degrees != 180 && degrees != -180);
        } else if (key == "width") {
            width = std::atoi(value.c_str());
        } else if (key == "height") {
            const std::pair<int32_t, int32_t> size{width, std::atoi(value.c_str())};
            if (std::find(facts.keyFrameSizes.begin(), facts.keyFrameSizes.end(), size) == facts.keyFrameSizes.end()) {
                facts.keyFrameSizes.push_back(size);
            }
        }
        at = end + 1;
    }
    if (facts.codec.empty()) {
        throw Failure(kExitFile, path + ": holds no video stream");
    }
    facts.rateText = Rate(avg) > 0 ? avg : Rate(real) > 0 ? real : "";
    facts.rate = Rate(facts.rateText);
    return facts;
}

} // namespace

std::optional<double> ParseStartTime(const std::string& text)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        const size_t colon = text.find(':', at);
        parts.push_back(text.substr(at, colon - at));
        if (colon == std::string::npos) {
            break;
        }
        at = colon + 1;
    }
    if (parts.size() > 3) {
        return std::nullopt;
    }
    const std::optional<double> seconds = Decimal(parts.back());
    if (!seconds || (parts.size() > 1 && *seconds >= 60)) {
        return std::nullopt;
    }
    double total = *seconds;
    double unit = 60;
    for (size_t i = parts.size() - 1; i-- > 0;) {
        // Minutes after hours are under 60; the first part may be any count.
        if (!AllDigits(parts[i]) || parts[i].size() > 6 || (i > 0 && std::atoi(parts[i].c_str()) >= 60)) {
            return std::nullopt;
        }
        total += unit * std::atoi(parts[i].c_str());
        unit *= 60;
    }
    return total;
}

std::string FfmpegFileName(const std::string& path) { return "file:" + path; }

VideoFacts ProbeVideo(const std::string& path, const std::string& start)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        throw Failure(kExitFile, path + ": no such video (" + std::strerror(errno) + ")");
    }
    // A FIFO or device would hold ffprobe, then ffmpeg, waiting.
    OpenInput(path);
    if (IsAnimatedWebp(path)) {
        VideoFacts facts;
        facts.animatedWebp = true;
        facts.codec = "webp";
        return facts;
    }
    return AskFfprobe(path, start);
}

std::vector<std::string> DecoderArguments(const VideoFacts& facts)
{
    if (facts.alphaInSideData && facts.codec == "vp9") {
        return {"-c:v", "libvpx-vp9"};
    }
    if (facts.alphaInSideData && facts.codec == "vp8") {
        return {"-c:v", "libvpx"};
    }
    return {};
}

} // namespace cli
