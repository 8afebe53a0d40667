#include "imageio/ApngWriter.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace imageio {

namespace {

// Size of the deflate output buffer, 262144 bytes, and so the most compressed data one chunk
// carries.
constexpr size_t kChunkData = 256 << 10;

// PNG stores its integers with the highest byte first.
void PutBig32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutBig16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

} // namespace

struct ApngWriter::Impl {
    Sink sink;
    int32_t width;
    int32_t height;
    int32_t frames;
    uint16_t delayNumerator;
    uint16_t delayDenominator;
    int level;
    int32_t framesWritten = 0;
    uint32_t sequence = 0; // fcTL and fdAT chunks share one count
    std::vector<uint8_t> previous;
    std::vector<uint8_t> filtered;
    std::vector<uint8_t> compressed;

    void Chunk(const char* type, const uint8_t* data, size_t count)
    {
        std::vector<uint8_t> head;
        // The length covers the data alone, not the type or the checksum.
        PutBig32(head, static_cast<uint32_t>(count));
        head.insert(head.end(), type, type + 4);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        // Besides having nothing to add, an empty chunk may come with a null pointer, for which
        // zlib's crc32 returns its starting value and would lose the checksum of the type.
        if (count > 0) {
            crc = crc32(crc, data, static_cast<uInt>(count));
        }
        sink(head.data(), head.size());
        if (count > 0) {
            sink(data, count);
        }
        std::vector<uint8_t> tail;
        PutBig32(tail, static_cast<uint32_t>(crc));
        sink(tail.data(), tail.size());
    }

    void Chunk(const char* type, const std::vector<uint8_t>& data) { Chunk(type, data.data(), data.size()); }

    void Start()
    {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        sink(kSignature, sizeof kSignature);
        std::vector<uint8_t> header;
        PutBig32(header, static_cast<uint32_t>(width));
        PutBig32(header, static_cast<uint32_t>(height));
        header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, deflate, adaptive filters, no interlace
        Chunk("IHDR", header);
        std::vector<uint8_t> control;
        PutBig32(control, static_cast<uint32_t>(frames));
        PutBig32(control, 0); // loop for ever
        Chunk("acTL", control);
    }

    void FrameControl()
    {
        std::vector<uint8_t> control;
        // Numbers follow file order: the first frame's fcTL takes 0 and its IDAT chunks none, the
        // second frame's fcTL takes 1 and its first fdAT 2.
        PutBig32(control, sequence++);
        PutBig32(control, static_cast<uint32_t>(width));
        PutBig32(control, static_cast<uint32_t>(height));
        // The two zeros are the x and y offsets: each frame covers the whole image.
        PutBig32(control, 0);
        PutBig32(control, 0);
        PutBig16(control, delayNumerator);
        PutBig16(control, delayDenominator);
        control.push_back(0); // dispose: none
        control.push_back(0); // blend: replace, so that transparent pixels stay transparent
        Chunk("fcTL", control);
    }

    // The first frame's data go in IDAT chunks, the others' in fdAT chunks,
    // which begin with their sequence number.
    void DataChunk(bool first, const uint8_t* data, size_t count)
    {
        if (first) {
            Chunk("IDAT", data, count);
            return;
        }
        std::vector<uint8_t> body;
        body.reserve(count + 4);
        PutBig32(body, sequence++);
        body.insert(body.end(), data, data + count);
        Chunk("fdAT", body);
    }
};

ApngWriter::ApngWriter(Sink sink, int32_t width, int32_t height, int32_t frames, uint16_t delayNumerator,
                       uint16_t delayDenominator, int level)
    : impl_(std::make_unique<Impl>())
{
    // Checked before anything reaches the sink, so a refused writer leaves no partial output.
    if (width < 1 || height < 1 || frames < 1 || delayDenominator == 0) {
        throw std::runtime_error("animated PNG: no frames, or an empty frame");
    }
    Impl& m = *impl_;
    m.sink = std::move(sink);
    m.width = width;
    m.height = height;
    m.frames = frames;
    m.delayNumerator = delayNumerator;
    m.delayDenominator = delayDenominator;
    m.level = level;
    m.Start();
}

// Defined here, where Impl is a complete type, as unique_ptr needs to delete it. It does not write
// IEND; that takes a call to Finish.
ApngWriter::~ApngWriter() = default;

void ApngWriter::SetDelay(uint16_t numerator, uint16_t denominator)
{
    if (denominator == 0) {
        throw std::runtime_error("animated PNG: a delay of no denominator");
    }
    impl_->delayNumerator = numerator;
    impl_->delayDenominator = denominator;
}

void ApngWriter::WriteFrame(const uint8_t* rgba, int64_t stride)
{
    Impl& m = *impl_;
    if (m.framesWritten == m.frames) {
        throw std::runtime_error("animated PNG: more frames than declared");
    }
    const bool first = m.framesWritten == 0;
    m.FrameControl();

    z_stream z{};
    if (deflateInit(&z, m.level) != Z_OK) {
        throw std::runtime_error("animated PNG: cannot start deflate");
    }
    const size_t rowBytes = static_cast<size_t>(m.width) * 4;
    // PNG filters treat the row above the first one as all zeros, so each frame starts afresh.
    m.previous.assign(rowBytes, 0);
    // One byte more than the pixels, for the filter type that precedes each row.
    m.filtered.resize(rowBytes + 1);
    m.compressed.resize(kChunkData);
    z.next_out = m.compressed.data();
    z.avail_out = static_cast<uInt>(m.compressed.size());
    // Sends the buffer on when it is full, or with all set whatever it holds, and then empties it.
    // Called after every deflate, it ensures that the next one has room for output.
    const auto drain = [&m, &z, first](bool all) {
        const size_t held = m.compressed.size() - z.avail_out;
        if (held == m.compressed.size() || (all && held > 0)) {
            m.DataChunk(first, m.compressed.data(), held);
            z.next_out = m.compressed.data();
            z.avail_out = static_cast<uInt>(m.compressed.size());
        }
    };
    for (int32_t y = 0; y < m.height; ++y) {
        const uint8_t* row = rgba + y * stride;
        // The up filter: cheap, and the rows of animation frames resemble
        // the rows above them.
        m.filtered[0] = 2;
        for (size_t i = 0; i < rowBytes; ++i) {
            // The difference wraps modulo 256: 10 below 250 is stored as 16, and the reader gets
            // 250 + 16 = 266, which is 10 again.
            m.filtered[i + 1] = static_cast<uint8_t>(row[i] - m.previous[i]);
        }
        // Keeps the unfiltered row, since the filter works on the original values of the row
        // above.
        std::memcpy(m.previous.data(), row, rowBytes);
        z.next_in = m.filtered.data();
        z.avail_in = static_cast<uInt>(m.filtered.size());
        // The row must be used up before the next one overwrites filtered, which next_in points
        // into.
        while (z.avail_in > 0) {
            deflate(&z, Z_NO_FLUSH);
            drain(false);
        }
    }
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        status = deflate(&z, Z_FINISH);
        // Z_OK here means that deflate needs more output space, so the loop drains the buffer and
        // calls again until the stream ends.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            deflateEnd(&z);
            throw std::runtime_error("animated PNG: deflate failed");
        }
        drain(status == Z_STREAM_END);
    }
    deflateEnd(&z);
    ++m.framesWritten;
}

void ApngWriter::Finish()
{
    Impl& m = *impl_;
    // Too few frames would contradict the count already sent in acTL.
    if (m.framesWritten != m.frames) {
        throw std::runtime_error("animated PNG: " + std::to_string(m.framesWritten) + " frames of the " +
                                 std::to_string(m.frames) + " declared");
    }
    m.Chunk("IEND", nullptr, 0);
}

} // namespace imageio
