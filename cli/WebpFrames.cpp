#include "cli/WebpFrames.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

#include <webp/demux.h>

#include "imageio/ClipTiming.h"
#include "cli/ExitCodes.h"
#include "cli/InputFile.h"
#include "cli/VideoInput.h"

namespace cli {

namespace {

class MappedFile {
public:
    explicit MappedFile(const std::string& path)
    {
        const util::UniqueFd fd = OpenInput(path);
        struct stat st {};
        if (fstat(fd.Get(), &st) != 0 || st.st_size <= 0) {
            throw Failure(kExitFile, path + ": an empty file, not an animated WebP");
        }
        size_ = static_cast<size_t>(st.st_size);
        data_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
        if (data_ == MAP_FAILED) {
            throw Failure(kExitFile, "cannot read " + path + ": " + std::strerror(errno));
        }
    }
    ~MappedFile() { munmap(data_, size_); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* Data() const { return static_cast<const uint8_t*>(data_); }
    size_t Size() const { return size_; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

struct DecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

class WebpAnimation : public FrameSource {
public:
    explicit WebpAnimation(const VideoOptions& o) : path_(o.path), file_(o.path), limit_(o.frames)
    {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) {
            Fail("libwebp's demuxer is not the version this program was built with");
        }
        options.color_mode = MODE_RGBA; // straight alpha, as clips hold it
        options.use_threads = 0;
        const WebPData data{file_.Data(), file_.Size()};
        decoder_.reset(WebPAnimDecoderNew(&data, &options));
        WebPAnimInfo info{};
        if (!decoder_ || !WebPAnimDecoderGetInfo(decoder_.get(), &info)) {
            Fail("not an animated WebP libwebp can decode");
        }
        if (info.canvas_width < 1 || info.canvas_height < 1 || info.canvas_width > 32767 ||
            info.canvas_height > 32767) {
            Fail("a " + std::to_string(info.canvas_width) + " x " + std::to_string(info.canvas_height) +
                 " canvas is outside 1 to 32767");
        }
        width_ = static_cast<int32_t>(info.canvas_width);
        height_ = static_cast<int32_t>(info.canvas_height);
        startMs_ = o.start.empty() ? 0 : *ParseStartTime(o.start) * 1000.0;
        stepMs_ = o.fps.empty() ? 0 : 1000.0 / std::strtod(o.fps.c_str(), nullptr);
        nextMs_ = startMs_;
    }

    bool Next(uint8_t* rgba) override
    {
        if (limit_ > 0 && taken_ == limit_) {
            return false;
        }
        if (stepMs_ > 0) {
            // The picture on show at the next sampling time.
            while (canvas_ == nullptr || endMs_ <= nextMs_) {
                if (!Advance()) {
                    return false;
                }
            }
            duration_ = imageio::FrameMs(1000.0 / stepMs_);
            nextMs_ = startMs_ + stepMs_ * static_cast<double>(taken_ + 1);
        } else {
            // Every frame that ends after the start, for as long as it shows.
            do {
                if (!Advance()) {
                    return false;
                }
            } while (endMs_ <= startMs_);
            duration_ = std::clamp(endMs_ - previousEndMs_, 1, imageio::kLongestFrameMs);
        }
        std::memcpy(rgba, canvas_, static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
        ++taken_;
        return true;
    }

    int32_t DurationMs() const override { return duration_; }

private:
    bool Advance()
    {
        if (!WebPAnimDecoderHasMoreFrames(decoder_.get())) {
            return false;
        }
        previousEndMs_ = endMs_;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder_.get(), &canvas_, &timestamp)) {
            Fail("a damaged frame after frame " + std::to_string(decoded_));
        }
        ++decoded_;
        endMs_ = timestamp;
        return true;
    }

    [[noreturn]] void Fail(const std::string& why) const { throw Failure(kExitFile, path_ + ": " + why); }

    std::string path_;
    MappedFile file_;
    std::unique_ptr<WebPAnimDecoder, DecoderDeleter> decoder_;
    int32_t limit_;
    double startMs_ = 0;
    double stepMs_ = 0;
    double nextMs_ = 0;
    uint8_t* canvas_ = nullptr;
    int endMs_ = 0;
    int previousEndMs_ = 0;
    int32_t decoded_ = 0;
    int32_t taken_ = 0;
    int32_t duration_ = 0;
};

} // namespace

std::unique_ptr<FrameSource> WebpAnimationFrames(const VideoOptions& options)
{
    return std::make_unique<WebpAnimation>(options);
}

} // namespace cli
