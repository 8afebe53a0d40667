// The program's commands; each answers the program's exit code or throws
// Failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/FrameSources.h"
#include "cli/HostSession.h"
#include "cli/SheetFrames.h"

namespace cli {

struct OpenArguments {
    std::string clip;
    std::string image;
    std::string format; // "png", "pam", or empty: from the image's extension
    int pngLevel = 0;   // imageio::kPngLevelFast, or a zlib level
    std::string sheetJson; // sprite-sheet data to write beside the image, if named
    bool sheetArray = false; // its frames as an array rather than a hash
    std::string sheetFormat = "texturepacker"; // or "aseprite", "pixi"
    double sheetFps = 0;     // above 0: the sheet's durations at this rate
    int64_t imageMemory = 0;
    bool noSync = false;
    bool force = false; // replace a write-protected image
    std::vector<std::string> runInputs; // the other inputs of its batch, which no output may be
};
int RunOpen(const SessionOptions& session, const OpenArguments& arguments);

struct SaveArguments {
    std::string image;
    std::string clip;
    std::string like; // the clip the image came from, when its record is lost
    bool fillAlpha = false;
    int64_t imageMemory = 0;
    bool noSync = false;
    bool force = false; // replace a write-protected clip
    bool throughLink = false; // CLIP may be a link to the new file, as ImageMagick names it
    std::vector<std::string> runInputs; // the other inputs of its batch, which no output may be
};
int RunSave(const SessionOptions& session, const SaveArguments& arguments);

// json: the same facts as one JSON object.
// The files of an open or a save: the input and the output, or with a
// folder, inputs that each go into it under their own name.
struct BatchFiles {
    std::vector<std::string> names;
    std::string folder;
    int jobs = 0; // files at once; 0: one per usable core
};
int RunOpenFiles(const SessionOptions& session, OpenArguments arguments, const BatchFiles& files);
int RunSaveFiles(const SessionOptions& session, SaveArguments arguments, const BatchFiles& files);

int RunInfo(const std::string& clip, bool json);

struct NewArguments {
    std::string clip;
    int32_t frames = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t separator = 0;
    bool noSync = false;
    bool force = false; // replace a write-protected clip
};
int RunNew(const NewArguments& arguments);

struct NewFromArguments {
    std::string clip;
    std::vector<std::string> from; // PNG files, or folders of them
    VideoOptions video;            // used when its path is set
    SheetOptions sheet;            // used when its image is set
    bool fillAlpha = false;
    int32_t separator = -1; // -1: the separator pictures' height, or none
    std::string separatorColour = "00000000";
    std::vector<std::string> separatorFrom;
    bool noSync = false;
    bool force = false; // replace a write-protected clip
};
int RunNewFrom(const NewFromArguments& arguments);

struct FramesArguments {
    std::string clip;
    std::string folder;
    bool withSeparators = false;
    std::vector<std::string> runInputs; // the other inputs of its batch, which no frame file may be
};
int RunFrames(const SessionOptions& session, const FramesArguments& arguments);
// CLIP FOLDER, or clips whose frames go each into a folder of its name in
// files.folder.
int RunFramesFiles(const SessionOptions& session, FramesArguments arguments, const BatchFiles& files);

struct PreviewArguments {
    std::string clip;
    std::string output; // .png (animated), .gif or .webp
    double fps = 0; // 0: the clip's timing, else 10 frames a second
    double scale = 1;
};
int RunPreview(const SessionOptions& session, const PreviewArguments& arguments);

struct EditArguments {
    std::string input;
    std::string output;
    std::string keep;    // frames in the order to keep them: "3-10,12"; empty: all
    bool reverse = false;
    int32_t loop = 1;    // the sequence this many times
    double fps = 0;      // above 0: every frame this long
    bool noSync = false;
    bool force = false;
};
int RunEdit(const SessionOptions& session, const EditArguments& arguments);

struct JoinArguments {
    std::vector<std::string> clips; // the clips to join, then the clip to write
    double fps = 0;
    bool noSync = false;
    bool force = false;
};
int RunJoin(const SessionOptions& session, const JoinArguments& arguments);

int RunAbout(const SessionOptions& session);

struct ThumbnailArguments {
    std::string clip;
    std::string image; // a PNG
    int32_t size = 256; // the picture's longer side
};
int RunThumbnail(const SessionOptions& session, const ThumbnailArguments& arguments);

} // namespace cli
