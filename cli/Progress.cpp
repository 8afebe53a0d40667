#include "cli/Progress.h"

#include <cstdio>
#include <unistd.h>

namespace cli {

bool ProgressWanted() { return isatty(STDERR_FILENO) == 1; }

ProgressBar::ProgressBar(std::string label, bool enabled) : label_(std::move(label)), enabled_(enabled) {}

ProgressBar::~ProgressBar() { Close(); }

void ProgressBar::Update(int64_t done, int64_t total)
{
    if (!enabled_ || total <= 0) {
        return;
    }
    const int permille = static_cast<int>(done * 1000 / total);
    if (permille == lastPermille_) {
        return;
    }
    lastPermille_ = permille;
    constexpr int kWidth = 40;
    const int filled = permille * kWidth / 1000;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% (%lld/%lld)", label_.c_str(), filled,
                 "########################################", kWidth - filled, "", permille / 10,
                 static_cast<long long>(done), static_cast<long long>(total));
    drawn_ = true;
}

void ProgressBar::Close()
{
    if (drawn_) {
        std::fputc('\n', stderr);
        drawn_ = false;
    }
}

} // namespace cli
