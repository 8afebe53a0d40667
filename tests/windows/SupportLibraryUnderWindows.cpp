// PLUGIN.dll's file calls, reached by name as the plug-in's imports reach
// them: they act on the HFILE itself, so that they and the Windows calls
// _lread and _lwrite share one file position whichever side moves it.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/ClipWriter.h"

namespace {

using SetFPosProc = int32_t(__cdecl*)(int32_t fileRef, int32_t mode, int32_t offset);
using TransferProc = int32_t(__cdecl*)(int32_t fileRef, int32_t* count, void* buffer);

template <typename Proc>
Proc Export(const char* name)
{
    HMODULE library = GetModuleHandleA("PLUGIN.dll");
    return library != nullptr ? reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                              : nullptr;
}

std::string Read(HFILE file, UINT count)
{
    std::string out(count, '\0');
    const UINT got = _lread(file, out.data(), count);
    out.resize(got == static_cast<UINT>(HFILE_ERROR) ? 0 : got);
    return out;
}

TEST(SupportLibrary, FileCallsShareTheHfilePosition)
{
    const auto setFPos = Export<SetFPosProc>("SetFPos");
    const auto fsRead = Export<TransferProc>("FSRead");
    const auto fsWrite = Export<TransferProc>("FSWrite");
    ASSERT_NE(setFPos, nullptr);
    ASSERT_NE(fsRead, nullptr);
    ASSERT_NE(fsWrite, nullptr);

    const std::string path = testing_support::TempPath("position.bin");
    const HFILE file = _lcreat(path.c_str(), 0);
    ASSERT_NE(file, HFILE_ERROR);
    const int32_t ref = static_cast<int32_t>(file);

    // FSWrite moves the position that _lwrite goes on from.
    char first[] = "abcdef";
    int32_t count = 6;
    EXPECT_EQ(fsWrite(ref, &count, first), 0);
    EXPECT_EQ(_lwrite(file, "gh", 2), 2u);

    // SetFPos places the position that _lread reads from, from either end.
    EXPECT_EQ(setFPos(ref, 2, -3), 0);
    EXPECT_EQ(Read(file, 3), "fgh");
    EXPECT_EQ(setFPos(ref, 0, 2), 0);
    char two[2] = {};
    count = 2;
    EXPECT_EQ(fsRead(ref, &count, two), 0);
    EXPECT_EQ(std::string(two, 2), "cd");
    EXPECT_EQ(Read(file, 1), "e"); // FSRead moved the position on

    // A read past the end answers end-of-file with what it found.
    char rest[10] = {};
    count = 10;
    EXPECT_NE(fsRead(ref, &count, rest), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(rest, 3), "fgh");

    // Writing no bytes leaves the file whole (an _lwrite of 0 would cut it).
    EXPECT_EQ(setFPos(ref, 0, 1), 0);
    count = 0;
    EXPECT_EQ(fsWrite(ref, &count, first), 0);
    _lclose(file);
    EXPECT_EQ(testing_support::ReadFile(path).size(), 8u);
}

// A full disk is the disk-full code, whether the write that meets it is cut
// short or refused outright, so that a host can say what happened.
TEST(SupportLibrary, FullDiskIsDiskFull)
{
    const char* folder = std::getenv("CADRELUNE_FULL_DISK_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "no small file system to fill (the Wine suite mounts one when it runs as root)";
    }
    const auto fsWrite = Export<TransferProc>("FSWrite");
    ASSERT_NE(fsWrite, nullptr);
    const std::string path = std::string(folder) + "\\fill.bin";
    const HFILE file = _lcreat(path.c_str(), 0);
    ASSERT_NE(file, HFILE_ERROR) << path;
    const int32_t ref = static_cast<int32_t>(file);

    static char chunk[4096] = {};
    int32_t result = 0;
    for (int i = 0; i < 1000 && result == 0; ++i) {
        int32_t count = sizeof chunk;
        result = fsWrite(ref, &count, chunk);
    }
    EXPECT_EQ(result, -34);
    int32_t count = sizeof chunk;
    EXPECT_EQ(fsWrite(ref, &count, chunk), -34); // nothing more fits at all
    EXPECT_EQ(count, 0);
    _lclose(file);
    DeleteFileA(path.c_str());
}

} // namespace
