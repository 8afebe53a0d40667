// Paint where a clip keeps nothing (the grey bands between grid columns, the
// empty cells after the last frame) is not saved: the save still writes the
// clip, frames unchanged, and warns how many such pixels there are and where
// the first of each kind lies.

#include <gtest/gtest.h>

#include <cstring>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

// Five frames of 4 x 10000-row blocks: two grid columns of three cells, the
// last cell (cell 5: x 14 to 17, y 20000 to 29999) empty; the grey band lies
// at x 4 to 13.
testing_support::ClipShape TwoColumns()
{
    return testing_support::Clip(5, 4, 9990, 10);
}

struct Paint {
    int32_t x, y;
    uint8_t rgba[4];
};

struct UnkeptCase {
    const char* name;
    std::vector<Paint> paint;
    bool dropAlpha;        // save an RGB image with --fill-alpha
    const char* warning;   // expected in the warning, or nullptr for none
};

constexpr uint8_t kRed[4] = {255, 0, 0, 255};

std::vector<UnkeptCase> Cases()
{
    return {
        {"untouched", {}, false, nullptr},
        {"one_pixel_in_a_band",
         {{9, 10000, {0xBF, 0xBF, 0xBF, 0xFE}}},
         false,
         "1 pixel lies outside the frames and is not kept in the clip: 1 in the grey bands between grid columns "
         "(the first at x 9, y 10000: the band left of grid column 1, grid row 1)"},
        {"bands_and_an_empty_cell",
         {{13, 29999, {1, 2, 3, 4}}, {4, 5, {0, 0, 0, 0}}, {17, 20000, {0, 0, 0, 1}}, {14, 25000, {9, 9, 9, 9}}},
         false,
         "4 pixels lie outside the frames and are not kept in the clip: 2 in the grey bands between grid columns "
         "(the first at x 4, y 5: the band left of grid column 1, grid row 0) and 2 in the empty cells after the "
         "last frame (the first at x 17, y 20000: cell 5, grid row 2, grid column 1)"},
        // The frames themselves are what the clip keeps: no warning.
        {"paint_on_the_frames", {{0, 0, {1, 2, 3, 4}}, {3, 29999 - 10000, {5, 6, 7, 8}}}, false, nullptr},
        // Without alpha the host makes the fourth channel up, so only the
        // colours of the bands and empty cells count.
        {"no_alpha_untouched", {}, true, nullptr},
        {"no_alpha_painted_cell",
         {{15, 21000, {0, 0, 7, 0}}},
         true,
         "1 pixel lies outside the frames and is not kept in the clip: 1 in the empty cells after the last frame "
         "(the first at x 15, y 21000: cell 5, grid row 2, grid column 1)"},
    };
}

class SaveWarns : public ::testing::TestWithParam<UnkeptCase> {};

TEST_P(SaveWarns, WritesTheClipAndSaysWhatItCannotKeep)
{
    const UnkeptCase& c = GetParam();
    const std::string dir = FreshDirectory(std::string("unkept-") + c.name);
    const testing_support::ClipShape shape = TwoColumns();
    testing_support::WriteClip(dir + "/clip.cdl", shape);
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam"}).exitCode, 0);

    Pam pam = ReadPam(dir + "/image.pam");
    std::vector<uint8_t> frames = SavedClipBytes(shape, 3, 2);
    for (const Paint& p : c.paint) {
        std::memcpy(const_cast<uint8_t*>(pam.Pixel(p.x, p.y)), p.rgba, 4);
        const int32_t block = p.y / 10000;
        if (p.x < 4) { // on frame 2 * grid row: the saved clip has it too
            const size_t at = (static_cast<size_t>(block * 2) * 10000 + static_cast<size_t>(p.y % 10000)) * 16 +
                              static_cast<size_t>(p.x) * 4;
            std::memcpy(&frames[at], p.rgba, 4);
        }
    }
    std::vector<std::string> save = {"save", dir + "/edited.pam", dir + "/saved.cdl"};
    if (c.dropAlpha) {
        Pam rgb = pam;
        rgb.depth = 3;
        rgb.pixels.clear();
        for (size_t i = 0; i < pam.pixels.size(); i += 4) {
            rgb.pixels.insert(rgb.pixels.end(), pam.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                              pam.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
        }
        pam = rgb;
        save.push_back("--fill-alpha");
    }
    WritePam(dir + "/edited.pam", pam);

    const RunResult r = RunProgram(save);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (!c.dropAlpha) { // without alpha the frames' alpha becomes 255
        EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), frames);
    }
    if (c.warning == nullptr) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.err, "cadrelune: warning: " + dir + "/edited.pam: " + c.warning + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, SaveWarns, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cli_tests
