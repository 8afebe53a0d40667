// bench-gimp-floor: the least a GIMP plug-in process can spend handing GIMP a
// layer. Its one procedure makes an RGBA image of the given size and fills
// its layer through the drawable's GeglBuffer with the same calls and the
// same tile cache as file-cadrelune, but from memory, with no file and no
// plug-in behind it, in whole rows of tiles; gimp/gimp2/benchmark.sh times it as
// the floor of a clip's open.

#include <cstdint>
#include <vector>

#include <libgimp/gimp.h>

namespace {

constexpr const char* kProcedure = "cadrelune-bench-fill-layer";

// As file-cadrelune's: the floor must not get a larger cache than the open.
constexpr guint64 kTileCacheBytes = 8u << 20;

void Query()
{
    static const GimpParamDef arguments[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("RUN-NONINTERACTIVE (1)")},
        {GIMP_PDB_INT32, const_cast<gchar*>("width"), const_cast<gchar*>("The layer's width")},
        {GIMP_PDB_INT32, const_cast<gchar*>("height"), const_cast<gchar*>("The layer's height")},
        {GIMP_PDB_INT32, const_cast<gchar*>("band-rows"), const_cast<gchar*>("Rows per gegl_buffer_set")},
    };
    static const GimpParamDef results[] = {
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("The filled image")},
    };
    gimp_install_procedure(kProcedure, "Fills a new layer from memory (a benchmark's floor)",
                           "Makes an RGBA image of width x height and fills its layer with gegl_buffer_set in "
                           "full-width bands of band-rows rows.",
                           "Cadrelune", "Cadrelune", "2026", nullptr, nullptr, GIMP_PLUGIN, G_N_ELEMENTS(arguments),
                           G_N_ELEMENTS(results), arguments, results);
}

// A picture rather than a uniform colour (GEGL stores a uniform tile more
// cheaply), painted once: the floor leaves out making the pixels.
void Paint(std::vector<uint8_t>& band, int32_t width, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = band.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(x + y);
            row[x * 4 + 1] = static_cast<uint8_t>(x >> 3);
            row[x * 4 + 2] = static_cast<uint8_t>(y >> 2);
            row[x * 4 + 3] = 255;
        }
    }
}

gint32 Fill(int32_t width, int32_t height, int32_t bandRows)
{
    const gint32 image = gimp_image_new(width, height, GIMP_RGB);
    gimp_image_undo_disable(image);
    const gint32 layer =
        gimp_layer_new(image, "Frames", width, height, GIMP_RGBA_IMAGE, 100.0, GIMP_LAYER_MODE_NORMAL);
    gimp_image_insert_layer(image, layer, -1, 0);
    GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
    const Babl* format = gimp_drawable_get_format(layer);
    std::vector<uint8_t> band(static_cast<size_t>(width) * static_cast<size_t>(bandRows) * 4);
    Paint(band, width, bandRows);
    for (int32_t top = 0; top < height; top += bandRows) {
        const int32_t rows = height - top < bandRows ? height - top : bandRows;
        const GeglRectangle rect{0, top, width, rows};
        gegl_buffer_set(buffer, &rect, 0, format, band.data(), width * 4);
    }
    gegl_buffer_flush(buffer);
    g_object_unref(buffer);
    gimp_image_undo_enable(image);
    return image;
}

void Run(const gchar*, gint argumentCount, const GimpParam* arguments, gint* resultCount, GimpParam** results)
{
    static GimpParam values[2];
    *results = values;
    *resultCount = 1;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
    if (argumentCount < 4 || arguments[1].data.d_int32 < 1 || arguments[2].data.d_int32 < 1 ||
        arguments[3].data.d_int32 < 1) {
        return;
    }
    g_setenv("BABL_INHIBIT_CACHE", "1", TRUE);
    gegl_init(nullptr, nullptr);
    g_object_set(gegl_config(), "tile-cache-size", kTileCacheBytes, nullptr);
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    values[1].type = GIMP_PDB_IMAGE;
    values[1].data.d_image = Fill(arguments[1].data.d_int32, arguments[2].data.d_int32, arguments[3].data.d_int32);
    *resultCount = 2;
}

} // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

MAIN()
