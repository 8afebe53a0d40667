// The progress bar's line: what it holds as the terminal narrows and as a run
// goes on, and its redraw when the terminal is resized, on a pseudo-terminal
// of the test's own with a clock the test moves.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/Progress.h"

namespace {

struct LineCase {
    int columns;
    int64_t done;
    int64_t total;
    double elapsed;
    const char* line;
};

// Wide enough for everything, then narrower: the time taken goes first, then
// the time left with the bar, then the bar, then the count; the bar fills
// the room that is left, up to 40 cells. A run under a second shows no times,
// a finished one only the time it took.
const LineCase kLines[] = {
    {80, 30, 120, 3.0, "open [#######......................]  25% 30/120 cells, 0:03 elapsed, 0:09 left"},
    {60, 30, 120, 3.0, "open [#####..................]  25% 30/120 cells, 0:09 left"},
    {40, 30, 120, 3.0, "open [###...........]  25% 30/120 cells"},
    {30, 30, 120, 3.0, "open  25% 30/120 cells"},
    {20, 30, 120, 3.0, "open  25%"},
    {12, 30, 120, 3.0, "open  25%"},
    {80, 30, 120, 0.5, "open [##########..............................]  25% 30/120 cells"},
    {80, 120, 120, 75.0, "open [#######################################] 100% 120/120 cells, 1:15 elapsed"},
    {100, 1, 2, 3700.0, "open [####################....................]  50% 1/2 cells, 1:01:40 elapsed, 1:01:40 left"},
};

TEST(ProgressLine, FitsTheWidthAndSaysWhatItCounts)
{
    cli::ProgressBar bar("open", false);
    bar.SetUnit("cells");
    for (const LineCase& c : kLines) {
        const std::string line = bar.Line(c.done, c.total, c.elapsed, c.columns);
        EXPECT_EQ(line, c.line) << c.columns << " columns";
        EXPECT_LT(line.size(), static_cast<size_t>(c.columns));
    }
}

std::string Drain(int fd)
{
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

// The text after the last line start, without the erase-line sequence.
std::string LastLine(const std::string& shown)
{
    std::string last = shown.substr(shown.rfind('\r') + 1);
    const size_t erase = last.find("\033[K");
    return erase == std::string::npos ? last : last.substr(0, erase);
}

TEST(ProgressBar, RedrawsAtTheNewWidthAfterAResize)
{
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    double now = 0;
    {
        cli::ProgressBar bar("save", true, terminal, [&now] { return now; });
        bar.SetUnit("frames");
        now = 2.0;
        bar.Update(10, 100);
        EXPECT_EQ(LastLine(Drain(master)), "save [##..........................]  10% 10/100 frames, 0:02 elapsed, 0:18 left");

        // The same step again draws nothing; after the resize it is redrawn to fit.
        bar.Update(10, 100);
        EXPECT_EQ(Drain(master), "");
        size.ws_col = 30;
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
        raise(SIGWINCH);
        bar.Update(10, 100);
        EXPECT_EQ(LastLine(Drain(master)), "save  10% 10/100 frames");
    }
    // Closing ends the line.
    EXPECT_NE(Drain(master).find('\n'), std::string::npos);
    close(terminal);
    close(master);
}

} // namespace
