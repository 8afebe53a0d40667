/*
 * Takes dialogs one at a time from a queue. CbtHook only appends a new dialog's handle to
 * pending_; OnTimer works on the front entry, has Inspect fill current_, moves that to seen_,
 * posts OK, and leaves later ticks to WaitForClose until closing_ is gone. ticks_ counts both the
 * wait before reading and the wait for closing, so it goes back to 0 whenever the window or the
 * phase changes. Hook, timer and watcher belong to one thread, so the shared state has no lock,
 * and nothing advances unless that thread dispatches messages.
 */
#include "windows/WindowWatcher.h"

#include <cstdio>
#include <cstdint>
#include <vector>

namespace scenarios {

// Hook and timer callbacks get no user pointer, so they find the watcher here; that allows one
// live watcher at a time.
WindowWatcher* WindowWatcher::active_ = nullptr;

namespace {

constexpr UINT kTickMilliseconds = 250;
// Ticks a window is left to paint before it is read and closed, and after
// which one that did not close is reported and forced shut.
constexpr int kTicksBeforeInspection = 2;
// Compared with >, so a window still invisible is given up at tick 41, a little over 10 s at 250
// ms a tick.
constexpr int kTicksBeforeGivingUp = 40;
// Counted afresh from the posted OK: the eighth tick, about 2 s later, destroys the window.
constexpr int kTicksBeforeForcing = 8;
const char kDialogClass[] = "#32770";

std::string ClassName(HWND window)
{
    // Zeroed, so a failed call yields an empty name.
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM param)
{
    auto* watched = reinterpret_cast<WatchedWindow*>(param);
    ChildControl control;
    control.className = ClassName(child);
    control.id = GetDlgCtrlID(child);
    control.style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    control.text = WindowText(child);
    const bool isStatic = control.className == "Static";
    // The static control's type is a number in the low bits, not a set of flags, so it is masked
    // out and compared whole.
    if (isStatic && (control.style & SS_TYPEMASK) == SS_ICON) {
        control.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    } else if (isStatic && !control.text.empty()) {
        watched->texts.push_back(control.text);
    }
    // Moved only after its text was copied into texts; the move may leave the control empty.
    watched->children.push_back(std::move(control));
    return TRUE;
}

// Low byte first, as BMP headers need: 0x1234 becomes 34 12.
void PutLE16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v)
{
    PutLE16(out, static_cast<uint16_t>(v));
    PutLE16(out, static_cast<uint16_t>(v >> 16));
}

} // namespace

std::string Utf8(const std::wstring& text)
{
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // The first call only measures. With an explicit length no terminator is counted, so the
    // string gets exactly the converted bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    // Drops the terminator's slot and any excess, since the announced length may exceed what was
    // copied. Failure gives an empty text.
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return Utf8(text);
}

std::string ActiveActivationContext()
{
    HANDLE active = nullptr;
    // Success with a null handle means no context is active. A handle received here carries a
    // reference, which ReleaseActCtx gives back below.
    if (!GetCurrentActCtx(&active) || active == nullptr) {
        return {};
    }
    SIZE_T needed = 0;
    // Expected to fail for want of a buffer; it is called for the size it leaves in needed.
    QueryActCtxW(0, active, nullptr, ActivationContextDetailedInformation, nullptr, 0, &needed);
    std::vector<uint8_t> storage(needed);
    std::string root;
    if (needed >= sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION) &&
        QueryActCtxW(0, active, nullptr, ActivationContextDetailedInformation, storage.data(), needed, &needed)) {
        const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(storage.data());
        if (info->lpRootManifestPath != nullptr) {
            // The path lies inside storage, so it is copied out before that buffer goes.
            root = Utf8(info->lpRootManifestPath);
        }
    }
    ReleaseActCtx(active);
    return root;
}

bool SaveScreenshot(const std::string& path)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) {
        return false;
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap != nullptr && bits != nullptr;
    if (ok) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != 0;
        // GDI may batch drawing; the flush makes sure the blit has reached bits before they are
        // read directly.
        GdiFlush();
        // A bitmap still selected into a device context cannot be deleted.
        SelectObject(memory, previous);
    }
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, plus 3 is 18,
    // rounded down to 16.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
    if (ok) {
        std::vector<uint8_t> file;
        file.push_back('B');
        file.push_back('M');
        // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of
        // the pixels written below.
        PutLE32(file, 54 + pixelBytes);
        PutLE32(file, 0);
        PutLE32(file, 54);
        const auto* header = reinterpret_cast<const uint8_t*>(&info.bmiHeader);
        file.insert(file.end(), header, header + 40);
        const auto* pixels = static_cast<const uint8_t*>(bits);
        file.insert(file.end(), pixels, pixels + pixelBytes);
        FILE* f = std::fopen(path.c_str(), "wb");
        ok = f != nullptr && std::fwrite(file.data(), 1, file.size(), f) == file.size();
        if (f != nullptr) {
            // fclose stands first so that it runs even after a failed write; its own result counts
            // because buffered data may fail only then.
            ok = std::fclose(f) == 0 && ok;
        }
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

WindowWatcher::WindowWatcher(std::string directory) : directory_(std::move(directory))
{
    // Set before the hook and timer exist, so that their first call already finds the watcher.
    active_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, &CbtHook, nullptr, GetCurrentThreadId());
    // A thread timer: the modal loops of the dialog and the message box
    // dispatch its ticks to OnTimer.
    timer_ = SetTimer(nullptr, 0, kTickMilliseconds, &OnTimer);
}

WindowWatcher::~WindowWatcher()
{
    if (timer_ != 0) {
        KillTimer(nullptr, timer_);
    }
    if (hook_ != nullptr) {
        UnhookWindowsHookEx(hook_);
    }
    active_ = nullptr;
}

LRESULT CALLBACK WindowWatcher::CbtHook(int code, WPARAM wParam, LPARAM lParam)
{
    WindowWatcher* self = active_;
    if (self != nullptr && code == HCBT_CREATEWND) {
        // Dialogs and message boxes alike are top-level windows of the dialog class.
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        const auto window = reinterpret_cast<HWND>(wParam);
        // The class is asked of the handle because the creation data may hold an atom in place of
        // a name. The window is not yet initialised at this point, so just its handle is kept.
        if ((create->lpcs->style & WS_CHILD) == 0 && ClassName(window) == kDialogClass) {
            self->pending_.push_back(window);
        }
    }
    // A nonzero result would stop the window from being created, so the answer is left to the rest
    // of the hook chain.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Each window goes through three steps, one tick apart at least: it becomes
// visible; it is read and redrawn; back from the modal loop, which has put
// the drawing on the screen, it is photographed and closed.
void CALLBACK WindowWatcher::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    WindowWatcher* self = active_;
    if (self == nullptr) {
        return;
    }
    // The queue stands still while a window is closing; a later dialog waits its turn in pending_.
    if (self->closing_ != nullptr) {
        self->WaitForClose();
        return;
    }
    if (self->pending_.empty()) {
        return;
    }
    const HWND window = self->pending_.front();
    if (!IsWindow(window)) {
        std::fprintf(stderr, "window watcher: a window closed before it could be read\n");
        self->pending_.erase(self->pending_.begin());
        self->ticks_ = 0;
        return;
    }
    ++self->ticks_;
    if (!IsWindowVisible(window)) {
        if (self->ticks_ > kTicksBeforeGivingUp) {
            std::fprintf(stderr, "window watcher: a window never became visible; closing it\n");
            PostMessageW(window, WM_CLOSE, 0, 0);
            // Dropped without an entry in seen_, so a test finds the window missing there.
            self->pending_.erase(self->pending_.begin());
            self->ticks_ = 0;
        }
        return;
    }
    if (self->ticks_ < kTicksBeforeInspection) {
        return;
    }
    if (self->ticks_ == kTicksBeforeInspection) {
        self->current_ = WatchedWindow{};
        self->current_.window = window;
        self->Inspect(self->current_);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
        return;
    }
    if (!self->nextLabel_.empty()) {
        const std::string path = self->directory_ + "\\" + self->nextLabel_ + ".bmp";
        if (SaveScreenshot(path)) {
            self->current_.screenshot = path;
        }
        // Cleared even when saving failed, so a label never passes to a later window; the failure
        // shows as an empty screenshot path.
        self->nextLabel_.clear();
    }
    // Recorded before OK is posted, so the entry is there when the modal call returns to the test,
    // and WaitForClose can find it by handle.
    self->seen_.push_back(std::move(self->current_));
    self->pending_.erase(self->pending_.begin());
    self->ticks_ = 0;
    // The button the about dialog's procedure and the message box both answer.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    self->closing_ = window;
}

// A window that OK does not close is destroyed, so that the modal loop ends
// and the test can report it.
void WindowWatcher::WaitForClose()
{
    if (!IsWindow(closing_)) {
        closing_ = nullptr;
        ticks_ = 0;
        return;
    }
    if (++ticks_ < kTicksBeforeForcing) {
        return;
    }
    std::fprintf(stderr, "window watcher: \"%s\" did not close with OK; destroying it\n", WindowText(closing_).c_str());
    for (WatchedWindow& w : seen_) {
        if (w.window == closing_) {
            w.forcedShut = true;
        }
    }
    // Windows lets only the creating thread destroy a window; the hook watches just the thread
    // whose timer runs this.
    DestroyWindow(closing_);
    closing_ = nullptr;
    ticks_ = 0;
}

void WindowWatcher::Inspect(WatchedWindow& watched)
{
    const HWND window = watched.window;
    watched.owner = GetWindow(window, GW_OWNER);
    watched.className = ClassName(window);
    watched.caption = WindowText(window);
    // Asked in the form the window was made in, Windows answers the procedure
    // itself rather than a translating stand-in.
    watched.dialogProcedure = IsWindowUnicode(window) ? GetWindowLongPtrW(window, DWLP_DLGPROC)
                                                      : GetWindowLongPtrA(window, DWLP_DLGPROC);
    watched.instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    // Screen coordinates, which match pixel positions in the screenshot because that is copied
    // from 0,0.
    GetWindowRect(window, &watched.rect);
    watched.activationContext = ActiveActivationContext();
    // The enumeration finishes before this returns, so the pointer stays valid. CollectChild
    // appends, so watched must arrive with empty lists.
    EnumChildWindows(window, &CollectChild, reinterpret_cast<LPARAM>(&watched));
}

} // namespace scenarios
