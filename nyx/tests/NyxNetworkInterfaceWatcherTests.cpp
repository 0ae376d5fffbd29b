#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "nyx/Network/NyxNetUtil.h"
#include "nyx/Network/NyxNetworkInterfaceWatcher.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/tests/NetworkTestSupport.h"

using namespace net_test;

namespace {

// Extra addresses on the loopback interface, added and taken away by the tests (one each, as
// they may run at once): changes of the IPv4 configuration that disturb nothing else. Needs the
// right to configure interfaces.
constexpr char s_extraAddress[] = "127.0.0.77";
constexpr char s_otherAddress[] = "127.0.0.78";

bool changeExtraAddress(char const* verb, char const* address = s_extraAddress)
{
    std::string command = std::string("ip addr ") + verb + " " + address + "/32 dev lo 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The tests change addresses in a network namespace of their own where they can, so that other
// programs watching this machine's interfaces (other tests running at once) see nothing.
void enterOwnNetworkNamespace()
{
    int const flags = geteuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
    if (unshare(flags) == 0)
        std::system("ip link set lo up 2>/dev/null");
}

class WatcherTest : public NetworkTest {
protected:
    static void SetUpTestSuite()
    {
        enterOwnNetworkNamespace();
        NetworkTest::SetUpTestSuite();
    }

    NyxSharedPtr<NyxNetworkInterfaceWatcher> watcher = NyxNetworkInterfaceWatcher::get();
    NyxSharedPtr<EventLog> log{new EventLog};

    void TearDown() override
    {
        watcher->remove(log->weak());
        changeExtraAddress("del");
        changeExtraAddress("del", s_otherAddress);
        NetworkTest::TearDown();
    }
    std::string lastPayload() const { return nyx_net::utf8(log->events().back().payload.dynamicCast<NyxString>()); }
};

}  // namespace

// One test for the whole life of the watching, since the watcher sees every change of the system
// and two such tests at once would see each other's.
TEST_F(WatcherTest, ReportsChangesOnlyWhileAListenerIsRegistered)
{
    ASSERT_TRUE(watcher);
    watcher->add(log->weak());
    watcher->add(log->weak());  // registered once
    if (!changeExtraAddress("add"))
        GTEST_SKIP() << "this process may not change interface addresses (needs CAP_NET_ADMIN)";
    ASSERT_TRUE(pumpUntil([&] {
        return log->has(NyxNetworkInterfaceWatcher::InterfaceChangedEvent) &&
               lastPayload().find(s_extraAddress) != std::string::npos;
    }));
    EXPECT_EQ(log->events().back().parameter, 1u);
    std::vector<std::string> addresses;
    ASSERT_TRUE(NyxNetUtil::localIPv4Addresses(addresses));
    std::string joined;
    for (auto const& address : addresses)
        joined += (joined.empty() ? "" : ",") + address;
    EXPECT_EQ(lastPayload(), joined);

    log->clear();
    ASSERT_TRUE(changeExtraAddress("del"));
    ASSERT_TRUE(log->waitFor(NyxNetworkInterfaceWatcher::InterfaceChangedEvent));
    EXPECT_EQ(log->events().back().parameter, 0u);
    EXPECT_EQ(lastPayload().find(s_extraAddress), std::string::npos);
    EXPECT_EQ(log->count(NyxNetworkInterfaceWatcher::InterfaceChangedEvent), 1u);

    // The last listener leaves: nothing is reported any more.
    NyxSharedPtr<EventLog> other(new EventLog);
    watcher->remove(other->weak());  // not registered: nothing changes
    watcher->remove(log->weak());
    log->clear();
    ASSERT_TRUE(changeExtraAddress("add", s_otherAddress));
    EXPECT_TRUE(staysFalse([&] { return log->has(NyxNetworkInterfaceWatcher::InterfaceChangedEvent); }));
    // A later first listener watches again.
    watcher->add(log->weak());
    ASSERT_TRUE(changeExtraAddress("del", s_otherAddress));
    EXPECT_TRUE(log->waitFor(NyxNetworkInterfaceWatcher::InterfaceChangedEvent));
}

namespace {

// The addresses as getifaddrs lists them for IPv4, loopback's 127.0.0.1 left out.
std::vector<std::string> addressesFromGetifaddrs()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        in_addr const address = reinterpret_cast<sockaddr_in const*>(entry->ifa_addr)->sin_addr;
        char text[INET_ADDRSTRLEN] = {};
        if (address.s_addr != htonl(INADDR_LOOPBACK) && inet_ntop(AF_INET, &address, text, sizeof text))
            addresses.push_back(text);
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace

TEST_F(WatcherTest, LocalAddressesAreTheSystemsIPv4AddressesInItsOrder)
{
    if (!changeExtraAddress("add") || !changeExtraAddress("add", s_otherAddress))
        GTEST_SKIP() << "this process may not change interface addresses (needs CAP_NET_ADMIN)";
    std::vector<std::string> addresses;
    ASSERT_TRUE(NyxNetUtil::localIPv4Addresses(addresses));
    EXPECT_EQ(addresses, addressesFromGetifaddrs());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), s_otherAddress), addresses.end());
}
