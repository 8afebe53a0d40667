// Reads a clip's trailer straight from the file layout, without the plug-in,
// and shows what a reader would make of it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ClipLayout.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/InputFile.h"

namespace cli {

namespace {

std::string FourCharacters(int32_t value)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? std::string(1, c) : "\\x" + std::to_string(static_cast<uint8_t>(c));
    }
    return text;
}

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

} // namespace

int RunInfo(const std::string& path)
{
    const int fd = OpenInput(path);
    struct stat st {};
    fstat(fd, &st);
    const int64_t fileBytes = st.st_size;
    uint8_t bytes[cadrelune::kTrailerBytes];
    if (fileBytes < cadrelune::kTrailerBytes ||
        pread(fd, bytes, sizeof bytes, static_cast<off_t>(fileBytes - cadrelune::kTrailerBytes)) !=
            static_cast<ssize_t>(sizeof bytes)) {
        close(fd);
        throw Failure(kExitFile, path + ": not a Cadrelune file: " + std::to_string(fileBytes) +
                                     " bytes, fewer than the 36 of a trailer");
    }
    close(fd);

    const TrailerRecord r = DecodeFileTrailer(bytes);
    std::printf("%s: %lld bytes\n", path.c_str(), static_cast<long long>(fileBytes));
    std::printf("trailer (the last 36 bytes):\n");
    std::printf("  signature      \"%s\"%s\n", FourCharacters(r.signature).c_str(),
                HasTrailerSignature(r) ? "" : "  (not \"Trov\")");
    std::printf("  frameCount     %d\n", r.frameCount);
    std::printf("  reservedLong   0x%08x\n", r.reservedLong);
    std::printf("  frameWidth     %d\n", r.frameWidth);
    std::printf("  frameHeight    %d\n", r.frameHeight);
    std::printf("  separatorRows  %d\n", r.separatorRows);
    std::printf("  reservedShort  0x%04x\n", r.reservedShort);
    std::printf("  columnGap      %d   (stored; a reader uses 10)\n", r.columnGap);
    std::printf("  gridRows       %d   (stored; a reader derives its own)\n", r.gridRows);
    std::printf("  gridColumns    %d   (stored; a reader derives its own)\n", r.gridColumns);
    std::printf("  spareBytes     %s\n", Hex(r.spareBytes, sizeof r.spareBytes).c_str());

    if (!HasTrailerSignature(r)) {
        throw Failure(kExitFile, path + ": not a Cadrelune file: the trailer's signature is not \"Trov\"");
    }
    if (const auto problem = LayoutProblem(r)) {
        throw Failure(kExitFile, path + ": the trailer lies outside the format's limits: " + *problem);
    }
    const GridLayout g = DeriveLayout(r);
    std::printf("as a reader lays it out:\n");
    std::printf("  block height   %d rows (%d picture + %d separator)\n", g.blockHeight, r.frameHeight,
                r.separatorRows);
    std::printf("  block size     %lld bytes\n", static_cast<long long>(g.blockBytes));
    std::printf("  grid           %d rows x %d columns (at most %d blocks per column), %lld empty cells\n",
                g.gridRows, g.gridColumns, g.capacity,
                static_cast<long long>(int64_t{g.gridRows} * g.gridColumns - r.frameCount));
    std::printf("  document       %lld x %lld pixels, 4 channels of 8 bits\n",
                static_cast<long long>(g.documentColumns), static_cast<long long>(g.documentRows));
    std::printf("  file size      %lld bytes implied (%d blocks and a tail of 64 x %d bytes); the file has %lld\n",
                static_cast<long long>(g.impliedFileBytes), r.frameCount, r.frameWidth,
                static_cast<long long>(fileBytes));

    if (g.documentColumns > 32767) {
        throw Failure(kExitFile, path + ": the document would be wider than the host's 32767 columns");
    }
    if (g.minimumFileBytes - cadrelune::kTrailerBytes > (int64_t{1} << 31)) {
        throw Failure(kExitFile, path + ": frame blocks would start at 2 GiB or beyond, past what the format "
                                        "addresses");
    }
    std::string verdict = "  the file matches its trailer\n";
    if (fileBytes < g.minimumFileBytes) {
        std::printf("  truncated: the frame blocks alone need %lld bytes and the trailer 36 more\n",
                    static_cast<long long>(g.minimumFileBytes));
        throw Failure(kExitFile, path + ": truncated frame data: " +
                                     std::to_string(g.minimumFileBytes - fileBytes) + " bytes are missing");
    } else if (fileBytes != g.impliedFileBytes) {
        verdict = "  the tail is " + std::to_string(fileBytes - g.minimumFileBytes + cadrelune::kTrailerBytes) +
                  " bytes instead of " + std::to_string(int64_t{64} * r.frameWidth) +
                  "; a reader does not look at it, so the clip opens all the same\n";
    }
    std::fputs(verdict.c_str(), stdout);
    return kExitOk;
}

} // namespace cli
