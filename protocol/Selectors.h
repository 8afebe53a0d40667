// The protocol steps by which the host drives the plug-in, and the result codes
// that travel back in the host's 16-bit result word.
#pragma once

#include <cstdint>

namespace cadrelune {

enum Selector : int16_t {
    selectorAbout = 0,
    selectorReadPrepare = 1,
    selectorReadStart = 2,
    selectorReadContinue = 3,
    selectorReadFinish = 4,
    selectorSaveCheckPrepare = 5,
    selectorSaveCheckStart = 6,
    selectorSaveCheckContinue = 7,
    selectorSaveCheckFinish = 8,
    selectorEstimatePrepare = 9,
    selectorEstimateStart = 10,
    selectorEstimateContinue = 11,
    selectorEstimateFinish = 12,
    selectorWritePrepare = 13,
    selectorWriteStart = 14,
    selectorWriteContinue = 15,
    selectorWriteFinish = 16,
    // 17 has no name and is refused; 19 has no name and is accepted.
    selectorPropertyQuery = 18,
};

// Selectors 0 to kSelectorCount - 1 reach a handler; every other value is
// unsupported.
constexpr int16_t kSelectorCount = 20;

enum Result : int16_t {
    resultOk = 0,
    resultImageChanged = 1, // the plug-in has already shown its notice
    resultReadShort = -19,
    resultWriteShort = -20,
    resultNoMemory = -108,
    resultCancelled = -128,
    resultBadParameters = -30500,
    resultCannotRead = -30501,
    resultNoDialogSupport = -30900,
};

static_assert(static_cast<uint16_t>(resultBadParameters) == 0x88DC);
static_assert(static_cast<uint16_t>(resultCannotRead) == 0x88DB);
static_assert(static_cast<uint16_t>(resultNoDialogSupport) == 0x874C);

} // namespace cadrelune
