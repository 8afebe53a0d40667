// What the host saw the plug-in do, and the failures it was asked to answer
// with: every call counted by name, kept in order when the host records, the
// transfers, message boxes and dialogs, and the injected faults.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/Document.h"

namespace hostlib {

struct CallRecord {
    std::string name;
    std::vector<int64_t> args;
    int16_t selector; // the selector of the ENTRYPOINT1 call it happened in
};

struct TransferRecord {
    int16_t selector;
    transferbuffer::TransferLayout layout;
};

struct MessageBoxRecord {
    void* owner;
    std::string text;
    std::string caption;
    uint32_t flags;
};

struct DialogRecord {
    void* instance;
    const void* dialogTemplate;
    void* owner;
    void* procedure;
};

// A failure to inject: the nth call (counted from 1) of the named operation,
// or every call from the nth on, answers `answer` instead of doing its work.
struct Fault {
    std::string name;
    int64_t nth = 1;
    int64_t answer = -1;
    bool onward = false;
};

class CallLog {
public:
    // Counts one more call of name and answers how many there were so far.
    int64_t Tally(std::string_view name);
    int64_t Count(const std::string& name) const;
    void Keep(CallRecord call) { calls_.push_back(std::move(call)); }
    void Keep(TransferRecord transfer) { transfers_.push_back(transfer); }
    void Keep(MessageBoxRecord box) { messageBoxes_.push_back(std::move(box)); }
    void Keep(DialogRecord dialog) { dialogs_.push_back(dialog); }
    // Forgets the counts and every record; the faults stay.
    void Clear();

    const std::vector<CallRecord>& Calls() const { return calls_; }
    std::vector<CallRecord> CallsNamed(const std::string& name) const;
    const std::vector<TransferRecord>& Transfers() const { return transfers_; }
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return messageBoxes_; }
    const std::vector<DialogRecord>& Dialogs() const { return dialogs_; }

    void Inject(Fault fault) { faults_.push_back(std::move(fault)); }
    void ClearFaults() { faults_.clear(); }
    // Whether a fault applies to the nth call of name; sets *answer when one does.
    bool FaultFor(std::string_view name, int64_t nth, int64_t* answer) const;

private:
    std::vector<Fault> faults_;
    std::map<std::string, int64_t, std::less<>> counts_;
    std::vector<CallRecord> calls_;
    std::vector<TransferRecord> transfers_;
    std::vector<MessageBoxRecord> messageBoxes_;
    std::vector<DialogRecord> dialogs_;
};

} // namespace hostlib
