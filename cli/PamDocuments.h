// PAM images as the program's documents: the image an open writes in place,
// and the image a save reads in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/ImageDocuments.h"
#include "cli/OutputFile.h"
#include "imageio/BandedRaster.h"
#include "imageio/PageCachePrefill.h"
#include "util/UniqueFd.h"

namespace cli {

// PAM: every transfer lands in place in the file, through two bands of whole
// rows held in memory, so that cells and gap bands go out as a few large
// writes; rows may come in any order.
class PamTarget : public OpenTarget {
public:
    PamTarget(OutputFile& output, int64_t memoryBytes) : output_(output), memoryBytes_(memoryBytes) {}
    void Finish(const std::optional<std::array<int32_t, 2>>& pitch) override;

private:
    void Start() override;
    int16_t StorePixels(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override;
    void WritebackCompleteRows();

    OutputFile& output_;
    int64_t memoryBytes_;
    std::string header_;
    std::unique_ptr<imageio::BandedRaster> raster_;
    CompleteRows complete_;
    int64_t fileBytes_ = 0;
    bool reserved_ = false; // the file's blocks are taken
    // Runs while cells taller than a band come, on a file whose blocks are
    // reserved.
    std::unique_ptr<imageio::PageCachePrefill> prefill_;
};

// A PAM read in place: an RGB_ALPHA one through two bands of whole rows, an
// RGB one (widened to four channels) through a window of whole rows when a
// transfer fits.
class PamSource : public SaveSource {
public:
    // Takes over fd, also when it throws.
    PamSource(int fd, const std::string& path, bool fillAlpha, int64_t memoryBytes);
    ~PamSource() override;
    PamSource(const PamSource&) = delete;
    PamSource& operator=(const PamSource&) = delete;

private:
    int16_t FetchPixels(const transferbuffer::TransferLayout& layout, uint8_t* buffer) override;

    util::UniqueFd fd_;
    std::string path_;
    int32_t depth_ = 4;
    int64_t headerBytes_ = 0;
    std::unique_ptr<imageio::BandedRaster> raster_; // RGB_ALPHA
    std::vector<uint8_t> row_;
    std::vector<uint8_t> window_; // rows windowFirst_ to windowFirst_ + windowRows_, as in the file
    int32_t windowCapacity_ = 0;
    int32_t windowFirst_ = 0;
    int32_t windowRows_ = 0;
};

} // namespace cli
