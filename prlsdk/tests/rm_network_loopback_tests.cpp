// Two RTP and RTCP service pairs, caller and callee, in one process through the C interface:
// from create to report 1 and packets both ways over local UDP on loopback, with and without
// ICE, with the services on threads of their own and pumped by the test. The relay allocation
// of the caller fails (nothing listens on the relay port), so the lists are built without relay.

#include <gtest/gtest.h>

#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/rm_network/rm_network.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

using rm_network_test::Call;
using rm_network_test::Side;
using rm_network_test::SideConfig;

namespace {

class LoopbackPairs : public ::testing::TestWithParam<rm_network_test::PairMode> {};

TEST_P(LoopbackPairs, ConnectAndCarryPacketsBothWays)
{
    rm_network_test::ScopedNetworkSettings settings({"127.0.0.1"});
    P2PCEConfig::instance(); // the media SDK core creates it before any service
    const int closed = peer_test::freeLoopbackPort(); // nothing listens: the allocation fails
    rm_network_test::set_relay_ports(std::to_string(closed));
    peer_test::TempDir dir;
    peer_test::CoturnServer stun;
    if (GetParam().ice && !stun.start(dir))
        GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
    channel_test::LogCapture log;
    std::vector<std::string> secrets;
    {
        SideConfig config;
        config.threads = GetParam().threads;
        config.ice = GetParam().ice;
        config.stun_port = static_cast<std::uint16_t>(stun.port);
        Side caller(config, false);
        Side callee(config, true);
        ASSERT_TRUE(caller.made() && callee.made());
        Call call(caller, callee);
        ASSERT_TRUE(call.gather());
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 2; ++i)
                EXPECT_NE(call.offer(s, i).port, 0);
        ASSERT_TRUE(call.connect());
        call.carry_packets();
        secrets = call.secrets();
        EXPECT_EQ(rm_network_hold(caller.service(0)), 1);
        EXPECT_EQ(rm_network_resume(caller.service(0)), 1);
    }
    log.expectFreeOf(secrets);
}

INSTANTIATE_TEST_SUITE_P(Modes, LoopbackPairs, ::testing::ValuesIn(rm_network_test::s_pair_modes),
                         rm_network_test::mode_name);

} // namespace
