/*
 * Parses three binary containers from byte vectors already in memory: PE images, compiled resource
 * files and ELF32 notes. The readers go through Get16 and Get32, which answer 0 beyond the end, so
 * damaged input tends to end in a failed signature test or an empty result. ReadPeResources and
 * ReadResFile both yield ResourceEntry lists with the same naming, "#" and a number for numeric
 * ids, so FindEntry serves either. ReadElfResourceNote returns a note's raw descriptor, which
 * holds a resource file that ReadResFile can take.
 */
#include "support/ResourceReader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace testing_support {

namespace {

// Little-endian, as in all three formats read here. A value that would reach past the end reads as
// 0.
uint32_t Get16(const std::vector<uint8_t>& b, size_t at)
{
    return at + 2 <= b.size() ? static_cast<uint32_t>(b[at] | (b[at + 1] << 8)) : 0;
}

// The range is tested for all four bytes at once, so a value cut off after its first half reads as
// 0 and not as that half.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return at + 4 <= b.size() ? Get16(b, at) | (Get16(b, at + 2) << 16) : 0;
}

// A zero-terminated UTF-16 name of ASCII characters; moves at past it.
std::string Utf16Name(const std::vector<uint8_t>& b, size_t* at)
{
    std::string name;
    while (*at + 2 <= b.size()) {
        const uint32_t c = Get16(b, *at);
        *at += 2;
        // The position has already moved past the terminator here, which leaves it at the next
        // field for the caller.
        if (c == 0) {
            break;
        }
        name.push_back(static_cast<char>(c));
    }
    return name;
}

// --- PE -----------------------------------------------------------------

struct PeImage {
    // A reference, so the image vector has to outlive this struct.
    const std::vector<uint8_t>& bytes;
    size_t resourceStart = 0; // file offset of the resource section
    uint32_t resourceRva = 0;
    uint32_t resourceSize = 0;
};

// A clear top bit means a numeric id, so 16001 becomes "#16001". A set top bit makes the rest an
// offset from the start of the resource data to a 16-bit length and that many UTF-16 units, with
// no terminator.
std::string DirectoryName(const PeImage& pe, uint32_t nameField)
{
    if ((nameField & 0x80000000u) == 0) {
        return "#" + std::to_string(nameField);
    }
    size_t at = pe.resourceStart + (nameField & 0x7FFFFFFFu);
    const uint32_t length = Get16(pe.bytes, at);
    std::string name;
    for (uint32_t i = 0; i < length; ++i) {
        name.push_back(static_cast<char>(Get16(pe.bytes, at + 2 + 2 * i)));
    }
    return name;
}

// The entries of the directory at that offset into the resource section.
std::vector<std::pair<uint32_t, uint32_t>> DirectoryEntries(const PeImage& pe, uint32_t offset)
{
    const size_t at = pe.resourceStart + offset;
    // The 16-byte directory header ends in two counts, named entries and then numbered ones. Both
    // kinds follow as one run of 8-byte entries, so the sum covers them.
    const uint32_t count = Get16(pe.bytes, at + 12) + Get16(pe.bytes, at + 14);
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    // The limit of 1024 bounds the work when a damaged file gives a huge count.
    for (uint32_t i = 0; i < count && i < 1024; ++i) {
        entries.emplace_back(Get32(pe.bytes, at + 16 + 8 * i), Get32(pe.bytes, at + 20 + 8 * i));
    }
    return entries;
}

} // namespace

// A file that cannot be opened gives an empty vector and no error; the readers below turn that
// into an empty result.
std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<ResourceEntry> ReadPeResources(const std::vector<uint8_t>& image)
{
    std::vector<ResourceEntry> out;
    // The DOS header holds the offset of the PE signature at 0x3C.
    const uint32_t pe = Get32(image, 0x3C);
    if (Get32(image, pe) != 0x00004550) { // "PE\0\0"
        return out;
    }
    const uint32_t sections = Get16(image, pe + 6);
    const uint32_t optionalSize = Get16(image, pe + 20);
    const size_t optional = pe + 24;
    // The resource table is data directory 2 of the 32-bit optional header.
    PeImage img{image};
    // The data directories start 96 bytes into the 32-bit optional header, 8 bytes each, so entry
    // 2 is at 112.
    img.resourceRva = Get32(image, optional + 96 + 2 * 8);
    img.resourceSize = Get32(image, optional + 96 + 2 * 8 + 4);
    uint32_t sectionRva = 0;
    for (uint32_t s = 0; s < sections; ++s) {
        // Section headers are 40 bytes each and follow the optional header, whose size is read
        // from the file header.
        const size_t header = optional + optionalSize + 40 * s;
        const uint32_t rva = Get32(image, header + 12);
        const uint32_t size = Get32(image, header + 16);
        if (img.resourceRva >= rva && img.resourceRva < rva + size) {
            sectionRva = rva;
            // Turns the table's RVA into a file offset by its distance from the start of the
            // section that contains it.
            img.resourceStart = Get32(image, header + 20) + (img.resourceRva - rva);
        }
    }
    // Still 0 when no section contains the resource table's address, as in an image without
    // resources.
    if (img.resourceStart == 0) {
        return out;
    }
    // Three levels: type, name, language; leaves give an RVA and a size.
    for (const auto& [typeName, typeDir] : DirectoryEntries(img, 0)) {
        // The top bit of the second field marks a subdirectory and must be cleared to get the
        // offset. At the language level the field points to a data entry and is used as it is.
        for (const auto& [name, nameDir] : DirectoryEntries(img, typeDir & 0x7FFFFFFFu)) {
            for (const auto& [language, leaf] : DirectoryEntries(img, nameDir & 0x7FFFFFFFu)) {
                const size_t at = img.resourceStart + leaf;
                const uint32_t dataRva = Get32(image, at);
                const uint32_t size = Get32(image, at + 4);
                // Unlike the directory offsets, the data address is an RVA. With a section at RVA
                // 0x5000 and file offset 0x3000, and the table at its start, data at RVA 0x5120
                // lies at 0x3000 - 0 + 0x120 = 0x3120.
                const size_t file = img.resourceStart - (img.resourceRva - sectionRva) + (dataRva - sectionRva);
                ResourceEntry e{DirectoryName(img, typeName), DirectoryName(img, name),
                                static_cast<uint16_t>(language), {}};
                // An entry whose data would run past the file is still listed, but with empty
                // data.
                if (file + size <= image.size()) {
                    e.data.assign(image.begin() + static_cast<ptrdiff_t>(file),
                                  image.begin() + static_cast<ptrdiff_t>(file + size));
                }
                out.push_back(std::move(e));
            }
        }
    }
    return out;
}

std::vector<ResourceEntry> ReadResFile(const std::vector<uint8_t>& file)
{
    std::vector<ResourceEntry> out;
    size_t at = 0;
    while (at + 32 <= file.size()) {
        const uint32_t dataSize = Get32(file, at);
        const uint32_t headerSize = Get32(file, at + 4);
        size_t field = at + 8;
        std::string names[2];
        for (std::string& n : names) {
            // 0xFFFF marks a numeric id in the next 16 bits; anything else is already the first
            // character of a name.
            if (Get16(file, field) == 0xFFFF) {
                n = "#" + std::to_string(Get16(file, field + 2));
                field += 4;
            } else {
                n = Utf16Name(file, &field);
            }
        }
        // The language is taken from the header's end, because the names before it vary in length.
        // In a 32-byte header it is at offset 22.
        ResourceEntry e{names[0], names[1], static_cast<uint16_t>(Get16(file, at + headerSize - 10)), {}};
        const size_t data = at + headerSize;
        // Data cut short ends the reading; the entries found so far are kept.
        if (data + dataSize > file.size()) {
            break;
        }
        e.data.assign(file.begin() + static_cast<ptrdiff_t>(data),
                      file.begin() + static_cast<ptrdiff_t>(data + dataSize));
        // Drops the empty entry with type 0 that opens such a file.
        if (dataSize != 0 || e.type != "#0") {
            out.push_back(std::move(e));
        }
        // Entries start on 4-byte boundaries: one that ends at 37 is followed by one at 40.
        at = (data + dataSize + 3) & ~static_cast<size_t>(3);
    }
    return out;
}

std::vector<uint8_t> ReadElfResourceNote(const std::vector<uint8_t>& elf)
{
    // 52 bytes is the size of an ELF32 header, and class byte 1 means 32-bit.
    if (elf.size() < 52 || std::memcmp(elf.data(), "\x7F" "ELF", 4) != 0 || elf[4] != 1) {
        return {};
    }
    const uint32_t sectionTable = Get32(elf, 32);
    const uint32_t entrySize = Get16(elf, 46);
    const uint32_t count = Get16(elf, 48);
    for (uint32_t s = 0; s < count; ++s) {
        const size_t header = sectionTable + entrySize * s;
        if (Get32(elf, header + 4) != 7) { // SHT_NOTE
            continue;
        }
        size_t at = Get32(elf, header + 16);
        const size_t end = at + Get32(elf, header + 20);
        // A section that claims to reach past the end of the file is skipped whole.
        while (at + 12 <= end && end <= elf.size()) {
            const uint32_t nameSize = Get32(elf, at);
            const uint32_t descSize = Get32(elf, at + 4);
            const uint32_t type = Get32(elf, at + 8);
            const size_t name = at + 12;
            // The name is padded to 4 bytes, so a 10-byte name puts the descriptor 12 bytes after
            // its start.
            const size_t desc = name + ((nameSize + 3) & ~3u);
            if (desc + descSize > end) {
                break;
            }
            // The size of 10 counts the terminating zero after the nine letters, and the
            // comparison covers it too. The range test above has already shown that these bytes
            // lie inside the file.
            if (nameSize == 10 && type == 1 && std::memcmp(elf.data() + name, "Cadrelune", 10) == 0) {
                return std::vector<uint8_t>(elf.begin() + static_cast<ptrdiff_t>(desc),
                                            elf.begin() + static_cast<ptrdiff_t>(desc + descSize));
            }
            at = desc + ((descSize + 3) & ~3u);
        }
    }
    return {};
}

// Language is not compared, so the first of several translations is returned. The pointer refers
// into the given vector and is valid only while that stays alive and unchanged.
const ResourceEntry* FindEntry(const std::vector<ResourceEntry>& entries, const std::string& type,
                               const std::string& name)
{
    for (const ResourceEntry& e : entries) {
        if (e.type == type && e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace testing_support
