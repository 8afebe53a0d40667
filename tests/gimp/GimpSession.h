// Headless GIMP for the plug-in's tests, GIMP 2.10 or GIMP 3 as the build
// was made for (CADRELUNE_GIMP_VERSION): a temporary profile that GIMP
// creates in a first run, the plug-in installed into it with the install
// command, and batch runs under a time limit. GIMP's exit status says nothing
// about the batch commands, so tests read the log and the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gimp_testing {

class GimpSession {
public:
    GimpSession();
    ~GimpSession();
    GimpSession(const GimpSession&) = delete;
    GimpSession& operator=(const GimpSession&) = delete;

    // A folder for the test's own files.
    const std::string& Folder() const { return folder_; }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    // Runs each command as one batch command, then (gimp-quit 0); answers
    // what GIMP wrote to its output and error streams. Throws, with that
    // text, when the time limit ended the run.
    std::string Run(const std::vector<std::string>& commands);
    // The same on a virtual display of its own (xvfb-run), with more
    // variables in GIMP's environment, which its plug-ins inherit.
    std::string RunOnDisplay(const std::vector<std::string>& commands, const std::vector<std::string>& environment);

    // The names in the test's folder.
    std::vector<std::string> Files() const;

private:
    std::string root_;
    std::string folder_;
    std::string profile_;
};

// A Scheme string literal for a path.
std::string Quoted(const std::string& text);

// An 8-bit RGBA decoding of a PNG file; width 0 when it cannot be read.
struct Png {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};
Png DecodePng(const std::string& path);

} // namespace gimp_testing
