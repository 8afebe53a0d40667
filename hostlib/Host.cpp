#include "hostlib/Host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "host/Selectors.h"

namespace hostlib {

using namespace cadrelune;

namespace {

// Bytes past the end of every handle block and buffer, checked after each call.
constexpr size_t kGuardBytes = 16;
constexpr uint8_t kGuardByte = 0xE7;
// Bytes of the host's record past queryAnswer, also the host's.
constexpr size_t kBlockTailBytes = 256;
constexpr uint8_t kFreshHandleByte = 0xCD;
constexpr uint8_t kMovedHandleByte = 0xDD;

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// The C functions whose addresses the records carry.
int32_t CL_CDECL TestCancelThunk() { return Host::Active()->OpTestCancel(); }
void CL_CDECL ReportProgressThunk(int32_t done, int32_t total) { Host::Active()->OpReportProgress(done, total); }
Handle CL_CDECL NewHandleThunk(int32_t size) { return Host::Active()->OpNewHandle(size); }
int16_t CL_CDECL AdvanceTransferThunk() { return Host::Active()->OpAdvanceTransfer(); }
int32_t CL_CDECL HostExtensionThunk(int32_t selector, void* data)
{
    return Host::Active()->OpHostExtension(selector, data);
}
int16_t CL_CDECL AllocateBufferThunk(int32_t size, int32_t* id) { return Host::Active()->OpAllocateBuffer(size, id); }
void* CL_CDECL LockBufferThunk(int32_t id, int32_t moveHigh) { return Host::Active()->OpLockBuffer(id, moveHigh); }
void CL_CDECL FreeBufferThunk(int32_t id) { Host::Active()->OpFreeBuffer(id); }
int16_t CL_CDECL CountResourcesThunk(int32_t type) { return Host::Active()->OpCountResources(type); }
Handle CL_CDECL GetResourceThunk(int32_t type, int32_t index) { return Host::Active()->OpGetResource(type, index); }
int16_t CL_CDECL AddResourceThunk(int32_t type, Handle data) { return Host::Active()->OpAddResource(type, data); }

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

int32_t CL_CDECL NeverCalled(const char* name)
{
    Host::Active()->OnCall(name, {}, nullptr);
    return -1;
}
int32_t CL_CDECL BufferEntry0Thunk() { return NeverCalled("bufferServices entry 0"); }
int32_t CL_CDECL BufferEntry12Thunk() { return NeverCalled("bufferServices entry 12"); }
int32_t CL_CDECL ResourceEntry0Thunk() { return NeverCalled("resourceServices entry 0"); }
int32_t CL_CDECL ResourceEntry12Thunk() { return NeverCalled("resourceServices entry 12"); }

// The transfer the plug-in has laid out in the block.
TransferLayout LayoutOf(const HostParamBlock& b)
{
    return {b.transferRect, b.rowStride, b.pixelStride, b.channelStride, b.firstChannel, b.lastChannel};
}

template <typename T>
void AppendBytes(std::vector<uint8_t>& out, const T& record)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), p, p + sizeof record);
}

} // namespace

bool PluginMayWrite(size_t offset)
{
    return std::any_of(std::begin(kPluginFields), std::end(kPluginFields),
                       [offset](const ByteRange& r) { return offset >= r.begin && offset < r.end; });
}

uint8_t GuardPattern(size_t offset) { return static_cast<uint8_t>(0xA5 ^ (offset * 7)); }

struct Host::HandleBlock {
    void* master = nullptr; // the word a handle points to
    std::vector<uint8_t> storage;
    size_t size = 0;
};

// Transfer buffers start on a page boundary, as a host's memory manager hands
// them out: the kernel copies file data into a buffer several times faster
// when the buffer is aligned like the file's pages (an open reads the clip
// about four times faster than into a buffer 8 bytes off).
template <typename T>
struct PageAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{4096};
    PageAlignedAllocator() = default;
    template <typename U>
    PageAlignedAllocator(const PageAlignedAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, size_t) { ::operator delete(p, kAlignment); }
    bool operator==(const PageAlignedAllocator&) const { return true; }
};

struct Host::Buffer {
    std::vector<uint8_t, PageAlignedAllocator<uint8_t>> storage;
    size_t size = 0;
    bool locked = false;
};

Host* Host::active_ = nullptr;

Host::Host(EntryPointFunction entryPoint)
    : entryPoint_(entryPoint), blockStorage_(sizeof(HostParamBlock) + kBlockTailBytes)
{
    for (size_t i = 0; i < blockStorage_.size(); ++i) {
        blockStorage_[i] = GuardPattern(i);
    }
    block_ = reinterpret_cast<HostParamBlock*>(blockStorage_.data());

    bufferServices_.allocateBuffer = AllocateBufferThunk;
    bufferServices_.lockBuffer = LockBufferThunk;
    bufferServices_.freeBuffer = FreeBufferThunk;
    resourceServices_.countResources = CountResourcesThunk;
    resourceServices_.getResource = GetResourceThunk;
    resourceServices_.addResource = AddResourceThunk;
    bufferServices_.hostEntry0 = reinterpret_cast<void*>(&BufferEntry0Thunk);
    bufferServices_.hostEntry12 = reinterpret_cast<void*>(&BufferEntry12Thunk);
    resourceServices_.hostEntry0 = reinterpret_cast<void*>(&ResourceEntry0Thunk);
    resourceServices_.hostEntry12 = reinterpret_cast<void*>(&ResourceEntry12Thunk);

    HostParamBlock& b = *block_;
    b.testCancel = TestCancelThunk;
    b.reportProgress = ReportProgressThunk;
    b.newHandle = NewHandleThunk;
    b.advanceTransfer = AdvanceTransferThunk;
    b.hostExtension = HostExtensionThunk;
    b.bufferServices = &bufferServices_;
    b.resourceServices = &resourceServices_;
    b.keptRecord = nullptr;
    b.fileRef = -1;
    b.pixelBuffer = nullptr;
    windowInfo_.ownerWindow = ownerWindow;
    aboutWindowInfo_.ownerWindow = ownerWindow;
    b.windowInfo = &windowInfo_;
    b.servicesRoot = servicesRoot_;
    about_.windowInfo = &aboutWindowInfo_;
    about_.servicesRoot = servicesRoot_;

    active_ = this;
    platform::SetCallObserver(this);
}

Host::~Host()
{
    if (active_ == this) {
        active_ = nullptr;
        platform::SetCallObserver(nullptr);
    }
}

void Host::InstallExtension(bool present)
{
    extensionPresent = present;
    block_->hostExtension = present ? HostExtensionThunk : nullptr;
}

int16_t Host::Call(int16_t selector)
{
    active_ = this;
    platform::SetCallObserver(this);
    windowInfo_.ownerWindow = ownerWindow;
    aboutWindowInfo_.ownerWindow = ownerWindow;
    block_->hostExtension = extensionPresent ? HostExtensionThunk : nullptr;
    currentSelector_ = selector;

    if (moveHandleBlocks) {
        MoveHandleBlocks();
    }
    const std::vector<uint8_t> before = blockStorage_;
    const std::vector<uint8_t> recordsBefore = HostRecordBytes();
    const std::vector<std::vector<uint8_t>> handlesBefore = HandleBlockBytes();
    keptRecordAtEntry_ = block_->keptRecord;
    Intercept("ENTRYPOINT1", {selector}, nullptr);
    void* const paramBlock = selector == selectorAbout ? static_cast<void*>(&about_) : static_cast<void*>(block_);
    const Handle dataWordBefore = dataWord_;
    inCall_ = true;
    entryPoint_(selector, paramBlock, &dataWord_, &resultWord_);
    inCall_ = false;

    // The plug-in fills an empty data word once, outside the about selector,
    // and never replaces the StateRecord's handle.
    if (dataWord_ != dataWordBefore && (dataWordBefore != nullptr || selector == selectorAbout)) {
        violations_.push_back("selector " + std::to_string(selector) + " replaced the data word");
    }
    CheckBlockAfterCall(before);
    CheckHostRecordsAfterCall(recordsBefore, handlesBefore);
    CheckGuards();
    if (onEntryReturn) {
        onEntryReturn(selector, resultWord_);
    }
    return resultWord_;
}

void Host::CheckBlockAfterCall(const std::vector<uint8_t>& before)
{
    lastChanged_.clear();
    for (size_t i = 0; i < blockStorage_.size(); ++i) {
        if (blockStorage_[i] == before[i]) {
            continue;
        }
        lastChanged_.push_back(i);
        if (i >= sizeof(HostParamBlock) || !PluginMayWrite(i)) {
            violations_.push_back("selector " + std::to_string(currentSelector_) +
                                  " wrote host byte " + std::to_string(i) + " of the HostParamBlock");
            continue;
        }
        // A field of the plug-in's, but perhaps not one this selector writes.
        for (const FieldRule& rule : kFieldRules) {
            if (i < rule.bytes.begin || i >= rule.bytes.end) {
                continue;
            }
            const bool keptRecordNotNull =
                rule.bytes.begin == offsetof(HostParamBlock, keptRecord) && keptRecordAtEntry_ != nullptr;
            if (!InSet(rule.selectors, currentSelector_) || keptRecordNotNull) {
                const std::string v = "selector " + std::to_string(currentSelector_) + " wrote " + rule.name +
                                      ", which it must leave as the host had it";
                if (std::find(violations_.begin(), violations_.end(), v) == violations_.end()) {
                    violations_.push_back(v);
                }
            }
        }
    }
}

std::vector<uint8_t> Host::HostRecordBytes() const
{
    std::vector<uint8_t> bytes;
    AppendBytes(bytes, about_);
    AppendBytes(bytes, windowInfo_);
    AppendBytes(bytes, aboutWindowInfo_);
    AppendBytes(bytes, bufferServices_);
    AppendBytes(bytes, resourceServices_);
    AppendBytes(bytes, servicesRoot_);
    return bytes;
}

std::vector<std::vector<uint8_t>> Host::HandleBlockBytes() const
{
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& h : handles_) {
        blocks.emplace_back(h->storage.begin(), h->storage.begin() + static_cast<std::ptrdiff_t>(h->size));
    }
    return blocks;
}

void Host::MoveHandleBlocks()
{
    // The old places stay allocated, holding the pattern, for as long as the
    // host lives, so that an address kept from any earlier call shows.
    for (const auto& h : handles_) {
        std::vector<uint8_t> moved = h->storage; // the block and its guard bytes, at a new address
        std::swap(h->storage, moved);
        std::fill(moved.begin(), moved.end(), kMovedHandleByte);
        movedFrom_.push_back(std::move(moved));
        h->master = h->storage.data();
    }
}

void Host::CheckHostRecordsAfterCall(const std::vector<uint8_t>& records,
                                     const std::vector<std::vector<uint8_t>>& handleBlocks)
{
    const std::string where = "selector " + std::to_string(currentSelector_) + " ";
    for (std::vector<uint8_t>& old : movedFrom_) {
        if (std::any_of(old.begin(), old.end(), [](uint8_t b) { return b != kMovedHandleByte; })) {
            violations_.push_back(where + "wrote where a handle block was before it moved: an address kept from "
                                          "an earlier call");
            std::fill(old.begin(), old.end(), kMovedHandleByte);
        }
    }
    if (HostRecordBytes() != records) {
        violations_.push_back(where + "wrote the about record, a window record, a service table or the services root");
    }
    for (size_t i = 0; i < handles_.size(); ++i) {
        HandleBlock& h = *handles_[i];
        if (h.master != h.storage.data()) {
            violations_.push_back(where + "changed the master word of a handle");
            h.master = h.storage.data();
        }
        // Blocks made before the call: only the StateRecord's may change, and
        // in read start the kept record that the file's trailer fills.
        const Handle handle = &h.master;
        const bool mayChange =
            handle == dataWord_ || (currentSelector_ == selectorReadStart && handle == keptRecordAtEntry_);
        if (i < handleBlocks.size() && !mayChange &&
            !std::equal(handleBlocks[i].begin(), handleBlocks[i].end(), h.storage.begin())) {
            violations_.push_back(where + "wrote a handle block of " + std::to_string(h.size) +
                                  " bytes that it must only read (a kept record or a resource)");
        }
    }
}

void Host::CheckCallAllowed(std::string_view name, std::initializer_list<int64_t> args)
{
    // Called for every host operation: the message is only built for a breach.
    const auto report = [&](const std::string& what) {
        violations_.push_back("selector " + std::to_string(currentSelector_) + " called " + std::string(name) + what);
    };
    const size_t count = args.size();
    const int64_t* const a = args.begin();
    if (name == "newHandle") {
        // The StateRecord when the data word is empty; otherwise a trailer of
        // 36 bytes in read start or the save check.
        const bool stateRecord = dataWord_ == nullptr && currentSelector_ != selectorAbout;
        const bool trailer = (currentSelector_ == selectorReadStart || currentSelector_ == selectorSaveCheckStart) &&
                             count > 0 && a[0] == 36;
        if (!stateRecord && !trailer) {
            report(", which the contract does not allow there");
        }
        return;
    }
    if (name == "MemError") {
        if (dataWord_ != nullptr || currentSelector_ == selectorAbout) {
            report(" without a failed newHandle for the StateRecord");
        }
        return;
    }
    for (const CallRule& rule : kCallRules) {
        if (name == rule.name && !InSet(rule.selectors, currentSelector_)) {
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
        const bool allowed = currentSelector_ == selectorReadStart ? trailerMove : a[1] == 0;
        if (!allowed) {
            report(" with mode " + std::to_string(a[1]) + " and offset " + std::to_string(a[2]));
        }
    }
}

void Host::CheckGuards()
{
    for (const auto& h : handles_) {
        for (size_t i = 0; i < kGuardBytes; ++i) {
            if (h->storage[h->size + i] != kGuardByte) {
                violations_.push_back("selector " + std::to_string(currentSelector_) +
                                      " wrote past the end of a handle block of " + std::to_string(h->size) +
                                      " bytes");
                std::fill(h->storage.begin() + static_cast<std::ptrdiff_t>(h->size), h->storage.end(), kGuardByte);
                break;
            }
        }
    }
    for (const auto& [id, buffer] : buffers_) {
        for (size_t i = 0; i < kGuardBytes; ++i) {
            if (buffer->storage[buffer->size + i] != kGuardByte) {
                violations_.push_back("selector " + std::to_string(currentSelector_) +
                                      " wrote past the end of buffer " + std::to_string(id));
                std::fill(buffer->storage.begin() + static_cast<std::ptrdiff_t>(buffer->size), buffer->storage.end(),
                          kGuardByte);
                break;
            }
        }
    }
}

int16_t Host::RunSequence(std::initializer_list<int16_t> selectors, bool finishAlways)
{
    failedSelector_ = 0;
    int16_t result = 0;
    const int16_t finish = *(selectors.end() - 1);
    bool prepared = false;
    for (const int16_t selector : selectors) {
        if (result != 0 && !(finishAlways && prepared && selector == finish)) {
            continue;
        }
        const int16_t r = Call(selector);
        if (selector == *selectors.begin() && r == 0) {
            prepared = true;
        }
        if (selector == selectorReadStart && r == 0) {
            if (!document_->Describe(block_->imageColumns, block_->imageRows)) {
                failedSelector_ = selector;
                result = kHostErrorNoMemory;
                continue;
            }
        }
        if (selector == selectorWriteStart && r == 0 && block_->pixelBuffer != nullptr) {
            const int16_t filled = FillFirstWriteChunk();
            if (filled != 0) {
                failedSelector_ = selector;
                result = filled;
                continue;
            }
        }
        if (r != 0 && result == 0) {
            result = r;
            failedSelector_ = selector;
        }
    }
    return result;
}

int16_t Host::Open(int fd)
{
    block_->fileRef = fd;
    return RunSequence({selectorReadPrepare, selectorReadStart, selectorReadContinue, selectorReadFinish}, true);
}

void Host::DescribeDocumentForSave()
{
    block_->colourMode = document_->colourMode;
    block_->bitsPerChannel = document_->bitsPerChannel;
    block_->channelCount = document_->channelCount;
    block_->imageColumns = static_cast<int16_t>(document_->Columns());
    block_->imageRows = static_cast<int16_t>(document_->Rows());
}

int16_t Host::SaveCheck()
{
    DescribeDocumentForSave();
    int16_t result = RunSequence({selectorSaveCheckPrepare, selectorSaveCheckStart, selectorSaveCheckContinue,
                                  selectorSaveCheckFinish},
                                 false);
    if (result != 0) {
        return result;
    }
    result = RunSequence({selectorEstimatePrepare, selectorEstimateStart, selectorEstimateContinue,
                          selectorEstimateFinish},
                         false);
    return result;
}

int16_t Host::Save(int fd)
{
    const int16_t checked = SaveCheck();
    if (checked != 0) {
        return checked;
    }
    return Write(fd);
}

int16_t Host::Write(int fd)
{
    block_->fileRef = fd;
    DescribeDocumentForSave();
    return RunSequence({selectorWritePrepare, selectorWriteStart, selectorWriteContinue, selectorWriteFinish}, true);
}

// --- Records ----------------------------------------------------------------

bool Host::Intercept(const char* name, std::initializer_list<int64_t> args, int64_t* answer)
{
    // Looked up without making a key: only a name seen for the first time is
    // copied into the counts.
    const std::string_view key(name);
    auto counted = counts_.find(key);
    if (counted == counts_.end()) {
        counted = counts_.emplace(key, 0).first;
    }
    const int64_t n = ++counted->second;
    if (inCall_) {
        CheckCallAllowed(key, args);
    }
    if (recordCalls) {
        calls_.push_back({name, std::vector<int64_t>(args), currentSelector_});
    }
    if (onCall) {
        onCall(CallRecord{name, std::vector<int64_t>(args), currentSelector_});
    }
    if (answer == nullptr) {
        return false;
    }
    for (const Fault& f : faults_) {
        if (f.name == name && (f.nth == n || (f.onward && n >= f.nth))) {
            *answer = f.answer;
            return true;
        }
    }
    return false;
}

bool Host::OnCall(const char* name, std::initializer_list<int64_t> args, int64_t* answer)
{
    return Intercept(name, args, answer);
}

void Host::OnMessageBox(void* owner, const char* text, const char* caption, uint32_t flags)
{
    messageBoxes_.push_back({owner, text ? text : "", caption ? caption : "", flags});
}

void Host::OnDialog(void* instance, const void* dialogTemplate, void* owner, void* procedure)
{
    dialogs_.push_back({instance, dialogTemplate, owner, procedure});
}

std::vector<CallRecord> Host::CallsNamed(const std::string& name) const
{
    std::vector<CallRecord> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const CallRecord& c) { return c.name == name; });
    return out;
}

int64_t Host::Count(const std::string& name) const
{
    const auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
}

void Host::ClearRecords()
{
    counts_.clear();
    calls_.clear();
    transfers_.clear();
    progress.clear();
    pitchSets.clear();
    messageBoxes_.clear();
    dialogs_.clear();
}

// --- Handles ------------------------------------------------------------------

Handle Host::NewHandle(int32_t size)
{
    if (size < 0) {
        return nullptr;
    }
    auto h = std::make_unique<HandleBlock>();
    h->size = static_cast<size_t>(size);
    h->storage.assign(h->size + kGuardBytes, kGuardByte);
    std::fill(h->storage.begin(), h->storage.begin() + size, kFreshHandleByte);
    h->master = h->storage.data();
    Handle handle = &h->master;
    handles_.push_back(std::move(h));
    return handle;
}

std::vector<uint8_t> Host::HandleBytes(Handle handle, size_t count) const
{
    const auto* p = static_cast<const uint8_t*>(*handle);
    return std::vector<uint8_t>(p, p + count);
}

size_t Host::HandleSize(Handle handle) const
{
    for (const auto& h : handles_) {
        if (&h->master == handle) {
            return h->size;
        }
    }
    return 0;
}

Handle Host::OpNewHandle(int32_t size)
{
    int64_t answer = 0;
    if (Intercept("newHandle", {size}, &answer)) {
        return nullptr;
    }
    return NewHandle(size);
}

// --- Resources ----------------------------------------------------------------

int16_t Host::OpCountResources(int32_t type)
{
    int64_t answer = 0;
    if (Intercept("countResources", {type}, &answer)) {
        return static_cast<int16_t>(answer);
    }
    return static_cast<int16_t>(resources_[type].size());
}

Handle Host::OpGetResource(int32_t type, int32_t index)
{
    int64_t answer = 0;
    if (Intercept("getResource", {type, index}, &answer)) {
        return nullptr;
    }
    auto& list = resources_[type];
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        return nullptr;
    }
    return list[static_cast<size_t>(index)];
}

int16_t Host::OpAddResource(int32_t type, Handle data)
{
    int64_t answer = 0;
    if (Intercept("addResource", {type, Address(data)}, &answer)) {
        return static_cast<int16_t>(answer);
    }
    resources_[type].push_back(data);
    return 0;
}

// --- Buffers ------------------------------------------------------------------

int16_t Host::OpAllocateBuffer(int32_t size, int32_t* bufferId)
{
    int64_t answer = 0;
    const bool failed = Intercept("allocateBuffer", {size}, &answer);
    if (failed && !allocateFailureKeepsId) {
        return static_cast<int16_t>(answer);
    }
    if (!failed && (size <= 0 || size > maxBufferBytes)) {
        return size <= 0 ? kHostErrorParameter : kHostErrorNoMemory;
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->size = static_cast<size_t>(std::max(size, 0));
    buffer->storage.assign(buffer->size + kGuardBytes, kGuardByte);
    std::fill(buffer->storage.begin(), buffer->storage.begin() + static_cast<std::ptrdiff_t>(buffer->size),
              kFreshHandleByte);
    const int32_t id = nextBufferId_++;
    liveBufferBytes_ += static_cast<int64_t>(buffer->size);
    peakBufferBytes_ = std::max(peakBufferBytes_, liveBufferBytes_);
    buffers_[id] = std::move(buffer);
    *bufferId = id;
    return failed ? static_cast<int16_t>(answer) : 0;
}

void* Host::OpLockBuffer(int32_t bufferId, int32_t moveHigh)
{
    int64_t answer = 0;
    if (Intercept("lockBuffer", {bufferId, moveHigh}, &answer)) {
        return nullptr;
    }
    const auto it = buffers_.find(bufferId);
    if (it == buffers_.end()) {
        violations_.push_back("lockBuffer of unknown buffer " + std::to_string(bufferId));
        return nullptr;
    }
    it->second->locked = true;
    return it->second->storage.data();
}

void Host::OpFreeBuffer(int32_t bufferId)
{
    Intercept("freeBuffer", {bufferId}, nullptr);
    const auto it = buffers_.find(bufferId);
    if (it == buffers_.end()) {
        violations_.push_back("freeBuffer of unknown or freed buffer " + std::to_string(bufferId));
        return;
    }
    liveBufferBytes_ -= static_cast<int64_t>(it->second->size);
    buffers_.erase(it);
}

size_t Host::LiveBuffers() const { return buffers_.size(); }

std::vector<int32_t> Host::AllocationRequests() const
{
    std::vector<int32_t> sizes;
    for (const CallRecord& c : calls_) {
        if (c.name == "allocateBuffer") {
            sizes.push_back(static_cast<int32_t>(c.args[0]));
        }
    }
    return sizes;
}

Host::Buffer* Host::FindBuffer(const void* address)
{
    for (auto& [id, buffer] : buffers_) {
        if (buffer->storage.data() == address) {
            return buffer.get();
        }
    }
    return nullptr;
}

// --- Transfers, cancel, progress, extension -----------------------------------

int32_t Host::OpTestCancel()
{
    int64_t answer = 0;
    if (Intercept("testCancel", {}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return cancelAnswer ? cancelAnswer() : 0;
}

void Host::OpReportProgress(int32_t done, int32_t total)
{
    Intercept("reportProgress", {done, total}, nullptr);
    // A record like the call log: a host that keeps none must not grow with
    // the clip.
    if (recordCalls) {
        progress.emplace_back(done, total);
    }
    if (onProgress) {
        onProgress(done, total);
    }
}

int16_t Host::OpAdvanceTransfer()
{
    const TransferLayout layout = LayoutOf(*block_);
    int64_t answer = 0;
    if (Intercept("advanceTransfer",
                  {layout.rect.top, layout.rect.left, layout.rect.bottom, layout.rect.right, layout.rowStride},
                  &answer)) {
        return static_cast<int16_t>(answer);
    }
    if (recordTransfers) {
        transfers_.push_back({currentSelector_, layout});
    }
    return MovePixels(layout, currentSelector_);
}

int16_t Host::FillFirstWriteChunk()
{
    const TransferLayout layout = LayoutOf(*block_);
    if (recordTransfers) {
        transfers_.push_back({selectorWriteStart, layout});
    }
    return MovePixels(layout, selectorWriteContinue);
}

int16_t Host::MovePixels(const TransferLayout& layout, int16_t direction)
{
    const HostParamBlock& b = *block_;
    // Every transfer passes here: the message is only built for a breach.
    const auto refuse = [&](const char* what) {
        violations_.push_back("advanceTransfer in selector " + std::to_string(currentSelector_) + ": " + what);
        return kHostErrorParameter;
    };
    Buffer* buffer = FindBuffer(b.pixelBuffer);
    if (buffer == nullptr || !buffer->locked) {
        return refuse("pixelBuffer is not a locked buffer of this host");
    }
    if (layout.firstChannel < 0 || layout.lastChannel > 3 || layout.firstChannel > layout.lastChannel ||
        layout.pixelStride < 1 || layout.channelStride < 1 || layout.rowStride < 1) {
        return refuse("unusable channel layout");
    }
    if (int64_t{layout.rowStride} < int64_t{layout.Columns()} * layout.pixelStride) {
        return refuse("rows of the buffer overlap: rowStride is less than a row of pixels");
    }
    if (!RectInside(layout.rect, document_->Columns(), document_->Rows())) {
        return refuse("rectangle outside the document");
    }
    if (layout.Extent() > static_cast<int64_t>(buffer->size)) {
        return refuse("rectangle larger than the buffer");
    }

    auto* bytes = static_cast<uint8_t*>(b.pixelBuffer);
    if (direction == selectorReadContinue) {
        return document_->Store(layout, bytes);
    }
    if (direction == selectorWriteContinue) {
        return document_->Fetch(layout, bytes);
    }
    return refuse("no transfer belongs to this selector");
}

int32_t Host::OpHostExtension(int32_t selector, void* data)
{
    Intercept("hostExtension", {selector, Address(data)}, nullptr);
    switch (selector) {
    case 0: {
        auto* word = static_cast<int32_t*>(data);
        const bool available = (*word == 12 && extensionHasGet) || (*word == 13 && extensionHasSet);
        *word = available ? 1 : 0;
        return 0;
    }
    case 12: {
        if (!extensionHasGet) {
            violations_.push_back("hostExtension selector 12 called although the host said it is not available");
        }
        auto* pair = *static_cast<int32_t**>(data);
        pair[0] = extensionPitch[0];
        pair[1] = extensionPitch[1];
        return 0;
    }
    case 13: {
        if (!extensionHasSet) {
            violations_.push_back("hostExtension selector 13 called although the host said it is not available");
        }
        const auto* pair = *static_cast<int32_t**>(data);
        pitchSets.push_back({pair[0], pair[1]});
        return 0;
    }
    default:
        violations_.push_back("hostExtension selector " + std::to_string(selector));
        return -1;
    }
}

} // namespace hostlib
