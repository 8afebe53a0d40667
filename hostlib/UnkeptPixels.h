// The pixels of a document that a clip cannot keep: the grey bands between
// grid columns, which an open fills with 0xBF, and the cells past the last
// frame, which it leaves zero. A save never asks for either, so paint there
// would vanish without a word; the host looks at them itself, grid row by grid
// row as the save reaches it, through the same document the save reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/GridCells.h"
#include "protocol/HostRecords.h"
#include "hostlib/Document.h"

namespace hostlib {

// The byte every channel of a gap band holds, and of an empty cell.
constexpr uint8_t kGapByte = 0xBF;
constexpr uint8_t kEmptyByte = 0x00;

// The first pixel of one kind that differs: its place in the document and the
// grid cell it lies in (for a gap band, the cell to the band's right).
struct UnkeptPlace {
    int32_t column = 0;
    int32_t row = 0;
    int32_t gridRow = 0;
    int32_t gridColumn = 0;
};

struct UnkeptPixels {
    int64_t inGapBands = 0;
    int64_t inEmptyCells = 0;
    UnkeptPlace firstInGapBand;
    UnkeptPlace firstInEmptyCell;
    int32_t gridColumns = 0; // to number the cells

    bool Any() const { return inGapBands > 0 || inEmptyCells > 0; }
};

// One sentence for a person: how many pixels, and where the first of each kind
// lies. Empty when there are none.
std::string DescribeUnkeptPixels(const UnkeptPixels& found);

// Stands for the document during a save: forwards every fetch to it and, on
// the first fetch in a grid row, first counts that row's unkept pixels. The
// grid is the one the kept record implies (the record behind keptRecord when
// the write begins); without a record that makes a grid of the document's size
// nothing is counted.
class UnkeptPixelCheck : public Document {
public:
    // ignoreAlpha: the document's fourth channel was made up by the host (an
    // image without alpha saved as if it had one), so only the colours count.
    UnkeptPixelCheck(Document& document, const cadrelune::HostParamBlock& block, bool ignoreAlpha = false);

    int32_t Columns() const override { return document_.Columns(); }
    int32_t Rows() const override { return document_.Rows(); }
    bool Describe(int32_t, int32_t) override { return false; }
    int16_t Store(const transferbuffer::TransferLayout&, const uint8_t*) override { return kHostErrorParameter; }
    int16_t Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer) override;

    const UnkeptPixels& Found() const { return found_; }

private:
    bool TakeGrid();
    int16_t CheckGridRow(int32_t gridRow);
    int16_t CountRegion(const cadrelune::GridRect& region, uint8_t expected, int32_t gridRow, int32_t gridColumn,
                        int64_t* count, UnkeptPlace* first);

    Document& document_;
    const cadrelune::HostParamBlock& block_;
    bool ignoreAlpha_;
    bool gridTaken_ = false;
    bool haveGrid_ = false;
    cadrelune::FrameGrid grid_;
    std::vector<bool> rowChecked_;
    std::vector<uint8_t> strip_;
    std::vector<uint8_t> expectedRow_;
    UnkeptPixels found_;
};

} // namespace hostlib
