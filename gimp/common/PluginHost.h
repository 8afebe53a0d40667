// The one plug-in this executable hosts: Cadrelune.so, loaded from the folder
// that holds the executable, driven by the project's host library.
#pragma once

#include <memory>
#include <string>

#include "hostlib/Host.h"
#include "hostlib/PluginModule.h"
#include "util/UniqueFd.h"

#include "Progress.h"

namespace gimp_cadrelune {

class PluginHost {
public:
    // Loads the module; answers false with *error set when it cannot.
    bool Load(std::string* error);
    hostlib::Host& Host() { return *host_; }
    // Sends the plug-in's progress to GIMP's progress bar.
    void ShowProgress(Progress& progress);

    // The text of the plug-in's error notice as the last call showed it, with
    // its carriage returns as line breaks; empty when no notice was shown.
    std::string NoticeText() const;

private:
    hostlib::PluginModule module_;
    std::unique_ptr<hostlib::Host> host_;
};

// What a result code means, for an error message: the hosts' words and the
// code, which GIMP's messages show in parentheses.
std::string DescribeResult(int16_t result);

// How much of a clip a procedure needs whole: the info reads the trailer
// alone, so a clip cut short still serves it; the opens read every frame, and
// the previews, though they read the first frame at most, refuse a clip cut
// short as the opens do.
enum class ClipReading { firstFrames, whole };

// Opens a clip's file for reading through the hosts' one input open
// (util/InputFile): a regular file only (a FIFO would hold the open until a
// writer came, and the plug-in process with it), and a clip that the hosts'
// checks pass (hostlib/ClipFile), with the same words as the program's
// commands. For a whole read the plug-in sizes its buffer from the trailer
// alone, so a file too short for what its trailer announces is refused here,
// before anything is made. Answers the file, or none (-1) with *why set.
util::UniqueFd OpenClipFile(const char* filename, ClipReading reading, std::string* why);

} // namespace gimp_cadrelune
