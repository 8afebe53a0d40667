#include "cli/PamImage.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include "cli/ExitCodes.h"

namespace cli {

namespace {

// Blanks reserved for the pitch. The raster follows the header directly, so the header cannot grow
// once pixels are written.
constexpr size_t kPitchRoom = 72;
// Tested before a chunk is added, so with chunks of 4096 bytes the text can reach 69632 bytes
// before the search gives up.
constexpr size_t kMaxHeaderBytes = 65536;

std::string PitchLinePrefix() { return std::string("#") + kPitchKeyword + " "; }

} // namespace

std::string PamHeaderText(int32_t width, int32_t height, const RecordBytes& record)
{
    std::ostringstream out;
    // The record and pitch lines start with '#', which makes them comments to other PAM readers.
    out << "P7\n"
        << "WIDTH " << width << "\n"
        << "HEIGHT " << height << "\n"
        << "DEPTH 4\n"
        << "MAXVAL 255\n"
        << "TUPLTYPE RGB_ALPHA\n"
        << "#" << kRecordKeyword << " " << RecordToText(record) << "\n"
        << PitchLinePrefix() << std::string(kPitchRoom, ' ') << "\n"
        << "ENDHDR\n";
    return out.str();
}

// Expects text made by PamHeaderText, since a missing pitch line is not detected. If the prefix
// started at byte 100 and had 10 characters, the slot would be offset 110, length 72.
PitchSlot PamPitchSlot(const std::string& headerText)
{
    return {headerText.find(PitchLinePrefix()) + PitchLinePrefix().size(), kPitchRoom};
}

std::string PamPitchText(const std::array<int32_t, 2>& pitch, size_t length)
{
    std::string text = PitchToText(pitch);
    // Pads or cuts to exactly the slot's length: a text of 9 characters gets 63 blanks in a slot
    // of 72. The blanks also overwrite whatever the slot held, and the newline after it stays
    // intact.
    text.resize(length, ' ');
    return text;
}

bool LooksLikePam(const uint8_t* bytes, size_t count)
{
    return count >= 3 && bytes[0] == 'P' && bytes[1] == '7' && (bytes[2] == '\n' || bytes[2] == '\r' || bytes[2] == ' ');
}

PamHeader ReadPamHeader(int fd, const std::string& path)
{
    // The header is text up to and including the line ENDHDR.
    std::string text;
    char chunk[4096];
    size_t end = std::string::npos;
    while (end == std::string::npos) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || text.size() > kMaxHeaderBytes) {
            throw Failure(kExitFile, path + ": not a PAM image (no ENDHDR line)");
        }
        text.append(chunk, static_cast<size_t>(n));
        const size_t at = text.find("\nENDHDR");
        if (at != std::string::npos) {
            const size_t lineEnd = text.find('\n', at + 1);
            if (lineEnd != std::string::npos) {
                end = lineEnd + 1;
            }
        }
    }

    PamHeader header;
    header.headerBytes = static_cast<int64_t>(end);
    std::istringstream lines(text.substr(0, end));
    std::string line;
    std::getline(lines, line);
    if (line.rfind("P7", 0) != 0) {
        throw Failure(kExitFile, path + ": not a PAM image");
    }
    const std::string recordPrefix = std::string("#") + kRecordKeyword + " ";
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind(recordPrefix, 0) == 0) {
            header.record = RecordFromText(line.substr(recordPrefix.size()));
            header.recordDamaged = !header.record;
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "ENDHDR") {
            break;
        }
        if (key == "TUPLTYPE") {
            words >> header.tupleType;
            continue;
        }
        int64_t value = -1;
        words >> value;
        if (!words || value < 0 || value > INT32_MAX) {
            throw Failure(kExitFile, path + ": bad PAM header line \"" + line + "\"");
        }
        if (key == "WIDTH") {
            header.width = static_cast<int32_t>(value);
        } else if (key == "HEIGHT") {
            header.height = static_cast<int32_t>(value);
        } else if (key == "DEPTH") {
            header.depth = static_cast<int32_t>(value);
        } else if (key == "MAXVAL") {
            header.maxval = static_cast<int32_t>(value);
        }
    }
    if (header.width < 1 || header.height < 1) {
        throw Failure(kExitFile, path + ": the PAM header gives no size");
    }
    if (header.maxval != 255 || (header.depth != 3 && header.depth != 4)) {
        throw Failure(kExitFile, path + ": a PAM of depth " + std::to_string(header.depth) + " and maxval " +
                                     std::to_string(header.maxval) +
                                     "; only 8-bit RGB_ALPHA (depth 4) or RGB (depth 3) images can be saved");
    }
    return header;
}

} // namespace cli
