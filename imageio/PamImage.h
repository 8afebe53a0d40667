// Netpbm PAM images of 8-bit samples: the header, with the kept record and
// the frame pitch in comments, before raw rows of pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imageio/RecordText.h"

namespace imageio {

struct PamHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0; // 4: RGB_ALPHA; 3: RGB
    int32_t maxval = 0;
    std::string tupleType;
    std::optional<RecordBytes> record;
    std::string recordDamage; // why a record comment cannot be used, when there is one
    int64_t headerBytes = 0; // where the first row starts
};

// The header of an RGB_ALPHA image with the record comment and room for the
// pitch comment, which the open fills in place once the pitch is known.
std::string PamHeaderText(int32_t width, int32_t height, const RecordBytes& record);
// The offset and length of the pitch comment's room within the header text.
struct PitchSlot {
    size_t offset;
    size_t length;
};
PitchSlot PamPitchSlot(const std::string& headerText);
std::string PamPitchText(const std::array<int32_t, 2>& pitch, size_t length);

// Parses the header at the start of the file; throws FileError with the cause
// when it is not a PAM of 8-bit RGB or RGB_ALPHA samples.
PamHeader ReadPamHeader(int fd, const std::string& path);

// True when the first bytes of a file start a PAM.
bool LooksLikePam(const uint8_t* bytes, size_t count);

} // namespace imageio
