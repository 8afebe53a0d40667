// How the kept record and the frame pitch travel inside an image: as text,
// in a PNG text chunk or a PAM header comment, so that editors that re-save
// the image keep them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "format/TrailerRecord.h"

namespace imageio {

// The keywords of the two texts (PNG tEXt keywords; PAM comments start with them).
inline constexpr const char* kRecordKeyword = "Cadrelune CDLs";
inline constexpr const char* kPitchKeyword = "Cadrelune pitch";

using RecordBytes = std::array<uint8_t, cadrelune::kTrailerBytes>;

// The record's 36 bytes exactly as the "CDLs" resource holds them (native
// byte order), as 72 hexadecimal digits.
std::string RecordToText(const RecordBytes& bytes);
// Answers nothing unless the text is exactly 72 hexadecimal digits (spaces
// around them allowed).
std::optional<RecordBytes> RecordFromText(const std::string& text);

// The pitch pair as the plug-in sent it (16.16 fixed point, vertical first),
// as two exact decimal numbers of pixels.
std::string PitchToText(const std::array<int32_t, 2>& pitch);

} // namespace imageio
