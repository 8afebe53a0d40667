// The target file's two ways of making its new file (without a name, and with
// a short temporary name where a file system lacks that), and the cleanup of
// what a killed run leaves under the second.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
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

INSTANTIATE_TEST_SUITE_P(Kinds, TargetFileKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NamedTemporary" : "Unnamed"; });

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

} // namespace
