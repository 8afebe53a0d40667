#include "platform/CallObserver.h"

namespace platform {

namespace {
CallObserver* gObserver = nullptr;
}

void SetCallObserver(CallObserver* observer) { gObserver = observer; }

CallObserver* CurrentCallObserver() { return gObserver; }

bool InterceptCall(const char* name, std::initializer_list<int64_t> args, int64_t* answer)
{
    return gObserver != nullptr && gObserver->OnCall(name, args, answer);
}

} // namespace platform
