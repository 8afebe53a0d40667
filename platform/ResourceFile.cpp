/*
 * Walks a compiled resource file entry by entry, comparing type and name, and prefers the United
 * States English version. FindResourceInFile checks an entry's sizes before MatchName reads its
 * two names, type first, each call leaving the offset where the next field begins. A match points
 * into the caller's bytes, so these must outlive it.
 */
#include "platform/ResourceFile.h"

#include <cstring>

namespace platform {

namespace {

constexpr uint16_t kEnglishUnitedStates = 1033;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int.
uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// One field of a header, a 0xFFFF-marked number or a zero-terminated UTF-16
// name, read from [*at, end). Moves *at past it.
bool MatchName(const uint8_t* header, size_t end, size_t* at, ResourceName wanted, bool* matches)
{
    if (end - *at < 2) {
        return false;
    }
    if (Read16(header + *at) == 0xFFFF) {
        if (end - *at < 4) {
            return false;
        }
        *matches = wanted.text == nullptr && Read16(header + *at + 2) == wanted.number;
        *at += 4;
        return true;
    }
    *matches = wanted.text != nullptr;
    // The stored name is read to its zero even after a mismatch, because the next field starts
    // behind it.
    size_t i = 0;
    for (;; ++i) {
        if (end - *at < 2) {
            return false;
        }
        const uint16_t c = Read16(header + *at);
        *at += 2;
        if (c == 0) {
            break;
        }
        // Testing for the wanted name's end first keeps the index from running past its zero.
        if (*matches && (wanted.text[i] == '\0' || static_cast<uint8_t>(wanted.text[i]) != c)) {
            *matches = false;
        }
    }
    // A stored name that is only the beginning of the wanted one, "EXV" for "EXVW", fails here.
    if (*matches && wanted.text[i] != '\0') {
        *matches = false;
    }
    return true;
}

size_t AlignedTo4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

} // namespace

bool FindResourceInFile(const uint8_t* file, size_t fileSize, ResourceName type, ResourceName name,
                        ResourceData* found)
{
    bool haveAnyLanguage = false;
    size_t at = 0;
    while (fileSize - at >= 8) {
        const uint32_t dataSize = Read32(file + at);
        const uint32_t headerSize = Read32(file + at + 4);
        // The header ends with the data version, two 16-bit flags and language
        // fields, the version and the characteristics: 16 bytes after the names.
        if (headerSize < 8 + 4 + 4 + 16 || headerSize > fileSize - at || dataSize > fileSize - at - headerSize) {
            // Damage ends the walk but keeps a match already found in another language.
            return haveAnyLanguage;
        }
        const uint8_t* header = file + at;
        size_t field = 8;
        bool typeMatches = false;
        bool nameMatches = false;
        if (!MatchName(header, headerSize, &field, type, &typeMatches) ||
            !MatchName(header, headerSize, &field, name, &nameMatches)) {
            return haveAnyLanguage;
        }
        field = AlignedTo4(field);
        // The names must not reach into the 16 fixed bytes that end the header.
        if (headerSize - 16 < field) {
            return haveAnyLanguage;
        }
        // The language follows the data version (4 bytes) and the flags (2), so it lies 6 bytes
        // into those 16, 10 before the end.
        const uint16_t language = Read16(header + headerSize - 10);
        if (typeMatches && nameMatches) {
            found->bytes = header + headerSize;
            found->size = dataSize;
            if (language == kEnglishUnitedStates) {
                return true;
            }
            // The walk goes on in case 1033 follows; without it, the last match in the file
            // stands.
            haveAnyLanguage = true;
        }
        // Entries start on four-byte bounds: a header of 32 and 5 bytes of data take 40.
        const size_t next = AlignedTo4(static_cast<size_t>(headerSize) + dataSize);
        if (next > fileSize - at) {
            break;
        }
        at += next;
    }
    return haveAnyLanguage;
}

} // namespace platform
