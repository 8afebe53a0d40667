// What image I/O throws when a file cannot be used as the image it should
// be, or its rows cannot be read or written: the message names the file and
// the cause. A host reports it as a file that cannot be used.
#pragma once

#include <stdexcept>
#include <string>

namespace imageio {

class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace imageio
