#include "ExportClip.h"

#include <libgimp/gimpui.h>

#include "SaveClip.h"

namespace gimp_cadrelune {

namespace {

// What a clip can hold: one RGBA grid, no layers. GIMP's export merges the
// visible layers into a copy when the image has more than that.
constexpr GimpExportCapabilities kClipCapabilities =
    static_cast<GimpExportCapabilities>(GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_ALPHA);

} // namespace

GimpPDBStatusType ExportClip(GimpRunMode runMode, gint32 image, gint32 drawable, const char* filename,
                             GError** error)
{
    if (runMode == GIMP_RUN_NONINTERACTIVE) {
        return SaveDrawable(image, drawable, filename, error) ? GIMP_PDB_SUCCESS : GIMP_PDB_EXECUTION_ERROR;
    }
    // GIMP asks its export dialog only where the user set
    // GIMP_INTERACTIVE_EXPORT; without a format name the export never opens
    // a window, so it runs under gimp-console too.
    const char* formatName = nullptr;
    if (runMode == GIMP_RUN_INTERACTIVE && g_getenv("GIMP_INTERACTIVE_EXPORT") != nullptr) {
        gimp_ui_init("file-cadrelune", FALSE);
        formatName = "Cadrelune";
    }
    gint32 exported = image;
    gint32 layer = drawable;
    const GimpExportReturn made = gimp_export_image(&exported, &layer, formatName, kClipCapabilities);
    if (made == GIMP_EXPORT_CANCEL) {
        return GIMP_PDB_CANCEL;
    }
    // The record is the original image's; a copy carries it too, but the
    // original is what the user opened.
    const bool saved = SaveDrawable(image, layer, filename, error);
    if (made == GIMP_EXPORT_EXPORT) {
        gimp_image_delete(exported);
    }
    return saved ? GIMP_PDB_SUCCESS : GIMP_PDB_EXECUTION_ERROR;
}

} // namespace gimp_cadrelune
