#include "Progress.h"

#include "GimpCalls.h"

namespace gimp_cadrelune {

Progress::Progress(const std::string& what) { gimp::StartProgress(what); }

void Progress::Report(int32_t done, int32_t total)
{
    if (total <= 0) {
        return;
    }
    const int step = static_cast<int>(int64_t{done} * 1000 / total);
    if (step == shown_) {
        return;
    }
    shown_ = step;
    gimp::UpdateProgress(step / 1000.0);
}

} // namespace gimp_cadrelune
