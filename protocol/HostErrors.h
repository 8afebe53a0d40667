// The error codes the host side answers the plug-in with: the support
// library's file calls, MemError, and the host's document callbacks. The
// plug-in hands them back unchanged as its result, so that one host's code
// means the same in every host that reads it.
#pragma once

#include <cstdint>

namespace cadrelune {

enum HostError : int16_t {
    kFileErrorDiskFull = -34,  // a full disk or quota, or a file past its size limit
    kFileErrorIo = -36,        // any other failure of a file call
    kFileErrorEndOfFile = -39, // fewer bytes remain than a read asked for
    kFileErrorPosition = -40,  // a position the file cannot take
    kHostErrorParameter = -50, // a transfer outside the document or the buffer
    kHostErrorNoMemory = -108, // no buffer or handle of the size asked
};

} // namespace cadrelune
