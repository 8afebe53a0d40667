#include "imageio/PamImage.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include "imageio/FileError.h"
#include "imageio/FileIo.h"

namespace imageio {

namespace {

constexpr size_t kPitchRoom = 72;
constexpr size_t kMaxHeaderBytes = 65536;

std::string PitchLinePrefix() { return std::string("#") + kPitchKeyword + " "; }

// A header number as Netpbm writes one: decimal digits only (no sign, point
// or suffix) within 31 bits.
std::optional<int32_t> PlainNumber(const std::string& text)
{
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

} // namespace

std::string PamHeaderText(int32_t width, int32_t height, const RecordBytes& record)
{
    std::ostringstream out;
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

PitchSlot PamPitchSlot(const std::string& headerText)
{
    return {headerText.find(PitchLinePrefix()) + PitchLinePrefix().size(), kPitchRoom};
}

std::string PamPitchText(const std::array<int32_t, 2>& pitch, size_t length)
{
    std::string text = PitchToText(pitch);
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
        const int64_t n = imageio::ReadFullyAt(fd, chunk, sizeof chunk, static_cast<int64_t>(text.size()));
        if (n <= 0 || text.size() > kMaxHeaderBytes) {
            throw FileError(path + ": not a PAM image (no ENDHDR line)");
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
        throw FileError(path + ": not a PAM image");
    }
    const std::string recordPrefix = std::string("#") + kRecordKeyword + " ";
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind(recordPrefix, 0) == 0) {
            header.record = RecordFromText(line.substr(recordPrefix.size()));
            if (!header.record) {
                header.recordDamage = "its text is not 72 hexadecimal digits";
            }
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        std::string key;
        std::string value;
        std::string extra;
        words >> key >> value >> extra;
        if (key == "ENDHDR") {
            break;
        }
        if (value.empty() || !extra.empty()) {
            throw FileError(path + ": bad PAM header line \"" + line + "\" (one word after the name)");
        }
        if (key == "TUPLTYPE") {
            header.tupleType = value;
            continue;
        }
        const std::optional<int32_t> number = PlainNumber(value);
        if (!number) {
            throw FileError(path + ": bad PAM header line \"" + line +
                                         "\" (a number is decimal digits only, at most 2147483647)");
        }
        if (key == "WIDTH") {
            header.width = *number;
        } else if (key == "HEIGHT") {
            header.height = *number;
        } else if (key == "DEPTH") {
            header.depth = *number;
        } else if (key == "MAXVAL") {
            header.maxval = *number;
        }
    }
    if (header.width < 1 || header.height < 1) {
        throw FileError(path + ": the PAM header gives no size");
    }
    if (header.maxval != 255 || (header.depth != 3 && header.depth != 4)) {
        throw FileError(path + ": a PAM of depth " + std::to_string(header.depth) + " and maxval " +
                                     std::to_string(header.maxval) +
                                     "; only 8-bit RGB_ALPHA (depth 4) or RGB (depth 3) images can be saved");
    }
    // The depth alone does not say what the samples are: four of them may be
    // CMYK, or grey with alpha twice over.
    const char* const tupleType = header.depth == 4 ? "RGB_ALPHA" : "RGB";
    if (header.tupleType != tupleType) {
        throw FileError(path + ": a PAM of depth " + std::to_string(header.depth) + " and TUPLTYPE \"" +
                                     header.tupleType + "\"; only RGB_ALPHA (depth 4) or RGB (depth 3, a " +
                                     "document of 3 channels unless --fill-alpha) images can be saved");
    }
    return header;
}

} // namespace imageio
