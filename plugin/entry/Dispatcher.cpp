#include "entry/Dispatcher.h"

#include "entry/SmallHandlers.h"
#include "protocol/Selectors.h"
#include "read/ReadHandlers.h"
#include "ui/AboutBox.h"
#include "write/SaveHandlers.h"

namespace cadrelune {

namespace {

void Unsupported(StateRecord& state) { state.result = resultBadParameters; }

void Nothing(StateRecord&) {}

void About(StateRecord& state) { ShowAboutBox(state.about()); }

using Handler = void (*)(StateRecord&);

// Indexed by selector 0 to kSelectorCount - 1.
constexpr Handler kHandlers[] = {
    About,           // 0  selectorAbout
    Prepare,         // 1  selectorReadPrepare
    ReadStart,       // 2  selectorReadStart
    ReadContinue,    // 3  selectorReadContinue
    Finish,          // 4  selectorReadFinish
    Prepare,         // 5  selectorSaveCheckPrepare
    SaveCheckStart,  // 6  selectorSaveCheckStart
    Nothing,         // 7  selectorSaveCheckContinue
    Nothing,         // 8  selectorSaveCheckFinish
    Prepare,         // 9  selectorEstimatePrepare
    EstimateStart,   // 10 selectorEstimateStart
    Nothing,         // 11 selectorEstimateContinue
    Nothing,         // 12 selectorEstimateFinish
    Prepare,         // 13 selectorWritePrepare
    WriteStart,      // 14 selectorWriteStart
    WriteContinue,   // 15 selectorWriteContinue
    Finish,          // 16 selectorWriteFinish
    Unsupported,     // 17 no name
    PropertyQuery,   // 18 selectorPropertyQuery
    Nothing,         // 19 no name
};
constexpr int16_t kHandlerCount = static_cast<int16_t>(sizeof kHandlers / sizeof kHandlers[0]);
static_assert(kHandlerCount == kSelectorCount);

Handler HandlerFor(int16_t selector)
{
    // Tested before the table is indexed: selector -1 or 20 gets the same bad-parameters answer as
    // 17.
    if (selector < 0 || selector >= kHandlerCount) {
        return Unsupported;
    }
    return kHandlers[selector];
}

} // namespace

void Dispatch(int16_t selector, void* paramBlock, StateRecord& state, int16_t* resultWord)
{
    state.block = paramBlock;
    // Preset so that a handler that does nothing, such as the one for selector 7, reports success
    // and not the previous call's result.
    state.result = resultOk;
    HandlerFor(selector)(state);
    *resultWord = state.result;
}

} // namespace cadrelune
