// A save reads the program's own PNG on every core through its piece index;
// when the index is there but wrong, the save reads the PNG the ordinary way
// and the clip still comes back byte for byte. The PNG is edited by its chunk
// layout, each edited chunk given a good CRC.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <zlib.h>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Big32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

void PutBig32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

// Runs edit on the data of the file's "clIX" chunk and makes its CRC good.
Bytes EditIndex(Bytes file, const std::function<void(uint8_t* data, uint32_t length)>& edit)
{
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = Big32(&file[at]);
        if (std::memcmp(&file[at + 4], "clIX", 4) == 0) {
            edit(&file[at + 8], length);
            PutBig32(&file[at + 8 + length], static_cast<uint32_t>(crc32(0, &file[at + 4], length + 4)));
            return file;
        }
        at += 12 + length;
    }
    ADD_FAILURE() << "the PNG has no piece index";
    return file;
}

struct Edit {
    const char* name;
    std::function<void(uint8_t*, uint32_t)> apply;
};

const Edit kEdits[] = {
    {"untouched", [](uint8_t*, uint32_t) {}},
    {"offset_past_the_data", [](uint8_t* d, uint32_t length) { PutBig32(d + length - 4, 0x7FFFFFFF); }},
    // The fourth piece starts a row later, so the third claims a row more than
    // it holds: two pieces have been read by then.
    {"piece_not_its_rows", [](uint8_t* d, uint32_t) { PutBig32(d + 5 + 12 * 3, Big32(d + 5 + 12 * 3) + 1); }},
};

class PieceIndex : public ::testing::TestWithParam<Edit> {};

TEST_P(PieceIndex, SaveGivesBackTheClip)
{
    testing_support::ClipShape shape;
    shape.frameCount = 24;
    shape.frameWidth = 200;
    shape.frameHeight = 240;
    shape.separatorRows = 16;
    const std::string dir = FreshDirectory(std::string("piece-index-") + GetParam().name);
    testing_support::WriteClip(dir + "/clip.cdl", shape, -1);
    const RunResult opened = RunProgram({"open", dir + "/clip.cdl", dir + "/image.png"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err;
    const Bytes edited = EditIndex(testing_support::ReadFile(dir + "/image.png"), GetParam().apply);
    testing_support::WriteFile(dir + "/edited.png", edited);

    const RunResult saved = RunProgram({"save", dir + "/edited.png", dir + "/saved.cdl"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(saved.err, "");
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), SavedClipBytes(shape, 24, 1));
}

INSTANTIATE_TEST_SUITE_P(Edits, PieceIndex, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

} // namespace
} // namespace cli_tests
