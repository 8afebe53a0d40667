// A clip's frames as numbered PNG files, read through the plug-in.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "cli/ClipFrames.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/OutputFile.h"
#include "cli/SheetJson.h"
#include "imageio/ParallelPngWriter.h"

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

void WritePngFile(const std::string& path, const uint8_t* rgba, int32_t width, int32_t height, int64_t stride)
{
    OutputFile output(path, false);
    // Frames are small: one deflating thread each, no thread per core.
    imageio::PngWriterOptions options;
    options.threads = 1;
    try {
        imageio::ParallelPngWriter writer(output.Fd(), path, options);
        writer.Start(width, height, {});
        writer.WriteRows(rgba, height, stride);
        writer.Finish({});
    } catch (const std::runtime_error& e) {
        if (dynamic_cast<const Failure*>(&e) != nullptr) {
            throw;
        }
        throw Failure(kExitFile, e.what());
    }
    output.Commit();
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
        rows = a.withSeparators ? BlockRows(record) : record.frameHeight;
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
    if (code == kExitCancelled) {
        std::fprintf(stderr, "cadrelune: %s: cancelled; the frames written so far stay in %s\n", a.clip.c_str(),
                     a.folder.c_str());
    }
    return code;
}

} // namespace cli
