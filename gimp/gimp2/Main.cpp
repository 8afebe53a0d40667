// file-cadrelune: GIMP's file procedures for Cadrelune clips and the about
// box, each run hosting Cadrelune.so in this process.

#include <csignal>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <libgimp/gimp.h>

#include "AboutBox.h"
#include "ClipRecord.h"
#include "OpenClip.h"
#include "OpenFrames.h"
#include "ReopenedLayout.h"
#include "ExportClip.h"
#include "SaveFrames.h"
#include "Thumbnail.h"

namespace {

constexpr const char* kLoadProcedure = "file-cadrelune-load";
constexpr const char* kSaveProcedure = "file-cadrelune-save";
constexpr const char* kAboutProcedure = "plug-in-cadrelune-about";
constexpr const char* kFramesLoadProcedure = "file-cadrelune-frames-load";
constexpr const char* kGridLoadProcedure = "file-cadrelune-grid-load";
constexpr const char* kThumbnailProcedure = "file-cadrelune-load-thumb";
constexpr const char* kFramesThumbnailProcedure = "file-cadrelune-frames-load-thumb";
constexpr const char* kInfoProcedure = "file-cadrelune-info";

// The trailer's signature stands 36 bytes before the end of every clip.
constexpr const char* kClipMagic = "-36,string,Trov";

// GEGL's tile cache in this process, bounded: tiles beyond it go to GIMP as
// they are written, so the process holds a fixed amount whatever the size of
// the clip. 8 MiB keeps the tiles along a cell's edges, which each transfer
// shares with the next, until that next transfer has filled them.
constexpr guint64 kTileCacheBytes = 8u << 20;

GimpParamDef Param(GimpPDBArgType type, const char* name, const char* description)
{
    return {type, const_cast<gchar*>(name), const_cast<gchar*>(description)};
}

// A procedure's list of arguments or results, from a table of them.
struct Params {
    const GimpParamDef* defs = nullptr;
    gint count = 0;
    Params() = default;
    template <size_t N>
    Params(const GimpParamDef (&table)[N]) : defs(table), count(static_cast<gint>(N))
    {
    }
};

// Every procedure carries the plug-in's author, copyright and date and runs
// in this plug-in's process.
void Install(const char* procedure, const char* blurb, const char* help, const char* menuLabel, const char* imageTypes,
             Params arguments, Params results = {})
{
    gimp_install_procedure(procedure, blurb, help, "Cadrelune", "Cadrelune", "2026", menuLabel, imageTypes, GIMP_PLUGIN,
                           arguments.count, results.count, arguments.defs, results.defs);
}

// The opens that choose a layout, the previews of both layouts and the info
// procedure.
void QueryFramesAndPreviews(const GimpParamDef (&loadArguments)[3], const GimpParamDef (&loadResults)[1])
{
    // No extension or signature of their own: they are chosen in the Open
    // dialog's list of file types, or called by name. The choice is
    // remembered for the file's later opens by extension (File > Revert and
    // File > Open Recent among them).
    Install(kFramesLoadProcedure, "Opens a Cadrelune clip as frames",
            "Opens a clip as one layer per frame, the first frame at the bottom, named for "
            "Filters > Animation > Playback; each layer carries its frame's separator rows and the "
            "image the clip's record, so that a save gives back the same clip. Run interactively, "
            "later interactive opens of the file (File > Revert, File > Open Recent) give frames too.",
            "Cadrelune clip as frames", nullptr, loadArguments, loadResults);
    gimp_register_load_handler(kFramesLoadProcedure, "", "");
    Install(kGridLoadProcedure, "Opens a Cadrelune clip as its grid",
            "Opens a clip as one RGBA image in which the frames fill a grid, as file-cadrelune-load does; "
            "run interactively, later interactive opens of the file give the grid again.",
            "Cadrelune clip as grid", nullptr, loadArguments, loadResults);
    gimp_register_load_handler(kGridLoadProcedure, "", "");

    static const GimpParamDef thumbnailArguments[] = {
        Param(GIMP_PDB_STRING, "filename", "The name of the file to preview"),
        Param(GIMP_PDB_INT32, "thumb-size", "Preferred size of the preview"),
    };
    static const GimpParamDef thumbnailResults[] = {
        Param(GIMP_PDB_IMAGE, "image", "The preview: the first frame"),
        Param(GIMP_PDB_INT32, "image-width", "Width of the image a full open gives"),
        Param(GIMP_PDB_INT32, "image-height", "Height of the image a full open gives"),
        Param(GIMP_PDB_INT32, "image-type", "Type of that image"),
        Param(GIMP_PDB_INT32, "num-layers", "Layers of that image"),
    };
    const struct {
        const char* procedure;
        const char* load;
        const char* help;
    } previews[] = {
        {kThumbnailProcedure, kLoadProcedure, "The first frame of a clip, and the size of the grid it opens as"},
        {kFramesThumbnailProcedure, kFramesLoadProcedure,
         "The first frame of a clip, and the frame size and count it opens as"},
    };
    for (const auto& p : previews) {
        Install(p.procedure, "Previews a Cadrelune clip", p.help, nullptr, nullptr, thumbnailArguments,
                thumbnailResults);
        gimp_register_thumbnail_loader(p.load, p.procedure);
    }
    gimp_register_thumbnail_loader(kGridLoadProcedure, kThumbnailProcedure);

    static const GimpParamDef infoArguments[] = {
        Param(GIMP_PDB_STRING, "filename", "The name of the clip"),
    };
    static const GimpParamDef infoResults[] = {
        Param(GIMP_PDB_INT32, "width", "Width of the grid document"),
        Param(GIMP_PDB_INT32, "height", "Height of the grid document"),
        Param(GIMP_PDB_INT32, "frame-width", "Width of a frame"),
        Param(GIMP_PDB_INT32, "frame-height", "Picture rows of a frame"),
        Param(GIMP_PDB_INT32, "separator-rows", "Separator rows after each frame"),
        Param(GIMP_PDB_INT32, "frames", "Number of frames"),
    };
    Install(kInfoProcedure, "Describes a Cadrelune clip without loading it",
            "Reads a clip's record and answers the size of the grid document it opens as, the frame "
            "size, the separator rows and the number of frames.",
            nullptr, nullptr, infoArguments, infoResults);
}

void Query()
{
    static const GimpParamDef loadArguments[] = {
        Param(GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"),
        Param(GIMP_PDB_STRING, "filename", "The name of the file to load"),
        Param(GIMP_PDB_STRING, "raw-filename", "The name entered"),
    };
    static const GimpParamDef loadResults[] = {
        Param(GIMP_PDB_IMAGE, "image", "Output image"),
    };
    static const GimpParamDef saveArguments[] = {
        Param(GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"),
        Param(GIMP_PDB_IMAGE, "image", "Input image"),
        Param(GIMP_PDB_DRAWABLE, "drawable",
              "Drawable to save (interactive and last-values runs save the visible image)"),
        Param(GIMP_PDB_STRING, "filename", "The name of the file to save the image in"),
        Param(GIMP_PDB_STRING, "raw-filename", "The name entered"),
    };
    static const GimpParamDef aboutArguments[] = {
        Param(GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"),
    };

    Install(kLoadProcedure, "Opens a Cadrelune clip",
            "Opens a clip of frames as one RGBA image in which the frames fill a grid, "
            "row by row; the image's grid spacing is set to the frame pitch.",
            "Cadrelune clip", nullptr, loadArguments, loadResults);
    gimp_register_file_handler_mime(kLoadProcedure, "image/x-cadrelune");
    gimp_register_magic_load_handler(kLoadProcedure, "cdl", "", kClipMagic);

    // Every image type is accepted here: the plug-in itself decides whether
    // the drawable still is the clip's grid, and refuses it otherwise.
    Install(kSaveProcedure, "Saves a Cadrelune clip",
            "Saves an image opened from a Cadrelune clip back as a clip; the image must still "
            "have the size, mode and channels of the clip's grid.",
            "Cadrelune clip", "RGB*, GRAY*, INDEXED*", saveArguments);
    gimp_register_file_handler_mime(kSaveProcedure, "image/x-cadrelune");
    gimp_register_save_handler(kSaveProcedure, "cdl", "");

    Install(kAboutProcedure, "About the Cadrelune plug-in", "Shows the Cadrelune plug-in's about box.",
            "About Cadrelune...", nullptr, aboutArguments);
    gimp_plugin_menu_register(kAboutProcedure, "<Image>/Help");

    QueryFramesAndPreviews(loadArguments, loadResults);
}

void RunProcedure(const gchar* name, gint argumentCount, const GimpParam* arguments, gint* resultCount,
                  GimpParam* values);

// The clips last opened as frames, from GIMP's global parasite.
std::vector<uint8_t> OpenedAsFramesList()
{
    std::vector<uint8_t> list;
    if (GimpParasite* parasite = gimp_get_parasite(gimp_cadrelune::kOpenedAsFramesParasite)) {
        const auto* bytes = static_cast<const uint8_t*>(gimp_parasite_data(parasite));
        list.assign(bytes, bytes + gimp_parasite_data_size(parasite));
        gimp_parasite_free(parasite);
    }
    return list;
}

bool RememberedAsFrames(const char* filename)
{
    return gimp_cadrelune::OpenedAsFrames(OpenedAsFramesList(), gimp_cadrelune::RememberedName(filename));
}

// The file's previews that the desktop's thumbnail cache holds, which GIMP's
// Open dialog shows as long as the file is unchanged: they describe the
// layout the file was previewed in, so a change of layout drops them, and
// the next preview describes the new one.
void ForgetPreviews(const std::string& name)
{
    gchar* uri = g_filename_to_uri(name.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return;
    }
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
    for (const char* size : {"normal", "large", "x-large", "xx-large"}) {
        const std::string png = std::string(g_get_user_cache_dir()) + "/thumbnails/" + size + "/" + digest + ".png";
        g_unlink(png.c_str());
    }
    g_free(digest);
    g_free(uri);
}

void RememberLayout(const char* filename, bool asFrames)
{
    const std::string name = gimp_cadrelune::RememberedName(filename);
    const std::vector<uint8_t> before = OpenedAsFramesList();
    if (gimp_cadrelune::OpenedAsFrames(before, name) != asFrames) {
        ForgetPreviews(name);
    }
    const std::vector<uint8_t> list = gimp_cadrelune::Remembering(before, name, asFrames);
    GimpParasite* parasite = gimp_parasite_new(gimp_cadrelune::kOpenedAsFramesParasite, GIMP_PARASITE_PERSISTENT,
                                               static_cast<guint32>(list.size()), list.data());
    gimp_attach_parasite(parasite);
    gimp_parasite_free(parasite);
}

// The open a load procedure makes: the layout it names, or for the load by
// extension, run by the user, the layout the file was last opened in. A
// user's choice of layout is remembered; scripts (non-interactive runs) get
// what they call and change nothing.
gint32 OpenInLayout(const std::string& procedure, GimpRunMode runMode, const char* filename, GError** error)
{
    const bool byUser = runMode != GIMP_RUN_NONINTERACTIVE;
    const bool asFrames = procedure == kFramesLoadProcedure ||
                          (procedure == kLoadProcedure && byUser && RememberedAsFrames(filename));
    const gint32 image =
        asFrames ? gimp_cadrelune::OpenFrames(filename, error) : gimp_cadrelune::OpenClip(filename, error);
    if (image != -1 && byUser && procedure != kLoadProcedure) {
        RememberLayout(filename, asFrames);
    }
    return image;
}

void Run(const gchar* name, gint argumentCount, const GimpParam* arguments, gint* resultCount, GimpParam** results)
{
    static GimpParam values[7];
    *resultCount = 1;
    *results = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
    try {
        RunProcedure(name, argumentCount, arguments, resultCount, values);
    } catch (const std::bad_alloc&) {
        // What was being written has been discarded on the way out; the user
        // learns why instead of seeing the plug-in process crash.
        static std::string message = "Cadrelune: out of memory: the plug-in could not get the memory it needs; "
                                     "nothing was written";
        *resultCount = 2;
        values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = message.data();
    }
}

void RunProcedure(const gchar* name, gint argumentCount, const GimpParam* arguments, gint* resultCount,
                  GimpParam* values)
{

    // Pixels go through in the drawable's own format, so this process needs
    // none of babl's conversions; its shared cache of them, which GIMP's
    // other processes fill, would have it prepare every one at start-up, a
    // transient few hundred megabytes.
    g_setenv("BABL_INHIBIT_CACHE", "1", TRUE);
    // A clip past the process's file size limit is then a failed write that
    // the save reports, instead of a killed plug-in.
    signal(SIGXFSZ, SIG_IGN);
    gegl_init(nullptr, nullptr);
    g_object_set(gegl_config(), "tile-cache-size", kTileCacheBytes, nullptr);

    const std::string procedure = name;
    GError* error = nullptr;
    if ((procedure == kLoadProcedure || procedure == kFramesLoadProcedure || procedure == kGridLoadProcedure) &&
        argumentCount >= 2) {
        const gint32 image = OpenInLayout(procedure, static_cast<GimpRunMode>(arguments[0].data.d_int32),
                                          arguments[1].data.d_string, &error);
        if (image != -1) {
            *resultCount = 2;
            values[0].data.d_status = GIMP_PDB_SUCCESS;
            values[1].type = GIMP_PDB_IMAGE;
            values[1].data.d_image = image;
            return;
        }
    } else if ((procedure == kThumbnailProcedure || procedure == kFramesThumbnailProcedure) && argumentCount >= 2) {
        gimp_cadrelune::Thumbnail thumbnail;
        // The Open dialog previews a clip through the load by extension: it
        // describes the layout that load will give.
        const bool asFrames =
            procedure == kFramesThumbnailProcedure || RememberedAsFrames(arguments[0].data.d_string);
        if (gimp_cadrelune::LoadThumbnail(arguments[0].data.d_string, arguments[1].data.d_int32, asFrames,
                                          &thumbnail, &error)) {
            *resultCount = 6;
            values[0].data.d_status = GIMP_PDB_SUCCESS;
            values[1].type = GIMP_PDB_IMAGE;
            values[1].data.d_image = thumbnail.image;
            const gint32 numbers[] = {thumbnail.fullColumns, thumbnail.fullRows, GIMP_RGBA_IMAGE, thumbnail.layers};
            for (int i = 0; i < 4; ++i) {
                values[2 + i].type = GIMP_PDB_INT32;
                values[2 + i].data.d_int32 = numbers[i];
            }
            return;
        }
    } else if (procedure == kInfoProcedure && argumentCount >= 1) {
        gimp_cadrelune::ClipSummary clip;
        std::string why;
        if (gimp_cadrelune::SummariseClip(arguments[0].data.d_string, &clip, &why)) {
            const auto& r = clip.record;
            const gint32 numbers[] = {clip.documentColumns, clip.documentRows, r.frameWidth,
                                      r.frameHeight,        r.separatorRows,  r.frameCount};
            *resultCount = 7;
            values[0].data.d_status = GIMP_PDB_SUCCESS;
            for (int i = 0; i < 6; ++i) {
                values[1 + i].type = GIMP_PDB_INT32;
                values[1 + i].data.d_int32 = numbers[i];
            }
            return;
        }
        g_set_error(&error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not read '%s' as a Cadrelune clip: %s",
                    gimp_filename_to_utf8(arguments[0].data.d_string), why.c_str());
    } else if (procedure == kSaveProcedure && argumentCount >= 4) {
        // A frames image saves from its layers, in every run mode: the
        // export's merge of the visible layers would lose the frames.
        const auto runMode = static_cast<GimpRunMode>(arguments[0].data.d_int32);
        const gint32 image = arguments[1].data.d_image;
        const GimpPDBStatusType status =
            gimp_cadrelune::IsFramesImage(image)
                ? (gimp_cadrelune::SaveFrames(image, arguments[3].data.d_string, &error) ? GIMP_PDB_SUCCESS
                                                                                         : GIMP_PDB_EXECUTION_ERROR)
                : gimp_cadrelune::ExportClip(runMode, image, arguments[2].data.d_drawable, arguments[3].data.d_string,
                                           &error);
        if (status != GIMP_PDB_EXECUTION_ERROR) {
            values[0].data.d_status = status;
            return;
        }
    } else if (procedure == kAboutProcedure) {
        std::string why;
        const bool interactive = argumentCount >= 1 && arguments[0].data.d_int32 == GIMP_RUN_INTERACTIVE;
        if (gimp_cadrelune::ShowAboutBox(interactive, &why)) {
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
