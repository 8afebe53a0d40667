// The about box with the real stand-in support library: the dialog built
// from the plug-in's description, run with the exported procedure, and the
// library's procedure closing it on OK, Cancel and close.

#include <gtest/gtest.h>

#include <cstring>

#include "entry/AboutDlgProcExport.h"
#include "entry/ModuleHandle.h"
#include "protocol/Selectors.h"
#include "protocol/SupportLibrary.h"
#include "protocol/WindowsCalls.h"
#include "platform/DialogTemplate.h"
#include "support/TestHost.h"

namespace {

using namespace cadrelune;
using testing_support::HostTest;

constexpr uint32_t kInitDialog = 0x0110;
constexpr uint32_t kCommand = 0x0111;
constexpr uint32_t kClose = 0x0010;

class AboutBoxTest : public HostTest {};

TEST_F(AboutBoxTest, ShowsTheDescribedDialogAndTheLibraryProcedureClosesItOnOk)
{
    host.ResultWord() = 0x2468;
    EXPECT_EQ(host.Call(selectorAbout), 0x2468);
    ASSERT_EQ(host.Dialogs().size(), 1u);
    const hostlib::DialogRecord& d = host.Dialogs()[0];
    EXPECT_EQ(d.dialogTemplate, PIDMWinExpressDialog(ModuleHandle(), 16000));
    EXPECT_EQ(d.owner, host.options.ownerWindow);
    EXPECT_EQ(d.procedure, reinterpret_cast<void*>(&ExportedAboutDlgProc));

    // The dialog's procedure is the library's, reached through the export:
    // it sees the dialog start and the OK that ends it, on one window.
    const auto procedureCalls = host.CallsNamed("AboutDlgProc");
    ASSERT_EQ(procedureCalls.size(), 2u);
    EXPECT_EQ(procedureCalls[0].args[1], kInitDialog);
    EXPECT_EQ(procedureCalls[1].args[1], kCommand);
    EXPECT_EQ(procedureCalls[1].args[2], 1); // IDOK
    EXPECT_EQ(procedureCalls[0].args[0], procedureCalls[1].args[0]);
}

// A person's way of closing the dialog, as the procedure receives it: the
// stand-in presses OK first, then closes the window; a procedure wrapper
// turns that into the case under test.
enum class Closing { ok, cancel, closeBox, never };
Closing gClosing = Closing::ok;

intptr_t CL_DLGCALL Person(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kCommand && gClosing == Closing::cancel) {
        wParam = 2; // IDCANCEL
    }
    if ((message == kCommand && gClosing == Closing::closeBox) || gClosing == Closing::never) {
        return message == kInitDialog ? 1 : 0;
    }
    return ExportedAboutDlgProc(window, message, wParam, lParam);
}

TEST(AboutDialogProcedureTest, ClosesOnOkCancelAndTheCloseBoxAndOnNothingElse)
{
    void* const dialogTemplate = PIDMWinExpressDialog(ModuleHandle(), 16000);
    ASSERT_NE(dialogTemplate, nullptr);
    struct Case {
        Closing closing;
        intptr_t answer; // what DialogBoxIndirectParamA answers
    };
    for (const Case c : {Case{Closing::ok, 1}, Case{Closing::cancel, 2}, Case{Closing::closeBox, 2},
                         Case{Closing::never, -1}}) {
        gClosing = c.closing;
        EXPECT_EQ(DialogBoxIndirectParamA(ModuleHandle(), dialogTemplate, nullptr, &Person, 0), c.answer)
            << static_cast<int>(c.closing);
    }
    // Other messages and commands leave the dialog to Windows, and a window
    // that is no running dialog is not touched.
    int window = 0x5A5A;
    EXPECT_EQ(ExportedAboutDlgProc(&window, 0x000F, 0, 0), 0);      // WM_PAINT
    EXPECT_EQ(ExportedAboutDlgProc(&window, kCommand, 1000, 0), 0); // another control
    EXPECT_EQ(ExportedAboutDlgProc(&window, kInitDialog, 0, 0), 1);
    ExportedAboutDlgProc(&window, kClose, 0, 0);
    ExportedAboutDlgProc(&window, kCommand, 1, 0);
    EXPECT_EQ(window, 0x5A5A);
}

} // namespace
