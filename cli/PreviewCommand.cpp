// An animated preview of a clip, read through the plug-in and written as its
// frames come: an animated PNG by the program itself, GIF and WebP by the
// ffmpeg program from raw frames fed through a socket.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>

#include "cli/ChildProcess.h"
#include "cli/ClipFrames.h"
#include "cli/Arguments.h"
#include "cli/CommandOptions.h"
#include "imageio/ClipTiming.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "imageio/ApngWriter.h"

namespace cli {

namespace {

// Gives the text after the last dot in lower case and without the dot, so "out/Clip.GIF" gives
// "gif" and a path with no extension gives an empty string.
std::string Extension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: in "v1.2/clip" the dot is at 2 and the
    // slash at 4, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string e = path.substr(dot + 1);
    for (char& c : e) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes above 127 can have as plain char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return e;
}

// Nearest-neighbour scaling: pixel art stays sharp, and every output pixel
// is one of the clip's.
class Scaler {
public:
    // Each side is rounded on its own and kept at 1 or more: 100 x 3 at scale 0.1 becomes 10 x 1,
    // although 0.3 rounds to 0.
    Scaler(int32_t width, int32_t height, double scale)
        : width_(width), height_(height),
          outWidth_(std::max<int32_t>(1, static_cast<int32_t>(std::lround(width * scale)))),
          outHeight_(std::max<int32_t>(1, static_cast<int32_t>(std::lround(height * scale))))
    {
        if (outWidth_ > 32767 || outHeight_ > 32767) {
            throw Failure(kExitUsage, "--scale makes frames of " + std::to_string(outWidth_) + " x " +
                                          std::to_string(outHeight_) + ", more than 32767");
        }
        pixels_.resize(static_cast<size_t>(outWidth_) * static_cast<size_t>(outHeight_) * 4);
    }

    int32_t Width() const { return outWidth_; }
    int32_t Height() const { return outHeight_; }

    // Returns the caller's own pointer when the size does not change, otherwise the one buffer
    // shared by all calls. The result must therefore be used before the next call overwrites it.
    const uint8_t* Scale(const uint8_t* rgba)
    {
        if (outWidth_ == width_ && outHeight_ == height_) {
            return rgba;
        }
        uint8_t* to = pixels_.data();
        for (int32_t y = 0; y < outHeight_; ++y) {
            // Takes the source row under the centre of the output row. From 4 rows to 2, y = 0 and
            // 1 give rows 1 and 3; from 2 rows to 4 they give 0, 0, 1, 1. The quotient stays below
            // height_, so no clamp is needed, and 64 bits keep the byte offset below from
            // overflowing.
            const int64_t sy = (int64_t{2} * y + 1) * height_ / (int64_t{2} * outHeight_);
            const uint8_t* row = rgba + sy * width_ * 4;
            for (int32_t x = 0; x < outWidth_; ++x) {
                const int64_t sx = (int64_t{2} * x + 1) * width_ / (int64_t{2} * outWidth_);
                std::copy(row + sx * 4, row + sx * 4 + 4, to);
                to += 4;
            }
        }
        return pixels_.data();
    }

private:
    int32_t width_;
    int32_t height_;
    int32_t outWidth_;
    int32_t outHeight_;
    std::vector<uint8_t> pixels_;
};

class PreviewWriter {
public:
    virtual ~PreviewWriter() = default;
    // The frame, shown for ms milliseconds.
    virtual void Frame(const uint8_t* rgba, int32_t ms) = 0;
    virtual void Finish() = 0;
};

class ApngPreview : public PreviewWriter {
public:
    ApngPreview(OutputFile& output, int32_t width, int32_t height, int32_t frames)
        : output_(output),
          writer_([this](const uint8_t* bytes, size_t count) { Append(bytes, count); }, width, height, frames, 100,
                  1000),
          width_(width)
    {
    }

    void Frame(const uint8_t* rgba, int32_t ms) override
    {
        writer_.SetDelay(static_cast<uint16_t>(ms), 1000);
        writer_.WriteFrame(rgba, int64_t{width_} * 4);
    }
    void Finish() override { writer_.Finish(); }

private:

    void Append(const uint8_t* bytes, size_t count)
    {
        output_.WriteAt(bytes, count, written_);
        written_ += static_cast<int64_t>(count);
    }

    OutputFile& output_;
    // Declared before writer_ so that the offset is already zero if the writer's constructor calls
    // Append.
    int64_t written_ = 0;
    imageio::ApngWriter writer_;
    int32_t width_;
};

// ffmpeg writes the file itself, through the output's descriptor passed as
// its descriptor 3, so that the file still appears only on success.
class FfmpegPreview : public PreviewWriter {
public:
    // The frames go to ffmpeg at one rate, tickMs a frame; a frame that
    // shows longer is sent that many times over (both encoders fold a
    // repeated picture into the one before).
    FfmpegPreview(OutputFile& output, const std::string& format, int32_t width, int32_t height, int32_t tickMs)
        : ffmpeg_(Arguments(format, width, height, 1000.0 / tickMs), ChildProcess::Direction::kFeedInput, output.Fd()),
          frameBytes_(static_cast<size_t>(width) * static_cast<size_t>(height) * 4), tickMs_(tickMs)
    {
    }

    void Frame(const uint8_t* rgba, int32_t ms) override
    {
        const int32_t times = std::max<int32_t>(1, static_cast<int32_t>(std::lround(double(ms) / tickMs_)));
        for (int32_t i = 0; i < times; ++i) {
            if (!ffmpeg_.WriteAll(rgba, frameBytes_)) {
                throw Failure(kExitFile, "ffmpeg stopped taking frames (status " +
                                             std::to_string(ffmpeg_.Finish()) + "; its message is above)");
            }
        }
    }

    void Finish() override
    {
        // ffmpeg can take every frame and still fail while encoding, so success is known only from
        // its final status.
        const int status = ffmpeg_.Finish();
        if (status != 0) {
            throw Failure(kExitFile, "ffmpeg ended with status " + std::to_string(status) + " (its message is above)");
        }
    }

private:
    static std::vector<std::string> Arguments(const std::string& format, int32_t width, int32_t height, double fps)
    {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.6g", fps);
        // Raw frames carry no header, so pixel format, size and rate must be given before -i,
        // where they apply to the input. With -nostdin ffmpeg does not read commands from the
        // stream that carries the frames.
        std::vector<std::string> a{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "rawvideo",
                                   "-pix_fmt", "rgba", "-s", std::to_string(width) + "x" + std::to_string(height),
                                   "-framerate", rate, "-i", "pipe:0"};
        if (format == "gif") {
            // A palette of each frame's own colours, made and applied frame by
            // frame, so that nothing waits for the whole clip.
            a.insert(a.end(), {"-filter_complex",
                               "split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=1[p];"
                               "[b][p]paletteuse=new=1",
                               "-loop", "0", "-f", "gif"});
        } else {
            // Lossless at effort 1: several times faster than ffmpeg's default of 4, at about the
            // same size on moving pictures.
            a.insert(a.end(), {"-c:v", "libwebp_anim", "-lossless", "1", "-compression_level", "1", "-loop", "0",
                               "-f", "webp"});
        }
        // The descriptor's path already exists, so ffmpeg would refuse it without -y. It has no
        // extension either, which is why both branches name the format with -f.
        a.insert(a.end(), {"-y", "/proc/self/fd/3"});
        return a;
    }

    ChildProcess ffmpeg_;
    size_t frameBytes_;
    int32_t tickMs_;
};

// The one rate at which frames of these durations go to ffmpeg: their
// greatest common step, but no finer than a hundredth of the longest, so
// that no frame is sent more than about a hundred times. A GIF counts in
// hundredths of a second, and its readers take a delay under two of them
// for ten.
int32_t TickFor(const std::vector<int32_t>& durations, const std::string& format)
{
    int32_t tick = 0;
    int32_t longest = 1;
    for (const int32_t d : durations) {
        tick = std::gcd(tick, d);
        longest = std::max(longest, d);
    }
    tick = std::max({tick, 1, (longest + 99) / 100});
    return format == "gif" ? std::max(20, (tick + 5) / 10 * 10) : tick;
}

// A WebP picture's sides are 14-bit: refused before a frame is read or the
// encoder starts, rather than by ffmpeg after the whole clip was fed.
constexpr int32_t kMostWebpSide = 16383;

void RefusePastFormatLimit(const std::string& format, int32_t width, int32_t height)
{
    if (format == "webp" && (width > kMostWebpSide || height > kMostWebpSide)) {
        throw Failure(kExitUsage, "preview: a WebP picture is at most " + std::to_string(kMostWebpSide) + " x " +
                                      std::to_string(kMostWebpSide) + ", and the frames would be " +
                                      std::to_string(width) + " x " + std::to_string(height) +
                                      "; give a smaller --scale, or name a .png or .gif preview");
    }
}

} // namespace

int RunPreview(const SessionOptions& session, const PreviewArguments& a)
{
    const std::string format = Extension(a.output);
    if (format != "png" && format != "apng" && format != "gif" && format != "webp") {
        throw Failure(kExitUsage, a.output + ": name a .png (animated PNG), .gif or .webp preview");
    }
    OutputFile output(a.output);
    std::unique_ptr<Scaler> scaler;
    std::unique_ptr<PreviewWriter> writer;
    imageio::ClipTiming timing;
    ClipFramesHandlers handlers;
    handlers.onRecord = [&](const cadrelune::TrailerRecord& record) {
        if (record.frameHeight == 0) {
            throw Failure(kExitUsage, a.clip + ": its frames have no picture rows to show");
        }
        scaler = std::make_unique<Scaler>(record.frameWidth, record.frameHeight, a.scale);
        RefusePastFormatLimit(format, scaler->Width(), scaler->Height());
        // The rate asked for, else the clip's own timing, else 10 a second.
        std::optional<imageio::ClipTiming> kept = a.fps > 0 ? std::nullopt : imageio::ReadClipTiming(a.clip, record.frameCount);
        timing = kept ? *kept : imageio::SteadyTiming(record.frameCount, a.fps > 0 ? a.fps : 10.0);
        if (format == "gif" || format == "webp") {
            writer = std::make_unique<FfmpegPreview>(output, format, scaler->Width(), scaler->Height(),
                                                     TickFor(timing.durations, format));
        } else {
            writer = std::make_unique<ApngPreview>(output, scaler->Width(), scaler->Height(), record.frameCount);
        }
    };
    // The separator rows follow the picture rows in each block; they are left out.
    handlers.onFrame = [&](int32_t k, std::vector<uint8_t>& block) {
        writer->Frame(scaler->Scale(block.data()), timing.durations[static_cast<size_t>(k)]);
    };
    int code = kExitPluginError;
    try {
        code = ReadClipFrames(session, a.clip, "preview", handlers);
        if (code == kExitOk) {
            writer->Finish();
        }
    } catch (const std::runtime_error& e) {
        writer.reset();
        output.Discard();
        if (dynamic_cast<const Failure*>(&e) != nullptr) {
            throw;
        }
        throw Failure(kExitFile, a.output + ": " + e.what());
    }
    writer.reset();
    if (code != kExitOk || Interrupted()) {
        output.Discard();
        std::fprintf(stderr, "cadrelune: %s: cancelled; %s was not written\n", a.clip.c_str(), a.output.c_str());
        return kExitCancelled;
    }
    output.Commit();
    return kExitOk;
}

Command AddPreviewCommand(CLI::App& app)
{
    struct Options {
        SessionOptions session;
        PreviewArguments preview;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command = AddCommand(
        app, "preview", "Write an animated preview of CLIP, read through the plug-in: an animated PNG, a GIF or a WebP "
                        "by OUT's extension");
    command->add_option("CLIP", o->preview.clip, "The clip to show")->required();
    command->add_option("OUT", o->preview.output, "NAME.png, NAME.gif or NAME.webp")->required();
    command
        ->add_option("--fps", o->preview.fps,
                     "Frames per second (default: the durations in the clip's timing, CLIP.json, else 10)")
        ->check(NumberRange(0.02, 1000.0));
    command->add_option("--scale", o->preview.scale, "Size factor, nearest neighbour (default 1)")
        ->check(NumberRange(0.001, 64.0));
    AddSessionOptions(*command, o->session, true);
    return {command, [o] { return RunPreview(o->session, o->preview); }};
}

} // namespace cli
