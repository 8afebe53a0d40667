// The plug-in's own AboutDlgProc, the about dialog's procedure. Its C name
// differs from the support library's import of the same exported name: on
// Windows the module definition file exports it as AboutDlgProc, on Linux an
// assembler label gives it that symbol.
#pragma once

#include <cstdint>

#include "protocol/CallingConvention.h"

extern "C" CL_EXPORT intptr_t CL_DLGCALL ExportedAboutDlgProc(void* window, uint32_t message, uintptr_t wParam,
                                                              intptr_t lParam)
#if !defined(_WIN32)
    __asm__("AboutDlgProc")
#endif
    ;
