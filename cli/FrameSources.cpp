#include "cli/FrameSources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>

#include "cli/ChildProcess.h"
#include "cli/ClipStream.h"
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

// The extension matches in any case, so "A.PNG" counts. The cast to unsigned char is needed
// because tolower is undefined for negative values.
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

// ffmpeg decodes the video. Where the frames become bare frame blocks and
// their size is known before it starts, it writes them as raw RGBA straight
// into the clip's file (WriteFramesInto): no second copy of each frame and
// no pipe between the two processes. Otherwise it writes each frame as a
// PAM, the size in a short header before raw RGBA rows, so that the size is
// the one its filters produced (a turned video's included).
class VideoSequence : public FrameSource {
public:
    VideoSequence(const VideoOptions& o, const VideoFacts& facts) : options_(o), facts_(facts)
    {
        // The frames' duration: the rate asked for, else the video's own.
        const double rate = o.fps.empty() ? facts.rate : std::strtod(o.fps.c_str(), nullptr);
        duration_ = rate > 0 ? imageio::FrameMs(rate) : 0;
        // Shown as they are, the frames are of the key frames' size, and a
        // change is refused before ffmpeg runs.
        if (!facts.mayTurn && facts.keyFrameSizes.size() > 1) {
            const auto [w0, h0] = facts.keyFrameSizes[0];
            const auto [w1, h1] = facts.keyFrameSizes[1];
            Fail(SizeChange(w0, h0, w1, h1));
        }
        // Key frames of one size: every frame ffmpeg gives is of that size,
        // known now.
        direct_ = facts.keyFrameSizes.size() == 1 && !facts.mayTurn;
        if (direct_) {
            width_ = facts.keyFrameSizes.front().first;
            height_ = facts.keyFrameSizes.front().second;
            direct_ = width_ >= 1 && height_ >= 1 && width_ <= 32767 && height_ <= 32767;
        }
        if (!direct_) {
            StartPipe();
        }
    }

    bool Next(uint8_t* rgba) override
    {
        if (!ffmpeg_) {
            StartPipe();
        }
        if (!pending_) {
            int32_t width = 0;
            int32_t height = 0;
            if (!ReadHeader(width, height)) {
                const int status = ffmpeg_->Finish();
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
        if (!ffmpeg_->ReadExactly(rgba, static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4)) {
            Fail("ffmpeg's output ended inside a frame");
        }
        return true;
    }

    int64_t WriteFramesInto(ClipStream& clip, const std::function<void(int64_t)>& progress) override
    {
        if (!direct_ || ffmpeg_) {
            return -1;
        }
        const int64_t frameBytes = int64_t{width_} * height_ * 4;
        // ffmpeg stops at the first frame past what the clip may hold, so
        // that the refusal sees it and the disk holds no more.
        const int32_t most = clip.MostFrames(cadrelune::kMostFramesWritten);
        // The file is its descriptor 3, opened anew as a file (not taken as a
        // pipe, which ffmpeg writes 32 KiB at a time, against 256 KiB to a
        // file) and not truncated (which would make ext4 allocate its blocks
        // at once when it is closed). A frame whose size changes is written
        // as it is (-autoscale 0), for the byte count to show.
        const std::vector<std::string> raw{"-autoscale", "0", "-fs", std::to_string((most + 1) * frameBytes),
                                           "-pix_fmt", "rgba", "-f", "rawvideo", "-progress", "pipe:1",
                                           "-stats_period", "0.2", "-y", "-truncate", "0",
                                           "file:/proc/self/fd/3"};
        ChildProcess ffmpeg(Arguments(raw), ChildProcess::Direction::kReadOutput, clip.Fd());
        // ffmpeg's progress report: "key=value" lines, a "frame=" line in
        // each, the last one after all frames are out.
        int64_t frames = 0;
        std::string line;
        while (!Interrupted()) {
            if (!ffmpeg.AwaitOutput(100)) {
                continue;
            }
            char chunk[1024];
            const size_t got = ffmpeg.ReadUpTo(reinterpret_cast<uint8_t*>(chunk), sizeof chunk);
            if (got == 0) {
                break;
            }
            for (size_t i = 0; i < got; ++i) {
                if (chunk[i] != '\n') {
                    line.push_back(chunk[i]);
                    continue;
                }
                if (line.compare(0, 6, "frame=") == 0) {
                    frames = std::strtoll(line.c_str() + 6, nullptr, 10);
                    progress(frames);
                    clip.Writeback();
                }
                line.clear();
            }
        }
        if (Interrupted()) {
            return 0; // the run is cancelled; ffmpeg is stopped on the way out
        }
        const int status = ffmpeg.Finish();
        struct stat st {};
        if (fstat(clip.Fd(), &st) != 0) {
            Fail(std::string("cannot read the size of what ffmpeg wrote: ") + std::strerror(errno));
        }
        const int64_t bytes = st.st_size;
        // More frames than may be kept are refused by the caller, whatever
        // their bytes; within them, every frame is of the first one's size.
        const bool whole = frames > most || bytes == frames * frameBytes;
        if (status != 0 || !whole) {
            if (Interrupted()) {
                return 0;
            }
            // A full disk or a size limit stopped it (which ffmpeg reports
            // without a failing status): said as the program's own write
            // says it.
            clip.CheckGrowthAt(bytes);
        }
        if (status != 0) {
            Fail("ffmpeg ended with status " + std::to_string(status) + " (its message is above)");
        }
        if (frames == 0 && bytes == 0) {
            Fail("no frames");
        }
        if (!whole) {
            Fail("its frames change size: ffmpeg gave " + std::to_string(bytes) + " bytes for " +
                 std::to_string(frames) + " frames of " + std::to_string(width_) + " x " + std::to_string(height_) +
                 "; make its frames one size first, e.g. with ffmpeg -i VIDEO -vf scale=W:H OUT");
        }
        return frames;
    }

    int32_t DurationMs() const override { return duration_; }

private:
    void StartPipe()
    {
        ffmpeg_.emplace(Arguments({"-pix_fmt", "rgba", "-c:v", "pam", "-f", "image2pipe", "pipe:1"}),
                        ChildProcess::Direction::kReadOutput);
        if (!ReadHeader(width_, height_)) {
            Fail("no frames");
        }
        // ffmpeg scales every frame to the first one's size without a word:
        // a size that changes midway shows only in the key frames.
        for (const auto& [w, h] : facts_.keyFrameSizes) {
            const bool same = (w == width_ && h == height_) || (w == height_ && h == width_);
            if (!same) {
                Fail(SizeChange(width_, height_, w, h));
            }
        }
        pending_ = true;
    }

    // The decoding of the frames asked for, then `output`'s options.
    std::vector<std::string> Arguments(const std::vector<std::string>& output) const
    {
        const VideoOptions& o = options_;
        std::vector<std::string> a{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
        if (!o.start.empty()) {
            a.insert(a.end(), {"-ss", o.start});
        }
        const std::vector<std::string> decoder = DecoderArguments(facts_);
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
        } else if (!facts_.rateText.empty()) {
            a.insert(a.end(), {"-vf", "fps=" + facts_.rateText});
        }
        // One more than a save can write, for the refusal to see.
        const int32_t frames = o.frames > 0 ? o.frames : cadrelune::kMostFramesWritten + 1;
        a.insert(a.end(), {"-frames:v", std::to_string(frames), "-an"});
        a.insert(a.end(), output.begin(), output.end());
        return a;
    }

    static std::string SizeChange(int32_t w0, int32_t h0, int32_t w1, int32_t h1)
    {
        return "its frames change size, from " + std::to_string(w0) + " x " + std::to_string(h0) + " to " +
               std::to_string(w1) + " x " + std::to_string(h1) +
               " (ffmpeg would scale them to the first size); make its frames one size first, e.g. with "
               "ffmpeg -i VIDEO -vf scale=W:H OUT";
    }

    [[noreturn]] void Fail(const std::string& why) const { throw Failure(kExitFile, options_.path + ": " + why); }

    // "P7\nWIDTH w\nHEIGHT h\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    bool ReadHeader(int32_t& width, int32_t& height)
    {
        std::string header;
        // A frame of the first frame's size has its header byte for byte:
        // read as one, rather than a byte at a time up to its end.
        if (!first_.empty()) {
            header.resize(first_.size());
            if (!ffmpeg_->ReadExactly(reinterpret_cast<uint8_t*>(header.data()), header.size())) {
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
            if (!ffmpeg_->ReadExactly(&c, 1)) {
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

    VideoOptions options_;
    VideoFacts facts_;
    bool direct_ = false; // ffmpeg may write the frames straight into a clip
    std::string first_;   // the first frame's header
    std::optional<ChildProcess> ffmpeg_;
    bool pending_ = false; // the first frame's header was read to learn the size
    int32_t duration_ = 0;
};

} // namespace

// Orders names as people count, so "f2" comes before "f10". Runs of digits are compared as numbers
// and other characters by byte value.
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
            // Stops before the last digit, so that "000" keeps one zero and still counts as a
            // number.
            while (si + 1 < ei && a[si] == '0') {
                ++si;
            }
            while (sj + 1 < ej && b[sj] == '0') {
                ++sj;
            }
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare digit by digit. Nothing is converted to an integer, so runs of any length
            // work.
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
    // One name is the start of the other, and the shorter comes first: "f1" before "f1a".
    if (i < a.size() || j < b.size()) {
        return j < b.size();
    }
    // Equal as numbers ("f01" and "f1"): the plain order keeps them apart.
    return a < b;
}

// Keeps the order in which the names were given and sorts only within each folder, so a name given
// twice gives its frames twice. A name that does not exist is passed on as a file and fails when
// it is opened.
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
    const VideoFacts facts = ProbeVideo(options.path, options.start);
    if (facts.animatedWebp) {
        return WebpAnimationFrames(options);
    }
    return std::make_unique<VideoSequence>(options, facts);
}

} // namespace cli
