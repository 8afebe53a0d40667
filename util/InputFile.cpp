#include "util/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace util {

InputFile OpenInputFile(const std::string& path)
{
    InputFile input;
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever and
    // past a Ctrl-C; the check below refuses it once open.
    input.fd = UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!input.IsOpen()) {
        input.cause = std::strerror(errno);
        input.problem = "cannot open " + path + ": " + input.cause;
        return input;
    }
    struct stat st {};
    if (fstat(input.fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        input.fd.Reset();
        input.cause = "not a regular file";
        input.problem = "cannot read " + path + ": " + input.cause;
        return input;
    }
    fcntl(input.fd.Get(), F_SETFL, fcntl(input.fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return input;
}

} // namespace util
