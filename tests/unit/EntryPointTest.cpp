// The entry point, the dispatcher and the small handlers, driven through
// ENTRYPOINT1 as a host calls it.

#include <gtest/gtest.h>

#include <cstring>

#include "entry/AboutDlgProcExport.h"
#include "entry/ModuleHandle.h"
#include "entry/StateRecord.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "platform/CallObserver.h"
#include "support/TestHost.h"

// Calls the plug-in through a test host and judges each call by the result word, the parameter
// block, the StateRecord behind the data word and the host's log of calls. Dialog support is
// started first, then a non-zero selector gets a StateRecord if there is none, and only then does
// the selector's own work run. FailAt replaces the answer of one numbered call, which is how the
// tests break a single step of that path. The record lives on between calls, so tests that watch
// for changes make it beforehand. The last tests go past the fixture, to a wrapped entry and to
// the exported dialog procedure.
extern "C" void ENTRYPOINT1(int16_t selector, void* paramBlock, cadrelune::Handle* dataWord, int16_t* resultWord);

namespace {

using namespace cadrelune;
using testing_support::HostTest;
using testing_support::StateOf;

class EntryPointTest : public HostTest {
protected:
    // Makes the StateRecord with a harmless first call.
    void MakeState()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so a test goes on
        // even if no record was made.
        ASSERT_EQ(host.Call(19), 0);
        ASSERT_NE(StateOf(host), nullptr);
    }
};

TEST_F(EntryPointTest, FirstNonZeroSelectorMakesAZeroedStateRecordThroughNewHandle)
{
    // A value that is no expected answer, so the result word must really have been written.
    // Selector 17 is refused, yet the record is made all the same and keeps the refusal in its
    // result field.
    host.ResultWord() = 0x1234;
    EXPECT_EQ(host.Call(17), resultBadParameters);

    const auto requests = host.CallsNamed("newHandle");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].args[0], static_cast<int64_t>(sizeof(StateRecord)));
    ASSERT_NE(host.DataWord(), nullptr);
    const StateRecord* state = StateOf(host);
    EXPECT_EQ(state->block, &host.Block());
    EXPECT_EQ(state->result, resultBadParameters);
    EXPECT_EQ(state->bufferId, 0);
    EXPECT_EQ(state->readState, 0);
    EXPECT_EQ(state->bufferBytes, 0);
    EXPECT_EQ(state->chunkRows, 0);

    // Later calls reuse the record.
    EXPECT_EQ(host.Call(19), 0);
    // Still one request after two calls: the second found the record through the data word.
    EXPECT_EQ(host.Count("newHandle"), 1);
}

TEST_F(EntryPointTest, EverySelectorOutsideTheTableIsRefusedAndChangesNothing)
{
    MakeState();
    // The counter is wider than a selector because an int16_t could not pass 32767 and the loop
    // would not end. With 0 to 19 skipped, 65516 selectors are tried.
    for (int32_t s = -32768; s <= 32767; ++s) {
        if (s >= 0 && s <= 19) {
            continue;
        }
        host.ResultWord() = 0x5555;
        // ASSERT rather than EXPECT, so that a general failure stops at the first selector instead
        // of being reported thousands of times.
        ASSERT_EQ(host.Call(static_cast<int16_t>(s)), resultBadParameters) << "selector " << s;
        ASSERT_TRUE(host.LastChangedOffsets().empty()) << "selector " << s;
    }
}

TEST_F(EntryPointTest, SelectorsThatDoNothingAnswerZeroAndChangeNothing)
{
    MakeState();
    for (const int16_t s : {7, 8, 11, 12, 19}) {
        host.ResultWord() = 0x5555;
        EXPECT_EQ(host.Call(s), 0) << "selector " << s;
        EXPECT_TRUE(host.LastChangedOffsets().empty()) << "selector " << s;
    }
    // 17 lies within 0 to 19 but is refused like a selector outside that range, so it is checked
    // apart from those that answer zero.
    host.ResultWord() = 0x5555;
    EXPECT_EQ(host.Call(17), resultBadParameters);
    EXPECT_TRUE(host.LastChangedOffsets().empty());
}

TEST_F(EntryPointTest, PrepareClearsTheReserveAndTheBuffer)
{
    for (const int16_t s : {1, 5, 9, 13}) {
        host.Block().memoryReserve = 12345;
        // Any non-null address will do here; the test only needs to see it replaced by null.
        host.Block().pixelBuffer = &host;
        EXPECT_EQ(host.Call(s), 0) << "selector " << s;
        EXPECT_EQ(host.Block().memoryReserve, 0);
        EXPECT_EQ(host.Block().pixelBuffer, nullptr);
    }
}

TEST_F(EntryPointTest, FinishFreesTheBufferOnceAndAlwaysClearsPixelBuffer)
{
    MakeState();
    for (const int16_t finish : {4, 16}) {
        // Starts the log afresh, so that the count of frees below belongs to this finish selector
        // alone.
        host.ClearRecords();
        int32_t id = 0;
        ASSERT_EQ(host.OpAllocateBuffer(64, &id), 0);
        // Finish finds the buffer to free by this id in the record, so the test puts it there as a
        // start selector would.
        StateOf(host)->bufferId = id;
        host.Block().pixelBuffer = host.OpLockBuffer(id, 1);

        EXPECT_EQ(host.Call(finish), 0);
        EXPECT_EQ(host.Block().pixelBuffer, nullptr);
        EXPECT_EQ(StateOf(host)->bufferId, 0);
        // The record's id is now 0 but the block again holds a pointer. The second finish must
        // clear that pointer without another freeBuffer call.
        host.Block().pixelBuffer = &host;
        EXPECT_EQ(host.Call(finish), 0);
        EXPECT_EQ(host.Block().pixelBuffer, nullptr);

        const auto frees = host.CallsNamed("freeBuffer");
        ASSERT_EQ(frees.size(), 1u) << "selector " << finish;
        EXPECT_EQ(frees[0].args[0], id);
        EXPECT_EQ(host.LiveBuffers(), 0u);
    }
}

TEST_F(EntryPointTest, PropertyQueryAnswersTwoForRotationOnly)
{
    struct Case {
        int32_t key;
        int32_t answer;
    };
    // Besides the right key, this tries its bytes reversed, its letters in the other case, and
    // zero. The answer starts at 77, so a 0 shows that the handler wrote it.
    for (const Case c : {Case{FourCC("frot"), 2}, Case{FourCC("torf"), 0}, Case{0, 0}, Case{FourCC("FROT"), 0}}) {
        host.Block().queryAnswer = 77;
        host.Block().queryKey = c.key;
        EXPECT_EQ(host.Call(selectorPropertyQuery), 0);
        EXPECT_EQ(host.Block().queryAnswer, c.answer) << std::hex << c.key;
    }
}

TEST_F(EntryPointTest, FailedDialogSupportGivesNoDialogSupportAndStillEndsIt)
{
    // 17 and 100 would otherwise give resultBadParameters, and 0 would ask for the about dialog.
    // The dialog support failure comes before all of that, so no record is requested and no
    // template looked up.
    for (const int16_t s : {0, 1, 17, 100}) {
        host.ClearRecords();
        host.ClearFaults();
        host.FailAt("InitializePIExpressDialogs", 1, 5);
        host.ResultWord() = 0;
        EXPECT_EQ(host.Call(s), resultNoDialogSupport) << "selector " << s;
        EXPECT_EQ(host.Count("DeinitializePIExpressDialogs"), 1);
        EXPECT_EQ(host.Count("newHandle"), 0);
        EXPECT_EQ(host.Count("PIDMWinExpressDialog"), 0);
        EXPECT_EQ(host.DataWord(), nullptr);
    }
}

// The dialog-support start counts as failed by any of its 32 bits.
TEST_F(EntryPointTest, ADialogSupportAnswerWithOnlyHighBitsSetIsAFailure)
{
    // The low 16 bits of 0x10000 are zero, so a check narrowed to int16_t would take this answer
    // for success.
    host.FailAt("InitializePIExpressDialogs", 1, 0x10000);
    EXPECT_EQ(host.Call(selectorPropertyQuery), resultNoDialogSupport);
    EXPECT_EQ(host.DataWord(), nullptr);
    EXPECT_EQ(host.Count("DeinitializePIExpressDialogs"), 1);
}

TEST_F(EntryPointTest, BothDialogSupportCallsTakeTheRecordsServicesRoot)
{
    // The order fixes the indexes below: entry 0 of each list belongs to selector 1 and the host's
    // block, entry 1 to selector 0 and the about block.
    host.Call(1);
    host.Call(0);
    const auto starts = host.CallsNamed("InitializePIExpressDialogs");
    const auto ends = host.CallsNamed("DeinitializePIExpressDialogs");
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(ends.size(), 2u);
    const auto hostRoot = static_cast<int64_t>(reinterpret_cast<uintptr_t>(host.Block().servicesRoot));
    const auto aboutRoot = static_cast<int64_t>(reinterpret_cast<uintptr_t>(host.AboutBlock().servicesRoot));
    EXPECT_EQ(starts[0].args[0], hostRoot);
    EXPECT_EQ(ends[0].args[0], hostRoot);
    EXPECT_EQ(starts[1].args[0], aboutRoot);
    EXPECT_EQ(ends[1].args[0], aboutRoot);
}

TEST_F(EntryPointTest, NoMemoryForTheStateRecordGivesMemErrorAndTheNextCallTriesAgain)
{
    // Differs from the usual -108, so the result can only have come from MemError. The value is
    // set outside the host object, so it is put back before the test goes on.
    platform::SetMemErrorValue(-117);
    host.FailAt("newHandle", 1, 0);
    EXPECT_EQ(host.Call(1), -117);
    EXPECT_EQ(host.DataWord(), nullptr);
    EXPECT_EQ(host.Count("MemError"), 1);
    platform::SetMemErrorValue(-108);

    // MemError's answer is taken in its low 16 bits.
    host.FailAt("newHandle", 2, 0);
    // Call numbers run on from the start of the test, so this is the second MemError call, paired
    // with the second newHandle. Of 0x7FFF0011 only 0x0011 reaches the result word; the third
    // request is left to succeed.
    host.FailAt("MemError", 2, 0x7FFF0011);
    EXPECT_EQ(host.Call(1), 0x0011);
    EXPECT_EQ(host.DataWord(), nullptr);

    EXPECT_EQ(host.Call(1), 0);
    EXPECT_NE(host.DataWord(), nullptr);
    EXPECT_EQ(host.Count("newHandle"), 3);
}

TEST_F(EntryPointTest, AboutAsFirstCallMakesNoStateAndLeavesTheResultWordAlone)
{
    // Call hands back the result word, so getting 0x2468 again means that about wrote nothing
    // there when no record exists.
    host.ResultWord() = 0x2468;
    EXPECT_EQ(host.Call(selectorAbout), 0x2468);
    EXPECT_EQ(host.DataWord(), nullptr);
    EXPECT_EQ(host.Count("newHandle"), 0);
    const auto asks = host.CallsNamed("PIDMWinExpressDialog");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].args[1], 16000);
}

TEST_F(EntryPointTest, AboutWithAStateRecordAnswersZeroAndChangesOnlyBlockAndResult)
{
    MakeState();
    StateRecord* state = StateOf(host);
    // Recognisable values in the fields about must leave alone, and a non-zero result so that its
    // change to 0 can be seen.
    state->bufferId = 99;
    state->readState = 2;
    state->chunkRows = 16;
    state->result = 55;
    StateRecord before;
    std::memcpy(&before, state, sizeof before);

    host.ResultWord() = 0x2468;
    EXPECT_EQ(host.Call(selectorAbout), 0);
    EXPECT_EQ(state->block, &host.AboutBlock());
    EXPECT_EQ(state->result, 0);
    // The two fields that may change are copied into the snapshot, so the byte comparison fails on
    // a change to anything else in the record.
    before.block = state->block;
    before.result = state->result;
    EXPECT_EQ(std::memcmp(&before, state, sizeof before), 0);
    // 99 is not an id the host gave out, so it is taken back before the test ends.
    state->bufferId = 0;
}

TEST_F(EntryPointTest, AboutShowsTheTemplateWithTheExportedProcedureAndTheAboutOwner)
{
    static uint8_t dialogTemplate[16];
    // FailAt serves here to supply a good answer: the address of a local array, which must reach
    // the dialog call unchanged.
    host.FailAt("PIDMWinExpressDialog", 1, static_cast<int64_t>(reinterpret_cast<uintptr_t>(dialogTemplate)));
    host.Call(selectorAbout);
    ASSERT_EQ(host.Dialogs().size(), 1u);
    const hostlib::DialogRecord& d = host.Dialogs()[0];
    EXPECT_EQ(d.dialogTemplate, dialogTemplate);
    EXPECT_EQ(d.owner, host.options.ownerWindow);
    EXPECT_EQ(d.instance, ModuleHandle());
    EXPECT_EQ(d.procedure, reinterpret_cast<void*>(&ExportedAboutDlgProc));
}

TEST_F(EntryPointTest, NullTemplateShowsNothing)
{
    host.FailAt("PIDMWinExpressDialog", 1, 0);
    host.Call(selectorAbout);
    EXPECT_TRUE(host.Dialogs().empty());
    EXPECT_EQ(host.Count("DialogBoxIndirectParamA"), 0);
}

// A selector counts only by its 16 bits, whatever the host leaves in the rest
// of the 32-bit argument slot: this host pushes it as a 32-bit word with a
// non-zero upper half.
void CL_CDECL EntryWithWideSelector(int16_t selector, void* paramBlock, Handle* dataWord, int16_t* resultWord)
{
    using Wide = void(CL_CDECL*)(int32_t, void*, Handle*, int16_t*);
    // Through the generic function pointer type, as a host holding an address from the loader would.
    const auto wide = reinterpret_cast<Wide>(reinterpret_cast<void (*)()>(&ENTRYPOINT1));
    // The cast to uint16_t stops sign extension from overwriting the upper half: -1 goes out as
    // 0x5A5AFFFF, and 19 as 0x5A5A0013.
    wide(static_cast<int32_t>(0x5A5A0000u | static_cast<uint16_t>(selector)), paramBlock, dataWord, resultWord);
}

TEST(EntryPointSelectorWidth, OnlyTheSelectorsLowSixteenBitsCount)
{
    // The entry is chosen when the host is constructed, so this test builds its own host and
    // checks the contract itself.
    hostlib::Host host(&EntryWithWideSelector);
    host.Block().queryKey = kRotationProperty;
    EXPECT_EQ(host.Call(selectorPropertyQuery), 0);
    EXPECT_EQ(host.Block().queryAnswer, 2);
    EXPECT_EQ(host.Call(-1), resultBadParameters);
    EXPECT_EQ(host.Call(19), 0);
    testing_support::ExpectCleanContract(host);
}

TEST(ModuleHandleTest, IsRecordedAtLoad) { EXPECT_NE(ModuleHandle(), nullptr); }

TEST(AboutDlgProcTest, ForwardsEveryArgumentAndTheAnswerUnchanged)
{
    struct Observer : platform::CallObserver {
        std::vector<int64_t> seen;
        bool OnCall(const char* name, std::initializer_list<int64_t> args, int64_t* answer) override
        {
            // Returning false leaves other observed calls as they are; returning true makes the
            // value put in answer the call's result.
            if (std::strcmp(name, "AboutDlgProc") != 0) {
                return false;
            }
            seen.assign(args);
            *answer = 0x13579;
            return true;
        }
    } observer;
    platform::SetCallObserver(&observer);
    // The -3 shows that the last argument keeps its sign when widened to 64 bits, and 0x13579
    // needs more than 16 bits, so a narrowed answer would be noticed.
    const intptr_t answer = ExportedAboutDlgProc(reinterpret_cast<void*>(0x1000), 0x111, 0x2222, -3);
    // The observer is a local object, so it is unregistered before it goes out of scope; otherwise
    // later calls would reach a dead pointer.
    platform::SetCallObserver(nullptr);
    EXPECT_EQ(answer, 0x13579);
    EXPECT_EQ(observer.seen, (std::vector<int64_t>{0x1000, 0x111, 0x2222, -3}));
}

} // namespace
