#include "cli/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ExitCodes.h"

namespace cli {

imageio::UniqueFd OpenInput(const std::string& path)
{
    imageio::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        throw Failure(kExitFile, "cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Failure(kExitFile, "cannot read " + path + ": not a regular file");
    }
    return fd;
}

} // namespace cli
