#include "format/TrailerCheck.h"

#include "format/Counted.h"
#include "format/Grid.h"
#include "format/TrailerBytes.h"

namespace cadrelune {

namespace {

constexpr int64_t kMostSigned32 = INT32_MAX;

bool BrokenLayoutLimit(const TrailerRecord& r, bool hosts, TrailerRule& broken)
{
    const int32_t blockHeight = int32_t{r.frameHeight} + int32_t{r.separatorRows};
    if (!IsTrailerSignature(r.signature)) {
        broken = TrailerRule::signature;
    } else if (r.frameWidth < 1) {
        broken = TrailerRule::frameWidth;
    } else if (hosts && (r.frameHeight < 0 || r.separatorRows < 0)) {
        broken = TrailerRule::negativeRows;
    } else if (blockHeight < 1 || blockHeight > kMostDocumentRows) {
        broken = TrailerRule::blockHeight;
    } else if (r.frameCount < 1) {
        broken = TrailerRule::frameCount;
    } else {
        return false;
    }
    return true;
}

TrailerRule BrokenExtent(const TrailerRecord& r, const GridShape& g, bool hosts)
{
    if (g.documentColumns > kMostDocumentColumns) {
        return TrailerRule::documentColumns;
    }
    if (hosts && g.frameBlockBytes > kMostFrameBlockBytes) {
        return TrailerRule::frameBlocks;
    }
    // Every byte offset of the file, and the transfer buffer's size, is a
    // signed 32-bit value.
    if (g.blockBytes > kMostSigned32) {
        return TrailerRule::blockBytes;
    }
    if ((int64_t{r.frameCount} - 1) * g.blockBytes > kMostSigned32) {
        return TrailerRule::frameOffset;
    }
    return TrailerRule::none;
}

TrailerRule BrokenWriterRule(const TrailerRecord& r, const GridShape& g)
{
    if (r.frameCount > kMostFramesWritten) {
        return TrailerRule::framesWritten;
    }
    if (r.columnGap != kColumnGap || r.gridRows != g.gridRows || r.gridColumns != g.gridColumns) {
        return TrailerRule::gridFields;
    }
    return TrailerRule::none;
}

// Appends text and decimal figures to a fixed buffer, cutting what does not
// fit; no allocation, so that the plug-in's code can link it.
class TextBuilder {
public:
    explicit TextBuilder(TrailerRuleText& out) : out_(out) { out_.text[0] = '\0'; }

    TextBuilder& operator<<(const char* text)
    {
        while (*text != '\0' && used_ + 1 < sizeof out_.text) {
            out_.text[used_++] = *text++;
        }
        out_.text[used_] = '\0';
        return *this;
    }

    TextBuilder& operator<<(int64_t value)
    {
        char digits[24];
        uint32_t count = 0;
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            digits[count++] = '-';
        }
        char text[24];
        for (uint32_t i = 0; i < count; ++i) {
            text[i] = digits[count - 1 - i];
        }
        text[count] = '\0';
        return *this << static_cast<const char*>(text);
    }

private:
    TrailerRuleText& out_;
    uint32_t used_ = 0;
};

} // namespace

TrailerRule CheckTrailer(const TrailerRecord& record, uint8_t ruleSets)
{
    const bool hosts = (ruleSets & kHostRules) != 0;
    TrailerRule broken = TrailerRule::none;
    if (BrokenLayoutLimit(record, hosts, broken)) {
        return broken;
    }
    const GridShape grid = ComputeGrid(record);
    broken = BrokenExtent(record, grid, hosts);
    if (broken == TrailerRule::none && (ruleSets & kWriterRules) != 0) {
        broken = BrokenWriterRule(record, grid);
    }
    return broken;
}

bool IsLayoutLimit(TrailerRule rule)
{
    return rule == TrailerRule::frameWidth || rule == TrailerRule::negativeRows ||
           rule == TrailerRule::blockHeight || rule == TrailerRule::frameCount;
}

TrailerRuleText DescribeRule(TrailerRule rule, const TrailerRecord& r)
{
    TrailerRuleText out;
    TextBuilder text(out);
    switch (rule) {
    case TrailerRule::none: text << "it meets every rule"; break;
    case TrailerRule::signature: text << "its signature is not \"Trov\""; break;
    case TrailerRule::frameWidth: text << "frameWidth " << r.frameWidth << " is below 1"; break;
    case TrailerRule::negativeRows: text << "a negative frameHeight or separatorRows"; break;
    case TrailerRule::blockHeight:
        text << "block height (frameHeight + separatorRows) " << int32_t{r.frameHeight} + r.separatorRows
             << " is outside 1 to " << kMostDocumentRows;
        break;
    case TrailerRule::frameCount: text << "frameCount " << r.frameCount << " is below 1"; break;
    case TrailerRule::documentColumns:
        text << "its document would be " << ComputeGrid(r).documentColumns << " columns wide, more than the "
             << kMostDocumentColumns << " a host can describe";
        break;
    case TrailerRule::frameBlocks:
        text << "its " << r.frameCount << " " << NounFor(r.frameCount, "frame block", "frame blocks") << " would take " << ComputeGrid(r).frameBlockBytes
             << " bytes, more than the 2 GiB (" << kMostFrameBlockBytes << ") the format addresses";
        break;
    case TrailerRule::blockBytes:
        text << "its frame block of " << ComputeGrid(r).blockBytes << " bytes passes a signed 32-bit size";
        break;
    case TrailerRule::frameOffset:
        text << "its last frame block would start at byte " << (r.frameCount - int64_t{1}) * ComputeGrid(r).blockBytes
             << ", past a signed 32-bit offset";
        break;
    case TrailerRule::framesWritten:
        text << "it has " << r.frameCount << " frames, more than the " << kMostFramesWritten
             << " a save can write";
        break;
    case TrailerRule::gridFields: {
        const GridShape g = ComputeGrid(r);
        text << "its grid fields (columnGap " << r.columnGap << ", gridRows " << r.gridRows
             << ", gridColumns " << r.gridColumns << ") are not the " << kColumnGap << ", "
             << g.gridRows << " and " << g.gridColumns << " a reader derives from its frames";
        break;
    }
    }
    return out;
}

} // namespace cadrelune
