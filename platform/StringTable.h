// The Windows string-table form: block n holds the strings 16 x (n - 1) to
// 16 x (n - 1) + 15, each a 16-bit character count and that many UTF-16
// characters. Portable code: a damaged block yields no string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The block that holds a string id.
uint16_t StringBlockOf(uint32_t stringId);

// The string of that id from its block; false when the block is too short
// for it. An empty entry gives an empty string.
bool StringFromBlock(const uint8_t* block, size_t blockSize, uint32_t stringId, std::u16string* text);

} // namespace platform
