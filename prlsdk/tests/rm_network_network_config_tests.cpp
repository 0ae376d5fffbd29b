// The relay address list, black list and port rotation: the port list from the settings (with its
// fall-backs), rotation after failures, the 30 s address cache and the 1800 s black list on the
// manual clock, resolutions that replace the list, and the saved port.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orvcl/sys/clock.h"
#include "orvcl/sys/settings.h"
#include "prlsdk/rm_network/network_config.h"
#include "testing/prlsdk/rm_network_test_support.h"

using rm_network::network_config;
using namespace std::chrono_literals;

namespace {

class NetworkConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        network_config::set_resolver([this](const std::string& host) -> std::optional<std::vector<std::string>> {
            ++resolutions_;
            EXPECT_EQ(host, "relay.test");
            return answer_;
        });
    }

    std::pair<std::string, std::uint16_t> next()
    {
        std::string address;
        std::uint16_t port = 0;
        network_config::get_relay_address("relay.test", address, port);
        return {address, port};
    }
    void fail(const std::pair<std::string, std::uint16_t>& used) { network_config::rotate_relay_address(used.first, used.second); }
    static int stored_port()
    {
        int port = -1;
        orvcl::sys::settings("CallService").GetIntValue("CsTurnPort", port, -1);
        return port;
    }

    rm_network_test::ScopedNetworkSettings settings_;
    orvcl::sys::scoped_manual_clock clock_;
    std::optional<std::vector<std::string>> answer_ = std::vector<std::string>{"192.0.2.1", "192.0.2.2"};
    int resolutions_ = 0;
};

TEST_F(NetworkConfigTest, PortListFromSettingsWithFallbacks)
{
    struct Case {
        const char* list; // null: absent
        int preferred;    // -1: absent
        std::vector<std::uint16_t> tried; // ports tried on the first address, in order
        std::uint16_t restart;            // the first port on the next address
    };
    const Case cases[] = {
        {nullptr, -1, {443, 5050, 80}, 443},
        {"", -1, {443, 5050, 80}, 443},
        {"0,70000,, ,x", -1, {443, 5050, 80}, 443}, // nothing usable: the defaults
        {"7000, 0,99999,7001x", -1, {7000, 7001}, 7000},
        {nullptr, 80, {80}, 443}, // starts at the saved port, at index 2
        {nullptr, 8080, {443, 5050, 80}, 443},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list ? c.list : "(absent)");
        network_config::reset();
        orvcl::sys::settings store("CallService");
        store.DeleteValue("CsTurnPortStr");
        store.DeleteValue("CsTurnPort");
        if (c.list)
            store.SetStringValue("CsTurnPortStr", c.list);
        if (c.preferred >= 0)
            store.SetIntValue("CsTurnPort", c.preferred);
        std::vector<std::uint16_t> seen;
        for (std::size_t i = 0; i < c.tried.size(); ++i) {
            const auto used = next();
            EXPECT_EQ(used.first, "192.0.2.1");
            seen.push_back(used.second);
            fail(used);
        }
        EXPECT_EQ(seen, c.tried);
        EXPECT_EQ(next(), (std::pair<std::string, std::uint16_t>{"192.0.2.2", c.restart}));
    }
}

TEST_F(NetworkConfigTest, RotationIgnoresStaleFailuresAndBlacklistExpires)
{
    const auto first = next();
    ASSERT_EQ(first, (std::pair<std::string, std::uint16_t>{"192.0.2.1", 443}));
    fail(first);
    fail(first); // a second report of the same failure changes nothing
    EXPECT_EQ(next().second, 5050);
    fail({"192.0.2.1", 5050});
    fail({"192.0.2.1", 80});
    EXPECT_EQ(next(), (std::pair<std::string, std::uint16_t>{"192.0.2.2", 443}));
    EXPECT_EQ(resolutions_, 1) << "the address list is cached for 30 s";

    // Past the cache the name is resolved again; the black-listed address stays out, and the
    // list is replaced rather than extended.
    clock_.advance(31s);
    EXPECT_EQ(next().first, "192.0.2.2");
    EXPECT_EQ(resolutions_, 2);
    for (std::uint16_t port : {443, 5050, 80})
        fail({"192.0.2.2", port});
    std::string address;
    std::uint16_t port = 0;
    EXPECT_FALSE(network_config::get_relay_address("relay.test", address, port))
        << "every address black-listed: nothing worth an allocation";
    EXPECT_EQ(address, "relay.test");
    EXPECT_EQ(resolutions_, 2) << "nor worth resolving again within the 30 s";

    // 1800 s later the black list has expired.
    clock_.advance(1801s);
    EXPECT_EQ(next(), (std::pair<std::string, std::uint16_t>{"192.0.2.1", 443}));
    fail({"192.0.2.1", 443});
    fail({"192.0.2.1", 5050});
    fail({"192.0.2.1", 80});
    EXPECT_EQ(next().first, "192.0.2.2") << "one entry per address after repeated resolutions";
}

TEST_F(NetworkConfigTest, CacheAgeSurvivesClockWrap)
{
    // Resolve just before the 32-bit millisecond clock wraps; 10 s later (past the wrap) the cache
    // still holds, 40 s later it has expired.
    clock_.advance(std::chrono::milliseconds(0xFFFFFFFFull - 5000));
    next();
    clock_.advance(10s);
    next();
    EXPECT_EQ(resolutions_, 1);
    clock_.advance(30s);
    next();
    EXPECT_EQ(resolutions_, 2);
}

TEST_F(NetworkConfigTest, FailedResolutionResolvesAgainAndKeepsTheList)
{
    next();
    clock_.advance(31s);
    answer_.reset();
    EXPECT_EQ(next().first, "192.0.2.1") << "a failed resolution keeps the addresses";
    EXPECT_EQ(next().first, "192.0.2.1");
    EXPECT_EQ(resolutions_, 3) << "after a failure the next call resolves again";
}

TEST_F(NetworkConfigTest, UnresolvedHostIsTriedByItsName)
{
    answer_.reset();
    std::string address;
    std::uint16_t port = 0;
    EXPECT_TRUE(network_config::get_relay_address("relay.test", address, port));
    EXPECT_EQ(address, "relay.test");
}

TEST_F(NetworkConfigTest, SavedPortWrittenOnlyWhenChanged)
{
    orvcl::sys::settings("CallService").SetIntValue("CsTurnPort", 80);
    EXPECT_EQ(next().second, 80);
    orvcl::sys::settings("CallService").SetIntValue("CsTurnPort", 1);
    network_config::save_relay_port(80); // equal to the saved port: nothing written
    EXPECT_EQ(stored_port(), 1);
    network_config::save_relay_port(5050);
    EXPECT_EQ(stored_port(), 5050);
}

TEST_F(NetworkConfigTest, ForceRelayReadOnce)
{
    orvcl::sys::settings("CallService").SetIntValue("ForceRelay", 1);
    EXPECT_TRUE(network_config::force_relay());
    orvcl::sys::settings("CallService").SetIntValue("ForceRelay", 0);
    EXPECT_TRUE(network_config::force_relay());
}

} // namespace
