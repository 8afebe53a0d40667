/*
 * Finds the loaded ELF object that covers a module's address and searches its note segments for
 * the resource file. ModuleResourceFile hands a Search to dl_iterate_phdr, which passes it to
 * VisitObject for one object after another until the owner is met. FindModuleResource then looks
 * inside the file found. The bytes are not copied: they point into the mapped object and last only
 * while it stays loaded.
 */
#include "platform/ModuleResources.h"

#include <link.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

struct Search {
    uintptr_t module;
    ResourceData file;
    bool found;
};

size_t AlignedTo4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

bool FindNote(const uint8_t* notes, size_t size, ResourceData* file)
{
    const size_t nameSize = sizeof kResourceNoteName;
    size_t at = 0;
    // A note starts with three 32-bit words: name size, data size and type. The offset never
    // passes size, so the subtraction cannot wrap.
    while (size - at >= 12) {
        uint32_t header[3];
        std::memcpy(header, notes + at, sizeof header);
        at += 12;
        const size_t paddedName = AlignedTo4(header[0]);
        // The name is checked first, so that taking it from the remaining bytes cannot wrap.
        if (paddedName > size - at || header[1] > size - at - paddedName) {
            return false;
        }
        // The name size counts the closing zero: 10 here, padded to 12.
        if (header[0] == nameSize && header[2] == kResourceNoteType &&
            std::memcmp(notes + at, kResourceNoteName, nameSize) == 0) {
            file->bytes = notes + at + paddedName;
            file->size = header[1];
            return true;
        }
        at += paddedName;
        // The last note may lack its padding, so the step stops at the end.
        at += std::min(AlignedTo4(header[1]), size - at);
    }
    return false;
}

int VisitObject(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    bool holdsModule = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // Mapping works in whole pages, so a segment starting at 0x1234 also covers a handle of
        // 0x1000.
        if (segment.p_type == PT_LOAD && search->module >= (start & ~static_cast<uintptr_t>(0xFFF)) &&
            search->module < start + segment.p_memsz) {
            holdsModule = true;
        }
    }
    if (!holdsModule) {
        // Zero lets dl_iterate_phdr go on to the next object.
        return 0;
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_NOTE &&
            FindNote(reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr), segment.p_memsz,
                     &search->file)) {
            search->found = true;
            break;
        }
    }
    return 1; // the module's object, with or without resources: stop here
}

} // namespace

bool ModuleResourceFile(const void* module, ResourceData* file)
{
    if (module == nullptr) {
        return false;
    }
    Search search{reinterpret_cast<uintptr_t>(module), {}, false};
    dl_iterate_phdr(&VisitObject, &search);
    if (search.found) {
        *file = search.file;
    }
    return search.found;
}

bool FindModuleResource(const void* module, ResourceName type, ResourceName name, ResourceData* found)
{
    ResourceData file;
    return ModuleResourceFile(module, &file) && FindResourceInFile(file.bytes, file.size, type, name, found);
}

} // namespace platform
