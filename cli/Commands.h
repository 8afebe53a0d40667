// The program's commands; each answers the program's exit code or throws
// Failure.
#pragma once

#include <cstdint>
#include <string>

#include "cli/HostSession.h"

namespace cli {

struct OpenArguments {
    std::string clip;
    std::string image;
    std::string format; // "png", "pam", or empty: from the image's extension
    int64_t imageMemory = 0;
    bool noSync = false;
};
int RunOpen(const SessionOptions& session, const OpenArguments& arguments);

struct SaveArguments {
    std::string image;
    std::string clip;
    std::string like; // the clip the image came from, when its record is lost
    bool fillAlpha = false;
    int64_t imageMemory = 0;
    bool noSync = false;
};
int RunSave(const SessionOptions& session, const SaveArguments& arguments);

// json: the same facts as one JSON object.
int RunInfo(const std::string& clip, bool json);

struct NewArguments {
    std::string clip;
    int32_t frames = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t separator = 0;
};
int RunNew(const NewArguments& arguments);

int RunAbout(const SessionOptions& session);

struct ThumbnailArguments {
    std::string clip;
    std::string image; // a PNG
    int32_t size = 256; // the picture's longer side
};
int RunThumbnail(const SessionOptions& session, const ThumbnailArguments& arguments);

} // namespace cli
