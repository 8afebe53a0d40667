#include "format/TrailerBytes.h"

#include <cstring>

#include "protocol/FourCC.h"

namespace cadrelune {

namespace {

uint32_t Big32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void PutBig32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void PutBig16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

bool Fits16(int32_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

} // namespace

TrailerRecord DecodeTrailer(const uint8_t (&b)[kTrailerBytes])
{
    TrailerRecord r{};
    r.signature = static_cast<int32_t>(Big32(b + 0));
    r.frameCount = static_cast<int32_t>(Big32(b + 4));
    r.reservedLong = Big32(b + 8);
    r.frameWidth = static_cast<int16_t>(Big16(b + 12));
    r.frameHeight = static_cast<int16_t>(Big16(b + 14));
    r.separatorRows = static_cast<int16_t>(Big16(b + 16));
    r.reservedShort = Big16(b + 18);
    r.columnGap = static_cast<int16_t>(Big16(b + 20));
    r.gridRows = static_cast<int16_t>(Big16(b + 22));
    r.gridColumns = static_cast<int16_t>(Big16(b + 24));
    for (uint32_t i = 0; i < sizeof r.spareBytes; ++i) {
        r.spareBytes[i] = b[26 + i];
    }
    return r;
}

void EncodeTrailer(const TrailerRecord& r, uint8_t (&b)[kTrailerBytes])
{
    PutBig32(b + 0, static_cast<uint32_t>(r.signature));
    PutBig32(b + 4, static_cast<uint32_t>(r.frameCount));
    PutBig32(b + 8, r.reservedLong);
    PutBig16(b + 12, static_cast<uint16_t>(r.frameWidth));
    PutBig16(b + 14, static_cast<uint16_t>(r.frameHeight));
    PutBig16(b + 16, static_cast<uint16_t>(r.separatorRows));
    PutBig16(b + 18, r.reservedShort);
    PutBig16(b + 20, static_cast<uint16_t>(r.columnGap));
    PutBig16(b + 22, static_cast<uint16_t>(r.gridRows));
    PutBig16(b + 24, static_cast<uint16_t>(r.gridColumns));
    for (uint32_t i = 0; i < sizeof r.spareBytes; ++i) {
        b[26 + i] = r.spareBytes[i];
    }
}

bool IsTrailerSignature(int32_t value) { return value == kTrailerSignature; }

bool NewRecord(int32_t frameCount, int32_t frameWidth, int32_t frameHeight, int32_t separatorRows,
               TrailerRecord& record)
{
    if (!Fits16(frameWidth) || !Fits16(frameHeight) || !Fits16(separatorRows)) {
        return false;
    }
    record = TrailerRecord{};
    record.signature = kTrailerSignature;
    record.frameCount = frameCount;
    record.frameWidth = static_cast<int16_t>(frameWidth);
    record.frameHeight = static_cast<int16_t>(frameHeight);
    record.separatorRows = static_cast<int16_t>(separatorRows);
    return true;
}

int64_t WrittenTailBytes(const TrailerRecord& record) { return int64_t{kTailBytesPerColumn} * record.frameWidth; }

void EncodeTail(const TrailerRecord& record, uint8_t* tail)
{
    const auto zeroBytes = static_cast<size_t>(WrittenTailBytes(record) - kTrailerBytes);
    std::memset(tail, 0, zeroBytes);
    uint8_t trailer[kTrailerBytes];
    EncodeTrailer(record, trailer);
    std::memcpy(tail + zeroBytes, trailer, sizeof trailer);
}

} // namespace cadrelune
