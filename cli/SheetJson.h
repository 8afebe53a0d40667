// Sprite-sheet data beside an opened grid image, in the JSON that sheet
// tools and game engines read (a "frames" hash keyed by name, or an array of
// entries with a "filename"): each frame's rectangle in the image, and in
// "meta" the clip's frame size, separator rows, pitch, grid and its whole
// record, so that the JSON alone can stand in for the image's record when a
// save needs one.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "imageio/RecordText.h"

namespace cli {

struct SheetDescription {
    std::string image;                            // the image's name as the JSON refers to it
    imageio::RecordBytes record{};                         // as the plug-in left it with the document
    std::optional<std::array<int32_t, 2>> pitch;  // as the plug-in sent it (16.16, vertical first)
    bool array = false;                           // "frames" as an array instead of a hash
};

// The JSON text.
std::string SheetJsonText(const SheetDescription& sheet);
// Writes it to path (under a temporary name, renamed when complete).
void WriteSheetJson(const std::string& path, const SheetDescription& sheet);

// True when the file looks like JSON rather than a clip: a .json name, or a
// first non-blank byte of '{'.
bool LooksLikeSheetJson(const std::string& path);
// The record in a sheet's meta; throws Failure naming the file when it is
// missing or not 72 hexadecimal digits.
imageio::RecordBytes RecordFromSheetJson(const std::string& path);

// The name of frame k of a clip of frames frames: frame-0000.png, ...
std::string FrameFileName(int32_t frame, int32_t frames);

} // namespace cli
