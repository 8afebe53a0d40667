// file-cadrelune for GIMP 3: a GimpPlugIn whose procedures open clips as the
// grid or as frames, export them, preview them in the Open dialog, describe
// them and show the about box, each run hosting Cadrelune.so in this
// process through the common part.

#include <csignal>
#include <new>
#include <string>

#include <libgimp/gimp.h>

#include "AboutBox.h"
#include "ClipRecord.h"
#include "OpenClip.h"
#include "OpenFrames.h"
#include "SaveClip.h"
#include "SaveFrames.h"
#include "Thumbnail.h"

namespace {

constexpr const char* kLoadProcedure = "file-cadrelune-load";
constexpr const char* kFramesLoadProcedure = "file-cadrelune-frames-load";
constexpr const char* kExportProcedure = "file-cadrelune-export";
constexpr const char* kThumbnailProcedure = "file-cadrelune-load-thumb";
constexpr const char* kFramesThumbnailProcedure = "file-cadrelune-frames-load-thumb";
constexpr const char* kInfoProcedure = "file-cadrelune-info";
constexpr const char* kAboutProcedure = "plug-in-cadrelune-about";

constexpr const char* kMimeType = "image/x-cadrelune";
constexpr const char* kExtension = "cdl";
// The trailer's signature stands 36 bytes before the end of every clip.
constexpr const char* kClipMagic = "-36,string,Trov";

// GEGL's tile cache in this process, bounded: tiles beyond it go to GIMP as
// they are written, so the process holds a fixed amount whatever the size of
// the clip. 8 MiB keeps the tiles along a cell's edges, which each transfer
// shares with the next, until that next transfer has filled them.
constexpr guint64 kTileCacheBytes = 8u << 20;

// What a clip can hold: one RGBA grid, no layers. The export options merge
// the visible layers into a copy when the image has more than that.
constexpr GimpExportCapabilities kClipCapabilities =
    static_cast<GimpExportCapabilities>(GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_ALPHA);

constexpr const char* kOutOfMemory =
    "Cadrelune: out of memory: the plug-in could not get the memory it needs; nothing was written";

std::string PathOf(GFile* file)
{
    gchar* path = file != nullptr ? g_file_get_path(file) : nullptr;
    std::string text = path != nullptr ? path : "";
    g_free(path);
    return text;
}

GimpValueArray* Failure(GimpProcedure* procedure, GError* error)
{
    return gimp_procedure_new_return_values(procedure, GIMP_PDB_EXECUTION_ERROR, error);
}

GimpValueArray* Failure(GimpProcedure* procedure, const std::string& message)
{
    return Failure(procedure, g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_FAILED, message.c_str()));
}

// Every run bounds this process's tile cache first. A run that runs out of
// memory fails with a message instead of crashing the plug-in's process; what
// was being written has been discarded on the way out.
template <typename Run>
GimpValueArray* Guarded(GimpProcedure* procedure, Run run)
{
    gegl_init(nullptr, nullptr);
    g_object_set(gegl_config(), "tile-cache-size", kTileCacheBytes, nullptr);
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return Failure(procedure, kOutOfMemory);
    }
}

GimpValueArray* ImageResult(GimpProcedure* procedure, gimp_cadrelune::gimp::ImageId image, GError* error)
{
    if (image == gimp_cadrelune::gimp::kNoId) {
        return Failure(procedure, error);
    }
    GimpValueArray* values = gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
    GIMP_VALUES_SET_IMAGE(values, 1, gimp_image_get_by_id(image));
    return values;
}

// The opens carry nothing GIMP's metadata readers know, and have them read
// nothing of the clip.
GimpValueArray* Load(GimpProcedure* procedure, GimpRunMode, GFile* file, GimpMetadata*, GimpMetadataLoadFlags* flags,
                     GimpProcedureConfig*, gpointer)
{
    *flags = GIMP_METADATA_LOAD_NONE;
    return Guarded(procedure, [&] {
        GError* error = nullptr;
        const std::string path = PathOf(file);
        const bool asFrames = std::string(gimp_procedure_get_name(procedure)) == kFramesLoadProcedure;
        const auto image = asFrames ? gimp_cadrelune::OpenFrames(path.c_str(), &error)
                                    : gimp_cadrelune::OpenClip(path.c_str(), &error);
        return ImageResult(procedure, image, error);
    });
}

GimpValueArray* Thumbnail(GimpProcedure* procedure, GFile* file, gint size, GimpProcedureConfig*, gpointer)
{
    return Guarded(procedure, [&] {
        GError* error = nullptr;
        const bool asFrames = std::string(gimp_procedure_get_name(procedure)) == kFramesThumbnailProcedure;
        gimp_cadrelune::Thumbnail thumbnail;
        if (!gimp_cadrelune::LoadThumbnail(PathOf(file).c_str(), size, asFrames, &thumbnail, &error)) {
            return Failure(procedure, error);
        }
        GimpValueArray* values = gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
        GIMP_VALUES_SET_IMAGE(values, 1, gimp_image_get_by_id(thumbnail.image));
        GIMP_VALUES_SET_INT(values, 2, thumbnail.fullColumns);
        GIMP_VALUES_SET_INT(values, 3, thumbnail.fullRows);
        GIMP_VALUES_SET_ENUM(values, 4, GIMP_RGBA_IMAGE);
        GIMP_VALUES_SET_INT(values, 5, thumbnail.layers);
        return values;
    });
}

// The grid exports from what the user sees: the export options merge the
// visible layers into a copy when the image has more than one layer, in every
// run mode. A frames image exports from its layers, which a merge would lose.
// The record is the original image's; a copy carries it too, but the
// original is what the user opened.
GimpValueArray* Export(GimpProcedure* procedure, GimpRunMode, GimpImage* image, GFile* file,
                       GimpExportOptions* options, GimpMetadata*, GimpProcedureConfig*, gpointer)
{
    return Guarded(procedure, [&] {
        GError* error = nullptr;
        const std::string path = PathOf(file);
        const auto original = gimp_image_get_id(image);
        if (gimp_cadrelune::IsFramesImage(original)) {
            return gimp_cadrelune::SaveFrames(original, path.c_str(), &error)
                       ? gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr)
                       : Failure(procedure, error);
        }
        GimpImage* exported = image;
        const GimpExportReturn made = gimp_export_options_get_image(options, &exported);
        GimpLayer** layers = gimp_image_get_layers(exported);
        const bool one = layers != nullptr && layers[0] != nullptr && layers[1] == nullptr;
        bool saved = false;
        if (!one) {
            g_set_error(&error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                        "Could not save '%s' as a Cadrelune clip: the image has no single layer to save",
                        gimp_file_get_utf8_name(file));
        } else {
            saved = gimp_cadrelune::SaveDrawable(original, gimp_item_get_id(GIMP_ITEM(layers[0])), path.c_str(),
                                                 &error);
        }
        g_free(layers);
        if (made == GIMP_EXPORT_EXPORT) {
            gimp_image_delete(exported);
        }
        return saved ? gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr)
                     : Failure(procedure, error);
    });
}

GimpValueArray* Info(GimpProcedure* procedure, GimpProcedureConfig* config, gpointer)
{
    return Guarded(procedure, [&] {
        GFile* file = nullptr;
        g_object_get(config, "file", &file, nullptr);
        const std::string path = PathOf(file);
        gimp_cadrelune::ClipSummary clip;
        std::string why;
        const bool read = gimp_cadrelune::SummariseClip(path.c_str(), &clip, &why);
        const std::string name = file != nullptr ? gimp_file_get_utf8_name(file) : "";
        g_clear_object(&file);
        if (!read) {
            return Failure(procedure, "Could not read '" + name + "' as a Cadrelune clip: " + why);
        }
        const auto& r = clip.record;
        const gint numbers[] = {clip.documentColumns, clip.documentRows, r.frameWidth,
                                r.frameHeight,        r.separatorRows,  r.frameCount};
        GimpValueArray* values = gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
        for (int i = 0; i < 6; ++i) {
            GIMP_VALUES_SET_INT(values, 1 + i, numbers[i]);
        }
        return values;
    });
}

GimpValueArray* About(GimpProcedure* procedure, GimpProcedureConfig* config, gpointer)
{
    return Guarded(procedure, [&] {
        GimpRunMode runMode = GIMP_RUN_NONINTERACTIVE;
        g_object_get(config, "run-mode", &runMode, nullptr);
        std::string why;
        if (!gimp_cadrelune::ShowAboutBox(runMode == GIMP_RUN_INTERACTIVE, &why)) {
            return Failure(procedure, why);
        }
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
    });
}

// Every procedure carries the plug-in's author, copyright and date.
void Describe(GimpProcedure* procedure, const char* menuLabel, const char* blurb, const char* help)
{
    if (menuLabel != nullptr) {
        gimp_procedure_set_menu_label(procedure, menuLabel);
    }
    gimp_procedure_set_documentation(procedure, blurb, help, gimp_procedure_get_name(procedure));
    gimp_procedure_set_attribution(procedure, "Cadrelune", "Cadrelune", "2026");
}

GimpProcedure* NewLoad(GimpPlugIn* plugIn, const char* name)
{
    GimpProcedure* procedure = gimp_load_procedure_new(plugIn, name, GIMP_PDB_PROC_TYPE_PLUGIN, Load, nullptr, nullptr);
    if (std::string(name) == kLoadProcedure) {
        Describe(procedure, "Cadrelune clip", "Opens a Cadrelune clip",
                 "Opens a clip of frames as one RGBA image in which the frames fill a grid, row by row; the image's "
                 "grid spacing is set to the frame pitch.");
        gimp_file_procedure_set_mime_types(GIMP_FILE_PROCEDURE(procedure), kMimeType);
        gimp_file_procedure_set_extensions(GIMP_FILE_PROCEDURE(procedure), kExtension);
        gimp_file_procedure_set_magics(GIMP_FILE_PROCEDURE(procedure), kClipMagic);
        gimp_load_procedure_set_thumbnail_loader(GIMP_LOAD_PROCEDURE(procedure), kThumbnailProcedure);
    } else {
        // No extension or signature of its own: the grid stays what a clip
        // opens as, and the frames are chosen in the Open dialog's list of
        // file types, or called by name.
        Describe(procedure, "Cadrelune clip as frames", "Opens a Cadrelune clip as frames",
                 "Opens a clip as one layer per frame, the first frame at the bottom, named for "
                 "Filters > Animation > Playback; each layer carries its frame's separator rows and the image the "
                 "clip's record, so that an export gives back the same clip.");
        gimp_file_procedure_set_format_name(GIMP_FILE_PROCEDURE(procedure), "Cadrelune frames");
        gimp_load_procedure_set_thumbnail_loader(GIMP_LOAD_PROCEDURE(procedure), kFramesThumbnailProcedure);
    }
    return procedure;
}

GimpProcedure* NewExport(GimpPlugIn* plugIn)
{
    GimpProcedure* procedure =
        gimp_export_procedure_new(plugIn, kExportProcedure, GIMP_PDB_PROC_TYPE_PLUGIN, FALSE, Export, nullptr, nullptr);
    // Every image type is accepted here: the plug-in itself decides whether
    // the image still is the clip's grid, and refuses it otherwise.
    gimp_procedure_set_image_types(procedure, "*");
    Describe(procedure, "Cadrelune clip", "Exports a Cadrelune clip",
             "Exports an image opened from a Cadrelune clip back as a clip; the image must still have the size, "
             "mode and channels of the clip's grid, or be the frames a frames open made.");
    gimp_file_procedure_set_format_name(GIMP_FILE_PROCEDURE(procedure), "Cadrelune");
    gimp_file_procedure_set_mime_types(GIMP_FILE_PROCEDURE(procedure), kMimeType);
    gimp_file_procedure_set_extensions(GIMP_FILE_PROCEDURE(procedure), kExtension);
    gimp_export_procedure_set_capabilities(GIMP_EXPORT_PROCEDURE(procedure), kClipCapabilities, nullptr, nullptr,
                                           nullptr);
    return procedure;
}

GimpProcedure* NewThumbnail(GimpPlugIn* plugIn, const char* name)
{
    GimpProcedure* procedure =
        gimp_thumbnail_procedure_new(plugIn, name, GIMP_PDB_PROC_TYPE_PLUGIN, Thumbnail, nullptr, nullptr);
    Describe(procedure, nullptr, "Previews a Cadrelune clip",
             std::string(name) == kThumbnailProcedure
                 ? "The first frame of a clip, and the size of the grid it opens as"
                 : "The first frame of a clip, and the frame size and count it opens as");
    return procedure;
}

GimpProcedure* NewInfo(GimpPlugIn* plugIn)
{
    GimpProcedure* procedure = gimp_procedure_new(plugIn, kInfoProcedure, GIMP_PDB_PROC_TYPE_PLUGIN, Info, nullptr,
                                                  nullptr);
    Describe(procedure, nullptr, "Describes a Cadrelune clip without loading it",
             "Reads a clip's record and answers the size of the grid document it opens as, the frame size, the "
             "separator rows and the number of frames.");
    gimp_procedure_add_file_argument(procedure, "file", "File", "The clip", GIMP_FILE_CHOOSER_ACTION_OPEN, FALSE,
                                     nullptr, G_PARAM_READWRITE);
    const struct {
        const char* name;
        const char* nick;
        const char* blurb;
    } results[] = {
        {"width", "Width", "Width of the grid document"},
        {"height", "Height", "Height of the grid document"},
        {"frame-width", "Frame width", "Width of a frame"},
        {"frame-height", "Frame height", "Picture rows of a frame"},
        {"separator-rows", "Separator rows", "Separator rows after each frame"},
        {"frames", "Frames", "Number of frames"},
    };
    for (const auto& r : results) {
        gimp_procedure_add_int_return_value(procedure, r.name, r.nick, r.blurb, 0, G_MAXINT, 0, G_PARAM_READWRITE);
    }
    return procedure;
}

GimpProcedure* NewAbout(GimpPlugIn* plugIn)
{
    GimpProcedure* procedure = gimp_procedure_new(plugIn, kAboutProcedure, GIMP_PDB_PROC_TYPE_PLUGIN, About, nullptr,
                                                  nullptr);
    gimp_procedure_add_enum_argument(procedure, "run-mode", "Run mode", "The run mode", GIMP_TYPE_RUN_MODE,
                                     GIMP_RUN_INTERACTIVE, G_PARAM_READWRITE);
    Describe(procedure, "About Cadrelune...", "About the Cadrelune plug-in", "Shows the Cadrelune plug-in's about box.");
    gimp_procedure_set_image_types(procedure, "");
    gimp_procedure_set_sensitivity_mask(procedure, GIMP_PROCEDURE_SENSITIVE_ALWAYS);
    gimp_procedure_add_menu_path(procedure, "<Image>/Help");
    return procedure;
}

} // namespace

// The plug-in's type, as GIMP 3 finds a plug-in's procedures.
struct CadrelunePlugIn {
    GimpPlugIn parent;
};
struct CadrelunePlugInClass {
    GimpPlugInClass parent;
};

G_DEFINE_TYPE(CadrelunePlugIn, cadrelune_plug_in, GIMP_TYPE_PLUG_IN)

static GList* cadrelune_plug_in_query(GimpPlugIn*)
{
    // GIMP registers them in this order, and a load procedure may name only
    // a thumbnail procedure already there.
    GList* names = nullptr;
    for (const char* name : {kThumbnailProcedure, kFramesThumbnailProcedure, kLoadProcedure, kFramesLoadProcedure,
                             kExportProcedure, kInfoProcedure, kAboutProcedure}) {
        names = g_list_append(names, g_strdup(name));
    }
    return names;
}

static GimpProcedure* cadrelune_plug_in_create(GimpPlugIn* plugIn, const gchar* name)
{
    const std::string procedure = name;
    if (procedure == kLoadProcedure || procedure == kFramesLoadProcedure) {
        return NewLoad(plugIn, name);
    }
    if (procedure == kExportProcedure) {
        return NewExport(plugIn);
    }
    if (procedure == kThumbnailProcedure || procedure == kFramesThumbnailProcedure) {
        return NewThumbnail(plugIn, name);
    }
    if (procedure == kInfoProcedure) {
        return NewInfo(plugIn);
    }
    if (procedure == kAboutProcedure) {
        return NewAbout(plugIn);
    }
    return nullptr;
}

static void cadrelune_plug_in_class_init(CadrelunePlugInClass* klass)
{
    GimpPlugInClass* plugInClass = GIMP_PLUG_IN_CLASS(klass);
    plugInClass->query_procedures = cadrelune_plug_in_query;
    plugInClass->create_procedure = cadrelune_plug_in_create;
    // The plug-in's texts are its own, in English; it has no catalogues.
    plugInClass->set_i18n = nullptr;
}

static void cadrelune_plug_in_init(CadrelunePlugIn*) {}

int main(int argc, char** argv)
{
    // Pixels go through in the drawable's own format, so this process needs
    // none of babl's conversions; its shared cache of them, which GIMP's
    // other processes fill, would have it prepare every one at start-up, a
    // transient few hundred megabytes. GIMP's library starts babl before any
    // procedure runs, so this is set first.
    g_setenv("BABL_INHIBIT_CACHE", "1", TRUE);
    // A clip past the process's file size limit is then a failed write that
    // the export reports, instead of a killed plug-in.
    signal(SIGXFSZ, SIG_IGN);
    return gimp_main(cadrelune_plug_in_get_type(), argc, argv);
}
