// Sheet data in the forms engines read: the image named from the JSON's own
// folder, Aseprite's durations, tags and layers, PixiJS's animations; and
// save --like refusing sheet data that no longer matches its record, naming
// the field and both values.

#include <fstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {
namespace {

nlohmann::ordered_json ReadJson(const std::string& path)
{
    std::ifstream in(path);
    return nlohmann::ordered_json::parse(in);
}

TEST(SheetFormat, TheImageIsNamedFromTheJsonsFolder)
{
    const std::string dir = FreshDirectory("sheet-image-path");
    testing_support::WriteClip(dir + "/c.cdl", testing_support::Clip(2, 3, 2, 0));
    Shell("mkdir -p '" + dir + "/img' '" + dir + "/j/deep'");
    struct Case {
        std::string image;
        std::string json;
        const char* named;
    };
    for (const Case& c : std::vector<Case>{{dir + "/img/s.png", dir + "/j/s.json", "../img/s.png"},
                                           {dir + "/img/s.png", dir + "/img/s.json", "s.png"},
                                           {dir + "/img/s.png", dir + "/j/deep/s.json", "../../img/s.png"},
                                           {dir + "/s.png", dir + "/j/../j/./s.json", "../s.png"}}) {
        const RunResult r = RunProgram({"open", dir + "/c.cdl", c.image, "--sheet-json", c.json});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadJson(c.json)["meta"]["image"], c.named) << c.json;
    }
    // Relative names on the command line are resolved the same way.
    const std::string out = dir + "/out.txt";
    ASSERT_EQ(Shell("cd '" + dir + "' && '" CADRELUNE_PROGRAM "' open c.cdl img/r.png --sheet-json j/r.json 2> '" +
                    out + "'"),
              0);
    EXPECT_EQ(ReadJson(dir + "/j/r.json")["meta"]["image"], "../img/r.png");
}

TEST(SheetFormat, AsepriteAndPixiCarryDurationsTagsAndAnimations)
{
    const std::string dir = FreshDirectory("sheet-formats");
    testing_support::WriteClip(dir + "/walk.cdl", testing_support::Clip(3, 3, 2, 1));
    std::ofstream(dir + "/walk.cdl.json") << R"({"cadreluneTiming": 1, "frameCount": 3, "durations": [30, 60, 90],
        "tags": [{"name": "back", "from": 1, "to": 2, "direction": "reverse"}]})";
    RunResult r = RunProgram({"open", dir + "/walk.cdl", dir + "/a.png", "--sheet-json", dir + "/a.json",
                              "--sheet-format", "aseprite"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    nlohmann::ordered_json a = ReadJson(dir + "/a.json");
    ASSERT_EQ(a["frames"].size(), 3u);
    EXPECT_EQ(a["frames"][1]["duration"], 60);
    EXPECT_EQ(a["frames"][2]["filename"], "2"); // Aseprite's "{frame}" names
    EXPECT_EQ(a["meta"]["frameTags"], nlohmann::ordered_json::parse(
                                          R"([{"name": "back", "from": 1, "to": 2, "direction": "reverse"}])"));
    EXPECT_EQ(a["meta"]["layers"], nlohmann::ordered_json::array());

    r = RunProgram({"open", dir + "/walk.cdl", dir + "/p.png", "--sheet-json", dir + "/p.json", "--sheet-format",
                    "pixi"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    nlohmann::ordered_json p = ReadJson(dir + "/p.json");
    EXPECT_EQ(p["animations"]["walk"],
              nlohmann::ordered_json::parse(R"(["frame-0000.png", "frame-0001.png", "frame-0002.png"])"));
    EXPECT_EQ(p["animations"]["back"], nlohmann::ordered_json::parse(R"(["frame-0002.png", "frame-0001.png"])"));

    // --fps stands for the timing; the sheet reads back as the same clip.
    r = RunProgram({"open", dir + "/walk.cdl", dir + "/a.png", "--sheet-json", dir + "/a.json", "--sheet-format",
                    "aseprite", "--fps", "20"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadJson(dir + "/a.json")["frames"][0]["duration"], 50);
    r = RunProgram({"new", dir + "/back.cdl", "--from-sheet", dir + "/a.png", "--sheet-json", dir + "/a.json",
                    "--separator", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram({"frames", dir + "/back.cdl", dir + "/fb", "--with-separators"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram({"frames", dir + "/walk.cdl", dir + "/fw"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The picture rows come back; the separators are the colour rule's.
    r = RunProgram({"frames", dir + "/back.cdl", dir + "/fp"});
    EXPECT_EQ(testing_support::ReadFile(dir + "/fp/frame-0001.png"), testing_support::ReadFile(dir + "/fw/frame-0001.png"));
}

TEST(SheetFormat, SaveLikeRefusesSheetDataThatNoLongerMatchesItsRecord)
{
    const std::string dir = FreshDirectory("sheet-like-checked");
    testing_support::WriteClip(dir + "/c.cdl", testing_support::Clip(3, 4, 2, 1));
    RunResult r = RunProgram({"open", dir + "/c.cdl", dir + "/s.png", "--sheet-json", dir + "/s.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::ordered_json original = ReadJson(dir + "/s.json");
    struct Case {
        const char* name;
        std::function<void(nlohmann::ordered_json&)> edit;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"x", [](auto& j) { j["frames"]["frame-0001.png"]["frame"]["x"] = 5; },
              "frames[1] (frame-0001.png).frame.x is 5, the record's grid gives 0"},
             {"h", [](auto& j) { j["frames"]["frame-0002.png"]["frame"]["h"] = 3; },
              "frames[2] (frame-0002.png).frame.h is 3, the record's grid gives 2"},
             {"rotated", [](auto& j) { j["frames"]["frame-0000.png"]["rotated"] = true; },
              "frames[0] (frame-0000.png).rotated is true, the record's grid gives false"},
             {"frameSize", [](auto& j) { j["meta"]["frameSize"]["w"] = 5; }, "meta.frameSize is {\"w\":5,\"h\":2}"},
             {"frameCount", [](auto& j) { j["meta"]["frameCount"] = 4; }, "meta.frameCount is 4, the record's grid gives 3"},
             {"separatorRows", [](auto& j) { j["meta"]["separatorRows"] = 0; },
              "meta.separatorRows is 0, the record's grid gives 1"},
             {"one less", [](auto& j) { j["frames"].erase("frame-0002.png"); }, "\"frames\" holds 2 frames, the record 3"},
             {"renamed",
              [](auto& j) {
                  auto f = j["frames"]["frame-0001.png"];
                  j["frames"].erase("frame-0001.png");
                  j["frames"]["zz"] = f;
              },
              "frames[1] is named \"frame-0002.png\", the record's frame 1 is frame-0001.png"},
             {"no frames", [](auto& j) { j.erase("frames"); }, "has no \"frames\""},
         }) {
        nlohmann::ordered_json edited = original;
        c.edit(edited);
        std::ofstream(dir + "/e.json") << edited.dump();
        r = RunProgram({"save", dir + "/s.png", dir + "/out.cdl", "--like", dir + "/e.json"});
        EXPECT_EQ(r.exitCode, 4) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(Exists(dir + "/out.cdl"));
    }
    r = RunProgram({"save", dir + "/s.png", dir + "/out.cdl", "--like", dir + "/s.json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(SheetFormat, SaveLikeRefusesSheetDataWhoseRecordDescribesNoGrid)
{
    const std::string dir = FreshDirectory("sheet-like-no-grid");
    testing_support::WriteClip(dir + "/c.cdl", testing_support::Clip(3, 4, 2, 1));
    RunResult r = RunProgram({"open", dir + "/c.cdl", dir + "/s.png", "--sheet-json", dir + "/s.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    nlohmann::ordered_json edited = ReadJson(dir + "/s.json");
    // The record's text is its 36 bytes in memory order: gridColumns is the
    // 16-bit field at offset 24, hexadecimal digits 48 to 51.
    std::string record = edited["meta"]["record"].get<std::string>();
    ASSERT_EQ(record.size(), 72u);
    record.replace(48, 4, "0000");
    edited["meta"]["record"] = record;
    std::ofstream(dir + "/e.json") << edited.dump();
    r = RunProgram({"save", dir + "/s.png", dir + "/out.cdl", "--like", dir + "/e.json"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("cannot be saved: "), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir + "/out.cdl"));
}

} // namespace
} // namespace cli_tests
