#include "LayerDocument.h"

#include "ImageInMaking.h"

namespace gimp_cadrelune {

// The host's colour modes: 1 grey, 2 indexed, 3 RGB.
int16_t ColourMode(gint32 drawable)
{
    if (gimp_drawable_is_rgb(drawable)) {
        return 3;
    }
    if (gimp_drawable_is_indexed(drawable)) {
        return 2;
    }
    return 1;
}

int16_t BitsPerChannel(gint32 image)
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

LayerDocument::LayerDocument(std::string filename) : filename_(std::move(filename)) {}

LayerDocument::LayerDocument(gint32 drawable) : drawable_(drawable)
{
    const gint32 image = gimp_item_get_image(drawable);
    colourMode = ColourMode(drawable);
    bitsPerChannel = BitsPerChannel(image);
    channelCount = static_cast<int16_t>(babl_format_get_n_components(gimp_drawable_get_format(drawable)));
    columns_ = gimp_drawable_width(drawable);
    rows_ = gimp_drawable_height(drawable);
}

LayerDocument::~LayerDocument() { Flush(); }

bool LayerDocument::Describe(int32_t columns, int32_t rows)
{
    const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
    if (columns < 1 || rows < 1 || columns > GIMP_MAX_IMAGE_SIZE || rows > GIMP_MAX_IMAGE_SIZE) {
        refusal_ = "the plug-in described an image of " + size + " pixels, which GIMP cannot hold";
        return false;
    }
    image_ = gimp_image_new(columns, rows, GIMP_RGB);
    if (image_ == -1) {
        refusal_ = "GIMP could not make an image of " + size + " pixels";
        return false;
    }
    gimp_image_undo_disable(image_);
    gimp_image_set_filename(image_, filename_.c_str());
    drawable_ = gimp_layer_new(image_, "Frames", columns, rows, GIMP_RGBA_IMAGE, 100.0, GIMP_LAYER_MODE_NORMAL);
    if (drawable_ == -1 || !gimp_image_insert_layer(image_, drawable_, -1, 0)) {
        refusal_ = "GIMP could not make a layer of " + size + " pixels";
        DeleteImage();
        return false;
    }
    columns_ = columns;
    rows_ = rows;
    if (onDescribed) {
        onDescribed(columns, rows);
    }
    return true;
}

// The plug-in always describes its transfers as whole pixels of four bytes,
// channels 0 to 3 in order, which is the drawable's own byte layout; that is
// the one layout this host moves.
bool LayerDocument::Transferable(const hostlib::TransferLayout& layout) const
{
    return hostlib::RectInside(layout.rect, columns_, rows_) && layout.pixelStride == 4 &&
           layout.channelStride == 1 && layout.firstChannel == 0 && layout.lastChannel == 3 &&
           layout.rowStride >= layout.Columns() * 4;
}

void LayerDocument::AttachBuffer()
{
    if (buffer_ != nullptr) {
        return;
    }
    buffer_ = gimp_drawable_get_buffer(drawable_);
    format_ = gimp_drawable_get_format(drawable_);
    // Bytes go through unchanged in the drawable's own format; only a
    // drawable of another pixel size (which a save check refuses) would need
    // converting.
    if (babl_format_get_bytes_per_pixel(format_) != 4) {
        format_ = babl_format("R'G'B'A u8");
    }
}

int16_t LayerDocument::Store(const hostlib::TransferLayout& layout, const uint8_t* buffer)
{
    if (!Transferable(layout)) {
        return hostlib::kHostErrorParameter;
    }
    AttachBuffer();
    const GeglRectangle rect{layout.rect.left, layout.rect.top, layout.Columns(), layout.Rows()};
    gegl_buffer_set(buffer_, &rect, 0, format_, buffer, layout.rowStride);
    return 0;
}

int16_t LayerDocument::Fetch(const hostlib::TransferLayout& layout, uint8_t* buffer)
{
    if (!Transferable(layout)) {
        return hostlib::kHostErrorParameter;
    }
    AttachBuffer();
    const GeglRectangle rect{layout.rect.left, layout.rect.top, layout.Columns(), layout.Rows()};
    gegl_buffer_get(buffer_, &rect, 1.0, format_, buffer, layout.rowStride, GEGL_ABYSS_NONE);
    return 0;
}

void LayerDocument::Flush() { ReleaseWrittenBuffer(buffer_); }

void LayerDocument::DeleteImage()
{
    Flush();
    DeleteUnfinishedImage(image_);
}

} // namespace gimp_cadrelune
