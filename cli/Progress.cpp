#include "cli/Progress.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

#include "imageio/FileIo.h"

namespace cli {

namespace {

// Times appear once a run has taken this long: a shorter one is over before
// they could be read.
constexpr double kShowTimesAfter = 1.0;
// Redraws at most this often, but always for the last step and a resize.
constexpr double kRedrawEvery = 0.1;
constexpr int kLongestBar = 40;
constexpr int kShortestBar = 10;

volatile sig_atomic_t gResized = 0;

void OnResize(int) { gResized = 1; }

// Once per process: the flag is all the handler touches. SA_RESTART keeps
// the transfer's reads and writes from failing with EINTR on a resize.
void WatchResizes()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "0:07", "12:40", "1:02:03".
std::string Duration(double seconds)
{
    const int64_t s = static_cast<int64_t>(std::max(0.0, seconds) + 0.5);
    const auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    if (s >= 3600) {
        return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
    }
    return std::to_string(s / 60) + ":" + two(s % 60);
}

} // namespace

bool ProgressWanted() { return isatty(STDERR_FILENO) == 1; }

ProgressBar::ProgressBar(std::string label, bool enabled, int fd, Clock clock)
    : label_(std::move(label)), enabled_(enabled), fd_(fd), clock_(clock ? std::move(clock) : Clock(SteadySeconds))
{
    start_ = clock_();
    if (enabled_) {
        WatchResizes();
        columns_ = Columns();
    }
}

ProgressBar::~ProgressBar() { Close(); }

int ProgressBar::Columns() const
{
    struct winsize size {};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

std::string ProgressBar::Line(int64_t done, int64_t total, double elapsed, int columns) const
{
    const int64_t permille = total > 0 ? std::clamp<int64_t>(done * 1000 / total, 0, 1000) : 0;
    std::string percent = std::to_string(permille / 10) + "%";
    percent.insert(0, 4 - std::min<size_t>(4, percent.size()), ' ');
    const std::string count = std::to_string(done) + "/" + std::to_string(total) + " " + unit_;
    std::string longTimes;
    std::string shortTimes;
    if (elapsed >= kShowTimesAfter && done >= total) {
        longTimes = ", " + Duration(elapsed) + " elapsed";
        shortTimes = longTimes;
    } else if (elapsed >= kShowTimesAfter && done > 0) {
        const std::string left = Duration(elapsed * static_cast<double>(total - done) / static_cast<double>(done));
        longTimes = ", " + Duration(elapsed) + " elapsed, " + left + " left";
        shortTimes = ", " + left + " left";
    }
    const std::string forms[] = {
        percent + " " + count + longTimes,
        percent + " " + count + shortTimes,
        percent + " " + count,
        percent + shortTimes,
        percent,
    };
    // The richest form that fits, with a bar while the count still fits
    // beside it, and the bar then takes what room is left: what is counted
    // matters more than the bar.
    const int room = columns - 1; // the last column would wrap on some terminals
    const int head = static_cast<int>(label_.size()) + 1;
    const struct {
        int form;
        bool bar;
    } choices[] = {{0, true}, {1, true}, {2, true}, {0, false}, {1, false}, {2, false}, {3, false}};
    std::string text = forms[4];
    bool bar = false;
    for (const auto& choice : choices) {
        const int barRoom = choice.bar ? kShortestBar + 3 : 0;
        if (head + barRoom + static_cast<int>(forms[choice.form].size()) <= room) {
            text = forms[choice.form];
            bar = choice.bar;
            break;
        }
    }
    std::string line = label_ + " ";
    if (bar) {
        const int cells = std::min(kLongestBar, room - head - static_cast<int>(text.size()) - 3);
        const int filled = static_cast<int>(permille * cells / 1000);
        line += "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(cells - filled), '.') +
                "] ";
    }
    line += text;
    if (static_cast<int>(line.size()) > room) {
        line.resize(static_cast<size_t>(std::max(0, room)));
    }
    return line;
}

void ProgressBar::Draw(int64_t done, int64_t total, double now)
{
    // Back to the line's start, the new text, and the rest of the line cleared,
    // so that a shorter line leaves nothing of a longer one.
    const std::string out = "\r" + Line(done, total, now - start_, columns_) + "\033[K";
    // A standard error that is gone takes no bar; the transfer goes on.
    imageio::WriteFully(fd_, out.data(), out.size());
    drawn_ = true;
    lastDraw_ = now;
}

void ProgressBar::Update(int64_t done, int64_t total)
{
    if (!enabled_ || total <= 0) {
        return;
    }
    const double now = clock_();
    const int permille = static_cast<int>(std::clamp<int64_t>(done * 1000 / total, 0, 1000));
    bool redraw = done >= total || lastDraw_ < 0 || now - lastDraw_ >= 1.0 ||
                  (permille != lastPermille_ && now - lastDraw_ >= kRedrawEvery);
    if (gResized != 0) {
        gResized = 0;
        columns_ = Columns();
        redraw = true;
    }
    if (!redraw) {
        return;
    }
    lastPermille_ = permille;
    Draw(done, total, now);
}

void ProgressBar::Close()
{
    if (drawn_) {
        const char newline = '\n';
        if (write(fd_, &newline, 1) < 0) {
            // Nothing more can be said on a standard error that is gone.
        }
        drawn_ = false;
    }
}

} // namespace cli
