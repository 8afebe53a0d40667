#include "TargetCases.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace gimp_testing {

namespace {

const std::vector<uint8_t> kOld{'o', 'l', 'd'};

} // namespace

std::vector<std::string> MakeTargets(const GimpSession& gimp)
{
    testing_support::WriteFile(gimp.Path("private.cdl"), kOld);
    chmod(gimp.Path("private.cdl").c_str(), 0600);
    testing_support::WriteFile(gimp.Path("linked.cdl"), kOld);
    symlink("linked.cdl", gimp.Path("link.cdl").c_str());
    mkfifo(gimp.Path("fifo.cdl").c_str(), 0644);
    testing_support::WriteFile(gimp.Path("protected.cdl"), kOld);
    chmod(gimp.Path("protected.cdl").c_str(), 0444);
    std::vector<std::string> targets;
    for (const char* target : {"private.cdl", "link.cdl", "fifo.cdl", "protected.cdl"}) {
        targets.push_back(gimp.Path(target));
    }
    return targets;
}

void ExpectTargetsTreated(const GimpSession& gimp, const testing_support::ClipShape& clip, const std::string& log,
                          const std::string& fifoRefusal)
{
    const std::vector<uint8_t> saved = testing_support::ClipBytes(clip);
    struct stat st {};
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("private.cdl")), saved) << log;
    ASSERT_EQ(stat(gimp.Path("private.cdl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lstat(gimp.Path("link.cdl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("linked.cdl")), saved) << log;
    ASSERT_EQ(lstat(gimp.Path("fifo.cdl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_NE(log.find(fifoRefusal), std::string::npos) << log;
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("protected.cdl")), kOld);
    EXPECT_NE(log.find("it is write-protected (mode 0444); make it writable to replace it"), std::string::npos)
        << log;
    EXPECT_EQ(gimp.Files().size(), 6u) << log;
}

} // namespace gimp_testing
