// The calls into GIMP that the common part of the plug-in makes, on images
// and items named by their IDs, which every GIMP version keeps. Each GIMP
// version's part defines them with its own libgimp; nothing here depends on
// one, so the opens, the saves, the previews and the about box are written
// once. Pixels go through GEGL buffers, which both versions share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gegl.h>

typedef struct _GtkWindow GtkWindow;

namespace gimp_cadrelune::gimp {

using ImageId = int32_t;
using ItemId = int32_t;
constexpr int32_t kNoId = -1;

// The largest width or height of an image GIMP holds.
int32_t MaxImageSize();

// A new RGB image of 8-bit channels with its undo off (an open turns it on
// when done), named after the file it is opened from (none: nullptr); kNoId
// when GIMP could not make it.
ImageId NewImage(int32_t columns, int32_t rows, const char* filename);
// A new RGBA layer at full opacity in normal mode, put on top of the image's
// layers; kNoId when GIMP could not make or insert it.
ItemId AddLayer(ImageId image, const std::string& name, int32_t columns, int32_t rows);
void DeleteImage(ImageId image);
void EnableUndo(ImageId image);
void SetResolution(ImageId image, double horizontal, double vertical);
void SetGrid(ImageId image, double horizontalSpacing, double verticalSpacing);
// The image's layers, top layer first.
std::vector<ItemId> Layers(ImageId image);

ImageId ImageOf(ItemId item);
std::string NameOf(ItemId item);
bool IsGroup(ItemId item);
bool HasMask(ItemId layer);
bool HasAlpha(ItemId drawable);
int32_t Width(ItemId drawable);
int32_t Height(ItemId drawable);
void Offsets(ItemId drawable, int32_t* x, int32_t* y);
// A drawable's colour mode as the host describes it: 1 grey, 2 indexed, 3 RGB.
int16_t ColourMode(ItemId drawable);
// The bits of each channel of the image's precision.
int16_t BitsPerChannel(ImageId image);
// The drawable's pixels (the caller unrefs the buffer) and their format.
GeglBuffer* BufferOf(ItemId drawable);
const Babl* FormatOf(ItemId drawable);

// Persistent parasites: false when there is none of that name.
bool ImageParasite(ImageId image, const char* name, std::vector<uint8_t>* data);
void AttachImageParasite(ImageId image, const char* name, const void* data, size_t size);
bool ItemParasite(ItemId item, const char* name, std::vector<uint8_t>* data);
void AttachItemParasite(ItemId item, const char* name, const void* data, size_t size);

void StartProgress(const std::string& text);
void UpdateProgress(double fraction);
// A message for the user: a dialog, or the log in batch mode.
void Message(const std::string& text);
// The file's name as a message shows it.
std::string DisplayName(const char* filename);
// The file the image was opened or imported from, as GIMP keeps it; empty
// when it has none.
std::string SourceFileOf(ImageId image);

// Sets up GIMP's interface library before the plug-in's first window.
void StartInterface();
// Keeps a dialog of the plug-in above GIMP's window.
void KeepAboveGimp(GtkWindow* window);

} // namespace gimp_cadrelune::gimp
