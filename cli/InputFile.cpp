#include "cli/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ExitCodes.h"

namespace cli {

util::UniqueFd OpenInput(const std::string& path)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever and
    // past a Ctrl-C; the check below refuses it once open.
    util::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) {
        throw Failure(kExitFile, "cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Failure(kExitFile, "cannot read " + path + ": not a regular file");
    }
    fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace cli
