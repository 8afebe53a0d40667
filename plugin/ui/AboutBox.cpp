#include "ui/AboutBox.h"

#include "entry/AboutDlgProcExport.h"
#include "entry/ModuleHandle.h"
#include "protocol/SupportLibrary.h"
#include "protocol/WindowsCalls.h"
#include "resources/ResourceIds.h"

namespace cadrelune {

namespace {

constexpr int32_t kAboutDescriptionId = CADRELUNE_ABOUT_DIALOG_ID;

#if defined(_WIN32)

// The dialog runs in the module's own activation context, the one its
// isolation-aware manifest describes, so that it gets the assemblies the
// module was built for rather than the host's. A context that cannot be made
// or activated shows no dialog.
void RunInModuleContext(HINSTANCE instance, LPCDLGTEMPLATEA description, HWND owner)
{
    ACTCTXA context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.hModule = instance;
    context.lpResourceName = ISOLATIONAWARE_MANIFEST_RESOURCE_ID;
    const HANDLE made = CreateActCtxA(&context);
    if (made == INVALID_HANDLE_VALUE) {
        return;
    }
    ULONG_PTR cookie = 0;
    if (ActivateActCtx(made, &cookie)) {
        DialogBoxIndirectParamA(instance, description, owner, reinterpret_cast<DLGPROC>(&ExportedAboutDlgProc), 0);
        DeactivateActCtx(0, cookie);
    }
    ReleaseActCtx(made);
}

#endif

} // namespace

void ShowAboutBox(const AboutParamBlock& about)
{
    void* const dialogTemplate = PIDMWinExpressDialog(ModuleHandle(), kAboutDescriptionId);
    if (dialogTemplate == nullptr) {
        return;
    }
    const auto owner = static_cast<WindowHandle>(about.windowInfo->ownerWindow);
    const auto instance = static_cast<ModuleInstance>(ModuleHandle());
    const auto description = static_cast<DialogTemplate>(dialogTemplate);
#if defined(_WIN32)
    RunInModuleContext(instance, description, owner);
#else
    // No activation contexts here: the dialog runs without one.
    DialogBoxIndirectParamA(instance, description, owner, &ExportedAboutDlgProc, 0);
#endif
}

} // namespace cadrelune
