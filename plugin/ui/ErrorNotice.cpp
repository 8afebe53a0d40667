#include "ui/ErrorNotice.h"

#include "entry/ModuleHandle.h"
#include "protocol/SupportLibrary.h"
#include "protocol/WindowsCalls.h"
#include "resources/ResourceIds.h"

namespace cadrelune {

namespace {
constexpr int32_t kCaptionId = CADRELUNE_NOTICE_CAPTION_ID;
constexpr int32_t kTextBytes = 256;
constexpr int32_t kCaptionBytes = 128;
constexpr uint32_t kInformationIcon = 0x40; // MB_ICONINFORMATION with a single OK button
} // namespace

void ShowErrorNotice(const StateRecord& state, int16_t messageId)
{
    // Start with empty texts so that a string the library cannot load still
    // leaves a zero-terminated buffer.
    char text[kTextBytes] = {};
    char caption[kCaptionBytes] = {};
    PIZLoadString(ModuleHandle(), messageId, text, kTextBytes);
    PIZLoadString(ModuleHandle(), kCaptionId, caption, kCaptionBytes);
    text[kTextBytes - 1] = '\0';
    caption[kCaptionBytes - 1] = '\0';

    const auto owner = static_cast<WindowHandle>(state.host().windowInfo->ownerWindow);
    MessageBoxA(owner, text, caption, kInformationIcon);
}

} // namespace cadrelune
