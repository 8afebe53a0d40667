// The compiled resources of a loaded module, found from its module handle.
// On Linux the handle is the address at which the loader mapped the object,
// and the object carries its compiled resource file in an ELF note named
// "Cadrelune" (type 1).
#pragma once

#include "platform/ResourceFile.h"

namespace platform {

inline constexpr char kResourceNoteName[] = "Cadrelune";
inline constexpr uint32_t kResourceNoteType = 1;

// The compiled resource file of the module, or false when the handle names
// no loaded object or the object carries none.
bool ModuleResourceFile(const void* module, ResourceData* file);

// One resource of the module.
bool FindModuleResource(const void* module, ResourceName type, ResourceName name, ResourceData* found);

} // namespace platform
