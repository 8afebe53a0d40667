// The about box and the notice as Windows draws them: the test host's window
// watcher reads each window while its modal loop runs, saves a screenshot of
// the virtual screen with it into the build folder, and closes it. What the
// windows show is checked against the plug-in's resources, read here through
// Windows and turned into display texts by this file's own rules.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hostlib/Host.h"
#include "support/ClipWriter.h"
#include "windows/ScenarioPlatform.h"
#include "windows/WindowWatcher.h"
#include "windows/WindowsHost.h"

namespace {

using scenarios::Utf8;
using scenarios::WatchedWindow;

HMODULE Module() { return static_cast<HMODULE>(scenarios::PluginModuleUnderTest().Base()); }

// What a person sees of "$$$/key=default text": the default text, with "^C"
// and "^R" as the rights and registered signs.
std::string Shown(const std::string& keyed)
{
    std::string text = keyed.substr(keyed.find('=') + 1);
    for (const auto& [mark, sign] : {std::pair<std::string, std::string>{"^C", "\u00A9"}, {"^R", "\u00AE"}}) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + sign.size())) {
            text.replace(at, mark.size(), sign);
        }
    }
    return text;
}

// The quoted texts of the about box's description, in order: the dialog's
// name first, then every static text.
std::vector<std::string> DescriptionTexts()
{
    HRSRC found = FindResourceW(Module(), MAKEINTRESOURCEW(16000), L"EXVW");
    HGLOBAL loaded = found != nullptr ? LoadResource(Module(), found) : nullptr;
    const auto* bytes = static_cast<const char*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        ADD_FAILURE() << "no dialog description 16000";
        return {};
    }
    const std::string text(bytes + 2, SizeofResource(Module(), found) - 3);
    std::vector<std::string> quoted;
    for (size_t open = text.find('\''); open != std::string::npos; open = text.find('\'', open + 1)) {
        const size_t close = text.find('\'', open + 1);
        if (close == std::string::npos) {
            ADD_FAILURE() << "unclosed quote in the description";
            break;
        }
        quoted.push_back(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return quoted;
}

std::string LoadedString(UINT id)
{
    const wchar_t* stored = nullptr;
    const int length = LoadStringW(Module(), id, reinterpret_cast<LPWSTR>(&stored), 0);
    return length > 0 ? Utf8(std::wstring(stored, static_cast<size_t>(length))) : "";
}

// The distinct colours of the screenshot inside the rectangle: a window that
// was drawn shows its background, its text and its frame.
size_t ColoursIn(const std::string& bmpPath, const RECT& rect)
{
    const std::vector<uint8_t> file = testing_support::ReadFile(bmpPath);
    if (file.size() < 54) {
        return 0;
    }
    auto le32 = [&](size_t at) {
        return static_cast<int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t{file[at + 3]} << 24);
    };
    const int32_t width = le32(18);
    const int32_t height = le32(22);
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    std::set<uint32_t> colours;
    for (int32_t y = std::max<int32_t>(rect.top, 0); y < std::min<int32_t>(rect.bottom, height); ++y) {
        const size_t row = 54 + static_cast<size_t>(height - 1 - y) * rowBytes;
        for (int32_t x = std::max<int32_t>(rect.left, 0); x < std::min<int32_t>(rect.right, width); ++x) {
            const size_t at = row + static_cast<size_t>(x) * 3;
            if (at + 2 < file.size()) {
                colours.insert(file[at] | file[at + 1] << 8 | uint32_t{file[at + 2]} << 16);
            }
        }
    }
    return colours.size();
}

class WindowsUi : public ::testing::Test {
protected:
    WindowsUi() : host(scenarios::Platform().EntryPoint()) { scenarios::Platform().PrepareHost(host); }

    void ExpectDrawnOnScreen(const WatchedWindow& window)
    {
        EXPECT_FALSE(window.forcedShut) << "\"" << window.caption << "\" did not close with OK";
        EXPECT_FALSE(window.screenshot.empty()) << "no screenshot of \"" << window.caption << "\"";
        if (!window.screenshot.empty()) {
            EXPECT_GE(ColoursIn(window.screenshot, window.rect), 3u)
                << "\"" << window.caption << "\" looks blank in " << window.screenshot;
        }
        EXPECT_GT(window.rect.right - window.rect.left, 50);
        EXPECT_GT(window.rect.bottom - window.rect.top, 30);
    }

    hostlib::Host host;
};

TEST_F(WindowsUi, AboutBoxShowsTheDescription)
{
    scenarios::Watcher().ExpectScreenshot("about-box");
    host.Call(0);
    const std::vector<WatchedWindow>& seen = scenarios::Watcher().Seen();
    ASSERT_EQ(seen.size(), 1u) << "the about box was not shown";
    const WatchedWindow& about = seen[0];

    const std::vector<std::string> quoted = DescriptionTexts();
    ASSERT_FALSE(quoted.empty());
    std::vector<std::string> expectedTexts;
    std::transform(quoted.begin() + 1, quoted.end(), std::back_inserter(expectedTexts), Shown);

    EXPECT_EQ(about.className, "#32770");
    EXPECT_EQ(about.owner, scenarios::OwnerWindow());
    EXPECT_EQ(about.caption, Shown(quoted[0]));
    EXPECT_EQ(about.texts, expectedTexts);
    // The dialog belongs to the module LoadLibrary gave, and runs the
    // plug-in's exported AboutDlgProc, which hands every message on to the
    // support library's.
    EXPECT_EQ(about.instance, Module());
    EXPECT_EQ(about.dialogProcedure,
              reinterpret_cast<LONG_PTR>(scenarios::PluginModuleUnderTest().Symbol("AboutDlgProc")));
    EXPECT_GT(host.Count("AboutDlgProc"), 0);
    ExpectDrawnOnScreen(about);

    // It ran in the activation context made from the module's own manifest,
    // and that context ended with the dialog.
    char modulePath[MAX_PATH] = {};
    GetModuleFileNameA(Module(), modulePath, sizeof modulePath);
    EXPECT_EQ(about.activationContext, modulePath);
    EXPECT_NE(scenarios::ActiveActivationContext(), modulePath);
}

TEST_F(WindowsUi, NoticeShowsTheStringsWithTheInformationIcon)
{
    testing_support::ClipShape clip;
    clip.frameCount = 3;
    clip.frameWidth = 4;
    clip.frameHeight = 3;
    clip.separatorRows = 1;
    const std::string path = testing_support::TempPath("notice.cdl");
    testing_support::WriteClip(path, clip);
    const int32_t file = scenarios::Platform().OpenForReading(path);
    ASSERT_EQ(host.Open(file), 0) << "open stopped at selector " << host.FailedSelector();
    scenarios::Platform().Close(file);

    // The document loses a channel: the save check refuses it.
    host.OwnDocument().channelCount = 3;
    scenarios::Watcher().ExpectScreenshot("error-notice");
    EXPECT_EQ(host.SaveCheck(), 1);
    const std::vector<WatchedWindow>& seen = scenarios::Watcher().Seen();
    ASSERT_EQ(seen.size(), 1u) << "the notice was not shown";
    const WatchedWindow& notice = seen[0];

    EXPECT_EQ(notice.className, "#32770");
    EXPECT_EQ(notice.owner, scenarios::OwnerWindow());
    EXPECT_EQ(notice.caption, Shown(LoadedString(20001)));
    EXPECT_EQ(notice.texts, std::vector<std::string>{Shown(LoadedString(16001))});

    // The information icon and one OK button.
    const HICON information = LoadIconA(nullptr, IDI_INFORMATION);
    int icons = 0;
    std::vector<int> buttons;
    for (const scenarios::ChildControl& child : notice.children) {
        if (child.icon != nullptr) {
            ++icons;
            EXPECT_EQ(child.icon, information);
        }
        if (child.className == "Button") {
            buttons.push_back(child.id);
        }
    }
    EXPECT_EQ(icons, 1);
    EXPECT_EQ(buttons, std::vector<int>{IDOK});
    ExpectDrawnOnScreen(notice);
}

} // namespace
