#include "ImageBytes.h"

#include <sstream>
#include <stdexcept>

namespace cli_tests {

std::vector<uint8_t> SavedClipBytes(testing_support::ClipShape shape, int16_t gridRows, int16_t gridColumns)
{
    shape.storedColumnGap = 10;
    shape.storedGridRows = gridRows;
    shape.storedGridColumns = gridColumns;
    return testing_support::ClipBytes(shape);
}

Grid ReaderGrid(int32_t frames, int32_t blockRows)
{
    const int32_t capacity = 30000 / blockRows;
    if (frames <= capacity) {
        return {frames, 1};
    }
    const int32_t columns = (frames + capacity - 1) / capacity;
    return {(frames + columns - 1) / columns, columns};
}

Pam ReadPam(const std::string& path)
{
    const std::vector<uint8_t> bytes = testing_support::ReadFile(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("\nENDHDR\n");
    if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) {
        throw std::runtime_error(path + " is not a PAM");
    }
    Pam pam;
    std::istringstream lines(text.substr(3, end - 3));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#') {
            pam.comments.push_back(line.substr(1));
            continue;
        }
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "WIDTH") {
            words >> pam.width;
        } else if (key == "HEIGHT") {
            words >> pam.height;
        } else if (key == "DEPTH") {
            words >> pam.depth;
        }
    }
    pam.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end + 8), bytes.end());
    if (pam.pixels.size() != static_cast<size_t>(pam.width) * pam.height * pam.depth) {
        throw std::runtime_error(path + " has " + std::to_string(pam.pixels.size()) + " pixel bytes");
    }
    return pam;
}

void WritePam(const std::string& path, const Pam& pam)
{
    std::ostringstream header;
    header << "P7\nWIDTH " << pam.width << "\nHEIGHT " << pam.height << "\nDEPTH " << pam.depth
           << "\nMAXVAL 255\nTUPLTYPE " << (pam.depth == 4 ? "RGB_ALPHA" : "RGB") << "\n";
    for (const std::string& c : pam.comments) {
        header << "#" << c << "\n";
    }
    header << "ENDHDR\n";
    const std::string h = header.str();
    std::vector<uint8_t> bytes(h.begin(), h.end());
    bytes.insert(bytes.end(), pam.pixels.begin(), pam.pixels.end());
    testing_support::WriteFile(path, bytes);
}

} // namespace cli_tests
