// Gathering behind a masquerading NAT: in network namespaces of an unprivileged user namespace a
// router masquerades a private network towards a server network where coturn answers STUN; this
// test program, started again on the private side, gathers a STUN candidate and must be offered
// the router's address. Skipped where user namespaces, nftables or coturn are not available.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "prlsdk/p2p/P2PCEConnection.h"
#include "prlsdk/tests/namespace_script.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "testing/LoopbackPeer.h"

namespace {

constexpr const char* s_sideVariable = "P2P_NAT_PRIVATE_SIDE";

// Builds router, private and server namespaces, starts coturn on the server side and runs the
// program's private-side test there; its exit status is the script's.
constexpr const char* s_script = R"sh(set -e
ip link set lo up
unshare -n sleep 120 & P=$!
unshare -n sleep 120 & S=$!
trap 'kill $P $S 2>/dev/null; [ -n "$T" ] && kill $T 2>/dev/null' EXIT
# The sleepers must be in their namespaces before the links move there.
for i in $(seq 100); do [ "$(readlink /proc/$P/ns/net)" != "$(readlink /proc/self/ns/net)" ] && [ "$(readlink /proc/$S/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.05; done
ip link add rp type veth peer name pr
ip link add rs type veth peer name sr
ip link set pr netns $P
ip link set sr netns $S
ip addr add 192.168.1.1/24 dev rp; ip link set rp up
ip addr add 10.0.0.2/24 dev rs; ip link set rs up
nsenter -t $P -n sh -c 'ip link set lo up; ip addr add 192.168.1.2/24 dev pr; ip link set pr up; ip route add default via 192.168.1.1'
nsenter -t $S -n sh -c 'ip link set lo up; ip addr add 10.0.0.1/24 dev sr; ip link set sr up'
echo 1 > /proc/sys/net/ipv4/ip_forward
nft add table ip nat
nft add chain ip nat post '{ type nat hook postrouting priority 100; }'
nft add rule ip nat post oifname rs masquerade
nsenter -t $S -n "$TURNSERVER" -n --listening-ip=10.0.0.1 --listening-port=3478 --stun-only --no-cli --no-tls \
  --no-dtls --log-file=stdout --simple-log --pidfile="$DIR/turn.pid" --db="$DIR/turndb" >"$DIR/turn.out" 2>&1 &
T=$!
for i in $(seq 100); do grep -q "listener opened on" "$DIR/turn.out" 2>/dev/null && break; sleep 0.05; done
nsenter -t $P -n env P2P_NAT_PRIVATE_SIDE=1 "$PROGRAM" --gtest_filter=NatGathering.PrivateSide
)sh";

} // namespace

TEST(NatGathering, StunCandidateIsTheRoutersAddress)
{
    const std::string turnserver = peer_test::findProgram("turnserver");
    if (turnserver.empty() || !namespace_test::available("nft") || !namespace_test::available("nsenter"))
        GTEST_SKIP() << "coturn, nftables or nsenter is not installed";
    if (!namespace_test::namespacesAllowed())
        GTEST_SKIP() << "unprivileged user and network namespaces are refused here";
    peer_test::TempDir dir;
    const auto run = namespace_test::runInNamespaces(dir, s_script, "TURNSERVER='" + turnserver + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

// Runs only on the private side of the namespaces that the test above builds.
TEST(NatGathering, PrivateSide)
{
    if (!std::getenv(s_sideVariable))
        GTEST_SKIP() << "runs behind the namespace NAT only";
    P2PCEChannel_ stun = channel_test::loopbackUdp("nat", "natpasswordnatpasswd");
    stun.channelType = PCT_Stun;
    stun.localIp = "192.168.1.2";
    stun.host = "10.0.0.1";
    stun.port = 3478;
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
    EXPECT_EQ(gathered->second[0].host, "10.0.0.2");
    EXPECT_NE(gathered->second[0].port, 0);
    connection.close();
}
