#include "cli/SheetFrames.h"

#include <cstdio>
#include <cstring>

#include "cli/ExitCodes.h"
#include "cli/ImageDocuments.h"
#include "cli/InputFile.h"
#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "imageio/PngImage.h"
#include "imageio/RowStore.h"
#include "cli/SheetData.h"
#include "format/TrailerCheck.h"

namespace cli {

namespace {

std::vector<SheetFrame> GridCells(const SheetOptions& o, int32_t width, int32_t height)
{
    const std::string cell = std::to_string(o.cellWidth) + " x " + std::to_string(o.cellHeight);
    if (width % o.cellWidth != 0 || height % o.cellHeight != 0) {
        throw Failure(kExitUsage, o.image + ": a " + std::to_string(width) + " x " + std::to_string(height) +
                                      " image is not a whole number of " + cell + " cells");
    }
    const int64_t columns = width / o.cellWidth;
    const int64_t cells = columns * (height / o.cellHeight);
    if (o.count > cells) {
        throw Failure(kExitUsage, "--count " + std::to_string(o.count) + ": " + o.image + " holds " +
                                      std::to_string(cells) + " cells of " + cell);
    }
    const int64_t count = o.count > 0 ? o.count : cells;
    if (count > cadrelune::kMostFramesWritten) {
        throw Failure(kExitUsage, o.image + " holds " + std::to_string(count) + " cells of " + cell +
                                      ", more frames than a clip has (" +
                                      std::to_string(cadrelune::kMostFramesWritten) + "); give --count");
    }
    std::vector<SheetFrame> frames;
    for (int64_t k = 0; k < count; ++k) {
        SheetFrame f;
        f.name = std::to_string(k);
        f.frame = {k % columns * o.cellWidth, k / columns * o.cellHeight, o.cellWidth, o.cellHeight};
        f.spriteSourceSize = {0, 0, o.cellWidth, o.cellHeight};
        f.sourceW = o.cellWidth;
        f.sourceH = o.cellHeight;
        frames.push_back(f);
    }
    return frames;
}

class SheetSequence : public FrameSource {
public:
    explicit SheetSequence(const SheetOptions& o) : file_(OpenInputStream(o.image)), reader_(file_.get(), o.image)
    {
        const imageio::PngForm form = reader_.ReadForm();
        if (!form.hasAlpha && !o.fillAlpha) {
            throw Failure(kExitFile, o.image + ": a sheet without alpha (" + form.description +
                                         "); give --fill-alpha to make its alpha 255");
        }
        if (o.data.empty()) {
            frames_ = GridCells(o, form.width, form.height);
        } else {
            SheetData sheet = ReadSheetData(o.data, form.width, form.height);
            if (o.tag.empty()) {
                tags_ = std::move(sheet.tags);
            } else {
                // The tag's frames, in its direction, are the whole clip.
                order_ = TagOrder(sheet, o.tag, o.data);
                tags_.push_back(imageio::FrameTag{o.tag, 0, static_cast<int32_t>(order_.size()) - 1, "forward"});
            }
            frames_ = std::move(sheet.frames);
        }
        if (order_.empty()) {
            for (size_t k = 0; k < frames_.size(); ++k) {
                order_.push_back(static_cast<int32_t>(k));
            }
        }
        width_ = static_cast<int32_t>(frames_.front().sourceW);
        height_ = static_cast<int32_t>(frames_.front().sourceH);
        // The image whole, in rows of bounded memory (the rest in a file):
        // the data may ask for its rectangles in any order.
        const int64_t memory = o.imageMemory > 0 ? o.imageMemory : kDefaultImageMemory;
        image_ = std::make_unique<imageio::RowStore>(form.width, form.height, memory, DirectoryOf(o.image));
        if (!reader_.ReadInto(*image_, Interrupted)) {
            throw Failure(kExitCancelled, "cancelled");
        }
    }

    bool Next(uint8_t* rgba) override
    {
        if (next_ == order_.size()) {
            return false;
        }
        const SheetFrame& f = frames_[static_cast<size_t>(order_[next_++])];
        const size_t rowBytes = static_cast<size_t>(width_) * 4;
        std::memset(rgba, 0, rowBytes * static_cast<size_t>(height_));
        const SheetRect& to = f.spriteSourceSize;
        uint8_t* at = rgba + static_cast<size_t>(to.y) * rowBytes + static_cast<size_t>(to.x) * 4;
        if (!f.rotated) {
            for (int64_t y = 0; y < f.frame.h; ++y) {
                image_->Get(static_cast<int32_t>(f.frame.y + y), static_cast<int32_t>(f.frame.x),
                            at + static_cast<size_t>(y) * rowBytes, static_cast<int32_t>(f.frame.w));
            }
        } else {
            // Stored a quarter turn clockwise: the image's row r of the
            // rectangle is the picture's column r, read from the bottom up.
            row_.resize(static_cast<size_t>(f.frame.h) * 4);
            for (int64_t r = 0; r < f.frame.w; ++r) {
                image_->Get(static_cast<int32_t>(f.frame.y + r), static_cast<int32_t>(f.frame.x), row_.data(),
                            static_cast<int32_t>(f.frame.h));
                for (int64_t c = 0; c < f.frame.h; ++c) {
                    std::memcpy(at + static_cast<size_t>(f.frame.h - 1 - c) * rowBytes + static_cast<size_t>(r) * 4,
                                row_.data() + c * 4, 4);
                }
            }
        }
        duration_ = f.durationMs;
        return true;
    }

    int32_t DurationMs() const override { return duration_; }
    std::vector<imageio::FrameTag> Tags() const override { return tags_; }

private:
    util::UniqueFile file_;
    imageio::PngReader reader_;
    std::unique_ptr<imageio::RowStore> image_;
    std::vector<SheetFrame> frames_;
    std::vector<imageio::FrameTag> tags_;
    std::vector<int32_t> order_;
    std::vector<uint8_t> row_;
    size_t next_ = 0;
    int32_t duration_ = 0;
};

} // namespace

std::optional<std::pair<int32_t, int32_t>> ParseCellSize(const std::string& text)
{
    const size_t x = text.find_first_of("xX");
    const auto number = [](const std::string& t) -> std::optional<int32_t> {
        if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        const int value = std::atoi(t.c_str());
        return value >= 1 && value <= 32767 ? std::optional<int32_t>(value) : std::nullopt;
    };
    if (x == std::string::npos) {
        return std::nullopt;
    }
    const auto w = number(text.substr(0, x));
    const auto h = number(text.substr(x + 1));
    if (!w || !h) {
        return std::nullopt;
    }
    return std::make_pair(*w, *h);
}

std::unique_ptr<FrameSource> SheetPictures(const SheetOptions& options)
{
    return std::make_unique<SheetSequence>(options);
}

} // namespace cli
