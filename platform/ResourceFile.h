// Resources in the compiled resource file format (.res): a run of entries,
// each a header naming type, name and language, then the data, both aligned
// to four bytes. Portable code: every offset is checked against the size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A resource type or name: a number, or (when text is set) a name in upper
// case ASCII, as the resource compiler stores user-defined types.
struct ResourceName {
    uint16_t number = 0;
    const char* text = nullptr;
};

inline constexpr ResourceName kStringTableType{6, nullptr};

struct ResourceData {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// Finds the resource of that type and name in language 1033, or failing that
// in any language. Answers false when the file holds none or is damaged
// before it.
bool FindResourceInFile(const uint8_t* file, size_t fileSize, ResourceName type, ResourceName name,
                        ResourceData* found);

} // namespace platform
