// A clip's frames as numbered PNG files, read through the plug-in.
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include <png.h>

#include "format/Counted.h"
#include "format/GridCells.h"
#include "cli/ClipFrames.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/FrameSources.h"
#include "cli/OutputFile.h"
#include "cli/SheetJson.h"

namespace cli {

namespace {

void MakeFolder(const std::string& folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throw Failure(kExitFile, folder + " is not a folder");
        }
        return;
    }
    if (mkdir(folder.c_str(), 0777) != 0) {
        throw Failure(kExitFile, "cannot make the folder " + folder + ": " + std::strerror(errno));
    }
}

void OnPngWriteError(png_structp png, png_const_charp message)
{
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct PngSink {
    OutputFile* output;
    int64_t written;
    std::string error;
};

void OnPngWrite(png_structp png, png_bytep data, png_size_t count)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->output->WriteAt(data, count, sink->written);
        sink->written += static_cast<int64_t>(count);
        return;
    } catch (const Failure& f) {
        sink->error = f.what();
    }
    // libpng leaves by longjmp, which must not start inside a handler: the
    // exception would never be ended and freed.
    png_error(png, "write failed");
}

void OnPngFlush(png_structp) {}

// A frame is small: libpng on this thread costs less than handing the rows
// to an encoder thread.
void WritePngFile(const std::string& path, const uint8_t* rgba, int32_t width, int32_t height, int64_t stride)
{
    OutputFile output(path, false);
    PngSink sink{&output, 0, ""};
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngWriteError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw Failure(kExitFile, path + ": cannot start the PNG writer (out of memory)");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw Failure(kExitFile, sink.error.empty() ? path + ": " + error : sink.error);
    }
    png_set_write_fn(png, &sink, OnPngWrite, OnPngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The settings of the program's other PNGs: fast, and little larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        png_write_row(png, rgba + y * stride);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    output.Commit();
}

// True for the name that frame k of frames gets, for some k.
bool IsFrameWritten(const std::string& name, int32_t frames)
{
    if (name.compare(0, 6, "frame-") != 0 || name.size() < 7 || !std::isdigit(static_cast<unsigned char>(name[6]))) {
        return false;
    }
    const long long k = std::strtoll(name.c_str() + 6, nullptr, 10);
    return k < frames && FrameFileName(static_cast<int32_t>(k), frames) == name;
}

// Pictures in the folder besides the frames just written (a longer clip's
// frames from an earlier run, say): new --from the folder would take them as
// frames too, so the user hears of them.
void WarnOfOtherPictures(const std::string& folder, int32_t frames, const std::string& clip)
{
    std::vector<std::string> others;
    try {
        for (const std::string& path : ListPictures({folder})) {
            const std::string name = path.substr(path.rfind('/') + 1);
            if (!IsFrameWritten(name, frames)) {
                others.push_back(name);
            }
        }
    } catch (const Failure&) {
        return; // a folder that cannot be listed now has nothing to warn of
    }
    if (others.empty()) {
        return;
    }
    constexpr size_t kNamed = 3;
    std::string names;
    for (size_t i = 0; i < others.size() && i < kNamed; ++i) {
        names += (i == 0 ? "" : ", ") + others[i];
    }
    names += others.size() > kNamed ? ", ..." : "";
    const bool one = others.size() == 1;
    std::fprintf(stderr, "cadrelune: warning: %s holds %s besides the %s of %s (%s); new --from %s would take %s too\n",
                 folder.c_str(), cadrelune::Counted(static_cast<int64_t>(others.size()), "other picture").c_str(),
                 cadrelune::Counted(frames, "frame").c_str(), clip.c_str(), names.c_str(), folder.c_str(),
                 one ? "it as a frame" : "them as frames");
}

} // namespace

int RunFrames(const SessionOptions& session, const FramesArguments& a)
{
    MakeFolder(a.folder);
    int32_t rows = 0;
    int32_t width = 0;
    int32_t frames = 0;
    ClipFramesHandlers handlers;
    handlers.onRecord = [&](const cadrelune::TrailerRecord& record) {
        rows = a.withSeparators ? cadrelune::KeptGrid(record).BlockHeight() : record.frameHeight;
        width = record.frameWidth;
        frames = record.frameCount;
        if (rows == 0) {
            throw Failure(kExitUsage, a.clip + ": its frames have no picture rows, only separator rows; give "
                                               "--with-separators");
        }
    };
    handlers.onFrame = [&](int32_t frame, const uint8_t* block) {
        WritePngFile(a.folder + "/" + FrameFileName(frame, frames), block, width, rows, int64_t{width} * 4);
    };
    const int code = ReadClipFrames(session, a.clip, "frames", handlers);
    if (code == kExitOk) {
        WarnOfOtherPictures(a.folder, frames, a.clip);
    }
    if (code == kExitCancelled) {
        std::fprintf(stderr, "cadrelune: %s: cancelled; the frames written so far stay in %s\n", a.clip.c_str(),
                     a.folder.c_str());
    }
    return code;
}

Command AddFramesCommand(CLI::App& app)
{
    struct Options {
        SessionOptions session;
        FramesArguments frames;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command = AddCommand(
        app, "frames", "Write each frame of CLIP as a numbered PNG (frame-0000.png, ...) in FOLDER, read through the "
                       "plug-in");
    command->add_option("CLIP", o->frames.clip, "The clip to read")->required();
    command->add_option("FOLDER", o->frames.folder, "Where the frames go (made if missing)")->required();
    command->add_flag("--with-separators", o->frames.withSeparators,
                      "Include each frame's separator rows below its picture");
    AddSessionOptions(*command, o->session, true);
    return {command, [o] { return RunFrames(o->session, o->frames); }};
}

} // namespace cli
