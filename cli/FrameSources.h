// Sequences of pictures of one size that become a clip's frames: PNG files,
// or the frames of a video decoded by ffmpeg. Each is read as it is needed,
// so that a sequence of any length costs one picture of memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageio/ClipTiming.h"

namespace cli {

class ClipStream;

class FrameSource {
public:
    virtual ~FrameSource() = default;
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Decodes the next picture as Height() rows of Width() RGBA pixels;
    // answers false after the last. Throws Failure naming the picture when it
    // cannot be used.
    virtual bool Next(uint8_t* rgba) = 0;
    // How long the picture Next gave last is shown, in milliseconds; 0 when
    // the source does not say (pictures).
    virtual int32_t DurationMs() const { return 0; }
    // Writes all the frames into the clip's file as its frame blocks, bare
    // (no separator rows), when the source can put them there itself, and
    // answers how many it wrote (past what the clip may hold, one more than
    // it may hold; 0 when interrupted), calling progress with the count so
    // far; -1 when the source cannot, and the frames must come through Next.
    virtual int64_t WriteFramesInto(ClipStream& clip, const std::function<void(int64_t)>& progress)
    {
        (void)clip;
        (void)progress;
        return -1;
    }
    // Named ranges of the frames given (a sheet's tags); none by default.
    virtual std::vector<imageio::FrameTag> Tags() const { return {}; }

protected:
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// The PNG files named, a folder standing for its .png files in natural
// order (f2 before f10).
std::vector<std::string> ListPictures(const std::vector<std::string>& names);
// True when a comes before b in natural order: runs of digits compare as
// numbers.
bool NaturalLess(const std::string& a, const std::string& b);

// PNG files of one size, in the order given; pictures without alpha are
// refused unless fillAlpha gives them alpha 255.
std::unique_ptr<FrameSource> PngFrames(std::vector<std::string> paths, bool fillAlpha);

struct VideoOptions {
    std::string path;
    std::string fps;   // empty: the video's own rate
    std::string start; // empty: from the first frame; else seconds or [HH:]MM:SS[.fraction]
    int32_t frames = 0; // 0: to the end
};
// The video's frames from the ffmpeg program (through a pipe, or written by
// it straight into a clip's file), or for an
// animated WebP from libwebp; the video is checked first (present, decodable,
// a start time of the accepted form) so that its faults are named as such.
std::unique_ptr<FrameSource> VideoFrames(const VideoOptions& options);

} // namespace cli
