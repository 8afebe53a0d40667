// The error notice: its strings through the support library, the message
// box with the host's window, and the entry point showing it once for a
// result of 1 while the host still receives 1.

#include <gtest/gtest.h>

#include "entry/ModuleHandle.h"
#include "entry/StateRecord.h"
#include "protocol/Selectors.h"
#include "support/TestHost.h"
#include "ui/ErrorNotice.h"
#include "WriteFixture.h"

namespace {

using namespace cadrelune;
using testing_support::HostTest;

const std::string kNoticeText = "This image is no longer a valid Cadrelune (image size\ror number of channels has been "
                                "altered).\rIt cannot be saved in Cadrelune format.";

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

class NoticeTest : public HostTest {
protected:
    StateRecord StateOnTheHostBlock()
    {
        StateRecord state{};
        state.block = &host.Block();
        return state;
    }
};

TEST_F(NoticeTest, LoadsTextAndCaptionThenShowsThemWithTheInformationIcon)
{
    const StateRecord state = StateOnTheHostBlock();
    ShowErrorNotice(state, 16001);

    ASSERT_EQ(host.Calls().size(), 3u);
    const auto& text = host.Calls()[0];
    const auto& caption = host.Calls()[1];
    const auto& box = host.Calls()[2];
    EXPECT_EQ(text.name, "PIZLoadString");
    EXPECT_EQ(text.args[0], Address(ModuleHandle()));
    EXPECT_EQ(text.args[1], 16001);
    EXPECT_EQ(text.args[3], 256);
    EXPECT_EQ(caption.name, "PIZLoadString");
    EXPECT_EQ(caption.args[0], Address(ModuleHandle()));
    EXPECT_EQ(caption.args[1], 20001);
    EXPECT_EQ(caption.args[3], 128);
    EXPECT_EQ(box.name, "MessageBoxA");
    EXPECT_EQ(box.args[1], text.args[2]);    // the buffers the strings went into
    EXPECT_EQ(box.args[2], caption.args[2]);

    ASSERT_EQ(host.MessageBoxes().size(), 1u);
    const hostlib::MessageBoxRecord& shown = host.MessageBoxes()[0];
    EXPECT_EQ(shown.owner, host.options.ownerWindow);
    EXPECT_EQ(shown.text, kNoticeText);
    EXPECT_EQ(std::count(shown.text.begin(), shown.text.end(), '\r'), 2); // three lines
    EXPECT_EQ(shown.caption, "Cadrelune");
    EXPECT_EQ(shown.flags, 0x40u);
}

TEST_F(NoticeTest, StringsThatCannotBeLoadedStillGiveZeroTerminatedTexts)
{
    // The library answers without touching either buffer.
    host.FailFrom("PIZLoadString", 1, -1);
    ShowErrorNotice(StateOnTheHostBlock(), 16001);
    ASSERT_EQ(host.MessageBoxes().size(), 1u);
    EXPECT_EQ(host.MessageBoxes()[0].text, "");
    EXPECT_EQ(host.MessageBoxes()[0].caption, "");
}

TEST_F(NoticeTest, AChangedDocumentShowsTheNoticeOnceAndTheHostStillReceivesOne)
{
    using namespace write_fixture;
    const GridClip clip{Clip(5, 100, 80, 16), 5, 1};
    GiveKeptRecord(host, KeptRecordOf(clip));
    HostParamBlock& b = host.Block();
    b.imageColumns = 100;
    b.imageRows = 479; // one row short of the grid
    b.colourMode = 3;
    b.bitsPerChannel = 8;
    b.channelCount = 4;

    EXPECT_EQ(host.Call(selectorSaveCheckStart), resultImageChanged);
    ASSERT_EQ(host.MessageBoxes().size(), 1u);
    EXPECT_EQ(host.MessageBoxes()[0].text, kNoticeText);
    EXPECT_EQ(host.MessageBoxes()[0].caption, "Cadrelune");
    EXPECT_EQ(host.MessageBoxes()[0].owner, host.options.ownerWindow);
    // The notice comes after the handler, inside the call's dialog support.
    const auto& calls = host.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back().name, "DeinitializePIExpressDialogs");
    EXPECT_EQ(calls[calls.size() - 2].name, "MessageBoxA");
}

TEST_F(NoticeTest, AMemErrorOfOneForTheStateRecordShowsNoNotice)
{
    // The result word gets MemError's value without any handler having run,
    // so the notice, which reports a handler's refusal, is not shown.
    host.FailAt("newHandle", 1, 0);
    host.FailAt("MemError", 1, 1);
    EXPECT_EQ(host.Call(selectorReadPrepare), 1);
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(host.Count("PIZLoadString"), 0);
}

} // namespace
