// Writes the seed corpus of the image target into <folder>/image: what an
// open writes (PNG and PAM, through the plug-in and the program's own image
// targets) for clips made by the tests' own clip writer. With --big <folder>
// it writes instead the large hostile images, too big to keep in the
// repository, that the normal tests replay: a PNG whose record follows
// thousands of large text chunks and one of large compressed texts.
//
// Every input starts with the target's option byte (0: no --fill-alpha, the
// default image memory).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <png.h>
#include <csetjmp>

#include "cli/PamDocuments.h"
#include "cli/PngDocuments.h"
#include "cli/OutputFile.h"
#include "imageio/RecordText.h"
#include "cli/SheetJson.h"
#include "format/Grid.h"
#include "format/TrailerBytes.h"
#include "fuzz/FuzzEntry.h"
#include "protocol/FourCC.h"
#include "hostlib/Host.h"
#include "support/ClipWriter.h"

namespace {

using testing_support::Clip;

constexpr uint8_t kDefaultOptions = 19 << 1; // 32 MiB of image memory, no --fill-alpha

std::vector<uint8_t> WithOptions(uint8_t options, const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> input{options};
    input.insert(input.end(), image.begin(), image.end());
    return input;
}

// The image an open of the clip at `clip` writes at `image`, as `cadrelune
// open` writes it.
bool OpenClip(const std::string& clip, const std::string& image, bool png)
{
    hostlib::Host host(fuzzing::EntryPoint());
    host.options.recordCalls = false;
    host.options.recordTransfers = false;
    host.options.extensionPitch = {0, 0};
    const int fd = open(clip.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    cli::OutputFile output(image, false);
    std::unique_ptr<cli::OpenTarget> target;
    if (png) {
        target = std::make_unique<cli::PngTarget>(output, std::filesystem::path(image).parent_path().string(),
                                                  cli::kDefaultImageMemory);
    } else {
        target = std::make_unique<cli::PamTarget>(output, cli::kDefaultImageMemory);
    }
    target->documentRecord = [&host] {
        imageio::RecordBytes bytes{};
        const auto& copies = host.Resources(cadrelune::kTrailerResourceType);
        if (!copies.empty()) {
            std::memcpy(bytes.data(), *copies.back(), bytes.size());
        }
        return bytes;
    };
    host.SetDocument(target.get());
    const int16_t result = host.Open(fd);
    close(fd);
    if (result != 0) {
        return false;
    }
    std::optional<std::array<int32_t, 2>> pitch;
    if (!host.pitchSets.empty()) {
        pitch = host.pitchSets.back();
    }
    target->Finish(pitch);
    target.reset();
    output.Commit();
    return true;
}

void AppendBytes(png_structp png, png_bytep data, size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// A 5 x 7 interlaced RGBA picture carrying the record of one frame of 5 x 6
// with one separator row.
std::vector<uint8_t> InterlacedPng()
{
    cadrelune::TrailerRecord record{};
    cadrelune::NewRecord(1, 5, 6, 1, record);
    cadrelune::DeriveGrid(record);
    imageio::RecordBytes bytes{};
    std::memcpy(bytes.data(), &record, sizeof record);
    const std::string text = imageio::RecordToText(bytes);
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "cannot write the interlaced seed\n");
        std::exit(1);
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, 5, 7, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(imageio::kRecordKeyword);
    chunk.text = const_cast<char*>(text.c_str());
    png_set_text(png, info, &chunk, 1);
    png_write_info(png, info);
    std::vector<uint8_t> pixels(5 * 7 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 37);
    }
    std::vector<png_bytep> rows;
    for (int y = 0; y < 7; ++y) {
        rows.push_back(pixels.data() + y * 5 * 4);
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void WriteSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path scratch = folder / "scratch";
    std::filesystem::create_directories(scratch);
    const struct {
        const char* name;
        testing_support::ClipShape clip;
    } clips[] = {
        {"one-frame", Clip(1, 1, 1, 0)},
        {"one-column", Clip(5, 4, 3, 1)},
        // Two grid columns take at least 15001 rows: as a PNG only, which
        // keeps the seed small.
        {"two-columns", Clip(2, 1, 15000, 1)},
    };
    for (const auto& c : clips) {
        const std::string clip = (scratch / (std::string(c.name) + ".cdl")).string();
        testing_support::WriteClip(clip, c.clip);
        for (const bool png : {true, false}) {
            if (!png && c.clip.frameHeight > 1000) {
                continue;
            }
            const std::string image = (scratch / (std::string(c.name) + (png ? ".png" : ".pam"))).string();
            if (!OpenClip(clip, image, png)) {
                std::fprintf(stderr, "cannot open %s\n", clip.c_str());
                std::exit(1);
            }
            testing_support::WriteFile(folder / (std::string(c.name) + (png ? ".png" : ".pam")),
                                       WithOptions(kDefaultOptions, testing_support::ReadFile(image)));
            testing_support::WriteFile(folder / (std::string(c.name) + (png ? "-small-memory.png" : "-small-memory.pam")),
                                       WithOptions(1 << 1, testing_support::ReadFile(image)));
        }
    }
    // An interlaced PNG with its record, which no open writes: read in
    // passes by the save and by new --from.
    testing_support::WriteFile(folder / "interlaced.png", WithOptions(kDefaultOptions, InterlacedPng()));
    // Sheet data as open writes it, in both forms, for the reading of
    // save --like SHEET.json.
    cli::SheetDescription sheet;
    sheet.image = "sheet.png";
    cadrelune::TrailerRecord record{};
    cadrelune::NewRecord(5, 4, 3, 1, record);
    cadrelune::DeriveGrid(record);
    std::memcpy(sheet.record.data(), &record, sizeof record);
    for (const bool array : {false, true}) {
        sheet.array = array;
        const std::string text = cli::SheetJsonText(sheet);
        testing_support::WriteFile(folder / (array ? "sheet-array.json" : "sheet-hash.json"),
                                   WithOptions(kDefaultOptions, std::vector<uint8_t>(text.begin(), text.end())));
    }
    std::filesystem::remove_all(scratch);
}

std::vector<uint8_t> Chunk(const std::string& type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(length >> shift));
    }
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(data.size() + 4));
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(crc >> shift));
    }
    return out;
}

// The PNG of a small clip with `extra` inserted before its image end chunk:
// where editors that re-save put their chunks, after the record's.
std::vector<uint8_t> WithChunksBeforeEnd(const std::vector<uint8_t>& png, const std::vector<uint8_t>& extra)
{
    std::vector<uint8_t> out(png.begin(), png.end() - 12);
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), png.end() - 12, png.end());
    return out;
}

void WriteBig(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::string clip = (folder / "small.cdl").string();
    const std::string image = (folder / "small.png").string();
    testing_support::WriteClip(clip, Clip(5, 4, 3, 1));
    if (!OpenClip(clip, image, true)) {
        std::fprintf(stderr, "cannot open %s\n", clip.c_str());
        std::exit(1);
    }
    const std::vector<uint8_t> png = testing_support::ReadFile(image);
    std::filesystem::remove(clip);
    std::filesystem::remove(image);

    // 2600 text chunks of 1 MiB each would be 2.6 GB; 40 of them make the
    // point (the scan reads their keyword only) in 40 MB.
    std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    text.resize(text.size() + (size_t{1} << 20), 'x');
    const std::vector<uint8_t> one = Chunk("tEXt", text);
    std::vector<uint8_t> many;
    for (int i = 0; i < 40; ++i) {
        many.insert(many.end(), one.begin(), one.end());
    }
    testing_support::WriteFile(folder / "large-texts.png", WithOptions(kDefaultOptions, WithChunksBeforeEnd(png, many)));

    // Compressed texts that inflate to 1 GiB in all; libpng skips them unread.
    std::vector<uint8_t> zeros(size_t{1} << 20, 'z');
    uLongf packed = compressBound(static_cast<uLong>(zeros.size()));
    std::vector<uint8_t> deflated(packed);
    compress2(deflated.data(), &packed, zeros.data(), static_cast<uLong>(zeros.size()), 9);
    deflated.resize(packed);
    std::vector<uint8_t> ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    ztxt.insert(ztxt.end(), deflated.begin(), deflated.end());
    const std::vector<uint8_t> compressed = Chunk("zTXt", ztxt);
    std::vector<uint8_t> zmany;
    for (int i = 0; i < 1024; ++i) {
        zmany.insert(zmany.end(), compressed.begin(), compressed.end());
    }
    testing_support::WriteFile(folder / "compressed-texts.png",
                               WithOptions(kDefaultOptions, WithChunksBeforeEnd(png, zmany)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--big") == 0) {
        WriteBig(argv[2]);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER | --big FOLDER\n", argv[0]);
        return 2;
    }
    WriteSeeds(std::filesystem::path(argv[1]) / "image");
    return 0;
}
