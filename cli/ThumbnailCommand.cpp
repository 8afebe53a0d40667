// A small picture of a clip's first frames, for file managers: the plug-in
// opens the clip as usual, the host keeps only the cells of the first frames,
// scaled down as they arrive, and answers testCancel once it has them all, so
// the rest of the clip is never read.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "format/GridCells.h"
#include "format/ThumbnailLayout.h"
#include "hostlib/ClipFile.h"
#include "cli/Arguments.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "protocol/Selectors.h"
#include "imageio/ParallelPngWriter.h"

namespace cli {

namespace {

// The trailer, once it is known that the plug-in will open the clip: the
// picture's geometry comes from it.
cadrelune::TrailerRecord ReadTrailerOf(const std::string& path)
{
    const util::UniqueFd fd = OpenInput(path);
    const std::string problem = hostlib::ClipFileProblem(fd.Get());
    if (!problem.empty()) {
        throw Failure(kExitFile, path + ": " + problem);
    }
    int64_t fileBytes = 0;
    const std::optional<cadrelune::TrailerRecord> record = hostlib::ReadFileTrailer(fd.Get(), &fileBytes);
    if (!record) {
        throw Failure(kExitFile, path + ": cannot read its trailer");
    }
    return *record;
}

// For each source position along one side, the first and last picture
// position whose box holds it. Boxes split the source evenly when it is
// larger, and are single source pixels when it is smaller.
std::vector<std::pair<int32_t, int32_t>> BoxMap(int32_t source, int32_t picture)
{
    std::vector<std::pair<int32_t, int32_t>> map(static_cast<size_t>(source), {INT32_MAX, -1});
    for (int32_t t = 0; t < picture; ++t) {
        const int64_t first = int64_t{t} * source / picture;
        const int64_t end = std::max(first + 1, int64_t{t + 1} * source / picture);
        for (int64_t s = first; s < end; ++s) {
            auto& range = map[static_cast<size_t>(s)];
            range.first = std::min(range.first, t);
            range.second = std::max(range.second, t);
        }
    }
    return map;
}

// The first frames as the thumbnail's layout places them, each its picture
// rows (the whole block when a frame has none), box-averaged into the picture
// as the plug-in delivers their cells.
class ThumbnailSheet : public hostlib::OpenedDocument {
public:
    ThumbnailSheet(const cadrelune::TrailerRecord& record, int32_t size)
        : grid_(cadrelune::OpenedGrid(record)),
          frameWidth_(record.frameWidth),
          frameRows_(grid_.PictureRows()),
          layout_(record.frameCount, frameWidth_, frameRows_)
    {
        const cadrelune::ThumbnailSize picture = layout_.ScaledTo(size);
        width_ = picture.width;
        height_ = picture.height;
        columnBoxes_ = BoxMap(static_cast<int32_t>(layout_.Width()), width_);
        rowBoxes_ = BoxMap(static_cast<int32_t>(layout_.Height()), height_);
        const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        sums_.assign(pixels * 4, 0);
        counts_.assign(pixels, 0);
        rowsLeft_.assign(static_cast<size_t>(layout_.Frames()), frameRows_);
    }

    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override
    {
        // The plug-in sends each cell whole, and each gap band on its own.
        const cadrelune::GridPoint at = grid_.At(layout.rect.left, layout.rect.top);
        if (at.band == cadrelune::GridBand::gapBand || at.column != 0 || layout.Columns() != frameWidth_) {
            return 0;
        }
        // The plug-in always sends whole pixels of four channels.
        if (!layout.IsPacked()) {
            return hostlib::kHostErrorParameter;
        }
        const int32_t frame = at.frame;
        if (at.band != cadrelune::GridBand::frame || frame >= layout_.Frames()) {
            return 0;
        }
        const int64_t sheetLeft = layout_.FrameLeft(frame);
        const int64_t sheetTop = layout_.FrameTop(frame);
        const auto firstRow = static_cast<int32_t>(at.row);
        for (int32_t r = 0; r < layout.Rows() && firstRow + r < frameRows_; ++r) {
            const uint8_t* row = buffer + int64_t{r} * layout.rowStride;
            AddRow(row, sheetLeft, sheetTop + firstRow + r);
            --rowsLeft_[static_cast<size_t>(frame)];
        }
        return 0;
    }

    bool Complete() const
    {
        return std::all_of(rowsLeft_.begin(), rowsLeft_.end(), [](int32_t left) { return left <= 0; });
    }

    void Write(const std::string& path) const
    {
        imageio::TargetOptions target;
        target.sync = false;
        OutputFile output(path, target);
        imageio::PngWriterOptions options;
        options.threads = 1;
        imageio::ParallelPngWriter writer(output.Fd(), path, options);
        writer.Start(width_, height_, {});
        std::vector<uint8_t> row(static_cast<size_t>(width_) * 4);
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                const size_t pixel = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
                const uint64_t count = std::max<uint64_t>(1, counts_[pixel]);
                for (size_t c = 0; c < 4; ++c) {
                    row[static_cast<size_t>(x) * 4 + c] =
                        static_cast<uint8_t>((sums_[pixel * 4 + c] + count / 2) / count);
                }
            }
            writer.WriteRow(row.data());
        }
        writer.Finish({});
        output.Commit();
    }

private:
    void AddRow(const uint8_t* pixels, int64_t sheetLeft, int64_t sheetRow)
    {
        const auto [rowFirst, rowLast] = rowBoxes_[static_cast<size_t>(sheetRow)];
        for (int32_t x = 0; x < frameWidth_; ++x) {
            const uint8_t* p = pixels + int64_t{x} * 4;
            const auto [columnFirst, columnLast] = columnBoxes_[static_cast<size_t>(sheetLeft + x)];
            for (int32_t ty = rowFirst; ty <= rowLast; ++ty) {
                for (int32_t tx = columnFirst; tx <= columnLast; ++tx) {
                    const size_t pixel =
                        static_cast<size_t>(ty) * static_cast<size_t>(width_) + static_cast<size_t>(tx);
                    for (size_t c = 0; c < 4; ++c) {
                        sums_[pixel * 4 + c] += p[c];
                    }
                    ++counts_[pixel];
                }
            }
        }
    }

    cadrelune::FrameGrid grid_; // as the open places the cells
    int32_t frameWidth_;
    int32_t frameRows_;
    cadrelune::ThumbnailLayout layout_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<std::pair<int32_t, int32_t>> columnBoxes_;
    std::vector<std::pair<int32_t, int32_t>> rowBoxes_;
    std::vector<uint64_t> sums_;
    std::vector<uint64_t> counts_;
    std::vector<int32_t> rowsLeft_; // per frame, picture rows not yet delivered
};

} // namespace

int RunThumbnail(const SessionOptions& options, const ThumbnailArguments& a)
{
    const cadrelune::TrailerRecord record = ReadTrailerOf(a.clip);
    ThumbnailSheet sheet(record, a.size);
    util::UniqueFd fd = OpenInput(a.clip);
    HostSession session(options, "thumbnail");
    hostlib::Host& host = session.Host();
    host.SetDocument(&sheet);
    host.options.cancelAnswer = [&sheet] { return sheet.Complete() || Interrupted() ? 1 : 0; };
    const int16_t result = host.Open(fd.Get());
    fd.Reset();
    session.Progress().Close();
    if (Interrupted()) {
        std::fprintf(stderr, "cadrelune: %s: cancelled; %s was not written\n", a.clip.c_str(), a.image.c_str());
        return kExitCancelled;
    }
    if (!sheet.Complete()) {
        throw Failure(ExitCodeOf(result, host.FailedSelector()),
                      ExplainResult(result, session.Context(a.clip, host.FailedSelector())));
    }
    session.CheckContract();
    sheet.Write(a.image);
    return kExitOk;
}

Command AddThumbnailCommand(CLI::App& app)
{
    struct Options {
        SessionOptions session;
        ThumbnailArguments thumbnail;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command =
        AddCommand(app, "thumbnail", "Write a small PNG of CLIP's first frames, reading only them (for file managers)");
    command->add_option("CLIP", o->thumbnail.clip, "The clip to show")->required();
    command->add_option("IMAGE", o->thumbnail.image, "The PNG to write")->required();
    command->add_option("-s,--size", o->thumbnail.size, "The picture's longer side in pixels (default 256)")
        ->check(IntegerRange(1, 1024));
    AddSessionOptions(*command, o->session, false);
    return {command, [o] { return RunThumbnail(o->session, o->thumbnail); }};
}

} // namespace cli
