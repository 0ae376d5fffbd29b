// Gathering behind a masquerading NAT: in network namespaces of an unprivileged user namespace a
// router masquerades a private network towards a server network where coturn answers STUN; this
// test program, started again on the private side, gathers a STUN candidate and must be offered
// the router's address. Skipped where user namespaces, nftables or coturn are not available.

#include <gtest/gtest.h>

#include "prlsdk/p2p/P2PCEConnection.h"
#include "prlsdk/tests/nat_namespace_support.h"
#include "prlsdk/tests/p2p_channel_test_support.h"

TEST(NatGathering, StunCandidateIsTheRoutersAddress)
{
    nat_test::runInside("NatGathering.PrivateSide", nat_test::Where::PrivateSide);
}

// Runs only on the private side of the namespaces that the test above builds.
TEST(NatGathering, PrivateSide)
{
    if (!nat_test::inside())
        GTEST_SKIP() << "runs behind the namespace NAT only";
    ASSERT_TRUE(nat_test::stunAnswers()) << "coturn did not answer STUN on the server side";
    P2PCEChannel_ stun = channel_test::loopbackUdp("nat", "natpasswordnatpasswd");
    stun.channelType = PCT_Stun;
    stun.localIp = nat_test::s_private_address;
    stun.host = nat_test::s_server_address;
    stun.port = nat_test::s_stun_port;
    channel_test::ConnectionEvents events;
    P2PCEConnection connection;
    connection.setListener(&events);
    bool ok = true;
    const P2PCEChannelList channels{stun};
    connection.initConnection(&channels, ok);
    connection.localConnectInfo(10, ok);
    const auto gathered = events.gathered();
    ASSERT_TRUE(gathered);
    ASSERT_EQ(gathered->first, 1);
    ASSERT_EQ(gathered->second.size(), 1u);
    EXPECT_EQ(gathered->second[0].channelType, PCT_Stun);
    EXPECT_EQ(gathered->second[0].host, nat_test::s_router_address);
    EXPECT_NE(gathered->second[0].port, 0);
    connection.close();
}
