// cadrelune-thumbnailer -s SIZE CLIP PICTURE: the thumbnailer that file
// managers run (tumbler, GNOME's thumbnail factory, in its sandbox). It reads
// the clip's trailer and the rows of its first frames, nothing else, and
// writes a PNG into the file the caller names: into that very file, which the
// caller may hold open and read back, not a new file renamed over it. A
// thumbnail is disposable, so none of the care a clip or an image gets.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <png.h>

#include "viewers/thumbnailer/ThumbnailSheet.h"
#include "viewers/clip/ClipFrames.h"
#include "util/InputFile.h"

namespace {

constexpr size_t kBandBytes = size_t{1} << 20; // rows read at a time, at least one

struct Failure {
    std::string text;
};

[[noreturn]] void Fail(const std::string& text) { throw Failure{text}; }

std::string Cause() { return std::strerror(errno); }

viewers::ThumbnailSheet MakeSheet(const char* path, int32_t size)
{
    // Opened as the hosts open their inputs: a FIFO, a device or a folder is
    // refused at once, without waiting for a writer.
    const util::InputFile clip = util::OpenInputFile(path);
    if (!clip.IsOpen()) {
        Fail(clip.problem);
    }
    const int fd = clip.fd.Get();
    const cadrelune::ClipFileCheck check = cadrelune::CheckClipFile(fd);
    if (check.verdict != cadrelune::ClipFileVerdict::clip) {
        Fail(std::string(path) + ": " + check.problem);
    }
    const viewers::ClipFrames frames(check);
    viewers::ThumbnailSheet sheet(frames.Count(), frames.Width(), frames.Rows(), size);
    const int32_t bandRows =
        static_cast<int32_t>(std::max<size_t>(1, std::min<size_t>(kBandBytes / frames.RowBytes(), frames.Rows())));
    std::vector<uint8_t> band(frames.RowBytes() * static_cast<size_t>(bandRows));
    for (int32_t k = 0; k < sheet.Frames(); ++k) {
        for (int32_t first = 0; first < frames.Rows(); first += bandRows) {
            const int32_t count = std::min(bandRows, frames.Rows() - first);
            if (!frames.ReadRows(fd, k, first, count, band.data())) {
                Fail(std::string(path) + ": cannot read frame " + std::to_string(k) + ": " + Cause());
            }
            sheet.AddRows(k, first, count, band.data());
        }
    }
    return sheet;
}

void PngError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Written through the caller's file: truncated and filled in place.
void WritePng(const char* path, const viewers::ThumbnailSheet& sheet)
{
    const std::vector<uint8_t> picture = sheet.Picture();
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        Fail(std::string(path) + ": " + Cause());
    }
    std::string problem;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &problem, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        Fail("out of memory");
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        Fail(std::string(path) + ": " + problem);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(sheet.Width()), static_cast<png_uint_32>(sheet.Height()), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < sheet.Height(); ++y) {
        png_write_row(png, picture.data() + static_cast<size_t>(y) * static_cast<size_t>(sheet.Width()) * 4);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (fclose(file) != 0) {
        Fail(std::string(path) + ": " + Cause());
    }
}

const char kUsage[] = "usage: cadrelune-thumbnailer -s SIZE CLIP PICTURE\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || std::strcmp(argv[1], "-s") != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || size < 1 || size > 4096) {
        std::fprintf(stderr, "cadrelune-thumbnailer: the size must be a number of pixels from 1 to 4096, not '%s'\n",
                     argv[2]);
        return 2;
    }
    try {
        WritePng(argv[4], MakeSheet(argv[3], static_cast<int32_t>(size)));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "cadrelune-thumbnailer: %s\n", failure.text.c_str());
        return 1;
    }
    return 0;
}
