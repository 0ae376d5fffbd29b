// The helper shared by a stream's RTP and RTCP services: who allocates the relay, the matched
// channel lists (credentials shared by index, RTCP ports one above), the allocation's success and
// failure answers with and without "ForceRelay", and close racing the allocation's answer.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "orvcl/sys/settings.h"
#include "prlsdk/rm_network/network_config.h"
#include "prlsdk/rm_network/rtp_helper.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "testing/prlsdk/rm_network_test_support.h"

using rm_network::build_listener;
using rm_network::network_config;
using rm_network::rtp_helper;
using rm_network::stream_profile;

namespace {

// Stands in for a service waiting for its channels: answers are kept in arrival order, so a test
// can tell no answer, one answer and a repeated one apart by the vector sizes.
struct Answers : build_listener {
    int on_build_channel_success(const P2PCEChannelList& channels) override
    {
        lists.push_back(channels);
        return 1;
    }
    int on_build_channel_fail(unsigned code, const std::string& reason) override
    {
        // Code and reason are joined into one string, so a single comparison such as "1 timeout"
        // checks both.
        failures.push_back(std::to_string(code) + " " + reason);
        return 1;
    }
    std::vector<P2PCEChannelList> lists;
    std::vector<std::string> failures;
};

// A helper whose relay allocation is recorded instead of started; the test gives the answer.
class TestHelper : public rtp_helper {
public:
    using rtp_helper::rtp_helper;
    bool start_allocation(const P2PCEChannel_& relay, unsigned seconds) override
    {
        allocations.push_back(relay);
        timeout_seconds = seconds;
        return can_start;
    }
    // The override of start_allocation opens no connection, so a test that needs close() to find
    // one puts it into the base class's member here.
    void set_connection(std::shared_ptr<P2PCEConnection> connection) { relay_connection_ = std::move(connection); }

    // One entry per start, so the size tells how many allocations the helper asked for; each entry
    // is a copy of the channel as it was at that moment.
    std::vector<P2PCEChannel_> allocations;
    unsigned timeout_seconds = 0;
    // Set to false, it makes the start itself fail, and the helper then gets no later
    // onLocalConnectInfo call.
    bool can_start = true;
};

// The two sides get opposite caller and callee roles. For the ICE arguments the tests use 1 for a
// side with ICE and 3 for one without. The relay host must stay "relay.test", because tests that
// rotate addresses through network_config directly use that same name.
stream_profile profile(bool callee, int local_ice, int remote_ice, int choice = PNC_UdpStunRelay, int nat = PNT_None)
{
    stream_profile p;
    p.local_profile.ice_version = local_ice;
    p.local_profile.is_callee = callee;
    p.local_profile.relay_token = "relay-token-secret";
    p.local_profile.nat_type = nat;
    p.remote_profile.ice_version = remote_ice;
    p.remote_profile.is_callee = !callee;
    p.remote_profile.nat_type = PNT_Error;
    p.relay_vip = "relay.test";
    p.relay_port = 443;
    p.stun_vip = "stun.test";
    p.stun_port = 3478;
    p.local_ip = "127.0.0.1";
    p.network_choice = choice;
    p.proxy_password = "proxy-secret";
    return p;
}

class RtpHelperTest : public ::testing::Test {
protected:
    // What a successful allocation reports: one TCP relay entry. Its port ends up as the local
    // port of the RTP relay channel, while that channel's remote port stays the relay server's
    // own, e.g. localPort 50000 with port 443.
    static P2PCEConnectInfoList allocated(std::uint16_t port)
    {
        P2PCEConnectInfo_ info;
        info.channelType = PCT_RelayTcp;
        info.host = "192.0.2.9";
        info.port = port;
        return {info};
    }

    rm_network_test::ScopedNetworkSettings settings_;
    // The helper is given plain pointers to these and answers through them. As fixture members
    // they outlive a helper created in a test body; tests with their own Answers declare them
    // before the helper for the same reason.
    Answers rtp_, rtcp_;
};

// Checks that index i means the same path in both lists. Two empty lists pass. A failed size check
// leaves only this function, not the calling test.
void expectMatched(const P2PCEChannelList& rtp, const P2PCEChannelList& rtcp)
{
    ASSERT_EQ(rtp.size(), rtcp.size());
    for (std::size_t i = 0; i < rtp.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rtp[i].channelType, rtcp[i].channelType);
        EXPECT_EQ(rtp[i].authInfo.tid.size(), 8u);
        EXPECT_EQ(rtp[i].authInfo.tid, rtcp[i].authInfo.tid);
        EXPECT_EQ(rtp[i].authInfo.password, rtcp[i].authInfo.password);
        EXPECT_NE(rtp[i].authInfo.tid, rtp[i].authInfo.password);
        // Channels of one list must not share a tid; each is compared with its predecessor.
        if (i > 0) {
            EXPECT_NE(rtp[i].authInfo.tid, rtp[i - 1].authInfo.tid);
        }
        // A local port of 0 means none is fixed yet, so the pairing rule applies only to known
        // ports: RTP 50000 requires RTCP 50001.
        if (rtp[i].localPort != 0) {
            EXPECT_EQ(rtcp[i].localPort, rtp[i].localPort + 1);
        }
        EXPECT_EQ(rtp[i].proxyInfo.password, "proxy-secret");
    }
}

// Checks who allocates and that one allocation serves both requests. No case reports a failed
// relay, so the rotation stays on its first address without a reset between cases.
TEST_F(RtpHelperTest, AllocationDecision)
{
    struct Case {
        bool callee;
        int local_ice, remote_ice;
        bool remote_has_ice; // remote_ice of the request
        bool allocates;
    };
    const Case cases[] = {
        {false, 1, 1, true, true},  // caller
        {true, 1, 1, true, false},  // callee with ICE
        {true, 3, 1, true, true},   // callee without ICE
        {true, 1, 1, false, true},  // callee whose peer has no ICE
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.callee << c.local_ice << c.remote_has_ice);
        Answers rtp, rtcp;
        TestHelper helper(&rtp, &rtcp, profile(c.callee, c.local_ice, c.remote_ice));
        EXPECT_EQ(helper.relay_server().host, "192.0.2.9") << "the relay address comes from the rotation";
        // needs_relay_token() takes no argument and can only go by the profile. In the last case
        // the profile says the peer has ICE while the request says it has not, so the two answers
        // may differ and the query is left out.
        if (c.remote_has_ice) {
            EXPECT_EQ(helper.needs_relay_token(), c.allocates);
        }
        helper.buildRtp(2500, c.remote_has_ice);
        EXPECT_EQ(helper.allocations.size(), c.allocates ? 1u : 0u);
        EXPECT_EQ(rtp.lists.size(), c.allocates ? 0u : 1u) << "with an allocation the answer waits for it";
        helper.buildRtcp(2500, c.remote_has_ice);
        EXPECT_EQ(rtcp.lists.size(), c.allocates ? 0u : 1u);
        if (c.allocates) {
            // The request's 2500 is passed on as whole seconds, rounded down to 2.
            EXPECT_EQ(helper.timeout_seconds, 2u);
            EXPECT_EQ(helper.allocations[0].authInfo.relayToken, "relay-token-secret");
            EXPECT_EQ(helper.allocations[0].relayInfo, RRT_Allocate);
            EXPECT_TRUE(rtcp.lists.empty());
            const auto answer = allocated(50000);
            // Status 1 with a list is success. This single call must release both waiting
            // requests, so from here on the cases with and without an allocation look alike.
            helper.onLocalConnectInfo(1, &answer);
        }
        ASSERT_EQ(rtp.lists.size(), 1u);
        ASSERT_EQ(rtcp.lists.size(), 1u);
        expectMatched(rtp.lists[0], rtcp.lists[0]);
    }
}

// Without an allocation RTCP's request, coming first, is answered at once and does not wait for
// RTP's; RTP's request then takes the lists made with it, not new ones.
TEST_F(RtpHelperTest, RtcpFirstWithoutAllocation)
{
    for (bool relay_failed : {false, true}) {
        SCOPED_TRACE(relay_failed);
        // Each pass needs a fresh rotation; the second one counts on exactly six reports to use up
        // the relay.
        network_config::reset();
        // Two addresses with three ports each give six failures, after which both addresses are
        // black-listed and the helper finds no relay to try.
        if (relay_failed)
            for (int i = 0; i < 6; ++i) {
                std::string used;
                std::uint16_t current = 0;
                ASSERT_TRUE(network_config::get_relay_address("relay.test", used, current));
                network_config::rotate_relay_address(used, current);
            }
        Answers rtp, rtcp;
        TestHelper helper(&rtp, &rtcp, profile(!relay_failed, 1, 1)); // a callee, or a caller with no relay to try
        helper.buildRtcp(5000, true);
        ASSERT_EQ(rtcp.lists.size(), 1u);
        EXPECT_TRUE(rtp.lists.empty());
        helper.buildRtp(5000, true);
        EXPECT_TRUE(helper.allocations.empty());
        ASSERT_EQ(rtp.lists.size(), 1u);
        EXPECT_EQ(rtcp.lists.size(), 1u) << "RTP's request answers RTP alone";
        expectMatched(rtp.lists[0], rtcp.lists[0]);
        // The lists made with RTCP's request are used up by the first RTP request, so this one
        // must produce new credentials instead of repeating the old ones.
        helper.buildRtp(5000, true);
        ASSERT_EQ(rtp.lists.size(), 2u);
        EXPECT_NE(rtp.lists[1][0].authInfo.tid, rtp.lists[0][0].authInfo.tid) << "a later request gathers anew";
    }
}

// The lists after a successful allocation: local UDP, STUN and relay in that order, with the relay
// channel carrying the allocated port and switched from allocating to opening.
TEST_F(RtpHelperTest, AllocatedRelayPortsAndOpenRequests)
{
    TestHelper helper(&rtp_, &rtcp_, profile(false, 1, 1));
    helper.buildRtcp(5000, true); // RTCP first: waits for the RTP request's allocation
    helper.buildRtp(5000, true);
    EXPECT_TRUE(rtcp_.lists.empty());
    const auto answer = allocated(50000);
    helper.onLocalConnectInfo(1, &answer);
    ASSERT_EQ(rtp_.lists.size(), 1u);
    ASSERT_EQ(rtcp_.lists.size(), 1u);
    const auto& rtp = rtp_.lists[0];
    const auto& rtcp = rtcp_.lists[0];
    ASSERT_EQ(rtp.size(), 3u);
    expectMatched(rtp, rtcp);
    EXPECT_EQ(rtp[0].localIp, "") << "127.0.0.1 leaves the local address to the channel";
    EXPECT_EQ(rtp[1].host, "stun.test");
    EXPECT_EQ(rtp[2].channelType, PCT_RelayTcp);
    EXPECT_EQ(rtp[2].host, "192.0.2.9");
    // The relay server's port from the rotation, not the allocated 50000, which appears as the
    // local port below.
    EXPECT_EQ(rtp[2].port, 443);
    EXPECT_EQ(rtp[2].localPort, 50000);
    EXPECT_EQ(rtcp[2].localPort, 50001);
    EXPECT_EQ(rtp[2].relayInfo, RRT_Open);
    EXPECT_EQ(rtcp[2].relayInfo, RRT_Open);
    int saved = 0;
    // Nothing was stored beforehand, so the default 0 comes back; a write after the successful
    // allocation would show up here as 443.
    orvcl::sys::settings("CallService").GetIntValue("CsTurnPort", saved, 0);
    EXPECT_EQ(saved, 0) << "443 was already the saved port";
}

// A pair made before the call's relay token came allocates with the token it is given later.
TEST_F(RtpHelperTest, TokenGivenAfterConstruction)
{
    stream_profile early = profile(false, 1, 1);
    early.local_profile.relay_token.clear();
    TestHelper helper(&rtp_, &rtcp_, early);
    // Must come before buildRtp, which puts the token into the allocation's channel at once.
    helper.set_relay_token("later-token");
    helper.buildRtp(5000, true);
    ASSERT_EQ(helper.allocations.size(), 1u);
    EXPECT_EQ(helper.allocations[0].authInfo.relayToken, "later-token");
    const auto answer = allocated(50000);
    helper.onLocalConnectInfo(1, &answer);
    ASSERT_EQ(rtp_.lists.size(), 1u);
    ASSERT_EQ(rtp_.lists[0].size(), 3u);
    // The token is needed twice: in the allocation and again in the channel that opens the
    // allocated relay.
    EXPECT_EQ(rtp_.lists[0][2].authInfo.relayToken, "later-token");
}

// A relay that was tried and failed: with "ForceRelay" both requests fail, otherwise both get the
// remaining paths.
TEST_F(RtpHelperTest, FailedAllocation)
{
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        // force_relay() keeps the first value it reads, and the failed allocation moves the port
        // on. Without the reset the second pass would still see the first pass's setting and would
        // start at 5050 instead of 443.
        network_config::reset();
        orvcl::sys::settings("CallService").SetIntValue("ForceRelay", forced ? 1 : 0);
        Answers rtp, rtcp;
        TestHelper helper(&rtp, &rtcp, profile(false, 1, 1));
        helper.buildRtp(5000, true);
        helper.buildRtcp(5000, true);
        // Status 0 without a list is the failure answer; the helper must not read the list then.
        helper.onLocalConnectInfo(0, nullptr);
        if (forced) {
            EXPECT_EQ(rtp.failures, std::vector<std::string>{"1 timeout"});
            EXPECT_EQ(rtcp.failures, std::vector<std::string>{"1 timeout"});
        } else {
            ASSERT_EQ(rtp.lists.size(), 1u);
            ASSERT_EQ(rtp.lists[0].size(), 2u) << "no relay channel after a failed allocation";
            expectMatched(rtp.lists[0], rtcp.lists[0]);
        }
        // The failure moved the rotation to the next port.
        std::string address;
        std::uint16_t port = 0;
        network_config::get_relay_address("relay.test", address, port);
        EXPECT_EQ(port, 5050);
    }
}

// Uses up the relay before the helper exists. The answers must then come straight from the build
// calls, since no allocation runs that could report back later.
TEST_F(RtpHelperTest, RelayWhoseAddressesAllFailedIsNotTried)
{
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        network_config::reset();
        orvcl::sys::settings("CallService").SetIntValue("ForceRelay", forced ? 1 : 0);
        for (const char* address : {"192.0.2.9", "192.0.2.10"})
            for (std::uint16_t port : {443, 5050, 80}) {
                std::string used;
                std::uint16_t current = 0;
                // The relay stays usable up to the sixth report. The order is all ports of one
                // address first, then the next address from 443 again.
                ASSERT_TRUE(network_config::get_relay_address("relay.test", used, current));
                ASSERT_EQ(used, address);
                network_config::rotate_relay_address(used, current);
                ASSERT_EQ(current, port);
            }
        Answers rtp, rtcp;
        TestHelper helper(&rtp, &rtcp, profile(false, 1, 1));
        // The same caller profile does need a token while the relay has a working address.
        EXPECT_FALSE(helper.needs_relay_token());
        helper.buildRtp(5000, true);
        helper.buildRtcp(5000, true);
        EXPECT_TRUE(helper.allocations.empty()) << "no allocation on a relay without a working address";
        if (forced) {
            // The same code and text as for an allocation that was tried and failed, so a listener
            // need not tell the two apart.
            EXPECT_EQ(rtp.failures, std::vector<std::string>{"1 timeout"});
            EXPECT_EQ(rtcp.failures, std::vector<std::string>{"1 timeout"});
        } else {
            ASSERT_EQ(rtp.lists.size(), 1u);
            ASSERT_EQ(rtp.lists[0].size(), 2u) << "the paths without a relay";
            expectMatched(rtp.lists[0], rtcp.lists[0]);
        }
    }
}

// RTCP's request is already waiting when RTP's fails to start the allocation, so that one call
// must fail both. Unlike an allocation that starts and then fails, this gives failures even though
// "ForceRelay" is not set.
TEST_F(RtpHelperTest, AllocationThatCannotStartFailsBoth)
{
    TestHelper helper(&rtp_, &rtcp_, profile(false, 1, 1));
    helper.can_start = false;
    helper.buildRtcp(5000, true);
    helper.buildRtp(5000, true);
    EXPECT_EQ(rtp_.failures.size(), 1u);
    EXPECT_EQ(rtcp_.failures.size(), 1u);
}

// A callee with ICE whose peer has none gets at most one path, chosen by its own NAT type, instead
// of a list of candidates to try.
TEST_F(RtpHelperTest, PeerWithoutIce)
{
    struct Case {
        int nat;
        int choice;
        std::vector<P2PCEChannelType_> types;
    };
    const Case cases[] = {
        {PNT_None, PNC_UdpStunRelay, {PCT_localUdp}},
        {PNT_FullCone, PNC_UdpStunRelay, {PCT_Stun}},
        {PNT_Symmetric, PNC_UdpStun, {}}, // relay not allowed: nothing, still a success
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nat);
        Answers rtp, rtcp;
        TestHelper helper(&rtp, &rtcp, profile(true, 1, 3, c.choice, c.nat));
        helper.buildRtp(5000, true);
        helper.buildRtcp(5000, true);
        // Whether a case allocates is not checked here. If it did, the answers are waiting, and a
        // failed allocation releases them without a relay channel.
        if (!helper.allocations.empty())
            helper.onLocalConnectInfo(0, nullptr);
        // Also holds for the symmetric NAT case, where the success answer carries an empty list.
        ASSERT_EQ(rtp.lists.size(), 1u);
        std::vector<P2PCEChannelType_> types;
        for (const auto& channel : rtp.lists[0])
            types.push_back(channel.channelType);
        EXPECT_EQ(types, c.types);
        expectMatched(rtp.lists[0], rtcp.lists[0]);
    }
}

// Closing the allocation connection waits for its poll thread; an answer arriving on that thread
// meanwhile must not wait for a lock that close holds.
class AnsweringConnection : public P2PCEConnection {
public:
    explicit AnsweringConnection(rtp_helper& helper) : helper_(helper) {}
    void close() override
    {
        // Shared with the detached thread, which may still be running when the wait below gives
        // up; its copy keeps the promise alive until set_value.
        auto done = std::make_shared<std::promise<void>>();
        auto answered = done->get_future();
        // The answer has to come from another thread, as it would from the poll thread, or a lock
        // held by the closing thread would not be put to the test.
        std::thread([this, done] {
            helper_.onLocalConnectInfo(0, nullptr);
            done->set_value();
        }).detach();
        // The limit turns a deadlock into a failed check: if close() of the helper held its lock,
        // the answer could not finish within 5 s, and the wait would return instead of hanging the
        // test.
        answered_in_time = answered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }
    bool answered_in_time = false;

private:
    rtp_helper& helper_;
};

TEST_F(RtpHelperTest, CloseDoesNotHoldTheLockWhileClosingTheConnection)
{
    TestHelper helper(&rtp_, &rtcp_, profile(false, 1, 1));
    auto connection = std::make_shared<AnsweringConnection>(helper);
    // Leaves a request open, so that the answer arriving during close has something it could
    // wrongly complete.
    helper.buildRtp(5000, true);
    helper.set_connection(connection);
    helper.close();
    EXPECT_TRUE(connection->answered_in_time);
    // The failure answer did arrive, and without "ForceRelay" it would normally yield a list; once
    // close has begun it must reach neither listener.
    EXPECT_TRUE(rtp_.lists.empty() && rtp_.failures.empty()) << "no answer after close";
}

TEST_F(RtpHelperTest, NoSecretInTheLog)
{
    // Starts before the helper is built, and the inner block ends the helper before the check, so
    // lines logged by its constructor and destructor are covered too.
    channel_test::LogCapture log;
    {
        TestHelper helper(&rtp_, &rtcp_, profile(false, 1, 1));
        helper.buildRtp(5000, true);
        helper.buildRtcp(5000, true);
        const auto answer = allocated(50000);
        helper.onLocalConnectInfo(1, &answer);
    }
    // The check password is generated by the helper, so it is taken from the delivered list; at()
    // makes the test fail if no list came.
    log.expectFreeOf({"relay-token-secret", "proxy-secret", rtp_.lists.at(0).at(0).authInfo.password});
}

} // namespace
