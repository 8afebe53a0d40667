#include "hostlib/UnkeptPixels.h"

#include <algorithm>
#include <cstring>

#include "format/TrailerCheck.h"

namespace hostlib {

namespace {

// The regions are read in strips of whole rows of about this many bytes, so
// that an empty cell as large as a frame block costs no more memory than this.
constexpr int64_t kStripBytes = int64_t{1} << 20;

// A pixel's four channels as one word, channel 0 in the lowest byte.
uint32_t PixelWord(const uint8_t* p)
{
    // Each byte is widened to uint32_t before its shift, since a plain int would overflow for a
    // fourth byte of 128 or more. The result does not depend on the machine's byte order.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string Pixels(int64_t count) { return std::to_string(count) + (count == 1 ? " pixel" : " pixels"); }

std::string At(const UnkeptPlace& place)
{
    return "x " + std::to_string(place.column) + ", y " + std::to_string(place.row);
}

} // namespace

std::string DescribeUnkeptPixels(const UnkeptPixels& found)
{
    if (!found.Any()) {
        return {};
    }
    const int64_t total = found.inGapBands + found.inEmptyCells;
    std::string text = Pixels(total) + (total == 1 ? " lies" : " lie") + " outside the frames and " +
                       (total == 1 ? "is" : "are") + " not kept in the clip: ";
    if (found.inGapBands > 0) {
        const UnkeptPlace& p = found.firstInGapBand;
        text += std::to_string(found.inGapBands) + " in the grey bands between grid columns (the first at " + At(p) +
                ": the band left of grid column " + std::to_string(p.gridColumn) + ", grid row " +
                std::to_string(p.gridRow) + ")";
    }
    if (found.inEmptyCells > 0) {
        const UnkeptPlace& p = found.firstInEmptyCell;
        // Cells are numbered from 0 along the rows: with 4 grid columns, grid row 2 and grid
        // column 1 give cell 2 * 4 + 1 = 9.
        const int64_t cell = int64_t{p.gridRow} * found.gridColumns + p.gridColumn;
        text += found.inGapBands > 0 ? " and " : "";
        text += std::to_string(found.inEmptyCells) + " in the empty cells after the last frame (the first at " +
                At(p) + ": cell " + std::to_string(cell) + ", grid row " + std::to_string(p.gridRow) +
                ", grid column " + std::to_string(p.gridColumn) + ")";
    }
    return text;
}

UnkeptPixelCheck::UnkeptPixelCheck(Document& document, const cadrelune::HostParamBlock& block, bool ignoreAlpha)
    : document_(document), block_(block), ignoreAlpha_(ignoreAlpha)
{
    // The mode, depth and channel count are copied so that code handed this object in place of the
    // document finds the same values.
    colourMode = document.colourMode;
    bitsPerChannel = document.bitsPerChannel;
    channelCount = document.channelCount;
}

// The record is read once, at the first fetch: by then the save check has made
// it the kept record, whichever way it came.
bool UnkeptPixelCheck::TakeGrid()
{
    if (gridTaken_) {
        return haveGrid_;
    }
    gridTaken_ = true;
    if (block_.keptRecord == nullptr || *block_.keptRecord == nullptr) {
        return false;
    }
    const auto& record = *static_cast<const cadrelune::TrailerRecord*>(*block_.keptRecord);
    if (cadrelune::CheckTrailer(record) != cadrelune::TrailerRule::none) {
        return false;
    }
    grid_ = cadrelune::OpenedGrid(record);
    if (!grid_.Describes(document_.Columns(), document_.Rows())) {
        return false;
    }
    rowChecked_.assign(static_cast<size_t>(grid_.gridRows), false);
    found_.gridColumns = grid_.gridColumns;
    haveGrid_ = true;
    return true;
}

int16_t UnkeptPixelCheck::Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer)
{
    if (TakeGrid() && layout.Rows() > 0) {
        const int32_t gridRow = layout.rect.top / grid_.BlockHeight();
        if (gridRow >= 0 && gridRow < grid_.gridRows && !rowChecked_[static_cast<size_t>(gridRow)]) {
            rowChecked_[static_cast<size_t>(gridRow)] = true;
            const int16_t result = CheckGridRow(gridRow);
            if (result != 0) {
                return result;
            }
        }
    }
    return document_.Fetch(layout, buffer);
}

int16_t UnkeptPixelCheck::CheckGridRow(int32_t gridRow)
{
    for (int32_t k = 0; k < grid_.gridColumns; ++k) {
        if (k > 0) {
            const int16_t result = CountRegion(grid_.GapBandAfter(gridRow, k - 1), kGapByte, gridRow, k,
                                               &found_.inGapBands, &found_.firstInGapBand);
            if (result != 0) {
                return result;
            }
        }
        const int64_t cell = int64_t{gridRow} * grid_.gridColumns + k;
        if (cell >= grid_.frameCount) {
            const int16_t result = CountRegion(grid_.Cell(cell), kEmptyByte, gridRow, k, &found_.inEmptyCells,
                                               &found_.firstInEmptyCell);
            if (result != 0) {
                return result;
            }
        }
    }
    return 0;
}

int16_t UnkeptPixelCheck::CountRegion(const cadrelune::GridRect& region, uint8_t expected, int32_t gridRow,
                                      int32_t gridColumn, int64_t* count, UnkeptPlace* first)
{
    // The region lies within the document, whose sizes fit the host's 16 bits.
    const auto left = static_cast<int32_t>(region.left);
    const auto top = static_cast<int32_t>(region.top);
    const auto right = static_cast<int32_t>(region.right);
    const auto bottom = static_cast<int32_t>(region.bottom);
    const int32_t width = right - left;
    const int64_t rowBytes = int64_t{width} * 4;
    const int32_t stripRows = static_cast<int32_t>(std::max<int64_t>(1, kStripBytes / rowBytes));
    strip_.resize(static_cast<size_t>(rowBytes * std::min(stripRows, bottom - top)));
    expectedRow_.assign(static_cast<size_t>(rowBytes), expected);
    for (int32_t y = top; y < bottom; y += stripRows) {
        const int32_t rows = std::min(stripRows, bottom - y);
        transferbuffer::TransferLayout layout{};
        layout.rect = {static_cast<int16_t>(y), static_cast<int16_t>(left), static_cast<int16_t>(y + rows),
                       static_cast<int16_t>(right)};
        layout.rowStride = static_cast<int32_t>(rowBytes);
        layout.pixelStride = 4;
        layout.channelStride = 1;
        layout.firstChannel = 0;
        layout.lastChannel = 3;
        const int16_t result = document_.Fetch(layout, strip_.data());
        if (result != 0) {
            return result;
        }
        // Rows that hold nothing but the expected bytes (the usual case) are
        // passed over with one comparison each.
        const uint32_t mask = ignoreAlpha_ ? 0x00FFFFFFu : 0xFFFFFFFFu; // channel 0 is the lowest byte
        const uint32_t want = (uint32_t{expected} * 0x01010101u) & mask;
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* row = strip_.data() + static_cast<size_t>(r) * static_cast<size_t>(rowBytes);
            if (!ignoreAlpha_ && std::memcmp(row, expectedRow_.data(), static_cast<size_t>(rowBytes)) == 0) {
                continue;
            }
            for (int32_t x = 0; x < width; ++x) {
                if ((PixelWord(row + static_cast<size_t>(x) * 4) & mask) == want) {
                    continue;
                }
                if (*count == 0) {
                    *first = {left + x, y + r, gridRow, gridColumn};
                }
                ++*count;
            }
        }
    }
    return 0;
}

} // namespace hostlib
