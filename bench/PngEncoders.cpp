// The PNG encoders Debian ships for i386, each with its fastest settings that
// still compress, on the same rows of one RGBA image (a PAM file): libpng at
// level 1 with the up filter, libspng likewise, and the two deflate libraries
// on rows already up-filtered (zlib level 1 and its run-length strategy,
// libdeflate level 1), and the parallel writer with its own fast coder and with
// zlib level 1, its pieces inflating alone or primed with the 32 KB before
// them. Prints seconds, megapixels per second and output bytes, so that the
// writer's choices rest on figures from this machine. BENCH_THREADS sets the
// parallel writer's threads, BENCH_KERNELS (plain, sse2, sse41, avx2) its
// vector loops.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <libdeflate.h>
#include <png.h>
#include <spng.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "imageio/PamImage.h"
#include "imageio/ParallelPngWriter.h"
#include "imageio/PngKernels.h"

namespace {

// A borrowed view of the pixels: rows points into the file mapping that main sets up and keeps
// until it exits. Rows are packed without padding, four bytes to a pixel, so row y starts at rows
// + y * RowBytes().
struct Image {
    const uint8_t* rows = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t RowBytes() const { return static_cast<size_t>(width) * 4; }
};

// The scan lines as PNG stores them: a filter byte, then the row minus the row
// above (the up filter).
std::vector<uint8_t> UpFiltered(const Image& image)
{
    const size_t rb = image.RowBytes();
    // Each row takes one byte more than its pixels, for the filter type: an image of 3 x 2 pixels
    // needs (12 + 1) * 2 = 26 bytes.
    std::vector<uint8_t> out((rb + 1) * static_cast<size_t>(image.height));
    uint8_t* o = out.data();
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.rows + rb * static_cast<size_t>(y);
        *o++ = 2;
        // PNG takes the row above the first one as zeros, so the difference is the row itself.
        // Subtracting here would read before the image.
        if (y == 0) {
            std::memcpy(o, row, rb);
        } else {
            for (size_t i = 0; i < rb; ++i) {
                // The difference wraps modulo 256, as PNG's filters require: 3 - 5 is stored as
                // 254, and a decoder's 254 + 5 = 259 wraps back to 3.
                o[i] = static_cast<uint8_t>(row[i] - row[i - rb]);
            }
        }
        o += rb;
    }
    return out;
}

// Hands libpng one row at a time and lets it do the filtering. The write callback only adds up
// lengths, so the count includes the PNG signature and chunk framing while no output is stored.
size_t Libpng(const Image& image)
{
    FILE* f = std::fopen("/dev/null", "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    size_t bytes = 0;
    png_set_write_fn(png, &bytes, [](png_structp p, png_bytep, png_size_t n) {
        *static_cast<size_t*>(png_get_io_ptr(p)) += n;
    }, nullptr);
    // Level and filter have to be set before the first row goes in, since the deflate stream and
    // the row filter are set up from them.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < image.height; ++y) {
        png_write_row(png, image.rows + image.RowBytes() * static_cast<size_t>(y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return bytes;
}

// Encodes the whole image in one call, with the pixels already in the layout the header describes.
// The finalize flag makes that call write the closing chunk too.
size_t Libspng(const Image& image)
{
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    size_t bytes = 0;
    spng_set_png_stream(ctx, [](spng_ctx*, void* user, void*, size_t n) {
        *static_cast<size_t*>(user) += n;
        return 0;
    }, &bytes);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(image.width);
    ihdr.height = static_cast<uint32_t>(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    const int e = spng_encode_image(ctx, image.rows, image.RowBytes() * static_cast<size_t>(image.height),
                                    SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    // An error is reported but does not end the run: the bytes counted so far are returned, and
    // main still prints a line for them.
    if (e != 0) {
        std::fprintf(stderr, "libspng: %s\n", spng_strerror(e));
    }
    spng_ctx_free(ctx);
    return bytes;
}

// Filtering happens inside the timed call, as it does in the libraries that filter for themselves.
// The count is the bare zlib stream, without PNG signature or chunks.
size_t Zlib(const Image& image, int strategy)
{
    const std::vector<uint8_t> in = UpFiltered(image);
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 15, 8, strategy);
    std::vector<uint8_t> out(1 << 20);
    size_t bytes = 0;
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int r = Z_OK;
    // All input is offered at once, so Z_FINISH is right from the first call, and deflate returns
    // Z_OK while the buffer is too small for the rest. Each turn overwrites the last one's output:
    // 2,500,000 bytes take three turns, two full ones of 1,048,576 and one of 402,848.
    while (r != Z_STREAM_END) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        r = deflate(&z, Z_FINISH);
        bytes += out.size() - z.avail_out;
    }
    deflateEnd(&z);
    return bytes;
}

size_t Libdeflate(const Image& image)
{
    const std::vector<uint8_t> in = UpFiltered(image);
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    // libdeflate compresses in one call and returns 0 when the output does not fit, so the buffer
    // gets the worst-case size.
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, in.size()));
    const size_t bytes = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return bytes;
}

// Builds a new writer for each run, so its setup is part of the time. Start, WriteRows and Finish
// must come in this order, and the descriptor stays open until Finish has returned.
size_t Parallel(const Image& image, int threads, int level = imageio::kPngLevelFast, bool primeWindow = false)
{
    const int fd = open("/dev/null", O_WRONLY);
    imageio::PngWriterOptions options;
    options.threads = threads;
    options.level = level;
    options.primeWindow = primeWindow;
    imageio::ParallelPngWriter writer(fd, "/dev/null", options);
    writer.Start(image.width, image.height, {});
    writer.WriteRows(image.rows, image.height, static_cast<int64_t>(image.RowBytes()));
    writer.Finish({});
    close(fd);
    return static_cast<size_t>(writer.BytesWritten());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-png-encoders IMAGE.pam [ROWS] [ENCODER...]\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    imageio::PamHeader header;
    try {
        header = imageio::ReadPamHeader(fd, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (header.depth != 4) {
        std::fprintf(stderr, "%s: not an RGBA PAM image\n", argv[1]);
        return 1;
    }
    const off_t size = lseek(fd, 0, SEEK_END);
    void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    Image image{static_cast<const uint8_t*>(map) + header.headerBytes, header.width, header.height};
    if (argc > 2 && std::atoi(argv[2]) > 0 && std::atoi(argv[2]) < image.height) {
        image.height = std::atoi(argv[2]);
    }
    const int threads = std::getenv("BENCH_THREADS") ? std::atoi(std::getenv("BENCH_THREADS")) : 0;
    if (const char* wanted = std::getenv("BENCH_KERNELS")) {
        const std::string name = wanted;
        imageio::kernels::Use(name == "plain"   ? imageio::kernels::Level::plain
                              : name == "sse2"  ? imageio::kernels::Level::sse2
                              : name == "sse41" ? imageio::kernels::Level::sse41
                                                : imageio::kernels::Level::avx2);
    }
    std::printf("vector loops: %s\n", imageio::kernels::Name(imageio::kernels::Active()));
    const std::vector<std::pair<std::string, std::function<size_t()>>> encoders = {
        {"libpng-1-up", [&] { return Libpng(image); }},
        {"libspng-1-up", [&] { return Libspng(image); }},
        {"zlib-1-up", [&] { return Zlib(image, Z_DEFAULT_STRATEGY); }},
        {"zlib-rle-up", [&] { return Zlib(image, Z_RLE); }},
        {"libdeflate-1-up", [&] { return Libdeflate(image); }},
        {"parallel-1-thread", [&] { return Parallel(image, 1); }},
        {"parallel", [&] { return Parallel(image, threads); }},
        {"parallel-zlib1-1-thread", [&] { return Parallel(image, 1, 1); }},
        {"parallel-zlib1", [&] { return Parallel(image, threads, 1); }},
        {"parallel-zlib1-primed", [&] { return Parallel(image, threads, 1, true); }},
    };
    const double megapixels = double(image.width) * image.height / 1e6;
    for (const auto& [name, run] : encoders) {
        bool wanted = argc <= 3;
        for (int i = 3; i < argc; ++i) {
            wanted = wanted || name == argv[i];
        }
        if (!wanted) {
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const size_t bytes = run();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-23s %d rows  %8.3f s  %7.1f Mpx/s  %11zu bytes\n", name.c_str(), image.height, s,
                    megapixels / s, bytes);
        std::fflush(stdout);
    }
    return 0;
}
