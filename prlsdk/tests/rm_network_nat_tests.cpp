// A call with one side behind a masquerading NAT: the caller's services are made in the private
// namespace, the callee's in the server namespace, where coturn answers STUN. The caller must
// offer the router's address as its STUN candidate, and the pair must connect and carry packets
// both ways. Skipped where the namespaces cannot be made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/tests/nat_namespace_support.h"
#include "prlsdk/tests/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"

using rm_network_test::Call;
using rm_network_test::Side;
using rm_network_test::SideConfig;

namespace {

// Makes a side in the namespace whose path the variable holds; the side's threads and sockets are
// made from there and so live in it.
std::unique_ptr<Side> side_in(const char* variable, const char* address, bool callee)
{
    namespace_test::InNamespace in(std::getenv(variable));
    if (!in.entered())
        return nullptr;
    SideConfig config;
    config.local_ip = address;
    config.stun_host = nat_test::s_server_address;
    config.stun_port = nat_test::s_stun_port;
    return std::make_unique<Side>(config, callee);
}

bool offers_stun_from(const rm_network_test::Report& offer, const std::string& address)
{
    for (const auto& [name, value] : offer.attributes)
        if (name == "candidate" && value.find(" " + address + " ") != std::string::npos &&
            value.ends_with("channel-type 2"))
            return true;
    return false;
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
