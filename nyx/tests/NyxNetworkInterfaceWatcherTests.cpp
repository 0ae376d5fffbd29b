#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
bool enterOwnNetworkNamespace()
{
    int const flags = geteuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
    if (unshare(flags) != 0)
        return false;
    std::system("ip link set lo up 2>/dev/null");
    return true;
}

bool s_ownNamespace = false;

// The watcher's socket in this namespace: the one route socket that listens to IPv4 address
// changes. Its inode, or 0 when there is none; its drop count in `drops`.
unsigned long addressSocket(unsigned long& drops)
{
    std::ifstream table("/proc/self/net/netlink");
    std::string line;
    std::getline(table, line);  // the head
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string socket, groups;
        int protocol = -1;
        unsigned long port, receiving, sending, dumping, locks, inode;
        fields >> socket >> protocol >> port >> groups >> receiving >> sending >> dumping >> locks >> drops >> inode;
        if (fields && protocol == NETLINK_ROUTE && groups == "00000010")
            return inode;
    }
    return 0;
}

// Runs the commands in one call of ip, as fast as it can send them.
bool runIpBatch(std::string const& commands)
{
    char path[] = "/tmp/parlane-ip-batch-XXXXXX";
    int const fd = mkstemp(path);
    if (fd < 0)
        return false;
    bool const written = ::write(fd, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
    ::close(fd);
    bool const ran = written && std::system(("ip -batch " + std::string(path) + " >/dev/null 2>&1").c_str()) == 0;
    ::unlink(path);
    return ran;
}

// The threads of this process.
std::set<pid_t> threads()
{
    std::set<pid_t> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
        found.insert(std::stoi(entry.path().filename()));
    return found;
}

// Holds one thread of this process inside a signal handler until let go, so that its work waits
// while the rest of the process goes on; a blocking call it was in returns EINTR afterwards.
class ThreadHold {
public:
    ThreadHold()
    {
        if (::pipe(s_gate) != 0)
            s_gate[0] = s_gate[1] = -1;
        struct sigaction action {};
        action.sa_handler = wait;
        ::sigaction(SIGUSR2, &action, &m_earlier);
    }
    ~ThreadHold()
    {
        letGo();
        ::sigaction(SIGUSR2, &m_earlier, nullptr);
        ::close(s_gate[0]);
        ::close(s_gate[1]);
    }
    bool hold(pid_t thread)
    {
        if (::syscall(SYS_tgkill, ::getpid(), thread, SIGUSR2) != 0)
            return false;
        auto const bound = std::chrono::steady_clock::now() + 5s;
        while (!s_inside && std::chrono::steady_clock::now() < bound)
            std::this_thread::yield();
        return s_inside;
    }
    void letGo()
    {
        if (s_inside.exchange(false))
            (void)!::write(s_gate[1], "x", 1);
    }

private:
    static void wait(int)
    {
        int const saved = errno;
        s_inside = true;
        char byte;
        (void)!::read(s_gate[0], &byte, 1);
        errno = saved;
    }
    static inline int s_gate[2] = {-1, -1};
    static inline std::atomic<bool> s_inside{false};
    struct sigaction m_earlier {};
};

class WatcherTest : public NetworkTest {
protected:
    static void SetUpTestSuite()
    {
        s_ownNamespace = enterOwnNetworkNamespace();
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

    // Registers the log. The watcher's change thread is the one its first listener started; it
    // lives on while no one listens, so a later test of this process finds it already running.
    void listen()
    {
        std::set<pid_t> const before = threads();
        watcher->add(log->weak());
        std::set<pid_t> started;
        std::ranges::set_difference(threads(), before, std::inserter(started, started.end()));
        if (started.size() == 1)
            s_changeThread = *started.begin();
    }
    static inline pid_t s_changeThread = 0;
};

}  // namespace

// One test for the whole life of the watching, since the watcher sees every change of the system
// and two such tests at once would see each other's.
TEST_F(WatcherTest, ReportsChangesOnlyWhileAListenerIsRegistered)
{
    ASSERT_TRUE(watcher);
    listen();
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
    // A later first listener watches again, against the addresses as they are now: the one added
    // while no one listened going again is a loss.
    watcher->add(log->weak());
    ASSERT_TRUE(changeExtraAddress("del", s_otherAddress));
    ASSERT_TRUE(log->waitFor(NyxNetworkInterfaceWatcher::InterfaceChangedEvent));
    EXPECT_EQ(log->events().back().parameter, 0u);
}

// A burst of a thousand changes, while the watcher's thread is held up, overflows its socket;
// the overflow counts as a change and the watcher goes on reporting.
TEST_F(WatcherTest, KeepsReportingAfterABurstOverflowedItsSocket)
{
    if (!s_ownNamespace)
        GTEST_SKIP() << "no network namespace of its own: the burst would disturb the machine";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "holds the watcher's thread in a signal handler, which ThreadSanitizer defers";
#endif
    listen();
    ASSERT_NE(s_changeThread, 0) << "the watcher's change thread was not seen starting";
    ThreadHold held;
    ASSERT_TRUE(held.hold(s_changeThread));
    // Deleting the primary address takes its thousand secondaries with it, in one go.
    std::string burst = "addr add 10.77.0.1/16 dev lo\n";
    for (int i = 0; i < 1000; ++i)
        burst += "addr add 10.77." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250) + "/16 dev lo\n";
    burst += "addr del 10.77.0.1/16 dev lo\n";
    if (!runIpBatch(burst))
        GTEST_SKIP() << "this process may not change interface addresses (needs CAP_NET_ADMIN)";
    unsigned long drops = 0;
    ASSERT_NE(addressSocket(drops), 0u);
    ASSERT_GT(drops, 0u) << "the burst did not overflow the socket";
    held.letGo();
    ASSERT_TRUE(log->waitFor(NyxNetworkInterfaceWatcher::InterfaceChangedEvent));
    ASSERT_TRUE(changeExtraAddress("add"));
    EXPECT_TRUE(pumpUntil([&] { return lastPayload().find(s_extraAddress) != std::string::npos; }));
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
