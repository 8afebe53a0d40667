#include "hostlib/ClipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/Counted.h"
#include "format/TrailerBytes.h"
#include "format/TrailerCheck.h"
#include "util/InputFile.h"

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
    // A missing signature also gives nothing here, so callers test HasTrailerSignature separately.
    if (!cadrelune::IsLayoutLimit(rule)) {
        return std::nullopt;
    }
    return RuleText(rule, record);
}

std::optional<std::string> ExtentProblem(const TrailerRecord& record)
{
    const TrailerRule rule = cadrelune::CheckTrailer(record, kClipRules);
    // The complement of LayoutProblem: rules it reports, and a missing signature, are left out
    // here.
    if (rule == TrailerRule::none || rule == TrailerRule::signature || cadrelune::IsLayoutLimit(rule)) {
        return std::nullopt;
    }
    return RuleText(rule, record);
}

std::string ClipFileProblem(int fd) { return cadrelune::CheckClipFile(fd).problem; }

std::string TrailerProblem(int fd)
{
    const cadrelune::ClipFileCheck check = cadrelune::CheckClipFile(fd);
    // A trailer that meets every rule leaves only frame data missing, which
    // a reader of the first frames may not need.
    const bool trailerSound = check.rule == TrailerRule::none;
    return check.verdict == cadrelune::ClipFileVerdict::clip || trailerSound ? "" : check.problem;
}

std::string TrailerDiagnosis(const std::string& path)
{
    const util::InputFile input = util::OpenInputFile(path);
    if (!input.IsOpen()) {
        return "";
    }
    return ClipFileProblem(input.fd.Get());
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
    // Assigns just the inherited grid part; the three sizes below build on its frameBlockBytes.
    static_cast<cadrelune::GridShape&>(g) = cadrelune::ComputeGrid(record);
    g.writtenTailBytes = cadrelune::WrittenTailBytes(record);
    // For a frameWidth of 100 the written tail is 6400 bytes, while the minimum counts only the
    // 36-byte trailer.
    g.impliedFileBytes = g.frameBlockBytes + g.writtenTailBytes;
    g.minimumFileBytes = g.frameBlockBytes + cadrelune::kTrailerBytes;
    return g;
}

} // namespace hostlib
