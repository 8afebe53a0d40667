// The reference host's open and save with the streaming image components:
// the plug-in (Cadrelune.so, loaded as a host loads it) driven by the
// in-process host, its transfers going through imageio's banded raster to a
// PAM file, or in row order to the parallel PNG writer. It shows what the
// components reach before the reference host program adopts them, and prints
// the plug-in's buffer figures from the host's allocator.
//
//   bench-host open CLIP.cdl OUT.pam|OUT.png [--memory BYTES] [--plugin PATH]
//   bench-host save IN.pam OUT.cdl --like CLIP.cdl [--memory BYTES] [--plugin PATH]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "PamHeader.h"
#include "host/Selectors.h"
#include "hostlib/Host.h"
#include "hostlib/PluginModule.h"
#include "imageio/BandedRaster.h"
#include "imageio/ParallelPngWriter.h"

namespace {

using imageio::BandedRaster;

// Runs one whole open or save through the plug-in, with the document object choosing where pixels
// go. In an open, the host hands the document its size through Describe, then passes each transfer
// to Store, and Finish completes the file once the open has returned 0. In a save, a partial read
// of the --like clip first leaves its record with the plug-in, then Fetch supplies pixels from the
// PAM file. Raster exceptions raised inside a transfer become kFileError, while those raised in
// Finish reach the handler in main. The documents borrow their file descriptors, which main opens.
constexpr int16_t kFileError = -36;

// The length varies with the digits of the sizes, so callers take the pixel offset from the string
// itself. For 640 x 480 it is 69 bytes, and the first pixel lies at offset 69.
std::string PamHeaderText(int32_t columns, int32_t rows)
{
    return "P7\nWIDTH " + std::to_string(columns) + "\nHEIGHT " + std::to_string(rows) +
           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
}

// Open to PAM: every transfer lands in place through the raster's bands.
class PamTarget : public hostlib::Document {
public:
    PamTarget(int fd, std::string path, int64_t memory) : fd_(fd), path_(std::move(path)), memory_(memory) {}
    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    // Must succeed before Store or Finish runs, since the raster exists only from here on. The
    // header is written at offset 0 and the raster starts right behind it, so pixel transfers
    // cannot overwrite it. A short header write refuses the document.
    bool Describe(int32_t columns, int32_t rows) override
    {
        columns_ = columns;
        rows_ = rows;
        const std::string header = PamHeaderText(columns, rows);
        if (pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
            return false;
        }
        raster_ = std::make_unique<BandedRaster>(fd_, path_, static_cast<int64_t>(header.size()), columns, rows, memory_,
                                                 BandedRaster::Contents::fresh);
        return true;
    }
    int16_t Store(const hostlib::TransferLayout& layout, const uint8_t* buffer) override
    {
        // The transfer arrives while the host and plug-in are still in their own calls, so a
        // failure is turned into a result code here and does not unwind through them.
        try {
            raster_->Store(layout, buffer);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return kFileError;
        }
        return 0;
    }
    // An open only delivers pixels, so a request to read them back is answered as a bad parameter.
    int16_t Fetch(const hostlib::TransferLayout&, uint8_t*) override { return hostlib::kHostErrorParameter; }
    void Finish() { raster_->Flush(); }

private:
    int fd_;
    std::string path_;
    int64_t memory_;
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    std::unique_ptr<BandedRaster> raster_;
};

// Open to PNG: transfers land in the raster's bands (over an unlinked
// temporary file, used only when a band is too large or rows come out of
// order); each row goes to the writer once every pixel of it and of the rows
// above has come, and its band is then dropped unwritten.
class PngTarget : public hostlib::Document {
public:
    // writer_ is declared before path_ and so is initialised first, which means it sees the path
    // before the move empties it. Swapping the two members would hand the writer a moved-from
    // string.
    PngTarget(int fd, std::string path, int64_t memory) : writer_(fd, path), path_(std::move(path)), memory_(memory) {}
    ~PngTarget() override
    {
        if (spill_ >= 0) {
            close(spill_);
        }
    }
    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    bool Describe(int32_t columns, int32_t rows) override
    {
        columns_ = columns;
        rows_ = rows;
        // The spill file is made beside the output. mkstemp replaces the X's in place, so pattern
        // then holds the real name. On failure spill_ stays negative and the destructor has
        // nothing to close.
        std::string pattern = path_ + ".spill-XXXXXX";
        spill_ = mkstemp(pattern.data());
        if (spill_ < 0) {
            return false;
        }
        // With its name gone, the file's storage lasts only as long as the descriptor, so nothing
        // is left behind even if the program dies midway.
        unlink(pattern.c_str());
        raster_ = std::make_unique<BandedRaster>(spill_, pattern, 0, columns, rows, memory_,
                                                 BandedRaster::Contents::fresh);
        // One pixel count per document row, all starting at zero. The staging buffer holds 16 rows
        // of RGBA, for example 64,000 bytes for 1,000 columns.
        received_.assign(static_cast<size_t>(rows), 0);
        staging_.resize(static_cast<size_t>(columns) * 4 * kStagingRows);
        writer_.Start(columns, rows, {});
        return true;
    }
    int16_t Store(const hostlib::TransferLayout& layout, const uint8_t* buffer) override
    {
        try {
            raster_->Store(layout, buffer);
            // Rows are tracked by a count, not a map of pixels, so this relies on each pixel
            // arriving once. In a 650-column document, transfers of 320, 10 and 320 columns bring
            // a row to 320, 330 and then 650, when it is full.
            for (int32_t y = layout.rect.top; y < layout.rect.bottom; ++y) {
                received_[static_cast<size_t>(y)] += layout.Columns();
            }
            int32_t ready = encoded_;
            // The scan stops at the first row still short of pixels, because PNG rows must go out
            // from top to bottom. If rows 0 to 255 are full and row 256 is not, ready becomes 256,
            // and any full rows further down wait.
            while (ready < rows_ && received_[static_cast<size_t>(ready)] >= columns_) {
                ++ready;
            }
            Encode(ready);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return kFileError;
        }
        return 0;
    }
    int16_t Fetch(const hostlib::TransferLayout&, uint8_t*) override { return hostlib::kHostErrorParameter; }
    void Finish()
    {
        // Passes on whatever rows the transfers did not complete, so the writer has received all
        // rows_ rows before it is finished. When every row has already gone, the loop does
        // nothing.
        Encode(rows_);
        writer_.Finish({});
    }

private:
    static constexpr int32_t kStagingRows = 16;

    // Sends rows from encoded_ up to but not including end, in batches of at most 16. Going from 0
    // to 40 gives batches of 16, 16 and 8. encoded_ never moves back, so each row is written once.
    void Encode(int32_t end)
    {
        while (encoded_ < end) {
            const int32_t n = std::min(kStagingRows, end - encoded_);
            hostlib::TransferLayout rows{};
            rows.rect = {static_cast<int16_t>(encoded_), 0, static_cast<int16_t>(encoded_ + n),
                         static_cast<int16_t>(columns_)};
            // Describes tightly packed RGBA. Channel c of pixel x lies at byte 4x + c of its row,
            // so channel 1 of pixel 2 is byte 9. The first channel stays 0 from the value
            // initialisation.
            rows.rowStride = columns_ * 4;
            rows.pixelStride = 4;
            rows.channelStride = 1;
            rows.lastChannel = 3;
            raster_->Fetch(rows, staging_.data());
            writer_.WriteRows(staging_.data(), n, int64_t{columns_} * 4);
            encoded_ += n;
        }
        // Comes after the loop because the rows must be fetched before the raster may drop them.
        raster_->Forget(encoded_);
    }

    imageio::ParallelPngWriter writer_;
    std::string path_;
    int64_t memory_;
    int spill_ = -1;
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    int32_t encoded_ = 0;
    std::vector<int32_t> received_;
    std::vector<uint8_t> staging_;
    std::unique_ptr<BandedRaster> raster_;
};

// Save from PAM: every chunk is read in place through the raster's bands.
class PamSource : public hostlib::Document {
public:
    // The size comes from the PAM header, so the raster can be built at once, starting at the
    // first pixel byte, with no Describe step as in an open.
    PamSource(int fd, const std::string& path, const bench::PamHeader& h, int64_t memory)
        : columns_(h.width), rows_(h.height),
          raster_(fd, path, h.dataOffset, h.width, h.height, memory, BandedRaster::Contents::existing)
    {
    }
    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    // The image's size is fixed by its file, so any attempt to describe a new document is refused.
    bool Describe(int32_t, int32_t) override { return false; }
    int16_t Store(const hostlib::TransferLayout&, const uint8_t*) override { return hostlib::kHostErrorParameter; }
    int16_t Fetch(const hostlib::TransferLayout& layout, uint8_t* buffer) override
    {
        try {
            raster_.Fetch(layout, buffer);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return kFileError;
        }
        return 0;
    }

private:
    int32_t columns_;
    int32_t rows_;
    BandedRaster raster_;
};

bool EndsWith(const std::string& s, const std::string& end)
{
    // The length test comes first, since the unsigned subtraction would wrap for a string shorter
    // than the ending. The comparison is case-sensitive, so OUT.PNG is written as PAM.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Gives exit status 2 for a bad command line, while failures during the work give 1.
int Usage()
{
    std::fprintf(stderr, "usage: bench-host open CLIP.cdl OUT.pam|OUT.png [--memory BYTES] [--plugin PATH]\n"
                         "       bench-host save IN.pam OUT.cdl --like CLIP.cdl [--memory BYTES] [--plugin PATH]\n");
    return 2;
}

void Report(hostlib::Host& host)
{
    std::printf("plug-in buffer: peak %lld bytes\n", static_cast<long long>(host.PeakBufferBytes()));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    std::string like;
    std::string plugin = hostlib::ExecutableDirectory() + "../Cadrelune.so";
    int64_t memory = int64_t{32} << 20;
    // An unknown option, or one that ends the line without its value, falls through to the
    // positional list. With "open a.cdl b.pam --memory" that makes four arguments, and the count
    // test below shows the usage.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--like" && i + 1 < argc) {
            like = argv[++i];
        } else if (a == "--plugin" && i + 1 < argc) {
            plugin = argv[++i];
        } else if (a == "--memory" && i + 1 < argc) {
            memory = std::atoll(argv[++i]);
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 3 || (args[0] != "open" && args[0] != "save") || (args[0] == "save" && like.empty())) {
        return Usage();
    }
    // Declared before the host that holds its entry point, so it is destroyed after it.
    hostlib::PluginModule module;
    if (!module.Load(plugin)) {
        std::fprintf(stderr, "%s\n", module.Error().c_str());
        return 1;
    }
    hostlib::Host host(module.EntryPoint());
    host.recordCalls = false;
    host.recordTransfers = false;

    if (args[0] == "open") {
        const int in = open(args[1].c_str(), O_RDONLY);
        // The output is created or emptied before the plug-in has looked at the clip, so a failed
        // open does not preserve an earlier file of that name.
        const int out = open(args[2].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) {
            std::perror(in < 0 ? args[1].c_str() : args[2].c_str());
            return 1;
        }
        int16_t result = 0;
        try {
            // Each target lives in its own block, so it is destroyed before main closes the output
            // descriptor. The host is given only a pointer, and the target must last through the
            // whole Open.
            if (EndsWith(args[2], ".png")) {
                PngTarget target(out, args[2], memory);
                host.SetDocument(&target);
                result = host.Open(in);
                if (result == 0) {
                    target.Finish();
                }
            } else {
                PamTarget target(out, args[2], memory);
                host.SetDocument(&target);
                result = host.Open(in);
                if (result == 0) {
                    target.Finish();
                }
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        Report(host);
        // A failing close counts as a failed open, because some file systems report a write error
        // only then.
        if (result != 0 || close(out) != 0) {
            std::fprintf(stderr, "open failed: %d at selector %d\n", result, host.FailedSelector());
            return 1;
        }
        return 0;
    }

    // The kept record, from a read start on the clip the image came from.
    const int original = open(like.c_str(), O_RDONLY);
    host.Block().fileRef = original;
    // Prepare and start are enough for the record. Read continue is left out, so no document is
    // needed yet.
    if (original < 0 || host.Call(cadrelune::selectorReadPrepare) != 0 ||
        host.Call(cadrelune::selectorReadStart) != 0) {
        std::fprintf(stderr, "%s: cannot take the record from it\n", like.c_str());
        return 1;
    }
    host.Call(cadrelune::selectorReadFinish);
    close(original);
    const int in = open(args[1].c_str(), O_RDONLY);
    bench::PamHeader header;
    if (in < 0 || !bench::ReadPamHeader(in, header)) {
        std::fprintf(stderr, "%s: not an RGBA PAM image\n", args[1].c_str());
        return 1;
    }
    // Opened only after the record and the PAM header have been accepted, so a bad input leaves an
    // existing output untouched.
    const int out = open(args[2].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::perror(args[2].c_str());
        return 1;
    }
    try {
        PamSource source(in, args[1], header, memory);
        host.SetDocument(&source);
        const int16_t result = host.Save(out);
        Report(host);
        if (result != 0 || close(out) != 0) {
            std::fprintf(stderr, "save failed: %d at selector %d\n", result, host.FailedSelector());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
