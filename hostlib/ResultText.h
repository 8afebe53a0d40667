// What a result code means, in one table for every host: the plug-in's own
// results and the host's error codes that it hands back. A host adds only
// its own context (the file, the step, how it shows the code).
#pragma once

#include <cstdint>
#include <string>

namespace hostlib {

// The cause in words, e.g. "the disk is full"; a code the table does not
// know reads as such.
std::string ResultText(int16_t result);
// The code's name and value, e.g. "resultCannotRead (-30501)", or
// "host error N" for a code the table does not know.
std::string ResultName(int16_t result);

} // namespace hostlib
