#include "hostlib/ContractChecker.h"

#include <algorithm>
#include <cstddef>

#include "host/Selectors.h"

namespace hostlib {

using namespace cadrelune;

namespace {

struct ByteRange {
    size_t begin;
    size_t end;
};

// The fields the plug-in writes; every other byte is the host's.
constexpr ByteRange kPluginFields[] = {
    {offsetof(HostParamBlock, memoryReserve), offsetof(HostParamBlock, estimateMaxBytes) + 4},
    {offsetof(HostParamBlock, colourMode), offsetof(HostParamBlock, channelCount) + 2},
    {offsetof(HostParamBlock, horizontalResolution), offsetof(HostParamBlock, verticalResolution) + 4},
    {offsetof(HostParamBlock, pixelBuffer), offsetof(HostParamBlock, pixelStride) + 2},
    {offsetof(HostParamBlock, rowStride), offsetof(HostParamBlock, channelStride) + 4},
    {offsetof(HostParamBlock, keptRecord), offsetof(HostParamBlock, keptRecord) + 4},
    {offsetof(HostParamBlock, queryAnswer), offsetof(HostParamBlock, queryAnswer) + 4},
};

// Sets of selectors 0 to 19, one bit each.
constexpr uint32_t Selectors(std::initializer_list<int> selectors)
{
    uint32_t set = 0;
    for (const int s : selectors) {
        set |= 1u << s;
    }
    return set;
}

bool InSet(uint32_t set, int16_t selector) { return selector >= 0 && selector < 20 && ((set >> selector) & 1u) != 0; }

constexpr uint32_t kNoSelector = 0;

// In which selectors the plug-in may write each of its fields.
struct FieldRule {
    ByteRange bytes;
    uint32_t selectors;
    const char* name;
};

const FieldRule kFieldRules[] = {
    {{offsetof(HostParamBlock, memoryReserve), offsetof(HostParamBlock, memoryReserve) + 4}, Selectors({1, 5, 9, 13}),
     "memoryReserve"},
    {{offsetof(HostParamBlock, estimateMinBytes), offsetof(HostParamBlock, estimateMaxBytes) + 4}, Selectors({10}),
     "the estimates"},
    {{offsetof(HostParamBlock, colourMode), offsetof(HostParamBlock, channelCount) + 2}, Selectors({2}),
     "the document's description"},
    {{offsetof(HostParamBlock, horizontalResolution), offsetof(HostParamBlock, verticalResolution) + 4},
     Selectors({2}), "the resolutions"},
    {{offsetof(HostParamBlock, pixelBuffer), offsetof(HostParamBlock, pixelBuffer) + 4},
     Selectors({1, 2, 3, 4, 5, 6, 9, 10, 13, 14, 15, 16}), "pixelBuffer"},
    {{offsetof(HostParamBlock, transferRect), offsetof(HostParamBlock, transferRect) + 8}, Selectors({2, 3, 14, 15}),
     "transferRect"},
    {{offsetof(HostParamBlock, firstChannel), offsetof(HostParamBlock, pixelStride) + 2}, Selectors({2, 14}),
     "the channel layout"},
    {{offsetof(HostParamBlock, rowStride), offsetof(HostParamBlock, rowStride) + 4}, Selectors({2, 3, 14}),
     "rowStride"},
    {{offsetof(HostParamBlock, channelStride), offsetof(HostParamBlock, channelStride) + 4}, Selectors({2, 14}),
     "channelStride"},
    // Only when it was null as the call began: see CheckBlockAfterCall.
    {{offsetof(HostParamBlock, keptRecord), offsetof(HostParamBlock, keptRecord) + 4}, Selectors({2, 6}),
     "keptRecord"},
    {{offsetof(HostParamBlock, queryAnswer), offsetof(HostParamBlock, queryAnswer) + 4}, Selectors({18}),
     "queryAnswer"},
};

// In which selectors the plug-in may make each call. newHandle and MemError
// follow their own rule (CheckCallAllowed); calls not listed may come in any
// selector.
struct CallRule {
    std::string_view name;
    uint32_t selectors;
};

const CallRule kCallRules[] = {
    {"testCancel", Selectors({3, 15})},
    {"reportProgress", Selectors({3, 15})},
    {"advanceTransfer", Selectors({3, 15})},
    {"hostExtension", Selectors({3})},
    {"allocateBuffer", Selectors({2, 14})},
    {"lockBuffer", Selectors({2, 14})},
    // Write start gives back a buffer that a refused attempt still handed out
    // before it asks for a smaller one.
    {"freeBuffer", Selectors({4, 14, 16})},
    {"countResources", Selectors({6})},
    {"getResource", Selectors({6})},
    {"addResource", Selectors({2})},
    {"SetFPos", Selectors({2, 3})},
    {"_lread", Selectors({2})},
    {"FSRead", Selectors({3})},
    {"FSWrite", Selectors({15})},
    {"_lwrite", Selectors({15})},
    {"PIDMWinExpressDialog", Selectors({0})},
    {"DialogBoxIndirectParamA", Selectors({0})},
    {"PIZLoadString", Selectors({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19})},
    {"MessageBoxA", Selectors({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19})},
    // The table entries the plug-in never calls.
    {"bufferServices entry 0", kNoSelector},
    {"bufferServices entry 12", kNoSelector},
    {"resourceServices entry 0", kNoSelector},
    {"resourceServices entry 12", kNoSelector},
};

constexpr int64_t kTrailerResourceCode = 0x43444C73; // "CDLs"

} // namespace

bool PluginMayWrite(size_t offset)
{
    return std::any_of(std::begin(kPluginFields), std::end(kPluginFields),
                       [offset](const ByteRange& r) { return offset >= r.begin && offset < r.end; });
}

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
        if (i >= sizeof(HostParamBlock) || !PluginMayWrite(i)) {
            ReportInSelector("wrote host byte " + std::to_string(i) + " of the HostParamBlock");
            continue;
        }
        // A field of the plug-in's, but perhaps not one this selector writes.
        for (const FieldRule& rule : kFieldRules) {
            if (i < rule.bytes.begin || i >= rule.bytes.end) {
                continue;
            }
            const bool keptRecordNotNull =
                rule.bytes.begin == offsetof(HostParamBlock, keptRecord) && keptRecordAtEntry_ != nullptr;
            if (!InSet(rule.selectors, selector_) || keptRecordNotNull) {
                const std::string v = "selector " + std::to_string(selector_) + " wrote " + rule.name +
                                      ", which it must leave as the host had it";
                if (std::find(violations_.begin(), violations_.end(), v) == violations_.end()) {
                    violations_.push_back(v);
                }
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
        // The StateRecord when the data word is empty; otherwise a trailer of
        // 36 bytes in read start or the save check.
        const bool stateRecord = dataWordEmpty && selector_ != selectorAbout;
        const bool trailer = (selector_ == selectorReadStart || selector_ == selectorSaveCheckStart) &&
                             count > 0 && a[0] == 36;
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
    if (resourceCall && (count == 0 || a[0] != kTrailerResourceCode)) {
        report(" with a type other than \"CDLs\"");
    }
    if (name == "getResource" && (count < 2 || a[1] != 0)) {
        report(" for an index other than 0");
    }
    if (name == "lockBuffer" && (count < 2 || a[1] != 1)) {
        report(" with a second argument other than 1");
    }
    if (name == "SetFPos" && count == 3) {
        const bool trailerMove = (a[1] == 2 && a[2] == -36) || (a[1] == 0 && a[2] == 0);
        const bool allowed = selector_ == selectorReadStart ? trailerMove : a[1] == 0;
        if (!allowed) {
            report(" with mode " + std::to_string(a[1]) + " and offset " + std::to_string(a[2]));
        }
    }
}

} // namespace hostlib
