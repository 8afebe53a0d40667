#include "read/ReadHandlers.h"

#include <cstring>

#include "entry/KeptRecord.h"
#include "format/TrailerRecord.h"
#include "protocol/Int16.h"
#include "protocol/Selectors.h"
#include "protocol/SupportLibrary.h"
#include "read/FramePitch.h"

namespace cadrelune {

namespace {

constexpr uint8_t kGapBandByte = 0xBF;

bool CancelRequested(const HostParamBlock& host) { return (host.testCancel() & 0xFF) != 0; }

// Loads frame index into the buffer with one seek and one read, or zero bytes
// for a cell past the last frame.
void LoadCell(StateRecord& state, int32_t index)
{
    HostParamBlock& host = state.host();
    if (index < KeptRecord(host).frameCount) {
        // Frame blocks lie back to back from the start of the file: with 480-byte blocks, frame 3
        // begins at byte 1440.
        state.result = Low16(SetFPos(host.fileRef, kFromStart, MulWrap32(index, state.bufferBytes)));
        if (state.result == resultOk) {
            int32_t count = state.bufferBytes;
            state.result = Low16(FSRead(host.fileRef, &count, host.pixelBuffer));
        }
    } else {
        std::memset(host.pixelBuffer, 0, static_cast<size_t>(state.bufferBytes));
    }
}

// Hands the loaded cell over and moves cellRect to the next cell: right along
// the grid row, or to the start of the next grid row after its last cell.
void AdvanceToNextCell(StateRecord& state)
{
    HostParamBlock& host = state.host();
    const TrailerRecord& record = KeptRecord(host);
    // Copied before cellRect moves on, because the host still needs the position of the cell just
    // loaded.
    host.transferRect = state.cellRect;

    Rect16 next = state.cellRect;
    const int16_t step = Add16(Sub16(next.right, next.left), record.columnGap);
    next.left = Add16(next.left, step);
    next.right = Add16(next.right, step);
    host.rowStride = int32_t{Sub16(next.right, next.left)} * 4;

    state.cellsLeftInBand = Sub16(state.cellsLeftInBand, 1);
    if (state.cellsLeftInBand == 0) {
        const int16_t height = Sub16(next.bottom, next.top);
        // Undoes the shift made above: with width 100 and gap 8, a last cell at 216 to 316 has
        // become 324 to 424 and now returns to 0 to 100.
        next.right = Sub16(next.right, next.left);
        next.left = 0;
        next.top = Add16(next.top, height);
        next.bottom = Add16(next.bottom, height);
        state.cellsLeftInBand = record.gridColumns;
        state.bandsLeft = Sub16(state.bandsLeft, 1);
        state.readState = state.bandsLeft == 0 ? stepDone : stepCell;
    } else {
        state.readState = stepGapBand;
    }
    state.cellRect = next;
}

void CellStep(StateRecord& state)
{
    HostParamBlock& host = state.host();
    const TrailerRecord& record = KeptRecord(host);
    // Taken before AdvanceToNextCell changes the counters. With 2 rows of 3 columns, the first
    // cell gives (2 - 2 + 1) * 3 - 3 = 0 and the last (2 - 1 + 1) * 3 - 1 = 5.
    const int32_t index = (int32_t{record.gridRows} - state.bandsLeft + 1) * record.gridColumns - state.cellsLeftInBand;
    LoadCell(state, index);
    if (state.result == resultOk) {
        AdvanceToNextCell(state);
    }
    host.reportProgress(index + 1, int32_t{record.gridColumns} * record.gridRows);
}

// The band between the cell just delivered and cellRect, the next one.
void GapBandStep(StateRecord& state)
{
    HostParamBlock& host = state.host();
    const Rect16& cell = state.cellRect;
    const int16_t gap = KeptRecord(host).columnGap;
    // The band ends where the next cell starts: for a cell at 108 and a gap of 8 it covers columns
    // 100 to 108.
    host.transferRect = Rect16{cell.top, Sub16(cell.left, gap), cell.bottom, cell.left};
    host.rowStride = int32_t{gap} * 4;
    const int32_t bytes = int32_t{Sub16(cell.bottom, cell.top)} * host.rowStride;
    std::memset(host.pixelBuffer, kGapBandByte, static_cast<size_t>(bytes));
    state.readState = stepCell;
}

void PerformStep(StateRecord& state)
{
    switch (state.readState) {
    case stepCell: CellStep(state); break;
    case stepGapBand: GapBandStep(state); break;
    default: SendFramePitch(state); break;
    }
}

} // namespace

void ReadContinue(StateRecord& state)
{
    HostParamBlock& host = state.host();
    // Null when no buffer was locked or the done step has already run; result then stays as it is.
    if (host.pixelBuffer == nullptr) {
        return;
    }
    while (state.result == resultOk) {
        if (CancelRequested(host)) {
            state.result = resultCancelled;
            return;
        }
        PerformStep(state);
        // After the done step there is no piece left to hand over, so advanceTransfer is not
        // called.
        if (host.pixelBuffer == nullptr) {
            return;
        }
        if (state.result == resultOk) {
            state.result = host.advanceTransfer();
        }
    }
}

} // namespace cadrelune
