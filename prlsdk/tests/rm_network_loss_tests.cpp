// A reconnect across a lossy link: two network namespaces of an unprivileged user namespace, each
// with a tap device on a switch of its own, the two switches joined through a packet filter whose
// loss the test sets over its management socket. This test program, started again in the user
// namespace, makes a caller's services in one namespace and a callee's in the other (their threads
// inherit the namespace of the thread that makes them). With all packets lost the connect times
// out on both sides; with none lost the same candidates connect and carry packets both ways.
// Skipped where user namespaces, tap devices or the switch programs are not available.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/tests/namespace_script.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"

using rm_network_test::Report;
using rm_network_test::Side;
using rm_network_test::SideConfig;

namespace {

constexpr const char* s_namespaceA = "RM_LOSS_NAMESPACE_A";
constexpr const char* s_namespaceB = "RM_LOSS_NAMESPACE_B";
constexpr const char* s_filter = "RM_LOSS_FILTER";
constexpr int s_cannot = 77; // the script's status when the machine cannot build the link
const char* const s_addresses[] = {"10.77.0.1", "10.77.0.2"};

// Two namespaces with a tap device each (static neighbour entries, so that address resolution
// lost under full loss does not hold up the reconnect), a switch on each tap and the filter
// between the switches, once its management socket is there (a loaded machine may take seconds);
// then the program's namespace side.
constexpr const char* s_script = R"sh(netns; A=$NS
netns; B=$NS
tap() { nsenter -t "$1" -n sh -c "ip link set lo up && ip tuntap add $2 mode tap && ip addr add $3/24 dev $2 && ip link set $2 up"; }
tap $A tapa 10.77.0.1 || exit 77
tap $B tapb 10.77.0.2 || exit 77
mac() { nsenter -t "$1" -n ip -br link show "$2" | awk '{print $3}'; }
nsenter -t $A -n ip neigh add 10.77.0.2 lladdr "$(mac $B tapb)" dev tapa
nsenter -t $B -n ip neigh add 10.77.0.1 lladdr "$(mac $A tapa)" dev tapb
nsenter -t $A -n vde_switch --daemon --hub --tap tapa --sock "$DIR/a" --pidfile "$DIR/a.pid" </dev/null >"$DIR/a.log" 2>&1
nsenter -t $B -n vde_switch --daemon --hub --tap tapb --sock "$DIR/b" --pidfile "$DIR/b.pid" </dev/null >"$DIR/b.log" 2>&1
wirefilter --daemon -v "$DIR/a:$DIR/b" -M "$DIR/filter" --pidfile "$DIR/filter.pid" </dev/null >"$DIR/filter.log" 2>&1
for i in $(seq 600); do [ -S "$DIR/filter" ] && break; sleep 0.05; done
[ -S "$DIR/filter" ] || { echo "wirefilter made no management socket"; exit 1; }
RM_LOSS_NAMESPACE_A=/proc/$A/ns/net RM_LOSS_NAMESPACE_B=/proc/$B/ns/net RM_LOSS_FILTER="$DIR/filter" \
  "$PROGRAM" --gtest_filter=LossReconnect.NamespaceSide
)sh";

// Sets the filter's loss in percent over its management socket; true once it answered success.
bool setLoss(const std::string& socketPath, int percent)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    const std::string command = "loss " + std::to_string(percent) + "\n";
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
    std::string answer;
    while (ok && answer.find("1000 Success") == std::string::npos) {
        pollfd entry{fd, POLLIN, 0};
        char buffer[256];
        const ssize_t got = ::poll(&entry, 1, 5000) == 1 ? ::read(fd, buffer, sizeof buffer) : -1;
        ok = got > 0;
        if (ok)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}

} // namespace

TEST(LossReconnect, TimesOutUnderFullLossAndReconnectsWhenTheLinkRecovers)
{
    using namespace_test::available;
    if (!available("vde_switch") || !available("wirefilter") || !available("nsenter"))
        GTEST_SKIP() << "vde2 (vde_switch, wirefilter) or nsenter is not installed";
    if (!namespace_test::namespacesAllowed())
        GTEST_SKIP() << "unprivileged user and network namespaces are refused here";
    peer_test::TempDir dir;
    const auto run = namespace_test::runInNamespaces(dir, s_script);
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == s_cannot)
        GTEST_SKIP() << "tap devices cannot be made in a user namespace here: " << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

namespace {

// The call across the link: both sides time out under full loss, then connect and carry packets.
void callAcrossTheLink(const char* const (&namespaces)[2], const std::string& filter)
{
    std::unique_ptr<Side> sides[2];
    for (int s = 0; s < 2; ++s) {
        namespace_test::InNamespace in(namespaces[s]);
        ASSERT_TRUE(in.entered()) << namespaces[s];
        SideConfig config;
        config.ice = false;
        config.local_ip = config.stun_host = s_addresses[s];
        config.stun_port = 0;
        sides[s] = std::make_unique<Side>(config, s == 1);
        ASSERT_TRUE(sides[s]->made());
    }
    Report offers[2];
    for (int s = 0; s < 2; ++s) {
        const auto offer = rm_network_test::local_offer(sides[s]->service(0), sides[s]->reports(0));
        ASSERT_TRUE(offer) << "side " << s;
        offers[s] = *offer;
        ASSERT_EQ(offers[s].status, 0);
        EXPECT_EQ(offers[s].ip, s_addresses[s]);
    }
    // The lossy connect's time limit is short; the one after recovery has room for a busy machine.
    const auto connectBoth = [&](std::uint32_t timeout_ms) {
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(rm_network_test::offer(offers[1 - s], sides[s]->service(0), timeout_ms), 1);
    };

    ASSERT_TRUE(setLoss(filter, 100));
    connectBoth(2000);
    for (int s = 0; s < 2; ++s)
        ASSERT_TRUE(sides[s]->reports(0).wait(rm_network_connection_status, [](const Report& r) {
            return r.status == 2 && r.text == "TIMEOUT";
        })) << "side " << s;

    ASSERT_TRUE(setLoss(filter, 0));
    connectBoth(10000);
    for (int s = 0; s < 2; ++s)
        ASSERT_TRUE(rm_network_test::wait_connected(sides[s]->reports(0))) << "side " << s;
    for (int from = 0; from < 2; ++from) {
        const std::string packet = "across the link from " + std::to_string(from);
        EXPECT_TRUE(rm_network_test::send_until_arrived(sides[from]->service(0), sides[1 - from]->reports(0), packet))
            << packet;
    }
}

} // namespace

// Runs only inside the namespaces that the test above builds.
TEST(LossReconnect, NamespaceSide)
{
    const char* const namespaces[] = {std::getenv(s_namespaceA), std::getenv(s_namespaceB)};
    const char* filter = std::getenv(s_filter);
    if (!namespaces[0] || !namespaces[1] || !filter)
        GTEST_SKIP() << "runs inside the namespaces of the lossy link only";
    channel_test::LogCapture log;
    {
        rm_network_test::ScopedNetworkSettings settings({"127.0.0.1"});
        // Nothing listens on the relay port in the namespaces: the caller's allocation fails at once.
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        P2PCEConfig::instance(); // the media SDK core creates it before any service
        callAcrossTheLink(namespaces, filter);
    }
    log.expectFreeOf({rm_network_test::s_relay_token, rm_network_test::s_proxy_password});
}
