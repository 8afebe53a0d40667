#include "imageio/RecordText.h"

#include <cstdio>

namespace imageio {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A 16.16 value is an integer over 65536, so a double holds it exactly and
// %.17g prints it without loss.
std::string Fixed16ToText(int32_t value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value) / 65536.0);
    return text;
}

} // namespace

std::string RecordToText(const RecordBytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<RecordBytes> RecordFromText(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos || last - first + 1 != 2 * cadrelune::kTrailerBytes) {
        return std::nullopt;
    }
    RecordBytes bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigit(text[first + 2 * i]);
        const int low = HexDigit(text[first + 2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::string PitchToText(const std::array<int32_t, 2>& pitch)
{
    return "vertical " + Fixed16ToText(pitch[0]) + " horizontal " + Fixed16ToText(pitch[1]);
}

} // namespace imageio
