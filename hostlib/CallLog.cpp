/*
 * Keeps the counts and records of the plug-in's calls and looks up injected faults. FaultFor
 * expects the call's number as Tally answers it, starting at 1.
 */
#include "hostlib/CallLog.h"

#include <algorithm>
#include <iterator>

namespace hostlib {

int64_t CallLog::Tally(std::string_view name)
{
    // Looked up without making a key: only a name seen for the first time is
    // copied into the counts.
    auto counted = counts_.find(name);
    if (counted == counts_.end()) {
        counted = counts_.emplace(name, 0).first;
    }
    return ++counted->second;
}

int64_t CallLog::Count(const std::string& name) const
{
    // find, unlike operator[], adds no entry for an unknown name.
    const auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
}

void CallLog::Clear()
{
    // Numbering restarts at 1, so a remaining fault can apply again.
    counts_.clear();
    calls_.clear();
    transfers_.clear();
    messageBoxes_.clear();
    dialogs_.clear();
}

std::vector<CallRecord> CallLog::CallsNamed(const std::string& name) const
{
    std::vector<CallRecord> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const CallRecord& c) { return c.name == name; });
    return out;
}

bool CallLog::FaultFor(std::string_view name, int64_t nth, int64_t* answer) const
{
    for (const Fault& f : faults_) {
        // The first match in injection order wins. With nth 3, only call 3 matches; with onward,
        // calls 3, 4, 5 and later do.
        if (f.name == name && (f.nth == nth || (f.onward && nth >= f.nth))) {
            *answer = f.answer;
            return true;
        }
    }
    return false;
}

} // namespace hostlib
