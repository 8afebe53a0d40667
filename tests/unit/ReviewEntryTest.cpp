// The entry point's view of the host's words: a selector counts only by its
// 16 bits, whatever the host leaves in the rest of the 32-bit argument slot,
// and the dialog-support start counts as failed by any of its 32 bits.

#include <gtest/gtest.h>

#include "host/FourCC.h"
#include "host/Selectors.h"
#include "support/TestHost.h"

extern "C" void ENTRYPOINT1(int16_t selector, void* paramBlock, cadrelune::Handle* dataWord, int16_t* resultWord);

namespace {

using namespace cadrelune;
using testing_support::HostTest;

// A host that pushes the selector as a 32-bit word with a non-zero upper half.
void CL_CDECL EntryWithWideSelector(int16_t selector, void* paramBlock, Handle* dataWord, int16_t* resultWord)
{
    using Wide = void(CL_CDECL*)(int32_t, void*, Handle*, int16_t*);
    // Through the generic function pointer type, as a host holding an address from the loader would.
    const auto wide = reinterpret_cast<Wide>(reinterpret_cast<void (*)()>(&ENTRYPOINT1));
    wide(static_cast<int32_t>(0x5A5A0000u | static_cast<uint16_t>(selector)), paramBlock, dataWord, resultWord);
}

TEST(ReviewEntry, OnlyTheSelectorsLowSixteenBitsCount)
{
    hostlib::Host host(&EntryWithWideSelector);
    host.Block().queryKey = kRotationProperty;
    EXPECT_EQ(host.Call(selectorPropertyQuery), 0);
    EXPECT_EQ(host.Block().queryAnswer, 2);
    EXPECT_EQ(host.Call(-1), resultBadParameters);
    EXPECT_EQ(host.Call(19), 0);
    testing_support::ExpectCleanContract(host);
}

class ReviewEntryTest : public HostTest {};

TEST_F(ReviewEntryTest, ADialogSupportAnswerWithOnlyHighBitsSetIsAFailure)
{
    host.FailAt("InitializePIExpressDialogs", 1, 0x10000);
    EXPECT_EQ(host.Call(selectorPropertyQuery), resultNoDialogSupport);
    EXPECT_EQ(host.DataWord(), nullptr);
    EXPECT_EQ(host.Count("DeinitializePIExpressDialogs"), 1);
}

} // namespace
