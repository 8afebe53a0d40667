// The dialog description language of a plug-in's "EXVW" resources: the bytes
// FD FF, a text of single-byte characters, one zero byte. The text is one
// element:
//
//   element   = word "(" [attribute {"," attribute}] ")" ("{" {element} "}" | ";")
//   attribute = word ":" value
//   value     = word | number | "'" localisation key "'"
//
// with blanks and tabs between tokens. Portable code that reads nothing
// outside the bytes it is given, whatever they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct DescriptionAttribute {
    std::string name;
    std::string value; // a quoted value without its quotes
    bool quoted = false;
};

struct DescriptionElement {
    std::string kind;
    std::vector<DescriptionAttribute> attributes;
    std::vector<DescriptionElement> children;
    bool hasBlock = false; // "{...}" rather than ";"

    // The value of the named attribute, or null.
    const DescriptionAttribute* Attribute(const std::string& name) const;
};

// Limits past which a description is refused rather than built: they keep
// the recursion shallow and every coordinate of the template within 16 bits.
inline constexpr int kMaxDescriptionDepth = 16;
inline constexpr size_t kMaxDescriptionElements = 256;

// Parses a whole resource. False for anything malformed: a missing prefix or
// zero byte, a stray character, an unclosed quote, bracket or brace, a quoted
// text that is not a localisation key, or a description past the limits.
bool ParseDialogDescription(const uint8_t* resource, size_t size, DescriptionElement* root);

} // namespace platform
