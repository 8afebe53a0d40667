// The Windows calls the plug-in makes. On Windows they are the system's own;
// on Linux the process that loads the plug-in supplies C functions of the same
// names and meaning (the project's stand-ins, or any other host's).
#pragma once

#include <cstdint>

#include "protocol/CallingConvention.h"

#if defined(_WIN32)
#include <windows.h>

namespace cadrelune {
using WindowHandle = HWND;
using ModuleInstance = HINSTANCE;
using DialogTemplate = LPCDLGTEMPLATEA;
} // namespace cadrelune
#else
extern "C" {
using DialogProc = intptr_t (*)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

uint32_t _lread(int32_t file, void* buffer, uint32_t count);
uint32_t _lwrite(int32_t file, const char* buffer, uint32_t count);
int32_t MessageBoxA(void* owner, const char* text, const char* caption, uint32_t flags);
intptr_t DialogBoxIndirectParamA(void* instance, const void* dialogTemplate, void* owner, DialogProc procedure,
                                 intptr_t initParam);
}

namespace cadrelune {
using WindowHandle = void*;
using ModuleInstance = void*;
using DialogTemplate = const void*;
} // namespace cadrelune
#endif
