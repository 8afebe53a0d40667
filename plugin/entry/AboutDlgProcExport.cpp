// The exported AboutDlgProc: the support library's dialog procedure of the
// same name, exported again. It forwards every call unchanged.

#include "entry/AboutDlgProcExport.h"

#include "protocol/SupportLibrary.h"

extern "C" intptr_t CL_DLGCALL ExportedAboutDlgProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return SupportAboutDlgProc(window, message, wParam, lParam);
}
