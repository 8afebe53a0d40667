// The target file's two ways of making its new file (without a name, and with
// a short temporary name where a file system lacks that), and the cleanup of
// what a killed run leaves under the second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "imageio/TargetFile.h"
#include "support/ClipWriter.h"

namespace {

std::string FreshFolder()
{
    char pattern[] = "/tmp/cadrelune-target-XXXXXX";
    return mkdtemp(pattern);
}

std::string Text(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Remove(const std::string& folder)
{
    for (const std::string& name : testing_support::DirectoryEntries(folder)) {
        unlink((folder + "/" + name).c_str());
    }
    rmdir(folder.c_str());
}

class TargetFileKinds : public ::testing::TestWithParam<bool> {};

// Discarded, the target keeps its text; committed, it has the new one; and
// neither leaves a second file in the folder.
TEST_P(TargetFileKinds, ReplacesOnlyWhenCommitted)
{
    const std::string folder = FreshFolder();
    const std::string target = folder + "/clip.cdl";
    std::ofstream(target) << "old";
    imageio::TargetOptions options;
    options.namedTemporary = GetParam();

    for (const bool commit : {false, true}) {
        imageio::TargetFile file;
        ASSERT_TRUE(file.Create(target, options)) << file.Message();
        ASSERT_EQ(write(file.Fd(), "new", 3), 3);
        EXPECT_EQ(Text(target), "old");
        if (commit) {
            ASSERT_TRUE(file.Commit()) << file.Message();
        } else {
            file.Discard();
        }
        EXPECT_EQ(Text(target), commit ? "new" : "old");
        EXPECT_EQ(testing_support::DirectoryEntries(folder), std::vector<std::string>{"clip.cdl"});
    }
    Remove(folder);
}

// What comes to stand at the target between the checks and the commit (a
// FIFO, a link, a file another program wrote, or another file in place of
// the one replaced) is kept: the commit refuses, and the new file goes.
TEST_P(TargetFileKinds, WhatWasMadeMeanwhileIsKept)
{
    const struct {
        const char* name;
        bool existing; // a target stood there at the check
        void (*make)(const std::string& target);
        mode_t kind;
    } cases[] = {
        {"a FIFO", false, [](const std::string& t) { ASSERT_EQ(mkfifo(t.c_str(), 0644), 0); }, S_IFIFO},
        {"a link", false, [](const std::string& t) { ASSERT_EQ(symlink("other.cdl", t.c_str()), 0); }, S_IFLNK},
        {"a file", false, [](const std::string& t) { std::ofstream(t) << "theirs"; }, S_IFREG},
        {"a link in place of a file", true,
         [](const std::string& t) {
             ASSERT_EQ(unlink(t.c_str()), 0);
             ASSERT_EQ(symlink("other.cdl", t.c_str()), 0);
         },
         S_IFLNK},
        {"another file", true,
         [](const std::string& t) {
             const std::string moved = t + ".moved";
             std::ofstream(moved) << "theirs";
             ASSERT_EQ(rename(moved.c_str(), t.c_str()), 0);
         },
         S_IFREG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder();
        const std::string target = folder + "/clip.cdl";
        std::ofstream(folder + "/other.cdl") << "other";
        if (c.existing) {
            std::ofstream(target) << "old";
        }
        imageio::TargetOptions options;
        options.namedTemporary = GetParam();
        imageio::TargetFile file;
        ASSERT_TRUE(file.Create(target, options)) << file.Message();
        ASSERT_EQ(write(file.Fd(), "new", 3), 3);
        c.make(target);
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(file.Problem(), imageio::TargetProblem::kMadeMeanwhile);
        EXPECT_NE(file.Message().find("is kept; nothing was written"), std::string::npos) << file.Message();
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(Text(target), "theirs");
        }
        EXPECT_EQ(Text(folder + "/other.cdl"), "other");
        auto entries = testing_support::DirectoryEntries(folder);
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"clip.cdl", "other.cdl"}));
        Remove(folder);
    }
}

// Two outputs of one run never land on one file: checked by name while
// neither exists, and by the file once one does, through a link too.
TEST(TargetFileOutputs, AnotherOutputOfTheRunIsRefused)
{
    const std::string folder = FreshFolder();
    imageio::TargetOptions options;
    options.outputs = {folder + "/a.png"};
    imageio::TargetFile file;
    EXPECT_FALSE(file.Check(folder + "/./a.png", options));
    EXPECT_EQ(file.Problem(), imageio::TargetProblem::kSameAsOutput);
    std::ofstream(folder + "/a.png") << "image";
    ASSERT_EQ(symlink("a.png", (folder + "/sheet.json").c_str()), 0);
    EXPECT_FALSE(file.Create(folder + "/sheet.json", options));
    EXPECT_EQ(file.Problem(), imageio::TargetProblem::kSameAsOutput);
    EXPECT_EQ(Text(folder + "/a.png"), "image");
    EXPECT_TRUE(file.Check(folder + "/b.json", options)) << file.Message();
    Remove(folder);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TargetFileKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NamedTemporary" : "Unnamed"; });

// A link's refusal names what the link points to as a link, whether a file
// or a folder.
TEST(TargetFileLinks, RefusalNamesWhereTheLinkPoints)
{
    const std::string folder = FreshFolder();
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(folder.c_str(), resolved), nullptr);
    const std::string real = resolved;
    ASSERT_EQ(mkdir((folder + "/pictures").c_str(), 0755), 0);
    std::ofstream(folder + "/kept.cdl") << "old";
    ASSERT_EQ(chmod((folder + "/kept.cdl").c_str(), 0444), 0);
    ASSERT_EQ(symlink("pictures", (folder + "/folder.cdl").c_str()), 0);
    ASSERT_EQ(symlink("kept.cdl", (folder + "/file.cdl").c_str()), 0);
    const struct {
        std::string link;
        std::string message;
    } cases[] = {
        {folder + "/folder.cdl", "will not write " + folder + "/folder.cdl (a link to " + real +
                                     "/pictures): it is a folder, not a regular file, and is never replaced"},
        {folder + "/file.cdl",
         "will not replace " + folder + "/file.cdl (a link to " + real + "/kept.cdl): it is write-protected (mode 0444)"},
    };
    for (const auto& c : cases) {
        imageio::TargetFile file;
        EXPECT_FALSE(file.Create(c.link, imageio::TargetOptions{}));
        EXPECT_EQ(file.Message(), c.message);
    }
    rmdir((folder + "/pictures").c_str());
    Remove(folder);
}

// On a file system mounted read-only the file's mode does not matter: the
// refusal gives the system's reason, and --force does not turn it into a
// replacement. Mounting needs root; elsewhere the case is skipped.
TEST(TargetFileReadOnly, RefusedWithTheSystemsReasonEvenWhenForced)
{
    const std::string folder = FreshFolder();
    const std::string mountPoint = folder + "/ro";
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        rmdir(mountPoint.c_str());
        Remove(folder);
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    }
    const std::string target = mountPoint + "/clip.cdl";
    std::ofstream(target) << "old";
    ASSERT_EQ(mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    for (const bool force : {false, true}) {
        imageio::TargetOptions options;
        options.force = force;
        imageio::TargetFile file;
        EXPECT_FALSE(file.Create(target, options));
        EXPECT_EQ(file.Problem(), imageio::TargetProblem::kCannotCreate);
        EXPECT_NE(file.Message().find(target), std::string::npos) << file.Message();
        EXPECT_NE(file.Message().find(std::strerror(EROFS)), std::string::npos) << file.Message();
        EXPECT_EQ(file.Message().find("write-protected"), std::string::npos) << file.Message();
    }
    EXPECT_EQ(Text(target), "old");
    EXPECT_EQ(umount(mountPoint.c_str()), 0);
    rmdir(mountPoint.c_str());
    Remove(folder);
}

// A run killed while its file had a temporary name leaves that name; the next
// run in the folder removes it, but never the file of a run still writing.
TEST(TargetFileLeftovers, GoAtTheNextRunWhileALiveFileStays)
{
    const std::string folder = FreshFolder();
    const std::string target = folder + "/clip.cdl";
    std::ofstream(target) << "old";
    imageio::TargetOptions options;
    options.namedTemporary = true;

    const pid_t child = fork();
    if (child == 0) {
        imageio::TargetFile file;
        if (file.Create(target, options) && write(file.Fd(), "partial", 7) == 7) {
            raise(SIGKILL);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(testing_support::DirectoryEntries(folder).size(), 2u);

    imageio::TargetFile live;
    ASSERT_TRUE(live.Create(target, options)) << live.Message();
    const std::string own = live.TemporaryPath().substr(folder.size() + 1);
    EXPECT_EQ(testing_support::DirectoryEntries(folder), (std::vector<std::string>{own, "clip.cdl"}));
    EXPECT_EQ(imageio::RemoveLeftovers(folder), 0);
    EXPECT_EQ(testing_support::DirectoryEntries(folder), (std::vector<std::string>{own, "clip.cdl"}));
    live.Discard();
    EXPECT_EQ(Text(target), "old");
    Remove(folder);
}

// Replacing a file that exists gives the unnamed new file a temporary name
// for a moment before the rename; another run's cleanup in the folder leaves
// that name while the file's run holds it, and takes it once it is gone, as
// after a kill in that moment.
TEST(TargetFileLeftovers, AnUnnamedFilesPassingNameStaysWhileItsRunHoldsIt)
{
    const std::string folder = FreshFolder();
    const std::string target = folder + "/clip.cdl";
    std::ofstream(target) << "old";
    imageio::TargetFile live;
    ASSERT_TRUE(live.Create(target, {})) << live.Message();
    if (!live.TemporaryPath().empty()) {
        live.Discard();
        Remove(folder);
        GTEST_SKIP() << "this file system makes no unnamed files";
    }
    const std::string passing = folder + "/.cadrelune-Pass01";
    const std::string self = "/proc/self/fd/" + std::to_string(live.Fd());
    ASSERT_EQ(linkat(AT_FDCWD, self.c_str(), AT_FDCWD, passing.c_str(), AT_SYMLINK_FOLLOW), 0) << std::strerror(errno);
    EXPECT_EQ(imageio::RemoveLeftovers(folder), 0);
    EXPECT_EQ(testing_support::DirectoryEntries(folder), (std::vector<std::string>{".cadrelune-Pass01", "clip.cdl"}));
    live.Discard();
    EXPECT_EQ(imageio::RemoveLeftovers(folder), 1);
    EXPECT_EQ(testing_support::DirectoryEntries(folder), std::vector<std::string>{"clip.cdl"});
    EXPECT_EQ(Text(target), "old");
    Remove(folder);
}

} // namespace
