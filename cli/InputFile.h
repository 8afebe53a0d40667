// Opening the files the program reads.
#pragma once

#include <string>

namespace cli {

// Opens a regular file for reading; throws Failure naming the file and the
// cause (missing, unreadable, a directory or device).
int OpenInput(const std::string& path);

} // namespace cli
