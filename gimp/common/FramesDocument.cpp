#include "FramesDocument.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ClipParasite.h"
#include "ImageInMaking.h"
#include "format/TrailerCheck.h"
#include "imageio/ClipTiming.h"

namespace gimp_cadrelune {

namespace {

constexpr uint8_t kGapByte = 0xBF;

// Layers of a new image hold 8-bit gamma RGBA, the clip's own bytes.
const Babl* FrameFormat() { return babl_format("R'G'B'A u8"); }

std::string Quote(gimp::ItemId item) { return "layer \"" + gimp::NameOf(item) + "\""; }

std::string Size(int32_t columns, int32_t rows) { return std::to_string(columns) + " x " + std::to_string(rows); }

void CopyRows(const uint8_t* from, int64_t fromStride, uint8_t* to, int64_t toStride, int32_t rows, size_t bytes)
{
    for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(to + r * toStride, from + r * fromStride, bytes);
    }
}

} // namespace

CellSpan LocateSpan(const FrameGrid& grid, const transferbuffer::TransferLayout& layout)
{
    CellSpan span;
    const int32_t top = layout.rect.top;
    const int32_t left = layout.rect.left;
    if (top < 0 || left < 0 || layout.Rows() < 1 || layout.Columns() < 1 || layout.rowStride < layout.Columns() * 4 ||
        !layout.IsPacked()) {
        return span;
    }
    const cadrelune::GridPoint at = grid.At(left, top);
    span.row = static_cast<int32_t>(at.row);
    span.column = static_cast<int32_t>(at.column);
    if (at.band == cadrelune::GridBand::outside || at.row + layout.Rows() > grid.BlockHeight() ||
        left + layout.Columns() > at.runEnd) {
        return span;
    }
    if (at.band == cadrelune::GridBand::gapBand) {
        span.kind = CellSpan::kGap;
        return span;
    }
    span.frame = static_cast<int32_t>(at.gridRow * int64_t{grid.gridColumns} + at.gridColumn);
    span.kind = at.band == cadrelune::GridBand::frame ? CellSpan::kFrame : CellSpan::kEmpty;
    return span;
}

std::string FrameLayerName(int32_t frame, int32_t milliseconds)
{
    return "Frame " + std::to_string(frame) + " (" + std::to_string(milliseconds) + "ms) (replace)";
}

// --- The open --------------------------------------------------------------

FramesTarget::FramesTarget(hostlib::Host& host, std::string filename) : host_(host), filename_(std::move(filename))
{
}

FramesTarget::~FramesTarget() { Flush(); }

bool FramesTarget::Describe(int32_t columns, int32_t rows)
{
    TrailerRecord record{};
    if (!KeptRecord(host_, &record) || !GridOf(record, &grid_) || !grid_.Describes(columns, rows)) {
        refusal_ = "the plug-in described a document of " + Size(columns, rows) +
                   " pixels that is not the grid of its record";
        return false;
    }
    if (grid_.frameHeight < 1) {
        refusal_ = "its frames have no picture rows, only " + std::to_string(grid_.separatorRows) +
                   " separator rows; open it as one image instead";
        return false;
    }
    if (grid_.frameCount > kMostFrameLayers) {
        refusal_ = "it has " + std::to_string(grid_.frameCount) + " frames, and the frames open makes at most " +
                   std::to_string(kMostFrameLayers) + " layers (GIMP slows with every layer it adds); open it "
                   "as one image, its grid, instead";
        return false;
    }
    image_ = gimp::NewImage(grid_.frameWidth, grid_.frameHeight, filename_.c_str());
    if (image_ == gimp::kNoId) {
        refusal_ = "GIMP could not make an image of " + Size(grid_.frameWidth, grid_.frameHeight) + " pixels";
        return false;
    }
    format_ = FrameFormat();
    // The layers' "(Nms)" tags come from the clip's timing, when it has one.
    if (const std::optional<imageio::ClipTiming> timing = imageio::ReadClipTiming(filename_, grid_.frameCount)) {
        durations_ = timing->durations;
    }
    return true;
}

bool FramesTarget::LayersUpTo(int32_t frame)
{
    while (static_cast<int32_t>(layers_.size()) <= frame) {
        const int32_t next = static_cast<int32_t>(layers_.size());
        const int32_t ms = next < static_cast<int32_t>(durations_.size()) ? durations_[static_cast<size_t>(next)]
                                                                           : kFrameMilliseconds;
        const gimp::ItemId layer = gimp::AddLayer(image_, FrameLayerName(next, ms), grid_.frameWidth, grid_.frameHeight);
        if (layer == gimp::kNoId) {
            return false;
        }
        layers_.push_back(layer);
    }
    return true;
}

GeglBuffer* FramesTarget::BufferOf(int32_t frame)
{
    if (frame != bufferFrame_) {
        ReleaseWrittenBuffer(buffer_);
        buffer_ = gimp::BufferOf(layers_[static_cast<size_t>(frame)]);
        bufferFrame_ = frame;
    }
    return buffer_;
}

void FramesTarget::StoreSeparatorRows(int32_t frame, int32_t firstRow, int32_t column,
                                      const transferbuffer::TransferLayout& layout, const uint8_t* rows)
{
    if (frame != separatorFrame_) {
        separatorFrame_ = frame;
        separator_.assign(static_cast<size_t>(SeparatorBytes(grid_)), 0);
        separatorFilled_ = 0;
    }
    const int64_t rowBytes = int64_t{grid_.frameWidth} * 4;
    const int32_t separatorRow = firstRow - grid_.frameHeight;
    const int32_t rowsHere = layout.Rows();
    const size_t bytes = static_cast<size_t>(layout.Columns()) * 4;
    CopyRows(rows, layout.rowStride, separator_.data() + separatorRow * rowBytes + int64_t{column} * 4, rowBytes,
             rowsHere, bytes);
    separatorFilled_ += int64_t{rowsHere} * static_cast<int64_t>(bytes);
    if (separatorFilled_ >= SeparatorBytes(grid_)) {
        gimp::AttachItemParasite(layers_[static_cast<size_t>(frame)], kSeparatorParasite, separator_.data(),
                                 separator_.size());
        separatorFrame_ = -1;
    }
}

int16_t FramesTarget::Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer)
{
    const CellSpan span = LocateSpan(grid_, layout);
    if (span.kind == CellSpan::kGap || span.kind == CellSpan::kEmpty) {
        return 0; // the grid's own filling: nothing of the clip
    }
    if (span.kind != CellSpan::kFrame || image_ == gimp::kNoId) {
        return hostlib::kHostErrorParameter;
    }
    if (!LayersUpTo(span.frame)) {
        refusal_ = "GIMP could not make the layer of frame " + std::to_string(span.frame + 1);
        return hostlib::kHostErrorNoMemory;
    }
    const int32_t pictureRows = std::max(0, std::min(layout.Rows(), grid_.frameHeight - span.row));
    if (pictureRows > 0) {
        const GeglRectangle rect{span.column, span.row, layout.Columns(), pictureRows};
        gegl_buffer_set(BufferOf(span.frame), &rect, 0, format_, buffer, layout.rowStride);
    }
    if (pictureRows < layout.Rows()) {
        transferbuffer::TransferLayout rest = layout;
        rest.rect.top = static_cast<int16_t>(layout.rect.top + pictureRows);
        StoreSeparatorRows(span.frame, span.row + pictureRows, span.column, rest,
                           buffer + static_cast<int64_t>(pictureRows) * layout.rowStride);
    }
    return 0;
}

void FramesTarget::Flush()
{
    ReleaseWrittenBuffer(buffer_);
    bufferFrame_ = -1;
}

void FramesTarget::DeleteImage()
{
    Flush();
    DeleteUnfinishedImage(image_);
}

// --- The save --------------------------------------------------------------

FramesSource::FramesSource(const FrameGrid& grid, std::vector<gimp::ItemId> layersByFrame)
    : grid_(grid), layers_(std::move(layersByFrame))
{
}

FramesSource::~FramesSource() { Release(); }

void FramesSource::Release()
{
    if (buffer_ != nullptr) {
        g_object_unref(buffer_);
        buffer_ = nullptr;
    }
    frame_ = -1;
}

bool FramesSource::Select(int32_t frame)
{
    if (frame == frame_) {
        return true;
    }
    Release();
    const gimp::ItemId layer = layers_[static_cast<size_t>(frame)];
    buffer_ = gimp::BufferOf(layer);
    format_ = gimp::FormatOf(layer);
    separator_.clear();
    if (SeparatorBytes(grid_) > 0) {
        // A frame's separator rows: those the open kept with its layer, else a
        // new layer's own bottom rows, else the colour new --from gives them
        // (transparent black).
        if (!gimp::ItemParasite(layer, kSeparatorParasite, &separator_) ||
            static_cast<int64_t>(separator_.size()) != SeparatorBytes(grid_)) {
            separator_.assign(static_cast<size_t>(SeparatorBytes(grid_)), 0);
            if (gimp::Height(layer) == grid_.BlockHeight()) {
                const GeglRectangle rows{0, grid_.frameHeight, grid_.frameWidth, grid_.separatorRows};
                gegl_buffer_get(buffer_, &rows, 1.0, format_, separator_.data(), int64_t{grid_.frameWidth} * 4,
                                GEGL_ABYSS_NONE);
            }
        }
    }
    frame_ = frame;
    return true;
}

int16_t FramesSource::Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer)
{
    const CellSpan span = LocateSpan(grid_, layout);
    const size_t rowBytes = static_cast<size_t>(layout.Columns()) * 4;
    if (span.kind == CellSpan::kGap || span.kind == CellSpan::kEmpty) {
        const uint8_t fill = span.kind == CellSpan::kGap ? kGapByte : 0;
        for (int32_t r = 0; r < layout.Rows(); ++r) {
            std::memset(buffer + static_cast<int64_t>(r) * layout.rowStride, fill, rowBytes);
        }
        return 0;
    }
    if (span.kind != CellSpan::kFrame || !Select(span.frame)) {
        return hostlib::kHostErrorParameter;
    }
    const int32_t pictureRows = std::max(0, std::min(layout.Rows(), grid_.frameHeight - span.row));
    if (pictureRows > 0) {
        const GeglRectangle rect{span.column, span.row, layout.Columns(), pictureRows};
        gegl_buffer_get(buffer_, &rect, 1.0, format_, buffer, layout.rowStride, GEGL_ABYSS_NONE);
    }
    const int64_t separatorStride = int64_t{grid_.frameWidth} * 4;
    for (int32_t r = pictureRows; r < layout.Rows(); ++r) {
        const int64_t separatorRow = span.row + r - grid_.frameHeight;
        std::memcpy(buffer + static_cast<int64_t>(r) * layout.rowStride,
                    separator_.data() + separatorRow * separatorStride + int64_t{span.column} * 4, rowBytes);
    }
    return 0;
}

// --- The rules of a frames image ---------------------------------------------

std::string CheckFrameLayers(gimp::ImageId image, const FrameGrid& grid, std::vector<gimp::ItemId>* layersByFrame)
{
    std::vector<gimp::ItemId> layers = gimp::Layers(image);
    std::reverse(layers.begin(), layers.end()); // GIMP lists the top layer first
    for (const gimp::ItemId layer : layers) {
        if (gimp::IsGroup(layer)) {
            return Quote(layer) + " is a layer group; the frames are the image's own layers, so merge the group "
                                  "(Layer > Merge Layer Group) or take its layers out of it";
        }
    }
    // Layers added, removed or reordered make a clip of that many frames, in
    // layer order.
    if (layers.empty() || static_cast<int64_t>(layers.size()) > cadrelune::kMostFramesWritten) {
        return "the image has " + std::to_string(layers.size()) + " layers; a clip has 1 to " +
               std::to_string(cadrelune::kMostFramesWritten) + " frames";
    }
    for (size_t k = 0; k < layers.size(); ++k) {
        const gimp::ItemId layer = layers[k];
        const std::string which = Quote(layer) + " (frame " + std::to_string(k) + ", counted from 0 at the bottom)";
        const int32_t columns = gimp::Width(layer);
        const int32_t rows = gimp::Height(layer);
        // A layer may bring its separator rows below its picture.
        const bool withSeparators = grid.separatorRows > 0 && rows == grid.BlockHeight();
        if (columns != grid.frameWidth || (rows != grid.frameHeight && !withSeparators)) {
            return which + " is " + Size(columns, rows) + " pixels; the clip's frames are " +
                   Size(grid.frameWidth, grid.frameHeight) +
                   (grid.separatorRows > 0 ? " (or " + Size(grid.frameWidth, grid.BlockHeight()) +
                                                 " with their separator rows below)"
                                           : "");
        }
        int32_t x = 0;
        int32_t y = 0;
        gimp::Offsets(layer, &x, &y);
        if (x != 0 || y != 0) {
            return which + " is moved to (" + std::to_string(x) + ", " + std::to_string(y) +
                   "); a frame is saved from a layer at (0, 0) (Layer > Layer to Image Size keeps what shows)";
        }
        if (gimp::HasMask(layer)) {
            return which + " has a layer mask; apply or delete it (Layer > Mask)";
        }
        if (!gimp::HasAlpha(layer)) {
            return which + " has no alpha channel, which holds the frame's fourth channel (Layer > Transparency "
                           "> Add Alpha Channel)";
        }
    }
    *layersByFrame = std::move(layers);
    return "";
}

} // namespace gimp_cadrelune
