// Opening a file a host reads. Every input of the program and the GIMP
// plug-in (clips, images, pictures, sheet data, the clip a save takes its
// record from) is opened here, so that each is refused the same way: a FIFO,
// a device or a folder is not read, and nothing waits on a FIFO without a
// writer, which would hold the run past Ctrl-C and SIGTERM.
#pragma once

#include <string>

#include "util/UniqueFd.h"

namespace util {

// An input file, or why it cannot be read.
struct InputFile {
    UniqueFd fd;        // open for blocking reads and closed on exec; -1 when refused
    std::string cause;  // when refused: the system's words ("No such file or directory"), or "not a regular file"
    std::string problem; // when refused: "cannot open PATH: CAUSE", or "cannot read PATH: not a regular file"

    bool IsOpen() const { return fd.Get() >= 0; }
};

// Opens path without waiting (a FIFO then opens at once), refuses anything
// but a regular file, and then makes reads block again.
InputFile OpenInputFile(const std::string& path);

} // namespace util
