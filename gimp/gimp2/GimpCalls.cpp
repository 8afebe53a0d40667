// The common part's calls into GIMP 2.10, whose images and items are their
// IDs.
#include "GimpCalls.h"

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

namespace gimp_cadrelune::gimp {

namespace {

bool Copy(GimpParasite* parasite, std::vector<uint8_t>* data)
{
    if (parasite == nullptr) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(gimp_parasite_data(parasite));
    data->assign(bytes, bytes + gimp_parasite_data_size(parasite));
    gimp_parasite_free(parasite);
    return true;
}

GimpParasite* NewParasite(const char* name, const void* data, size_t size)
{
    return gimp_parasite_new(name, GIMP_PARASITE_PERSISTENT, static_cast<guint32>(size), data);
}

} // namespace

int32_t MaxImageSize() { return GIMP_MAX_IMAGE_SIZE; }

ImageId NewImage(int32_t columns, int32_t rows, const char* filename)
{
    const gint32 image = gimp_image_new(columns, rows, GIMP_RGB);
    if (image == -1) {
        return kNoId;
    }
    gimp_image_undo_disable(image);
    if (filename != nullptr) {
        gimp_image_set_filename(image, filename);
    }
    return image;
}

ItemId AddLayer(ImageId image, const std::string& name, int32_t columns, int32_t rows)
{
    const gint32 layer =
        gimp_layer_new(image, name.c_str(), columns, rows, GIMP_RGBA_IMAGE, 100.0, GIMP_LAYER_MODE_NORMAL);
    if (layer == -1) {
        return kNoId;
    }
    if (!gimp_image_insert_layer(image, layer, -1, 0)) {
        gimp_item_delete(layer);
        return kNoId;
    }
    return layer;
}

void DeleteImage(ImageId image) { gimp_image_delete(image); }
void EnableUndo(ImageId image) { gimp_image_undo_enable(image); }

void SetResolution(ImageId image, double horizontal, double vertical)
{
    gimp_image_set_resolution(image, horizontal, vertical);
}

void SetGrid(ImageId image, double horizontalSpacing, double verticalSpacing)
{
    gimp_image_grid_set_offset(image, 0, 0);
    gimp_image_grid_set_spacing(image, horizontalSpacing, verticalSpacing);
}

std::vector<ItemId> Layers(ImageId image)
{
    gint count = 0;
    gint32* layers = gimp_image_get_layers(image, &count);
    std::vector<ItemId> ids(layers, layers + count);
    g_free(layers);
    return ids;
}

ImageId ImageOf(ItemId item) { return gimp_item_get_image(item); }

std::string NameOf(ItemId item)
{
    gchar* name = gimp_item_get_name(item);
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

bool IsGroup(ItemId item) { return gimp_item_is_group(item); }
bool HasMask(ItemId layer) { return gimp_layer_get_mask(layer) != -1; }
bool HasAlpha(ItemId drawable) { return gimp_drawable_has_alpha(drawable); }
int32_t Width(ItemId drawable) { return gimp_drawable_width(drawable); }
int32_t Height(ItemId drawable) { return gimp_drawable_height(drawable); }

void Offsets(ItemId drawable, int32_t* x, int32_t* y)
{
    gint left = 0;
    gint top = 0;
    gimp_drawable_offsets(drawable, &left, &top);
    *x = left;
    *y = top;
}

int16_t ColourMode(ItemId drawable)
{
    if (gimp_drawable_is_rgb(drawable)) {
        return 3;
    }
    if (gimp_drawable_is_indexed(drawable)) {
        return 2;
    }
    return 1;
}

int16_t BitsPerChannel(ImageId image)
{
    switch (gimp_image_get_precision(image)) {
    case GIMP_PRECISION_U8_LINEAR:
    case GIMP_PRECISION_U8_GAMMA:
        return 8;
    case GIMP_PRECISION_U16_LINEAR:
    case GIMP_PRECISION_U16_GAMMA:
    case GIMP_PRECISION_HALF_LINEAR:
    case GIMP_PRECISION_HALF_GAMMA:
        return 16;
    case GIMP_PRECISION_DOUBLE_LINEAR:
    case GIMP_PRECISION_DOUBLE_GAMMA:
        return 64;
    default:
        return 32;
    }
}

GeglBuffer* BufferOf(ItemId drawable) { return gimp_drawable_get_buffer(drawable); }
const Babl* FormatOf(ItemId drawable) { return gimp_drawable_get_format(drawable); }

bool ImageParasite(ImageId image, const char* name, std::vector<uint8_t>* data)
{
    return Copy(gimp_image_get_parasite(image, name), data);
}

void AttachImageParasite(ImageId image, const char* name, const void* data, size_t size)
{
    GimpParasite* parasite = NewParasite(name, data, size);
    gimp_image_attach_parasite(image, parasite);
    gimp_parasite_free(parasite);
}

bool ItemParasite(ItemId item, const char* name, std::vector<uint8_t>* data)
{
    return Copy(gimp_item_get_parasite(item, name), data);
}

void AttachItemParasite(ItemId item, const char* name, const void* data, size_t size)
{
    GimpParasite* parasite = NewParasite(name, data, size);
    gimp_item_attach_parasite(item, parasite);
    gimp_parasite_free(parasite);
}

void StartProgress(const std::string& text) { gimp_progress_init(text.c_str()); }
void UpdateProgress(double fraction) { gimp_progress_update(fraction); }
void Message(const std::string& text) { gimp_message(text.c_str()); }
std::string DisplayName(const char* filename) { return gimp_filename_to_utf8(filename); }

std::string SourceFileOf(ImageId image)
{
    gchar* filename = gimp_image_get_filename(image);
    const std::string name = filename != nullptr ? filename : "";
    g_free(filename);
    return name;
}
void StartInterface() { gimp_ui_init("file-cadrelune", FALSE); }
void KeepAboveGimp(GtkWindow* window) { gimp_window_set_transient(window); }

} // namespace gimp_cadrelune::gimp
