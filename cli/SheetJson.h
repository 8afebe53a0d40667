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

#include "imageio/ClipTiming.h"
#include "imageio/RecordText.h"

namespace cli {

struct SheetDescription {
    std::string image;                            // the image's name as the JSON refers to it
    imageio::RecordBytes record{};                         // as the plug-in left it with the document
    std::optional<std::array<int32_t, 2>> pitch;  // as the plug-in sent it (16.16, vertical first)
    bool array = false;                           // "frames" as an array instead of a hash
    // The form: "texturepacker" (the hash or array above), "aseprite" (each
    // frame's duration, meta.frameTags, meta.layers) or "pixi" (an
    // "animations" map: the whole clip under its name, and each tag).
    std::string format = "texturepacker";
    std::string animation;        // the whole clip's animation name (pixi)
    imageio::ClipTiming timing;            // one duration per frame, and the tags
};

// The sheet formats --sheet-format names.
constexpr const char* kSheetFormats[] = {"texturepacker", "aseprite", "pixi"};

// How the JSON in folder of json refers to image: the path from the JSON's
// folder, as sheet tools write it and engines resolve it.
std::string ImagePathFrom(const std::string& json, const std::string& image);

// The JSON text.
std::string SheetJsonText(const SheetDescription& sheet);
class OutputFile;
// Writes it into the output, which the caller commits.
void WriteSheetJson(OutputFile& output, const SheetDescription& sheet);

// True when the file looks like JSON rather than a clip: a .json name, or a
// first non-blank byte of '{'.
bool LooksLikeSheetJson(const std::string& path);
// The record in a sheet's meta; throws Failure naming the file when it is
// missing or not 72 hexadecimal digits.
imageio::RecordBytes RecordFromSheetJson(const std::string& path);

// The name of frame k of a clip of frames frames: frame-0000.png, ...
std::string FrameFileName(int32_t frame, int32_t frames);

} // namespace cli
