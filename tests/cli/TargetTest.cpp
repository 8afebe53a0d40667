// Targets that must not lose data: links, devices, FIFOs, protected files, an
// input named again as the output, the longest names; a run killed midway;
// a full disk. Each command that writes a file (open, save, new) meets each.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

testing_support::ClipShape SmallClip() { return testing_support::Clip(3, 4, 2, 1); }

struct Command {
    const char* name;
    const char* input; // the file it reads, in the test's folder; nullptr for none
    std::vector<std::string> (*arguments)(const std::string& dir, const std::string& target);
};

const Command kCommands[] = {
    {"open", "clip.cdl",
     [](const std::string& dir, const std::string& target) {
         return std::vector<std::string>{"open", dir + "/clip.cdl", target, "--format", "pam"};
     }},
    {"save", "image.pam",
     [](const std::string& dir, const std::string& target) {
         return std::vector<std::string>{"save", dir + "/image.pam", target};
     }},
    {"new", nullptr,
     [](const std::string&, const std::string& target) {
         return std::vector<std::string>{"new", target, "--frames", "3", "--width", "4", "--height", "2",
                                         "--separator", "1"};
     }},
};

const std::vector<uint8_t> kOld{'o', 'l', 'd'};

struct Hostile {
    const char* name;
    bool needsInput; // only for a command that reads a file
    // Makes the target in dir and answers its path; empty when this machine
    // cannot make it.
    std::function<std::string(const std::string& dir, const Command& c)> make;
    std::vector<std::string> extra; // arguments added to the command
    int exitCode;
    const char* message; // in standard error, after the target's name
    // What must hold afterwards; `written` is what the command writes into a
    // plain new file.
    std::function<void(const std::string& target, const std::vector<uint8_t>& written)> check;
};

mode_t Mode(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode;
}

std::string Existing(const std::string& dir, mode_t mode)
{
    const std::string path = dir + "/target";
    testing_support::WriteFile(path, kOld);
    chmod(path.c_str(), mode);
    return path;
}

void Unchanged(const std::string& target, const std::vector<uint8_t>&)
{
    EXPECT_EQ(testing_support::ReadFile(target), kOld);
}

const Hostile kHostile[] = {
    {"symlink", false,
     [](const std::string& dir, const Command&) {
         Shell("mkdir " + dir + "/real");
         testing_support::WriteFile(dir + "/real/file", kOld);
         symlink("real/file", (dir + "/target").c_str());
         return dir + "/target";
     },
     {}, 0, nullptr,
     [](const std::string& target, const std::vector<uint8_t>& written) {
         EXPECT_TRUE(S_ISLNK(Mode(target)));
         const std::string real = target.substr(0, target.rfind('/')) + "/real";
         EXPECT_EQ(testing_support::ReadFile(real + "/file"), written);
         EXPECT_EQ(DirectoryEntries(real), std::vector<std::string>{"file"});
     }},
    {"dangling_symlink", false,
     [](const std::string& dir, const Command&) {
         symlink("missing", (dir + "/target").c_str());
         return dir + "/target";
     },
     {}, 4, "not writing through the dangling symbolic link",
     [](const std::string& target, const std::vector<uint8_t>&) { EXPECT_TRUE(S_ISLNK(Mode(target))); }},
    {"symlink_loop", false,
     [](const std::string& dir, const Command&) {
         symlink("loop2.cdl", (dir + "/target").c_str());
         symlink("target", (dir + "/loop2.cdl").c_str());
         return dir + "/target";
     },
     {}, 4, "(it names loop2.cdl, which leads round a loop of links)",
     [](const std::string& target, const std::vector<uint8_t>&) { EXPECT_TRUE(S_ISLNK(Mode(target))); }},
    {"fifo", false,
     [](const std::string& dir, const Command&) {
         mkfifo((dir + "/target").c_str(), 0644);
         return dir + "/target";
     },
     {}, 4, "it is a FIFO, not a regular file",
     [](const std::string& target, const std::vector<uint8_t>&) { EXPECT_TRUE(S_ISFIFO(Mode(target))); }},
    // The node of the null device, made here: the machine's own stays untouched.
    {"device", false,
     [](const std::string& dir, const Command&) {
         const std::string path = dir + "/target";
         return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? path : std::string();
     },
     {}, 4, "it is a character device, not a regular file",
     [](const std::string& target, const std::vector<uint8_t>&) {
         struct stat st {};
         ASSERT_EQ(lstat(target.c_str(), &st), 0);
         EXPECT_TRUE(S_ISCHR(st.st_mode));
         EXPECT_EQ(st.st_rdev, makedev(1, 3));
     }},
    {"read_only", false, [](const std::string& dir, const Command&) { return Existing(dir, 0444); }, {}, 4,
     "it is write-protected (mode 0444); give --force to replace it",
     [](const std::string& target, const std::vector<uint8_t>& written) {
         Unchanged(target, written);
         EXPECT_EQ(Mode(target) & 07777, 0444u);
     }},
    {"read_only_forced", false, [](const std::string& dir, const Command&) { return Existing(dir, 0444); }, {"--force"}, 0,
     nullptr,
     [](const std::string& target, const std::vector<uint8_t>& written) {
         EXPECT_EQ(testing_support::ReadFile(target), written);
         EXPECT_EQ(Mode(target) & 07777, 0444u);
     }},
    // As root, the owner and group stay too.
    {"private_file", false,
     [](const std::string& dir, const Command&) {
         const std::string path = Existing(dir, 0640);
         if (geteuid() == 0) {
             EXPECT_EQ(chown(path.c_str(), 1234, 5678), 0);
         }
         return path;
     },
     {}, 0, nullptr,
     [](const std::string& target, const std::vector<uint8_t>& written) {
         EXPECT_EQ(testing_support::ReadFile(target), written);
         struct stat st {};
         ASSERT_EQ(stat(target.c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
         if (geteuid() == 0) {
             EXPECT_EQ(st.st_uid, 1234u);
             EXPECT_EQ(st.st_gid, 5678u);
         }
     }},
    {"input_by_another_path", true,
     [](const std::string& dir, const Command& c) {
         return dir + "/./" + c.input;
     },
     {}, 4, "it is the same file as the input", nullptr},
    {"input_hard_link", true,
     [](const std::string& dir, const Command& c) {
         link((dir + "/" + c.input).c_str(), (dir + "/target").c_str());
         return dir + "/target";
     },
     {}, 4, "it is the same file as the input", nullptr},
    {"longest_name", false,
     [](const std::string& dir, const Command&) { return dir + "/" + std::string(251, 'n') + ".cdl"; }, {}, 0,
     nullptr,
     [](const std::string& target, const std::vector<uint8_t>& written) {
         EXPECT_EQ(testing_support::ReadFile(target), written);
     }},
};

struct Case {
    Hostile hostile;
    Command command;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.hostile.name << " " << c.command.name; }

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const Hostile& h : kHostile) {
        for (const Command& c : kCommands) {
            if (h.needsInput && c.input == nullptr) {
                continue;
            }
            cases.push_back({h, c});
        }
    }
    return cases;
}

class HostileTarget : public ::testing::TestWithParam<Case> {};

// Refused with the cause, or written where the user would expect; either way
// nothing else appears in the folder and the inputs stay as they were.
TEST_P(HostileTarget, NeverLosesData)
{
    const Hostile& h = GetParam().hostile;
    const Command& c = GetParam().command;
    const std::string dir = FreshDirectory(std::string("target-") + h.name + "-" + c.name);
    testing_support::WriteClip(dir + "/clip.cdl", SmallClip());
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam"}).exitCode, 0);
    const std::vector<uint8_t> clipBytes = testing_support::ReadFile(dir + "/clip.cdl");
    const std::vector<uint8_t> imageBytes = testing_support::ReadFile(dir + "/image.pam");

    // What the command writes into a plain new file, in a folder of its own.
    const std::string plain = FreshDirectory(std::string("target-plain-") + h.name + "-" + c.name) + "/plain";
    ASSERT_EQ(RunProgram(c.arguments(dir, plain)).exitCode, 0);
    const std::vector<uint8_t> written = testing_support::ReadFile(plain);

    const std::string target = h.make(dir, c);
    if (target.empty()) {
        GTEST_SKIP() << "mknod needs root";
    }
    std::vector<std::string> before = DirectoryEntries(dir);
    std::vector<std::string> arguments = c.arguments(dir, target);
    arguments.insert(arguments.end(), h.extra.begin(), h.extra.end());
    const RunResult r = RunProgram(arguments);

    EXPECT_EQ(r.exitCode, h.exitCode) << r.err;
    if (h.message != nullptr) {
        EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(h.message), std::string::npos) << r.err;
    }
    if (h.check) {
        h.check(target, written);
    }
    EXPECT_EQ(testing_support::ReadFile(dir + "/clip.cdl"), clipBytes);
    EXPECT_EQ(testing_support::ReadFile(dir + "/image.pam"), imageBytes);
    const std::string name = target.substr(target.rfind('/') + 1);
    if (h.exitCode == 0 && std::find(before.begin(), before.end(), name) == before.end()) {
        before.push_back(name);
        std::sort(before.begin(), before.end());
    }
    EXPECT_EQ(DirectoryEntries(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, HostileTarget, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(info.param.hostile.name) + "_" + info.param.command.name;
});

// A save whose clip argument names a PNG or PAM image (the two names given the
// wrong way round) keeps the image unless forced; then the clip replaces it.
TEST(SaveOverAnImage, KeepsItUnlessForced)
{
    const std::string dir = FreshDirectory("save-over-image");
    testing_support::WriteClip(dir + "/clip.cdl", SmallClip());
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam"}).exitCode, 0);
    ASSERT_EQ(RunProgram({"save", dir + "/image.pam", dir + "/saved.cdl"}).exitCode, 0);
    for (const char* format : {"png", "pam"}) {
        const std::string victim = dir + "/victim." + format;
        ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", victim}).exitCode, 0);
        const std::vector<uint8_t> picture = testing_support::ReadFile(victim);

        const RunResult refused = RunProgram({"save", dir + "/image.pam", victim});
        EXPECT_EQ(refused.exitCode, 4) << refused.err;
        EXPECT_NE(refused.err.find("will not replace " + victim), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("give --force to replace it"), std::string::npos) << refused.err;
        EXPECT_EQ(testing_support::ReadFile(victim), picture);

        const RunResult forced = RunProgram({"save", dir + "/image.pam", victim, "--force"});
        EXPECT_EQ(forced.exitCode, 0) << forced.err;
        EXPECT_EQ(testing_support::ReadFile(victim), testing_support::ReadFile(dir + "/saved.cdl"));
    }
    EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"clip.cdl", "image.pam", "saved.cdl", "victim.pam", "victim.png"}));
}

// A save with --through-link takes a dangling link as the name of the clip to
// make, as ImageMagick hands its delegates the output: the file it names is
// made and the link stays. Every other link to nothing is still refused.
TEST(SaveThroughLink, MakesTheFileALinkNamesAndNothingElse)
{
    const std::string dir = FreshDirectory("save-through-link");
    testing_support::WriteClip(dir + "/clip.cdl", SmallClip());
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam"}).exitCode, 0);
    ASSERT_EQ(RunProgram({"save", dir + "/image.pam", dir + "/saved.cdl"}).exitCode, 0);
    Shell("mkdir " + dir + "/out");
    const struct {
        const char* name;
        const char* names; // what the link names, relative to dir
        bool made;
    } cases[] = {
        {"relative", "out/new.cdl", true},
        {"absolute", "", true}, // dir/out/abs.cdl, spelled out below
        {"missing folder", "gone/new.cdl", false},
        {"a link to a link to nothing", "chain", false},
        {"a folder's name", "out/sub/", false},
    };
    symlink("nowhere", (dir + "/chain").c_str());
    for (const auto& c : cases) {
        const std::string link = dir + "/link-" + std::to_string(&c - cases) + ".cdl";
        const std::string names = *c.names != '\0' ? c.names : dir + "/out/abs.cdl";
        ASSERT_EQ(symlink(names.c_str(), link.c_str()), 0);
        const RunResult plain = RunProgram({"save", dir + "/image.pam", link});
        EXPECT_EQ(plain.exitCode, 4) << c.name << ": " << plain.err;
        EXPECT_NE(plain.err.find("not writing through the dangling symbolic link"), std::string::npos) << plain.err;

        const RunResult through = RunProgram({"save", "--through-link", dir + "/image.pam", link});
        EXPECT_EQ(through.exitCode, c.made ? 0 : 4) << c.name << ": " << through.err;
        EXPECT_TRUE(S_ISLNK(Mode(link))) << c.name;
        const std::string made = names[0] == '/' ? names : dir + "/" + names;
        if (c.made) {
            EXPECT_EQ(testing_support::ReadFile(made), testing_support::ReadFile(dir + "/saved.cdl")) << c.name;
        } else {
            EXPECT_NE(through.err.find("not writing through the dangling symbolic link"), std::string::npos)
                << c.name << ": " << through.err;
        }
    }
    EXPECT_EQ(DirectoryEntries(dir + "/out"), (std::vector<std::string>{"abs.cdl", "new.cdl"}));
}

// SIGKILL, which no handler sees, in the middle of the transfer: the target
// keeps its bytes and the folder holds no new file, named or hidden.
TEST(KilledRun, LeavesTheTargetAndNoFile)
{
    testing_support::ClipShape many;
    many.frameCount = 4000;
    many.frameWidth = 2;
    many.frameHeight = 1;
    many.separatorRows = 1;
    const std::string dir = FreshDirectory("killed");
    testing_support::WriteClip(dir + "/clip.cdl", many);
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam"}).exitCode, 0);
    testing_support::WriteFile(dir + "/target", kOld);
    const std::vector<std::string> before = DirectoryEntries(dir);

    const struct {
        std::vector<std::string> arguments;
        const char* when;
    } runs[] = {
        {{"open", dir + "/clip.cdl", dir + "/target", "--format", "pam"}, "selector 3"},
        {{"save", dir + "/image.pam", dir + "/target"}, "selector 15"},
    };
    for (const auto& run : runs) {
        const RunResult r = RunAndKill(run.arguments, run.when);
        EXPECT_EQ(r.exitCode, 128 + SIGKILL) << run.arguments[0];
        EXPECT_EQ(testing_support::ReadFile(dir + "/target"), kOld) << run.arguments[0];
        EXPECT_EQ(DirectoryEntries(dir), before) << run.arguments[0];
    }
}

// A small file system of its own, mounted for the test and gone after it.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path) : path_(path)
    {
        Shell("mkdir -p " + path_);
        mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk()
    {
        if (mounted_) {
            umount(path_.c_str());
        }
    }
    bool Mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// The disk fills during the write: the program says so, names the target as
// unchanged (or nothing as written) and leaves the small disk as it was.
TEST(FullDisk, SaysSoAndLeavesTheTarget)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const std::string dir = FreshDirectory("full-disk");
    const testing_support::ClipShape clip = testing_support::Clip(40, 32, 32, 0); // 160 KiB of frames
    testing_support::WriteClip(dir + "/clip.cdl", clip);
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam"}).exitCode, 0);
    SmallDisk disk(dir + "/small");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "this machine refuses to mount a tmpfs";
    }
    const std::string old = dir + "/small/old.cdl";
    testing_support::WriteFile(old, kOld);
    // 160 KiB of frames, which ffmpeg writes into the clip's file itself.
    ASSERT_EQ(Shell("ffmpeg -v error -nostdin -f lavfi -i testsrc=size=32x32:rate=10 -frames:v 40 -c:v ffv1 '" + dir +
                    "/v.mkv'"),
              0);

    const struct {
        std::vector<std::string> arguments;
        const char* outcome;
    } runs[] = {
        {{"open", dir + "/clip.cdl", dir + "/small/image.pam"}, "nothing was written"},
        {{"open", dir + "/clip.cdl", dir + "/small/image.png"}, "nothing was written"},
        {{"save", dir + "/image.pam", old}, "small/old.cdl is unchanged"},
        {{"new", old, "--frames", "40", "--width", "32", "--height", "32", "--separator", "0"},
         "small/old.cdl is unchanged"},
        {{"new", old, "--from-video", dir + "/v.mkv"}, "small/old.cdl is unchanged"},
        {{"new", old, "--from-video", dir + "/v.mkv", "--separator", "2"}, "small/old.cdl is unchanged"},
    };
    for (const auto& run : runs) {
        const RunResult r = RunProgram(run.arguments);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(run.outcome), std::string::npos) << r.err;
        EXPECT_EQ(DirectoryEntries(dir + "/small"), std::vector<std::string>{"old.cdl"}) << r.err;
        EXPECT_EQ(testing_support::ReadFile(old), kOld);
    }
}

// The frames go one file at a time onto a disk that fills midway: the
// message names which frames stay and which were not written, and the
// folder holds exactly the first of them.
TEST(FullDisk, FramesSaysWhichFramesStayAndWhichWereNotWritten)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const std::string dir = FreshDirectory("full-disk-frames");
    // Frames of 64 x 64 noise-like pixels: a few fit in 64 KiB, not forty.
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(40, 64, 64, 0));
    SmallDisk disk(dir + "/small");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "this machine refuses to mount a tmpfs";
    }
    const RunResult r = RunProgram({"frames", dir + "/clip.cdl", dir + "/small/frames"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("nothing was written"), std::string::npos) << r.err;
    const size_t stayed = DirectoryEntries(dir + "/small/frames").size();
    ASSERT_LT(stayed, 40u);
    const std::string notWritten = "; frames " + std::to_string(stayed) + " to 39 (" + std::to_string(40 - stayed) +
                                   " files) were not written";
    EXPECT_NE(r.err.find(notWritten), std::string::npos) << r.err;
    // How many frames the workers finish before the disk fills varies from run
    // to run; one that stays is told in the singular.
    if (stayed > 0) {
        const char* verb = stayed == 1 ? " stays in " : " stay in ";
        EXPECT_NE(r.err.find(verb + dir + "/small/frames"), std::string::npos) << r.err;
    }
}

// Writes that fail as a failing disk fails them (EIO, from a library
// preloaded into the program): the save says the old file is unchanged, in
// words, and names the plug-in's step and code only under --trace.
TEST(FailingDisk, SaveSaysTheOldFileIsUnchangedAndKeepsStepNamesForTrace)
{
    const std::string dir = FreshDirectory("failing-disk");
    testing_support::WriteClip(dir + "/clip.cdl", SmallClip());
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam"}).exitCode, 0);
    Shell("mkdir " + dir + "/failing");
    const std::string old = dir + "/failing/old.cdl";
    testing_support::WriteFile(old, kOld);
    const std::vector<std::string> environment{"LD_PRELOAD=" CADRELUNE_FAILING_WRITES,
                                               "CADRELUNE_TEST_FAILING_FOLDER=" + dir + "/failing",
                                               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    for (const bool trace : {false, true}) {
        std::vector<std::string> arguments{"save", dir + "/image.pam", old};
        if (trace) {
            arguments.push_back("--trace");
        }
        const RunResult r = RunProgramAt(CADRELUNE_PROGRAM, arguments, environment);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find("input/output error"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("old.cdl is unchanged"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("in write continue)") != std::string::npos, trace) << r.err;
        EXPECT_EQ(testing_support::ReadFile(old), kOld);
        EXPECT_EQ(DirectoryEntries(dir + "/failing"), std::vector<std::string>{"old.cdl"});
    }
}

// A file size limit (ulimit -f) stops the write as a full disk would, with
// the same message, instead of killing the run.
TEST(FileSizeLimit, IsReportedAsAFullDisk)
{
    const std::string dir = FreshDirectory("size-limit");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(40, 32, 32, 0)); // 160 KiB of frames
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam"}).exitCode, 0);
    ASSERT_EQ(Shell("ffmpeg -v error -nostdin -f lavfi -i testsrc=size=32x32:rate=10 -frames:v 40 -c:v ffv1 '" + dir +
                    "/v.mkv'"),
              0);
    const std::string limited = "ulimit -f 64 && exec " + std::string(CADRELUNE_PROGRAM);
    const struct {
        std::string arguments;
        const char* name;
    } runs[] = {
        {" open " + dir + "/clip.cdl " + dir + "/limited.pam", "limited.pam"},
        {" save " + dir + "/image.pam " + dir + "/limited.cdl", "limited.cdl"},
        // ffmpeg writes the frames into the clip's file, under the same limit.
        {" new " + dir + "/limited.cdl --from-video " + dir + "/v.mkv", "limited.cdl"},
        {" new " + dir + "/limited.cdl --from-video " + dir + "/v.mkv --separator 2", "limited.cdl"},
    };
    for (const auto& run : runs) {
        const int status = Shell(limited + run.arguments + " 2>" + dir + "/err");
        const std::vector<uint8_t> err = testing_support::ReadFile(dir + "/err");
        const std::string text(err.begin(), err.end());
        EXPECT_EQ(status, 4) << text;
        EXPECT_NE(text.find("the disk is full"), std::string::npos) << text;
        const size_t outcome = text.find("nothing was written");
        EXPECT_NE(outcome, std::string::npos) << text;
        EXPECT_EQ(text.find("nothing was written", outcome + 1), std::string::npos) << "said twice: " << text;
        EXPECT_FALSE(Exists(dir + "/" + run.name));
    }
    EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"clip.cdl", "err", "image.pam", "v.mkv"}));
}

// The frames go one file at a time: the first that does not fit stops the
// run with the same words, and no part of it is left.
TEST(FileSizeLimit, StopsTheFramesAtTheFirstThatDoesNotFit)
{
    const std::string dir = FreshDirectory("size-limit-frames");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(3, 256, 256, 0));
    const int status = Shell("ulimit -f 1 && exec " + std::string(CADRELUNE_PROGRAM) + " frames " + dir +
                             "/clip.cdl " + dir + "/frames 2>" + dir + "/err");
    const std::vector<uint8_t> err = testing_support::ReadFile(dir + "/err");
    const std::string text(err.begin(), err.end());
    EXPECT_EQ(status, 4) << text;
    EXPECT_NE(text.find("frame-0000.png: the disk is full"), std::string::npos) << text;
    EXPECT_EQ(DirectoryEntries(dir + "/frames"), std::vector<std::string>{});
}

} // namespace
} // namespace cli_tests
