/*
 * Locates a string by its id: the upper bits choose the block, the low four bits the entry within
 * it.
 */
#include "platform/StringTable.h"

namespace platform {

// Id 35 lies in block 3, as entry 3.
uint16_t StringBlockOf(uint32_t stringId) { return static_cast<uint16_t>((stringId >> 4) + 1); }

bool StringFromBlock(const uint8_t* block, size_t blockSize, uint32_t stringId, std::u16string* text)
{
    size_t at = 0;
    // Entries vary in length, so the earlier ones must be stepped over one by one.
    for (uint32_t entry = 0; entry <= (stringId & 15); ++entry) {
        if (blockSize - at < 2) {
            return false;
        }
        const size_t length = static_cast<size_t>(block[at] | (block[at + 1] << 8));
        at += 2;
        // Compares whole characters left with the count.
        if ((blockSize - at) / 2 < length) {
            return false;
        }
        if (entry == (stringId & 15)) {
            text->clear();
            for (size_t i = 0; i < length; ++i) {
                text->push_back(static_cast<char16_t>(block[at + 2 * i] | (block[at + 2 * i + 1] << 8)));
            }
            return true;
        }
        at += 2 * length;
    }
    return false;
}

} // namespace platform
