#include "RenderedText.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace gimp_cadrelune {

RenderedText::RenderedText()
{
    std::fflush(stderr);
    char name[] = "/tmp/file-cadrelune-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) {
        return;
    }
    unlink(name);
    savedStderr_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

RenderedText::~RenderedText() { Take(); }

std::string RenderedText::Take()
{
    if (file_ < 0) {
        return {};
    }
    std::fflush(stderr);
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    lseek(file_, 0, SEEK_SET);
    while ((n = read(file_, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(n));
    }
    close(file_);
    file_ = -1;
    return text;
}

} // namespace gimp_cadrelune
