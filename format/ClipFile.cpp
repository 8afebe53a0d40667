#include "format/ClipFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include "format/Counted.h"
#include "format/TrailerBytes.h"
#include "format/TrailerCheck.h"

static_assert(sizeof(off_t) == 8, "clips pass 2 GiB: build with _FILE_OFFSET_BITS=64");

namespace cadrelune {

namespace {

ClipFileCheck Verdict(ClipFileVerdict verdict, std::string problem, ClipFileCheck check)
{
    check.verdict = verdict;
    check.problem = std::move(problem);
    return check;
}

std::string RuleText(TrailerRule rule, const TrailerRecord& record) { return DescribeRule(rule, record).text; }

} // namespace

ClipFileCheck CheckClipFile(const uint8_t* lastBytes, int64_t fileBytes)
{
    ClipFileCheck check;
    check.fileBytes = fileBytes;
    if (lastBytes == nullptr || fileBytes < kTrailerBytes) {
        return Verdict(ClipFileVerdict::notAClip,
                       "not a Cadrelune file: the file is " + std::to_string(fileBytes) +
                           " bytes, fewer than the 36 of a trailer",
                       check);
    }
    uint8_t bytes[kTrailerBytes];
    for (int32_t i = 0; i < kTrailerBytes; ++i) {
        bytes[i] = lastBytes[i];
    }
    check.record = DecodeTrailer(bytes);
    check.trailerRead = true;
    const TrailerRule rule = CheckTrailer(check.record, kHostRules);
    check.rule = rule;
    if (rule == TrailerRule::signature) {
        return Verdict(ClipFileVerdict::notAClip,
                       "not a Cadrelune file: its last 36 bytes do not start with the trailer's signature \"Trov\"",
                       check);
    }
    if (IsLayoutLimit(rule)) {
        return Verdict(ClipFileVerdict::outsideFormat,
                       "not a Cadrelune file: its trailer lies outside the format's limits: " +
                           RuleText(rule, check.record),
                       check);
    }
    if (rule != TrailerRule::none) {
        return Verdict(ClipFileVerdict::outsideFormat, "not a Cadrelune file: " + RuleText(rule, check.record), check);
    }
    check.grid = ComputeGrid(check.record);
    const int64_t leastBytes = check.grid.frameBlockBytes + kTrailerBytes;
    if (fileBytes < leastBytes) {
        return Verdict(ClipFileVerdict::outsideFormat,
                       "truncated frame data: " + Counted(leastBytes - fileBytes, "byte is", "bytes are") +
                           " missing (its trailer announces " + Counted(check.record.frameCount, "frame block") +
                           " of " + std::to_string(check.grid.blockBytes) + " bytes; the file has " +
                           std::to_string(fileBytes) + ")",
                       check);
    }
    check.verdict = ClipFileVerdict::clip;
    return check;
}

namespace {

bool ReadLastBytes(int fd, uint8_t (&bytes)[kTrailerBytes], int64_t* fileBytes)
{
    struct stat st {};
    *fileBytes = fstat(fd, &st) == 0 ? st.st_size : 0;
    return *fileBytes >= kTrailerBytes &&
           pread(fd, bytes, sizeof bytes, static_cast<off_t>(*fileBytes - kTrailerBytes)) ==
               static_cast<ssize_t>(sizeof bytes);
}

} // namespace

std::optional<TrailerRecord> ReadFileTrailer(int fd, int64_t* fileBytes)
{
    uint8_t bytes[kTrailerBytes];
    if (!ReadLastBytes(fd, bytes, fileBytes)) {
        return std::nullopt;
    }
    return DecodeTrailer(bytes);
}

ClipFileCheck CheckClipFile(int fd)
{
    int64_t fileBytes = 0;
    uint8_t bytes[kTrailerBytes];
    const bool read = ReadLastBytes(fd, bytes, &fileBytes);
    return CheckClipFile(read ? bytes : nullptr, fileBytes);
}

int64_t FrameBlockOffset(const GridShape& grid, int32_t k) { return grid.blockBytes * k; }

} // namespace cadrelune
