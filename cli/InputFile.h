// Opening the files the program reads.
#pragma once

#include <string>

#include "util/UniqueFd.h"

namespace cli {

// Opens an input through the hosts' one input open (util/InputFile): a
// regular file only, for blocking reads, closed on exec so that the helpers
// the program starts do not hold it; throws Failure with its refusal
// (missing, unreadable, a FIFO, a directory or device).
util::UniqueFd OpenInput(const std::string& path);

// The same as a stream, for the readers that take one.
util::UniqueFile OpenInputStream(const std::string& path);

} // namespace cli
