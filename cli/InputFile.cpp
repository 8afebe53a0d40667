#include "cli/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ExitCodes.h"

namespace cli {

int OpenInput(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        throw Failure(kExitFile, "cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw Failure(kExitFile, "cannot read " + path + ": not a regular file");
    }
    return fd;
}

} // namespace cli
