// The built Cadrelune.so, loaded by path as a host loads it.

#include <gtest/gtest.h>

#include "protocol/FourCC.h"
#include "hostlib/Host.h"
#include "hostlib/PluginModule.h"

namespace {

TEST(ModuleTest, LoadsAndAnswersADispatchRound)
{
    hostlib::PluginModule module;
    ASSERT_TRUE(module.Load(CADRELUNE_MODULE_PATH)) << module.Error();
    EXPECT_NE(module.Symbol("AboutDlgProc"), nullptr);
    EXPECT_EQ(module.Symbol("Dispatch"), nullptr);

    hostlib::Host host(module.EntryPoint());
    host.Block().queryKey = cadrelune::FourCC("frot");
    EXPECT_EQ(host.Call(18), 0);
    EXPECT_EQ(host.Block().queryAnswer, 2);
    EXPECT_EQ(host.Call(17), -30500);
    EXPECT_EQ(host.Call(1), 0);
    EXPECT_EQ(host.Call(4), 0);

    // The module handle the plug-in hands the support library is the address
    // at which the module was loaded.
    host.Call(0);
    const auto asks = host.CallsNamed("PIDMWinExpressDialog");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].args[0], static_cast<int64_t>(reinterpret_cast<uintptr_t>(module.Base())));
    EXPECT_TRUE(host.Violations().empty());
}

} // namespace
