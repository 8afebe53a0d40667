// Sprite-sheet data beside an opened image, read back by a JSON library and
// by save; and open and save over many files at once.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "ImageBytes.h"
#include "PictureFiles.h"
#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {
namespace {

using testing_support::ClipShape;

// One clip to open and the form of sheet asked for: array true adds --sheet-array. The name ends
// up in both the test's name and its directory, so it must be unique and hold just letters, digits
// and underscores.
struct SheetCase {
    const char* name;
    ClipShape shape;
    bool array;
};

// Both forms of sheet go through one test body, so the rectangles are held to the same numbers in
// each.
class SheetJson : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetJson, RectanglesAreTheGridsCellsAndTheRecordSavesTheClip)
{
    const ClipShape s = GetParam().shape;
    const std::string dir = FreshDirectory(std::string("sheet-") + GetParam().name);
    testing_support::WriteClip(dir + "/clip.cdl", s);
    std::vector<std::string> arguments{"open", dir + "/clip.cdl", dir + "/sheet.png", "--sheet-json",
                                       dir + "/sheet.json"};
    if (GetParam().array) {
        // With the option, "frames" is a JSON array in frame order and each entry carries its
        // "filename"; without it, "frames" is an object keyed by those names.
        arguments.push_back("--sheet-array");
    }
    RunResult r = RunProgram(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const std::vector<uint8_t> text = testing_support::ReadFile(dir + "/sheet.json");
    // parse throws on malformed text and at() throws on an absent key, so either one fails the
    // test without a check of its own.
    const nlohmann::json sheet = nlohmann::json::parse(text.begin(), text.end());
    // A cell is as high as the frame and its separator rows together, and that sum decides the
    // grid. For 6999 + 1 it is 7000 rows.
    const int32_t blockRows = s.frameHeight + s.separatorRows;
    const Grid g = ReaderGrid(s.frameCount, blockRows);
    const nlohmann::json& frames = sheet.at("frames");
    // Grid cells left empty after the last frame get no entry: the count is that of the frames,
    // not rows times columns.
    ASSERT_EQ(frames.size(), static_cast<size_t>(s.frameCount));
    for (int32_t k = 0; k < s.frameCount; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", k);
        const nlohmann::json& entry = GetParam().array ? frames.at(static_cast<size_t>(k)) : frames.at(name);
        if (GetParam().array) {
            // The separator rows count in y but not in h. With width 3, blocks of 7000 rows and
            // three columns, frame 5 is in column 2 of row 1, so x = 2 * 13 = 26 and y = 7000,
            // while h stays 6999.
            EXPECT_EQ(entry.at("filename"), name);
        }
        // Frames fill the grid row by row; columns are frameWidth + 10 apart.
        const nlohmann::json expected = {{"x", k % g.columns * (s.frameWidth + 10)},
                                         {"y", k / g.columns * blockRows},
                                         {"w", s.frameWidth},
                                         {"h", s.frameHeight}};
        EXPECT_EQ(entry.at("frame"), expected) << name;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(entry.at("sourceSize"), (nlohmann::json{{"w", s.frameWidth}, {"h", s.frameHeight}}));
        EXPECT_EQ(entry.at("rotated"), false);
    }
    const nlohmann::json& meta = sheet.at("meta");
    EXPECT_EQ(meta.at("image"), "sheet.png");
    // The gap of 10 lies between columns, not after the last, hence the - 10: three columns of
    // width 3 give 3 * 13 - 10 = 29. Separator rows below the last row of cells do count in the
    // height.
    EXPECT_EQ(meta.at("size"),
              (nlohmann::json{{"w", g.columns * (s.frameWidth + 10) - 10}, {"h", g.rows * blockRows}}));
    EXPECT_EQ(meta.at("frameSize"), (nlohmann::json{{"w", s.frameWidth}, {"h", s.frameHeight}}));
    EXPECT_EQ(meta.at("separatorRows"), s.separatorRows);
    EXPECT_EQ(meta.at("frameCount"), s.frameCount);
    EXPECT_EQ(meta.at("pitch").at("y"), blockRows);
    // A single column has no neighbour to measure a distance to, so the horizontal pitch is left
    // unchecked there.
    if (g.columns > 1) {
        EXPECT_EQ(meta.at("pitch").at("x"), s.frameWidth + 10);
    }
    // Just the length is checked here; the save with --like below shows that the content is enough
    // to rebuild the clip.
    EXPECT_EQ(meta.at("record").get<std::string>().size(), 72u);

    // An editor that keeps no text chunks: the sheet stands in for the record.
    WritePicture(dir + "/edited.png", ReadPicture(dir + "/sheet.png"));
    // Without a record the save must fail and point to the option that helps. The same command
    // with --like then succeeds, so the sheet alone makes the difference.
    r = RunProgram({"save", dir + "/edited.png", dir + "/saved.cdl"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("--like SHEET.json"), std::string::npos) << r.err;
    r = RunProgram({"save", dir + "/edited.png", dir + "/saved.cdl", "--like", dir + "/sheet.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"),
              SavedClipBytes(s, static_cast<int16_t>(g.rows), static_cast<int16_t>(g.columns)));
}

// "array" repeats the shape of "columns_with_empty_cells" so that both forms meet several columns.
// "separators_only" has frames of height 0: its rectangles have h 0 but still lie 4 rows apart.
INSTANTIATE_TEST_SUITE_P(Shapes, SheetJson,
                         ::testing::Values(SheetCase{"one_column", testing_support::Clip(3, 4, 2, 1), false},
                                           SheetCase{"columns_with_empty_cells",
                                                     testing_support::Clip(10, 3, 6999, 1), false},
                                           SheetCase{"array", testing_support::Clip(10, 3, 6999, 1), true},
                                           SheetCase{"separators_only", testing_support::Clip(2, 3, 0, 4), true}),
                         [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

// A plain TEST can share the name SheetJson because the parameterised tests are registered as
// Shapes/SheetJson.
TEST(SheetJson, ASheetWithoutItsRecordIsRefusedByName)
{
    const std::string dir = FreshDirectory("sheet-refused");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(2, 3, 2, 0));
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/a.png"}).exitCode, 0);
    // In turn: valid JSON with no record, a record of 4 characters where a real one has 72, and
    // text that is not JSON. The image comes straight from open, so the refusal is due to the
    // sheet.
    for (const std::string& json : {std::string(R"({"frames": {}, "meta": {"app": "other"}})"),
                                    std::string(R"({"meta": {"record": "12ab"}})"), std::string("{ not json")}) {
        testing_support::WriteFile(dir + "/sheet.json", std::vector<uint8_t>(json.begin(), json.end()));
        const RunResult r = RunProgram({"save", dir + "/a.png", dir + "/b.cdl", "--like", dir + "/sheet.json"});
        EXPECT_EQ(r.exitCode, 4) << json;
        EXPECT_NE(r.err.find("sheet.json"), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(dir + "/b.cdl"));
    }
}

// Sheet data that goes past what any sheet holds is refused for what it
// is: deeper than any sheet, or more values than sheet data of the most
// frames a save writes can have, even with a record in its "meta".
TEST(SheetJson, ADocumentPastAnySheetIsRefusedForWhatItIs)
{
    const std::string dir = FreshDirectory("sheet-past-any");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(2, 3, 2, 0));
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/a.png", "--sheet-json", dir + "/sheet.json"}).exitCode,
              0);
    const std::vector<uint8_t> sheet = testing_support::ReadFile(dir + "/sheet.json");
    const std::string record = nlohmann::json::parse(sheet.begin(), sheet.end()).at("meta").at("record");
    std::string manyValues = R"({"meta": {"record": ")" + record + R"("}, "frames": [0)";
    for (int i = 0; i < 1'100'000; ++i) {
        manyValues += ",0";
    }
    manyValues += "]}";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {std::string(1 << 20, '['), "nested more than 16 deep"},
        {manyValues, "values such data can hold"},
    };
    for (const auto& c : cases) {
        testing_support::WriteFile(dir + "/past.json", std::vector<uint8_t>(c.text.begin(), c.text.end()));
        const RunResult r = RunProgram({"save", dir + "/a.png", dir + "/b.cdl", "--like", dir + "/past.json"});
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(dir + "/b.cdl"));
    }
}

TEST(Batch, OneBadClipAmongGoodOnesFailsAloneAndSetsTheExitCode)
{
    const std::string dir = FreshDirectory("batch");
    const std::vector<ClipShape> shapes = {testing_support::Clip(3, 4, 2, 1), testing_support::Clip(1, 2, 2, 0),
                                           testing_support::Clip(5, 3, 1, 2)};
    testing_support::WriteClip(dir + "/a.cdl", shapes[0]);
    testing_support::WriteClip(dir + "/b.cdl", shapes[1]);
    testing_support::WriteFile(dir + "/bad.cdl", std::vector<uint8_t>(100, 0x41));
    testing_support::WriteClip(dir + "/c.cdl", shapes[2]);

    RunResult r = RunProgram({"open", dir + "/a.cdl", dir + "/b.cdl", dir + "/bad.cdl", dir + "/c.cdl", "--to",
                              dir + "/images"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(DirectoryEntries(dir + "/images"), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_NE(r.out.find("open 1/4: " + dir + "/a.cdl -> " + dir + "/images/a.png\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("open 3/4: " + dir + "/bad.cdl failed (exit code 4)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("open 4/4: " + dir + "/c.cdl -> "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("open: 3 of 4 done, 1 failed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("bad.cdl"), std::string::npos) << r.err;

    // Back again, with an image that never came from a clip among them.
    WritePicture(dir + "/images/stray.png", BlockRows(0, 2, 0, 2));
    r = RunProgram({"save", dir + "/images/a.png", dir + "/images/stray.png", dir + "/images/b.png",
                    dir + "/images/c.png", "--to", dir + "/clips"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(DirectoryEntries(dir + "/clips"), (std::vector<std::string>{"a.cdl", "b.cdl", "c.cdl"}));
    EXPECT_NE(r.out.find("save: 3 of 4 done, 1 failed\n"), std::string::npos) << r.out;
    const char* names[] = {"a", "b", "c"};
    for (size_t i = 0; i < shapes.size(); ++i) {
        const Grid g = ReaderGrid(shapes[i].frameCount, shapes[i].frameHeight + shapes[i].separatorRows);
        EXPECT_EQ(testing_support::ReadFile(dir + "/clips/" + names[i] + ".cdl"),
                  SavedClipBytes(shapes[i], static_cast<int16_t>(g.rows), static_cast<int16_t>(g.columns)))
            << names[i];
    }

    // Frames too: each clip's into a folder of its name, in order, and the
    // refused clip makes none.
    r = RunProgram({"frames", dir + "/a.cdl", dir + "/b.cdl", dir + "/bad.cdl", dir + "/c.cdl", "--to",
                    dir + "/frames", "--jobs", "3"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(DirectoryEntries(dir + "/frames"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(DirectoryEntries(dir + "/frames/c"),
              (std::vector<std::string>{"frame-0000.png", "frame-0001.png", "frame-0002.png", "frame-0003.png",
                                        "frame-0004.png"}));
    EXPECT_EQ(r.out, "frames 1/4: " + dir + "/a.cdl -> " + dir + "/frames/a\n" + "frames 2/4: " + dir + "/b.cdl -> " +
                         dir + "/frames/b\n" + "frames 3/4: " + dir + "/bad.cdl failed (exit code 4)\n" +
                         "frames 4/4: " + dir + "/c.cdl -> " + dir + "/frames/c\n" +
                         "frames: 3 of 4 done, 1 failed\n");
    EXPECT_NE(r.err.find("bad.cdl"), std::string::npos) << r.err;

    // Two inputs of one name would overwrite each other: nothing is done, not
    // even the folder made, and the message names both.
    Shell("mkdir '" + dir + "/other' && cp '" + dir + "/a.cdl' '" + dir + "/other/a.cdl'");
    r = RunProgram({"open", dir + "/a.cdl", dir + "/other/a.cdl", "--to", dir + "/twice"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err, "cadrelune: open: " + dir + "/a.cdl and " + dir + "/other/a.cdl would both be written to " + dir +
                         "/twice/a.png\n");
    struct stat folder {};
    EXPECT_NE(stat((dir + "/twice").c_str(), &folder), 0);
    // Without --to, exactly an input and an output.
    EXPECT_EQ(RunProgram({"open", dir + "/a.cdl", dir + "/b.cdl", dir + "/x.png"}).exitCode, 2);
}

} // namespace
} // namespace cli_tests
