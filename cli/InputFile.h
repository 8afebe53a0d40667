// Opening the files the program reads.
#pragma once

#include <string>

#include "util/UniqueFd.h"

namespace cli {

// Opens a regular file for reading, closed on exec so that the helpers the
// program starts do not hold it; throws Failure naming the file and the
// cause (missing, unreadable, a directory or device).
util::UniqueFd OpenInput(const std::string& path);

} // namespace cli
