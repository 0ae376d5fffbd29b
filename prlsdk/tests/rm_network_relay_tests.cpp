// A call's relay through the C interface against the scripted relay server on loopback: a caller
// and a callee that reach each other over relay only (with and without ICE, pumped and on threads
// of their own), a refused allocation with and without "ForceRelay", and the rotation over the
// relay ports and addresses when the server does not answer or refuses, with the black list after
// the last port on the manual clock.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvcl/sys/clock.h"
#include "orvcl/sys/settings.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/RelayServer.h"

using namespace std::chrono_literals;
using relay_test::RelayServer;
using relay_test::Reply;
using rm_network_test::active_over;
using rm_network_test::Call;
using rm_network_test::Report;
using rm_network_test::set_relay_ports;
using rm_network_test::Side;
using rm_network_test::SideConfig;

namespace {

constexpr std::uint32_t s_second_loopback = 0x7f000002; // 127.0.0.2

bool offers_relay(const Report& offer)
{
    for (const auto& [name, value] : offer.attributes)
        if (name == "candidate" && value.ends_with("channel-type 3"))
            return true;
    return false;
}

class RelayCall : public ::testing::Test {
protected:
    RelayCall() { P2PCEConfig::instance(); } // the media SDK core creates it before any service

    void TearDown() override
    {
        for (const auto& token : relay_.tokens())
            EXPECT_EQ(token.substr(0, rm_network_test::s_relay_token.size()), rm_network_test::s_relay_token);
        log_.expectFreeOf(secrets_);
    }

    rm_network_test::ScopedNetworkSettings settings_{{"127.0.0.1"}};
    channel_test::LogCapture log_;
    // What no log may hold; a test that made a call adds the check passwords offered.
    std::vector<std::string> secrets_{rm_network_test::s_relay_token, rm_network_test::s_proxy_password};
    RelayServer relay_{true}; // the allocations and the relay sessions over TCP
};

class RelayPair : public RelayCall, public ::testing::WithParamInterface<rm_network_test::PairMode> {};

TEST_P(RelayPair, ConnectAndCarryPacketsOverRelayOnly)
{
    const auto udp = relay_test::adjacentUdpServers();
    ASSERT_TRUE(udp[1]) << "no two adjacent free UDP ports";
    relay_.allocatedPort(udp[0]->port());
    set_relay_ports(std::to_string(relay_.port()));
    // Without ICE only "ForceRelay" keeps the lists to relay, and both sides allocate.
    const auto mode = GetParam();
    orvcl::sys::settings("CallService").SetIntValue("ForceRelay", mode.ice ? 0 : 1);
    {
        SideConfig config;
        config.threads = mode.threads;
        config.ice = mode.ice;
        config.network_choice = PNC_RelayOnly;
        Side caller(config, false);
        Side callee(config, true);
        ASSERT_TRUE(caller.made() && callee.made());
        Call call(caller, callee);
        ASSERT_TRUE(call.gather());
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(offers_relay(call.offer(0, i))) << "the caller offers its relay";
        secrets_ = call.secrets();
        ASSERT_TRUE(call.connect());
        call.carry_packets();
        for (Side* side : {&caller, &callee})
            for (int i = 0; i < 2; ++i)
                EXPECT_TRUE(active_over(side->reports(i), {3, 4})) << "component " << i;
    }
    EXPECT_EQ(relay_.received(RelayServer::s_allocate), mode.ice ? 1 : 2) << "one allocation per side that allocates";
}

INSTANTIATE_TEST_SUITE_P(Modes, RelayPair, ::testing::ValuesIn(rm_network_test::s_pair_modes),
                         rm_network_test::mode_name);

TEST_F(RelayCall, RefusedAllocationWithAndWithoutForceRelay)
{
    relay_.script(RelayServer::s_allocate, Reply::Error);
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "ForceRelay" : "relay allowed");
        rm_network::network_config::reset();
        set_relay_ports(std::to_string(relay_.port()));
        orvcl::sys::settings("CallService").SetIntValue("ForceRelay", forced ? 1 : 0);
        const int allocations = relay_.received(RelayServer::s_allocate);
        // Without ICE both sides allocate; a refused relay leaves the local UDP path, unless only
        // relay paths are allowed.
        SideConfig config;
        config.ice = false;
        config.network_choice = PNC_UdpStunRelay;
        Side caller(config, false);
        Side callee(config, true);
        ASSERT_TRUE(caller.made() && callee.made());
        Call call(caller, callee);
        if (!forced) {
            ASSERT_TRUE(call.gather());
            secrets_ = call.secrets();
            ASSERT_TRUE(call.connect());
            call.carry_packets();
            EXPECT_TRUE(active_over(caller.reports(0), {1}));
        } else {
            for (Side* side : {&caller, &callee}) {
                for (int i = 0; i < 2; ++i) {
                    EXPECT_EQ(rm_network_get_local_connection_info(side->service(i), nullptr, 5000), 1);
                    ASSERT_TRUE(side->reports(i).wait(rm_network_local_connection_info, nullptr));
                    const Report failure = side->reports(i).all(rm_network_local_connection_info).front();
                    EXPECT_EQ(failure.status, 1);
                    EXPECT_EQ(failure.text, "Failed to allocate relay");
                }
            }
        }
        EXPECT_EQ(relay_.received(RelayServer::s_allocate), allocations + 2);
    }
}

// One caller at a time asks for its candidates; the relay server's rotation decides where its
// allocation goes.
class RelayRotation : public RelayCall {
protected:
    // Gathers one caller's candidates. Until the server expected has the allocation the clock
    // moves a millisecond at a time, and never as far as the allocation's limit, so that the
    // allocation starts but cannot time out before it arrived; then on until the reports come.
    void call(RelayServer& expected)
    {
        const int before = expected.received(RelayServer::s_allocate);
        SideConfig config;
        config.ice = false;
        Side caller(config, false);
        ASSERT_TRUE(caller.made());
        auto moved = 0ms;
        const auto pump = [&] {
            if (expected.received(RelayServer::s_allocate) > before) {
                clock_.advance(100ms);
            } else if (moved < 4s) {
                clock_.advance(1ms);
                moved += 1ms;
            }
        };
        const auto offers = caller.offers(pump);
        ASSERT_EQ(offers.size(), 2u);
        EXPECT_EQ(expected.received(RelayServer::s_allocate), before + 1);
    }

    orvcl::sys::scoped_manual_clock clock_;
};

TEST_F(RelayRotation, NextPortThenNextAddressAndBlackList)
{
    rm_network::network_config::set_resolver([](const std::string&) {
        return std::optional<std::vector<std::string>>({"127.0.0.1", "127.0.0.2"});
    });
    // The silent server on 127.0.0.1 and the answering one on 127.0.0.2 share a port number.
    const auto pair = relay_test::relatedServers(true, INADDR_LOOPBACK, s_second_loopback, 0);
    ASSERT_TRUE(pair[1]) << "no port free on both loopback addresses";
    RelayServer& silent = *pair[0];
    RelayServer& second = *pair[1];
    RelayServer refusing(true);
    silent.script(RelayServer::s_allocate, Reply::Silent);
    refusing.script(RelayServer::s_allocate, Reply::Error);
    set_relay_ports(std::to_string(silent.port()) + "," + std::to_string(refusing.port()));

    call(silent);   // no answer within the limit: the next port
    call(refusing); // refused on the last port: 127.0.0.1 is black-listed, 127.0.0.2 is next
    call(second);
    clock_.advance(31s); // past the address cache: resolved again, the black list holds
    call(second);
    clock_.advance(1800s); // the black list has expired: 127.0.0.1 first again
    call(silent);
    EXPECT_EQ(refusing.received(RelayServer::s_allocate), 1);
    EXPECT_EQ(second.received(RelayServer::s_allocate), 2);
}

} // namespace
