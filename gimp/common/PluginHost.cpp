#include "PluginHost.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include <glib/gstdio.h>

#include "hostlib/ResultText.h"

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

util::UniqueFd OpenClipFile(const char* filename, std::string* why)
{
    util::UniqueFd fd(g_open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
    if (fd.Get() < 0) {
        *why = std::strerror(errno);
        return fd;
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return {};
    }
    fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string DescribeResult(int16_t result)
{
    return hostlib::ResultText(result) + " (error " + std::to_string(result) + ")";
}

} // namespace gimp_cadrelune
