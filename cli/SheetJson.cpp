#include "cli/SheetJson.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/ExitCodes.h"
#include "cli/InputFile.h"
#include "cli/OutputFile.h"
#include "format/TrailerRecord.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// A sheet is at most a few hundred bytes per frame.
constexpr int64_t kMaxSheetBytes = int64_t{64} << 20;

Json Rect(int64_t x, int64_t y, int64_t w, int64_t h) { return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

double Pixels(int32_t fixed16) { return static_cast<double>(fixed16) / 65536.0; }

} // namespace

std::string FrameFileName(int32_t frame, int32_t frames)
{
    const int digits = std::max<int>(4, static_cast<int>(std::to_string(frames - 1).size()));
    char name[32];
    std::snprintf(name, sizeof name, "frame-%0*d.png", digits, static_cast<int>(frame));
    return name;
}

std::string SheetJsonText(const SheetDescription& sheet)
{
    cadrelune::TrailerRecord r{};
    std::memcpy(&r, sheet.record.data(), sizeof r);
    const int64_t blockRows = int64_t{r.frameHeight} + r.separatorRows;
    const int64_t pitchX = int64_t{r.frameWidth} + r.columnGap;
    const int64_t columns = r.gridColumns > 0 ? r.gridColumns : 1;

    Json frames = sheet.array ? Json::array() : Json::object();
    for (int32_t k = 0; k < r.frameCount; ++k) {
        const std::string name = FrameFileName(k, r.frameCount);
        Json entry;
        if (sheet.array) {
            entry["filename"] = name;
        }
        entry["frame"] = Rect(k % columns * pitchX, k / columns * blockRows, r.frameWidth, r.frameHeight);
        entry["rotated"] = false;
        entry["trimmed"] = false;
        entry["spriteSourceSize"] = Rect(0, 0, r.frameWidth, r.frameHeight);
        entry["sourceSize"] = Json{{"w", r.frameWidth}, {"h", r.frameHeight}};
        if (sheet.array) {
            frames.push_back(std::move(entry));
        } else {
            frames[name] = std::move(entry);
        }
    }

    Json meta;
    meta["app"] = "cadrelune";
    meta["version"] = "1.0";
    meta["image"] = sheet.image;
    meta["format"] = "RGBA8888";
    meta["size"] = Json{{"w", columns * pitchX - r.columnGap}, {"h", int64_t{r.gridRows} * blockRows}};
    meta["scale"] = "1";
    meta["frameCount"] = r.frameCount;
    meta["frameSize"] = Json{{"w", r.frameWidth}, {"h", r.frameHeight}};
    meta["separatorRows"] = r.separatorRows;
    // What the plug-in sent, else the grid's own steps.
    if (sheet.pitch) {
        meta["pitch"] = Json{{"x", Pixels((*sheet.pitch)[1])}, {"y", Pixels((*sheet.pitch)[0])}};
    } else {
        meta["pitch"] = Json{{"x", pitchX}, {"y", blockRows}};
    }
    meta["grid"] = Json{{"rows", r.gridRows}, {"columns", r.gridColumns}, {"columnGap", r.columnGap}};
    meta["record"] = imageio::RecordToText(sheet.record);
    Json sheetJson;
    sheetJson["frames"] = std::move(frames);
    sheetJson["meta"] = std::move(meta);
    return sheetJson.dump(1, '\t') + "\n";
}

void WriteSheetJson(const std::string& path, const SheetDescription& sheet)
{
    const std::string text = SheetJsonText(sheet);
    OutputFile output(path);
    output.WriteAt(text.data(), text.size(), 0);
    output.Commit();
}

bool LooksLikeSheetJson(const std::string& path)
{
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0) {
        return true;
    }
    // Only a regular file is looked into (a FIFO would hold the open); the
    // clip's reading refuses anything else with its reason.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    const util::UniqueFile f(std::fopen(path.c_str(), "rbe"));
    if (f == nullptr) {
        return false;
    }
    int c = 0;
    while ((c = std::fgetc(f.get())) == ' ' || c == '\t' || c == '\n' || c == '\r') {
    }
    return c == '{';
}

imageio::RecordBytes RecordFromSheetJson(const std::string& path)
{
    util::UniqueFd fd = OpenInput(path);
    std::string text;
    char chunk[65536];
    ssize_t n = 0;
    while ((n = read(fd.Get(), chunk, sizeof chunk)) > 0 && static_cast<int64_t>(text.size()) <= kMaxSheetBytes) {
        text.append(chunk, static_cast<size_t>(n));
    }
    const int readError = n < 0 ? errno : 0;
    fd.Reset();
    if (readError != 0) {
        throw Failure(kExitFile, "cannot read " + path + ": " + std::strerror(readError));
    }
    if (static_cast<int64_t>(text.size()) > kMaxSheetBytes) {
        throw Failure(kExitFile, path + ": larger than any sheet data (" + std::to_string(kMaxSheetBytes >> 20) +
                                     " MiB)");
    }
    const Json sheet = Json::parse(text, nullptr, false);
    if (sheet.is_discarded()) {
        throw Failure(kExitFile, path + ": not JSON");
    }
    const auto meta = sheet.find("meta");
    if (!sheet.is_object() || meta == sheet.end() || !meta->is_object() || !meta->contains("record") ||
        !(*meta)["record"].is_string()) {
        throw Failure(kExitFile, path + ": no \"record\" in its \"meta\" (only sheets that open wrote carry it)");
    }
    const std::optional<imageio::RecordBytes> record = imageio::RecordFromText((*meta)["record"].get<std::string>());
    if (!record) {
        throw Failure(kExitFile, path + ": its \"meta\" \"record\" is not 72 hexadecimal digits");
    }
    return *record;
}

} // namespace cli
