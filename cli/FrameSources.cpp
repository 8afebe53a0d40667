#include "cli/FrameSources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "cli/ChildProcess.h"
#include "cli/ExitCodes.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/OrderedJobs.h"
#include "cli/OutputFile.h"
#include "imageio/ClipTiming.h"
#include "cli/VideoInput.h"
#include "cli/WebpFrames.h"
#include "imageio/PngImage.h"
#include "util/UniqueFd.h"
#include "format/TrailerCheck.h"

namespace cli {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasPngExtension(const std::string& name)
{
    if (name.size() < 4) {
        return false;
    }
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == ".png";
}

std::vector<std::string> FolderPictures(const std::string& folder)
{
    const util::UniqueDir dir(opendir(folder.c_str()));
    if (dir == nullptr) {
        throw Failure(kExitFile, "cannot read the folder " + folder + ": " + std::strerror(errno));
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name[0] != '.' && HasPngExtension(name)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (std::string& name : names) {
        name = prefix + name;
    }
    if (names.empty()) {
        throw Failure(kExitFile, "the folder " + folder + " holds no .png pictures");
    }
    return names;
}

// Pictures up to this size are decoded a few ahead; larger ones one at a time.
constexpr size_t kMostFrameBytesAhead = size_t{16} << 20;

class PngSequence : public FrameSource {
public:
    PngSequence(std::vector<std::string> paths, bool fillAlpha) : paths_(std::move(paths)), fillAlpha_(fillAlpha)
    {
        if (paths_.empty()) {
            throw Failure(kExitUsage, "no pictures given");
        }
        Picture first(paths_.front());
        const imageio::PngForm form = first.reader.ReadForm();
        width_ = form.width;
        height_ = form.height;
    }

    // The pictures are decoded a few ahead on every usable core and handed
    // on in order; a picture that cannot be used is reported when its turn
    // comes, as it would be read one at a time.
    bool Next(uint8_t* rgba) override
    {
        if (taken_ == paths_.size()) {
            return false;
        }
        const size_t frameBytes = static_cast<size_t>(width_) * 4 * static_cast<size_t>(height_);
        // A large picture is decoded straight into the frame, on this
        // thread: a few of them ahead would cost their size each, past what
        // a 32-bit process holds, for little gain beside their own size.
        // So is every picture when there is one usable core: a worker ahead
        // would share it with this thread, and its picture cost a copy.
        if (frameBytes > kMostFrameBytesAhead || jobs_.Workers() == 1) {
            Decode(paths_[taken_++], rgba);
            return true;
        }
        if (slots_.empty()) {
            slots_.resize(static_cast<size_t>(jobs_.Capacity()));
        }
        while (given_ < paths_.size() && jobs_.Outstanding() < jobs_.Capacity()) {
            std::vector<uint8_t>& slot = slots_[static_cast<size_t>(jobs_.Slot(jobs_.NextJob()))];
            slot.resize(frameBytes);
            const std::string& path = paths_[given_++];
            jobs_.Give([this, &path, &slot] { Decode(path, slot.data()); });
        }
        const std::vector<uint8_t>& done = slots_[static_cast<size_t>(jobs_.Slot(jobs_.TakeOldest()))];
        std::memcpy(rgba, done.data(), frameBytes);
        ++taken_;
        return true;
    }

private:
    void Decode(const std::string& path, uint8_t* rgba) const
    {
        Picture picture(path);
        const imageio::PngForm form = picture.reader.ReadForm();
        if (form.width != width_ || form.height != height_) {
            throw Failure(kExitFile, path + ": a " + std::to_string(form.width) + " x " +
                                         std::to_string(form.height) + " picture among frames of " +
                                         std::to_string(width_) + " x " + std::to_string(height_) + " (" +
                                         paths_.front() + ")");
        }
        if (!form.hasAlpha && !fillAlpha_) {
            throw Failure(kExitFile, path + ": a picture without alpha (" + form.description +
                                         "); give --fill-alpha to make its alpha 255");
        }
        const size_t rowBytes = static_cast<size_t>(width_) * 4;
        if (!picture.reader.Interlaced()) {
            for (int32_t y = 0; y < height_; ++y) {
                picture.reader.ReadNextRow(rgba + y * rowBytes);
            }
            return;
        }
        // Interlaced rows come in seven passes, each filling in the frame
        // itself: no second copy of the picture.
        picture.reader.ReadInterlaced(rgba, rowBytes, Interrupted);
    }

    struct Picture {
        // The file is an owner, so that a reader that cannot start still closes it.
        explicit Picture(const std::string& path) : file(OpenInputStream(path)), reader(file.get(), path) {}

        util::UniqueFile file;
        imageio::PngReader reader;
    };

    std::vector<std::string> paths_;
    bool fillAlpha_;
    size_t given_ = 0;
    size_t taken_ = 0;
    // The jobs end before the slots they decode into go.
    std::vector<std::vector<uint8_t>> slots_;
    OrderedJobs jobs_;
};

// ffmpeg writes each frame as a PAM: the size in a short header before raw
// RGBA rows, so that the size is the one its filters produced (a rotated
// video's included) without asking ffprobe first.
class VideoSequence : public FrameSource {
public:
    VideoSequence(const VideoOptions& o, const VideoFacts& facts)
        : path_(o.path), sizes_(KeyFrameSizes(o)), ffmpeg_(Arguments(o, facts), ChildProcess::Direction::kReadOutput)
    {
        // The frames' duration: the rate asked for, else the video's own.
        const double rate = o.fps.empty() ? facts.rate : std::strtod(o.fps.c_str(), nullptr);
        duration_ = rate > 0 ? imageio::FrameMs(rate) : 0;
        if (!ReadHeader(width_, height_)) {
            Fail("no frames");
        }
        // ffmpeg scales every frame to the first one's size without a word:
        // a size that changes midway shows only in the key frames.
        for (const auto& [w, h] : sizes_) {
            const bool same = (w == width_ && h == height_) || (w == height_ && h == width_);
            if (!same) {
                Fail("its frames change size, from " + std::to_string(width_) + " x " + std::to_string(height_) +
                     " to " + std::to_string(w) + " x " + std::to_string(h) +
                     " (ffmpeg would scale them to the first size); make its frames one size first, e.g. with "
                     "ffmpeg -i VIDEO -vf scale=W:H OUT");
            }
        }
        pending_ = true;
    }

    bool Next(uint8_t* rgba) override
    {
        if (!pending_) {
            int32_t width = 0;
            int32_t height = 0;
            if (!ReadHeader(width, height)) {
                const int status = ffmpeg_.Finish();
                if (status != 0 && !Interrupted()) {
                    Fail("ffmpeg ended with status " + std::to_string(status) + " (its message is above)");
                }
                return false;
            }
            if (width != width_ || height != height_) {
                Fail("its frames change size, from " + std::to_string(width_) + " x " + std::to_string(height_) +
                     " to " + std::to_string(width) + " x " + std::to_string(height));
            }
        }
        pending_ = false;
        if (!ffmpeg_.ReadExactly(rgba, static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4)) {
            Fail("ffmpeg's output ended inside a frame");
        }
        return true;
    }

    int32_t DurationMs() const override { return duration_; }

private:
    // The size of each key frame, which is where a video's size can change;
    // ffprobe decodes only those.
    static std::vector<std::pair<int32_t, int32_t>> KeyFrameSizes(const VideoOptions& o)
    {
        std::vector<std::string> a{"ffprobe", "-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey"};
        if (!o.start.empty()) {
            a.insert(a.end(), {"-read_intervals", o.start + "%"});
        }
        a.insert(a.end(), {"-show_entries", "frame=width,height", "-of", "csv=p=0", FfmpegFileName(o.path)});
        ChildProcess probe(a, ChildProcess::Direction::kReadOutput);
        std::string text;
        uint8_t c = 0;
        constexpr size_t kMostProbeText = size_t{16} << 20;
        while (text.size() < kMostProbeText && probe.ReadExactly(&c, 1)) {
            text.push_back(static_cast<char>(c));
        }
        std::vector<std::pair<int32_t, int32_t>> sizes;
        if (probe.Finish() != 0) {
            return sizes; // ffmpeg says why the video cannot be read
        }
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = std::min(text.find('\n', start), text.size());
            int w = 0;
            int h = 0;
            if (std::sscanf(text.c_str() + start, "%d,%d", &w, &h) == 2 &&
                std::find(sizes.begin(), sizes.end(), std::make_pair(w, h)) == sizes.end()) {
                sizes.emplace_back(w, h);
            }
            start = end + 1;
        }
        return sizes;
    }

    static std::vector<std::string> Arguments(const VideoOptions& o, const VideoFacts& facts)
    {
        std::vector<std::string> a{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
        if (!o.start.empty()) {
            a.insert(a.end(), {"-ss", o.start});
        }
        const std::vector<std::string> decoder = DecoderArguments(facts);
        a.insert(a.end(), decoder.begin(), decoder.end());
        a.insert(a.end(), {"-i", FfmpegFileName(o.path)});
        // The frames come at one rate, the one their durations say: the rate
        // asked for, else the video's average rate (a variable-rate video's
        // frames are repeated or dropped to it, as ffmpeg does for a stream
        // of pictures anyway).
        if (!o.fps.empty()) {
            char rate[32];
            std::snprintf(rate, sizeof rate, "%.9g", std::strtod(o.fps.c_str(), nullptr));
            a.insert(a.end(), {"-vf", std::string("fps=") + rate});
        } else if (!facts.rateText.empty()) {
            a.insert(a.end(), {"-vf", "fps=" + facts.rateText});
        }
        // One more than a save can write, for the refusal to see.
        const int32_t frames = o.frames > 0 ? o.frames : cadrelune::kMostFramesWritten + 1;
        a.insert(a.end(), {"-frames:v", std::to_string(frames)});
        a.insert(a.end(), {"-an", "-pix_fmt", "rgba", "-c:v", "pam", "-f", "image2pipe", "pipe:1"});
        return a;
    }

    [[noreturn]] void Fail(const std::string& why) const { throw Failure(kExitFile, path_ + ": " + why); }

    // "P7\nWIDTH w\nHEIGHT h\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    bool ReadHeader(int32_t& width, int32_t& height)
    {
        std::string header;
        // A frame of the first frame's size has its header byte for byte:
        // read as one, rather than a byte at a time up to its end.
        if (!first_.empty()) {
            header.resize(first_.size());
            if (!ffmpeg_.ReadExactly(reinterpret_cast<uint8_t*>(header.data()), header.size())) {
                return false;
            }
            if (header == first_) {
                width = width_;
                height = height_;
                return true;
            }
            header.resize(header.find("ENDHDR\n") == std::string::npos ? header.size()
                                                                         : header.find("ENDHDR\n") + 7);
        }
        uint8_t c = 0;
        constexpr size_t kMaxHeader = 256;
        while (header.size() < kMaxHeader && !(header.size() >= 7 && header.compare(header.size() - 7, 7, "ENDHDR\n") == 0)) {
            if (!ffmpeg_.ReadExactly(&c, 1)) {
                if (header.empty()) {
                    return false;
                }
                Fail("ffmpeg's output ended inside a frame header");
            }
            header.push_back(static_cast<char>(c));
        }
        long w = 0;
        long h = 0;
        long depth = 0;
        long maxval = 0;
        const char* text = header.c_str();
        const char* at = nullptr;
        if (header.compare(0, 3, "P7\n") != 0 || (at = std::strstr(text, "WIDTH ")) == nullptr ||
            std::sscanf(at, "WIDTH %ld", &w) != 1 || (at = std::strstr(text, "HEIGHT ")) == nullptr ||
            std::sscanf(at, "HEIGHT %ld", &h) != 1 || (at = std::strstr(text, "DEPTH ")) == nullptr ||
            std::sscanf(at, "DEPTH %ld", &depth) != 1 || (at = std::strstr(text, "MAXVAL ")) == nullptr ||
            std::sscanf(at, "MAXVAL %ld", &maxval) != 1 || depth != 4 || maxval != 255) {
            Fail("ffmpeg's output is not the RGBA frames asked for");
        }
        if (w < 1 || h < 1 || w > 32767 || h > 32767) {
            Fail("a " + std::to_string(w) + " x " + std::to_string(h) + " frame is outside 1 to 32767");
        }
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        if (first_.empty()) {
            first_ = header;
        }
        return true;
    }

    std::string path_;
    std::string first_; // the first frame's header
    std::vector<std::pair<int32_t, int32_t>> sizes_;
    ChildProcess ffmpeg_;
    bool pending_ = false; // the first frame's header was read to learn the size
    int32_t duration_ = 0;
};

} // namespace

bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ei = i;
            size_t ej = j;
            while (ei < a.size() && IsDigit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && IsDigit(b[ej])) {
                ++ej;
            }
            // Leading zeros do not make a number larger.
            size_t si = i;
            size_t sj = j;
            while (si + 1 < ei && a[si] == '0') {
                ++si;
            }
            while (sj + 1 < ej && b[sj] == '0') {
                ++sj;
            }
            if (ei - si != ej - sj) {
                return ei - si < ej - sj;
            }
            const int order = a.compare(si, ei - si, b, sj, ej - sj);
            if (order != 0) {
                return order < 0;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        }
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) {
        return j < b.size();
    }
    // Equal as numbers ("f01" and "f1"): the plain order keeps them apart.
    return a < b;
}

std::vector<std::string> ListPictures(const std::vector<std::string>& names)
{
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        struct stat st {};
        if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const std::vector<std::string> inside = FolderPictures(name);
            paths.insert(paths.end(), inside.begin(), inside.end());
        } else {
            paths.push_back(name);
        }
    }
    return paths;
}

std::unique_ptr<FrameSource> PngFrames(std::vector<std::string> paths, bool fillAlpha)
{
    return std::make_unique<PngSequence>(std::move(paths), fillAlpha);
}

std::unique_ptr<FrameSource> VideoFrames(const VideoOptions& options)
{
    if (!options.start.empty() && !ParseStartTime(options.start)) {
        throw Failure(kExitUsage, "--start " + options.start + ": give seconds (1.5) or [HH:]MM:SS[.fraction]");
    }
    const VideoFacts facts = ProbeVideo(options.path);
    if (facts.animatedWebp) {
        return WebpAnimationFrames(options);
    }
    return std::make_unique<VideoSequence>(options, facts);
}

} // namespace cli
