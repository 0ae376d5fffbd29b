/*
 * Tests NyxDNSResolver both against the real DNS service and with scripted lookups. resolve()
 * either answers a numeric address directly or starts a lookup, and the outcome reaches the log as
 * a Success event carrying the address or a Failure event carrying an error. Events arrive while
 * the test pumps, so a test waits for the one it expects, or pumps for a while to show that none
 * comes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "nyx/Events/NyxTimer.h"
#include "nyx/Network/NyxDNSResolver.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"

using namespace net_test;

namespace {

NyxSharedPtr<NyxString const> text(char const* value) { return NyxString::make(value); }

// A resolver whose lookups never reach the system: the test answers them, or lets them hang.
class ScriptedResolver : public NyxDNSResolver {
public:
    // Callbacks in the order their lookups began, so that a test can answer them late or not at
    // all.
    std::vector<orvnet::dns::resolver::callback> lookups;

protected:
    Lookup startLookup(std::string const&, orvnet::dns::resolver::callback callback) override
    {
        lookups.push_back(std::move(callback));
        return Lookup();
    }
};

// Reports one address through the callback. The host record points at local arrays, so it is valid
// just until the callback returns.
void answer(orvnet::dns::resolver::callback const& lookup, char const* address)
{
    tag_pod_string name = {4, "host"};
    tag_pod_string addresses[1] = {{static_cast<uint32_t>(std::strlen(address)), address}};
    // One entry in the first address list and none in the second.
    tag_orvnet_dns_host host = {name, 1, addresses, 0, nullptr};
    lookup(orvnet_dns_resolved, &host);
}

class ResolverTest : public ListeningTest {
protected:
    std::string address(size_t at = 0) const
    {
        return nyx_net::utf8(log->events().at(at).payload.dynamicCast<NyxString>());
    }
    // The condition is never met, so this pumps for the full 100 ms and gives an unwanted event
    // time to arrive.
    void settle() { pumpUntil([] { return false; }, 100ms); }
};

}  // namespace

TEST_F(ResolverTest, ANumericAddressIsAnsweredWithoutALookup)
{
    auto resolver = listened(new ScriptedResolver);
    resolver->resolve(text("127.0.0.1"));
    EXPECT_TRUE(resolver->lookups.empty());
    ASSERT_TRUE(log->waitFor(NyxDNSResolver::Success));
    EXPECT_EQ(address(), "127.0.0.1");
}

TEST_F(ResolverTest, ANameResolvesThroughTheDNSService)
{
    auto resolver = listened(new NyxDNSResolver);
    resolver->resolve(text("localhost"));
    // Waits for whichever event comes first, so a failed lookup shows as a wrong code below and
    // not as a timeout.
    ASSERT_TRUE(pumpUntil([&] { return !log->events().empty(); }));
    EXPECT_EQ(log->events()[0].code, NyxDNSResolver::Success);
    EXPECT_EQ(address(), "127.0.0.1");
}

TEST_F(ResolverTest, AnUnknownNameFailsAsNotFound)
{
    auto resolver = listened(new NyxDNSResolver);
    // The top-level domain "invalid" is reserved and has no real hosts.
    resolver->resolve(text("no-such-host.invalid"));
    ASSERT_TRUE(log->waitFor(NyxDNSResolver::Failure));
    EXPECT_EQ(errorIn(log->events()[0].payload), "FND.0200");
}

TEST_F(ResolverTest, ALookupBeyondTheLimitFailsAndItsLateResultIsDropped)
{
    // Declared before the resolver, so it also outlives it.
    ManualTimerClock clock;
    auto resolver = listened(new ScriptedResolver);
    resolver->resolve(text("slow.example"));
    ASSERT_EQ(resolver->lookups.size(), 1u);
    clock.advance(std::chrono::milliseconds(9999));
    settle();
    EXPECT_TRUE(log->events().empty());
    // Nothing happened at 9999 ms and the failure comes by 10001 ms, which places the limit
    // between the two.
    clock.advance(std::chrono::milliseconds(2));
    ASSERT_TRUE(log->waitFor(NyxDNSResolver::Failure));
    EXPECT_EQ(errorIn(log->events()[0].payload), "FND.0203");
    // The stored callback can still be called after the timeout; the single event counted below
    // shows that its result is ignored.
    answer(resolver->lookups[0], "10.0.0.1");
    settle();
    EXPECT_EQ(log->events().size(), 1u);
}

TEST_F(ResolverTest, OnlyTheLatestOfTwoLookupsIsReported)
{
    auto resolver = listened(new ScriptedResolver);
    resolver->resolve(text("first.example"));
    resolver->resolve(text("second.example"));
    ASSERT_EQ(resolver->lookups.size(), 2u);
    // The outdated lookup is answered first: were it reported, its address would be the first
    // event.
    answer(resolver->lookups[0], "10.0.0.1");
    answer(resolver->lookups[1], "10.0.0.2");
    ASSERT_TRUE(log->waitFor(NyxDNSResolver::Success));
    settle();
    ASSERT_EQ(log->events().size(), 1u);
    EXPECT_EQ(address(), "10.0.0.2");
}

TEST_F(ResolverTest, AResolverReleasedDuringItsLookupReportsNothing)
{
    {
        auto resolver = listened(new NyxDNSResolver);
        resolver->resolve(text("localhost"));
    }
    // The log belongs to the fixture and outlives the resolver, so it would record a late event.
    EXPECT_TRUE(staysFalse([&] { return !log->events().empty(); }));
}

TEST_F(ResolverTest, ServiceErrorCodesMapToErrors)
{
    EXPECT_STREQ(NyxDNSResolver::orvnet2NyxError(orvnet_dns_error_other).error(), "FND.0203");
    EXPECT_STREQ(NyxDNSResolver::orvnet2NyxError(orvnet_dns_error_lookup_failed).error(), "FND.0200");
    EXPECT_STREQ(NyxDNSResolver::orvnet2NyxError(orvnet_dns_error_reserved).error(), "FND.0001");
    // A value cast in from a plain number gets the same error as the reserved code.
    EXPECT_STREQ(NyxDNSResolver::orvnet2NyxError(static_cast<tag_orvnet_dns_error_code>(7)).error(), "FND.0001");
}
