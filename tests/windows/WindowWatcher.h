// Watches the windows the plug-in opens on this thread, through a CBT hook:
// notes each dialog window (the about box and the message box both are) when
// it is created, reads its caption, owner and controls once its modal loop
// runs, saves a screenshot of the screen with it and closes it, so that no
// modal window waits for a person.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace scenarios {

struct ChildControl {
    std::string className;
    int id = 0;
    DWORD style = 0;
    std::string text;      // UTF-8
    HICON icon = nullptr;  // what an icon control shows
};

struct WatchedWindow {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::string className;
    std::string caption;               // UTF-8
    std::vector<std::string> texts;    // non-empty static texts of the children, UTF-8, in creation order
    std::vector<ChildControl> children; // every child, in creation order
    LONG_PTR dialogProcedure = 0;      // the dialog procedure of a dialog window
    HINSTANCE instance = nullptr;      // the module the window was made for
    std::string activationContext;     // root manifest of the thread's active context while shown
    RECT rect{};                       // on the screen
    std::string screenshot;            // the BMP file written, or empty
    bool forcedShut = false;           // OK did not close it; the watcher destroyed it
};

class WindowWatcher {
public:
    // Screenshots go into directory, one BMP per window, named after the
    // label given with ExpectScreenshot (or not taken when none is given).
    explicit WindowWatcher(std::string directory);
    ~WindowWatcher();

    void Clear() { seen_.clear(); }
    const std::vector<WatchedWindow>& Seen() const { return seen_; }
    // The next window shown is saved as <label>.bmp.
    void ExpectScreenshot(const std::string& label) { nextLabel_ = label; }

private:
    static LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Inspect(WatchedWindow& watched);
    void WaitForClose();

    static WindowWatcher* active_;
    std::string directory_;
    std::string nextLabel_;
    HHOOK hook_ = nullptr;
    UINT_PTR timer_ = 0;
    std::vector<WatchedWindow> seen_;
    std::vector<HWND> pending_; // dialogs created, not yet read and closed
    WatchedWindow current_;     // the first of them, once read
    HWND closing_ = nullptr;    // told to close with OK, not yet gone
    int ticks_ = 0;
};

// Where the thread's active activation context comes from: the path of its
// root manifest (a module's path when the manifest is one of its resources),
// or empty when none is active or the path cannot be had.
std::string ActiveActivationContext();

// The UTF-8 form of a UTF-16 text.
std::string Utf8(const std::wstring& text);

// The UTF-8 form of a window's text.
std::string WindowText(HWND window);

// Saves the whole screen as a 24-bit BMP file; answers false when it cannot.
bool SaveScreenshot(const std::string& path);

} // namespace scenarios
