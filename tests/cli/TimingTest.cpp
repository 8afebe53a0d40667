// A clip's timing beside it (CLIP.json): what preview shows it by, what it
// falls back to when the sidecar is missing or cannot be used, and a table of
// sidecars that must be refused.

#include <fstream>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {
namespace {

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

uint32_t Big32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Each frame's delay in milliseconds, from the fcTL chunks of an animated PNG.
std::vector<int32_t> ApngDelays(const std::string& path)
{
    const std::vector<uint8_t> b = testing_support::ReadFile(path);
    std::vector<int32_t> delays;
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = Big32(&b[at]);
        if (std::string(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8) == "fcTL") {
            const uint8_t* d = &b[at + 8];
            const int32_t num = d[20] << 8 | d[21];
            const int32_t den = d[22] << 8 | d[23];
            delays.push_back(num * 1000 / (den == 0 ? 100 : den));
        }
        at += 12 + length;
    }
    return delays;
}

const char* kThreeFrames = R"({"cadreluneTiming": 1, "frameCount": 3, "durations": [40, 250, 1000],
 "tags": [{"name": "run", "from": 1, "to": 2, "direction": "pingpong"}]})";

TEST(ClipTiming, PreviewShowsEachFrameForItsDuration)
{
    const std::string dir = FreshDirectory("timing-preview");
    testing_support::WriteClip(dir + "/c.cdl", testing_support::Clip(3, 4, 2, 1));
    RunResult r = RunProgram({"preview", dir + "/c.cdl", dir + "/plain.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ApngDelays(dir + "/plain.png"), (std::vector<int32_t>{100, 100, 100}));
    EXPECT_EQ(r.err, ""); // a clip without timing is as it always was

    WriteText(dir + "/c.cdl.json", kThreeFrames);
    r = RunProgram({"preview", dir + "/c.cdl", dir + "/timed.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ApngDelays(dir + "/timed.png"), (std::vector<int32_t>{40, 250, 1000}));
    r = RunProgram({"preview", dir + "/c.cdl", dir + "/rate.png", "--fps", "25"});
    EXPECT_EQ(ApngDelays(dir + "/rate.png"), (std::vector<int32_t>{40, 40, 40}));
    // The other encoders get the same times: 1290 ms in all (a GIF's in steps
    // of 20 ms: 1300).
    for (const char* name : {"timed.gif", "timed.webp"}) {
        r = RunProgram({"preview", dir + "/c.cdl", dir + "/" + name});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string probe = dir + "/probe.txt";
        ASSERT_EQ(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + dir + "/" + name + "' > '" +
                        probe + "' 2>/dev/null || echo skip > '" + probe + "'"),
                  0);
        std::ifstream in(probe);
        std::string duration;
        in >> duration;
        if (duration != "skip" && duration != "N/A" && !duration.empty()) {
            EXPECT_NEAR(std::stod(duration), 1.29, 0.02) << name;
        }
    }
}

// The sidecar is outside input: each of these is refused with a warning that
// names the field, and the frames go at 10 a second.
TEST(ClipTiming, UnusableSidecarsFallBackToTenFramesASecond)
{
    const std::string dir = FreshDirectory("timing-refused");
    testing_support::WriteClip(dir + "/c.cdl", testing_support::Clip(3, 4, 2, 1));
    struct Case {
        std::string text;
        const char* reason;
    };
    std::string deep;
    for (int i = 0; i < 40; ++i) {
        deep += "[";
    }
    const std::vector<Case> cases{
        {"not json", "not JSON"},
        {"{\"durations\": [1, 2, 3]}", "no \"cadreluneTiming\""},
        {R"({"cadreluneTiming": 2, "frameCount": 3, "durations": [1, 2, 3]})", "later version"},
        {R"({"cadreluneTiming": 1, "frameCount": 4, "durations": [1, 2, 3, 4]})", "timing of 4 frames"},
        {R"({"cadreluneTiming": 1, "frameCount": 3, "durations": [1, 2]})", "not an array of 3"},
        {R"({"cadreluneTiming": 1, "frameCount": 3, "durations": [1, 0, 3]})", "\"durations\"[1] is 0"},
        {R"({"cadreluneTiming": 1, "frameCount": 3, "durations": [1, 2, 65536]})", "\"durations\"[2] is 65536"},
        {R"({"cadreluneTiming": 1, "frameCount": 3, "durations": [1, 2.5, 3]})", "not a whole number"},
        {R"({"cadreluneTiming": 1, "frameCount": 3, "durations": [1, 2, 3], "tags": [{"name": "a", "from": 2,
            "to": 3}]})", "\"tags\"[0].to is 3"},
        {R"({"cadreluneTiming": 1, "frameCount": 3, "durations": [1, 2, 3], "tags": [{"name": "a", "from": 0,
            "to": 1, "direction": "sideways"}]})", "direction \"sideways\""},
        {R"({"cadreluneTiming": 1, "frameCount": 3, "durations": [1, 2, 3], "tags": [{"from": 0, "to": 1}]})",
         "has no \"name\""},
        {"{\"cadreluneTiming\": 1, \"x\": " + deep, "nested more than 16 deep"},
        {"{\"cadreluneTiming\": 1, \"x\": \"" + std::string(5 << 20, 'x') + "\"}", "larger than such data"},
    };
    for (const Case& c : cases) {
        WriteText(dir + "/c.cdl.json", c.text);
        const RunResult r = RunProgram({"preview", dir + "/c.cdl", dir + "/p.png"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("warning: " + dir + "/c.cdl.json: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.reason << "\n" << r.err;
        EXPECT_NE(r.err.find("10 a second"), std::string::npos) << r.err;
        EXPECT_EQ(ApngDelays(dir + "/p.png"), (std::vector<int32_t>{100, 100, 100})) << c.reason;
    }
    // The sidecar never touches the clip's bytes: the frames are the same.
    WriteText(dir + "/c.cdl.json", kThreeFrames);
    ASSERT_EQ(RunProgram({"frames", dir + "/c.cdl", dir + "/timed"}).exitCode, 0);
    Shell("rm '" + dir + "/c.cdl.json'");
    ASSERT_EQ(RunProgram({"frames", dir + "/c.cdl", dir + "/plain"}).exitCode, 0);
    for (const char* f : {"/frame-0000.png", "/frame-0002.png"}) {
        EXPECT_EQ(testing_support::ReadFile(dir + "/timed" + f), testing_support::ReadFile(dir + "/plain" + f));
    }
}

} // namespace
} // namespace cli_tests
