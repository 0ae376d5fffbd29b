// Calls across NATs made of network namespaces, with coturn answering STUN on the server side.
// - One side behind a masquerading NAT, the other on the server side: the caller must offer the
//   router's address as its STUN candidate, and the pair must connect and carry packets both ways.
// - Both sides behind NATs, the caller's mapping per destination: the checks over the STUN
//   candidates cannot succeed, and each component ends on the relay (our scripted server on the
//   public side), carrying packets both ways.
// - Both sides behind endpoint-independent NATs, each in a process of its own: the checks over the
//   STUN candidates open both NATs, and the pair connects over them and carries packets both ways.
// Skipped where the namespaces cannot be made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/p2p/P2PCETypes.h"
#include "prlsdk/tests/nat_namespace_support.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/RelayServer.h"

using relay_test::RelayServer;
using rm_network_test::Call;
using rm_network_test::Report;
using rm_network_test::Side;
using rm_network_test::SideConfig;

namespace {

// A side on the address that asks coturn on the server side for its STUN candidates.
SideConfig with_stun(const char* address, SideConfig config = {})
{
    config.local_ip = address;
    config.stun_host = nat_test::s_server_address;
    config.stun_port = nat_test::s_stun_port;
    return config;
}

// Makes a side in the namespace whose path the variable holds; the side's threads and sockets are
// made from there and so live in it.
std::unique_ptr<Side> side_in(const char* variable, const char* address, bool callee, const SideConfig& config = {})
{
    namespace_test::InNamespace in(std::getenv(variable));
    if (!in.entered())
        return nullptr;
    return std::make_unique<Side>(with_stun(address, config), callee);
}

// The address and port of the offer's STUN candidate.
std::optional<std::pair<std::string, int>> stun_candidate(const rm_network_test::Report& offer)
{
    for (const auto& [name, value] : offer.attributes) {
        const std::size_t at = value.find(" UDP 1 ");
        if (name != "candidate" || at == std::string::npos || !value.ends_with("channel-type 2"))
            continue;
        std::istringstream fields(value.substr(at + 7));
        std::pair<std::string, int> found;
        if (fields >> found.first >> found.second)
            return found;
    }
    return std::nullopt;
}

bool offers_stun_from(const rm_network_test::Report& offer, const std::string& address)
{
    const auto candidate = stun_candidate(offer);
    return candidate && candidate->first == address;
}

// Whether any report 2 showed the component's path connected over one of the channels.
bool ever_connected_over(rm_network_test::Reports& reports, std::initializer_list<int> channels)
{
    for (const auto& r : reports.all(rm_network_channel_status))
        if (r.connected && std::find(channels.begin(), channels.end(), r.status) != channels.end())
            return true;
    return false;
}

// One line per offer: its address, its port and its attributes, separated by tabs.
std::string encode(const rm_network_test::Report& offer)
{
    std::string line = offer.ip + "\t" + std::to_string(offer.port);
    for (const auto& [name, value] : offer.attributes)
        line += "\t" + name + "\t" + value;
    return line;
}

rm_network_test::Report decode(const std::string& line)
{
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t end = line.find('\t', at);
        fields.push_back(line.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    rm_network_test::Report offer;
    offer.ip = fields[0];
    offer.port = static_cast<std::uint16_t>(fields.size() > 1 ? std::atoi(fields[1].c_str()) : 0);
    for (std::size_t i = 2; i + 1 < fields.size(); i += 2)
        offer.attributes.emplace_back(fields[i], fields[i + 1]);
    return offer;
}

} // namespace

TEST(RmNetworkNat, PairConnectsThroughTheNat)
{
    nat_test::runInside("RmNetworkNat.InsideTheNamespaces", nat_test::Where::Router);
}

// Runs only in the namespaces that the test above builds.
TEST(RmNetworkNat, InsideTheNamespaces)
{
    if (!nat_test::inside())
        GTEST_SKIP() << "runs inside the namespace NAT only";
    ASSERT_TRUE(nat_test::stunAnswers()) << "coturn did not answer STUN on the server side";
    // The caller's relay allocation is refused at once: nothing listens on that port.
    rm_network_test::ScopedNetworkSettings settings({nat_test::s_server_address});
    rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
    P2PCEConfig::instance();
    {
        auto caller = side_in(nat_test::s_private_variable, nat_test::s_private_address, false);
        auto callee = side_in(nat_test::s_server_variable, nat_test::s_server_address, true);
        ASSERT_TRUE(caller && callee) << "the namespaces could not be entered";
        ASSERT_TRUE(caller->made() && callee->made());
        Call call(*caller, *callee);
        ASSERT_TRUE(call.gather());
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(offers_stun_from(call.offer(0, i), nat_test::s_router_address)) << "component " << i;
        ASSERT_TRUE(call.connect());
        call.carry_packets();
    }
}

TEST(RmNetworkNat, BehindAPerDestinationNatTheChecksFailAndTheRelayCarries)
{
    nat_test::runBehindTwoNats("RmNetworkNat.PerDestinationInside", nat_test::Mapping::PerDestination,
                               nat_test::Sides::Threads);
}

// Runs only in the public namespace of the two NATs that the test above builds.
TEST(RmNetworkNat, PerDestinationInside)
{
    if (!nat_test::inside())
        GTEST_SKIP() << "runs inside the namespace NATs only";
    ASSERT_TRUE(nat_test::stunAnswers()) << "coturn did not answer STUN on the server side";
    // The relay on the public side: allocations and the sessions over TCP, and the components'
    // sessions over UDP on the allocated port and the one above.
    rm_network_test::ScopedNetworkSettings settings({nat_test::s_server_address});
    RelayServer relay(true, nat_test::s_server_host);
    const auto udp = relay_test::adjacentUdpServers(nat_test::s_server_host);
    ASSERT_TRUE(relay.bound() && udp[1]) << "the relay's ports could not be bound";
    relay.allocatedAddress(nat_test::s_server_host, udp[0]->port());
    rm_network_test::set_relay_ports(std::to_string(relay.port()));
    P2PCEConfig::instance();
    {
        SideConfig config;
        config.network_choice = PNC_UdpStunRelay;
        std::unique_ptr<Side> sides[2];
        for (int s = 0; s < 2; ++s) {
            sides[s] = side_in(nat_test::s_private_variables[s], nat_test::s_private_addresses[s], s == 1, config);
            ASSERT_TRUE(sides[s] && sides[s]->made()) << "side " << s;
        }
        Call call(*sides[0], *sides[1]);
        ASSERT_TRUE(call.gather());
        // The caller's STUN candidate is its router's mapping towards the STUN server only.
        for (int i = 0; i < 2; ++i) {
            const auto candidate = stun_candidate(call.offer(0, i));
            ASSERT_TRUE(candidate) << "component " << i;
            EXPECT_EQ(candidate->first, nat_test::s_router_addresses[0]);
            EXPECT_GE(candidate->second, nat_test::s_stun_mapping_ports[0]);
            EXPECT_LE(candidate->second, nat_test::s_stun_mapping_ports[1]);
        }
        ASSERT_TRUE(call.connect());
        for (auto& side : sides)
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(side->reports(i).wait(rm_network_channel_status, [](const Report& r) {
                    return r.status == 2 && !r.connected;
                })) << "the checks over the STUN candidates did not fail, component " << i;
        call.carry_packets();
        for (auto& side : sides)
            for (int i = 0; i < 2; ++i) {
                EXPECT_TRUE(rm_network_test::active_over(side->reports(i), {3, 4})) << "component " << i;
                EXPECT_FALSE(ever_connected_over(side->reports(i), {1, 2})) << "component " << i;
            }
    }
    EXPECT_GE(relay.received(RelayServer::s_allocate), 1);
}

TEST(RmNetworkNat, TwoProcessesBehindTwoNatsConnectOverTheirStunCandidates)
{
    nat_test::runBehindTwoNats("RmNetworkNat.ProcessBehindANat", nat_test::Mapping::EndpointIndependent,
                               nat_test::Sides::Processes);
}

// Runs only on a private side of the two NATs that the test above builds, as one of its two
// processes: side 0 the caller, side 1 the callee.
TEST(RmNetworkNat, ProcessBehindANat)
{
    if (!nat_test::inside())
        GTEST_SKIP() << "runs inside the namespace NATs only";
    ASSERT_TRUE(nat_test::stunAnswers()) << "coturn did not answer STUN on the server side";
    const int side = std::atoi(std::getenv(nat_test::s_side_variable));
    nat_test::ProcessLink link(std::getenv(nat_test::s_folder_variable), side);
    // The relay allocation is refused at once: nothing listens on that port.
    rm_network_test::ScopedNetworkSettings settings({nat_test::s_server_address});
    rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
    P2PCEConfig::instance();
    {
        Side me(with_stun(nat_test::s_private_addresses[side]), side == 1);
        ASSERT_TRUE(me.made());
        const auto offers = me.offers({});
        ASSERT_EQ(offers.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(offers_stun_from(offers[i], nat_test::s_router_addresses[side])) << "component " << i;
            ASSERT_TRUE(link.send(encode(offers[i])));
        }
        for (int i = 0; i < 2; ++i) {
            const auto line = link.receive(std::chrono::seconds(30));
            ASSERT_TRUE(line) << "the other side's offer did not come";
            rm_network_test::give(decode(*line), me.service(i));
        }
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(rm_network_test::wait_connected(me.reports(i))) << "component " << i;
        // Each side sends until it has the other's packets on both components and has heard
        // that the other has its own.
        const std::string mine = "packet from side " + std::to_string(side);
        const std::string theirs = "packet from side " + std::to_string(1 - side);
        const auto arrived = [&](int i) {
            return me.reports(i).wait(
                rm_network_data_received, [&](const Report& r) { return r.text == theirs; }, {},
                std::chrono::milliseconds(0));
        };
        bool told = false, heard = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(told && heard) && std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 2; ++i) {
                tag_rm_network_raw_data raw{static_cast<int32_t>(mine.size()), mine.data()};
                rm_network_send_data(me.service(i), &raw);
            }
            if (!told && arrived(0) && arrived(1))
                told = link.send("received");
            const auto line = link.receive(std::chrono::milliseconds(10));
            heard = heard || line == "received";
        }
        EXPECT_TRUE(told) << "the other side's packets did not arrive";
        EXPECT_TRUE(heard) << "the other side did not get this side's packets";
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(rm_network_test::active_over(me.reports(i), {2})) << "component " << i;
    }
}
