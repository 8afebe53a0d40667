// Whole host scenarios, the same on both platforms: a dispatch round, an open
// compared pixel by pixel, an open-save round trip, a refused save and the
// about selector. Expected pixels and file bytes come from the clip layout
// (support/ClipWriter), never from the plug-in's own code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/FourCC.h"
#include "hostlib/Host.h"
#include "support/ClipWriter.h"
#include "support/GridClip.h"
#include "support/HostContract.h"
#include "windows/ScenarioPlatform.h"

namespace {

using scenarios::Platform;
using scenarios::ShownWindow;
using testing_support::ClipShape;
using testing_support::ExpectCleanContract;

const char kNoticeText[] = "This image is no longer a valid Cadrelune (image size\ror number of channels has been "
                           "altered).\rIt cannot be saved in Cadrelune format.";
const char kNoticeCaption[] = "Cadrelune";
const char kAboutCaption[] = "About Cadrelune";
const std::vector<std::string> kAboutTexts = {
    "Cadrelune",
    "Version 10.0",
    "A plug-in image format module that reads",
    "and writes Orvan\u00AE Montrell\u00AE Cadrelune format.",
};

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// 11 frames of 2 x 2999 pixels with one separator row: blocks of 3000 rows,
// so ten fit in a column and the grid is 2 columns by 6 rows, the last cell
// empty, with one gap band between the columns.
struct GridClip {
    static constexpr int32_t kGridColumns = 2;
    static constexpr int32_t kGridRows = 6;
    static constexpr int32_t kBlockRows = 3000;
    static constexpr int32_t kGap = 10;

    static ClipShape Clip()
    {
        return testing_support::AsSaved({testing_support::Clip(11, 2, 2999, 1), kGridRows, kGridColumns});
    }
    static int32_t Columns() { return kGridColumns * 2 + (kGridColumns - 1) * kGap; }
    static int32_t Rows() { return kGridRows * kBlockRows; }

    // The document byte at (column, row, channel) that opening this clip must give.
    static uint8_t Expected(const ClipShape& clip, int32_t column, int32_t row, int32_t channel)
    {
        return testing_support::GridPixelByte(clip, kGridColumns, column, row, channel);
    }
};

class Scenario : public ::testing::Test {
protected:
    Scenario() : host(Platform().EntryPoint()) { Platform().PrepareHost(host); }
    void TearDown() override { ExpectCleanContract(host); }

    // Opens the clip at path through selectors 1 to 4.
    int16_t OpenClip(const std::string& path)
    {
        const int32_t file = Platform().OpenForReading(path);
        const int16_t result = host.Open(file);
        Platform().Close(file);
        return result;
    }

    int16_t SaveTo(const std::string& path)
    {
        const int32_t file = Platform().CreateForWriting(path);
        const int16_t result = host.Save(file);
        Platform().Close(file);
        return result;
    }

    hostlib::Host host;
};

TEST_F(Scenario, DispatchRound)
{
    struct Case {
        int16_t selector;
        int16_t result;
    };
    const Case cases[] = {
        {1, 0}, {18, 0}, {7, 0}, {8, 0}, {11, 0}, {12, 0}, {19, 0}, {4, 0},
        {17, -30500}, {20, -30500}, {100, -30500}, {-1, -30500},
    };
    host.Block().queryKey = cadrelune::FourCC("frot");
    for (const Case& c : cases) {
        host.ResultWord() = 0x7777;
        EXPECT_EQ(host.Call(c.selector), c.result) << "selector " << c.selector;
    }
    EXPECT_EQ(host.Block().queryAnswer, 2);
    host.Block().queryKey = cadrelune::FourCC("frou");
    EXPECT_EQ(host.Call(18), 0);
    EXPECT_EQ(host.Block().queryAnswer, 0);
    EXPECT_NE(host.DataWord(), nullptr);
    EXPECT_TRUE(Platform().ShownWindows(host).empty());
}

// Failures of the support library reach the plug-in through whatever library
// the loader bound it to.
TEST_F(Scenario, SupportLibraryFailuresBecomeResults)
{
    host.FailAt("InitializePIExpressDialogs", 1, 5);
    EXPECT_EQ(host.Call(1), -30900);
    EXPECT_EQ(host.DataWord(), nullptr);
    EXPECT_EQ(host.Count("DeinitializePIExpressDialogs"), 1);

    host.FailAt("newHandle", 1, 0);
    host.FailAt("MemError", 1, -77);
    EXPECT_EQ(host.Call(1), -77);
    EXPECT_EQ(host.DataWord(), nullptr);

    EXPECT_EQ(host.Call(1), 0);
    EXPECT_NE(host.DataWord(), nullptr);
}

TEST_F(Scenario, OpenDeliversEveryPixel)
{
    ClipShape clip = GridClip::Clip();
    // The stored grid fields are replaced on reading, whatever they hold.
    clip.storedColumnGap = 3;
    clip.storedGridRows = 1;
    clip.storedGridColumns = 11;
    const std::string path = testing_support::TempPath("open.cdl");
    testing_support::WriteClip(path, clip);

    ASSERT_EQ(OpenClip(path), 0) << "stopped at selector " << host.FailedSelector();
    const hostlib::MemoryDocument& document = host.OwnDocument();
    ASSERT_EQ(document.Columns(), GridClip::Columns());
    ASSERT_EQ(document.Rows(), GridClip::Rows());
    EXPECT_EQ(host.Block().colourMode, 3);
    EXPECT_EQ(host.Block().channelCount, 4);
    EXPECT_EQ(host.Block().bitsPerChannel, 8);

    int64_t wrong = 0;
    for (int32_t row = 0; row < document.Rows(); ++row) {
        for (int32_t column = 0; column < document.Columns(); ++column) {
            const uint8_t* pixel = document.Pixel(column, row);
            for (int32_t channel = 0; channel < 4; ++channel) {
                const uint8_t expected = GridClip::Expected(clip, column, row, channel);
                if (pixel[channel] != expected && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << column << ", " << row << ") channel " << channel << " is "
                                  << int{pixel[channel]} << ", expected " << int{expected};
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(host.LiveBuffers(), 0u);
    // The document keeps a copy of the trailer as its "CDLs" resource.
    EXPECT_EQ(host.Resources(cadrelune::FourCC("CDLs")).size(), 1u);
}

TEST_F(Scenario, OpenThenSaveGivesBackTheClip)
{
    const ClipShape clip = GridClip::Clip();
    const std::string original = testing_support::TempPath("original.cdl");
    const std::string saved = testing_support::TempPath("saved.cdl");
    testing_support::WriteClip(original, clip);

    ASSERT_EQ(OpenClip(original), 0) << "open stopped at selector " << host.FailedSelector();
    ASSERT_EQ(SaveTo(saved), 0) << "save stopped at selector " << host.FailedSelector();

    const std::vector<uint8_t> expected = testing_support::ClipBytes(clip);
    const std::vector<uint8_t> written = testing_support::ReadFile(saved);
    ASSERT_EQ(written.size(), expected.size());
    const auto mismatch = std::mismatch(written.begin(), written.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == written.end()) << "first differing byte at " << (mismatch.first - written.begin());
    EXPECT_EQ(host.LiveBuffers(), 0u);
    EXPECT_TRUE(Platform().ShownWindows(host).empty());
}

TEST_F(Scenario, SaveOfAChangedDocumentIsRefusedWithTheNotice)
{
    const ClipShape clip = GridClip::Clip();
    const std::string original = testing_support::TempPath("refused-original.cdl");
    const std::string saved = testing_support::TempPath("refused.cdl");
    testing_support::WriteClip(original, clip);
    ASSERT_EQ(OpenClip(original), 0) << "open stopped at selector " << host.FailedSelector();

    // One row more than the grid implies.
    host.OwnDocument().Describe(GridClip::Columns(), GridClip::Rows() + 1);
    host.ClearRecords();
    EXPECT_EQ(SaveTo(saved), 1);
    EXPECT_EQ(host.FailedSelector(), 6);
    EXPECT_TRUE(testing_support::ReadFile(saved).empty());

    const std::vector<ShownWindow> shown = Platform().ShownWindows(host);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, host.options.ownerWindow);
    EXPECT_EQ(shown[0].caption, kNoticeCaption);
    EXPECT_NE(std::find(shown[0].texts.begin(), shown[0].texts.end(), kNoticeText), shown[0].texts.end())
        << "the notice does not show the text of string 16001";

    // Both strings were asked of the module the loader gave.
    const auto loads = host.CallsNamed("PIZLoadString");
    ASSERT_EQ(loads.size(), 2u);
    for (const auto& load : loads) {
        EXPECT_EQ(load.args[0], Address(Platform().LoadedModule()));
    }
    EXPECT_EQ(loads[0].args[1], 16001);
    EXPECT_EQ(loads[1].args[1], 20001);
}

TEST_F(Scenario, AboutSelectorShowsTheAboutBox)
{
    auto expectAboutBox = [&](const ShownWindow& window) {
        EXPECT_EQ(window.owner, host.options.ownerWindow);
        if (Platform().DrawsWindows()) {
            EXPECT_EQ(window.caption, kAboutCaption);
            for (const std::string& text : kAboutTexts) {
                EXPECT_NE(std::find(window.texts.begin(), window.texts.end(), text), window.texts.end())
                    << "the about box does not show \"" << text << "\"";
            }
        }
    };

    // As the very first call: no state is made and the result word is left alone.
    host.ResultWord() = 0x7777;
    EXPECT_EQ(host.Call(0), 0x7777);
    EXPECT_EQ(host.DataWord(), nullptr);
    std::vector<ShownWindow> shown = Platform().ShownWindows(host);
    ASSERT_EQ(shown.size(), 1u);
    expectAboutBox(shown[0]);

    // After a format operation has made the state: the result is 0.
    ASSERT_EQ(host.Call(1), 0);
    host.ResultWord() = 0x7777;
    EXPECT_EQ(host.Call(0), 0);
    shown = Platform().ShownWindows(host);
    ASSERT_EQ(shown.size(), 2u);
    expectAboutBox(shown[1]);

    // The template was asked of the module the loader gave, for description 16000.
    const auto asks = host.CallsNamed("PIDMWinExpressDialog");
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].args[0], Address(Platform().LoadedModule()));
    EXPECT_EQ(asks[0].args[1], 16000);
}

} // namespace
