// Reachability and the address watch inside a network namespace of the test's own, where the
// test adds links, addresses and routes that nothing else sees.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "nyx/tests/NetworkTestSupport.h"
#include "platform/netstatus/AddressWatch.h"
#include "platform/netstatus/Reachability.h"

using namespace platform::netstatus;

namespace {

bool ip(std::string const& arguments) { return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0; }

class OwnNetwork : public net_test::NetworkTest {
protected:
    static void SetUpTestSuite()
    {
        // A mount namespace too, so that a test may put a resolver configuration of its own in place.
        int const flags = (::geteuid() == 0 ? 0 : CLONE_NEWUSER) | CLONE_NEWNET | CLONE_NEWNS;
        s_isolated = ::unshare(flags) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     ip("link set lo up") && ip("link add probe0 type veth peer name peer0") && ip("link set peer0 up");
        net_test::NetworkTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        if (!s_isolated)
            GTEST_SKIP() << "this process may not have a network namespace of its own";
        net_test::NetworkTest::SetUp();
    }

    // Each test starts from the bare link, down and without addresses. Never outside the
    // namespace.
    void TearDown() override
    {
        if (!s_isolated)
            return;
        ip("addr flush dev probe0");
        ip("link set probe0 down");
        ip("link del tun7");
        ip("link del tap7");
        net_test::NetworkTest::TearDown();
    }

    static inline bool s_isolated = false;
};

TEST_F(OwnNetwork, ReachableOnlyWithARoute)
{
    struct Case {
        char const* host;
        bool reachable;
    };
    Case const before[] = {{"127.0.0.1", true}, {"localhost", true}, {"10.20.30.40", false},
                           {"name.that-does-not-exist.invalid", false}, {"", false}};
    for (auto const& c : before)
        EXPECT_EQ(isServerReachable(c.host), c.reachable) << c.host;

    ASSERT_TRUE(ip("addr add 10.9.0.2/24 dev probe0") && ip("link set probe0 up"));
    EXPECT_TRUE(isServerReachable("10.9.0.77")) << "on the link's own network";
    EXPECT_FALSE(isServerReachable("10.20.30.40"));
    ASSERT_TRUE(ip("route add default via 10.9.0.1"));
    EXPECT_TRUE(isServerReachable("10.20.30.40")) << "through the default route";
}

TEST_F(OwnNetwork, ASilentResolverRunsIntoTheBound)
{
    // A name server on loopback that takes every question and answers none, in the resolver
    // configuration of this namespace only.
    int const silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char configuration[] = "/tmp/parlane-resolv-XXXXXX";
    int const file = ::mkstemp(configuration);
    std::string const text = "nameserver 127.0.0.1\noptions timeout:5 attempts:3\n";
    ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(file);
    ASSERT_EQ(::mount(configuration, "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);

    auto const started = std::chrono::steady_clock::now();
    EXPECT_FALSE(isServerReachable("server.example", std::chrono::milliseconds(300)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3))
        << "the bound holds while the resolver would wait 15 s";

    ::umount("/etc/resolv.conf");
    ::unlink(configuration);
    ::close(silent);
}

TEST_F(OwnNetwork, WatchReportsChangedInterfacesWithRouteAndKind)
{
    std::vector<std::vector<NetworkInterface>> reports;
    NetworkState last;
    AddressWatch watch([&](std::vector<NetworkInterface> const& changed, NetworkState const& now) {
        reports.push_back(changed);
        last = now;
    });
    ASSERT_TRUE(watch.isWatching());
    auto const reported = [&](std::string const& name, std::string const& address) {
        for (auto const& report : reports)
            for (auto const& interface : report)
                if (interface.name == name &&
                    (std::find(interface.addresses.begin(), interface.addresses.end(), address) !=
                     interface.addresses.end()) != address.empty())
                    return true;
        return false;
    };

    ASSERT_TRUE(ip("link set probe0 up") && ip("addr add 10.9.0.2/24 dev probe0") &&
                ip("route add default via 10.9.0.1"));
    ASSERT_TRUE(net_test::pumpUntil([&] { return reported("probe0", "10.9.0.2"); }));
    NetworkInterface const* probe = last.find("probe0");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->kind, "veth");
    EXPECT_FALSE(probe->isVPN);
    for (auto const& report : reports)
        for (auto const& interface : report)
            EXPECT_NE(interface.name, "lo") << "only changed interfaces are reported";

    struct Link {
        char const* name;
        char const* kind;
        char const* address;
    };
    for (Link const link : {Link{"tun7", "tun", "10.8.0.2"}, Link{"tap7", "tap", "10.7.0.2"}}) {
        SCOPED_TRACE(link.name);
        ASSERT_TRUE(ip("tuntap add dev " + std::string(link.name) + " mode " + link.kind) &&
                    ip("link set " + std::string(link.name) + " up") &&
                    ip("addr add " + std::string(link.address) + "/24 dev " + link.name));
        ASSERT_TRUE(net_test::pumpUntil([&] { return reported(link.name, link.address); }));
        ASSERT_TRUE(last.find(link.name));
        EXPECT_EQ(last.find(link.name)->kind, link.kind);
        EXPECT_TRUE(last.find(link.name)->isVPN);
    }
    EXPECT_EQ(last.defaultRouteInterface, "probe0");
    EXPECT_EQ(last.defaultGateway, "10.9.0.1");

    reports.clear();
    ASSERT_TRUE(ip("addr del 10.9.0.2/24 dev probe0"));
    ASSERT_TRUE(net_test::pumpUntil([&] { return reported("probe0", ""); }));
    EXPECT_TRUE(last.defaultRouteInterface.empty()) << "the route went with the address";
}

TEST(NetworkState, ReportsAppearedChangedAndGoneInterfaces)
{
    NetworkState before;
    before.interfaces = {{"eth0", "ether", false, {"10.0.0.2"}}, {"gone0", "ether", false, {"10.1.0.2"}},
                         {"same0", "ether", false, {"10.2.0.2"}}};
    NetworkState now;
    now.interfaces = {{"eth0", "ether", false, {"10.0.0.3"}}, {"new0", "tun", true, {"10.3.0.2"}},
                      {"same0", "ether", false, {"10.2.0.2"}}};
    std::vector<NetworkInterface> const changed = now.changedSince(before);
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(changed[0], now.interfaces[0]);
    EXPECT_EQ(changed[1], now.interfaces[1]);
    EXPECT_EQ(changed[2].name, "gone0");
    EXPECT_TRUE(changed[2].addresses.empty());
}

} // namespace
