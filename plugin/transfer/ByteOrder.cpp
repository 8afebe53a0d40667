#include "transfer/ByteOrder.h"

#include "protocol/HostRecords.h"
#include "protocol/Selectors.h"
#include "protocol/WindowsCalls.h"

namespace cadrelune {

namespace {

// Both directions move the bytes in one platform call at the file position
// that the support library's SetFPos and FSWrite share with _lread and _lwrite.
bool ReadExactly(StateRecord& state, void* destination, uint32_t count)
{
    // An error answer differs from count just as a short read does, so both end as
    // resultReadShort.
    if (_lread(state.host().fileRef, destination, count) != count) {
        state.result = resultReadShort;
        return false;
    }
    return true;
}

void WriteExactly(StateRecord& state, const void* source, uint32_t count)
{
    if (_lwrite(state.host().fileRef, static_cast<const char*>(source), count) != count) {
        state.result = resultWriteShort;
    }
}

} // namespace

// Returns 0 when the read fails, which a file may also hold as a real value, so callers must look
// at state.result. The bytes FF FE give -2.
int16_t ReadBigEndian16(StateRecord& state)
{
    uint8_t bytes[2];
    if (!ReadExactly(state, bytes, sizeof bytes)) {
        return 0;
    }
    return static_cast<int16_t>(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]));
}

int32_t ReadBigEndian32(StateRecord& state)
{
    uint8_t bytes[4];
    if (!ReadExactly(state, bytes, sizeof bytes)) {
        return 0;
    }
    // Each byte is widened to unsigned first, so that a top byte of 0x80 or more is not shifted
    // into the sign bit of an int.
    return static_cast<int32_t>((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
                                uint32_t{bytes[3]});
}

void ReadRawBytes(StateRecord& state, void* destination, uint16_t count)
{
    ReadExactly(state, destination, count);
}

void WriteBigEndian16(StateRecord& state, int16_t value)
{
    const auto v = static_cast<uint16_t>(value);
    const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    WriteExactly(state, bytes, sizeof bytes);
}

void WriteBigEndian32(StateRecord& state, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    WriteExactly(state, bytes, sizeof bytes);
}

void WriteRawBytes(StateRecord& state, const void* source, uint16_t count) { WriteExactly(state, source, count); }

} // namespace cadrelune
