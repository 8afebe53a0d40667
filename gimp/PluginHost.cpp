#include "PluginHost.h"

#include <algorithm>

#include "host/Selectors.h"
#include "platform/CallObserver.h"

namespace gimp_cadrelune {

bool PluginHost::Load(std::string* error)
{
    const std::string path = hostlib::ExecutableDirectory() + "Cadrelune.so";
    if (!module_.Load(path)) {
        *error = module_.Error();
        return false;
    }
    // The host calls into module_, which is declared before it, so the host is destroyed first,
    // while the module object still exists.
    host_ = std::make_unique<hostlib::Host>(module_.EntryPoint());
    // A host in production keeps no call log: a large clip makes thousands of
    // transfers, and the records would grow with it.
    host_->options.recordCalls = false;
    host_->options.recordTransfers = false;
    return true;
}

void PluginHost::ShowProgress(Progress& progress)
{
    // Captured by reference: progress must outlive the calls that report to it.
    host_->options.onProgress = [&progress](int32_t done, int32_t total) { progress.Report(done, total); };
}

std::string PluginHost::NoticeText() const
{
    if (host_->MessageBoxes().empty()) {
        return {};
    }
    std::string text = host_->MessageBoxes().back().text;
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}

std::string DescribeResult(int16_t result)
{
    switch (result) {
    case cadrelune::resultNoMemory:
        return "not enough memory (error -108)";
    case cadrelune::resultCancelled:
        return "cancelled (error -128)";
    case cadrelune::resultCannotRead:
        return "not a Cadrelune clip: the 36 bytes at its end are not a trailer that can be opened (error -30501)";
    case cadrelune::resultBadParameters:
        return "the plug-in refused the request (error -30500)";
    case cadrelune::resultNoDialogSupport:
        return "the support library could not start (error -30900)";
    case cadrelune::resultWriteShort:
        return "the trailer could not be written in full (error -20)";
    case hostlib::kHostErrorParameter:
        return "a transfer did not fit the image (error -50)";
    case platform::kFileErrorEndOfFile:
        return "the file ends before the last frame its trailer announces (error -39)";
    case platform::kFileErrorPosition:
        return "a frame lies outside the file (error -40)";
    case platform::kFileErrorIo:
        return "input/output error (error -36)";
    case platform::kFileErrorDiskFull:
        return "the disk is full (error -34)";
    default:
        return "the plug-in answered error " + std::to_string(result);
    }
}

} // namespace gimp_cadrelune
