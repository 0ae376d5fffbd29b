// The signalling server's address list: names resolved through real DNS services, the shuffled
// list that completes with the last answer, failures among the names, and the rotation.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "orvcl/sys/clock.h"
#include "prlsdk/p2p/CsServer.h"
#include "prlsdk/tests/p2p_test_support.h"

using orvnet::dns::error_info;
using orvnet::dns::host_info;

namespace {

// Collects the DNS services' answers on their threads, for the test thread to hand over.
class Answers {
public:
    CsServer::callback callback()
    {
        return [this](tag_orvnet_dns_event_code code, void* data) {
            std::lock_guard guard(m_lock);
            if (code == orvnet_dns_resolved) {
                const auto& host = *static_cast<const tag_orvnet_dns_host*>(data);
                host_info info;
                info.host_name = orvcl::pod::copy(host.host_name);
                for (std::uint32_t i = 0; i < host.address_count; ++i)
                    info.addresses.push_back(orvcl::pod::copy(host.addresses[i]));
                m_hosts.push_back(info);
            } else {
                m_failures.push_back(orvcl::pod::copy(static_cast<const tag_orvnet_dns_error*>(data)->host_name));
            }
            m_changed.notify_all();
        };
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, p2p_test::s_bound, [&] { return m_hosts.size() + m_failures.size() >= count; });
    }
    std::vector<host_info> hosts()
    {
        std::lock_guard guard(m_lock);
        return m_hosts;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<host_info> m_hosts;
    std::vector<std::string> m_failures;
};

host_info host(const std::string& name, std::vector<std::string> addresses)
{
    host_info info;
    info.host_name = name;
    info.addresses = std::move(addresses);
    return info;
}

// Every address of the list, from the current one on, one TryNextIp after another.
std::vector<std::string> rotation(CsServer& server, std::size_t count)
{
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < count; ++i, server.TryNextIp())
        seen.push_back(server.GetIp());
    return seen;
}

struct SplitCase {
    std::string name;
    std::string names;
    friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }
};

class CsServerNames : public testing::TestWithParam<SplitCase> {};

} // namespace

TEST_P(CsServerNames, EveryNameOfTheListGetsItsOwnResolution)
{
    Answers answers;
    CsServer server;
    server.ResolveDomainAsync(GetParam().names, answers.callback());
    ASSERT_TRUE(answers.waitFor(2));
    auto hosts = answers.hosts();
    ASSERT_EQ(hosts.size(), 2u);
    std::set<std::string> names;
    for (const auto& info : hosts)
        names.insert(info.host_name);
    EXPECT_EQ(names, (std::set<std::string>{"127.0.0.1", "127.0.0.2"}));

    EXPECT_FALSE(server.AddDomainInfo(hosts[0]));
    EXPECT_EQ(server.GetIp(), "") << "no current address before the last answer";
    EXPECT_TRUE(server.AddDomainInfo(hosts[1]));
    EXPECT_TRUE(server.m_bResolved);
    tag_st_ip_domain_pair current;
    ASSERT_TRUE(server.GetIp(current));
    EXPECT_EQ(current.ip, current.domain);
    EXPECT_TRUE(names.count(current.ip));
}

INSTANTIATE_TEST_SUITE_P(Separators, CsServerNames,
                         testing::Values(SplitCase{"comma and blank", "127.0.0.1, 127.0.0.2"},
                                         SplitCase{"two commas", "127.0.0.1,,127.0.0.2"},
                                         SplitCase{"blanks around", "  127.0.0.1 127.0.0.2  "}),
                         p2p_test::caseName<testing::TestParamInfo<SplitCase>>);

TEST(CsServer, RotatesThroughTheShuffledListAndClearsResolvedOnTheWrap)
{
    Answers answers;
    CsServer server;
    server.ResolveDomainAsync("127.0.0.1", answers.callback());
    ASSERT_TRUE(server.AddDomainInfo(host("sig.example", {"10.0.0.1", "10.0.0.2", "10.0.0.3"})));
    tag_st_ip_domain_pair first;
    ASSERT_TRUE(server.GetIp(first));
    EXPECT_EQ(first.domain, "sig.example");

    auto seen = rotation(server, 3);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_FALSE(server.m_bResolved) << "the third move wrapped around";
    EXPECT_EQ(server.GetIp(), first.ip);
    server.TryNextIp();
    EXPECT_FALSE(server.m_bResolved);
    EXPECT_NE(server.GetIp(), first.ip);
}

TEST(CsServer, ShufflesIntoEveryOrder)
{
    std::srand(7);
    std::set<std::vector<std::string>> orders;
    for (int round = 0; round < 200; ++round) {
        CsServer server;
        server.ResolveDomainAsync("127.0.0.1", CsServer::callback([](tag_orvnet_dns_event_code, void*) {}));
        ASSERT_TRUE(server.AddDomainInfo(host("sig.example", {"a", "b", "c"})));
        orders.insert(rotation(server, 3));
    }
    EXPECT_EQ(orders.size(), 6u);
    for (const auto& order : orders)
        EXPECT_TRUE(std::is_permutation(order.begin(), order.end(), std::vector<std::string>{"a", "b", "c"}.begin()));
}

TEST(CsServer, FailedNamesCountAsAnswers)
{
    CsServer server;
    server.ResolveDomainAsync("127.0.0.1, 127.0.0.2", [](tag_orvnet_dns_event_code, void*) {});
    EXPECT_FALSE(server.AddDomainInfo(host("127.0.0.1", {"127.0.0.1", "127.0.0.3"})));
    EXPECT_TRUE(server.AddDomainInfo(error_info{"127.0.0.2", orvnet_dns_error_lookup_failed}));
    tag_st_ip_domain_pair current;
    ASSERT_TRUE(server.GetIp(current));
    EXPECT_EQ(current.domain, "127.0.0.1");
    EXPECT_TRUE(server.m_bResolved);

    // All failing: complete, but nothing to choose.
    server.ResolveDomainAsync("127.0.0.1", [](tag_orvnet_dns_event_code, void*) {});
    EXPECT_EQ(server.GetIp(), "") << "a new resolution forgets the old list";
    EXPECT_TRUE(server.AddDomainInfo(error_info{"127.0.0.1", orvnet_dns_error_other}));
    tag_st_ip_domain_pair untouched{"x", "y"};
    EXPECT_FALSE(server.GetIp(untouched));
    EXPECT_EQ(untouched.ip, "x");
    EXPECT_FALSE(server.m_bResolved);
    server.TryNextIp();
    EXPECT_EQ(server.GetIp(), "");
}

TEST(CsServer, NamesEveryInterfaceUnknownAndStampsWithTheClock)
{
    CsServer server;
    std::string name;
    EXPECT_TRUE(server.InterfaceNameGet("10.1.2.3", name));
    EXPECT_EQ(name, "unknown");
    orvcl::sys::scoped_manual_clock clock;
    const auto before = OrvCsUtility::GetSDPTimestamp();
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(OrvCsUtility::GetSDPTimestamp() - before, 1500u);
}
