#include "cli/InputFile.h"

#include <cerrno>
#include <cstring>

#include "cli/ExitCodes.h"
#include "util/InputFile.h"

namespace cli {

util::UniqueFd OpenInput(const std::string& path)
{
    util::InputFile input = util::OpenInputFile(path);
    if (!input.IsOpen()) {
        throw Failure(kExitFile, input.problem);
    }
    return std::move(input.fd);
}

util::UniqueFile OpenInputStream(const std::string& path)
{
    util::UniqueFd fd = OpenInput(path);
    util::UniqueFile file(fdopen(fd.Get(), "rb"));
    if (file == nullptr) {
        throw Failure(kExitFile, "cannot read " + path + ": " + std::strerror(errno));
    }
    fd.Release();
    return file;
}

} // namespace cli
