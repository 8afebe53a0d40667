// Test helpers around the in-process host with the plug-in linked in.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "entry/StateRecord.h"
#include "hostlib/Host.h"
#include "support/HostContract.h"

namespace testing_support {

// The plug-in's ENTRYPOINT1, linked in from the static library.
hostlib::EntryPointFunction LinkedEntryPoint();

// The StateRecord behind the host's data word (null when none exists).
cadrelune::StateRecord* StateOf(hostlib::Host& host);

// A host whose records must stay clean through the whole test.
class HostTest : public ::testing::Test {
protected:
    HostTest() : host(LinkedEntryPoint()) {}
    void TearDown() override { ExpectCleanContract(host); }
    hostlib::Host host;
};

} // namespace testing_support
