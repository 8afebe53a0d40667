#include "platform/CallObserver.h"

namespace platform {

namespace {
CallObserver* gObserver = nullptr;
int32_t gMemErrorValue = cadrelune::kHostErrorNoMemory;
} // namespace

void SetCallObserver(CallObserver* observer) { gObserver = observer; }

CallObserver* CurrentCallObserver() { return gObserver; }

bool InterceptCall(const char* name, std::initializer_list<int64_t> args, int64_t* answer)
{
    return gObserver != nullptr && gObserver->OnCall(name, args, answer);
}

void SetMemErrorValue(int32_t value) { gMemErrorValue = value; }

int32_t MemErrorValue() { return gMemErrorValue; }

} // namespace platform
