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

// Opens a clip's file for reading: a regular file only (a FIFO would hold
// the open until a writer came, and the plug-in process with it). Answers
// the file, or none (-1) with *why set.
util::UniqueFd OpenClipFile(const char* filename, std::string* why);

} // namespace gimp_cadrelune
