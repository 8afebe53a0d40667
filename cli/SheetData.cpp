#include "cli/SheetData.h"

#include <algorithm>
#include <map>
#include <queue>

#include "cli/ExitCodes.h"
#include "format/TrailerCheck.h"

namespace cli {

namespace {

// A sheet is at most a few hundred bytes per frame.
constexpr int64_t kMostSheetBytes = int64_t{16} << 20;
constexpr int64_t kMostCoordinate = int64_t{1} << 30;

SheetRect Rect(const imageio::JsonFields& f, const imageio::InputJson& at, const std::string& where, const std::string& name,
               bool size)
{
    const imageio::InputJson& r = f.Member(at, where, name);
    const std::string w = where + "." + name;
    SheetRect rect;
    if (!size) {
        rect.x = f.Integer(f.Member(r, w, "x"), w + ".x", 0, kMostCoordinate);
        rect.y = f.Integer(f.Member(r, w, "y"), w + ".y", 0, kMostCoordinate);
    }
    rect.w = f.Integer(f.Member(r, w, "w"), w + ".w", 1, 32767);
    rect.h = f.Integer(f.Member(r, w, "h"), w + ".h", 0, 32767);
    return rect;
}

std::string Size(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

SheetFrame ReadFrame(const imageio::JsonFields& f, const imageio::InputJson& entry, const std::string& where, std::string name)
{
    SheetFrame frame;
    frame.name = std::move(name);
    frame.frame = Rect(f, entry, where, "frame", false);
    if (const imageio::InputJson* r = f.Optional(entry, "rotated")) {
        frame.rotated = f.Boolean(*r, where + ".rotated");
    }
    if (const imageio::InputJson* t = f.Optional(entry, "trimmed")) {
        frame.trimmed = f.Boolean(*t, where + ".trimmed");
    }
    frame.spriteSourceSize = {0, 0, frame.frame.w, frame.frame.h};
    frame.sourceW = frame.frame.w;
    frame.sourceH = frame.frame.h;
    if (f.Optional(entry, "spriteSourceSize") != nullptr) {
        frame.spriteSourceSize = Rect(f, entry, where, "spriteSourceSize", false);
    }
    if (f.Optional(entry, "sourceSize") != nullptr) {
        const SheetRect s = Rect(f, entry, where, "sourceSize", true);
        frame.sourceW = s.w;
        frame.sourceH = s.h;
    }
    if (const imageio::InputJson* d = f.Optional(entry, "duration")) {
        frame.durationMs = static_cast<int32_t>(f.Integer(*d, where + ".duration", 1, imageio::kLongestFrameMs));
    }
    // The picture goes whole into the full frame, at the size it has in the image.
    const SheetRect& s = frame.spriteSourceSize;
    if (s.w != frame.frame.w || s.h != frame.frame.h) {
        f.Fail(where + ".spriteSourceSize is " + Size(s.w, s.h) + ", its frame " + Size(frame.frame.w, frame.frame.h));
    }
    if (s.x + s.w > frame.sourceW || s.y + s.h > frame.sourceH) {
        f.Fail(where + ".spriteSourceSize (" + std::to_string(s.x) + ", " + std::to_string(s.y) + ", " + Size(s.w, s.h) +
               ") is not inside its sourceSize " + Size(frame.sourceW, frame.sourceH));
    }
    if (!frame.trimmed && (s.x != 0 || s.y != 0 || frame.sourceW != s.w || frame.sourceH != s.h)) {
        f.Fail(where + " is not trimmed, yet its spriteSourceSize is not the whole sourceSize");
    }
    return frame;
}

// The rectangles a frame takes in the image, w x h or, rotated, h x w.
SheetRect Footprint(const SheetFrame& f)
{
    return f.rotated ? SheetRect{f.frame.x, f.frame.y, f.frame.h, f.frame.w} : f.frame;
}

// Frames may share one rectangle (a sheet tool's merged duplicates) but not
// overlap otherwise: a sweep down the image, keeping the rectangles that
// cross the current row by their left edge, finds any overlap in n log n.
void CheckOverlaps(const imageio::JsonFields& f, const std::vector<SheetFrame>& frames)
{
    std::vector<size_t> byTop(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        byTop[i] = i;
    }
    std::sort(byTop.begin(), byTop.end(),
              [&](size_t a, size_t b) { return Footprint(frames[a]).y < Footprint(frames[b]).y; });
    std::map<int64_t, size_t> across; // left edge -> frame, for rectangles crossing the row
    using Ending = std::pair<int64_t, int64_t>; // bottom, left edge
    std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings;
    for (const size_t i : byTop) {
        const SheetRect r = Footprint(frames[i]);
        if (r.h == 0) {
            continue;
        }
        while (!endings.empty() && endings.top().first <= r.y) {
            across.erase(endings.top().second);
            endings.pop();
        }
        auto next = across.lower_bound(r.x);
        const auto clash = [&](std::map<int64_t, size_t>::iterator it) {
            const SheetRect o = Footprint(frames[it->second]);
            if (o == r) {
                return false;
            }
            return o.x < r.x + r.w && r.x < o.x + o.w;
        };
        std::map<int64_t, size_t>::iterator hit = across.end();
        if (next != across.end() && clash(next)) {
            hit = next;
        } else if (next != across.begin() && clash(std::prev(next))) {
            hit = std::prev(next);
        }
        if (hit != across.end()) {
            f.Fail("frames \"" + frames[hit->second].name + "\" and \"" + frames[i].name +
                   "\" overlap in the image without being the same rectangle");
        }
        if (next != across.end() && Footprint(frames[next->second]) == r) {
            continue; // the same rectangle as one already kept
        }
        across[r.x] = i;
        endings.push({r.y + r.h, r.x});
    }
}

std::vector<imageio::FrameTag> ReadTags(const imageio::JsonFields& f, const imageio::InputJson& meta, int32_t frames)
{
    std::vector<imageio::FrameTag> tags;
    const imageio::InputJson* list = f.Optional(meta, "frameTags");
    if (list == nullptr) {
        return tags;
    }
    if (!list->is_array() || list->size() > imageio::kMostTags) {
        f.Fail("meta.frameTags is not an array of at most " + std::to_string(imageio::kMostTags) + " tags");
    }
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string where = "meta.frameTags[" + std::to_string(i) + "]";
        const imageio::InputJson& t = (*list)[i];
        imageio::FrameTag tag;
        tag.name = f.Text(f.Member(t, where, "name"), where + ".name", imageio::kLongestTagName);
        tag.from = static_cast<int32_t>(f.Integer(f.Member(t, where, "from"), where + ".from", 0, frames - 1));
        tag.to = static_cast<int32_t>(f.Integer(f.Member(t, where, "to"), where + ".to", tag.from, frames - 1));
        if (const imageio::InputJson* d = f.Optional(t, "direction")) {
            tag.direction = f.Text(*d, where + ".direction", 32);
        }
        if (tag.direction == "pingpong_reverse") {
            tag.direction = "pingpong";
        }
        if (tag.direction != "forward" && tag.direction != "reverse" && tag.direction != "pingpong") {
            f.Fail(where + ".direction is \"" + tag.direction + "\" (forward, reverse or pingpong)");
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

void ReadAnimations(const imageio::JsonFields& f, SheetData& sheet, const std::map<std::string, int32_t>& byName)
{
    const imageio::InputJson* animations = f.Optional(sheet.json, "animations");
    if (animations == nullptr) {
        return;
    }
    if (!animations->is_object() || animations->size() > imageio::kMostTags) {
        f.Fail("\"animations\" is not an object of at most " + std::to_string(imageio::kMostTags) + " animations");
    }
    for (auto it = animations->begin(); it != animations->end(); ++it) {
        const std::string where = "animations." + it.key();
        if (!it->is_array() || it->size() > static_cast<size_t>(cadrelune::kMostFramesWritten)) {
            f.Fail(where + " is not an array of frame names");
        }
        std::vector<int32_t> order;
        for (size_t i = 0; i < it->size(); ++i) {
            const std::string name = f.Text((*it)[i], where + "[" + std::to_string(i) + "]", 4096);
            const auto found = byName.find(name);
            if (found == byName.end()) {
                f.Fail(where + "[" + std::to_string(i) + "] names \"" + name + "\", which is not a frame");
            }
            order.push_back(found->second);
        }
        sheet.animations.emplace_back(it.key(), std::move(order));
    }
}

} // namespace

SheetData ReadSheetData(const std::string& path, int64_t imageWidth, int64_t imageHeight)
{
    SheetData sheet;
    sheet.json = imageio::ReadJsonFile(path, kMostSheetBytes, imageio::kMostSheetValues);
    const imageio::JsonFields f(path);
    if (!sheet.json.is_object()) {
        f.Fail("not sprite-sheet data (not a JSON object)");
    }
    const imageio::InputJson& list = f.Member(sheet.json, "the sheet data", "frames");
    if (!(list.is_object() || list.is_array()) || list.empty()) {
        f.Fail("\"frames\" is neither a hash nor an array of frames, or it is empty");
    }
    if (list.size() > static_cast<size_t>(cadrelune::kMostFramesWritten)) {
        f.Fail("more than " + std::to_string(cadrelune::kMostFramesWritten) + " frames");
    }
    std::map<std::string, int32_t> byName;
    int32_t index = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++index) {
        std::string name;
        std::string where;
        if (list.is_object()) {
            name = it.key();
            where = "frames[\"" + name + "\"]";
        } else {
            where = "frames[" + std::to_string(index) + "]";
            const imageio::InputJson* filename = f.Optional(*it, "filename");
            name = filename != nullptr ? f.Text(*filename, where + ".filename", 4096) : std::to_string(index);
        }
        sheet.frames.push_back(ReadFrame(f, *it, where, name));
        byName.emplace(name, index);
        const SheetFrame& first = sheet.frames.front();
        const SheetFrame& frame = sheet.frames.back();
        if (frame.sourceW != first.sourceW || frame.sourceH != first.sourceH) {
            f.Fail(where + " is a " + Size(frame.sourceW, frame.sourceH) + " frame among frames of " +
                   Size(first.sourceW, first.sourceH) + " (" + first.name + "); a clip's frames are of one size");
        }
        const SheetRect r = Footprint(frame);
        if (imageWidth > 0 && (r.x + r.w > imageWidth || r.y + r.h > imageHeight)) {
            f.Fail(where + ".frame (" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + Size(r.w, r.h) +
                   (frame.rotated ? " as rotated" : "") + ") is outside the " + Size(imageWidth, imageHeight) +
                   " image");
        }
    }
    CheckOverlaps(f, sheet.frames);
    if (const imageio::InputJson* meta = f.Optional(sheet.json, "meta")) {
        sheet.tags = ReadTags(f, *meta, static_cast<int32_t>(sheet.frames.size()));
        if (const imageio::InputJson* size = f.Optional(*meta, "size"); size != nullptr && imageWidth > 0) {
            const SheetRect s = Rect(f, *meta, "meta", "size", true);
            if (s.w != imageWidth || s.h != imageHeight) {
                f.Fail("meta.size is " + Size(s.w, s.h) + ", the image " + Size(imageWidth, imageHeight));
            }
        }
    }
    ReadAnimations(f, sheet, byName);
    return sheet;
}

std::vector<int32_t> TagOrder(const SheetData& sheet, const std::string& name, const std::string& path)
{
    std::vector<int32_t> order;
    for (const imageio::FrameTag& tag : sheet.tags) {
        if (tag.name != name) {
            continue;
        }
        for (int32_t k = tag.from; k <= tag.to; ++k) {
            order.push_back(k);
        }
        if (tag.direction == "reverse") {
            std::reverse(order.begin(), order.end());
        } else if (tag.direction == "pingpong") {
            for (int32_t k = tag.to - 1; k > tag.from; --k) {
                order.push_back(k);
            }
        }
        return order;
    }
    for (const auto& [animation, frames] : sheet.animations) {
        if (animation == name) {
            return frames;
        }
    }
    std::string names;
    for (const imageio::FrameTag& tag : sheet.tags) {
        names += (names.empty() ? "" : ", ") + tag.name;
    }
    for (const auto& animation : sheet.animations) {
        names += (names.empty() ? "" : ", ") + animation.first;
    }
    throw Failure(kExitUsage, "--tag " + name + ": " + path + " has no tag or animation of that name" +
                                  (names.empty() ? " (it has none)" : " (it has " + names + ")"));
}

} // namespace cli
