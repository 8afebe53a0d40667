// Texts of the form "$$$/Key/Path=Default text", as the plug-in's resources
// hold them. What a person sees is the default text, with "^C" and "^R"
// turned into the rights and registered signs. Portable code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// True for "$$$/", a non-empty key path and "=".
bool IsLocalisationKey(std::u16string_view text);

// The text to show: everything after the first "=" of a keyed text (the text
// as it stands when it carries no key), with the two signs put in.
std::u16string DefaultText(std::u16string_view text);

// The text in 8-bit characters (Latin-1; others become "?"), always
// zero-terminated within bufferSize bytes. Answers the characters written
// without the zero; nothing is written when bufferSize is below 1.
int32_t CopyAsSingleByte(std::u16string_view text, char* buffer, int32_t bufferSize);

// The text in UTF-8, for a terminal.
std::string AsUtf8(std::u16string_view text);

} // namespace platform
