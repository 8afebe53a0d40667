#include "Thumbnail.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "ClipRecord.h"
#include "FramesDocument.h"
#include "OpenClip.h"
#include "PluginHost.h"
#include "protocol/Selectors.h"
#include "util/UniqueFd.h"

namespace gimp_cadrelune {

namespace {

void SetError(GError** error, const char* filename, const std::string& why)
{
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not preview '%s' as a Cadrelune clip: %s",
                gimp::DisplayName(filename).c_str(), why.c_str());
}

// The first frame's picture (or its whole block, when it has no picture
// rows), averaged into boxes as its rows arrive.
class FirstFrame : public hostlib::OpenedDocument {
public:
    FirstFrame(hostlib::Host& host, int32_t size) : host_(host), size_(std::max(1, size)) {}

    bool Describe(int32_t columns, int32_t rows) override;
    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override;

    bool Complete() const { return complete_; }
    const FrameGrid& Grid() const { return grid_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    std::vector<uint8_t> Pixels() const;

private:
    hostlib::Host& host_;
    int32_t size_;
    FrameGrid grid_;
    int32_t sourceRows_ = 0; // rows of the first block that the preview shows
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t rowsSeen_ = 0;
    bool complete_ = false;
    std::vector<uint32_t> sums_;
    std::vector<uint32_t> counts_;
};

bool FirstFrame::Describe(int32_t columns, int32_t rows)
{
    TrailerRecord record{};
    if (!KeptRecord(host_, &record) || !GridOf(record, &grid_)) {
        return false;
    }
    OpenedDocument::Describe(columns, rows);
    sourceRows_ = grid_.PictureRows();
    const int32_t longer = std::max(grid_.frameWidth, sourceRows_);
    const int32_t shown = std::min(size_, longer);
    width_ = std::max<int32_t>(1, static_cast<int32_t>(int64_t{grid_.frameWidth} * shown / longer));
    height_ = std::max<int32_t>(1, static_cast<int32_t>(int64_t{sourceRows_} * shown / longer));
    sums_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    counts_.assign(static_cast<size_t>(width_) * height_, 0);
    return true;
}

int16_t FirstFrame::Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer)
{
    const CellSpan span = LocateSpan(grid_, layout);
    if (span.kind != CellSpan::kFrame || span.frame != 0) {
        return 0;
    }
    const int32_t rows = std::min(layout.Rows(), sourceRows_ - span.row);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = static_cast<int32_t>(int64_t{span.row + r} * height_ / sourceRows_);
        const uint8_t* row = buffer + static_cast<int64_t>(r) * layout.rowStride;
        for (int32_t c = 0; c < layout.Columns(); ++c) {
            const int32_t x = static_cast<int32_t>(int64_t{span.column + c} * width_ / grid_.frameWidth);
            const size_t bin = static_cast<size_t>(y) * width_ + x;
            for (int i = 0; i < 4; ++i) {
                sums_[bin * 4 + i] += row[c * 4 + i];
            }
            ++counts_[bin];
        }
    }
    rowsSeen_ += std::max(0, rows) * layout.Columns();
    complete_ = rowsSeen_ >= sourceRows_ * grid_.frameWidth;
    return 0;
}

std::vector<uint8_t> FirstFrame::Pixels() const
{
    std::vector<uint8_t> pixels(sums_.size());
    for (size_t bin = 0; bin < counts_.size(); ++bin) {
        const uint32_t n = std::max<uint32_t>(1, counts_[bin]);
        for (int i = 0; i < 4; ++i) {
            pixels[bin * 4 + i] = static_cast<uint8_t>((sums_[bin * 4 + i] + n / 2) / n);
        }
    }
    return pixels;
}

gimp::ImageId MakeImage(const FirstFrame& frame)
{
    const gimp::ImageId image = gimp::NewImage(frame.Width(), frame.Height(), nullptr);
    if (image == gimp::kNoId) {
        return gimp::kNoId;
    }
    const gimp::ItemId layer = gimp::AddLayer(image, FrameLayerName(0), frame.Width(), frame.Height());
    if (layer == gimp::kNoId) {
        gimp::DeleteImage(image);
        return gimp::kNoId;
    }
    const std::vector<uint8_t> pixels = frame.Pixels();
    GeglBuffer* buffer = gimp::BufferOf(layer);
    const GeglRectangle rect{0, 0, frame.Width(), frame.Height()};
    gegl_buffer_set(buffer, &rect, 0, babl_format("R'G'B'A u8"), pixels.data(), GEGL_AUTO_ROWSTRIDE);
    gegl_buffer_flush(buffer);
    g_object_unref(buffer);
    gimp::EnableUndo(image);
    return image;
}

} // namespace

bool LoadThumbnail(const char* filename, int32_t size, bool asFrames, Thumbnail* thumbnail, GError** error)
{
    PluginHost plugin;
    std::string why;
    if (!plugin.Load(&why)) {
        SetError(error, filename, why);
        return false;
    }
    // Checked as the opens check it: a clip cut short is refused, rather than
    // shown from whatever bytes stand where its first frame belongs.
    util::UniqueFd fd = OpenClipFile(filename, ClipReading::whole, &why);
    if (fd.Get() < 0) {
        SetError(error, filename, why);
        return false;
    }
    hostlib::Host& host = plugin.Host();
    FirstFrame frame(host, size);
    host.SetDocument(&frame);
    // Asked before every step of the transfer: once the first frame is in,
    // the plug-in stops with "cancelled" and reads nothing more.
    host.options.cancelAnswer = [&frame]() { return frame.Complete() ? 1 : 0; };
    const int16_t result = host.Open(fd.Get());
    fd.Reset();
    if (!frame.Complete()) {
        SetError(error, filename, DescribeResult(result != 0 ? result : int16_t{cadrelune::resultCannotRead}));
        return false;
    }
    thumbnail->image = MakeImage(frame);
    if (thumbnail->image == gimp::kNoId) {
        SetError(error, filename, "GIMP could not make the preview image");
        return false;
    }
    const FrameGrid& grid = frame.Grid();
    thumbnail->fullColumns = asFrames ? grid.frameWidth : frame.Columns();
    thumbnail->fullRows = asFrames ? grid.frameHeight : frame.Rows();
    thumbnail->layers = asFrames ? grid.frameCount : 1;
    return true;
}

} // namespace gimp_cadrelune
