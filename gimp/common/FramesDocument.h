// A clip's frames held by GIMP as one layer per frame, seen by the plug-in as
// its grid document. The plug-in still reads and writes the grid cell by
// cell; each transfer is mapped to the frame whose cell it covers: the
// picture rows go to and from that frame's layer, the separator rows to and
// from the layer's separator parasite. Gap bands and empty cells have no
// place in a frames image; on opening they are dropped, on saving they are
// made as the grid holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GimpCalls.h"

#include "ClipRecord.h"
#include "hostlib/Document.h"

namespace gimp_cadrelune {

// What one transfer rectangle covers in the grid.
struct CellSpan {
    enum Kind { kFrame, kGap, kEmpty, kOutside } kind = kOutside;
    int32_t frame = 0;   // for kFrame
    int32_t column = 0;  // first column within the frame
    int32_t row = 0;     // first row within the frame block
};

// A transfer must stay within one cell or one gap band.
CellSpan LocateSpan(const FrameGrid& grid, const transferbuffer::TransferLayout& layout);

// GIMP's animation tags: frames play bottom layer first, each for its
// milliseconds (the clip's timing, else 100), each replacing the one before.
constexpr int32_t kFrameMilliseconds = 100;
std::string FrameLayerName(int32_t frame, int32_t milliseconds = kFrameMilliseconds);

// Each layer GIMP adds costs more than the one before (16000 frames take
// ten times as long as 4000, and 40000 do not finish): the frames open
// refuses clips of more frames than this, and names the grid open instead.
constexpr int32_t kMostFrameLayers = 4096;

// The open: creates the image when read start describes the grid, and a layer
// per frame as the frames arrive, in file order, each above the one before.
// A clip of more than kMostFrameLayers frames is refused at read start.
class FramesTarget : public hostlib::Document {
public:
    FramesTarget(hostlib::Host& host, std::string filename);
    ~FramesTarget() override;
    FramesTarget(const FramesTarget&) = delete;
    FramesTarget& operator=(const FramesTarget&) = delete;

    int32_t Columns() const override { return static_cast<int32_t>(grid_.DocumentColumns()); }
    int32_t Rows() const override { return static_cast<int32_t>(grid_.DocumentRows()); }
    bool Describe(int32_t columns, int32_t rows) override;
    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override;
    int16_t Fetch(const transferbuffer::TransferLayout&, uint8_t*) override { return hostlib::kHostErrorParameter; }

    gimp::ImageId Image() const { return image_; }
    int32_t FramesMade() const { return static_cast<int32_t>(layers_.size()); }
    const std::string& Refusal() const { return refusal_; }
    // Hands the last frame's pixels to GIMP.
    void Flush();
    void DeleteImage();

private:
    bool LayersUpTo(int32_t frame);
    GeglBuffer* BufferOf(int32_t frame);
    void StoreSeparatorRows(int32_t frame, int32_t firstRow, int32_t column, const transferbuffer::TransferLayout& layout,
                            const uint8_t* rows);

    hostlib::Host& host_;
    std::string filename_;
    std::string refusal_;
    FrameGrid grid_;
    gimp::ImageId image_ = gimp::kNoId;
    std::vector<gimp::ItemId> layers_; // by frame
    std::vector<int32_t> durations_;   // from the clip's timing, if any
    int32_t bufferFrame_ = -1;
    GeglBuffer* buffer_ = nullptr;
    const Babl* format_ = nullptr;
    // The separator rows of the frame being received, attached once complete.
    int32_t separatorFrame_ = -1;
    std::vector<uint8_t> separator_;
    int64_t separatorFilled_ = 0;
};

// The save: the layers are the frames, bottom layer first, and each carries
// its separator rows. Check before describing it to the plug-in.
class FramesSource : public hostlib::Document {
public:
    FramesSource(const FrameGrid& grid, std::vector<gimp::ItemId> layersByFrame);
    ~FramesSource() override;
    FramesSource(const FramesSource&) = delete;
    FramesSource& operator=(const FramesSource&) = delete;

    int32_t Columns() const override { return static_cast<int32_t>(grid_.DocumentColumns()); }
    int32_t Rows() const override { return static_cast<int32_t>(grid_.DocumentRows()); }
    bool Describe(int32_t, int32_t) override { return false; }
    int16_t Store(const transferbuffer::TransferLayout&, const uint8_t*) override
    {
        return hostlib::kHostErrorParameter;
    }
    int16_t Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer) override;

private:
    bool Select(int32_t frame);
    void Release();

    FrameGrid grid_;
    std::vector<gimp::ItemId> layers_;
    int32_t frame_ = -1;
    GeglBuffer* buffer_ = nullptr;
    const Babl* format_ = nullptr;
    std::vector<uint8_t> separator_;
};

// Why the image's layers cannot be the frames of a clip of its record's
// frame size, naming the layer and what differs; empty when they can (in any
// number: grid.frameCount is not looked at). *layersByFrame gets them bottom
// layer first.
std::string CheckFrameLayers(gimp::ImageId image, const FrameGrid& grid, std::vector<gimp::ItemId>* layersByFrame);

} // namespace gimp_cadrelune
