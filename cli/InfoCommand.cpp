// Reads a clip's trailer straight from the file layout, without the plug-in,
// and shows what a reader would make of it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

#include "format/Counted.h"
#include "hostlib/ClipFile.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/InputFile.h"

namespace cli {

namespace {

// Spells the value high byte first, so 0x54726F76 gives "Trov". Unprintable bytes become \xNN, and
// so does the backslash itself, which keeps a real backslash apart from the start of an escape:
// 0x5400FF76 reads T\x00\xFFv.
std::string FourCharacters(int32_t value)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<uint8_t>((static_cast<uint32_t>(value) >> shift) & 0xFF);
        if (byte >= 32 && byte < 127 && byte != '\\') {
            text.push_back(static_cast<char>(byte));
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        text += escaped;
    }
    return text;
}

// Two lower-case digits a byte with single spaces between, so bytes 0 and 31 give "00 1f". A count
// of zero gives empty text.
std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    char two[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        if (i > 0) {
            text += ' ';
        }
        text += two;
    }
    return text;
}

// What info finds, in the order it tells it: the trailer always, the layout
// once the trailer passes, the verdict on the file's size last. A failure
// ends the report where it was found.
struct InfoFacts {
    std::string path;
    // Filled in by the trailer read even when the file is too short for a trailer, because that
    // failure message quotes it.
    int64_t fileBytes = 0;
    cadrelune::TrailerRecord record{};
    // Empty until the signature and the limits have passed. It stays set when a later check fails,
    // so a report can hold a layout and a failure together.
    std::optional<hostlib::GridLayout> layout;
    // The verdict: truncated (missing > 0), a tail of another size, or a match.
    bool verdictReached = false;
    // Both byte counts mean something only once verdictReached is true; until then their zeros say
    // nothing about the file.
    int64_t missingBytes = 0;
    int64_t tailBytes = 0;
    // Kept here rather than thrown, so that the report is printed before the failure ends the
    // command.
    std::optional<Failure> failure;
};

InfoFacts Examine(const std::string& path)
{
    util::UniqueFd fd = OpenInput(path);
    InfoFacts f;
    f.path = path;
    // One look at the file's size and last bytes, the hosts' check: the
    // refusal reads as every other command's, and the facts shown stop where
    // the check found the trailer wanting.
    const cadrelune::ClipFileCheck check = cadrelune::CheckClipFile(fd.Get());
    fd.Reset();
    f.fileBytes = check.fileBytes;
    const Failure refusal(kExitFile, path + ": " + check.problem);
    if (!check.trailerRead) {
        throw refusal;
    }
    f.record = check.record;
    if (check.rule == cadrelune::TrailerRule::signature || cadrelune::IsLayoutLimit(check.rule)) {
        f.failure = refusal;
        return f;
    }
    f.layout = hostlib::DeriveLayout(f.record);
    const hostlib::GridLayout& g = *f.layout;
    if (check.rule != cadrelune::TrailerRule::none) {
        f.failure = refusal;
        return f;
    }
    f.verdictReached = true;
    if (check.verdict != cadrelune::ClipFileVerdict::clip) {
        f.missingBytes = g.minimumFileBytes - f.fileBytes;
        f.failure = refusal;
    } else {
        f.tailBytes = f.fileBytes - g.minimumFileBytes + cadrelune::kTrailerBytes;
    }
    return f;
}

void PrintText(const InfoFacts& f)
{
    const cadrelune::TrailerRecord& r = f.record;
    std::printf("%s: %lld bytes\n", f.path.c_str(), static_cast<long long>(f.fileBytes));
    std::printf("trailer (the last 36 bytes):\n");
    std::printf("  signature      \"%s\"%s\n", FourCharacters(r.signature).c_str(),
                hostlib::HasTrailerSignature(r) ? "" : "  (not \"Trov\")");
    std::printf("  frameCount     %d\n", r.frameCount);
    std::printf("  reservedLong   0x%08x\n", r.reservedLong);
    std::printf("  frameWidth     %d\n", r.frameWidth);
    std::printf("  frameHeight    %d\n", r.frameHeight);
    std::printf("  separatorRows  %d\n", r.separatorRows);
    std::printf("  reservedShort  0x%04x\n", r.reservedShort);
    std::printf("  columnGap      %d   (stored; a reader uses %d)\n", r.columnGap, cadrelune::kColumnGap);
    std::printf("  gridRows       %d   (stored; a reader derives its own)\n", r.gridRows);
    std::printf("  gridColumns    %d   (stored; a reader derives its own)\n", r.gridColumns);
    std::printf("  spareBytes     %s\n", Hex(r.spareBytes, sizeof r.spareBytes).c_str());
    if (!f.layout) {
        return;
    }
    const hostlib::GridLayout& g = *f.layout;
    std::printf("as a reader lays it out:\n");
    std::printf("  block height   %s (%d picture + %d separator)\n", cadrelune::Counted(g.blockHeight, "row").c_str(),
                r.frameHeight, r.separatorRows);
    std::printf("  block size     %lld bytes\n", static_cast<long long>(g.blockBytes));
    std::printf("  grid           %s x %s (at most %s per column), %s\n",
                cadrelune::Counted(g.gridRows, "row").c_str(), cadrelune::Counted(g.gridColumns, "column").c_str(),
                cadrelune::Counted(g.capacity, "block").c_str(),
                cadrelune::Counted(int64_t{g.gridRows} * g.gridColumns - r.frameCount, "empty cell").c_str());
    std::printf("  document       %lld x %lld pixels, %d channels of %d bits\n",
                static_cast<long long>(g.documentColumns), static_cast<long long>(g.documentRows),
                cadrelune::kChannelCount, cadrelune::kBitsPerChannel);
    std::printf("  file size      %lld bytes implied (%s and a tail of %d x %d bytes); the file has %lld\n",
                static_cast<long long>(g.impliedFileBytes), cadrelune::Counted(r.frameCount, "block").c_str(),
                cadrelune::kTailBytesPerColumn, r.frameWidth, static_cast<long long>(f.fileBytes));
    if (!f.verdictReached) {
        return;
    }
    if (f.missingBytes > 0) {
        std::printf("  truncated: the frame blocks alone need %lld bytes and the trailer 36 more\n",
                    static_cast<long long>(g.frameBlockBytes));
    } else if (f.fileBytes != g.impliedFileBytes) {
        std::printf("  the tail is %lld bytes instead of %lld; a reader does not look at it, so the clip opens "
                    "all the same\n",
                    static_cast<long long>(f.tailBytes), static_cast<long long>(g.writtenTailBytes));
    } else {
        std::printf("  the file matches its trailer\n");
    }
}

// Escapes quotes, backslashes and control characters, and adds the surrounding quotes. Bytes from
// 0x80 up pass through unchanged, so a UTF-8 path stays UTF-8.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, such bytes are negative and would pass the test for control
        // characters below; the unsigned copy prevents that.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The same facts as the text, under the same names, for scripts. The four
// characters of the signature keep their escapes as the text shows them.
void PrintJson(const InfoFacts& f)
{
    const cadrelune::TrailerRecord& r = f.record;
    std::printf("{\n  \"file\": %s,\n  \"fileBytes\": %lld,\n", JsonString(f.path).c_str(),
                static_cast<long long>(f.fileBytes));
    std::printf("  \"trailer\": {\n");
    // The signature is escaped twice: a zero byte becomes \x00 in FourCharacters, then \\x00 in
    // JsonString, which a JSON parser turns back into \x00.
    std::printf("    \"signature\": %s,\n    \"signatureValid\": %s,\n", JsonString(FourCharacters(r.signature)).c_str(),
                hostlib::HasTrailerSignature(r) ? "true" : "false");
    // Printed unsigned, so a stored -1 shows as 4294967295.
    std::printf("    \"frameCount\": %d,\n    \"reservedLong\": %u,\n", r.frameCount,
                static_cast<uint32_t>(r.reservedLong));
    std::printf("    \"frameWidth\": %d,\n    \"frameHeight\": %d,\n    \"separatorRows\": %d,\n", r.frameWidth,
                r.frameHeight, r.separatorRows);
    std::printf("    \"reservedShort\": %u,\n", static_cast<uint16_t>(r.reservedShort));
    std::printf("    \"columnGap\": %d,\n    \"gridRows\": %d,\n    \"gridColumns\": %d,\n", r.columnGap,
                r.gridRows, r.gridColumns);
    // Closes the trailer object without a comma. The optional objects and the error each begin
    // with their own, so the JSON stays well formed whichever of them are present.
    std::printf("    \"spareBytes\": %s\n  }", JsonString(Hex(r.spareBytes, sizeof r.spareBytes)).c_str());
    if (f.layout) {
        const hostlib::GridLayout& g = *f.layout;
        std::printf(",\n  \"layout\": {\n");
        std::printf("    \"blockHeight\": %d,\n    \"pictureRows\": %d,\n    \"separatorRows\": %d,\n",
                    g.blockHeight, r.frameHeight, r.separatorRows);
        std::printf("    \"blockBytes\": %lld,\n", static_cast<long long>(g.blockBytes));
        std::printf("    \"gridRows\": %d,\n    \"gridColumns\": %d,\n    \"blocksPerColumn\": %d,\n", g.gridRows,
                    g.gridColumns, g.capacity);
        std::printf("    \"columnGap\": %d,\n", cadrelune::kColumnGap);
        std::printf("    \"emptyCells\": %lld,\n",
                    static_cast<long long>(int64_t{g.gridRows} * g.gridColumns - r.frameCount));
        std::printf("    \"documentColumns\": %lld,\n    \"documentRows\": %lld,\n",
                    static_cast<long long>(g.documentColumns), static_cast<long long>(g.documentRows));
        std::printf("    \"channels\": %d,\n    \"bitsPerChannel\": %d,\n", cadrelune::kChannelCount,
                    cadrelune::kBitsPerChannel);
        std::printf("    \"impliedFileBytes\": %lld,\n    \"tailBytesImplied\": %lld\n  }",
                    static_cast<long long>(g.impliedFileBytes), static_cast<long long>(g.writtenTailBytes));
    }
    if (f.verdictReached) {
        // Tests in the same order as the text report. Reading the layout is allowed here because
        // verdictReached is set only after the layout.
        const char* verdict = f.missingBytes > 0 ? "truncated"
                              : f.fileBytes != f.layout->impliedFileBytes ? "other tail"
                                                                          : "matches";
        std::printf(",\n  \"verdict\": {\n    \"file\": \"%s\",\n", verdict);
        std::printf("    \"minimumFileBytes\": %lld,\n", static_cast<long long>(f.layout->minimumFileBytes));
        // A script finds missingBytes or tailBytes here, not both; the file verdict tells which.
        if (f.missingBytes > 0) {
            std::printf("    \"missingBytes\": %lld\n  }", static_cast<long long>(f.missingBytes));
        } else {
            std::printf("    \"tailBytes\": %lld\n  }", static_cast<long long>(f.tailBytes));
        }
    }
    // Written in each report, as null when nothing failed, so a script can test this one key.
    std::printf(",\n  \"error\": %s\n}\n", f.failure ? JsonString(f.failure->what()).c_str() : "null");
}

} // namespace

int RunInfo(const std::string& path, bool json)
{
    // A file that cannot be examined throws from here, before anything is printed, with JSON asked
    // for or not.
    const InfoFacts facts = Examine(path);
    if (json) {
        PrintJson(facts);
    } else {
        PrintText(facts);
    }
    if (facts.failure) {
        // Pushes the buffered report out before the exception leaves, so that it comes ahead of
        // whatever is printed about the failure.
        std::fflush(stdout);
        throw *facts.failure;
    }
    return kExitOk;
}

Command AddInfoCommand(CLI::App& app)
{
    struct Options {
        std::string clip;
        bool json = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command = AddCommand(
        app, "info", "Show CLIP's trailer, the grid a reader derives from it, the document and block sizes, and the "
                     "file size the layout implies against the real one (without the plug-in)");
    command->add_option("CLIP", o->clip, "The clip to inspect")->required();
    command->add_flag("--json", o->json, "The same facts as one JSON object, for scripts");
    return {command, [o] { return RunInfo(o->clip, o->json); }};
}

} // namespace cli
