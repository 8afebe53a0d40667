// PNG images as the program's documents: the image an open encodes in row
// order, and the image a save decodes as it goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/ImageDocuments.h"
#include "cli/OutputFile.h"
#include "imageio/PngImage.h"
#include "imageio/RowStore.h"
#include "imageio/BandedRaster.h"
#include "util/UniqueFd.h"
#include "imageio/ParallelPngReader.h"
#include "imageio/ParallelPngWriter.h"

namespace cli {

// PNG: rows must go out in order. Transfers land in two bands of whole rows
// (over an unlinked temporary file, written only when a band is too large or
// rows come out of order); each row goes to the parallel encoder once every
// pixel of it and of the rows above has come, and its band is then dropped
// unwritten. The encoder's workers take a band's rows where they lie (the
// band's memory waits for them before it takes other rows), so that the
// thread that runs the open copies each pixel once, from the plug-in's buffer
// into the band.
class PngTarget : public OpenTarget {
public:
    // level: imageio::kPngLevelFast or a zlib level.
    PngTarget(OutputFile& output, std::string spillDirectory, int64_t memoryBytes,
              int level = imageio::kPngLevelFast);
    ~PngTarget() override;
    PngTarget(const PngTarget&) = delete;
    PngTarget& operator=(const PngTarget&) = delete;
    void Finish(const std::optional<std::array<int32_t, 2>>& pitch) override;

private:
    void Start() override;
    int16_t StorePixels(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override;
    void EncodeThrough(int32_t end);

    OutputFile& output_;
    std::string spillDirectory_;
    int64_t memoryBytes_;
    int level_;
    // Declared before the raster, which writes to it until it is gone.
    util::UniqueFd spillFd_;
    std::unique_ptr<imageio::BandedRaster> raster_;
    // After the raster: its workers code rows in the raster's bands until it is gone.
    std::unique_ptr<imageio::ParallelPngWriter> writer_;
    CompleteRows complete_;
    std::vector<uint8_t> staging_;     // rows on their way from the bands to the encoder
    int32_t encodedRows_ = 0;
};

// A PNG decoded row by row as the save asks for its cells, into a row store
// whose window follows the grid row being saved; an interlaced PNG is decoded
// whole at the first transfer, once the plug-in has checked the image (the
// constructor reads only the header and the record). The program's own PNGs are inflated on every core
// (imageio's parallel reader) as long as their pieces hold, and the cells are
// copied from the reader's own rows when it can hold a band; libpng reads
// every other PNG, and takes over from the first piece that does not hold.
class PngSource : public SaveSource {
public:
    // Takes over file, also when it throws. Answers through Interrupted() when decoding was stopped.
    PngSource(FILE* file, const std::string& path, bool fillAlpha, const std::string& spillDirectory,
              int64_t memoryBytes, const std::function<bool()>& interrupted);
    ~PngSource() override;
    PngSource(const PngSource&) = delete;
    PngSource& operator=(const PngSource&) = delete;

    void SetBandHeight(int32_t rows) override { bandHeight_ = rows; }
    void Load() override;
    bool Interrupted() const { return interrupted_; }

private:
    int16_t FetchPixels(const transferbuffer::TransferLayout& layout, uint8_t* buffer) override;
    bool FetchHeld(const transferbuffer::TransferLayout& layout, uint8_t* buffer);
    void LeaveHeld();
    void DecodeThrough(int32_t row);
    bool DecodeInterlaced();

    util::UniqueFile file_;
    std::string spillDirectory_;
    int64_t memoryBytes_;
    std::function<bool()> interruptedAsk_;
    std::unique_ptr<imageio::PngReader> reader_;
    std::unique_ptr<imageio::ParallelPngReader> parallel_;
    std::unique_ptr<imageio::RowStore> store_;
    std::vector<uint8_t> row_;
    bool streaming_ = false;
    bool held_ = false;    // the parallel reader holds the band; no row store
    int32_t heldFrom_ = 0; // the band's first row, when held
    int32_t decodedRows_ = 0;
    int32_t bandHeight_ = 0;
    bool interrupted_ = false;
};

} // namespace cli
