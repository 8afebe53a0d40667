// The in-process host must notice a plug-in that breaks the host contract in
// ways the byte check of the HostParamBlock alone cannot see: a field of the
// plug-in's written in a selector that leaves it to the host, a call made in
// a selector that must not make it, a table entry that is never to be
// called, and records the plug-in may only read. Each case runs a stand-in
// entry point that commits one such breach.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "format/TrailerRecord.h"
#include "protocol/FourCC.h"
#include "protocol/HostRecords.h"
#include "protocol/SupportLibrary.h"
#include "hostlib/Host.h"

namespace {

using namespace cadrelune;

std::function<void(int16_t selector, void* paramBlock)> gMisdeed;

Handle* gDataWord = nullptr;

void CL_CDECL MisbehavingEntryPoint(int16_t selector, void* paramBlock, Handle* dataWord, int16_t* resultWord)
{
    gDataWord = dataWord;
    gMisdeed(selector, paramBlock);
    *resultWord = 0;
}

HostParamBlock& Block(void* paramBlock) { return *static_cast<HostParamBlock*>(paramBlock); }

struct Breach {
    const char* name;
    int16_t selector;
    std::function<void(int16_t, void*)> misdeed;
    const char* violation; // a part of the violation the host must report
};

// The kept record and a "CDLs" resource are set up by the host before each case.
const Breach kBreaches[] = {
    {"SaveCheckResizesTheDocument", 6, [](int16_t, void* b) { Block(b).imageColumns = 12; },
     "wrote the document's description"},
    {"ReadContinueChangesTheChannelLayout", 3, [](int16_t, void* b) { Block(b).lastChannel = 2; },
     "wrote the channel layout"},
    {"EstimateWritesTheReserve", 10, [](int16_t, void* b) { Block(b).memoryReserve = 5; }, "wrote memoryReserve"},
    {"WriteContinueSetsTheRowStride", 15, [](int16_t, void* b) { Block(b).rowStride = 8; }, "wrote rowStride"},
    {"SaveCheckReplacesAKeptRecordTheHostHolds", 6,
     [](int16_t, void* b) { Block(b).keptRecord = Block(b).newHandle(36); }, "wrote keptRecord"},
    {"WriteContinueAsksTheExtension", 15,
     [](int16_t, void* b) {
         int32_t word = 13;
         Block(b).hostExtension(0, &word);
     },
     "called hostExtension"},
    {"EstimateWritesTheFile", 10,
     [](int16_t, void*) {
         int32_t count = 0;
         const uint8_t byte = 0;
         FSWrite(-1, &count, &byte);
     },
     "called FSWrite"},
    {"WriteStartLocksWithoutMovingHigh", 14,
     [](int16_t, void* b) {
         int32_t id = 0;
         Block(b).bufferServices->allocateBuffer(16, &id);
         Block(b).bufferServices->lockBuffer(id, 0);
     },
     "second argument other than 1"},
    {"SaveCheckAsksForASecondResource", 6,
     [](int16_t, void* b) { Block(b).resourceServices->getResource(kTrailerResourceType, 1); },
     "index other than 0"},
    {"SaveCheckCallsAnEntryNeverToBeCalled", 6,
     [](int16_t, void* b) { reinterpret_cast<int32_t(CL_CDECL*)()>(Block(b).bufferServices->hostEntry12)(); },
     "bufferServices entry 12"},
    {"WriteContinueChangesTheKeptRecord", 15,
     [](int16_t, void* b) { static_cast<TrailerRecord*>(*Block(b).keptRecord)->gridColumns = 7; },
     "handle block of 36 bytes"},
    {"ReadContinueGetsAPitchTheHostLacks", 3,
     [](int16_t, void* b) {
         int32_t pair[2] = {0, 0};
         int32_t* address = pair;
         Block(b).hostExtension(12, &address);
     },
     "selector 12 called although"},
    {"ReadContinueHandsOverOverlappingRows", 3,
     [](int16_t, void* b) {
         HostParamBlock& host = Block(b);
         int32_t id = 0;
         host.bufferServices->allocateBuffer(64, &id);
         host.pixelBuffer = host.bufferServices->lockBuffer(id, 1);
         host.transferRect = Rect16{0, 0, 2, 4};
         host.firstChannel = 0;
         host.lastChannel = 3;
         host.pixelStride = 4;
         host.channelStride = 1;
         host.rowStride = 8;
         host.advanceTransfer();
     },
     "rows of the buffer overlap"},
    {"PrepareMakesASecondStateRecord", 1, [](int16_t, void* b) { *gDataWord = Block(b).newHandle(64); },
     "replaced the data word"},
    {"AStateRecordAsksMemError", 1, [](int16_t, void*) { MemError(); }, "without a failed newHandle"},
    {"AboutRewritesItsOwnerRecord", 0,
     [](int16_t, void* b) { static_cast<AboutParamBlock*>(b)->windowInfo->ownerWindow = nullptr; },
     "wrote the about record, a window record"},
};

void PrintTo(const Breach& b, std::ostream* out) { *out << b.name; }

class HostContractBreaches : public ::testing::TestWithParam<Breach> {};

TEST_P(HostContractBreaches, TheHostReportsTheBreach)
{
    const Breach& breach = GetParam();
    hostlib::Host host(&MisbehavingEntryPoint);
    host.Block().keptRecord = host.NewHandle(36);
    host.Resources(kTrailerResourceType).push_back(host.NewHandle(36));
    // A StateRecord exists, as after the first call of an operation.
    host.DataWord() = host.NewHandle(64);

    host.options.extensionHasGet = false;
    host.OwnDocument().Describe(8, 8);
    gMisdeed = [](int16_t, void*) {};
    host.Call(breach.selector);
    ASSERT_TRUE(host.Violations().empty()) << "a call that does nothing is reported: " << host.Violations()[0];

    gMisdeed = breach.misdeed;
    host.Call(breach.selector);
    std::string all;
    for (const std::string& v : host.Violations()) {
        all += v + "\n";
    }
    EXPECT_NE(all.find(breach.violation), std::string::npos) << "reported:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Breaches, HostContractBreaches, ::testing::ValuesIn(kBreaches),
                         [](const ::testing::TestParamInfo<Breach>& info) { return std::string(info.param.name); });

} // namespace
