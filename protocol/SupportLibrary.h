// The nine functions of the host support library PLUGIN.dll, with 32-bit C
// signatures. The plug-in holds none of their code: on Windows they come from
// PLUGIN.dll's import table, on Linux from the process that loads the plug-in.
// Answers kept as results are taken in their low 16 bits by the caller.
#pragma once

#include <cstdint>

#include "protocol/CallingConvention.h"

extern "C" {

// File calls on the host's open file; fileRef is the same value the Windows
// calls _lread and _lwrite take, and all of them share one file position.
CL_IMPORT int32_t CL_CDECL SetFPos(int32_t fileRef, int32_t mode, int32_t offset);
CL_IMPORT int32_t CL_CDECL FSRead(int32_t fileRef, int32_t* count, void* buffer);
CL_IMPORT int32_t CL_CDECL FSWrite(int32_t fileRef, int32_t* count, const void* buffer);

CL_IMPORT int32_t CL_CDECL MemError();

CL_IMPORT int32_t CL_CDECL PIZLoadString(void* module, int32_t stringId, char* buffer, int32_t bufferSize);
CL_IMPORT void* CL_CDECL PIDMWinExpressDialog(void* module, int32_t descriptionId);

CL_IMPORT int32_t CL_CDECL InitializePIExpressDialogs(void* servicesRoot);
CL_IMPORT int32_t CL_CDECL DeinitializePIExpressDialogs(void* servicesRoot);

// The library's dialog procedure. The plug-in exports a function of the same
// name that forwards here. ELF has one flat symbol namespace, so on Linux the
// import carries the name PLUGIN_AboutDlgProc.
#if defined(_WIN32)
CL_IMPORT intptr_t CL_DLGCALL AboutDlgProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
#define SupportAboutDlgProc AboutDlgProc
#else
intptr_t SupportAboutDlgProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
    __asm__("PLUGIN_AboutDlgProc");
#endif

} // extern "C"

// SetFPos modes the plug-in uses.
enum : int32_t {
    kFromStart = 0,
    kFromEnd = 2,
};
