// The support library's memory, dialog-support, string and dialog calls, and
// the Windows user-interface calls the plug-in makes.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/SupportLibrary.h"
#include "host/WindowsCalls.h"
#include "platform/CallObserver.h"

namespace {

using platform::InterceptCall;

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

int32_t gMemErrorValue = -108;

} // namespace

namespace platform {
void SetMemErrorValue(int32_t value) { gMemErrorValue = value; }
} // namespace platform

extern "C" {

int32_t MemError()
{
    int64_t answer = 0;
    if (InterceptCall("MemError", {}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return gMemErrorValue;
}

int32_t InitializePIExpressDialogs(void* servicesRoot)
{
    int64_t answer = 0;
    if (InterceptCall("InitializePIExpressDialogs", {Address(servicesRoot)}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return 0;
}

int32_t DeinitializePIExpressDialogs(void* servicesRoot)
{
    int64_t answer = 0;
    if (InterceptCall("DeinitializePIExpressDialogs", {Address(servicesRoot)}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return 0;
}

int32_t PIZLoadString(void* module, int32_t stringId, char* buffer, int32_t bufferSize)
{
    int64_t answer = 0;
    if (InterceptCall("PIZLoadString", {Address(module), stringId, Address(buffer), bufferSize}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    if (bufferSize > 0) {
        buffer[0] = '\0';
    }
    return 0;
}

void* PIDMWinExpressDialog(void* module, int32_t descriptionId)
{
    int64_t answer = 0;
    if (InterceptCall("PIDMWinExpressDialog", {Address(module), descriptionId}, &answer)) {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(answer));
    }
    return nullptr;
}

intptr_t PLUGIN_AboutDlgProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    int64_t answer = 0;
    if (InterceptCall("AboutDlgProc", {Address(window), message, static_cast<int64_t>(wParam), lParam}, &answer)) {
        return static_cast<intptr_t>(answer);
    }
    return 0;
}

int32_t MessageBoxA(void* owner, const char* text, const char* caption, uint32_t flags)
{
    if (platform::CallObserver* observer = platform::CurrentCallObserver()) {
        observer->OnMessageBox(owner, text, caption, flags);
    }
    int64_t answer = 0;
    if (InterceptCall("MessageBoxA", {Address(owner), Address(text), Address(caption), flags}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return 1; // IDOK
}

intptr_t DialogBoxIndirectParamA(void* instance, const void* dialogTemplate, void* owner, DialogProc procedure,
                                 intptr_t initParam)
{
    if (platform::CallObserver* observer = platform::CurrentCallObserver()) {
        observer->OnDialog(instance, dialogTemplate, owner, reinterpret_cast<void*>(procedure));
    }
    int64_t answer = 0;
    if (InterceptCall("DialogBoxIndirectParamA",
                      {Address(instance), Address(dialogTemplate), Address(owner),
                       Address(reinterpret_cast<void*>(procedure)), initParam},
                      &answer)) {
        return static_cast<intptr_t>(answer);
    }
    return 1; // IDOK
}

} // extern "C"
