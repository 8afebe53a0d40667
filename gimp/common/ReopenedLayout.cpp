#include "ReopenedLayout.h"

#include <cstdlib>

namespace gimp_cadrelune {

namespace {

std::vector<std::string> Names(const std::vector<uint8_t>& list)
{
    std::vector<std::string> names;
    std::string name;
    for (const uint8_t byte : list) {
        if (byte == 0) {
            names.push_back(name);
            name.clear();
        } else {
            name += static_cast<char>(byte);
        }
    }
    return names;
}

} // namespace

std::string RememberedName(const char* filename)
{
    char* resolved = realpath(filename, nullptr);
    const std::string name = resolved != nullptr ? resolved : filename;
    std::free(resolved);
    return name;
}

bool OpenedAsFrames(const std::vector<uint8_t>& list, const std::string& name)
{
    for (const std::string& remembered : Names(list)) {
        if (remembered == name) {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> Remembering(const std::vector<uint8_t>& list, const std::string& name, bool asFrames)
{
    std::vector<std::string> names;
    if (asFrames) {
        names.push_back(name);
    }
    for (const std::string& remembered : Names(list)) {
        if (remembered != name && names.size() < kMostRemembered) {
            names.push_back(remembered);
        }
    }
    std::vector<uint8_t> bytes;
    for (const std::string& kept : names) {
        bytes.insert(bytes.end(), kept.begin(), kept.end());
        bytes.push_back(0);
    }
    return bytes;
}

} // namespace gimp_cadrelune
