// The host contract a test holds the plug-in to, whichever way the plug-in
// was loaded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hostlib/Host.h"

namespace testing_support {

// Every call of ENTRYPOINT1 brackets its work with one start and one end call
// of dialog support, and the plug-in broke no rule of the host contract.
inline void ExpectCleanContract(const hostlib::Host& host)
{
    EXPECT_EQ(host.Count("InitializePIExpressDialogs"), host.Count("ENTRYPOINT1"));
    EXPECT_EQ(host.Count("DeinitializePIExpressDialogs"), host.Count("ENTRYPOINT1"));
    for (const std::string& v : host.Violations()) {
        ADD_FAILURE() << v;
    }
}

} // namespace testing_support
