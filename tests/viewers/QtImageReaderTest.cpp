// The Qt plug-in through QImageReader, as Qt programs use it: the build's
// plug-in folder is on QT_PLUGIN_PATH, set by the test's environment.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ClipWriter.h"
#include "viewers/HostileClips.h"

namespace {

using namespace testing_support;

QByteArray Bytes(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

void ExpectFrame(const QImage& image, const ClipShape& shape, int32_t k)
{
    ASSERT_FALSE(image.isNull()) << "frame " << k;
    ASSERT_EQ(image.width(), shape.frameWidth);
    ASSERT_EQ(image.height(), shape.frameHeight);
    ASSERT_EQ(image.format(), QImage::Format_RGBA8888);
    int wrong = 0;
    for (int32_t y = 0; y < shape.frameHeight; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int32_t x = 0; x < shape.frameWidth; ++x) {
            for (int32_t c = 0; c < 4; ++c) {
                wrong += row[x * 4 + c] != FramePixelByte(k, y, x, c);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "frame " << k;
}

TEST(QtImageReaderTest, AClipFileIsASequenceOfItsFrames)
{
    const ClipShape shape = Clip(4, 9, 5, 3);
    const std::string path = std::filesystem::temp_directory_path() / ("qt-reader-" + std::to_string(getpid()) + ".cdl");
    WriteClip(path, shape);
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), QByteArray("cdl"));
    EXPECT_TRUE(reader.canRead());
    EXPECT_EQ(reader.imageCount(), 4);
    EXPECT_EQ(reader.size(), QSize(9, 5));
    EXPECT_EQ(reader.imageFormat(), QImage::Format_RGBA8888);
    EXPECT_TRUE(reader.supportsAnimation());
    EXPECT_EQ(reader.loopCount(), -1);
    EXPECT_EQ(reader.nextImageDelay(), 100);
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(reader.currentImageNumber(), k);
        ExpectFrame(reader.read(), shape, k);
    }
    EXPECT_TRUE(reader.read().isNull()) << "no fifth frame";
    ASSERT_TRUE(reader.jumpToImage(2));
    ExpectFrame(reader.read(), shape, 2);
    EXPECT_FALSE(reader.jumpToImage(4));
    std::filesystem::remove(path);
}

TEST(QtImageReaderTest, ContentAloneIsRecognised)
{
    const ClipShape shape = Clip(2, 3, 2, 1);
    QByteArray bytes = Bytes(ClipBytes(shape));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("cdl"));
    EXPECT_EQ(reader.imageCount(), 2);
    ExpectFrame(reader.read(), shape, 0);
    ExpectFrame(reader.read(), shape, 1);
}

TEST(QtImageReaderTest, HostileClipsReadAsNothing)
{
    for (const viewers_tests::HostileClip& clip : viewers_tests::HostileClips()) {
        QByteArray bytes = Bytes(clip.bytes);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "cdl");
        EXPECT_EQ(reader.imageCount(), 0) << clip.name;
        EXPECT_FALSE(reader.size().isValid()) << clip.name;
        EXPECT_TRUE(reader.read().isNull()) << clip.name;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
