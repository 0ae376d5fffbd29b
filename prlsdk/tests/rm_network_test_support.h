#pragma once
// What the media network service tests share: a settings folder named after the test with the
// relay rotation reset around it, and (from rm_network_call.h) a recorder of a service's client
// reports and one side of a call.

#include <gtest/gtest.h>

#include "prlsdk/tests/rm_network_call.h"

namespace rm_network_test {

// Settings in a temporary folder of the running test; the relay host resolves to the given addresses.
class ScopedNetworkSettings : public NetworkSettings {
public:
    explicit ScopedNetworkSettings(std::vector<std::string> addresses = {"192.0.2.9", "192.0.2.10"})
        : NetworkSettings(::testing::UnitTest::GetInstance()->current_test_info()->name(), std::move(addresses))
    {
    }
};

} // namespace rm_network_test
