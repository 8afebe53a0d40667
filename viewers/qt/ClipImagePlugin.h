// The Qt 5 image plug-in of clips (imageformats/libqcadrelune.so), for every
// Qt program that reads pictures through QImageReader: a clip is a sequence
// of images, its frames, each read on its own where the clip format library
// places it, after the library has checked the trailer and the file's size.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <optional>

#include "viewers/clip/ClipFrames.h"

class ClipImageHandler : public QImageIOHandler {
public:
    // Whether the device, readable at random, ends in a clip's trailer.
    static bool CanRead(QIODevice* device);

    bool canRead() const override;
    bool read(QImage* image) override;
    int imageCount() const override;
    bool jumpToImage(int imageNumber) override;
    bool jumpToNextImage() override;
    int currentImageNumber() const override { return current_; }
    int nextImageDelay() const override;
    int loopCount() const override { return -1; } // a clip plays in a loop
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;

private:
    // The clip's frames, once its trailer and size have been checked.
    const viewers::ClipFrames* Frames() const;

    mutable bool checked_ = false;
    mutable std::optional<viewers::ClipFrames> frames_;
    int current_ = 0;
};

class ClipImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "cadrelune.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
