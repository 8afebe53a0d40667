#include "read/ReadHandlers.h"

#include <cstring>

#include "entry/KeptRecord.h"
#include "format/Grid.h"
#include "format/TrailerRecord.h"
#include "protocol/FourCC.h"
#include "protocol/Int16.h"
#include "protocol/Selectors.h"
#include "transfer/PackedLayout.h"
#include "transfer/Trailer.h"

namespace cadrelune {

namespace {

// Leaves a copy of the kept record with the document, from which a later save
// takes the trailer back when the host has no kept record.
void StoreTrailerCopy(StateRecord& state)
{
    HostParamBlock& host = state.host();
    const Handle copy = host.newHandle(kTrailerBytes);
    if (copy == nullptr) {
        state.result = resultNoMemory;
        return;
    }
    std::memcpy(*copy, *host.keptRecord, kTrailerBytes);
    state.result = host.resourceServices->addResource(kTrailerResourceType, copy);
}

void DescribeDocument(StateRecord& state)
{
    HostParamBlock& host = state.host();
    const TrailerRecord& record = KeptRecord(host);
    const int16_t blockHeight = BlockHeight(record);

    host.colourMode = kColourModeRgb;
    host.bitsPerChannel = kBitsPerChannel;
    host.channelCount = kChannelCount;
    host.imageColumns = DocumentColumns(record);
    host.imageRows = DocumentRows(record);
    host.horizontalResolution = kResolution72;
    host.verticalResolution = kResolution72;
    DescribePackedLayout(host, record.frameWidth);
    host.transferRect = Rect16{0, 0, blockHeight, record.frameWidth};
    state.cellRect = host.transferRect;
}

void StartTransfer(StateRecord& state)
{
    const TrailerRecord& record = KeptRecord(state.host());
    state.bufferBytes = (int32_t{record.frameHeight} + int32_t{record.separatorRows}) * record.frameWidth * 4;
    state.bandsLeft = record.gridRows;
    state.cellsLeftInBand = record.gridColumns;
    state.readState = stepCell;
    state.horizontalPitch = Add16(record.frameWidth, record.columnGap);
    state.verticalPitch = BlockHeight(record);
}

// The buffer holds one frame block, and a gap band too: frames narrower than
// the gap would otherwise leave the band's fill running past the buffer.
// bufferBytes stays the block's size, from which file positions are taken.
int32_t BufferAllocationBytes(const StateRecord& state)
{
    const TrailerRecord& record = KeptRecord(state.host());
    if (record.gridColumns <= 1) {
        return state.bufferBytes;
    }
    const int32_t gapBandBytes = int32_t{state.verticalPitch} * record.columnGap * 4;
    return gapBandBytes > state.bufferBytes ? gapBandBytes : state.bufferBytes;
}

void ObtainBuffer(StateRecord& state)
{
    HostParamBlock& host = state.host();
    state.result = host.bufferServices->allocateBuffer(BufferAllocationBytes(state), &state.bufferId);
    // The id alone says whether a buffer exists, whatever the answer.
    if (state.bufferId != 0) {
        host.pixelBuffer = host.bufferServices->lockBuffer(state.bufferId, 1);
    }
}

} // namespace

void ReadStart(StateRecord& state)
{
    HostParamBlock& host = state.host();
    host.pixelBuffer = nullptr;
    if (host.keptRecord != nullptr || EnsureKeptRecord(state) == resultOk) {
        ReadTrailer(state);
    }
    if (state.result != resultOk) {
        return;
    }
    StoreTrailerCopy(state);
    if (state.result != resultOk) {
        return;
    }
    DescribeDocument(state);
    StartTransfer(state);
    ObtainBuffer(state);
}

} // namespace cadrelune
