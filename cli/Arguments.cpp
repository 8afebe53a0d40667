#include "cli/Arguments.h"

#include "cli/VideoInput.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

// The whole text as a decimal integer, or nothing (no sign but '-', no
// fraction, no trailing letters, no overflow).
std::optional<int64_t> ParseInteger(const std::string& text)
{
    // strtoll would stop at the start of an empty text, which is also its end, and the check below
    // would accept it as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // errno tells of overflow, and end falls short of the text's end for "12x". Leading blanks
    // need their own test because strtoll skips them.
    if (errno != 0 || end != text.c_str() + text.size() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    return static_cast<int64_t>(value);
}

std::optional<double> ParseNumber(const std::string& text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan", and turns "1e999" into infinity; the finite test refuses all
    // three.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// 0.02, 1000, 1e-05: as short as the value allows.
std::string Shortest(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// 33554432 bytes as "32 MiB", when it is a whole number of them.
std::string Bytes(int64_t bytes)
{
    if (bytes == 0) {
        return "0";
    }
    static const char* const units[] = {"GiB", "MiB", "KiB"};
    // Units and scale step down together, so the largest unit that divides evenly wins: 33554432
    // is below 1 GiB and gives 32 at 2^20, while 1536 fits no unit and stays "1536 bytes".
    int64_t scale = int64_t{1} << 30;
    for (const char* unit : units) {
        if (bytes >= scale && bytes % scale == 0) {
            return std::to_string(bytes / scale) + " " + unit;
        }
        scale >>= 10;
    }
    return std::to_string(bytes) + " bytes";
}

// A value from low to high, parsed by parse; kind names what the text must
// be: "a whole number", "a number".
template <typename T>
CLI::Validator InRange(T low, T high, const std::string& range, std::optional<T> (*parse)(const std::string&),
                       const char* kind)
{
    // The lambda copies what it captures, since the validator is used after this function has
    // returned.
    return CLI::Validator(
        [low, high, range, parse, kind](std::string& input) -> std::string {
            const std::optional<T> value = parse(input);
            if (!value) {
                return input + " is not " + kind + " (" + range + ")";
            }
            if (*value < low || *value > high) {
                return input + " is not in " + range;
            }
            return {};
        },
        range);
}

} // namespace

CLI::Validator IntegerRange(int64_t low, int64_t high)
{
    return InRange(low, high, std::to_string(low) + ".." + std::to_string(high), &ParseInteger, "a whole number");
}

CLI::Validator NumberRange(double low, double high)
{
    return InRange(low, high, Shortest(low) + ".." + Shortest(high), &ParseNumber, "a number");
}

// Needs its own validator because zero itself is refused, whereas InRange accepts its lower bound.
CLI::Validator PositiveNumber()
{
    return CLI::Validator(
        [](std::string& input) -> std::string {
            const std::optional<double> value = ParseNumber(input);
            if (!value) {
                return input + " is not a number";
            }
            if (*value <= 0) {
                return input + " is not more than 0";
            }
            return {};
        },
        "> 0");
}

CLI::Validator StartTime()
{
    return CLI::Validator(
        [](std::string& input) -> std::string {
            return ParseStartTime(input) ? "" : input + " is not seconds (1.5) or [HH:]MM:SS[.fraction]";
        },
        "TIME");
}

// Splits the text into leading digits and an upper-cased suffix that must match a unit whole. "32
// MiB" gives 32 and "MIB", so 33554432; "1.5G" leaves ".5G", which matches nothing, and a sign
// leaves no digits.
std::optional<int64_t> ParseByteSize(const std::string& text)
{
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    // Fifteen digits stay far below the 64-bit limit, so the strtoll below cannot overflow.
    if (digits == 0 || digits > 15) {
        return std::nullopt;
    }
    const int64_t number = std::strtoll(text.substr(0, digits).c_str(), nullptr, 10);
    std::string suffix;
    for (size_t i = digits; i < text.size(); ++i) {
        suffix += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    if (!suffix.empty() && suffix[0] == ' ') {
        suffix.erase(0, 1);
    }
    static const struct {
        const char* suffix;
        int64_t bytes;
    } kUnits[] = {
        {"", 1},
        {"B", 1},
        {"K", int64_t{1} << 10},
        {"KIB", int64_t{1} << 10},
        {"KB", 1000},
        {"M", int64_t{1} << 20},
        {"MIB", int64_t{1} << 20},
        {"MB", 1000 * 1000},
        {"G", int64_t{1} << 30},
        {"GIB", int64_t{1} << 30},
        {"GB", 1000 * 1000 * 1000},
    };
    for (const auto& unit : kUnits) {
        if (suffix == unit.suffix) {
            // Dividing the limit tests for overflow before it can happen: with G, the largest
            // number accepted is 8589934591.
            if (number > INT64_MAX / unit.bytes) {
                return std::nullopt;
            }
            return number * unit.bytes;
        }
    }
    return std::nullopt;
}

CLI::Validator ByteSize(int64_t low, int64_t high)
{
    const std::string range = Bytes(low) + ".." + Bytes(high);
    return CLI::Validator(
        [low, high, range](std::string& input) -> std::string {
            const std::optional<int64_t> bytes = ParseByteSize(input);
            if (!bytes) {
                return input + " is not a size: give bytes, or a number with K, M or G (KiB, MiB, GiB; KB, MB, GB "
                               "for 1000s)";
            }
            if (*bytes < low || *bytes > high) {
                return input + " is not in " + range;
            }
            // CLI11 goes on with the changed text, so an option given "32M" converts "33554432" as
            // a plain integer.
            input = std::to_string(*bytes);
            return {};
        },
        range);
}

} // namespace cli
