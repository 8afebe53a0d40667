// The support library's memory, dialog-support, string and dialog calls, and
// the Windows user-interface calls the plug-in makes.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "protocol/SupportLibrary.h"
#include "protocol/WindowsCalls.h"
#include "platform/CallObserver.h"
#include "platform/DialogTemplate.h"
#include "platform/LocalisedText.h"
#include "platform/ModuleResources.h"
#include "platform/StringTable.h"

namespace {

using platform::InterceptCall;

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// Windows message and command numbers the dialog stand-ins use.
constexpr uint32_t kInitDialog = 0x0110;
constexpr uint32_t kCommand = 0x0111;
constexpr uint32_t kClose = 0x0010;
constexpr uintptr_t kOk = 1;
constexpr uintptr_t kCancel = 2;

// The dialog descriptions in the module's own compiled resources.
bool FindDescription(const void* module, uint16_t descriptionId, platform::ResourceData* found)
{
    return platform::FindModuleResource(module, {0, "EXVW"}, {descriptionId, nullptr}, found);
}

// What stands for a dialog's window: the stand-in dialog loop watches it for
// the procedure's end of the dialog.
struct StandInDialog {
    bool ended = false;
    intptr_t result = 0;
};

// The dialogs running now, the innermost last. Ending a window that is none
// of them does nothing, as EndDialog fails for a window that is no dialog.
std::vector<StandInDialog*>& OpenDialogs()
{
    static std::vector<StandInDialog*> open;
    return open;
}

void EndStandInDialog(void* window, intptr_t result)
{
    for (StandInDialog* dialog : OpenDialogs()) {
        if (dialog == window) {
            dialog->ended = true;
            dialog->result = result;
        }
    }
}

std::string Latin1AsUtf8(const char* text)
{
    std::u16string wide;
    for (const char* p = text; *p != '\0'; ++p) {
        wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(*p)));
    }
    return platform::AsUtf8(wide);
}

// A message box as a person would read it: the caption, then the text with
// its carriage returns as line breaks, then the button.
void ShowMessageBox(const char* text, const char* caption)
{
    std::string shown = "[message box] " + Latin1AsUtf8(caption != nullptr ? caption : "") + "\n  ";
    for (const char c : Latin1AsUtf8(text != nullptr ? text : "")) {
        shown += c == '\r' ? std::string("\n  ") : std::string(1, c);
    }
    shown += "\n  [ OK ]\n";
    std::fputs(shown.c_str(), stderr);
}

// A dialog as a person would read it: the caption, then the controls line by
// line, those at one height side by side.
void ShowDialog(const void* dialogTemplate)
{
    const std::vector<uint8_t>* bytes = platform::MadeDialogTemplate(dialogTemplate);
    platform::DialogTemplateContents contents;
    if (bytes == nullptr || !platform::ReadDialogTemplate(bytes->data(), bytes->size(), &contents)) {
        std::fputs("[dialog] (a template the support library did not make)\n", stderr);
        return;
    }
    std::string shown = "[dialog] " + platform::AsUtf8(contents.caption);
    int lastY = -1;
    for (const platform::TemplateControl& c : contents.controls) {
        const std::string text = platform::AsUtf8(c.text);
        shown += c.y == lastY ? "  " : "\n  ";
        shown += c.windowClass == platform::kButtonClass ? "[ " + text + " ]" : text;
        lastY = c.y;
    }
    shown += "\n";
    std::fputs(shown.c_str(), stderr);
}

} // namespace

extern "C" {

int32_t MemError()
{
    int64_t answer = 0;
    if (InterceptCall("MemError", {}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return platform::MemErrorValue();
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
    // Whatever happens, a buffer with room leaves holding a zero-terminated text.
    if (buffer == nullptr || bufferSize < 1) {
        return 0;
    }
    buffer[0] = '\0';
    if (stringId < 0 || stringId > 0xFFFF) {
        return 0;
    }
    const uint32_t id = static_cast<uint32_t>(stringId);
    platform::ResourceData block;
    std::u16string text;
    if (!platform::FindModuleResource(module, platform::kStringTableType, {platform::StringBlockOf(id), nullptr},
                                      &block) ||
        !platform::StringFromBlock(block.bytes, block.size, id, &text)) {
        return 0;
    }
    return platform::CopyAsSingleByte(platform::DefaultText(text), buffer, bufferSize);
}

void* PIDMWinExpressDialog(void* module, int32_t descriptionId)
{
    int64_t answer = 0;
    if (InterceptCall("PIDMWinExpressDialog", {Address(module), descriptionId}, &answer)) {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(answer));
    }
    return platform::ModuleDialogTemplate(module, descriptionId, FindDescription);
}

intptr_t PLUGIN_AboutDlgProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    int64_t answer = 0;
    if (InterceptCall("AboutDlgProc", {Address(window), message, static_cast<int64_t>(wParam), lParam}, &answer)) {
        return static_cast<intptr_t>(answer);
    }
    switch (message) {
    case kInitDialog:
        return 1; // the default focus will do
    case kCommand:
        if ((wParam & 0xFFFF) == kOk || (wParam & 0xFFFF) == kCancel) {
            EndStandInDialog(window, static_cast<intptr_t>(wParam & 0xFFFF));
            return 1;
        }
        return 0;
    case kClose:
        EndStandInDialog(window, static_cast<intptr_t>(kCancel));
        return 1;
    default:
        return 0;
    }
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
    ShowMessageBox(text, caption);
    return 1; // IDOK: the person read it and pressed OK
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
    ShowDialog(dialogTemplate);
    if (procedure == nullptr) {
        std::fputs("[dialog] (no procedure to close it)\n", stderr);
        return -1;
    }
    // The dialog runs as Windows runs it, with the person pressing OK once it
    // is up, and closing its window should the procedure keep it open. A
    // procedure that closes it on neither leaves the stand-in nothing to wait
    // for: it answers -1, as Windows does for a dialog it could not run.
    StandInDialog dialog;
    void* const window = &dialog;
    OpenDialogs().push_back(&dialog);
    procedure(window, kInitDialog, 0, initParam);
    for (const auto& [message, wParam] : {std::pair{kCommand, kOk}, std::pair{kClose, uintptr_t{0}}}) {
        if (dialog.ended) {
            break;
        }
        procedure(window, message, wParam, 0);
    }
    OpenDialogs().pop_back();
    if (!dialog.ended) {
        std::fputs("[dialog] (its procedure never closed it)\n", stderr);
        return -1;
    }
    return dialog.result;
}

} // extern "C"
