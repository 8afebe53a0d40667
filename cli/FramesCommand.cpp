// A clip's frames as numbered PNG files, read through the plug-in.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "format/Counted.h"
#include "format/GridCells.h"
#include "cli/ClipFrames.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/FrameSources.h"
#include "cli/OrderedJobs.h"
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

// A frame in the program's PNG form (the fast coder, as an open writes), on
// the calling thread: frames are many and small, so they are spread over the
// cores one frame per worker rather than one frame over all of them.
void EncodeFrame(const OutputFile& output, const uint8_t* rgba, int32_t width, int32_t height)
{
    try {
        imageio::PngWriterOptions options;
        options.threads = imageio::kPngCallingThread;
        imageio::ParallelPngWriter writer(output.Fd(), output.Target(), options);
        writer.Start(width, height, {});
        writer.WriteRows(rgba, height, int64_t{width} * 4);
        writer.Finish({});
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure(kExitFile, output.WithOutcome(e.what()));
    }
}

// The frames as they come from the plug-in, each made into its file on a
// worker, and named in frame order by the workers as they finish: an
// interrupted or failed run leaves the frames before the first missing one,
// as a run on one core would. The reading thread only hands the frames over.
// Memory is two frames per worker.
class FrameWriter {
public:
    // Each frame's file may be none of the inputs (a link left in the folder
    // to the clip itself, or to another clip of the batch).
    explicit FrameWriter(std::vector<std::string> inputs)
    {
        options_.sync = false;
        options_.inputs = std::move(inputs);
        slots_.resize(static_cast<size_t>(jobs_.Capacity()));
    }

    // Takes the frame's buffer, leaving the one of a frame already written.
    void Add(std::string path, std::vector<uint8_t>& block, int32_t width, int32_t rows)
    {
        if (jobs_.Outstanding() == jobs_.Capacity()) {
            TakeOldest();
        }
        Slot& slot = slots_[static_cast<size_t>(jobs_.Slot(jobs_.NextJob()))];
        slot.rgba.swap(block);
        slot.path = std::move(path);
        jobs_.Give(
            [this, &slot, width, rows] {
                slot.file = std::make_unique<OutputFile>(slot.path, options_);
                EncodeFrame(*slot.file, slot.rgba.data(), width, rows);
            },
            [&slot] {
                slot.file->Commit();
                slot.file.reset();
            });
    }

    int Workers() const { return jobs_.Workers(); }
    // Frames named so far, from the first on.
    int32_t Named() const { return named_; }

    // Waits for every frame given; stops at the first that failed.
    void NameAll()
    {
        while (!failed_ && jobs_.Outstanding() > 0) {
            TakeOldest();
        }
    }

private:
    struct Slot {
        std::vector<uint8_t> rgba;
        std::string path;
        std::unique_ptr<OutputFile> file;
    };

    void TakeOldest()
    {
        Slot& slot = slots_[static_cast<size_t>(jobs_.Slot(jobs_.NextJob() - jobs_.Outstanding()))];
        try {
            jobs_.TakeOldest();
            ++named_;
        } catch (...) {
            failed_ = true; // no later frame was named after a missing one
            slot.file.reset();
            throw;
        }
    }

    imageio::TargetOptions options_;
    // The jobs end before the slots they use go.
    std::vector<Slot> slots_;
    OrderedJobs jobs_;
    bool failed_ = false;
    int32_t named_ = 0;
};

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

// A failed frame's message, saying which frames the run left in the folder
// and which it did not write.
std::string FrameRange(int32_t first, int32_t last)
{
    const int32_t count = last - first + 1;
    return (count == 1 ? "frame " + std::to_string(first) + " (1 file)"
                       : "frames " + std::to_string(first) + " to " + std::to_string(last) + " (" +
                             std::to_string(count) + " files)");
}

std::string WithFramesWritten(std::string failure, const std::string& folder, int32_t written, int32_t frames)
{
    const std::string nothing = "; nothing was written";
    if (failure.size() >= nothing.size() && failure.compare(failure.size() - nothing.size(), nothing.size(), nothing) == 0) {
        failure.resize(failure.size() - nothing.size());
    }
    failure += "; " + FrameRange(written, frames - 1) + (frames - written == 1 ? " was" : " were") + " not written";
    if (written == 0) {
        return failure + ", and no frame before";
    }
    return failure + "; " + FrameRange(0, written - 1) + (written == 1 ? " stays" : " stay") + " in " + folder;
}

} // namespace

int RunFrames(const SessionOptions& session, const FramesArguments& a)
{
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
        // Made once the clip is known to have frames: a clip refused leaves no folder.
        MakeFolder(a.folder);
    };
    std::vector<std::string> inputs = a.runInputs;
    inputs.push_back(a.clip);
    FrameWriter writer(inputs);
    // With many workers the reading thread bounds the run, and copying the
    // frames past its cache saves it about a third of its time; with few, a
    // worker reads each frame soon after out of a cache it shares, and the
    // streaming copy cost 6-8 %. Measured in turns against the plain copy:
    // 1.05-1.09 of its time on 1 and 2 cores, 0.90-1.12 on 4, 0.69-0.73 on
    // 6, 0.61-0.79 on 10.
    handlers.blocksToOtherCores = writer.Workers() > 4;
    handlers.onFrame = [&](int32_t frame, std::vector<uint8_t>& block) {
        writer.Add(a.folder + "/" + FrameFileName(frame, frames), block, width, rows);
    };
    int code = kExitOk;
    try {
        code = ReadClipFrames(session, a.clip, "frames", handlers);
        writer.NameAll();
    } catch (const Failure& failure) {
        // The frames that came before the failure stay, as they were whole,
        // and the message says which those are.
        try {
            writer.NameAll();
        } catch (const Failure&) {
        }
        if (frames == 0) {
            throw;
        }
        throw Failure(failure.ExitCode(), WithFramesWritten(failure.what(), a.folder, writer.Named(), frames));
    }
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
        BatchFiles files;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command = AddCommand(
        app, "frames", "Write each frame of CLIP as a numbered PNG (frame-0000.png, ...) in FOLDER, read through the "
                       "plug-in, encoded on every usable core");
    AddBatchFiles(*command, o->files,
                  "CLIP FOLDER: the clip to read and where its frames go (made if missing); with --to, clips "
                  "whose frames go each into DIR/CLIPNAME/",
                  "CLIP FOLDER | CLIP", "Write every clip's frames into a folder of its own in this folder");
    command->add_flag("--with-separators", o->frames.withSeparators,
                      "Include each frame's separator rows below its picture");
    AddSessionOptions(*command, o->session, true);
    return {command, [o] { return RunFramesFiles(o->session, o->frames, o->files); }};
}

} // namespace cli
