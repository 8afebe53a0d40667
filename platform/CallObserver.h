// A window into the stand-in platform: every call of the stand-in support
// library and Windows calls is shown to one observer first, which can record
// it or make it fail. The host library installs itself here.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "protocol/HostErrors.h"

namespace platform {

class CallObserver {
public:
    virtual ~CallObserver() = default;

    // Called before a stand-in does its work. Returning true makes the call
    // answer *answer (0 or null for calls that give addresses) without doing it.
    virtual bool OnCall(const char* name, std::initializer_list<int64_t> args, int64_t* answer) = 0;

    // What the stand-in user interface shows, with the texts as they stand
    // at the time of the call.
    virtual void OnMessageBox(void* /*owner*/, const char* /*text*/, const char* /*caption*/, uint32_t /*flags*/) {}
    virtual void OnDialog(void* /*instance*/, const void* /*dialogTemplate*/, void* /*owner*/, void* /*procedure*/) {}
};

void SetCallObserver(CallObserver* observer);
CallObserver* CurrentCallObserver();

// Asks the observer, if any, whether the named call fails; answers true with
// *answer set when it does.
bool InterceptCall(const char* name, std::initializer_list<int64_t> args, int64_t* answer);

// The value MemError answers; kHostErrorNoMemory unless a host sets another.
void SetMemErrorValue(int32_t value);
int32_t MemErrorValue();

} // namespace platform
