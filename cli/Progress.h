// A progress bar on standard error, fed by the plug-in's reportProgress; it
// draws only when standard error is a terminal. One line, redrawn in place:
// what it counts, a bar, the share done and, for runs longer than a second,
// the time taken and the time left; it fits the terminal's width, and follows
// the width when the terminal is resized.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace cli {

class ProgressBar {
public:
    // Seconds from a fixed point; the steady clock unless a test gives one.
    using Clock = std::function<double()>;

    ProgressBar(std::string label, bool enabled, int fd = 2, Clock clock = {});
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // What done and total count, e.g. "frames" or "cells".
    void SetUnit(std::string unit) { unit_ = std::move(unit); }
    void Update(int64_t done, int64_t total);
    // Ends the bar's line, if one was drawn.
    void Close();

    // The line for a terminal of this many columns (never longer), without
    // the control characters that put it in place.
    std::string Line(int64_t done, int64_t total, double elapsed, int columns) const;

private:
    void Draw(int64_t done, int64_t total, double now);
    int Columns() const;

    std::string label_;
    std::string unit_ = "steps";
    bool enabled_;
    int fd_;
    Clock clock_;
    double start_ = 0;
    double lastDraw_ = -1;
    int lastPermille_ = -1;
    int columns_ = 80;
    bool drawn_ = false;
};

// True when progress should be drawn: standard error is a terminal.
bool ProgressWanted();

} // namespace cli
