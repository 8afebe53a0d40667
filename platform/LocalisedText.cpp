/*
 * Turns a keyed resource text into what a person reads, and that into bytes. DefaultText asks
 * IsLocalisationKey whether there is a key to cut off, then replaces the caret marks.
 * CopyAsSingleByte and AsUtf8 convert the text exactly as given, so a key has to be removed before
 * they are called.
 */
#include "platform/LocalisedText.h"

namespace platform {

namespace {
constexpr char16_t kRightsSign = 0x00A9;
constexpr char16_t kRegisteredSign = 0x00AE;
} // namespace

bool IsLocalisationKey(std::u16string_view text)
{
    if (text.substr(0, 4) != u"$$$/") {
        return false;
    }
    const size_t equals = text.find(u'=');
    // An equals sign at index 4 means an empty path, so "$$$/=x" counts as plain text.
    return equals != std::u16string_view::npos && equals > 4;
}

std::u16string DefaultText(std::u16string_view text)
{
    if (IsLocalisationKey(text)) {
        // The first "=" ends the key: "$$$/A=b=c" leaves "b=c".
        text.remove_prefix(text.find(u'=') + 1);
    }
    std::u16string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A caret at the very end, or before another letter, is copied as it stands.
        if (text[i] == u'^' && i + 1 < text.size() && (text[i + 1] == u'C' || text[i + 1] == u'R')) {
            shown.push_back(text[i + 1] == u'C' ? kRightsSign : kRegisteredSign);
            ++i;
        } else {
            shown.push_back(text[i]);
        }
    }
    return shown;
}

int32_t CopyAsSingleByte(std::u16string_view text, char* buffer, int32_t bufferSize)
{
    if (buffer == nullptr || bufferSize < 1) {
        return 0;
    }
    // One byte is kept for the zero: with bufferSize 4, "Hello" becomes "Hel" and the answer is 3.
    const size_t room = static_cast<size_t>(bufferSize) - 1;
    const size_t count = text.size() < room ? text.size() : room;
    for (size_t i = 0; i < count; ++i) {
        buffer[i] = static_cast<char>(text[i] <= 0xFF ? text[i] : u'?');
    }
    buffer[count] = '\0';
    return static_cast<int32_t>(count);
}

std::string AsUtf8(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: 0x00A9 becomes 0xC2 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Surrogate halves are shown as they stand; the resources hold none.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace platform
