#include "LayerDocument.h"

#include "ImageInMaking.h"

namespace gimp_cadrelune {

LayerDocument::LayerDocument(std::string filename) : filename_(std::move(filename)) {}

LayerDocument::LayerDocument(gimp::ItemId drawable) : drawable_(drawable)
{
    colourMode = gimp::ColourMode(drawable);
    bitsPerChannel = gimp::BitsPerChannel(gimp::ImageOf(drawable));
    channelCount = static_cast<int16_t>(babl_format_get_n_components(gimp::FormatOf(drawable)));
    columns_ = gimp::Width(drawable);
    rows_ = gimp::Height(drawable);
}

LayerDocument::~LayerDocument() { Flush(); }

bool LayerDocument::Describe(int32_t columns, int32_t rows)
{
    const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
    if (columns < 1 || rows < 1 || columns > gimp::MaxImageSize() || rows > gimp::MaxImageSize()) {
        refusal_ = "the plug-in described an image of " + size + " pixels, which GIMP cannot hold";
        return false;
    }
    image_ = gimp::NewImage(columns, rows, filename_.c_str());
    if (image_ == gimp::kNoId) {
        refusal_ = "GIMP could not make an image of " + size + " pixels";
        return false;
    }
    drawable_ = gimp::AddLayer(image_, "Frames", columns, rows);
    if (drawable_ == gimp::kNoId) {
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
bool LayerDocument::Transferable(const transferbuffer::TransferLayout& layout) const
{
    return transferbuffer::RectInside(layout.rect, columns_, rows_) && layout.pixelStride == 4 &&
           layout.channelStride == 1 && layout.firstChannel == 0 && layout.lastChannel == 3 &&
           layout.rowStride >= layout.Columns() * 4;
}

void LayerDocument::AttachBuffer()
{
    if (buffer_ != nullptr) {
        return;
    }
    buffer_ = gimp::BufferOf(drawable_);
    format_ = gimp::FormatOf(drawable_);
    // Bytes go through unchanged in the drawable's own format; only a
    // drawable of another pixel size (which a save check refuses) would need
    // converting.
    if (babl_format_get_bytes_per_pixel(format_) != 4) {
        format_ = babl_format("R'G'B'A u8");
    }
}

int16_t LayerDocument::Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer)
{
    if (!Transferable(layout)) {
        return hostlib::kHostErrorParameter;
    }
    AttachBuffer();
    const GeglRectangle rect{layout.rect.left, layout.rect.top, layout.Columns(), layout.Rows()};
    gegl_buffer_set(buffer_, &rect, 0, format_, buffer, layout.rowStride);
    return 0;
}

int16_t LayerDocument::Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer)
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
