#pragma once
// A masquerading NAT made of network namespaces in an unprivileged user namespace: a router
// masquerades a private network (192.168.1.0/24) towards a server network (10.0.0.0/24), where
// coturn answers STUN on 10.0.0.1:3478. The test program is started again in there to run one of
// its tests: on the private side, or in the router's namespace with the paths of the private and
// the server namespace in the environment, for a test whose threads enter them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "prlsdk/tests/namespace_script.h"
#include "testing/LoopbackPeer.h"

namespace nat_test {

inline constexpr const char* s_private_address = "192.168.1.2";
inline constexpr const char* s_router_address = "10.0.0.2"; // the private side's address as the server sees it
inline constexpr const char* s_server_address = "10.0.0.1";
inline constexpr int s_stun_port = 3478;

// Set in the test program started inside the namespaces.
inline constexpr const char* s_inside_variable = "P2P_NAT_INSIDE";
inline constexpr const char* s_private_variable = "P2P_NAT_PRIVATE_NS";
inline constexpr const char* s_server_variable = "P2P_NAT_SERVER_NS";

enum class Where { PrivateSide, Router };

// Builds the namespaces, starts coturn on the server side and runs the program's test $FILTER
// there; its exit status is the script's.
inline constexpr const char* s_script = R"sh(netns; P=$NS
netns; S=$NS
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
PIDS="$PIDS $!"
for i in $(seq 100); do grep -q "listener opened on" "$DIR/turn.out" 2>/dev/null && break; sleep 0.05; done
if [ "$WHERE" = private ]; then
  nsenter -t $P -n env P2P_NAT_INSIDE=1 "$PROGRAM" --gtest_filter="$FILTER"
else
  env P2P_NAT_INSIDE=1 P2P_NAT_PRIVATE_NS=/proc/$P/ns/net P2P_NAT_SERVER_NS=/proc/$S/ns/net "$PROGRAM" --gtest_filter="$FILTER"
fi
)sh";

// True inside the namespaces: the test there runs, elsewhere it is skipped.
inline bool inside()
{
    return std::getenv(s_inside_variable) != nullptr;
}

// Runs the test `filter` of this program inside the namespaces and expects it to pass; skips the
// calling test where user namespaces, nftables or coturn are not available.
inline void runInside(const std::string& filter, Where where)
{
    const std::string turnserver = peer_test::findProgram("turnserver");
    if (turnserver.empty() || !namespace_test::available("nft") || !namespace_test::available("nsenter"))
        GTEST_SKIP() << "coturn, nftables or nsenter is not installed";
    if (!namespace_test::namespacesAllowed())
        GTEST_SKIP() << "unprivileged user and network namespaces are refused here";
    peer_test::TempDir dir;
    const auto run = namespace_test::runInNamespaces(
        dir, s_script,
        "TURNSERVER='" + turnserver + "' FILTER='" + filter + "' WHERE=" +
            (where == Where::PrivateSide ? "private" : "router"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

} // namespace nat_test
