// A progress bar on standard error, fed by the plug-in's reportProgress; it
// draws only when standard error is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

class ProgressBar {
public:
    ProgressBar(std::string label, bool enabled);
    ~ProgressBar();
    void Update(int64_t done, int64_t total);
    // Ends the bar's line, if one was drawn.
    void Close();

private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    int lastPermille_ = -1;
};

// True when progress should be drawn: standard error is a terminal.
bool ProgressWanted();

} // namespace cli
