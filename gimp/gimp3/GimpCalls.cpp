// The common part's calls into GIMP 3, whose images and items are objects:
// each call finds the object of its ID.
#include "GimpCalls.h"

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

namespace gimp_cadrelune::gimp {

namespace {

GimpImage* Image(ImageId id) { return gimp_image_get_by_id(id); }
GimpItem* Item(ItemId id) { return gimp_item_get_by_id(id); }
GimpDrawable* Drawable(ItemId id) { return GIMP_DRAWABLE(gimp_item_get_by_id(id)); }

bool Copy(GimpParasite* parasite, std::vector<uint8_t>* data)
{
    if (parasite == nullptr) {
        return false;
    }
    guint32 size = 0;
    const auto* bytes = static_cast<const uint8_t*>(gimp_parasite_get_data(parasite, &size));
    data->assign(bytes, bytes + size);
    gimp_parasite_free(parasite);
    return true;
}

GimpParasite* NewParasite(const char* name, const void* data, size_t size)
{
    return gimp_parasite_new(name, GIMP_PARASITE_PERSISTENT, static_cast<guint32>(size), data);
}

} // namespace

int32_t MaxImageSize() { return GIMP_MAX_IMAGE_SIZE; }

// GIMP 3 names an opened image after the file of the load procedure itself
// (an image's own file is its XCF).
ImageId NewImage(int32_t columns, int32_t rows, const char*)
{
    GimpImage* image = gimp_image_new(columns, rows, GIMP_RGB);
    if (image == nullptr) {
        return kNoId;
    }
    gimp_image_undo_disable(image);
    return gimp_image_get_id(image);
}

ItemId AddLayer(ImageId image, const std::string& name, int32_t columns, int32_t rows)
{
    GimpLayer* layer =
        gimp_layer_new(Image(image), name.c_str(), columns, rows, GIMP_RGBA_IMAGE, 100.0, GIMP_LAYER_MODE_NORMAL);
    if (layer == nullptr) {
        return kNoId;
    }
    if (!gimp_image_insert_layer(Image(image), layer, nullptr, 0)) {
        gimp_item_delete(GIMP_ITEM(layer));
        return kNoId;
    }
    return gimp_item_get_id(GIMP_ITEM(layer));
}

void DeleteImage(ImageId image) { gimp_image_delete(Image(image)); }
void EnableUndo(ImageId image) { gimp_image_undo_enable(Image(image)); }

void SetResolution(ImageId image, double horizontal, double vertical)
{
    gimp_image_set_resolution(Image(image), horizontal, vertical);
}

void SetGrid(ImageId image, double horizontalSpacing, double verticalSpacing)
{
    gimp_image_grid_set_offset(Image(image), 0, 0);
    gimp_image_grid_set_spacing(Image(image), horizontalSpacing, verticalSpacing);
}

std::vector<ItemId> Layers(ImageId image)
{
    GimpLayer** layers = gimp_image_get_layers(Image(image));
    std::vector<ItemId> ids;
    for (GimpLayer** layer = layers; layer != nullptr && *layer != nullptr; ++layer) {
        ids.push_back(gimp_item_get_id(GIMP_ITEM(*layer)));
    }
    g_free(layers);
    return ids;
}

ImageId ImageOf(ItemId item) { return gimp_image_get_id(gimp_item_get_image(Item(item))); }

std::string NameOf(ItemId item)
{
    gchar* name = gimp_item_get_name(Item(item));
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

bool IsGroup(ItemId item) { return gimp_item_is_group(Item(item)); }
bool HasMask(ItemId layer) { return gimp_layer_get_mask(GIMP_LAYER(Item(layer))) != nullptr; }
bool HasAlpha(ItemId drawable) { return gimp_drawable_has_alpha(Drawable(drawable)); }
int32_t Width(ItemId drawable) { return gimp_drawable_get_width(Drawable(drawable)); }
int32_t Height(ItemId drawable) { return gimp_drawable_get_height(Drawable(drawable)); }

void Offsets(ItemId drawable, int32_t* x, int32_t* y)
{
    gint left = 0;
    gint top = 0;
    gimp_drawable_get_offsets(Drawable(drawable), &left, &top);
    *x = left;
    *y = top;
}

int16_t ColourMode(ItemId drawable)
{
    if (gimp_drawable_is_rgb(Drawable(drawable))) {
        return 3;
    }
    if (gimp_drawable_is_indexed(Drawable(drawable))) {
        return 2;
    }
    return 1;
}

int16_t BitsPerChannel(ImageId image)
{
    switch (gimp_image_get_precision(Image(image))) {
    case GIMP_PRECISION_U8_LINEAR:
    case GIMP_PRECISION_U8_NON_LINEAR:
    case GIMP_PRECISION_U8_PERCEPTUAL:
        return 8;
    case GIMP_PRECISION_U16_LINEAR:
    case GIMP_PRECISION_U16_NON_LINEAR:
    case GIMP_PRECISION_U16_PERCEPTUAL:
    case GIMP_PRECISION_HALF_LINEAR:
    case GIMP_PRECISION_HALF_NON_LINEAR:
    case GIMP_PRECISION_HALF_PERCEPTUAL:
        return 16;
    case GIMP_PRECISION_DOUBLE_LINEAR:
    case GIMP_PRECISION_DOUBLE_NON_LINEAR:
    case GIMP_PRECISION_DOUBLE_PERCEPTUAL:
        return 64;
    default:
        return 32;
    }
}

GeglBuffer* BufferOf(ItemId drawable) { return gimp_drawable_get_buffer(Drawable(drawable)); }
const Babl* FormatOf(ItemId drawable) { return gimp_drawable_get_format(Drawable(drawable)); }

bool ImageParasite(ImageId image, const char* name, std::vector<uint8_t>* data)
{
    return Copy(gimp_image_get_parasite(Image(image), name), data);
}

void AttachImageParasite(ImageId image, const char* name, const void* data, size_t size)
{
    GimpParasite* parasite = NewParasite(name, data, size);
    gimp_image_attach_parasite(Image(image), parasite);
    gimp_parasite_free(parasite);
}

bool ItemParasite(ItemId item, const char* name, std::vector<uint8_t>* data)
{
    return Copy(gimp_item_get_parasite(Item(item), name), data);
}

void AttachItemParasite(ItemId item, const char* name, const void* data, size_t size)
{
    GimpParasite* parasite = NewParasite(name, data, size);
    gimp_item_attach_parasite(Item(item), parasite);
    gimp_parasite_free(parasite);
}

void StartProgress(const std::string& text) { gimp_progress_init(text.c_str()); }
void UpdateProgress(double fraction) { gimp_progress_update(fraction); }
void Message(const std::string& text) { gimp_message(text.c_str()); }
std::string DisplayName(const char* filename) { return gimp_filename_to_utf8(filename); }

// An imported image's file is the one it was imported from; an image's own
// file is its XCF.
std::string SourceFileOf(ImageId image)
{
    GimpImage* opened = Image(image);
    if (opened == nullptr) {
        return "";
    }
    GFile* file = gimp_image_get_imported_file(opened);
    if (file == nullptr) {
        file = gimp_image_get_file(opened);
    }
    if (file == nullptr) {
        return "";
    }
    gchar* path = g_file_get_path(file);
    const std::string name = path != nullptr ? path : "";
    g_free(path);
    g_object_unref(file);
    return name;
}
void StartInterface() { gimp_ui_init("file-cadrelune"); }
void KeepAboveGimp(GtkWindow* window) { gimp_window_set_transient(window); }

} // namespace gimp_cadrelune::gimp
