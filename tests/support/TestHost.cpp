#include "support/TestHost.h"

extern "C" void ENTRYPOINT1(int16_t selector, void* paramBlock, cadrelune::Handle* dataWord, int16_t* resultWord);

namespace testing_support {

hostlib::EntryPointFunction LinkedEntryPoint() { return &ENTRYPOINT1; }

cadrelune::StateRecord* StateOf(hostlib::Host& host)
{
    if (host.DataWord() == nullptr) {
        return nullptr;
    }
    return static_cast<cadrelune::StateRecord*>(*host.DataWord());
}

void ExpectCleanContract(const hostlib::Host& host)
{
    EXPECT_EQ(host.Count("InitializePIExpressDialogs"), host.Count("ENTRYPOINT1"));
    EXPECT_EQ(host.Count("DeinitializePIExpressDialogs"), host.Count("ENTRYPOINT1"));
    for (const std::string& v : host.Violations()) {
        ADD_FAILURE() << v;
    }
}

} // namespace testing_support
