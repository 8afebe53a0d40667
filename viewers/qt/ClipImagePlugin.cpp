#include "viewers/qt/ClipImagePlugin.h"

#include <QImage>
#include <QVariant>

#include "format/ClipFile.h"

namespace {

// The format library's verdict on the device's size and last bytes; the
// device is left where it was.
cadrelune::ClipFileCheck CheckDevice(QIODevice* device)
{
    const qint64 size = device != nullptr && !device->isSequential() ? device->size() : 0;
    uint8_t last[cadrelune::kTrailerBytes];
    bool read = false;
    if (size >= cadrelune::kTrailerBytes) {
        const qint64 position = device->pos();
        read = device->seek(size - cadrelune::kTrailerBytes) &&
               device->read(reinterpret_cast<char*>(last), sizeof last) == static_cast<qint64>(sizeof last);
        device->seek(position);
    }
    return cadrelune::CheckClipFile(read ? last : nullptr, size);
}

} // namespace

bool ClipImageHandler::CanRead(QIODevice* device)
{
    return CheckDevice(device).verdict != cadrelune::ClipFileVerdict::notAClip;
}

const viewers::ClipFrames* ClipImageHandler::Frames() const
{
    if (!checked_) {
        checked_ = true;
        const cadrelune::ClipFileCheck check = CheckDevice(device());
        if (check.verdict == cadrelune::ClipFileVerdict::clip) {
            frames_.emplace(check);
        } else {
            qWarning("cadrelune: %s", check.problem.c_str());
        }
    }
    return frames_ ? &*frames_ : nullptr;
}

bool ClipImageHandler::canRead() const
{
    if (!CanRead(device())) {
        return false;
    }
    setFormat("cdl");
    return true;
}

bool ClipImageHandler::read(QImage* image)
{
    const viewers::ClipFrames* frames = Frames();
    if (frames == nullptr || current_ >= frames->Count()) {
        return false;
    }
    QImage frame(frames->Width(), frames->Rows(), QImage::Format_RGBA8888);
    if (frame.isNull() || !device()->seek(frames->Offset(current_))) {
        return false;
    }
    for (int32_t y = 0; y < frames->Rows(); ++y) {
        const auto rowBytes = static_cast<qint64>(frames->RowBytes());
        if (device()->read(reinterpret_cast<char*>(frame.scanLine(y)), rowBytes) != rowBytes) {
            return false;
        }
    }
    *image = frame;
    ++current_;
    return true;
}

int ClipImageHandler::imageCount() const
{
    const viewers::ClipFrames* frames = Frames();
    return frames != nullptr ? frames->Count() : 0;
}

bool ClipImageHandler::jumpToImage(int imageNumber)
{
    if (imageNumber < 0 || imageNumber >= imageCount()) {
        return false;
    }
    current_ = imageNumber;
    return true;
}

bool ClipImageHandler::jumpToNextImage() { return jumpToImage(current_ + 1); }

int ClipImageHandler::nextImageDelay() const
{
    return imageCount() > 1 ? viewers::kFrameDelayMilliseconds : 0;
}

QVariant ClipImageHandler::option(ImageOption option) const
{
    const viewers::ClipFrames* frames = Frames();
    if (frames == nullptr) {
        return {};
    }
    switch (option) {
    case Size:
        return QSize(frames->Width(), frames->Rows());
    case ImageFormat:
        return QImage::Format_RGBA8888;
    case Animation:
        return frames->Count() > 1;
    default:
        return {};
    }
}

bool ClipImageHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat || option == Animation;
}

QImageIOPlugin::Capabilities ClipImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    if (format == "cdl") {
        return CanRead;
    }
    if (!format.isEmpty() || device == nullptr || !device->isOpen()) {
        return {};
    }
    return device->isReadable() && ClipImageHandler::CanRead(device) ? CanRead : Capabilities{};
}

QImageIOHandler* ClipImagePlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new ClipImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("cdl") : format);
    return handler;
}
