#include "cli/ResultMessages.h"

#include "cli/ExitCodes.h"
#include "protocol/Selectors.h"
#include "hostlib/Document.h"
#include "hostlib/ResultText.h"
#include "platform/CallObserver.h"

namespace cli {

using namespace cadrelune;

std::string SelectorName(int16_t selector)
{
    static const char* const names[] = {
        "about",          "read prepare",    "read start",     "read continue",  "read finish",
        "save-check prepare", "save-check start", "save-check continue", "save-check finish",
        "estimate prepare", "estimate start", "estimate continue", "estimate finish",
        "write prepare",  "write start",     "write continue", "write finish",   "selector 17",
        "property query", "selector 19",
    };
    // The selector is the index, so 17 and 19 hold a place to keep their neighbours in line. A
    // negative or larger number is printed as it is: 25 gives "selector 25".
    if (selector >= 0 && selector < static_cast<int16_t>(sizeof names / sizeof names[0])) {
        return names[selector];
    }
    return "selector " + std::to_string(selector);
}

std::string ExplainResult(int16_t result, const ResultContext& c)
{
    const std::string where = c.file + ": ";
    const bool reading = c.selector >= selectorReadPrepare && c.selector <= selectorReadFinish;
    std::string why = hostlib::ResultText(result);
    std::string detail;
    switch (result) {
    case resultNoMemory:
        if (c.lastAllocation > 0) {
            detail = "last buffer asked for: " + std::to_string(c.lastAllocation) + " bytes";
            detail += c.maxBuffer >= 0 ? ", --max-buffer " + std::to_string(c.maxBuffer) : "";
        }
        break;
    case resultBadParameters:
        if (c.selector == selectorSaveCheckStart) {
            why = "the document carries no Cadrelune record, so it cannot be saved as a clip";
        }
        break;
    case resultCannotRead:
        if (!c.trailerProblem.empty()) {
            why = c.trailerProblem;
        }
        break;
    case cadrelune::kFileErrorEndOfFile:
        if (reading && c.framesDone > 0) {
            why = "truncated frame data: the file ends inside frame block " + std::to_string(c.framesDone - 1);
            detail = "frame numbers count from 0";
        }
        break;
    default:
        break;
    }
    // The cause is said once in words; the code and the step that returned it
    // follow under --trace, for whoever looks further.
    std::string more = detail;
    if (c.trace) {
        more += (more.empty() ? "" : "; ") + ("error " + std::to_string(result) + " in " + SelectorName(c.selector));
    }
    return where + why + (more.empty() ? "" : " (" + more + ")");
}

int ExitCodeOf(int16_t result, int16_t selector)
{
    switch (result) {
    case resultNoMemory:
        return kExitMemory;
    case resultImageChanged:
        return kExitRefused;
    case resultCancelled:
        return kExitCancelled;
    case resultBadParameters:
        return selector == selectorSaveCheckStart ? kExitFile : kExitPluginError;
    case resultCannotRead:
    case resultReadShort:
    case resultWriteShort:
    case cadrelune::kFileErrorEndOfFile:
    case cadrelune::kFileErrorPosition:
    case cadrelune::kFileErrorIo:
    case cadrelune::kFileErrorDiskFull:
        return kExitFile;
    default:
        return kExitPluginError;
    }
}

} // namespace cli
