// The loader through gdk-pixbuf's own interface, as GTK programs use it, with
// the build's loaders cache and MIME database in place of the system's.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ClipWriter.h"
#include "viewers/HostileClips.h"

namespace {

using namespace testing_support;

// Before gdk-pixbuf reads either.
const bool kEnvironmentSet = setenv("GDK_PIXBUF_MODULE_FILE", CADRELUNE_PIXBUF_LOADERS, 1) == 0 &&
                             setenv("XDG_DATA_DIRS", CADRELUNE_TEST_XDG_DATA_DIRS, 1) == 0;

class PixbufLoaderTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder_ + "/" + name;
        WriteFile(path, bytes);
        return path;
    }
    void SetUp() override
    {
        ASSERT_TRUE(kEnvironmentSet);
        folder_ = std::filesystem::temp_directory_path() / ("pixbuf-loader-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

// Every pixel of the pixbuf is frame k's picture row and column, as the
// layout puts them (channels red, green, blue, alpha).
void ExpectFrame(GdkPixbuf* pixbuf, const ClipShape& shape, int32_t k, int32_t rows)
{
    ASSERT_NE(pixbuf, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), shape.frameWidth);
    ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), rows);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    int wrong = 0;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < shape.frameWidth; ++x) {
            for (int32_t c = 0; c < 4; ++c) {
                wrong += pixels[y * stride + x * 4 + c] != FramePixelByte(k, y, x, c);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "frame " << k;
}

TEST_F(PixbufLoaderTest, AFileOpensAsItsFirstFrame)
{
    const ClipShape shape = Clip(3, 7, 5, 2);
    const std::string path = Write("three.cdl", ClipBytes(shape));
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_EQ(error, nullptr) << error->message;
    ExpectFrame(pixbuf, shape, 0, 5);
    g_object_unref(pixbuf);

    gint width = 0;
    gint height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "cadrelune");
    g_free(name);
}

TEST_F(PixbufLoaderTest, FramesWithoutPictureRowsShowTheirWholeBlock)
{
    const ClipShape shape = Clip(2, 4, 0, 3);
    const std::string path = Write("separators.cdl", ClipBytes(shape));
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    ExpectFrame(pixbuf, shape, 0, 3);
    g_object_unref(pixbuf);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS // the iterator's clock is a GTimeVal

GTimeVal At(glong milliseconds) { return GTimeVal{milliseconds / 1000, milliseconds % 1000 * 1000}; }

// An animation plays frame after frame, 100 ms each, in a loop.
void ExpectPlays(GdkPixbufAnimation* animation, const ClipShape& shape)
{
    ASSERT_NE(animation, nullptr);
    EXPECT_FALSE(gdk_pixbuf_animation_is_static_image(animation));
    EXPECT_EQ(gdk_pixbuf_animation_get_width(animation), shape.frameWidth);
    EXPECT_EQ(gdk_pixbuf_animation_get_height(animation), shape.frameHeight);
    ExpectFrame(gdk_pixbuf_animation_get_static_image(animation), shape, 0, shape.frameHeight);
    const GTimeVal start = At(5000);
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &start);
    EXPECT_EQ(gdk_pixbuf_animation_iter_get_delay_time(iter), 100);
    ExpectFrame(gdk_pixbuf_animation_iter_get_pixbuf(iter), shape, 0, shape.frameHeight);
    const struct {
        glong after;
        int32_t frame;
        int delay;
    } steps[] = {{99, 0, 1}, {100, 1, 100}, {250, 2, 50}, {300, 0, 100}, {1010, 1, 90}};
    for (const auto& step : steps) {
        const GTimeVal now = At(5000 + step.after);
        gdk_pixbuf_animation_iter_advance(iter, &now);
        ExpectFrame(gdk_pixbuf_animation_iter_get_pixbuf(iter), shape, step.frame, shape.frameHeight);
        EXPECT_EQ(gdk_pixbuf_animation_iter_get_delay_time(iter), step.delay) << step.after << " ms";
    }
    g_object_unref(iter);
}

G_GNUC_END_IGNORE_DEPRECATIONS

TEST_F(PixbufLoaderTest, AFileOpensAsAnAnimationOfItsFrames)
{
    const ClipShape shape = Clip(3, 6, 4, 2);
    const std::string path = Write("animation.cdl", ClipBytes(shape));
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path.c_str(), &error);
    ASSERT_EQ(error, nullptr) << error->message;
    ExpectPlays(animation, shape);
    g_object_unref(animation);
}

TEST_F(PixbufLoaderTest, AnIncrementalLoadGivesTheSameAnimation)
{
    const ClipShape shape = Clip(3, 6, 4, 2);
    const std::vector<uint8_t> bytes = ClipBytes(shape);
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-cadrelune", &error);
    ASSERT_NE(loader, nullptr) << error->message;
    for (size_t at = 0; at < bytes.size(); at += 100) {
        ASSERT_TRUE(gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min<size_t>(100, bytes.size() - at), &error));
        EXPECT_EQ(gdk_pixbuf_loader_get_pixbuf(loader), nullptr) << "nothing is shown before the trailer";
    }
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error)) << error->message;
    ExpectFrame(gdk_pixbuf_loader_get_pixbuf(loader), shape, 0, shape.frameHeight);
    ExpectPlays(gdk_pixbuf_loader_get_animation(loader), shape);
    g_object_unref(loader);
}

// Bytes this process has read through read() and pread() so far.
int64_t BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string field;
    int64_t value = 0;
    while (io >> field >> value) {
        if (field == "rchar:") {
            return value;
        }
    }
    return -1;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

TEST_F(PixbufLoaderTest, AFileLoadReadsOnlyTheFramesShown)
{
    const ClipShape shape = Clip(40, 128, 128, 0); // 64 KiB a frame, 2.5 MiB in all
    const std::string path = Write("long.cdl", ClipBytes(shape));
    const int64_t frameBytes = 128 * 128 * 4;

    int64_t before = BytesRead();
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    ExpectFrame(pixbuf, shape, 0, 128);
    g_object_unref(pixbuf);
    EXPECT_LT(BytesRead() - before, 2 * frameBytes) << "the static image reads the first frame";

    before = BytesRead();
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path.c_str(), nullptr);
    const GTimeVal start = At(0);
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &start);
    const GTimeVal later = At(3050); // frame 30
    gdk_pixbuf_animation_iter_advance(iter, &later);
    ExpectFrame(gdk_pixbuf_animation_iter_get_pixbuf(iter), shape, 30, 128);
    EXPECT_LT(BytesRead() - before, 3 * frameBytes) << "the animation reads the first frame and the one shown";
    g_object_unref(iter);
    g_object_unref(animation);
}

G_GNUC_END_IGNORE_DEPRECATIONS

TEST_F(PixbufLoaderTest, HostileClipsAreRefusedWithTheLibrarysMessage)
{
    for (const viewers_tests::HostileClip& clip : viewers_tests::HostileClips()) {
        const std::string path = Write(std::string(clip.name) + ".cdl", clip.bytes);
        GError* error = nullptr;
        EXPECT_EQ(gdk_pixbuf_new_from_file(path.c_str(), &error), nullptr) << clip.name;
        ASSERT_NE(error, nullptr) << clip.name;
        EXPECT_NE(std::string(error->message).find(clip.cause), std::string::npos) << clip.name << ": " << error->message;
        EXPECT_EQ(error->code, clip.isClip ? GDK_PIXBUF_ERROR_CORRUPT_IMAGE : GDK_PIXBUF_ERROR_UNKNOWN_TYPE) << clip.name;
        g_clear_error(&error);

        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("cadrelune", nullptr);
        EXPECT_TRUE(gdk_pixbuf_loader_write(loader, clip.bytes.data(), clip.bytes.size(), nullptr));
        EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error)) << clip.name;
        ASSERT_NE(error, nullptr) << clip.name;
        EXPECT_NE(std::string(error->message).find(clip.cause), std::string::npos) << clip.name << ": " << error->message;
        g_clear_error(&error);
        g_object_unref(loader);
    }
}

} // namespace
