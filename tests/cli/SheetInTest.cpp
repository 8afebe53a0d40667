// Sprite sheets made into clips: every frame is the picture the test placed
// in the sheet, trimmed pictures back on their transparent margins, rotated
// ones turned back, in the data's order or a tag's; durations and tags go
// beside the clip; and a table of sheets that must be refused, each with
// what is wrong.

#include <fstream>

#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

constexpr int32_t kW = 6; // the frames: 6 x 4, the clip writer's pixels of frame k
constexpr int32_t kH = 4;

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint8_t* At(Picture& p, int32_t x, int32_t y) { return &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4]; }

Picture Blank(int32_t w, int32_t h)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    return p;
}

Picture FramePicture(int32_t k) { return BlockRows(k, kW, 0, kH); }

// The full frame k with only the rectangle (x, y, w, h) of its picture kept.
Picture Trimmed(int32_t k, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Picture full = FramePicture(k);
    Picture p = Blank(kW, kH);
    for (int32_t r = y; r < y + h; ++r) {
        for (int32_t c = x; c < x + w; ++c) {
            std::copy(At(full, c, r), At(full, c, r) + 4, At(p, c, r));
        }
    }
    return p;
}

// The sheet of the tests' data: 20 x 10.
//   frame 0 at (0, 0), whole;  frame 3 at (0, 5), whole;
//   frame 1's rectangle (1, 1, 4, 2) alone at (7, 0), trimmed;
//   frame 2 turned a quarter clockwise at (12, 0), 4 wide and 6 high.
Picture Sheet()
{
    Picture s = Blank(20, 10);
    for (const auto& [k, ox, oy] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{{0, 0, 0}, {3, 0, 5}}) {
        Picture f = FramePicture(k);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                std::copy(At(f, x, y), At(f, x, y) + 4, At(s, ox + x, oy + y));
            }
        }
    }
    Picture one = FramePicture(1);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            std::copy(At(one, 1 + x, 1 + y), At(one, 1 + x, 1 + y) + 4, At(s, 7 + x, y));
        }
    }
    // Clockwise: the picture's pixel (x, y) lands at (H - 1 - y, x).
    Picture two = FramePicture(2);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            std::copy(At(two, x, y), At(two, x, y) + 4, At(s, 12 + kH - 1 - y, x));
        }
    }
    return s;
}

std::string Entry(const std::string& frame, bool rotated, bool trimmed, const std::string& source, int duration)
{
    std::string e = "\"frame\": " + frame + ", \"rotated\": " + (rotated ? "true" : "false") +
                    ", \"trimmed\": " + (trimmed ? "true" : "false") + ", \"spriteSourceSize\": " + source +
                    ", \"sourceSize\": {\"w\": 6, \"h\": 4}";
    return duration > 0 ? e + ", \"duration\": " + std::to_string(duration) : e;
}

// The four frames in the order 3, 0, 2, 1, by name.
const std::vector<std::pair<std::string, std::string>> kEntries{
    {"d", Entry(R"({"x": 0, "y": 5, "w": 6, "h": 4})", false, false, R"({"x": 0, "y": 0, "w": 6, "h": 4})", 40)},
    {"a", Entry(R"({"x": 0, "y": 0, "w": 6, "h": 4})", false, false, R"({"x": 0, "y": 0, "w": 6, "h": 4})", 50)},
    {"c", Entry(R"({"x": 12, "y": 0, "w": 6, "h": 4})", true, false, R"({"x": 0, "y": 0, "w": 6, "h": 4})", 60)},
    {"b", Entry(R"({"x": 7, "y": 0, "w": 4, "h": 2})", false, true, R"({"x": 1, "y": 1, "w": 4, "h": 2})", 70)},
};

std::string Hash(bool durations)
{
    std::string s = "{\"frames\": {";
    for (size_t i = 0; i < kEntries.size(); ++i) {
        std::string e = kEntries[i].second;
        if (!durations) {
            e = e.substr(0, e.rfind(", \"duration\""));
        }
        s += (i ? ", " : "") + ("\"" + kEntries[i].first + "\": {" + e + "}");
    }
    return s + "}, \"meta\": {\"image\": \"sheet.png\", \"size\": {\"w\": 20, \"h\": 10}}}";
}

std::string Array(const std::string& meta)
{
    std::string s = "{\"frames\": [";
    for (size_t i = 0; i < kEntries.size(); ++i) {
        s += (i ? ", " : "") + ("{\"filename\": \"" + kEntries[i].first + "\", " + kEntries[i].second + "}");
    }
    return s + "], " + meta + "}";
}

const char* kAsepriteMeta = R"("meta": {"app": "http://www.aseprite.org/", "image": "sheet.png",
    "size": {"w": 20, "h": 10}, "frameTags": [{"name": "walk", "from": 1, "to": 3, "direction": "reverse"},
    {"name": "bounce", "from": 0, "to": 2, "direction": "pingpong"}], "layers": []},
    "animations": {"run": ["b", "a", "b"]})";

struct SheetCase {
    const char* name;
    std::string json;
    std::vector<std::string> options;
    std::vector<int32_t> order; // indexes into kEntries
    std::string timing;         // the sidecar written, or empty: none
};

class SheetIn : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetIn, FramesAreThePicturesPlacedInTheSheet)
{
    const SheetCase& c = GetParam();
    const std::string dir = FreshDirectory(std::string("sheet-in-") + c.name);
    WritePicture(dir + "/sheet.png", Sheet());
    std::ofstream(dir + "/sheet.json") << c.json;
    std::vector<std::string> arguments{"new", dir + "/c.cdl", "--from-sheet", dir + "/sheet.png", "--sheet-json",
                                       dir + "/sheet.json"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    RunResult r = RunProgram(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(ReadTrailerSize(dir + "/c.cdl").frames, static_cast<int32_t>(c.order.size()));
    r = RunProgram({"frames", dir + "/c.cdl", dir + "/f"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Picture> expected{FramePicture(3), FramePicture(0), FramePicture(2), Trimmed(1, 1, 1, 4, 2)};
    for (size_t i = 0; i < c.order.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f/frame-%04zu.png", i);
        EXPECT_EQ(ReadPicture(dir + name).rgba, expected[static_cast<size_t>(c.order[i])].rgba) << c.name << " " << i;
    }
    if (c.timing.empty()) {
        EXPECT_FALSE(Exists(dir + "/c.cdl.json"));
    } else {
        EXPECT_EQ(Slurp(dir + "/c.cdl.json"), c.timing + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SheetIn,
    ::testing::Values(
        SheetCase{"hash", Hash(false), {}, {0, 1, 2, 3}, ""},
        SheetCase{"array", Array(R"("meta": {})"), {}, {0, 1, 2, 3},
                  R"({"cadreluneTiming":1,"frameCount":4,"durations":[40,50,60,70],"tags":[]})"},
        SheetCase{"aseprite", Array(kAsepriteMeta), {}, {0, 1, 2, 3},
                  R"({"cadreluneTiming":1,"frameCount":4,"durations":[40,50,60,70],"tags":[{"name":"walk","from":1,)"
                  R"("to":3,"direction":"reverse"},{"name":"bounce","from":0,"to":2,"direction":"pingpong"}]})"},
        SheetCase{"tag_reverse", Array(kAsepriteMeta), {"--tag", "walk"}, {3, 2, 1},
                  R"({"cadreluneTiming":1,"frameCount":3,"durations":[70,60,50],"tags":[{"name":"walk","from":0,)"
                  R"("to":2,"direction":"forward"}]})"},
        SheetCase{"tag_pingpong", Array(kAsepriteMeta), {"--tag", "bounce"}, {0, 1, 2, 1},
                  R"({"cadreluneTiming":1,"frameCount":4,"durations":[40,50,60,50],"tags":[{"name":"bounce",)"
                  R"("from":0,"to":3,"direction":"forward"}]})"},
        SheetCase{"animation", Array(kAsepriteMeta), {"--tag", "run"}, {3, 1, 3},
                  R"({"cadreluneTiming":1,"frameCount":3,"durations":[70,50,70],"tags":[{"name":"run","from":0,)"
                  R"("to":2,"direction":"forward"}]})"}),
    [](const ::testing::TestParamInfo<SheetCase>& i) { return std::string(i.param.name); });

TEST(SheetIn, PlainGridOfCells)
{
    const std::string dir = FreshDirectory("sheet-in-grid");
    Picture s = Blank(12, 8);
    for (int32_t k = 0; k < 4; ++k) {
        Picture f = FramePicture(k);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                std::copy(At(f, x, y), At(f, x, y) + 4, At(s, k % 2 * kW + x, k / 2 * kH + y));
            }
        }
    }
    WritePicture(dir + "/grid.png", s);
    RunResult r = RunProgram({"new", dir + "/c.cdl", "--from-sheet", dir + "/grid.png", "--cell", "6x4", "--count",
                              "3", "--separator", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const TrailerSize t = ReadTrailerSize(dir + "/c.cdl");
    EXPECT_EQ(t.frames, 3);
    EXPECT_EQ(t.separator, 1);
    r = RunProgram({"frames", dir + "/c.cdl", dir + "/f"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int32_t k = 0; k < 3; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/f/frame-%04d.png", static_cast<int>(k));
        EXPECT_EQ(ReadPicture(dir + name).rgba, FramePicture(k).rgba) << k;
    }
}

TEST(SheetIn, RefusalsSayWhatIsWrong)
{
    const std::string dir = FreshDirectory("sheet-in-refused");
    WritePicture(dir + "/sheet.png", Sheet());
    const std::string whole = R"("spriteSourceSize": {"x": 0, "y": 0, "w": 6, "h": 4}, "sourceSize": {"w": 6, "h": 4})";
    const auto one = [&](const std::string& frame, const std::string& rest = "") {
        return "{\"frame\": " + frame + ", " + (rest.empty() ? whole : rest) + "}";
    };
    struct Case {
        std::string json; // empty: --cell with the options
        std::vector<std::string> options;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"{\"frames\": {\"a\": " + one(R"({"x": 16, "y": 0, "w": 6, "h": 4})") + "}}", {},
              "frames[\"a\"].frame (16, 0, 6 x 4) is outside the 20 x 10 image"},
             {"{\"frames\": {\"a\": " + one(R"({"x": 12, "y": 0, "w": 6, "h": 4})", R"("rotated": true, )" + whole) +
                  ", \"b\": " + one(R"({"x": 0, "y": 7, "w": 6, "h": 4})") + "}}",
              {}, "frames[\"b\"].frame (0, 7, 6 x 4) is outside"},
             {"{\"frames\": {\"a\": " + one(R"({"x": 0, "y": 0, "w": 6, "h": 4})") + ", \"b\": " +
                  one(R"({"x": 3, "y": 2, "w": 6, "h": 4})") + "}}",
              {}, "frames \"a\" and \"b\" overlap"},
             {"{\"frames\": [" + one(R"({"x": 0, "y": 0, "w": 6, "h": 4})") + ", " +
                  one(R"({"x": 7, "y": 0, "w": 4, "h": 2})",
                      R"("spriteSourceSize": {"x": 0, "y": 0, "w": 4, "h": 2}, "sourceSize": {"w": 4, "h": 2})") +
                  "]}",
              {}, "frames[1] is a 4 x 2 frame among frames of 6 x 4"},
             {"{\"frames\": {\"a\": " + one(R"({"x": 7, "y": 0, "w": 4, "h": 2})",
                                           R"("trimmed": true, "spriteSourceSize": {"x": 3, "y": 1, "w": 4, "h": 2},
                                           "sourceSize": {"w": 6, "h": 4})") + "}}",
              {}, "spriteSourceSize (3, 1, 4 x 2) is not inside its sourceSize 6 x 4"},
             {"{\"frames\": {\"a\": " + one(R"({"x": 0, "y": 0, "w": 6, "h": 4})") +
                  "}, \"meta\": {\"size\": {\"w\": 40, \"h\": 10}}}",
              {}, "meta.size is 40 x 10, the image 20 x 10"},
             {"{\"frames\": {\"a\": " + one(R"({"x": 0, "y": 0, "w": 6, "h": "4"})") + "}}", {},
              "frames[\"a\"].frame.h is \"4\", not a whole number"},
             {"{\"frames\": {}}", {}, "\"frames\" is neither a hash nor an array of frames, or it is empty"},
             {"{\"meta\": {}}", {}, "has no \"frames\""},
             {"{\"frames\": {\"a\": " + one(R"({"x": 0, "y": 0, "w": 6, "h": 4})") + "}}", {"--tag", "walk"},
              "--tag walk: " },
             {"", {"--cell", "10x5", "--count", "5"}, "--count 5: " + dir + "/sheet.png holds 4 cells of 10 x 5"},
             {"", {"--cell", "7x4"}, "a 20 x 10 image is not a whole number of 7 x 4 cells"},
             {"", {"--cell", "6"}, "6 is not WIDTHxHEIGHT"},
         }) {
        std::vector<std::string> arguments{"new", dir + "/c.cdl", "--from-sheet", dir + "/sheet.png"};
        if (!c.json.empty()) {
            std::ofstream(dir + "/s.json") << c.json;
            arguments.insert(arguments.end(), {"--sheet-json", dir + "/s.json"});
        }
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = RunProgram(arguments);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
        EXPECT_FALSE(Exists(dir + "/c.cdl"));
    }
}

} // namespace
} // namespace cli_tests
