#include "hostlib/ClipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/Counted.h"
#include "format/TrailerBytes.h"
#include "format/TrailerCheck.h"
#include "util/UniqueFd.h"

static_assert(sizeof(off_t) == 8, "clips pass 2 GiB: build the hosts with _FILE_OFFSET_BITS=64");

namespace hostlib {

namespace {

using cadrelune::TrailerRule;

// Every rule the hosts apply before the plug-in sees a clip.
constexpr uint8_t kClipRules = cadrelune::kHostRules;

std::string RuleText(TrailerRule rule, const TrailerRecord& record)
{
    return cadrelune::DescribeRule(rule, record).text;
}

} // namespace

bool HasTrailerSignature(const TrailerRecord& record) { return cadrelune::IsTrailerSignature(record.signature); }

std::optional<std::string> LayoutProblem(const TrailerRecord& record)
{
    const TrailerRule rule = cadrelune::CheckTrailer(record, kClipRules);
    if (!cadrelune::IsLayoutLimit(rule)) {
        return std::nullopt;
    }
    return RuleText(rule, record);
}

std::optional<TrailerRecord> ReadFileTrailer(int fd, int64_t* fileBytes)
{
    struct stat st {};
    *fileBytes = fstat(fd, &st) == 0 ? st.st_size : 0;
    uint8_t bytes[cadrelune::kTrailerBytes];
    if (*fileBytes < cadrelune::kTrailerBytes ||
        pread(fd, bytes, sizeof bytes, static_cast<off_t>(*fileBytes - cadrelune::kTrailerBytes)) !=
            static_cast<ssize_t>(sizeof bytes)) {
        return std::nullopt;
    }
    return cadrelune::DecodeTrailer(bytes);
}

std::optional<std::string> ExtentProblem(const TrailerRecord& record)
{
    const TrailerRule rule = cadrelune::CheckTrailer(record, kClipRules);
    if (rule == TrailerRule::none || rule == TrailerRule::signature || cadrelune::IsLayoutLimit(rule)) {
        return std::nullopt;
    }
    return RuleText(rule, record);
}

std::string ClipFileProblem(int fd)
{
    int64_t fileBytes = 0;
    const std::optional<TrailerRecord> read = ReadFileTrailer(fd, &fileBytes);
    if (!read) {
        return "not a Cadrelune file: the file is " + std::to_string(fileBytes) +
               " bytes, fewer than the 36 of a trailer";
    }
    const TrailerRecord& record = *read;
    const TrailerRule rule = cadrelune::CheckTrailer(record, kClipRules);
    if (rule == TrailerRule::signature) {
        return "not a Cadrelune file: its last 36 bytes do not start with the trailer's signature \"Trov\"";
    }
    if (cadrelune::IsLayoutLimit(rule)) {
        return "not a Cadrelune file: its trailer lies outside the format's limits: " + RuleText(rule, record);
    }
    if (rule != TrailerRule::none) {
        return "not a Cadrelune file: " + RuleText(rule, record);
    }
    const GridLayout g = DeriveLayout(record);
    if (fileBytes < g.minimumFileBytes) {
        return "truncated frame data: " + cadrelune::Counted(g.minimumFileBytes - fileBytes, "byte is", "bytes are") +
               " missing (its trailer announces " + cadrelune::Counted(record.frameCount, "frame block") + " of " +
               std::to_string(g.blockBytes) + " bytes; the file has " + std::to_string(fileBytes) + ")";
    }
    return "";
}

std::string TrailerDiagnosis(const std::string& path)
{
    // A FIFO would hold the open until a writer came.
    const util::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) {
        return "";
    }
    return ClipFileProblem(fd.Get());
}

std::string SaveRecordProblem(const TrailerRecord& record)
{
    const TrailerRule rule = cadrelune::CheckTrailer(record, kClipRules | cadrelune::kWriterRules);
    if (rule == TrailerRule::none) {
        return "";
    }
    if (cadrelune::IsLayoutLimit(rule)) {
        return "it lies outside the format's limits: " + RuleText(rule, record);
    }
    return RuleText(rule, record);
}

GridLayout DeriveLayout(const TrailerRecord& record)
{
    GridLayout g;
    static_cast<cadrelune::GridShape&>(g) = cadrelune::ComputeGrid(record);
    g.writtenTailBytes = cadrelune::WrittenTailBytes(record);
    g.impliedFileBytes = g.frameBlockBytes + g.writtenTailBytes;
    g.minimumFileBytes = g.frameBlockBytes + cadrelune::kTrailerBytes;
    return g;
}

} // namespace hostlib
