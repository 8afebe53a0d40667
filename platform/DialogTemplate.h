// In-memory Windows dialog templates (DLGTEMPLATE followed by one
// DLGITEMTEMPLATE per control, the form DialogBoxIndirectParam takes), built
// from a parsed dialog description, and read back. Portable code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DialogDescription.h"
#include "platform/ResourceFile.h"

namespace platform {

// The dialog's controls: every "static_text" with its default text, placed
// by the "placement" of the elements that hold it (place_column: one under
// the other; place_row: side by side) and "child_horizontal" (align_center
// centres a column's children), and an OK button under them. The caption is
// the default text of the dialog's "name". An empty answer when the root is
// not a "dialog" or the layout would not fit a template's 16-bit coordinates.
std::vector<uint8_t> BuildDialogTemplate(const DescriptionElement& dialog);

struct TemplateControl {
    uint16_t windowClass = 0; // 0x0080 button, 0x0082 static, 0 another
    uint16_t id = 0;
    int16_t x = 0, y = 0, width = 0, height = 0;
    std::u16string text;
};

struct DialogTemplateContents {
    uint32_t style = 0;
    int16_t width = 0, height = 0;
    std::u16string caption;
    std::vector<TemplateControl> controls;
};

// Reads a template of this form back; false when it is cut short.
bool ReadDialogTemplate(const uint8_t* bytes, size_t size, DialogTemplateContents* contents);

// Finds a module's dialog description (of type "EXVW") by its number; false
// when the module has none.
using DescriptionFinder = bool (*)(const void* module, uint16_t descriptionId, ResourceData* found);

// The template of a module's dialog description, as PIDMWinExpressDialog
// answers it: made on the first request for that module and description,
// then kept for the life of the process, so that every later request answers
// the same address (a template is never freed). Null when the number is
// outside 1 to 65535, the module has no such description, it cannot be
// parsed or it makes no template.
void* ModuleDialogTemplate(const void* module, int32_t descriptionId, DescriptionFinder find);

// The bytes of a template that ModuleDialogTemplate made, from its address;
// null for any other address.
const std::vector<uint8_t>* MadeDialogTemplate(const void* address);

inline constexpr uint16_t kButtonClass = 0x0080;
inline constexpr uint16_t kStaticClass = 0x0082;
inline constexpr uint16_t kOkButtonId = 1;

} // namespace platform
