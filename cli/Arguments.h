// Checks for the numbers a person types on the command line, with messages
// in their terms: integer ranges as integers, sizes with the usual suffixes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace cli {

// A whole number from low to high: "--frames: 0 is not in 1..32767".
CLI::Validator IntegerRange(int64_t low, int64_t high);

// A number from low to high, fractions allowed: "--fps: 0 is not in 0.02..1000".
CLI::Validator NumberRange(double low, double high);
// A number above zero: "--fps: 0 is not more than 0".
CLI::Validator PositiveNumber();

// A point in a video: seconds, or [HH:]MM:SS[.fraction].
CLI::Validator StartTime();

// A size in bytes from low to high: plain bytes, or a number with K, M or G
// (or KiB, MiB, GiB: 1024, 1024^2, 1024^3 bytes) or KB, MB, GB (1000s); the
// option then holds the bytes. "--image-memory: 32Q is not a size (...)".
CLI::Validator ByteSize(int64_t low, int64_t high);

// The bytes a size stands for, or nothing when it is not one (or the number
// is too large to count).
std::optional<int64_t> ParseByteSize(const std::string& text);

} // namespace cli
