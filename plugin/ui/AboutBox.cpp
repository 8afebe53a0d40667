#include "ui/AboutBox.h"

#include "entry/AboutDlgProcExport.h"
#include "entry/ModuleHandle.h"
#include "host/SupportLibrary.h"
#include "host/WindowsCalls.h"

namespace cadrelune {

namespace {
constexpr int32_t kAboutDescriptionId = 16000;
}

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
    DialogBoxIndirectParamA(instance, description, owner, reinterpret_cast<DLGPROC>(&ExportedAboutDlgProc), 0);
#else
    DialogBoxIndirectParamA(instance, description, owner, &ExportedAboutDlgProc, 0);
#endif
}

} // namespace cadrelune
