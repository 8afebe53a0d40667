// Write continue (selector 15): the whole transfer in one call. Frame by frame
// in file order the host fills the buffer with the frame's cell, chunk by
// chunk, and each chunk goes to the file as it stands; the tail closes the
// file.

#include "entry/KeptRecord.h"
#include "protocol/Int16.h"
#include "protocol/Selectors.h"
#include "protocol/SupportLibrary.h"
#include "transfer/Trailer.h"
#include "write/FrameCells.h"
#include "write/SaveHandlers.h"

namespace cadrelune {

namespace {

// Appends the chunk in transferRect to the file, straight from the buffer.
void WriteChunk(StateRecord& state, const TrailerRecord& record)
{
    HostParamBlock& host = state.host();
    const Rect16& chunk = host.transferRect;
    int32_t count = MulWrap32(MulWrap32(int32_t{chunk.bottom} - int32_t{chunk.top}, record.frameWidth), 4);
    state.result = Low16(FSWrite(host.fileRef, &count, host.pixelBuffer));
}

// After a chunk is in the file: the next chunk, the next frame's cell, or,
// after the last frame, the tail and the end of the transfer.
void MoveOn(StateRecord& state, const TrailerRecord& record)
{
    HostParamBlock& host = state.host();
    if (host.transferRect.bottom != BlockBottom(state)) {
        NextChunk(state);
        return;
    }
    state.framesWritten = Add16(state.framesWritten, 1);
    if (int32_t{state.framesWritten} < record.frameCount) {
        StartFrame(state, record, state.framesWritten);
        return;
    }
    WriteTrailer(state);
    host.transferRect = Rect16{0, 0, 0, 0};
    host.pixelBuffer = nullptr;
}

// Only the low byte of the host's answer counts.
bool CancelAsked(const HostParamBlock& host) { return (host.testCancel() & 0xFF) != 0; }

} // namespace

void WriteContinue(StateRecord& state)
{
    HostParamBlock& host = state.host();
    // Without the record that the save check leaves there is nothing to write.
    if (host.keptRecord == nullptr) {
        state.result = resultBadParameters;
        return;
    }
    if (host.pixelBuffer == nullptr) {
        return;
    }
    const TrailerRecord& record = KeptRecord(host);
    while (state.result == resultOk) {
        if (CancelAsked(host)) {
            state.result = resultCancelled;
            return;
        }
        WriteChunk(state, record);
        if (state.result == resultOk) {
            MoveOn(state, record);
        }
        host.reportProgress(state.framesWritten, record.frameCount);
        if (host.pixelBuffer == nullptr) {
            return;
        }
        if (state.result == resultOk) {
            state.result = host.advanceTransfer();
        }
    }
}

} // namespace cadrelune
