// Calling conventions and symbol visibility of the plug-in's boundary.
// Host operations, ENTRYPOINT1 and the support library use the C calling
// convention; dialog procedures use the one Windows gives them.
#pragma once

#if defined(_WIN32)
#define CL_CDECL __cdecl
#define CL_DLGCALL __stdcall
#define CL_EXPORT
#define CL_IMPORT __declspec(dllimport)
#else
#define CL_CDECL
#define CL_DLGCALL
#define CL_EXPORT __attribute__((visibility("default")))
#define CL_IMPORT
#endif
