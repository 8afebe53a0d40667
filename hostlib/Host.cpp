#include "hostlib/Host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

struct Host::Buffer {
    std::vector<uint8_t> storage;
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

    const std::vector<uint8_t> before = blockStorage_;
    Intercept("ENTRYPOINT1", {selector}, nullptr);
    void* const paramBlock = selector == selectorAbout ? static_cast<void*>(&about_) : static_cast<void*>(block_);
    entryPoint_(selector, paramBlock, &dataWord_, &resultWord_);

    CheckBlockAfterCall(before);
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
    block_->fileRef = fd;
    DescribeDocumentForSave();
    return RunSequence({selectorWritePrepare, selectorWriteStart, selectorWriteContinue, selectorWriteFinish}, true);
}

// --- Records ----------------------------------------------------------------

bool Host::Intercept(const char* name, std::initializer_list<int64_t> args, int64_t* answer)
{
    const int64_t n = ++counts_[name];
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
    progress.emplace_back(done, total);
    if (onProgress) {
        onProgress(done, total);
    }
}

int16_t Host::OpAdvanceTransfer()
{
    const HostParamBlock& b = *block_;
    TransferLayout layout{b.transferRect, b.rowStride, b.pixelStride, b.channelStride, b.firstChannel, b.lastChannel};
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
    const HostParamBlock& b = *block_;
    TransferLayout layout{b.transferRect, b.rowStride, b.pixelStride, b.channelStride, b.firstChannel, b.lastChannel};
    if (recordTransfers) {
        transfers_.push_back({selectorWriteStart, layout});
    }
    return MovePixels(layout, selectorWriteContinue);
}

int16_t Host::MovePixels(const TransferLayout& layout, int16_t direction)
{
    const HostParamBlock& b = *block_;
    const std::string where = "advanceTransfer in selector " + std::to_string(currentSelector_) + ": ";
    Buffer* buffer = FindBuffer(b.pixelBuffer);
    if (buffer == nullptr || !buffer->locked) {
        violations_.push_back(where + "pixelBuffer is not a locked buffer of this host");
        return kHostErrorParameter;
    }
    if (layout.firstChannel < 0 || layout.lastChannel > 3 || layout.firstChannel > layout.lastChannel ||
        layout.pixelStride < 1 || layout.channelStride < 1 || layout.rowStride < 1) {
        violations_.push_back(where + "unusable channel layout");
        return kHostErrorParameter;
    }
    if (!RectInside(layout.rect, document_->Columns(), document_->Rows())) {
        violations_.push_back(where + "rectangle outside the document");
        return kHostErrorParameter;
    }
    if (layout.Extent() > static_cast<int64_t>(buffer->size)) {
        violations_.push_back(where + "rectangle larger than the buffer");
        return kHostErrorParameter;
    }

    auto* bytes = static_cast<uint8_t*>(b.pixelBuffer);
    if (direction == selectorReadContinue) {
        return document_->Store(layout, bytes);
    }
    if (direction == selectorWriteContinue) {
        return document_->Fetch(layout, bytes);
    }
    violations_.push_back(where + "no transfer belongs to this selector");
    return kHostErrorParameter;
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
        auto* pair = *static_cast<int32_t**>(data);
        pair[0] = extensionPitch[0];
        pair[1] = extensionPitch[1];
        return 0;
    }
    case 13: {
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
