#include "transfer/Trailer.h"

#include <cstring>

#include "entry/KeptRecord.h"
#include "format/Grid.h"
#include "format/TrailerCheck.h"
#include "format/TrailerRecord.h"
#include "protocol/FourCC.h"
#include "protocol/Int16.h"
#include "protocol/Selectors.h"
#include "protocol/SupportLibrary.h"
#include "transfer/ByteOrder.h"

namespace cadrelune {

namespace {

// Reads the trailer's fields in file order straight into the record, stopping
// at the first short read; the fields read before it stay.
void ReadFields(StateRecord& state, TrailerRecord& record)
{
    // A failed integer read stores 0 in its field before the check after it returns.
    record.signature = ReadBigEndian32(state);
    if (state.result != resultOk) return;
    record.frameCount = ReadBigEndian32(state);
    if (state.result != resultOk) return;
    record.reservedLong = static_cast<uint32_t>(ReadBigEndian32(state));
    if (state.result != resultOk) return;
    record.frameWidth = ReadBigEndian16(state);
    if (state.result != resultOk) return;
    record.frameHeight = ReadBigEndian16(state);
    if (state.result != resultOk) return;
    record.separatorRows = ReadBigEndian16(state);
    if (state.result != resultOk) return;
    record.reservedShort = static_cast<uint16_t>(ReadBigEndian16(state));
    if (state.result != resultOk) return;
    record.columnGap = ReadBigEndian16(state);
    if (state.result != resultOk) return;
    record.gridRows = ReadBigEndian16(state);
    if (state.result != resultOk) return;
    record.gridColumns = ReadBigEndian16(state);
    if (state.result != resultOk) return;
    ReadRawBytes(state, record.spareBytes, sizeof record.spareBytes);
}

// Must keep the order and widths of ReadFields, or saved clips no longer read back. The ten
// integers take 26 bytes, and the spare bytes follow them. Reserved values go out as the record
// holds them.
void WriteFields(StateRecord& state, const TrailerRecord& record)
{
    WriteBigEndian32(state, record.signature);
    if (state.result != resultOk) return;
    WriteBigEndian32(state, record.frameCount);
    if (state.result != resultOk) return;
    WriteBigEndian32(state, static_cast<int32_t>(record.reservedLong));
    if (state.result != resultOk) return;
    WriteBigEndian16(state, record.frameWidth);
    if (state.result != resultOk) return;
    WriteBigEndian16(state, record.frameHeight);
    if (state.result != resultOk) return;
    WriteBigEndian16(state, record.separatorRows);
    if (state.result != resultOk) return;
    WriteBigEndian16(state, static_cast<int16_t>(record.reservedShort));
    if (state.result != resultOk) return;
    WriteBigEndian16(state, record.columnGap);
    if (state.result != resultOk) return;
    WriteBigEndian16(state, record.gridRows);
    if (state.result != resultOk) return;
    WriteBigEndian16(state, record.gridColumns);
    if (state.result != resultOk) return;
    WriteRawBytes(state, record.spareBytes, sizeof record.spareBytes);
}

} // namespace

// Overwrites the kept record in place, so a trailer that is refused still leaves its fields there.
// Callers must go by state.result before they use the record.
void ReadTrailer(StateRecord& state)
{
    HostParamBlock& host = state.host();
    state.result = Low16(SetFPos(host.fileRef, kFromEnd, -kTrailerBytes));
    if (state.result != resultOk) {
        state.result = resultCannotRead;
        return;
    }

    TrailerRecord& record = KeptRecord(host);
    ReadFields(state, record);
    if (state.result != resultOk) {
        // Replaces the short-read code, so a failed seek, a short read and a refused trailer all
        // reach the caller as the same result.
        state.result = resultCannotRead;
        return;
    }
    // A trailer comes from a file anyone can make: one whose sizes would wrap
    // the document's 16-bit size, a 32-bit file offset or the grid division is
    // refused before anything is sized from it.
    if (CheckTrailer(record) != TrailerRule::none) {
        state.result = resultCannotRead;
        return;
    }

    // Unlike the failures above, a failed rewind keeps the seek's own code, and the grid is then
    // not derived.
    state.result = Low16(SetFPos(host.fileRef, kFromStart, 0));
    if (state.result != resultOk) {
        return;
    }
    DeriveGrid(record);
}

// Writes at the current file position without a seek, so the frame data must already have been
// written up to that point. It also overwrites the start of the transfer buffer.
void WriteTrailer(StateRecord& state)
{
    HostParamBlock& host = state.host();
    const TrailerRecord& record = KeptRecord(host);

    // The zero run comes from the write handler's transfer buffer, which always
    // holds at least the whole tail.
    int32_t zeroBytes = int32_t{record.frameWidth} * kTailBytesPerColumn - kTrailerBytes;
    // The zeros and the trailer together fill frameWidth * kTailBytesPerColumn bytes, which keeps
    // the tail's size a multiple of the frame width.
    std::memset(host.pixelBuffer, 0, static_cast<size_t>(zeroBytes));
    state.result = Low16(FSWrite(host.fileRef, &zeroBytes, host.pixelBuffer));
    if (state.result != resultOk) {
        return;
    }
    WriteFields(state, record);
}

// With a record already present it returns state.result unchanged, so a failure left by an earlier
// step comes back as the answer here too.
int16_t EnsureKeptRecord(StateRecord& state)
{
    HostParamBlock& host = state.host();
    if (host.keptRecord != nullptr) {
        return state.result;
    }
    const Handle handle = host.newHandle(kTrailerBytes);
    // Stored before the null check: after a failed allocation keptRecord stays null, and a later
    // call tries again.
    host.keptRecord = handle;
    if (handle == nullptr) {
        state.result = resultNoMemory;
        return state.result;
    }
    // Clears the new block, so that fields nobody has filled yet read as 0.
    std::memset(*handle, 0, kTrailerBytes);
    return state.result;
}

} // namespace cadrelune
