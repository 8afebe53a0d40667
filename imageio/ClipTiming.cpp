#include "imageio/ClipTiming.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "imageio/FileError.h"
#include "imageio/FileIo.h"
#include "imageio/JsonInput.h"
#include "imageio/TargetFile.h"

namespace imageio {

namespace {

// 32767 frames of five digits and their commas, and the tags.
constexpr int64_t kMostTimingBytes = int64_t{4} << 20;

constexpr const char* kDirections[] = {"forward", "reverse", "pingpong"};

bool IsDirection(const std::string& text)
{
    for (const char* d : kDirections) {
        if (text == d) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string TimingPath(const std::string& clip) { return clip + ".json"; }

int32_t FrameMs(double fps)
{
    const double ms = std::round(1000.0 / fps);
    return static_cast<int32_t>(std::clamp(ms, 1.0, static_cast<double>(kLongestFrameMs)));
}

ClipTiming SteadyTiming(int32_t frames, double fps)
{
    ClipTiming timing;
    timing.durations.assign(static_cast<size_t>(std::max(frames, 0)), FrameMs(fps));
    return timing;
}

std::string TimingProblem(const ClipTiming& timing, int32_t frames)
{
    if (timing.durations.size() != static_cast<size_t>(frames)) {
        return "it times " + std::to_string(timing.durations.size()) + " frames, the clip has " +
               std::to_string(frames);
    }
    for (size_t k = 0; k < timing.durations.size(); ++k) {
        if (timing.durations[k] < 1 || timing.durations[k] > kLongestFrameMs) {
            return "frame " + std::to_string(k) + "'s duration " + std::to_string(timing.durations[k]) +
                   " ms is not in 1.." + std::to_string(kLongestFrameMs);
        }
    }
    if (timing.tags.size() > kMostTags) {
        return "more than " + std::to_string(kMostTags) + " tags";
    }
    for (const FrameTag& tag : timing.tags) {
        if (tag.name.size() > kLongestTagName) {
            return "a tag's name is longer than " + std::to_string(kLongestTagName) + " bytes";
        }
        if (tag.from < 0 || tag.from > tag.to || tag.to >= frames) {
            return "tag \"" + tag.name + "\" spans frames " + std::to_string(tag.from) + " to " +
                   std::to_string(tag.to) + ", outside the clip's 0 to " + std::to_string(frames - 1);
        }
        if (!IsDirection(tag.direction)) {
            return "tag \"" + tag.name + "\" has the direction \"" + tag.direction +
                   "\" (forward, reverse or pingpong)";
        }
    }
    return "";
}

// The one place a sidecar's text becomes timing: every field is checked
// before it is kept.
ClipTiming ReadClipTimingFile(const std::string& path, int32_t frames)
{
    const InputJson json = ReadJsonFile(path, kMostTimingBytes, kMostTimingValues);
    const JsonFields f(path);
    if (!json.is_object() || f.Optional(json, "cadreluneTiming") == nullptr) {
        f.Fail("not a clip's timing (no \"cadreluneTiming\")");
    }
    if (f.Integer(f.Member(json, "the timing", "cadreluneTiming"), "\"cadreluneTiming\"", 1, 1000) != 1) {
        f.Fail("a timing of a later version than this program reads (1)");
    }
    const int64_t count = f.Integer(f.Member(json, "the timing", "frameCount"), "\"frameCount\"", 1, INT32_MAX);
    if (count != frames) {
        f.Fail("it is the timing of " + std::to_string(count) + " frames; the clip has " + std::to_string(frames));
    }
    const InputJson& durations = f.Member(json, "the timing", "durations");
    if (!durations.is_array() || durations.size() != static_cast<size_t>(frames)) {
        f.Fail("\"durations\" is not an array of " + std::to_string(frames) + " numbers");
    }
    ClipTiming timing;
    timing.durations.reserve(durations.size());
    for (size_t k = 0; k < durations.size(); ++k) {
        timing.durations.push_back(static_cast<int32_t>(
            f.Integer(durations[k], "\"durations\"[" + std::to_string(k) + "]", 1, kLongestFrameMs)));
    }
    if (const InputJson* tags = f.Optional(json, "tags")) {
        if (!tags->is_array() || tags->size() > kMostTags) {
            f.Fail("\"tags\" is not an array of at most " + std::to_string(kMostTags) + " tags");
        }
        for (size_t i = 0; i < tags->size(); ++i) {
            const std::string where = "\"tags\"[" + std::to_string(i) + "]";
            const InputJson& t = (*tags)[i];
            FrameTag tag;
            tag.name = f.Text(f.Member(t, where, "name"), where + ".name", kLongestTagName);
            tag.from = static_cast<int32_t>(f.Integer(f.Member(t, where, "from"), where + ".from", 0, frames - 1));
            tag.to = static_cast<int32_t>(f.Integer(f.Member(t, where, "to"), where + ".to", tag.from, frames - 1));
            if (const InputJson* d = f.Optional(t, "direction")) {
                tag.direction = f.Text(*d, where + ".direction", 16);
            }
            timing.tags.push_back(std::move(tag));
        }
    }
    if (const std::string problem = TimingProblem(timing, frames); !problem.empty()) {
        f.Fail(problem);
    }
    return timing;
}

std::optional<ClipTiming> ReadClipTiming(const std::string& clip, int32_t frames)
{
    const std::string path = TimingPath(clip);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return std::nullopt;
    }
    try {
        return ReadClipTimingFile(path, frames);
    } catch (const FileError& f) {
        std::fprintf(stderr, "cadrelune: warning: %s; its timing is not used: the frames go at 10 a second\n",
                     f.what());
    }
    return std::nullopt;
}

void WriteClipTiming(const std::string& clip, const ClipTiming& timing, bool sync)
{
    nlohmann::ordered_json json;
    json["cadreluneTiming"] = 1;
    json["frameCount"] = timing.durations.size();
    json["durations"] = timing.durations;
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    for (const FrameTag& tag : timing.tags) {
        tags.push_back({{"name", tag.name}, {"from", tag.from}, {"to", tag.to}, {"direction", tag.direction}});
    }
    json["tags"] = std::move(tags);
    const std::string text = json.dump() + "\n";
    TargetOptions options;
    options.sync = sync;
    TargetFile target;
    if (!target.Create(TimingPath(clip), options)) {
        throw FileError(target.Message());
    }
    if (!WriteFullyAt(target.Fd(), text.data(), text.size(), 0)) {
        const int error = errno;
        target.Discard();
        throw FileError("cannot write " + TimingPath(clip) + ": " + WriteErrorText(error));
    }
    if (!target.Commit()) {
        throw FileError(target.Message());
    }
}

int32_t NamedMilliseconds(const std::string& layerName)
{
    const size_t end = layerName.find("ms)");
    const size_t open = end == std::string::npos ? std::string::npos : layerName.rfind('(', end);
    if (open == std::string::npos) {
        return 0;
    }
    const std::string digits = layerName.substr(open + 1, end - open - 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    const long ms = std::strtol(digits.c_str(), nullptr, 10);
    return ms >= 1 && ms <= kLongestFrameMs ? static_cast<int32_t>(ms) : 0;
}

void RemoveClipTiming(const std::string& clip)
{
    const std::string path = TimingPath(clip);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) != 0) {
        std::fprintf(stderr, "cadrelune: warning: cannot remove %s, the timing of an earlier clip: %s\n",
                     path.c_str(), std::strerror(errno));
    }
}

} // namespace imageio
