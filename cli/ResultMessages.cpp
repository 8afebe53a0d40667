#include "cli/ResultMessages.h"

#include "cli/ExitCodes.h"
#include "host/Selectors.h"
#include "hostlib/Document.h"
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
    if (selector >= 0 && selector < static_cast<int16_t>(sizeof names / sizeof names[0])) {
        return names[selector];
    }
    return "selector " + std::to_string(selector);
}

std::string ResultName(int16_t result)
{
    const char* name = nullptr;
    switch (result) {
    case resultOk: name = "resultOk"; break;
    case resultImageChanged: name = "resultImageChanged"; break;
    case resultReadShort: name = "resultReadShort"; break;
    case resultWriteShort: name = "resultWriteShort"; break;
    case resultNoMemory: name = "resultNoMemory"; break;
    case resultCancelled: name = "resultCancelled"; break;
    case resultBadParameters: name = "resultBadParameters"; break;
    case resultCannotRead: name = "resultCannotRead"; break;
    case resultNoDialogSupport: name = "resultNoDialogSupport"; break;
    case platform::kFileErrorEndOfFile: name = "end of file"; break;
    case platform::kFileErrorPosition: name = "position error"; break;
    case platform::kFileErrorIo: name = "I/O error"; break;
    case platform::kFileErrorDiskFull: name = "disk full"; break;
    case hostlib::kHostErrorParameter: name = "host parameter error"; break;
    default: return "host error " + std::to_string(result);
    }
    return std::string(name) + " (" + std::to_string(result) + ")";
}

std::string ExplainResult(int16_t result, const ResultContext& c)
{
    const std::string where = c.file + ": ";
    const bool reading = c.selector >= selectorReadPrepare && c.selector <= selectorReadFinish;
    std::string why;
    switch (result) {
    case resultImageChanged:
        why = "the image no longer matches its clip's geometry (size or number of channels changed)";
        break;
    case resultWriteShort:
        why = "the disk took fewer bytes than written at the end of the clip";
        break;
    case resultNoMemory:
        why = "out of memory: the host could not give a buffer or handle";
        if (c.lastAllocation > 0) {
            why += " (last buffer asked for: " + std::to_string(c.lastAllocation) + " bytes";
            why += c.maxBuffer >= 0 ? ", --max-buffer " + std::to_string(c.maxBuffer) + ")" : ")";
        }
        break;
    case resultCancelled:
        why = "cancelled";
        break;
    case resultBadParameters:
        why = c.selector == selectorSaveCheckStart
                  ? "the document carries no Cadrelune record, so it cannot be saved as a clip"
                  : "the plug-in refused the request (bad parameters)";
        break;
    case resultCannotRead:
        why = c.trailerProblem.empty() ? "not a Cadrelune file: its last 36 bytes are not a trailer the plug-in accepts"
                                       : c.trailerProblem;
        break;
    case resultNoDialogSupport:
        why = "the host's dialog support could not start";
        break;
    case platform::kFileErrorEndOfFile:
        why = reading && c.framesDone > 0
                  ? "truncated frame data: the file ends inside frame block " + std::to_string(c.framesDone - 1) +
                        " (frame numbers count from 0)"
                  : "the file ends early";
        break;
    case platform::kFileErrorPosition:
        why = "cannot move to a frame block in the file";
        break;
    case platform::kFileErrorIo:
        why = "input/output error";
        break;
    case platform::kFileErrorDiskFull:
        why = "the disk is full";
        break;
    case hostlib::kHostErrorParameter:
        why = "the host refused a transfer outside the document or the buffer";
        break;
    default:
        why = "the host reported an error";
        break;
    }
    return where + why + " [" + ResultName(result) + " in " + SelectorName(c.selector) + "]";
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
    case platform::kFileErrorEndOfFile:
    case platform::kFileErrorPosition:
    case platform::kFileErrorIo:
    case platform::kFileErrorDiskFull:
        return kExitFile;
    default:
        return kExitPluginError;
    }
}

} // namespace cli
