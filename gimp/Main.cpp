// file-cadrelune: GIMP's file procedures for Cadrelune clips and the about
// box, each run hosting Cadrelune.so in this process.

#include <string>

#include <libgimp/gimp.h>

#include "AboutBox.h"
#include "OpenClip.h"
#include "SaveClip.h"

namespace {

constexpr const char* kLoadProcedure = "file-cadrelune-load";
constexpr const char* kSaveProcedure = "file-cadrelune-save";
constexpr const char* kAboutProcedure = "plug-in-cadrelune-about";

// The trailer's signature stands 36 bytes before the end of every clip.
constexpr const char* kClipMagic = "-36,string,Trov";

// GEGL's tile cache in this process, bounded: tiles beyond it go to GIMP as
// they are written, so the process holds a fixed amount whatever the size of
// the clip. 8 MiB keeps the tiles along a cell's edges, which each transfer
// shares with the next, until that next transfer has filled them.
constexpr guint64 kTileCacheBytes = 8u << 20;

void Query()
{
    static const GimpParamDef loadArguments[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
        {GIMP_PDB_STRING, const_cast<gchar*>("filename"), const_cast<gchar*>("The name of the file to load")},
        {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"), const_cast<gchar*>("The name entered")},
    };
    static const GimpParamDef loadResults[] = {
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Output image")},
    };
    static const GimpParamDef saveArguments[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"),
         const_cast<gchar*>("Drawable to save (interactive and last-values runs save the visible image)")},
        {GIMP_PDB_STRING, const_cast<gchar*>("filename"),
         const_cast<gchar*>("The name of the file to save the image in")},
        {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"), const_cast<gchar*>("The name entered")},
    };
    static const GimpParamDef aboutArguments[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
    };

    gimp_install_procedure(kLoadProcedure, "Opens a Cadrelune clip",
                           "Opens a clip of frames as one RGBA image in which the frames fill a grid, "
                           "row by row; the image's grid spacing is set to the frame pitch.",
                           "Cadrelune", "Cadrelune", "2026", "Cadrelune clip", nullptr, GIMP_PLUGIN,
                           G_N_ELEMENTS(loadArguments), G_N_ELEMENTS(loadResults), loadArguments, loadResults);
    gimp_register_file_handler_mime(kLoadProcedure, "image/x-cadrelune");
    gimp_register_magic_load_handler(kLoadProcedure, "cdl", "", kClipMagic);

    // Every image type is accepted here: the plug-in itself decides whether
    // the drawable still is the clip's grid, and refuses it otherwise.
    gimp_install_procedure(kSaveProcedure, "Saves a Cadrelune clip",
                           "Saves an image opened from a Cadrelune clip back as a clip; the image must still "
                           "have the size, mode and channels of the clip's grid.",
                           "Cadrelune", "Cadrelune", "2026", "Cadrelune clip", "RGB*, GRAY*, INDEXED*",
                           GIMP_PLUGIN, G_N_ELEMENTS(saveArguments), 0, saveArguments, nullptr);
    gimp_register_file_handler_mime(kSaveProcedure, "image/x-cadrelune");
    gimp_register_save_handler(kSaveProcedure, "cdl", "");

    gimp_install_procedure(kAboutProcedure, "About the Cadrelune plug-in", "Shows the Cadrelune plug-in's about box.",
                           "Cadrelune", "Cadrelune", "2026", "About Cadrelune...", nullptr, GIMP_PLUGIN,
                           G_N_ELEMENTS(aboutArguments), 0, aboutArguments, nullptr);
    gimp_plugin_menu_register(kAboutProcedure, "<Image>/Help");
}

void Run(const gchar* name, gint argumentCount, const GimpParam* arguments, gint* resultCount, GimpParam** results)
{
    static GimpParam values[2];
    *resultCount = 1;
    *results = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_CALLING_ERROR;

    // Pixels go through in the drawable's own format, so this process needs
    // none of babl's conversions; its shared cache of them, which GIMP's
    // other processes fill, would have it prepare every one at start-up, a
    // transient few hundred megabytes.
    g_setenv("BABL_INHIBIT_CACHE", "1", TRUE);
    gegl_init(nullptr, nullptr);
    g_object_set(gegl_config(), "tile-cache-size", kTileCacheBytes, nullptr);

    const std::string procedure = name;
    GError* error = nullptr;
    if (procedure == kLoadProcedure && argumentCount >= 2) {
        const gint32 image = gimp_cadrelune::OpenClip(arguments[1].data.d_string, &error);
        if (image != -1) {
            *resultCount = 2;
            values[0].data.d_status = GIMP_PDB_SUCCESS;
            values[1].type = GIMP_PDB_IMAGE;
            values[1].data.d_image = image;
            return;
        }
    } else if (procedure == kSaveProcedure && argumentCount >= 4) {
        const auto runMode = static_cast<GimpRunMode>(arguments[0].data.d_int32);
        const GimpPDBStatusType status = gimp_cadrelune::SaveClip(
            runMode, arguments[1].data.d_image, arguments[2].data.d_drawable, arguments[3].data.d_string, &error);
        if (status != GIMP_PDB_EXECUTION_ERROR) {
            values[0].data.d_status = status;
            return;
        }
    } else if (procedure == kAboutProcedure) {
        std::string why;
        if (gimp_cadrelune::ShowAboutBox(&why)) {
            values[0].data.d_status = GIMP_PDB_SUCCESS;
            return;
        }
        g_set_error(&error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s", why.c_str());
    } else {
        return;
    }

    values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
    if (error != nullptr) {
        // The message GIMP shows the user, or logs in batch mode. It lives in
        // static storage until GIMP has read the results.
        static std::string message;
        message = error->message;
        g_error_free(error);
        *resultCount = 2;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = message.data();
    }
}

} // namespace

const GimpPlugInInfo PLUG_IN_INFO = {
    nullptr,
    nullptr,
    Query,
    Run,
};

MAIN()
