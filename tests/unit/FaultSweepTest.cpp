// Fault injection over whole opens and saves of a few representative clips:
// every host operation and support-library call that a clean run makes is
// failed in turn at each of its calls. Each time the plug-in must hand the
// host that failure (or the code the host contract maps it to), stop at it,
// leave no buffer allocated after finish, never report a failed save as a
// success, and keep to the host contract. Failures the plug-in is meant to
// get over (a refused buffer it can ask again for smaller, an ignored answer)
// must leave the same document or the same file as a clean run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "protocol/Selectors.h"
#include "hostlib/Host.h"
#include "platform/CallObserver.h"
#include "support/ClipWriter.h"
#include "support/TestHost.h"
#include "unit/ReadFixture.h"

namespace {

using namespace cadrelune;
using read_fixture::GridClip;
using testing_support::AsSaved;
using testing_support::Clip;
using testing_support::ClipShape;

// What MemError answers in these tests, unlike any other code, so that the
// StateRecord's failure is seen to come from it.
constexpr int32_t kMemErrorValue = -4321;

struct SweepClip {
    const char* name;
    GridClip clip;
    // A save in which the host holds no kept record and the trailer comes
    // back from the "CDLs" resource.
    bool saveFromResource;
    // The largest buffer the host grants while saving (0: no limit).
    int32_t saveBufferLimit;
};

// Names the case in test output instead of its bytes.
void PrintTo(const SweepClip& c, std::ostream* out) { *out << c.name; }

const SweepClip kClips[] = {
    // Five blocks of 24 rows: one grid column; the save asks for 24 rows, then 16.
    {"OneGridColumn", {Clip(5, 6, 20, 4), 5, 1}, false, 0},
    // Blocks of 10001 rows: two fit in a column, so three frames make a 2 x 2
    // grid whose last cell is empty.
    {"ColumnsWithAnEmptyCell", {Clip(3, 10, 10000, 1), 2, 2}, true, 0},
    // Frames narrower than a gap band, in two columns.
    {"NarrowFramesInColumns", {Clip(3, 3, 10000, 1), 2, 2}, false, 0},
    // Blocks of 48 rows saved through a buffer of 16 rows: three chunks per frame.
    {"SixteenRowBuffer", {Clip(4, 8, 40, 8), 4, 1}, false, 16 * 8 * 4},
};

// The calls whose failure the host contract defines, each with the answer
// that stands for a failure. Host codes are made unlike one another so that a
// code handed on unchanged can be told from a constant.
const std::map<std::string, int64_t> kFailures = {
    {"testCancel", 1},
    {"newHandle", 0},
    {"advanceTransfer", -7706},
    {"allocateBuffer", -7704},
    {"countResources", 0},
    {"getResource", 0},
    {"addResource", -7705},
    {"SetFPos", -7701},
    {"FSRead", -7702},
    {"FSWrite", -7703},
    {"_lread", 0},
    {"_lwrite", 0},
    {"InitializePIExpressDialogs", 1},
    {"DeinitializePIExpressDialogs", 1},
};

struct Injection {
    std::string name;
    int64_t nth;
    int64_t answer;
};

std::string Describe(const Injection& f)
{
    return f.name + " call " + std::to_string(f.nth) + " answering " + std::to_string(f.answer);
}

// What the plug-in must make of the failure of this call: the selector's
// result, and whether the run goes on as if nothing had happened.
struct Expectation {
    int16_t result;
    bool recovers;
};

Expectation Expect(const hostlib::CallRecord& call, const Injection& f, const GridClip& clip, bool stateExists)
{
    const std::string& name = f.name;
    const auto passed = static_cast<int16_t>(f.answer);
    if (name == "DeinitializePIExpressDialogs" || (name == "testCancel" && (f.answer & 0xFF) == 0)) {
        return {0, true};
    }
    if (name == "testCancel") {
        return {resultCancelled, false};
    }
    if (name == "InitializePIExpressDialogs") {
        return {resultNoDialogSupport, false};
    }
    if (name == "newHandle") {
        return {static_cast<int16_t>(stateExists ? resultNoMemory : kMemErrorValue), false};
    }
    if (name == "countResources") {
        return {resultBadParameters, false};
    }
    if (name == "getResource") {
        return {resultNoMemory, false};
    }
    if (name == "_lread") {
        return {resultCannotRead, false};
    }
    if (name == "_lwrite") {
        return {resultWriteShort, false};
    }
    if (name == "SetFPos" && call.args[1] == 2 && call.args[2] == -36) {
        return {resultCannotRead, false};
    }
    if (name == "allocateBuffer" && call.selector == selectorWriteStart) {
        // Write start halves a refused request down to 16 rows and asks again.
        const int64_t rows = call.args[0] / (int64_t{clip.shape.frameWidth} * 4);
        return {rows > 16 ? int16_t{0} : passed, rows > 16};
    }
    return {passed, false};
}

// The calls that may follow a failure inside the same call of ENTRYPOINT1.
bool MayFollow(const std::string& later, const hostlib::CallRecord& failed, int16_t result, bool failureKeepsId)
{
    if (later == "DeinitializePIExpressDialogs") {
        return true;
    }
    if (later == "lockBuffer") {
        // A failed allocation that still handed out an id: the buffer is locked.
        return failed.name == "allocateBuffer" && failureKeepsId;
    }
    if (later == "reportProgress") {
        // Progress is still reported for a cell that could not be read and for
        // a pass whose write failed, the tail's included.
        return (failed.selector == selectorReadContinue && (failed.name == "SetFPos" || failed.name == "FSRead")) ||
               (failed.selector == selectorWriteContinue && (failed.name == "FSWrite" || failed.name == "_lwrite"));
    }
    if (later == "MemError") {
        return failed.name == "newHandle";
    }
    if (later == "PIZLoadString" || later == "MessageBoxA") {
        return result == resultImageChanged;
    }
    return false;
}

int OpenClipFile(const SweepClip& c)
{
    static std::set<std::string> written;
    const std::string path = testing_support::TempPath(std::string("sweep-") + c.name + ".clip");
    if (written.insert(path).second) {
        testing_support::WriteClip(path, c.clip.shape);
    }
    return open(path.c_str(), O_RDONLY);
}

// One run: the open (or an open and a save) with the injections applied to
// the operation under test only.
class SweepRun {
public:
    enum class Operation { Open, Save };

    SweepRun(const SweepClip& c, Operation operation, const std::vector<Injection>& injections, bool failureKeepsId)
        : clip_(c), operation_(operation), host_(testing_support::LinkedEntryPoint())
    {
        platform::SetMemErrorValue(kMemErrorValue);
        fd_ = OpenClipFile(c);
        EXPECT_GE(fd_, 0);
        host_.options.allocateFailureKeepsId = failureKeepsId;
        if (operation_ == Operation::Save) {
            openResult_ = host_.Open(fd_);
            if (c.saveFromResource) {
                host_.Block().keptRecord = nullptr;
            }
            if (c.saveBufferLimit != 0) {
                host_.options.maxBufferBytes = c.saveBufferLimit;
            }
            host_.ClearRecords();
            outputPath_ = testing_support::TempPath(std::string("sweep-") + c.name + ".saved");
            out_ = open(outputPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            EXPECT_GE(out_, 0);
        }
        for (const Injection& f : injections) {
            host_.FailAt(f.name, f.nth, f.answer);
        }
        result_ = operation_ == Operation::Open ? host_.Open(fd_) : host_.Save(out_);
    }

    ~SweepRun()
    {
        platform::SetMemErrorValue(resultNoMemory);
        close(fd_);
        if (out_ >= 0) {
            close(out_);
        }
    }

    hostlib::Host& host() { return host_; }
    int16_t result() const { return result_; }
    int16_t openResult() const { return openResult_; }

    std::vector<uint8_t> Saved() const { return testing_support::ReadFile(outputPath_); }

    // The selector the host stopped at was its finish selector, which the
    // failure kept from running: a host ends the operation by calling it
    // again once dialog support is back.
    void FinishAgainIfFinishFailed()
    {
        const int16_t finish = operation_ == Operation::Open ? selectorReadFinish : selectorWriteFinish;
        if (host_.FailedSelector() == finish) {
            host_.ClearFaults();
            EXPECT_EQ(host_.Call(finish), 0);
        }
    }

private:
    const SweepClip& clip_;
    Operation operation_;
    hostlib::Host host_;
    int fd_ = -1;
    int out_ = -1;
    std::string outputPath_;
    int16_t openResult_ = 0;
    int16_t result_ = 0;
};

// The nth call of the name in the records, and the index of the first record
// after it.
const hostlib::CallRecord* FindCall(const std::vector<hostlib::CallRecord>& calls, const Injection& f, size_t* next)
{
    int64_t seen = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == f.name && ++seen == f.nth) {
            *next = i + 1;
            return &calls[i];
        }
    }
    return nullptr;
}

void ExpectStopsAtTheFailure(const hostlib::Host& host, const Injection& f, int16_t result, bool failureKeepsId)
{
    size_t next = 0;
    const hostlib::CallRecord* failed = FindCall(host.Calls(), f, &next);
    ASSERT_NE(failed, nullptr) << "the failed call was not made";
    for (size_t i = next; i < host.Calls().size() && host.Calls()[i].name != "ENTRYPOINT1"; ++i) {
        EXPECT_TRUE(MayFollow(host.Calls()[i].name, *failed, result, failureKeepsId))
            << host.Calls()[i].name << " called after the failure in selector " << failed->selector;
    }
}

class FaultSweepTest : public ::testing::TestWithParam<SweepClip> {
protected:
    // Every failable call of a clean run, with its count.
    static std::map<std::string, int64_t> FailableCalls(hostlib::Host& host)
    {
        std::map<std::string, int64_t> counts;
        for (const auto& [name, answer] : kFailures) {
            if (host.Count(name) > 0) {
                counts[name] = host.Count(name);
            }
        }
        return counts;
    }

    // The sweep itself; `clean` is the run without injections, for the
    // calls each failure is looked up in.
    void Sweep(SweepRun::Operation operation, bool failureKeepsId, const std::vector<std::string>& only = {})
    {
        const SweepClip& c = GetParam();
        SweepRun clean(c, operation, {}, false);
        ASSERT_EQ(clean.openResult(), 0);
        ASSERT_EQ(clean.result(), 0);
        ExpectGoodOutcome(clean, operation);
        const bool stateExists = operation == SweepRun::Operation::Save;

        for (const auto& [name, count] : FailableCalls(clean.host())) {
            if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) {
                continue;
            }
            std::vector<int64_t> answers{kFailures.at(name)};
            if (name == "testCancel") {
                answers.push_back(0x100); // only the low byte counts: goes on
            }
            for (const int64_t answer : answers) {
                for (int64_t n = 1; n <= count; ++n) {
                    const Injection f{name, n, answer};
                    SCOPED_TRACE(Describe(f));
                    size_t next = 0;
                    const hostlib::CallRecord* call = FindCall(clean.host().Calls(), f, &next);
                    ASSERT_NE(call, nullptr);
                    const Expectation expected = Expect(*call, f, c.clip, stateExists || n > 1);

                    SweepRun run(c, operation, {f}, failureKeepsId);
                    ASSERT_EQ(run.openResult(), 0);
                    EXPECT_EQ(run.result(), expected.result);
                    if (expected.recovers) {
                        ExpectGoodOutcome(run, operation);
                    } else {
                        ExpectStopsAtTheFailure(run.host(), f, run.result(), failureKeepsId);
                    }
                    run.FinishAgainIfFinishFailed();
                    EXPECT_EQ(run.host().LiveBuffers(), 0u) << "a buffer is left allocated after finish";
                    testing_support::ExpectCleanContract(run.host());
                    if (::testing::Test::HasFailure()) {
                        return; // one failing injection tells enough
                    }
                }
            }
        }
    }

    // A clean outcome: the document of the grid, or the file as the layout
    // writes it.
    void ExpectGoodOutcome(SweepRun& run, SweepRun::Operation operation)
    {
        const GridClip& clip = GetParam().clip;
        if (operation == SweepRun::Operation::Open) {
            read_fixture::ExpectDocumentIsGrid(run.host().OwnDocument(), clip);
        } else {
            EXPECT_TRUE(run.Saved() == testing_support::ClipBytes(AsSaved(clip))) << "the saved file differs";
        }
    }
};

TEST_P(FaultSweepTest, OpenStopsAtEveryFailureWithItsResult) { Sweep(SweepRun::Operation::Open, false); }

TEST_P(FaultSweepTest, SaveStopsAtEveryFailureWithItsResult) { Sweep(SweepRun::Operation::Save, false); }

// allocateBuffer answering an error with a non-zero id: the buffer exists
// all the same, and finish must free it, in the open and in every attempt of
// the save.
TEST_P(FaultSweepTest, OpenFreesTheBufferOfAFailedAllocation) { Sweep(SweepRun::Operation::Open, true, {"allocateBuffer"}); }

// When an attempt of write start's halving fails but hands out an id, the
// next attempt would overwrite bufferId and leave that buffer allocated for
// good; write start gives it back before it asks for less.
TEST_P(FaultSweepTest, SaveFreesEveryBufferOfAFailedAllocation)
{
    Sweep(SweepRun::Operation::Save, true, {"allocateBuffer"});
}

// Odd answers of advanceTransfer reach the host unchanged; 1 also makes the
// plug-in show its notice, once.
TEST_P(FaultSweepTest, OddTransferAnswersReachTheHostUnchanged)
{
    for (const auto operation : {SweepRun::Operation::Open, SweepRun::Operation::Save}) {
        for (const int64_t answer : {int64_t{1}, int64_t{0x7FFF}, int64_t{-32768}, int64_t{-1}}) {
            const Injection f{"advanceTransfer", 2, answer};
            SCOPED_TRACE(Describe(f) + (operation == SweepRun::Operation::Open ? " in the open" : " in the save"));
            SweepRun run(GetParam(), operation, {f}, false);
            if (run.host().Count("advanceTransfer") < 2) {
                continue; // a clip saved in one pass has no second transfer
            }
            EXPECT_EQ(run.result(), answer);
            EXPECT_EQ(run.host().MessageBoxes().size(), answer == 1 ? 1u : 0u);
            ExpectStopsAtTheFailure(run.host(), f, run.result(), false);
            EXPECT_EQ(run.host().LiveBuffers(), 0u);
            testing_support::ExpectCleanContract(run.host());
        }
    }
}

// A failed read or a cancel leaves read continue where it was, and a failed
// chunk write or a cancel leaves write continue where it was: calling the
// continue selector again, as a host may, finishes the same document or the
// same file, at every point of the transfer where such a failure can come.
TEST_P(FaultSweepTest, ContinueAgainAfterAFailureFinishesTheWork)
{
    const SweepClip& c = GetParam();
    struct Point {
        std::string name;
        int64_t answer;
        int64_t count;
    };
    // At each point, a fresh host is brought up to the continue selector
    // (upToContinue gives the output file to close, or -1), fails there, is
    // called again and finishes; check then judges what came of it.
    const auto continueAgainAtEachPoint = [&c](const char* what, const std::vector<Point>& points,
                                               const auto& upToContinue, int16_t continueSelector,
                                               int16_t finishSelector, const auto& check) {
        for (const Point& p : points) {
            for (int64_t n = 1; n <= p.count; ++n) {
                SCOPED_TRACE(std::string(what) + " continue again after " + Describe({p.name, n, p.answer}));
                hostlib::Host host(testing_support::LinkedEntryPoint());
                const int fd = OpenClipFile(c);
                const int out = upToContinue(host, fd);
                host.FailAt(p.name, n, p.answer);
                EXPECT_NE(host.Call(continueSelector), 0);
                host.ClearFaults();
                EXPECT_EQ(host.Call(continueSelector), 0);
                EXPECT_EQ(host.Call(finishSelector), 0);
                close(fd);
                if (out >= 0) {
                    close(out);
                }
                check(host);
                EXPECT_EQ(host.LiveBuffers(), 0u);
                testing_support::ExpectCleanContract(host);
                if (HasFailure()) {
                    return;
                }
            }
        }
    };

    // The open, one selector at a time; the faults apply to read continue only.
    const auto openUpToContinue = [&c](hostlib::Host& host, int fd) {
        host.Block().fileRef = fd;
        EXPECT_EQ(host.Call(selectorReadPrepare), 0);
        EXPECT_EQ(host.Call(selectorReadStart), 0);
        EXPECT_TRUE(host.CurrentDocument().Describe(host.Block().imageColumns, host.Block().imageRows));
        host.ClearRecords();
    };
    std::vector<Point> readPoints;
    {
        hostlib::Host host(testing_support::LinkedEntryPoint());
        const int fd = OpenClipFile(c);
        openUpToContinue(host, fd);
        ASSERT_EQ(host.Call(selectorReadContinue), 0);
        close(fd);
        readPoints = {{"testCancel", 1, host.Count("testCancel")},
                      {"SetFPos", -7701, host.Count("SetFPos")},
                      {"FSRead", -7702, host.Count("FSRead")}};
    }
    continueAgainAtEachPoint(
        "read", readPoints,
        [&openUpToContinue](hostlib::Host& host, int fd) {
            openUpToContinue(host, fd);
            return -1;
        },
        selectorReadContinue, selectorReadFinish,
        [&c](hostlib::Host& host) { read_fixture::ExpectDocumentIsGrid(host.OwnDocument(), c.clip); });
    if (HasFailure()) {
        return;
    }

    // The save: the clip is opened, checked and started; the test fills the
    // buffer for write start's first chunk, as a host does, and the faults
    // apply to write continue only.
    const std::string output = testing_support::TempPath(std::string("resume-") + c.name + ".saved");
    const auto saveUpToContinue = [&c, &output, &openUpToContinue](hostlib::Host& host, int fd) {
        openUpToContinue(host, fd);
        EXPECT_EQ(host.Call(selectorReadContinue), 0);
        EXPECT_EQ(host.Call(selectorReadFinish), 0);
        if (c.saveBufferLimit != 0) {
            host.options.maxBufferBytes = c.saveBufferLimit;
        }
        EXPECT_EQ(host.SaveCheck(), 0);
        const int out = open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        host.Block().fileRef = out;
        host.DescribeDocumentForSave();
        EXPECT_EQ(host.Call(selectorWritePrepare), 0);
        EXPECT_EQ(host.Call(selectorWriteStart), 0);
        const HostParamBlock& b = host.Block();
        const transferbuffer::TransferLayout first{b.transferRect, b.rowStride, b.pixelStride,
                                            b.channelStride, b.firstChannel, b.lastChannel};
        transferbuffer::CopyToBuffer(first, host.OwnDocument().Pixels().data(), int64_t{host.OwnDocument().Columns()} * 4,
                              static_cast<uint8_t*>(b.pixelBuffer));
        host.ClearRecords();
        return out;
    };
    std::vector<Point> writePoints;
    {
        hostlib::Host host(testing_support::LinkedEntryPoint());
        const int fd = OpenClipFile(c);
        const int out = saveUpToContinue(host, fd);
        ASSERT_EQ(host.Call(selectorWriteContinue), 0);
        close(fd);
        close(out);
        ASSERT_TRUE(testing_support::ReadFile(output) == testing_support::ClipBytes(AsSaved(c.clip)));
        // The last FSWrite is the tail's zero run, after which the transfer is over.
        writePoints = {{"testCancel", 1, host.Count("testCancel")}, {"FSWrite", -7703, host.Count("FSWrite") - 1}};
    }
    continueAgainAtEachPoint("write", writePoints, saveUpToContinue, selectorWriteContinue, selectorWriteFinish,
                             [&c, &output](hostlib::Host&) {
                                 EXPECT_TRUE(testing_support::ReadFile(output) ==
                                             testing_support::ClipBytes(AsSaved(c.clip)))
                                     << "the saved file differs";
                             });
}

INSTANTIATE_TEST_SUITE_P(Clips, FaultSweepTest, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<SweepClip>& info) { return info.param.name; });

} // namespace

namespace {

// The notice and the about box: every support-library and Windows call they
// make fails in turn. Their answers are ignored, so the result stays what it
// was, and a text that could not be loaded still reaches the message box as a
// terminated text within its buffer.
TEST(FaultSweepUserInterfaceTest, FailedNoticeAndAboutCallsChangeNoResult)
{
    const SweepClip& c = kClips[0];
    const auto changedSaveCheck = [&c](hostlib::Host& host) {
        const int fd = OpenClipFile(c);
        EXPECT_EQ(host.Open(fd), 0);
        close(fd);
        host.OwnDocument().Describe(c.clip.DocumentColumns() - 1, c.clip.DocumentRows());
        host.ClearRecords();
        return host.SaveCheck();
    };
    const auto aboutWithState = [](hostlib::Host& host) {
        EXPECT_EQ(host.Call(selectorPropertyQuery), 0);
        host.ClearRecords();
        return host.Call(selectorAbout);
    };
    struct Case {
        const char* what;
        std::function<int16_t(hostlib::Host&)> run;
        int16_t result;
    };
    const Case cases[] = {{"the notice of a changed document", changedSaveCheck, resultImageChanged},
                          {"the about box", aboutWithState, 0}};
    for (const Case& k : cases) {
        for (const char* name : {"PIZLoadString", "MessageBoxA", "PIDMWinExpressDialog", "DialogBoxIndirectParamA"}) {
            for (int64_t n = 1; n <= 2; ++n) {
                SCOPED_TRACE(std::string(k.what) + ": " + name + " call " + std::to_string(n));
                hostlib::Host host(testing_support::LinkedEntryPoint());
                host.FailAt(name, n, 0);
                EXPECT_EQ(k.run(host), k.result);
                for (const hostlib::MessageBoxRecord& box : host.MessageBoxes()) {
                    EXPECT_LT(box.text.size(), 256u);
                    EXPECT_LT(box.caption.size(), 128u);
                }
                testing_support::ExpectCleanContract(host);
            }
        }
    }
}

} // namespace
