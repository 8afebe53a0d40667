#include "cli/SheetJson.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/ExitCodes.h"
#include "cli/InputFile.h"
#include "imageio/JsonInput.h"
#include "cli/OutputFile.h"
#include "format/GridCells.h"
#include "util/InputFile.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// A sheet is at most a few hundred bytes per frame.
constexpr int64_t kMaxSheetBytes = int64_t{64} << 20;

Json Rect(int64_t x, int64_t y, int64_t w, int64_t h) { return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

// 16.16 fixed point to pixels: 98304 gives 1.5.
double Pixels(int32_t fixed16) { return static_cast<double>(fixed16) / 65536.0; }

} // namespace

std::string FrameFileName(int32_t frame, int32_t frames)
{
    // The width comes from the last index, so names sort in frame order: 10000 frames end at 9999
    // and keep four digits, 10001 frames need five.
    const int digits = std::max<int>(4, static_cast<int>(std::to_string(frames - 1).size()));
    char name[32];
    std::snprintf(name, sizeof name, "frame-%0*d.png", digits, static_cast<int>(frame));
    return name;
}

std::string SheetJsonText(const SheetDescription& sheet)
{
    cadrelune::TrailerRecord r{};
    std::memcpy(&r, sheet.record.data(), sizeof r);
    // The record of an open the plug-in completed, or one checked to be a
    // grid (CheckSheetAgainstRecord).
    const cadrelune::FrameGrid grid = cadrelune::KeptGrid(r);

    // Aseprite's form is its JSON array with frames named by their number
    // ("{frame}"), which is what engines' Aseprite loaders look frames up by.
    const bool aseprite = sheet.format == "aseprite";
    const bool array = sheet.array || aseprite;
    Json frames = array ? Json::array() : Json::object();
    Json names = Json::array();
    for (int32_t k = 0; k < r.frameCount; ++k) {
        const std::string name = aseprite ? std::to_string(k) : FrameFileName(k, r.frameCount);
        names.push_back(name);
        Json entry;
        if (array) {
            entry["filename"] = name;
        }
        const cadrelune::GridRect cell = grid.Cell(k);
        entry["frame"] = Rect(cell.left, cell.top, r.frameWidth, r.frameHeight);
        entry["rotated"] = false;
        entry["trimmed"] = false;
        entry["spriteSourceSize"] = Rect(0, 0, r.frameWidth, r.frameHeight);
        entry["sourceSize"] = Json{{"w", r.frameWidth}, {"h", r.frameHeight}};
        if (aseprite && static_cast<size_t>(k) < sheet.timing.durations.size()) {
            entry["duration"] = sheet.timing.durations[static_cast<size_t>(k)];
        }
        if (array) {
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
    meta["size"] = Json{{"w", grid.DocumentColumns()}, {"h", grid.DocumentRows()}};
    meta["scale"] = "1";
    meta["frameCount"] = r.frameCount;
    meta["frameSize"] = Json{{"w", r.frameWidth}, {"h", r.frameHeight}};
    meta["separatorRows"] = r.separatorRows;
    // What the plug-in sent, else the grid's own steps.
    if (sheet.pitch) {
        meta["pitch"] = Json{{"x", Pixels((*sheet.pitch)[1])}, {"y", Pixels((*sheet.pitch)[0])}};
    } else {
        meta["pitch"] = Json{{"x", grid.Pitch()}, {"y", grid.BlockHeight()}};
    }
    meta["grid"] = Json{{"rows", r.gridRows}, {"columns", r.gridColumns}, {"columnGap", r.columnGap}};
    meta["record"] = imageio::RecordToText(sheet.record);
    if (aseprite) {
        Json tags = Json::array();
        for (const imageio::FrameTag& tag : sheet.timing.tags) {
            tags.push_back(Json{{"name", tag.name}, {"from", tag.from}, {"to", tag.to}, {"direction", tag.direction}});
        }
        meta["frameTags"] = std::move(tags);
        meta["layers"] = Json::array();
    }
    Json sheetJson;
    sheetJson["frames"] = std::move(frames);
    if (sheet.format == "pixi") {
        // The whole clip, then each tag in its direction.
        Json animations;
        animations[sheet.animation.empty() ? "clip" : sheet.animation] = names;
        for (const imageio::FrameTag& tag : sheet.timing.tags) {
            Json list = Json::array();
            for (int32_t k = tag.from; k <= tag.to; ++k) {
                list.push_back(names[static_cast<size_t>(k)]);
            }
            if (tag.direction == "reverse") {
                std::reverse(list.begin(), list.end());
            }
            animations[tag.name] = std::move(list);
        }
        sheetJson["animations"] = std::move(animations);
    }
    sheetJson["meta"] = std::move(meta);
    return sheetJson.dump(1, '\t') + "\n";
}

namespace {

// The path made absolute and without "." or ".." steps, as a list of names.
std::vector<std::string> Steps(const std::string& path)
{
    std::string whole = path;
    if (whole.empty() || whole[0] != '/') {
        char here[4096];
        whole = std::string(getcwd(here, sizeof here) != nullptr ? here : ".") + "/" + path;
    }
    std::vector<std::string> steps;
    size_t at = 0;
    while (at <= whole.size()) {
        const size_t slash = std::min(whole.find('/', at), whole.size());
        const std::string step = whole.substr(at, slash - at);
        if (step == "..") {
            if (!steps.empty()) {
                steps.pop_back();
            }
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        at = slash + 1;
    }
    return steps;
}

} // namespace

std::string ImagePathFrom(const std::string& json, const std::string& image)
{
    std::vector<std::string> from = Steps(json);
    from.pop_back(); // the JSON's own name
    const std::vector<std::string> to = Steps(image);
    size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) {
        ++common;
    }
    std::string path;
    for (size_t i = common; i < from.size(); ++i) {
        path += "../";
    }
    for (size_t i = common; i < to.size(); ++i) {
        path += to[i] + (i + 1 < to.size() ? "/" : "");
    }
    return path;
}

void WriteSheetJson(OutputFile& output, const SheetDescription& sheet)
{
    const std::string text = SheetJsonText(sheet);
    output.WriteAt(text.data(), text.size(), 0);
}

bool LooksLikeSheetJson(const std::string& path)
{
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0) {
        return true;
    }
    // Only a regular file is looked into; the clip's reading refuses
    // anything else with its reason.
    util::InputFile input = util::OpenInputFile(path);
    const util::UniqueFile f(input.IsOpen() ? fdopen(input.fd.Get(), "rb") : nullptr);
    if (f == nullptr) {
        return false;
    }
    input.fd.Release();
    int c = 0;
    while ((c = std::fgetc(f.get())) == ' ' || c == '\t' || c == '\n' || c == '\r') {
    }
    return c == '{';
}

namespace {

// The frames and the meta of sheet data against the record it carries: what
// open wrote for that record, rectangle for rectangle, so that data edited
// since (or of another clip) is refused rather than silently replaced by the
// record's grid.
void CheckSheetAgainstRecord(const imageio::JsonFields& f, const imageio::InputJson& sheet, const imageio::RecordBytes& bytes)
{
    cadrelune::TrailerRecord r{};
    std::memcpy(&r, bytes.data(), sizeof r);
    // A record that describes no grid has no rectangles to hold the data to;
    // the save's own check of the record refuses it, naming the rule.
    if (!cadrelune::KeptGrid(r).IsGrid()) {
        return;
    }
    SheetDescription description;
    description.record = bytes;
    const std::string expected = SheetJsonText(description);
    const imageio::InputJson want = imageio::InputJson::parse(expected);
    const auto mismatch = [&f](const std::string& field, const imageio::InputJson& got, const imageio::InputJson& wanted) {
        f.Fail(field + " is " + imageio::Shown(got) + ", the record's grid gives " + imageio::Shown(wanted));
    };
    for (const char* field : {"frameCount", "separatorRows"}) {
        const imageio::InputJson* got = f.Optional(sheet["meta"], field);
        if (got != nullptr && *got != want["meta"][field]) {
            mismatch(std::string("meta.") + field, *got, want["meta"][field]);
        }
    }
    if (const imageio::InputJson* got = f.Optional(sheet["meta"], "frameSize"); got != nullptr && *got != want["meta"]["frameSize"]) {
        mismatch("meta.frameSize", *got, want["meta"]["frameSize"]);
    }
    const imageio::InputJson& frames = f.Member(sheet, "the sheet data", "frames");
    if (!(frames.is_object() || frames.is_array())) {
        f.Fail("\"frames\" is neither a hash nor an array of frames");
    }
    if (frames.size() != static_cast<size_t>(r.frameCount)) {
        f.Fail("\"frames\" holds " + std::to_string(frames.size()) + " frames, the record " +
               std::to_string(r.frameCount));
    }
    const imageio::InputJson& wanted = want["frames"];
    size_t k = 0;
    for (auto it = frames.begin(); it != frames.end(); ++it, ++k) {
        const std::string name = FrameFileName(static_cast<int32_t>(k), r.frameCount);
        const std::string where = "frames[" + std::to_string(k) + "] (" + name + ")";
        if (frames.is_object() && it.key() != name) {
            f.Fail("frames[" + std::to_string(k) + "] is named \"" + it.key() + "\", the record's frame " +
                   std::to_string(k) + " is " + name);
        }
        for (const char* field : {"frame", "rotated", "trimmed", "spriteSourceSize", "sourceSize"}) {
            const imageio::InputJson* got = f.Optional(*it, field);
            const imageio::InputJson& value = wanted[name][field];
            if (got == nullptr) {
                f.Fail(where + " has no \"" + field + "\"");
            }
            if (value.is_object()) {
                for (auto v = value.begin(); v != value.end(); ++v) {
                    const imageio::InputJson* part = f.Optional(*got, v.key());
                    if (part == nullptr || *part != *v) {
                        mismatch(where + "." + field + "." + v.key(), part ? *part : imageio::InputJson(), *v);
                    }
                }
            } else if (*got != value) {
                mismatch(where + "." + field, *got, value);
            }
        }
    }
}

} // namespace

imageio::RecordBytes RecordFromSheetJson(const std::string& path)
{
    const imageio::InputJson sheet = imageio::ReadJsonFile(path, kMaxSheetBytes, imageio::kMostSheetValues);
    const imageio::JsonFields f(path);
    const auto meta = sheet.is_object() ? sheet.find("meta") : sheet.end();
    if (!sheet.is_object() || meta == sheet.end() || !meta->is_object() || !meta->contains("record") ||
        !(*meta)["record"].is_string()) {
        throw Failure(kExitFile, path + ": no \"record\" in its \"meta\" (only sheets that open wrote carry it)");
    }
    const std::optional<imageio::RecordBytes> record = imageio::RecordFromText((*meta)["record"].get<std::string>());
    if (!record) {
        throw Failure(kExitFile, path + ": its \"meta\" \"record\" is not 72 hexadecimal digits");
    }
    CheckSheetAgainstRecord(f, sheet, *record);
    return *record;
}

} // namespace cli
