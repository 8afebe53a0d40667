// Writes the seed corpora of the fuzz targets into <folder>/open, /save and
// /dialog: clips made by the tests' own clip writer, kept records built from
// the file layout, and dialog descriptions.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ClipWriter.h"

namespace {

using testing_support::Clip;
using testing_support::ClipShape;

// Clips for the open: one frame, one grid column, narrow frames in two
// columns with an empty cell, a tail cut down to the trailer, a wrong
// signature and a file shorter than a trailer.
void WriteOpenSeeds(const std::filesystem::path& folder)
{
    using testing_support::ClipBytes;
    using testing_support::WriteFile;
    std::filesystem::create_directories(folder);
    WriteFile(folder / "one-frame.clip", ClipBytes(Clip(1, 1, 1, 0)));
    WriteFile(folder / "one-column.clip", ClipBytes(Clip(5, 4, 3, 1)));
    WriteFile(folder / "two-columns-narrow-empty-cell.clip", ClipBytes(Clip(3, 1, 10000, 1)));
    WriteFile(folder / "trailer-only-tail.clip", ClipBytes(Clip(2, 3, 2, 2), 36));
    ClipShape wrong = Clip(1, 2, 2, 0);
    wrong.signature[0] = 't';
    WriteFile(folder / "wrong-signature.clip", ClipBytes(wrong));
    WriteFile(folder / "short.clip", std::vector<uint8_t>(20, 0));
}

// One input of the save target: the record in memory form followed by the
// fields the target reads after it.
struct SaveSeed {
    const char* name;
    ClipShape clip;
    int16_t gridRows;    // as reading the clip derives them
    int16_t gridColumns;
    uint8_t flags;
    int16_t columns; // used with the explicit-geometry flag
    int16_t rows;
    uint8_t fault;
    uint16_t nth; // the call to fail, less one
    uint16_t bufferKib;
};

void PutLittle(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

std::vector<uint8_t> SaveInput(const SaveSeed& s)
{
    std::vector<uint8_t> out = testing_support::KeptRecordBytes(s.clip, s.gridRows, s.gridColumns);
    out.push_back(s.flags);
    PutLittle(out, static_cast<uint16_t>(s.columns), 2);
    PutLittle(out, static_cast<uint16_t>(s.rows), 2);
    out.push_back(s.fault);
    PutLittle(out, s.nth, 2);
    PutLittle(out, s.bufferKib, 2);
    return out;
}

void WriteSaveSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    // Fault numbers index the save target's table: 1 testCancel, 5
    // allocateBuffer, 7 FSWrite, 8 _lwrite.
    const SaveSeed seeds[] = {
        {"one-column", Clip(5, 100, 80, 16), 5, 1, 0, 0, 0, 0, 0, 0},
        {"one-column-from-resource", Clip(5, 100, 80, 16), 5, 1, 1, 0, 0, 0, 0, 0},
        {"sixteen-row-buffer", Clip(5, 100, 80, 16), 5, 1, 0, 0, 0, 0, 0, 7},
        {"cropped", Clip(5, 100, 80, 16), 5, 1, 8, 99, 480, 0, 0, 0},
        {"three-channels", Clip(5, 100, 80, 16), 5, 1, 6, 0, 0, 0, 0, 0},
        {"columns-with-empty-cell", Clip(5, 4, 9999, 1), 3, 2, 0, 0, 0, 0, 0, 0},
        {"narrow-frames", Clip(3, 3, 14990, 10), 2, 2, 1, 0, 0, 0, 0, 0},
        {"short-blocks", Clip(7, 6, 4, 1), 7, 1, 0, 0, 0, 0, 0, 0},
        {"write-fails", Clip(5, 100, 80, 16), 5, 1, 0, 0, 0, 7, 2, 0},
        {"trailer-write-fails", Clip(5, 100, 80, 16), 5, 1, 0, 0, 0, 8, 4, 0},
        {"cancel", Clip(5, 100, 80, 16), 5, 1, 0, 0, 0, 1, 3, 0},
        {"failed-allocation-keeps-id", Clip(5, 100, 80, 16), 5, 1, 16, 0, 0, 5, 0, 0},
    };
    for (const SaveSeed& s : seeds) {
        testing_support::WriteFile(folder / (std::string(s.name) + ".bin"), SaveInput(s));
    }
}

std::vector<uint8_t> Description(const std::string& text)
{
    const std::string resource = "\xFD\xFF" + text + '\0';
    return std::vector<uint8_t>(resource.begin(), resource.end());
}

// Dialog descriptions: the about box's, and a few small ones that reach the
// language's other forms (a number, an empty block, an element with no
// attributes).
void WriteDialogSeeds(const std::filesystem::path& folder)
{
    using testing_support::WriteFile;
    std::filesystem::create_directories(folder);
    WriteFile(folder / "about.exvw",
              Description("\tdialog(placement: place_column, child_horizontal: align_center,\tname: "
                          "'$$$/Cadrelune/DialogName/AboutCadrelune=About Cadrelune', win_dialog_type: "
                          "standard_plugin_about) {\tuser_item(placement: place_column, reverse: false, slot: 0, "
                          "child_horizontal: align_center) {\tgroup(placement: place_row) {\tstatic_text(name: "
                          "'$$$/Cadrelune/AboutBoxName=Cadrelune');\tstatic_text(name: "
                          "'$$$/OrvanPlugin/VersionString/Version10=Version 10.0'); }\tstatic_text(name: "
                          "'$$$/Cadrelune/Static/Line3=A plug-in image format module that reads');\tstatic_text(name: "
                          "'$$$/Cadrelune/Static/Line4=and writes Orvan^R Montrell^R Cadrelune format.'); } }"));
    WriteFile(folder / "small.exvw", Description("\tdialog(name: '$$$/A/B=C') { static_text(name: '$$$/D=E'); }"));
    WriteFile(folder / "number.exvw", Description("\tdialog(width: 120, name: '$$$/A=') {}"));
    WriteFile(folder / "bare.exvw", Description("\tdialog() ;"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    // A corpus of this run's seeds only, whatever an earlier run left.
    std::filesystem::remove_all(root / "open");
    std::filesystem::remove_all(root / "save");
    std::filesystem::remove_all(root / "dialog");
    WriteOpenSeeds(root / "open");
    WriteSaveSeeds(root / "save");
    WriteDialogSeeds(root / "dialog");
    return 0;
}
