#pragma once
// NATs made of network namespaces in an unprivileged user namespace, with coturn answering STUN on
// 10.0.0.1:3478 on the server side, and the test program started again in there to run one of its
// tests.
// - One NAT: a router masquerades a private network (192.168.1.0/24) towards a server network
//   (10.0.0.0/24). The test runs on the private side, or in the router's namespace with the paths
//   of the private and the server namespace in the environment, for a test whose threads enter
//   them.
// - Two NATs: two private networks (192.168.1.0/24 and 192.168.2.0/24), each behind a router of
//   its own towards the public namespace (the user namespace's own), which holds 10.0.0.1 and
//   routes between the routers. Router A maps endpoint-independently (a private port keeps one
//   public port whatever the destination, as masquerading does by default) or per destination
//   (what goes to the STUN server leaves from ports kept for it, everything else from a fresh
//   random port per destination, so the STUN answer tells nothing of the port the peer sees);
//   router B maps endpoint-independently. Like home routers, both drop what arrives unasked from
//   outside. The test runs in the public namespace with the paths of the private namespaces in
//   the environment, or as two processes, one on each private side, sharing a folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "prlsdk/tests/namespace_script.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

namespace nat_test {

inline constexpr const char* s_private_address = "192.168.1.2";
inline constexpr const char* s_router_address = "10.0.0.2"; // the private side's address as the server sees it
inline constexpr const char* s_server_address = "10.0.0.1";
inline constexpr int s_stun_port = 3478;

// Behind two NATs: the private sides' addresses and their routers' public ones.
inline constexpr const char* s_private_addresses[] = {"192.168.1.2", "192.168.2.2"};
inline constexpr const char* s_router_addresses[] = {"10.0.1.2", "10.0.2.2"};
inline constexpr std::uint32_t s_server_host = 0x0a000001; // 10.0.0.1
// Where router A maps what goes to the STUN server when it maps per destination.
inline constexpr int s_stun_mapping_ports[] = {20000, 29999};

// Set in the test program started inside the namespaces.
inline constexpr const char* s_inside_variable = "P2P_NAT_INSIDE";
inline constexpr const char* s_private_variable = "P2P_NAT_PRIVATE_NS";
inline constexpr const char* s_server_variable = "P2P_NAT_SERVER_NS";
// Behind two NATs: the paths of the private namespaces (threads), or the process's side (0 or 1)
// and the folder the two processes share.
inline constexpr const char* s_private_variables[] = {"P2P_NAT_PRIVATE_NS_A", "P2P_NAT_PRIVATE_NS_B"};
inline constexpr const char* s_side_variable = "P2P_NAT_SIDE";
inline constexpr const char* s_folder_variable = "P2P_NAT_DIR";

enum class Where { PrivateSide, Router };
enum class Mapping { EndpointIndependent, PerDestination };
enum class Sides { Threads, Processes };

// Starts coturn's STUN on 10.0.0.1:3478 in the namespace that the command given enters (none:
// this one). The test program inside waits for its answers (stunAnswers): its log does not tell
// in time when it listens.
inline constexpr const char* s_stun = R"sh(stun() {
  "$@" "$TURNSERVER" -n --listening-ip=10.0.0.1 --listening-port=3478 --stun-only --no-cli --no-tls \
    --no-dtls --log-file=stdout --simple-log --pidfile="$DIR/turn.pid" --db="$DIR/turndb" >"$DIR/turn.out" 2>&1 &
  PIDS="$PIDS $!"
}
)sh";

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
stun nsenter -t $S -n
if [ "$WHERE" = private ]; then
  nsenter -t $P -n env P2P_NAT_INSIDE=1 "$PROGRAM" --gtest_filter="$FILTER"
else
  env P2P_NAT_INSIDE=1 P2P_NAT_PRIVATE_NS=/proc/$P/ns/net P2P_NAT_SERVER_NS=/proc/$S/ns/net "$PROGRAM" --gtest_filter="$FILTER"
fi
)sh";

// Builds the two NATs ($MAPPING: router A's mapping), starts coturn in the public namespace and
// runs the program's test $FILTER: there ($SIDES threads) or on both private sides at once
// ($SIDES processes), failing when one of them fails.
inline constexpr const char* s_two_nats_script = R"sh(ip addr add 10.0.0.1/32 dev lo
echo 1 > /proc/sys/net/ipv4/ip_forward
netns; RA=$NS
netns; RB=$NS
netns; PA=$NS
netns; PB=$NS
# router pid, private side pid, network number, mapping
router() {
  ip link add pub$3 type veth peer name wan$3
  ip link set wan$3 netns $1
  ip addr add 10.0.$3.1/24 dev pub$3; ip link set pub$3 up
  nsenter -t $1 -n sh -e -c "
    ip link set lo up
    ip link set wan$3 name wan; ip addr add 10.0.$3.2/24 dev wan; ip link set wan up
    ip route add default via 10.0.$3.1
    ip link add lan type veth peer name eth0; ip link set eth0 netns $2
    ip addr add 192.168.$3.1/24 dev lan; ip link set lan up
    echo 1 > /proc/sys/net/ipv4/ip_forward
    nft add table ip nat
    nft add chain ip nat post '{ type nat hook postrouting priority 100; }'
    if [ $4 = per-destination ]; then
      nft add rule ip nat post oifname wan ip daddr 10.0.0.1 udp dport 3478 masquerade to :20000-29999
      nft add rule ip nat post oifname wan ip protocol udp masquerade to :30000-39999 fully-random
    fi
    nft add rule ip nat post oifname wan masquerade
    nft add table ip filter
    nft add chain ip filter input '{ type filter hook input priority 0; }'
    nft add rule ip filter input iifname wan ct state new drop"
  nsenter -t $2 -n sh -e -c "ip link set lo up; ip addr add 192.168.$3.2/24 dev eth0; ip link set eth0 up
    ip route add default via 192.168.$3.1"
}
router $RA $PA 1 "$MAPPING"
router $RB $PB 2 endpoint-independent
stun
if [ "$SIDES" = threads ]; then
  env P2P_NAT_INSIDE=1 P2P_NAT_PRIVATE_NS_A=/proc/$PA/ns/net P2P_NAT_PRIVATE_NS_B=/proc/$PB/ns/net \
    "$PROGRAM" --gtest_filter="$FILTER"
else
  for side in 0 1; do
    [ $side = 0 ] && P=$PA || P=$PB
    nsenter -t $P -n env P2P_NAT_INSIDE=1 P2P_NAT_SIDE=$side P2P_NAT_DIR="$DIR" "$PROGRAM" --gtest_filter="$FILTER" \
      >"$DIR/side$side.out" 2>&1 &
    eval SIDE$side=$!
  done
  STATUS=0
  wait $SIDE0 || STATUS=1
  wait $SIDE1 || STATUS=1
  cat "$DIR/side0.out" "$DIR/side1.out"
  exit $STATUS
fi
)sh";

// True inside the namespaces: the test there runs, elsewhere it is skipped.
inline bool inside()
{
    return std::getenv(s_inside_variable) != nullptr;
}

// Inside the namespaces: whether coturn answers STUN on the server side within a bound that a
// loaded machine does not reach; there it may answer only seconds after it started, and a
// gathering before then would find no STUN candidate.
inline bool stunAnswers()
{
    return peer_test::answersStunOverUdp(s_server_host, s_stun_port, std::chrono::seconds(30));
}

// Runs the script with coturn's path and the assignments given, and expects the test program to
// have passed its one test that many times; skips the calling test where user namespaces,
// nftables or coturn are not available.
inline void runScript(const std::string& script, const std::string& assignments, int passes)
{
    const std::string turnserver = peer_test::findProgram("turnserver");
    if (turnserver.empty() || !namespace_test::available("nft") || !namespace_test::available("nsenter"))
        GTEST_SKIP() << "coturn, nftables or nsenter is not installed (Debian packages coturn, nftables, util-linux)";
    if (!namespace_test::namespacesAllowed())
        GTEST_SKIP() << "unprivileged user and network namespaces are refused here";
    peer_test::TempDir dir;
    const auto run = namespace_test::runInNamespaces(dir, s_stun + script,
                                                     "TURNSERVER='" + turnserver + "' " + assignments);
    ASSERT_EQ(run.status, 0) << run.output;
    int passed = 0;
    for (std::size_t at = 0; (at = run.output.find("[  PASSED  ] 1 test", at)) != std::string::npos; ++at)
        ++passed;
    EXPECT_EQ(passed, passes) << run.output;
}

// Runs the test `filter` of this program inside the one NAT's namespaces.
inline void runInside(const std::string& filter, Where where)
{
    runScript(s_script, "FILTER='" + filter + "' WHERE=" + (where == Where::PrivateSide ? "private" : "router"), 1);
}

// Runs the test `filter` of this program behind the two NATs.
inline void runBehindTwoNats(const std::string& filter, Mapping mapping, Sides sides)
{
    runScript(s_two_nats_script,
              "FILTER='" + filter + "' MAPPING=" +
                  (mapping == Mapping::PerDestination ? "per-destination" : "endpoint-independent") +
                  " SIDES=" + (sides == Sides::Threads ? "threads" : "processes"),
              sides == Sides::Threads ? 1 : 2);
}

// The two processes' link behind the two NATs: lines through a named pipe in the shared folder
// for each side, which both processes open for reading and writing, so that neither waits for the
// other to open it and no line is lost when the writer ends first.
class ProcessLink {
public:
    ProcessLink(const std::string& folder, int side) : side_(side)
    {
        for (int s = 0; s < 2; ++s) {
            const std::string path = folder + "/to" + std::to_string(s);
            ::mkfifo(path.c_str(), 0600); // the other process may have made it first
            fds_[s] = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~ProcessLink()
    {
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    ProcessLink(const ProcessLink&) = delete;
    ProcessLink& operator=(const ProcessLink&) = delete;

    // Writes the line (without a line break) for the other side.
    bool send(const std::string& line)
    {
        const std::string bytes = line + "\n";
        for (std::size_t sent = 0; sent < bytes.size();) {
            pollfd entry{fds_[1 - side_], POLLOUT, 0};
            if (::poll(&entry, 1, 10000) != 1)
                return false;
            const ssize_t n = ::write(fds_[1 - side_], bytes.data() + sent, bytes.size() - sent);
            if (n < 0 && errno != EAGAIN)
                return false;
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return true;
    }
    // The other side's next line, waiting up to the bound for it; none when it did not come.
    std::optional<std::string> receive(std::chrono::milliseconds bound)
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd entry{fds_[side_], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1)
                return std::nullopt;
            char bytes[4096];
            const ssize_t n = ::read(fds_[side_], bytes, sizeof bytes);
            if (n > 0)
                buffer_.append(bytes, static_cast<std::size_t>(n));
        }
    }

private:
    int side_;
    int fds_[2] = {-1, -1};
    std::string buffer_;
};

} // namespace nat_test
