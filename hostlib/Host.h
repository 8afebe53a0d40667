// An in-process host: lays out a real HostParamBlock, implements every host
// operation the plug-in calls and drives ENTRYPOINT1 as a host does. Its
// memory (HostMemory), its record of calls and injected failures (CallLog)
// and its check that the plug-in touched nothing it must not
// (ContractChecker) each live in their own piece.
//
// The host operations are plain C functions without a context argument, so
// one Host is active at a time (the most recently constructed).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/HostRecords.h"
#include "hostlib/CallLog.h"
#include "hostlib/ContractChecker.h"
#include "hostlib/Document.h"
#include "hostlib/HostMemory.h"
#include "platform/CallObserver.h"

namespace hostlib {

using cadrelune::Handle;
using cadrelune::HostParamBlock;
using cadrelune::Rect16;

using EntryPointFunction = void(CL_CDECL*)(int16_t selector, void* paramBlock, Handle* dataWord, int16_t* resultWord);

// What a host program chooses about the host: its limits, its answers to the
// plug-in, what it records and whom it tells as calls happen. Read as each
// call or operation happens, so a change takes effect at the next one.
struct HostOptions {
    // --- Buffers --------------------------------------------------------
    int32_t maxBufferBytes = INT32_MAX;  // larger requests are refused with -108
    bool allocateFailureKeepsId = false; // an injected allocateBuffer failure still hands out a buffer
    // Sets a new buffer's count bytes to value; none: on the calling thread.
    // The program spreads a large buffer over its cores, as a frame-sized
    // buffer's fresh pages are a good part of an open of large frames.
    std::function<void(uint8_t* bytes, size_t count, uint8_t value)> fillBuffer;

    // --- Answers --------------------------------------------------------
    std::function<int32_t()> cancelAnswer;                      // default: never cancels
    std::function<void(int32_t done, int32_t total)> onProgress; // called after recording
    bool extensionPresent = true;
    bool extensionHasGet = true;                                // selector 12
    bool extensionHasSet = true;                                // selector 13
    std::array<int32_t, 2> extensionPitch{0x0A0000, 0x0B0000}; // what a get answers
    void* ownerWindow = reinterpret_cast<void*>(0x0000BEEF);

    // Before every call, every handle block moves to new memory and its old
    // place is filled with a pattern, as a host that compacts its memory
    // does: a plug-in that kept a block's address from an earlier call reads
    // the pattern, and a write there is reported.
    bool moveHandleBlocks = false;

    // --- Records --------------------------------------------------------
    bool recordCalls = true; // off: only counts are kept
    bool recordTransfers = true;
    // Sees every call as it happens, whether or not calls are recorded: the
    // host operations, the stand-in platform calls and ENTRYPOINT1 itself
    // (its one argument the selector).
    std::function<void(const CallRecord&)> onCall;
    // Sees the result word after every call of ENTRYPOINT1.
    std::function<void(int16_t selector, int16_t result)> onEntryReturn;
};

class Host : public platform::CallObserver {
public:
    explicit Host(EntryPointFunction entryPoint);
    ~Host() override;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HostOptions options;

    // --- The records the host passes ------------------------------------
    HostParamBlock& Block() { return *block_; }
    cadrelune::AboutParamBlock& AboutBlock() { return about_; }
    Handle& DataWord() { return dataWord_; }
    int16_t& ResultWord() { return resultWord_; }

    // One call of ENTRYPOINT1: the HostParamBlock with a non-zero selector, the
    // AboutParamBlock with 0. Answers the result word.
    int16_t Call(int16_t selector);

    // --- Whole operations in the host's order ---------------------------
    // Selectors 1 to 4 on the file open at fd. Finish runs whenever prepare
    // succeeded. Answers the first non-zero result, or 0.
    int16_t Open(int fd);
    // Save check (5-8), estimate (9-12) and write (13-16); the file at fd must be
    // empty and at its first byte. The document's description comes from the
    // Document. Answers the first non-zero result, or 0.
    int16_t Save(int fd);
    // Only the save check and estimate phases.
    int16_t SaveCheck();
    // Only the write phase (13-16), for a host that ran SaveCheck itself
    // before it made the file.
    int16_t Write(int fd);
    // The selector at which the last Open or Save stopped (0 when all passed).
    int16_t FailedSelector() const { return failedSelector_; }

    // --- The document ---------------------------------------------------
    // The host's own in-memory document unless another is set.
    void SetDocument(Document* document) { document_ = document; }
    Document& CurrentDocument() { return *document_; }
    MemoryDocument& OwnDocument() { return ownDocument_; }
    // Writes the document's description into the HostParamBlock, as a host
    // does before a save.
    void DescribeDocumentForSave();

    // --- Handles and resources ------------------------------------------
    Handle NewHandle(int32_t size); // as newHandle, without recording
    std::vector<Handle>& Resources(int32_t type) { return resources_[type]; }
    // The 36 bytes of a handle's block, for tests of the kept record.
    std::vector<uint8_t> HandleBytes(Handle handle, size_t count) const { return memory_.HandleBytes(handle, count); }
    size_t HandleSize(Handle handle) const { return memory_.HandleSize(handle); }

    // --- Buffers --------------------------------------------------------
    size_t LiveBuffers() const { return memory_.LiveBuffers(); }
    int64_t PeakBufferBytes() const { return memory_.PeakBufferBytes(); }
    int64_t LiveBufferBytes() const { return memory_.LiveBufferBytes(); }
    std::vector<int32_t> AllocationRequests() const; // every size asked for, in order

    // --- What the host answered ------------------------------------------
    std::vector<std::pair<int32_t, int32_t>> progress; // kept while recordCalls is on
    std::vector<std::array<int32_t, 2>> pitchSets;     // every pair sent with 13
    // Sets options.extensionPresent and the block's hostExtension at once.
    void InstallExtension(bool present);

    // --- Records and faults ---------------------------------------------
    const std::vector<CallRecord>& Calls() const { return log_.Calls(); }
    std::vector<CallRecord> CallsNamed(const std::string& name) const { return log_.CallsNamed(name); }
    int64_t Count(const std::string& name) const { return log_.Count(name); }
    void ClearRecords();
    const std::vector<TransferRecord>& Transfers() const { return log_.Transfers(); }
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return log_.MessageBoxes(); }
    const std::vector<DialogRecord>& Dialogs() const { return log_.Dialogs(); }

    void Inject(Fault fault) { log_.Inject(std::move(fault)); }
    void FailAt(const std::string& name, int64_t nth, int64_t answer) { Inject({name, nth, answer, false}); }
    void FailFrom(const std::string& name, int64_t nth, int64_t answer) { Inject({name, nth, answer, true}); }
    void ClearFaults() { log_.ClearFaults(); }

    // Contract breaches seen so far: bytes of the HostParamBlock the plug-in
    // must not write, damaged guard bytes after a handle or buffer, transfers
    // outside the document or the buffer, unknown or twice-freed buffers.
    const std::vector<std::string>& Violations() const { return contract_.Violations(); }
    // Offsets of the HostParamBlock bytes that the last call changed.
    const std::vector<size_t>& LastChangedOffsets() const { return contract_.LastChangedOffsets(); }
    // Set before each call of ENTRYPOINT1; the selector host operations see.
    int16_t CurrentSelector() const { return contract_.Selector(); }

    // platform::CallObserver
    bool OnCall(const char* name, std::initializer_list<int64_t> args, int64_t* answer) override;
    void OnMessageBox(void* owner, const char* text, const char* caption, uint32_t flags) override;
    void OnDialog(void* instance, const void* dialogTemplate, void* owner, void* procedure) override;

    // The host operations, reached through the records' C function pointers.
    int32_t OpTestCancel();
    void OpReportProgress(int32_t done, int32_t total);
    Handle OpNewHandle(int32_t size);
    int16_t OpAdvanceTransfer();
    int32_t OpHostExtension(int32_t selector, void* data);
    int16_t OpAllocateBuffer(int32_t size, int32_t* bufferId);
    void* OpLockBuffer(int32_t bufferId, int32_t moveHigh);
    void OpFreeBuffer(int32_t bufferId);
    int16_t OpCountResources(int32_t type);
    Handle OpGetResource(int32_t type, int32_t index);
    int16_t OpAddResource(int32_t type, Handle data);

    static Host* Active() { return active_; }

private:
    // Records the call and answers true with *answer when a fault applies.
    bool Intercept(const char* name, std::initializer_list<int64_t> args, int64_t* answer);
    // The bytes the plug-in must leave alone that lie outside the
    // HostParamBlock: the about record, the window records, the service
    // tables and the services root.
    std::vector<uint8_t> HostRecordBytes() const;
    // Reports what the call broke of the records and the host's memory.
    void CheckAfterCall(const std::vector<uint8_t>& block, const std::vector<uint8_t>& records,
                        const std::vector<std::vector<uint8_t>>& handleBlocks, Handle dataWord);
    void ReportInSelector(const std::vector<std::string>& found);
    int16_t RunSequence(std::initializer_list<int16_t> selectors, bool finishAlways);
    // Moves the pixels of one transfer in the direction of the selector whose
    // transfer it is (read continue: into the document; write: into the buffer).
    int16_t MovePixels(const transferbuffer::TransferLayout& layout, int16_t direction);
    // After a successful write start with a pixelBuffer: the host fills the
    // buffer for the rectangle write start left, which the first pass of write
    // continue writes before any advanceTransfer. Recorded in Transfers() with
    // selector 14.
    int16_t FillFirstWriteChunk();

    static Host* active_;

    EntryPointFunction entryPoint_;
    std::vector<uint8_t> blockStorage_;
    HostParamBlock* block_;
    cadrelune::AboutParamBlock about_{};
    cadrelune::WindowInfoRecord windowInfo_{};
    cadrelune::WindowInfoRecord aboutWindowInfo_{};
    cadrelune::BufferServices bufferServices_{};
    cadrelune::ResourceServices resourceServices_{};
    uint8_t servicesRoot_[64] = {};
    Handle dataWord_ = nullptr;
    int16_t resultWord_ = 0;
    int16_t failedSelector_ = 0;
    bool inCall_ = false; // between the start and the end of ENTRYPOINT1

    MemoryDocument ownDocument_;
    Document* document_ = &ownDocument_;

    std::map<int32_t, std::vector<Handle>> resources_;
    HostMemory memory_;
    CallLog log_;
    ContractChecker contract_;
};

// The pattern that fills every host byte of the records before the first call.
uint8_t GuardPattern(size_t offset);

} // namespace hostlib
