/*
 * Gives tests the linked entry point's address and a typed view of the state behind the host's
 * data word.
 */
#include "support/TestHost.h"

extern "C" void ENTRYPOINT1(int16_t selector, void* paramBlock, cadrelune::Handle* dataWord, int16_t* resultWord);

namespace testing_support {

hostlib::EntryPointFunction LinkedEntryPoint() { return &ENTRYPOINT1; }

cadrelune::StateRecord* StateOf(hostlib::Host& host)
{
    // The word is dereferenced below, so null is answered first.
    if (host.DataWord() == nullptr) {
        return nullptr;
    }
    return static_cast<cadrelune::StateRecord*>(*host.DataWord());
}

} // namespace testing_support
