// The plug-in's progress, shown in GIMP's progress bar. Updates go over the
// pipe to GIMP, so only a visible step is sent.
#pragma once

#include <cstdint>
#include <string>

namespace gimp_cadrelune {

class Progress {
public:
    explicit Progress(const std::string& what);
    void Report(int32_t done, int32_t total);

private:
    int shown_ = -1; // in thousandths
};

} // namespace gimp_cadrelune
