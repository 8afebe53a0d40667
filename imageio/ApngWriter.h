// An animated PNG written one frame at a time: the frame count and size are
// given at the start, each frame's rows are filtered and deflated as they
// come, and the file goes out in chunks of a bounded size, so that memory is
// one frame's rows and one chunk whatever the number of frames. The first
// frame is also the still image that viewers without animation show.
//
// Errors (a misuse, a failed write) throw std::runtime_error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace imageio {

class ApngWriter {
public:
    // Takes every byte of the file, in order.
    using Sink = std::function<void(const uint8_t* bytes, size_t count)>;

    // Frames of width x height RGBA pixels, each shown for delayNumerator /
    // delayDenominator seconds, repeated for ever.
    ApngWriter(Sink sink, int32_t width, int32_t height, int32_t frames, uint16_t delayNumerator,
               uint16_t delayDenominator, int level = 6);
    ~ApngWriter();
    ApngWriter(const ApngWriter&) = delete;
    ApngWriter& operator=(const ApngWriter&) = delete;

    // The frames from the next one on are each shown for numerator /
    // denominator seconds (a clip's own timing).
    void SetDelay(uint16_t numerator, uint16_t denominator);
    // One whole frame, rows stride bytes apart.
    void WriteFrame(const uint8_t* rgba, int64_t stride);
    // After the last frame: IEND. Throws when fewer frames came than declared.
    void Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace imageio
