#include "entry/ModuleHandle.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace cadrelune {

namespace {
void* gModuleHandle = nullptr;
}

void* ModuleHandle() { return gModuleHandle; }

void RecordModuleHandle(void* module) { gModuleHandle = module; }

} // namespace cadrelune

#if defined(_WIN32)

// The load-time step: record the module handle when attached to a process.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        cadrelune::RecordModuleHandle(module);
    }
    return TRUE;
}

#else

namespace {

// On Linux the equivalent of a module handle is the address at which the
// loader mapped the object holding this code; the project's support library
// finds the module's resources from it.
__attribute__((constructor)) void RecordModuleAtLoad()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RecordModuleAtLoad), &info) != 0) {
        cadrelune::RecordModuleHandle(info.dli_fbase);
    }
}

} // namespace

#endif
