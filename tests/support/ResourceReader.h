// Reads the resources out of the plug-in's built files, independently of the
// code that makes or finds them: the resource directory of a PE image, the
// compiled resource file (.res) format, and the ELF note in which the Linux
// build carries that file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ResourceEntry {
    std::string type; // a name, or "#" and the number
    std::string name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Every resource of a PE image file; empty when it has none or is damaged.
std::vector<ResourceEntry> ReadPeResources(const std::vector<uint8_t>& image);

// Every resource of a compiled resource file, the empty first entry left out.
std::vector<ResourceEntry> ReadResFile(const std::vector<uint8_t>& file);

// The descriptor of the note named "Cadrelune", type 1, in the section
// headers of an ELF32 file; empty when there is none.
std::vector<uint8_t> ReadElfResourceNote(const std::vector<uint8_t>& elf);

// The entry of that type and name; null when there is none.
const ResourceEntry* FindEntry(const std::vector<ResourceEntry>& entries, const std::string& type,
                               const std::string& name);

} // namespace testing_support
