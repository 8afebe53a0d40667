#include "hostlib/ContractChecker.h"

#include <algorithm>
#include <cstddef>

#include "format/TrailerRecord.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "protocol/SupportLibrary.h"

namespace hostlib {

using namespace cadrelune;

namespace {

struct ByteRange {
    size_t begin;
    size_t end;
};

// The bytes of the HostParamBlock from the field first to the field last,
// both included.
#define CL_FIELDS(first, last)                                                                                         \
    ByteRange { offsetof(HostParamBlock, first), offsetof(HostParamBlock, last) + sizeof(HostParamBlock::last) }

// Sets of selectors, one bit each.
using SelectorSet = uint32_t;
static_assert(kSelectorCount < 32);

constexpr SelectorSet Selectors(std::initializer_list<Selector> selectors)
{
    SelectorSet set = 0;
    for (const Selector s : selectors) {
        set |= 1u << s;
    }
    return set;
}

bool InSet(SelectorSet set, int16_t selector)
{
    return selector >= 0 && selector < kSelectorCount && ((set >> selector) & 1u) != 0;
}

constexpr SelectorSet kNoSelector = 0;
constexpr SelectorSet kEverySelector = (1u << kSelectorCount) - 1;
constexpr SelectorSet kEveryButAbout = kEverySelector & ~Selectors({selectorAbout});
constexpr SelectorSet kPrepares =
    Selectors({selectorReadPrepare, selectorSaveCheckPrepare, selectorEstimatePrepare, selectorWritePrepare});

// The fields the plug-in writes, and in which selectors it may write each;
// every other byte of the HostParamBlock is the host's.
struct FieldRule {
    ByteRange bytes;
    SelectorSet selectors;
    const char* name;
    // Only over the null the host passed: a kept record the host holds stays.
    bool onlyOverNull = false;
};

const FieldRule kFieldRules[] = {
    {CL_FIELDS(memoryReserve, memoryReserve), kPrepares, "memoryReserve"},
    {CL_FIELDS(estimateMinBytes, estimateMaxBytes), Selectors({selectorEstimateStart}), "the estimates"},
    {CL_FIELDS(colourMode, channelCount), Selectors({selectorReadStart}), "the document's description"},
    {CL_FIELDS(horizontalResolution, verticalResolution), Selectors({selectorReadStart}), "the resolutions"},
    {CL_FIELDS(pixelBuffer, pixelBuffer),
     kPrepares | Selectors({selectorReadStart, selectorReadContinue, selectorReadFinish, selectorSaveCheckStart,
                            selectorEstimateStart, selectorWriteStart, selectorWriteContinue, selectorWriteFinish}),
     "pixelBuffer"},
    {CL_FIELDS(transferRect, transferRect),
     Selectors({selectorReadStart, selectorReadContinue, selectorWriteStart, selectorWriteContinue}), "transferRect"},
    {CL_FIELDS(firstChannel, pixelStride), Selectors({selectorReadStart, selectorWriteStart}), "the channel layout"},
    {CL_FIELDS(rowStride, rowStride), Selectors({selectorReadStart, selectorReadContinue, selectorWriteStart}),
     "rowStride"},
    {CL_FIELDS(channelStride, channelStride), Selectors({selectorReadStart, selectorWriteStart}), "channelStride"},
    {CL_FIELDS(keptRecord, keptRecord), Selectors({selectorReadStart, selectorSaveCheckStart}), "keptRecord", true},
    {CL_FIELDS(queryAnswer, queryAnswer), Selectors({selectorPropertyQuery}), "queryAnswer"},
};

#undef CL_FIELDS

// The rule of the plug-in's field that holds the byte at offset, or null for
// a byte of the host's.
const FieldRule* FieldRuleAt(size_t offset)
{
    for (const FieldRule& rule : kFieldRules) {
        if (offset >= rule.bytes.begin && offset < rule.bytes.end) {
            return &rule;
        }
    }
    return nullptr;
}

// In which selectors the plug-in may make each call. newHandle and MemError
// follow their own rule (CheckCall); calls not listed may come in any
// selector.
struct CallRule {
    std::string_view name;
    SelectorSet selectors;
};

const CallRule kCallRules[] = {
    {"testCancel", Selectors({selectorReadContinue, selectorWriteContinue})},
    {"reportProgress", Selectors({selectorReadContinue, selectorWriteContinue})},
    {"advanceTransfer", Selectors({selectorReadContinue, selectorWriteContinue})},
    {"hostExtension", Selectors({selectorReadContinue})},
    {"allocateBuffer", Selectors({selectorReadStart, selectorWriteStart})},
    {"lockBuffer", Selectors({selectorReadStart, selectorWriteStart})},
    // Write start gives back a buffer that a refused attempt still handed out
    // before it asks for a smaller one.
    {"freeBuffer", Selectors({selectorReadFinish, selectorWriteStart, selectorWriteFinish})},
    {"countResources", Selectors({selectorSaveCheckStart})},
    {"getResource", Selectors({selectorSaveCheckStart})},
    {"addResource", Selectors({selectorReadStart})},
    {"SetFPos", Selectors({selectorReadStart, selectorReadContinue})},
    {"_lread", Selectors({selectorReadStart})},
    {"FSRead", Selectors({selectorReadContinue})},
    {"FSWrite", Selectors({selectorWriteContinue})},
    {"_lwrite", Selectors({selectorWriteContinue})},
    {"PIDMWinExpressDialog", Selectors({selectorAbout})},
    {"DialogBoxIndirectParamA", Selectors({selectorAbout})},
    {"PIZLoadString", kEveryButAbout},
    {"MessageBoxA", kEveryButAbout},
    // The table entries the plug-in never calls.
    {"bufferServices entry 0", kNoSelector},
    {"bufferServices entry 12", kNoSelector},
    {"resourceServices entry 0", kNoSelector},
    {"resourceServices entry 12", kNoSelector},
};

} // namespace

bool PluginMayWrite(size_t offset) { return FieldRuleAt(offset) != nullptr; }

void ContractChecker::BeginCall(int16_t selector, Handle keptRecord)
{
    selector_ = selector;
    keptRecordAtEntry_ = keptRecord;
}

void ContractChecker::ReportInSelector(const std::string& what)
{
    violations_.push_back("selector " + std::to_string(selector_) + " " + what);
}

void ContractChecker::CheckDataWord(Handle before, Handle after)
{
    // The plug-in fills an empty data word once, outside the about selector,
    // and never replaces the StateRecord's handle.
    if (after != before && (before != nullptr || selector_ == selectorAbout)) {
        ReportInSelector("replaced the data word");
    }
}

void ContractChecker::CheckBlock(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    lastChanged_.clear();
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) {
            continue;
        }
        lastChanged_.push_back(i);
        const FieldRule* const rule = i < sizeof(HostParamBlock) ? FieldRuleAt(i) : nullptr;
        if (rule == nullptr) {
            ReportInSelector("wrote host byte " + std::to_string(i) + " of the HostParamBlock");
            continue;
        }
        // A field of the plug-in's, but perhaps not one this selector writes.
        if (!InSet(rule->selectors, selector_) || (rule->onlyOverNull && keptRecordAtEntry_ != nullptr)) {
            const std::string v = "selector " + std::to_string(selector_) + " wrote " + rule->name +
                                  ", which it must leave as the host had it";
            if (std::find(violations_.begin(), violations_.end(), v) == violations_.end()) {
                violations_.push_back(v);
            }
        }
    }
}

void ContractChecker::CheckHostRecords(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    if (after != before) {
        ReportInSelector("wrote the about record, a window record, a service table or the services root");
    }
}

void ContractChecker::CheckHandleBlocks(const std::vector<SizedHandle>& changed, Handle dataWord)
{
    // Blocks made before the call: only the StateRecord's may change, and in
    // read start the kept record that the file's trailer fills.
    for (const auto& [handle, size] : changed) {
        const bool mayChange =
            handle == dataWord || (selector_ == selectorReadStart && handle == keptRecordAtEntry_);
        if (!mayChange) {
            ReportInSelector("wrote a handle block of " + std::to_string(size) +
                             " bytes that it must only read (a kept record or a resource)");
        }
    }
}

void ContractChecker::CheckCall(std::string_view name, std::initializer_list<int64_t> args, bool dataWordEmpty)
{
    // Called for every host operation: the message is only built for a breach.
    const auto report = [&](const std::string& what) {
        violations_.push_back("selector " + std::to_string(selector_) + " called " + std::string(name) + what);
    };
    const size_t count = args.size();
    const int64_t* const a = args.begin();
    if (name == "newHandle") {
        // The StateRecord when the data word is empty; otherwise a trailer
        // record in read start or the save check.
        const bool stateRecord = dataWordEmpty && selector_ != selectorAbout;
        const bool trailer = (selector_ == selectorReadStart || selector_ == selectorSaveCheckStart) &&
                             count > 0 && a[0] == kTrailerBytes;
        if (!stateRecord && !trailer) {
            report(", which the contract does not allow there");
        }
        return;
    }
    if (name == "MemError") {
        if (!dataWordEmpty || selector_ == selectorAbout) {
            report(" without a failed newHandle for the StateRecord");
        }
        return;
    }
    for (const CallRule& rule : kCallRules) {
        if (name == rule.name && !InSet(rule.selectors, selector_)) {
            report(", which the contract does not allow there");
            return;
        }
    }
    const bool resourceCall = name == "countResources" || name == "getResource" || name == "addResource";
    if (resourceCall && (count == 0 || a[0] != kTrailerResourceType)) {
        report(" with a type other than \"CDLs\"");
    }
    if (name == "getResource" && (count < 2 || a[1] != 0)) {
        report(" for an index other than 0");
    }
    if (name == "lockBuffer" && (count < 2 || a[1] != 1)) {
        report(" with a second argument other than 1");
    }
    if (name == "SetFPos" && count == 3) {
        // Read start moves to the trailer and back to the first byte; read
        // continue moves to the frame blocks.
        const bool trailerMove = (a[1] == kFromEnd && a[2] == -kTrailerBytes) || (a[1] == kFromStart && a[2] == 0);
        const bool allowed = selector_ == selectorReadStart ? trailerMove : a[1] == kFromStart;
        if (!allowed) {
            report(" with mode " + std::to_string(a[1]) + " and offset " + std::to_string(a[2]));
        }
    }
}

} // namespace hostlib
