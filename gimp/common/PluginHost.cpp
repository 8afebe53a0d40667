#include "PluginHost.h"

#include <algorithm>
#include <utility>

#include "hostlib/ClipFile.h"
#include "hostlib/ResultText.h"
#include "util/InputFile.h"

namespace gimp_cadrelune {

bool PluginHost::Load(std::string* error)
{
    const std::string path = hostlib::ExecutableDirectory() + "Cadrelune.so";
    if (!module_.Load(path)) {
        *error = module_.Error();
        return false;
    }
    host_ = std::make_unique<hostlib::Host>(module_.EntryPoint());
    // A host in production keeps no call log: a large clip makes thousands of
    // transfers, and the records would grow with it.
    host_->options.recordCalls = false;
    host_->options.recordTransfers = false;
    return true;
}

void PluginHost::ShowProgress(Progress& progress)
{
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

util::UniqueFd OpenClipFile(const char* filename, ClipReading reading, std::string* why)
{
    util::InputFile input = util::OpenInputFile(filename);
    if (!input.IsOpen()) {
        *why = input.cause;
        return {};
    }
    const int fd = input.fd.Get();
    std::string problem = reading == ClipReading::whole ? hostlib::ClipFileProblem(fd) : hostlib::TrailerProblem(fd);
    if (!problem.empty()) {
        *why = std::move(problem);
        return {};
    }
    return std::move(input.fd);
}

std::string DescribeResult(int16_t result)
{
    return hostlib::ResultText(result) + " (error " + std::to_string(result) + ")";
}

} // namespace gimp_cadrelune
