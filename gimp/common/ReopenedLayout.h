// The layout GIMP reopens a clip in. File > Revert, File > Open Recent, a
// double-click and "Automatically Detected" in the Open dialog all run the
// load procedure that the extension names, with nothing but the file's name,
// so by themselves they would give back the grid of a clip the user opened as
// frames. The plug-in therefore remembers the clips last opened as frames,
// by their full names, in one of GIMP's own persistent parasites, and those
// opens (and the Open dialog's preview) give the layout chosen last; choosing
// the grid in Select File Type forgets the clip again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gimp_cadrelune {

// GIMP's global parasite that holds the names, each ended by a zero byte,
// the most recent first.
constexpr const char* kOpenedAsFramesParasite = "cadrelune-opened-as-frames";
// The names it keeps at most; the oldest go first.
constexpr size_t kMostRemembered = 256;

// The name a file is remembered by: its full path with links resolved, or
// the name as given when the file cannot be resolved.
std::string RememberedName(const char* filename);

// Whether the list (the parasite's bytes) holds the name.
bool OpenedAsFrames(const std::vector<uint8_t>& list, const std::string& name);

// The list with the name first when opened as frames, without it otherwise.
std::vector<uint8_t> Remembering(const std::vector<uint8_t>& list, const std::string& name, bool asFrames);

} // namespace gimp_cadrelune
