// The support library's memory, dialog-support, string and dialog calls on
// Windows: strings and the dialog description come from the plug-in module's
// own resources through the system's resource calls.

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/CallObserver.h"
#include "platform/DialogTemplate.h"
#include "platform/LocalisedText.h"

namespace {

using platform::InterceptCall;

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// The dialog descriptions in the module's resources, through the system's
// resource calls.
bool FindDescription(const void* handle, uint16_t descriptionId, platform::ResourceData* description)
{
    const HMODULE module = static_cast<HMODULE>(const_cast<void*>(handle));
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(descriptionId), "EXVW");
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return false;
    }
    description->bytes = static_cast<const uint8_t*>(data);
    description->size = SizeofResource(module, found);
    return true;
}

} // namespace

extern "C" {

int32_t __cdecl MemError()
{
    int64_t answer = 0;
    if (InterceptCall("MemError", {}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return platform::MemErrorValue();
}

int32_t __cdecl InitializePIExpressDialogs(void* servicesRoot)
{
    int64_t answer = 0;
    if (InterceptCall("InitializePIExpressDialogs", {Address(servicesRoot)}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return 0;
}

int32_t __cdecl DeinitializePIExpressDialogs(void* servicesRoot)
{
    int64_t answer = 0;
    if (InterceptCall("DeinitializePIExpressDialogs", {Address(servicesRoot)}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return 0;
}

int32_t __cdecl PIZLoadString(void* module, int32_t stringId, char* buffer, int32_t bufferSize)
{
    int64_t answer = 0;
    if (InterceptCall("PIZLoadString", {Address(module), stringId, Address(buffer), bufferSize}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    if (bufferSize <= 0) {
        return 0;
    }
    // With no buffer, LoadStringW answers the string where it stands in the
    // module's string table; it is not zero-terminated there.
    const wchar_t* stored = nullptr;
    const int length = LoadStringW(static_cast<HINSTANCE>(module), static_cast<UINT>(stringId),
                                   reinterpret_cast<LPWSTR>(&stored), 0);
    std::u16string text;
    if (length > 0) {
        text.assign(reinterpret_cast<const char16_t*>(stored), static_cast<size_t>(length));
    }
    platform::CopyAsSingleByte(platform::DefaultText(text), buffer, bufferSize);
    return 0;
}

void* __cdecl PIDMWinExpressDialog(void* module, int32_t descriptionId)
{
    int64_t answer = 0;
    if (InterceptCall("PIDMWinExpressDialog", {Address(module), descriptionId}, &answer)) {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(answer));
    }
    return platform::ModuleDialogTemplate(module, descriptionId, FindDescription);
}

// The about dialog's procedure: the dialog closes with its button, with
// Escape or Enter, and with its close box.
INT_PTR __stdcall AboutDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    int64_t answer = 0;
    if (InterceptCall("AboutDlgProc",
                      {Address(window), message, static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)},
                      &answer)) {
        return static_cast<INT_PTR>(answer);
    }
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(window, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

} // extern "C"
