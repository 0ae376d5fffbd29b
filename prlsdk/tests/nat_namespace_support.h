#pragma once
// A masquerading NAT made of network namespaces in an unprivileged user namespace: a router
// masquerades a private network (192.168.1.0/24) towards a server network (10.0.0.0/24), where
// coturn answers STUN on 10.0.0.1:3478. The test program is started again in there to run one of
// its tests: on the private side, or in the router's namespace with the paths of the private and
// the server namespace in the environment, for a test whose threads enter them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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
inline constexpr const char* s_script = R"sh(set -e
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
if [ "$WHERE" = private ]; then
  nsenter -t $P -n env P2P_NAT_INSIDE=1 "$PROGRAM" --gtest_filter="$FILTER"
else
  env P2P_NAT_INSIDE=1 P2P_NAT_PRIVATE_NS=/proc/$P/ns/net P2P_NAT_SERVER_NS=/proc/$S/ns/net "$PROGRAM" --gtest_filter="$FILTER"
fi
)sh";

inline bool available(const char* command)
{
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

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
    if (turnserver.empty() || !available("nft") || !available("nsenter"))
        GTEST_SKIP() << "coturn, nftables or nsenter is not installed";
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unprivileged user and network namespaces are refused here";
    peer_test::TempDir dir;
    const std::string script = dir.file("nat.sh");
    std::ofstream(script) << s_script;
    char program[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", program, sizeof program - 1), 0);
    const std::string command = "DIR='" + dir.file("") + "' TURNSERVER='" + turnserver + "' PROGRAM='" + program +
                                "' FILTER='" + filter + "' WHERE=" + (where == Where::PrivateSide ? "private" : "router") +
                                " unshare -rn sh '" + script + "' > '" + dir.file("run.out") + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream output(dir.file("run.out"));
    const std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// Moves the calling thread into the namespace whose path the variable holds; what the thread
// creates from then on (sockets, threads) lives there.
inline bool enter(const char* variable)
{
    const char* path = std::getenv(variable);
    if (path == nullptr)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

} // namespace nat_test
