// ENTRYPOINT1, the one function through which the host drives the plug-in.

#include <cstring>

#include "entry/Dispatcher.h"
#include "entry/StateRecord.h"
#include "protocol/HostRecords.h"
#include "protocol/Int16.h"
#include "protocol/Selectors.h"
#include "protocol/SupportLibrary.h"
#include "resources/ResourceIds.h"
#include "ui/AboutBox.h"
#include "ui/ErrorNotice.h"

namespace cadrelune {

namespace {

constexpr int16_t kNoticeImageChanged = CADRELUNE_IMAGE_CHANGED_TEXT_ID;

void* ServicesRootOf(int16_t selector, void* paramBlock)
{
    if (selector == selectorAbout) {
        return static_cast<AboutParamBlock*>(paramBlock)->servicesRoot;
    }
    return static_cast<HostParamBlock*>(paramBlock)->servicesRoot;
}

// Makes the StateRecord on the first call that needs one. Answers null, with
// the host's memory error in the result word, when the host has no memory.
StateRecord* MakeStateRecord(HostParamBlock& host, Handle* dataWord, int16_t* resultWord)
{
    const Handle handle = host.newHandle(static_cast<int32_t>(sizeof(StateRecord)));
    *dataWord = handle;
    if (handle == nullptr) {
        *resultWord = Low16(MemError());
        return nullptr;
    }
    std::memset(*handle, 0, sizeof(StateRecord));
    return static_cast<StateRecord*>(*handle);
}

void RunCall(int16_t selector, void* paramBlock, Handle* dataWord, int16_t* resultWord)
{
    StateRecord* state = nullptr;
    if (*dataWord == nullptr) {
        if (selector == selectorAbout) {
            // The about box needs no state, and the host's result word is left alone.
            ShowAboutBox(*static_cast<AboutParamBlock*>(paramBlock));
            return;
        }
        state = MakeStateRecord(*static_cast<HostParamBlock*>(paramBlock), dataWord, resultWord);
        if (state == nullptr) {
            return;
        }
    } else {
        state = static_cast<StateRecord*>(**dataWord);
    }

    Dispatch(selector, paramBlock, *state, resultWord);

    if (*resultWord == resultImageChanged) {
        ShowErrorNotice(*state, kNoticeImageChanged);
    }
}

} // namespace

} // namespace cadrelune

extern "C" CL_EXPORT void CL_CDECL ENTRYPOINT1(int16_t selector, void* paramBlock, cadrelune::Handle* dataWord,
                                               int16_t* resultWord)
{
    using namespace cadrelune;
    void* const servicesRoot = ServicesRootOf(selector, paramBlock);
    // The dialog-support start and end calls always come in pairs.
    if (InitializePIExpressDialogs(servicesRoot) != 0) {
        *resultWord = resultNoDialogSupport;
    } else {
        RunCall(selector, paramBlock, dataWord, resultWord);
    }
    DeinitializePIExpressDialogs(servicesRoot);
}
