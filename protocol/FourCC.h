// Four-character codes: 32-bit values whose bytes, read from the most
// significant, spell four characters.
#pragma once

#include <cstdint>

namespace cadrelune {

constexpr int32_t FourCC(const char (&text)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(text[3])));
}

constexpr int32_t kTrailerResourceType = FourCC("CDLs"); // the document resource with the trailer copy
constexpr int32_t kRotationProperty = FourCC("frot");    // the one property the plug-in answers
constexpr int32_t kTrailerSignature = FourCC("Trov");    // the first field of every trailer

static_assert(kTrailerSignature == 0x54726F76);

} // namespace cadrelune
