// A document held by GIMP: the pixels of one drawable, reached through its
// GeglBuffer. Every transfer goes straight between the plug-in's buffer and
// the drawable, rectangle by rectangle, as advanceTransfer delivers it; this
// process keeps no copy of the image.
#pragma once

#include <functional>
#include <string>

#include "GimpCalls.h"

#include "hostlib/Document.h"

namespace gimp_cadrelune {

class LayerDocument : public hostlib::Document {
public:
    // A document that an open creates: the image comes into being when read
    // start describes it.
    explicit LayerDocument(std::string filename);
    // An existing drawable, described as it is, for a save.
    explicit LayerDocument(gimp::ItemId drawable);
    ~LayerDocument() override;
    LayerDocument(const LayerDocument&) = delete;
    LayerDocument& operator=(const LayerDocument&) = delete;

    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    bool Describe(int32_t columns, int32_t rows) override;
    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override;
    int16_t Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer) override;

    // Called once the image exists, with its size.
    std::function<void(int32_t columns, int32_t rows)> onDescribed;

    gimp::ImageId Image() const { return image_; }
    // Why Describe refused, or empty.
    const std::string& Refusal() const { return refusal_; }
    // Hands every pixel to GIMP and lets go of the buffer.
    void Flush();
    // Deletes the image an open created, after a failure.
    void DeleteImage();

private:
    bool Transferable(const transferbuffer::TransferLayout& layout) const;
    void AttachBuffer();

    std::string filename_;
    std::string refusal_;
    gimp::ImageId image_ = gimp::kNoId;
    gimp::ItemId drawable_ = gimp::kNoId;
    GeglBuffer* buffer_ = nullptr;
    const Babl* format_ = nullptr;
    int32_t columns_ = 0;
    int32_t rows_ = 0;
};

} // namespace gimp_cadrelune
