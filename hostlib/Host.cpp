#include "hostlib/Host.h"

#include <algorithm>
#include <cstddef>

#include "protocol/Selectors.h"

namespace hostlib {

using namespace cadrelune;

namespace {

// Bytes of the host's record past queryAnswer, also the host's.
constexpr size_t kBlockTailBytes = 256;

// Lets a pointer travel in the int64_t argument lists that Intercept takes.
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

// Fills the table slots the contract gives no use for, so that a call through one is recorded
// under its name and put to the contract check. The null answer means no planned failure applies.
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
transferbuffer::TransferLayout LayoutOf(const HostParamBlock& b)
{
    return {b.transferRect, b.rowStride, b.pixelStride, b.channelStride, b.firstChannel, b.lastChannel};
}

// Takes the raw bytes, padding included, so that two snapshots of one object differ if any byte of
// it changed.
template <typename T>
void AppendBytes(std::vector<uint8_t>& out, const T& record)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), p, p + sizeof record);
}

} // namespace

// The value depends on the position, so a constant fill or a shifted copy shows. Offset 0 gives
// 0xA5, offset 1 gives 0xA5 ^ 7 = 0xA2, and the sequence repeats after 256 bytes.
uint8_t GuardPattern(size_t offset) { return static_cast<uint8_t>(0xA5 ^ (offset * 7)); }

// The callbacks have no parameter for a context, so this is their one way to the object.
Host* Host::active_ = nullptr;

// The pattern goes in first and the known fields over it, so a field the host doesn't set holds
// recognisable bytes instead of zeros. block_ points into blockStorage_, which therefore must not
// be resized, and the block holds addresses of this object's own members, so it is good only while
// the Host stays where it is.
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
    // These must not keep the pattern: Call hands keptRecord to the contract before the first
    // entry, and RunSequence takes a non-null pixelBuffer as a chunk to fill.
    b.keptRecord = nullptr;
    b.fileRef = -1;
    b.pixelBuffer = nullptr;
    windowInfo_.ownerWindow = options.ownerWindow;
    aboutWindowInfo_.ownerWindow = options.ownerWindow;
    b.windowInfo = &windowInfo_;
    b.servicesRoot = servicesRoot_;
    about_.windowInfo = &aboutWindowInfo_;
    about_.servicesRoot = servicesRoot_;

    active_ = this;
    platform::SetCallObserver(this);
}

Host::~Host()
{
    // Another Host may have taken over since, and its callbacks and observer must stay connected.
    if (active_ == this) {
        active_ = nullptr;
        platform::SetCallObserver(nullptr);
    }
}

// Sets the option as well as the block, because Call derives the field from the option again
// before every entry.
void Host::InstallExtension(bool present)
{
    options.extensionPresent = present;
    block_->hostExtension = present ? HostExtensionThunk : nullptr;
}

int16_t Host::Call(int16_t selector)
{
    // Makes this host the active one again, so several hosts can take turns as long as their calls
    // don't nest.
    active_ = this;
    platform::SetCallObserver(this);
    windowInfo_.ownerWindow = options.ownerWindow;
    aboutWindowInfo_.ownerWindow = options.ownerWindow;
    block_->hostExtension = options.extensionPresent ? HostExtensionThunk : nullptr;
    contract_.BeginCall(selector, block_->keptRecord);

    // Comes before the snapshots, so that the host's own moving isn't taken for a change by the
    // plug-in.
    if (options.moveHandleBlocks) {
        memory_.MoveHandleBlocks();
    }
    // The host's writes to its records are finished by now, so a difference found later arose
    // during the call.
    const std::vector<uint8_t> before = blockStorage_;
    const std::vector<uint8_t> recordsBefore = HostRecordBytes();
    const std::vector<std::vector<uint8_t>> handlesBefore = memory_.HandleBlockBytes();
    // inCall_ is still false, so the entry is counted and recorded but not checked as a call the
    // plug-in made.
    Intercept("ENTRYPOINT1", {selector}, nullptr);
    // The about selector gets a record of its own in place of the HostParamBlock.
    void* const paramBlock = selector == selectorAbout ? static_cast<void*>(&about_) : static_cast<void*>(block_);
    const Handle dataWordBefore = dataWord_;
    // Contract checks on callbacks apply just between these two assignments; calls the host makes
    // for itself are exempt.
    inCall_ = true;
    entryPoint_(selector, paramBlock, &dataWord_, &resultWord_);
    inCall_ = false;

    CheckAfterCall(before, recordsBefore, handlesBefore, dataWordBefore);
    // Runs after the checks, so the callback can already see the breaches of this call.
    if (options.onEntryReturn) {
        options.onEntryReturn(selector, resultWord_);
    }
    return resultWord_;
}

// The parameters are the state before the call, and the members hold the state after it. The
// handle check gets the new data word, since the plug-in may have created its StateRecord during
// this call.
void Host::CheckAfterCall(const std::vector<uint8_t>& block, const std::vector<uint8_t>& records,
                          const std::vector<std::vector<uint8_t>>& handleBlocks, Handle dataWord)
{
    contract_.CheckDataWord(dataWord, dataWord_);
    contract_.CheckBlock(block, blockStorage_);
    ReportInSelector(memory_.CheckHandles());
    contract_.CheckHostRecords(records, HostRecordBytes());
    contract_.CheckHandleBlocks(memory_.ChangedHandles(handleBlocks), dataWord_);
    ReportInSelector(memory_.CheckGuards());
}

void Host::ReportInSelector(const std::vector<std::string>& found)
{
    for (const std::string& what : found) {
        contract_.ReportInSelector(what);
    }
}

// The order of the records must be the same for both snapshots, as they are compared as plain
// bytes. The HostParamBlock is left out because the plug-in may write parts of it; CheckBlock
// deals with that.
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

// Returns the first failure and skips what follows, except that with finishAlways the last
// selector still runs once the first has succeeded. If prepare gives 0 and start gives -5,
// continue is skipped, finish runs and the result is -5, whatever finish returns. If prepare
// itself fails, nothing more is called.
int16_t Host::RunSequence(std::initializer_list<int16_t> selectors, bool finishAlways)
{
    failedSelector_ = 0;
    int16_t result = 0;
    // The list must not be empty, as its last element is read here.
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
        // The block holds the image size only after read start, and the document must have that
        // size before read continue transfers into it. A refusal here counts as a failure of read
        // start, so finish can still clean up.
        if (selector == selectorReadStart && r == 0) {
            if (!document_->Describe(block_->imageColumns, block_->imageRows)) {
                failedSelector_ = selector;
                result = kHostErrorNoMemory;
                continue;
            }
        }
        // Write start has laid out the first chunk, and the host must fill it before write
        // continue looks at the pixels. A null pixelBuffer means there is nothing to fill.
        if (selector == selectorWriteStart && r == 0 && block_->pixelBuffer != nullptr) {
            const int16_t filled = FillFirstWriteChunk();
            if (filled != 0) {
                failedSelector_ = selector;
                result = filled;
                continue;
            }
        }
        // A later error, such as one from finish, must not hide the one that stopped the sequence.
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

// Neither sequence insists on its finish selector: a failure ends the check at once, and the
// estimate runs only after a save check that returned 0.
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

// The file reference is set in Write, so the checks run with whatever value the block had before.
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
    // Describes the document again so that writing doesn't depend on a check having run first.
    DescribeDocumentForSave();
    return RunSequence({selectorWritePrepare, selectorWriteStart, selectorWriteContinue, selectorWriteFinish}, true);
}

// --- Records ----------------------------------------------------------------

bool Host::Intercept(const char* name, std::initializer_list<int64_t> args, int64_t* answer)
{
    const std::string_view key(name);
    // Counts even when recordCalls is off, because FaultFor needs to know which call of this name
    // it is.
    const int64_t n = log_.Tally(key);
    if (inCall_) {
        contract_.CheckCall(key, args, dataWord_ == nullptr);
    }
    // Records come before the failure is decided, so a call that is made to fail appears in them
    // too.
    if (options.recordCalls) {
        log_.Keep(CallRecord{name, std::vector<int64_t>(args), CurrentSelector()});
    }
    if (options.onCall) {
        options.onCall(CallRecord{name, std::vector<int64_t>(args), CurrentSelector()});
    }
    // True tells the caller to skip its work and use the answer. Callers that pass null can't be
    // made to fail.
    return answer != nullptr && log_.FaultFor(key, n, answer);
}

// Platform calls reported by the observer take the same path as the callbacks in the block, so
// they are counted, checked and failed alike.
bool Host::OnCall(const char* name, std::initializer_list<int64_t> args, int64_t* answer)
{
    return Intercept(name, args, answer);
}

// Message boxes bypass Intercept: they are kept even when recordCalls is off, and no contract
// check or planned failure applies. Null strings are kept as empty ones.
void Host::OnMessageBox(void* owner, const char* text, const char* caption, uint32_t flags)
{
    log_.Keep(MessageBoxRecord{owner, text ? text : "", caption ? caption : "", flags});
}

void Host::OnDialog(void* instance, const void* dialogTemplate, void* owner, void* procedure)
{
    log_.Keep(DialogRecord{instance, dialogTemplate, owner, procedure});
}

// Breaches held by contract_ stay, so clearing between steps doesn't lose them.
void Host::ClearRecords()
{
    log_.Clear();
    progress.clear();
    pitchSets.clear();
}

// --- Handles ------------------------------------------------------------------

Handle Host::NewHandle(int32_t size) { return memory_.NewHandle(size); }

// The plug-in's way in. NewHandle is the host's own and leaves no record. A planned failure gives
// null, whatever its answer value.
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
    // Indexes count from 0: with two resources of a type, 0 and 1 are valid and 2 gives null.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        return nullptr;
    }
    return list[static_cast<size_t>(index)];
}

// Stores the handle itself, so getResource later hands back the same one, in the order of adding.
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
    if (failed && !options.allocateFailureKeepsId) {
        return static_cast<int16_t>(answer);
    }
    if (!failed && (size <= 0 || size > options.maxBufferBytes)) {
        return size <= 0 ? kHostErrorParameter : kHostErrorNoMemory;
    }
    *bufferId = memory_.NewBuffer(size, options.fillBuffer);
    return failed ? static_cast<int16_t>(answer) : 0;
}

// moveHigh is recorded and has no other effect. A null from a planned failure is no breach, while
// a null for an unknown id is reported.
void* Host::OpLockBuffer(int32_t bufferId, int32_t moveHigh)
{
    int64_t answer = 0;
    if (Intercept("lockBuffer", {bufferId, moveHigh}, &answer)) {
        return nullptr;
    }
    void* const address = memory_.LockBuffer(bufferId);
    if (address == nullptr) {
        contract_.Report("lockBuffer of unknown buffer " + std::to_string(bufferId));
    }
    return address;
}

// There is no result to fail with, so the buffer is given back even in runs with planned failures.
void Host::OpFreeBuffer(int32_t bufferId)
{
    Intercept("freeBuffer", {bufferId}, nullptr);
    if (!memory_.FreeBuffer(bufferId)) {
        contract_.Report("freeBuffer of unknown or freed buffer " + std::to_string(bufferId));
    }
}

// Reads the call records, so it is empty when recordCalls is off. Refused requests are included,
// as they are recorded before their outcome is known.
std::vector<int32_t> Host::AllocationRequests() const
{
    std::vector<int32_t> sizes;
    for (const CallRecord& c : log_.Calls()) {
        if (c.name == "allocateBuffer") {
            sizes.push_back(static_cast<int32_t>(c.args[0]));
        }
    }
    return sizes;
}

// --- Transfers, cancel, progress, extension -----------------------------------

int32_t Host::OpTestCancel()
{
    int64_t answer = 0;
    // A planned answer goes before cancelAnswer; with neither, the answer is 0 and the work goes
    // on.
    if (Intercept("testCancel", {}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    return options.cancelAnswer ? options.cancelAnswer() : 0;
}

void Host::OpReportProgress(int32_t done, int32_t total)
{
    Intercept("reportProgress", {done, total}, nullptr);
    // A record like the call log: a host that keeps none must not grow with
    // the clip.
    if (options.recordCalls) {
        progress.emplace_back(done, total);
    }
    if (options.onProgress) {
        options.onProgress(done, total);
    }
}

int16_t Host::OpAdvanceTransfer()
{
    const transferbuffer::TransferLayout layout = LayoutOf(*block_);
    int64_t answer = 0;
    if (Intercept("advanceTransfer",
                  {layout.rect.top, layout.rect.left, layout.rect.bottom, layout.rect.right, layout.rowStride},
                  &answer)) {
        return static_cast<int16_t>(answer);
    }
    if (options.recordTransfers) {
        log_.Keep(TransferRecord{CurrentSelector(), layout});
    }
    return MovePixels(layout, CurrentSelector());
}

int16_t Host::FillFirstWriteChunk()
{
    const transferbuffer::TransferLayout layout = LayoutOf(*block_);
    if (options.recordTransfers) {
        log_.Keep(TransferRecord{selectorWriteStart, layout});
    }
    return MovePixels(layout, selectorWriteContinue);
}

int16_t Host::MovePixels(const transferbuffer::TransferLayout& layout, int16_t direction)
{
    const HostParamBlock& b = *block_;
    // Every transfer passes here: the message is only built for a breach.
    const auto refuse = [&](const char* what) {
        contract_.Report("advanceTransfer in selector " + std::to_string(CurrentSelector()) + ": " + what);
        return kHostErrorParameter;
    };
    const int64_t bufferBytes = memory_.LockedBufferSize(b.pixelBuffer);
    if (bufferBytes < 0) {
        return refuse("pixelBuffer is not a locked buffer of this host");
    }
    if (layout.firstChannel < 0 || layout.lastChannel > 3 || layout.firstChannel > layout.lastChannel ||
        layout.pixelStride < 1 || layout.channelStride < 1 || layout.rowStride < 1) {
        return refuse("unusable channel layout");
    }
    if (int64_t{layout.rowStride} < int64_t{layout.Columns()} * layout.pixelStride) {
        return refuse("rows of the buffer overlap: rowStride is less than a row of pixels");
    }
    if (!transferbuffer::RectInside(layout.rect, document_->Columns(), document_->Rows())) {
        return refuse("rectangle outside the document");
    }
    if (layout.Extent() > bufferBytes) {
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
    case hostExtensionAvailability: {
        // The word is both question and answer: it arrives holding the selector asked about and
        // leaves as 1 or 0, so it must be read before it is overwritten.
        auto* word = static_cast<int32_t*>(data);
        const bool available = (*word == hostExtensionGetPitch && options.extensionHasGet) ||
                               (*word == hostExtensionSetPitch && options.extensionHasSet);
        *word = available ? 1 : 0;
        return 0;
    }
    case hostExtensionGetPitch: {
        // The breach is noted and the call still answered, so that the run can go on and show
        // later breaches.
        if (!options.extensionHasGet) {
            contract_.Report("hostExtension selector 12 called although the host said it is not available");
        }
        // data points to a pointer to the two values, hence the double indirection.
        auto* pair = *static_cast<int32_t**>(data);
        pair[0] = options.extensionPitch[0];
        pair[1] = options.extensionPitch[1];
        return 0;
    }
    case hostExtensionSetPitch: {
        if (!options.extensionHasSet) {
            contract_.Report("hostExtension selector 13 called although the host said it is not available");
        }
        const auto* pair = *static_cast<int32_t**>(data);
        // Copies the two values, so the record doesn't depend on the plug-in's memory after the
        // call.
        pitchSets.push_back({pair[0], pair[1]});
        return 0;
    }
    default:
        contract_.Report("hostExtension selector " + std::to_string(selector));
        return -1;
    }
}

} // namespace hostlib
