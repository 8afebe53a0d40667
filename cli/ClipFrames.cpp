#include "cli/ClipFrames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <emmintrin.h>

#include "format/GridCells.h"
#include "hostlib/ClipFile.h"
#include "cli/ExitCodes.h"
#include "cli/ImageDocuments.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "protocol/Selectors.h"
#include "protocol/HostErrors.h"

namespace cli {

namespace {

using cadrelune::TrailerRecord;

__attribute__((target("sse2"))) void StreamRowsSse2(const uint8_t* from, int64_t fromStride, uint8_t* to,
                                                    int64_t toStride, int32_t rows, int64_t bytes)
{
    for (int32_t r = 0; r < rows; ++r) {
        const auto* source = reinterpret_cast<const __m128i*>(from + r * fromStride);
        auto* target = reinterpret_cast<__m128i*>(to + r * toStride);
        for (int64_t i = 0; i < bytes / 16; ++i) {
            _mm_stream_si128(target + i, _mm_loadu_si128(source + i));
        }
    }
    // The stores are seen by the worker that takes the block only once they
    // are all out of this core's write buffers.
    _mm_sfence();
}

// Rows of packed pixels copied into a frame block with stores that pass the
// cache by, for a block that goes to a worker on another core: an ordinary
// copy first brings each of the block's lines into this core's cache, from
// the core that last coded from it. False, with nothing copied, for rows it
// cannot take (not 16-byte aligned, or without SSE2).
bool StreamRows(const uint8_t* from, int64_t fromStride, uint8_t* to, int64_t toStride, int32_t rows, int64_t bytes)
{
    static const bool sse2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2") != 0;
    }();
    if (!sse2 || (reinterpret_cast<uintptr_t>(to) & 15) != 0 || (toStride & 15) != 0 || (bytes & 15) != 0) {
        return false;
    }
    StreamRowsSse2(from, fromStride, to, toStride, rows, bytes);
    return true;
}

class FrameCollector : public hostlib::OpenedDocument {
public:
    FrameCollector(hostlib::Host& host, const ClipFramesHandlers& handlers) : host_(host), handlers_(handlers) {}

    bool Describe(int32_t columns, int32_t rows) override
    {
        const imageio::RecordBytes bytes = DocumentRecord(host_);
        std::memcpy(&record_, bytes.data(), sizeof record_);
        grid_ = cadrelune::KeptGrid(record_);
        // The grid the record describes must be the document read start
        // described, or the cells would be placed wrongly.
        if (!grid_.Describes(columns, rows)) {
            error_ = "the plug-in's record does not describe the " + std::to_string(columns) + " x " +
                     std::to_string(rows) + " document it opened";
            return false;
        }
        return OpenedDocument::Describe(columns, rows) && Guard([this] {
            if (handlers_.onRecord) {
                handlers_.onRecord(record_);
            }
        });
    }

    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override
    {
        const bool ok = Guard([&] {
            // The rows of one grid row cross the same cells: each cell's part
            // of them is placed at once, rather than row by row.
            int32_t y = layout.rect.top;
            while (y < layout.rect.bottom) {
                const cadrelune::GridPoint at = grid_.At(layout.rect.left, y);
                if (at.band == cadrelune::GridBand::outside) {
                    return; // the host keeps transfers within the document
                }
                const auto end = static_cast<int32_t>(
                    std::min<int64_t>(layout.rect.bottom, y - at.row + grid_.BlockHeight()));
                StoreRows(layout, buffer + int64_t{y - layout.rect.top} * layout.rowStride, y, end - y);
                y = end;
            }
        });
        return ok ? 0 : cadrelune::kFileErrorIo;
    }

    const std::string& Error() const { return error_; }
    const Failure* HandlerFailure() const { return failure_.empty() ? nullptr : &failure_.front(); }
    int32_t FramesHandedOn() const { return nextFrame_; }
    const cadrelune::TrailerRecord& Record() const { return record_; }

private:
    // One frame being assembled: its packed RGBA rows and the number of pixels still to come.
    struct Pending {
        std::vector<uint8_t> block;
        int64_t pixelsMissing = 0;
    };

    // Failures must not cross the plug-in's entry point: they wait here.
    template <typename Work>
    bool Guard(Work work)
    {
        try {
            work();
            return true;
        } catch (const Failure& f) {
            // Holds at most one entry, the latest failure. An empty vector stands for none,
            // because Failure has no default constructor.
            failure_.assign(1, f);
        } catch (const std::exception& e) {
            failure_.assign(1, FailureOf(e));
        }
        return false;
    }

    // Rows y to y + rows - 1 of the transfer, all in one grid row.
    void StoreRows(const transferbuffer::TransferLayout& layout, const uint8_t* row, int32_t y, int32_t rows)
    {
        int32_t x = layout.rect.left;
        while (x < layout.rect.right) {
            const cadrelune::GridPoint at = grid_.At(x, y);
            if (at.band == cadrelune::GridBand::outside) {
                return; // the host keeps transfers within the document
            }
            const auto end = static_cast<int32_t>(std::min<int64_t>(layout.rect.right, at.runEnd));
            // Gap bands and empty cells hold nothing of a frame.
            if (at.band == cadrelune::GridBand::frame && at.frame >= nextFrame_) {
                Place(layout, row + int64_t{x - layout.rect.left} * layout.pixelStride, at.frame,
                      static_cast<int32_t>(at.row), static_cast<int32_t>(at.column), end - x, rows);
            }
            x = end;
        }
    }

    void Place(const transferbuffer::TransferLayout& layout, const uint8_t* from, int32_t frame, int32_t rowInBlock,
               int32_t column, int32_t count, int32_t rows)
    {
        const int64_t rowBytes = int64_t{record_.frameWidth} * 4;
        auto [at, added] = pending_.try_emplace(frame);
        Pending& p = at->second;
        if (added) {
            // Every pixel of the block comes before it is handed on, so a
            // buffer used before need not be cleared.
            p.block = TakeSpare();
            p.block.resize(static_cast<size_t>(rowBytes * grid_.BlockHeight()));
            p.pixelsMissing = int64_t{record_.frameWidth} * grid_.BlockHeight();
        }
        uint8_t* to = p.block.data() + rowInBlock * rowBytes + int64_t{column} * 4;
        const bool streamed = handlers_.blocksToOtherCores && layout.IsPacked() &&
                              StreamRows(from, layout.rowStride, to, rowBytes, rows, int64_t{count} * 4);
        if (!streamed) {
            transferbuffer::TransferLayout span = layout;
            span.rect = {0, 0, static_cast<int16_t>(rows), static_cast<int16_t>(count)};
            transferbuffer::CopyFromBuffer(span, from, to, rowBytes);
        }
        // A transfer delivers each pixel of a cell once.
        p.pixelsMissing -= int64_t{count} * rows;
        while (!pending_.empty() && pending_.begin()->first == nextFrame_ &&
               pending_.begin()->second.pixelsMissing <= 0) {
            std::vector<uint8_t>& block = pending_.begin()->second.block;
            handlers_.onFrame(nextFrame_, block);
            spare_.push_back(std::move(block));
            pending_.erase(pending_.begin());
            ++nextFrame_;
        }
    }

    std::vector<uint8_t> TakeSpare()
    {
        if (spare_.empty()) {
            return {};
        }
        std::vector<uint8_t> block = std::move(spare_.back());
        spare_.pop_back();
        return block;
    }

    hostlib::Host& host_;
    const ClipFramesHandlers& handlers_;
    cadrelune::TrailerRecord record_{};
    cadrelune::FrameGrid grid_;
    std::map<int32_t, Pending> pending_;
    // Buffers of frames handed on, for the next frames.
    std::vector<std::vector<uint8_t>> spare_;
    int32_t nextFrame_ = 0;
    std::string error_;
    std::vector<Failure> failure_;
};

} // namespace

int ReadClipFrames(const SessionOptions& options, const std::string& clip, const std::string& label,
                   const ClipFramesHandlers& handlers)
{
    util::UniqueFd fd = OpenInput(clip);
    // As for an open: a clip too short for its trailer's frames is refused
    // before the plug-in sizes anything from the trailer.
    if (const std::string problem = hostlib::ClipFileProblem(fd.Get()); !problem.empty()) {
        throw Failure(kExitFile, clip + ": " + problem);
    }
    HostSession session(options, label);
    hostlib::Host& host = session.Host();
    FrameCollector collector(host, handlers);
    host.SetDocument(&collector);
    const int16_t result = host.Open(fd.Get());
    fd.Reset();
    session.Progress().Close();
    if (result == cadrelune::resultCancelled || Interrupted()) {
        return kExitCancelled;
    }
    if (collector.HandlerFailure() != nullptr) {
        throw *collector.HandlerFailure();
    }
    if (result != 0) {
        if (!collector.Error().empty()) {
            throw Failure(kExitFile, clip + ": " + collector.Error());
        }
        throw Failure(ExitCodeOf(result, host.FailedSelector()),
                      ExplainResult(result, session.Context(clip, host.FailedSelector())));
    }
    session.CheckContract();
    if (collector.FramesHandedOn() != collector.Record().frameCount) {
        throw Failure(kExitPluginError, clip + ": the plug-in delivered " +
                                            std::to_string(collector.FramesHandedOn()) + " whole frames of " +
                                            std::to_string(collector.Record().frameCount));
    }
    return kExitOk;
}

} // namespace cli
