// Write start (selector 14): checks the document once more, obtains one
// transfer buffer and points the host at the first chunk of frame 0.

#include "entry/KeptRecord.h"
#include "protocol/Int16.h"
#include "protocol/Selectors.h"
#include "transfer/PackedLayout.h"
#include "write/FrameCells.h"
#include "write/RecordCheck.h"
#include "write/SaveHandlers.h"
#include "write/ValidateImage.h"

namespace cadrelune {

namespace {

// The buffer never holds fewer rows than this: the tail's zero run, 64 bytes
// per pixel of frameWidth less the trailer, is written from it.
constexpr int16_t kLeastBufferRows = 16;

// Asks for a whole frame block, halving down to 16 rows while the host
// refuses. Answers the rows of the last attempt; result is its outcome.
int16_t ObtainBuffer(StateRecord& state, const TrailerRecord& record)
{
    BufferServices& buffers = *state.host().bufferServices;
    const int16_t blockHeight = BlockHeight(record);
    int16_t bufferRows = blockHeight >= kLeastBufferRows ? blockHeight : kLeastBufferRows;
    for (;;) {
        state.bufferBytes = MulWrap32(MulWrap32(record.frameWidth, bufferRows), 4);
        state.result = buffers.allocateBuffer(state.bufferBytes, &state.bufferId);
        if (state.result == resultOk || bufferRows <= kLeastBufferRows) {
            return bufferRows;
        }
        // A refusal that still handed out a buffer would be lost to the next
        // attempt's id: give it back before asking for less.
        if (state.bufferId != 0) {
            buffers.freeBuffer(state.bufferId);
            state.bufferId = 0;
        }
        const int16_t half = static_cast<int16_t>(bufferRows >> 1);
        bufferRows = half < kLeastBufferRows ? kLeastBufferRows : half;
    }
}

} // namespace

void WriteStart(StateRecord& state)
{
    HostParamBlock& host = state.host();
    // Without the record that the save check leaves there is nothing to write.
    if (host.keptRecord == nullptr) {
        state.result = resultBadParameters;
        return;
    }
    ValidateImage(state);
    if (state.result != resultOk) {
        return;
    }
    CheckKeptRecord(state);
    if (state.result != resultOk) {
        return;
    }
    const TrailerRecord& record = KeptRecord(host);
    DescribePackedLayout(host, record.frameWidth);

    const int16_t bufferRows = ObtainBuffer(state, record);
    const int16_t blockHeight = BlockHeight(record);
    // What follows is set whatever the allocator said, so that finish finds a
    // consistent state; the buffer exists when an id came back.
    state.chunkRows = blockHeight < bufferRows ? blockHeight : bufferRows;
    state.framesWritten = 0;
    StartFrame(state, record, 0);
    if (state.bufferId != 0) {
        host.pixelBuffer = host.bufferServices->lockBuffer(state.bufferId, 1);
    }
}

} // namespace cadrelune
