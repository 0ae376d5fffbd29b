// The STUN channel: its server-reflexive candidate from a scripted responder, the mapped
// addresses it refuses, missing and malformed answers on the manual clock, the socket handed
// back to the channel after the report and on close, and coturn on loopback, where the mapped
// address is the channel's own and no separate candidate is offered.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "orvcl/sys/clock.h"
#include "prlsdk/p2p/P2PCEStunChannel.h"
#include "prlsdk/tests/p2p_stun_responder.h"
#include "prlsdk/tests/p2p_test_support.h"
#include "testing/StunServer.h"

namespace sock = orvnet::socket;
using namespace std::chrono_literals;
using p2p_test::Reply;
using p2p_test::Request;
using p2p_test::s_bound;
using p2p_test::ScriptedStunServer;
using p2p_stun::StunAddress4;

namespace {

constexpr const char* s_tid = "STUNTID1";
constexpr const char* s_password = "stunpassword";

// What the channel tells its manager.
class Listener : public IP2PCEChannelCBBase {
public:
    void onConnected(int, const bool&) override {}
    void onRecvReady(int) override {}
    void onDataRcvd(int, const char* data, int length) override
    {
        std::lock_guard guard(m_lock);
        m_data.emplace_back(data, static_cast<std::size_t>(length));
        m_changed.notify_all();
    }
    void onInfoDetected(int, const P2PCEConnectInfo_* info, const bool& ok) override
    {
        {
            std::lock_guard guard(m_lock);
            m_reports.emplace_back(*info, ok);
            m_changed.notify_all();
        }
        onReport();
    }
    // Called after every report, e.g. to wake a waiter on something else.
    std::function<void()> onReport = [] {};
    // The first report within the bound.
    std::optional<std::pair<P2PCEConnectInfo_, bool>> report()
    {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, s_bound, [&] { return !m_reports.empty(); }))
            return std::nullopt;
        return m_reports.front();
    }
    bool reported()
    {
        std::lock_guard guard(m_lock);
        return !m_reports.empty();
    }
    bool waitData(const std::string& bytes)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, s_bound, [&] { return !m_data.empty() && m_data.back() == bytes; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<P2PCEConnectInfo_, bool>> m_reports;
    std::vector<std::string> m_data;
};

// A STUN channel on loopback asking the server at the port.
struct StunSide {
    explicit StunSide(std::uint16_t serverPort)
    {
        P2PCEChannel_ description;
        description.channelType = PCT_Stun;
        description.host = "127.0.0.1";
        description.port = serverPort;
        description.authInfo.tid = s_tid;
        description.authInfo.password = s_password;
        P2PCEConnectInfo_ local;
        local.channelType = PCT_Stun;
        local.host = "127.0.0.1";
        channel = std::make_unique<P2PCEStunChannel>(&description, &local, 3, &listener, &manager);
    }
    ~StunSide()
    {
        channel.reset();
        manager.shutdown();
    }
    // Starts the detection and lets only the client's start delay pass: no retry is due, so a
    // report stems from the first answer.
    std::optional<std::pair<P2PCEConnectInfo_, bool>> detectOnFirstAnswer(orvcl::sys::scoped_manual_clock& clock)
    {
        channel->detectConnectionInfo();
        clock.advance(10ms);
        return listener.report();
    }

    P2PCENetManager manager{1};
    Listener listener;
    std::unique_ptr<P2PCEStunChannel> channel;
};

// Moves the clock past the client's start delay, then past each retry delay once the request it
// re-sends has reached the server, until the channel reported.
void driveToReport(orvcl::sys::scoped_manual_clock& clock, StunSide& side, ScriptedStunServer& server)
{
    side.listener.onReport = [&] { server.wake(); };
    clock.advance(10ms);
    for (int round = 0; round < 10 && !side.listener.reported(); ++round) {
        server.waitForMore(server.total() == 0 ? 0 : server.total() - 1, [&] { return side.listener.reported(); });
        const auto seen = server.total();
        clock.advance(1600ms);
        server.waitForMore(seen, [&] { return side.listener.reported(); });
    }
}

std::vector<Reply> silence(const ScriptedStunServer&, const Request&)
{
    return {};
}

// Whether the server answers a binding request over UDP: its TCP port may accept before its UDP
// socket is bound. A few tries, each bounded.
bool answersOverUdp(std::uint16_t port)
{
    P2PCESocketImp_NSPR probe;
    bool ok = true;
    probe.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
    probe.bind("127.0.0.1", 0, ok);
    p2p_stun::StunMessage request{};
    p2p_stun::stunBuildReqSimple(&request, p2p_stun::StunAtrString{}, false, false, 1);
    char wire[p2p_stun::STUN_MAX_MESSAGE_SIZE];
    const auto length = static_cast<int>(p2p_stun::stunEncodeMessage(request, wire, sizeof wire, {}, false));
    for (int attempt = 0; ok && attempt < 20; ++attempt) {
        probe.writeTo(wire, length, sock::NetAddr{0x7f000001, port});
        if (probe.select(P2PCESocketImp_NSPR::Readable, static_cast<sock::IntervalTime>(500)))
            return true;
    }
    return false;
}

} // namespace

TEST(StunChannel, OffersTheMappedAddressWithItsOwnIdsAndGetsTheSocketBack)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server([](const ScriptedStunServer& self, const Request& request) -> std::vector<Reply> {
        return {{0, self.answer(request, StunAddress4{61000, 0xCB007107})}};
    });
    StunSide side(server.port());
    const auto report = side.detectOnFirstAnswer(clock);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->second);
    EXPECT_EQ(report->first.host, "203.0.113.7");
    EXPECT_EQ(report->first.port, 61000);
    EXPECT_EQ(report->first.tid, side.channel->localConnInfo().tid);
    EXPECT_EQ(report->first.password, side.channel->localConnInfo().password);
    EXPECT_EQ(report->first.channelType, PCT_Stun);
    // The local candidate keeps the bound address.
    EXPECT_EQ(side.channel->localConnInfo().host, "127.0.0.1");

    // The socket's events are the channel's again: a directly connected peer's datagram arrives.
    P2PCESocketImp_NSPR peer;
    bool ok = true;
    peer.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
    peer.bind("127.0.0.1", 0, ok);
    ASSERT_TRUE(ok);
    P2PCEConnectInfo_ remote;
    remote.channelType = PCT_localUdp;
    remote.host = "127.0.0.1";
    P2PString host;
    peer.getLocalInfo(host, remote.port);
    P2PCEConnectInfoList remotes{remote};
    side.channel->connect(&remotes, false, PIV_NoChecks, 0);
    const std::string bytes = "media after the STUN answer";
    peer.writeTo(bytes.data(), static_cast<int>(bytes.size()), sock::NetAddr{0x7f000001, side.channel->localConnInfo().port});
    EXPECT_TRUE(side.listener.waitData(bytes));
}

struct RefusedCase {
    std::string name;
    // The mapped address of the answer; empty for the channel's own.
    std::optional<StunAddress4> mapped;
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class StunChannelRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(StunChannelRefused, ReportsNoCandidate)
{
    const RefusedCase& c = GetParam();
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server([&](const ScriptedStunServer& self, const Request& request) -> std::vector<Reply> {
        return {{0, self.answer(request, c.mapped)}};
    });
    StunSide side(server.port());
    const P2PCEConnectInfo_ before = side.channel->localConnInfo();
    const auto report = side.detectOnFirstAnswer(clock);
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->second);
    // The constructed candidate, not the refused address.
    EXPECT_EQ(report->first.host, "127.0.0.1");
    EXPECT_EQ(report->first.tid, before.tid);
}

INSTANTIATE_TEST_SUITE_P(MappedAddresses, StunChannelRefused,
                         testing::Values(RefusedCase{"own_address", std::nullopt},
                                         RefusedCase{"port_zero", StunAddress4{0, 0xCB007107}},
                                         RefusedCase{"unspecified_host", StunAddress4{61000, 0}}),
                         [](const auto& info) { return info.param.name; });

struct SilentCase {
    std::string name;
    std::function<std::vector<Reply>(const ScriptedStunServer&, const Request&)> script;
    friend void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }
};

class StunChannelUnanswered : public testing::TestWithParam<SilentCase> {};

// Answers that say nothing count as none: the client retries, then the channel reports false.
TEST_P(StunChannelUnanswered, ReportsNoCandidateAfterTheRetries)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server(GetParam().script);
    StunSide side(server.port());
    side.channel->detectConnectionInfo();
    driveToReport(clock, side, server);
    const auto report = side.listener.report();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->second);
    EXPECT_EQ(report->first.host, "127.0.0.1");
    EXPECT_GE(server.total(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StunChannelUnanswered,
    testing::Values(
        SilentCase{"none", silence},
        SilentCase{"garbage",
                   [](const ScriptedStunServer&, const Request&) -> std::vector<Reply> {
                       return {{0, std::string(40, '\xff')}};
                   }},
        SilentCase{"truncated",
                   [](const ScriptedStunServer& self, const Request& request) -> std::vector<Reply> {
                       const std::string whole = self.answer(request, StunAddress4{61000, 0xCB007107});
                       return {{0, whole.substr(0, whole.size() - 6)}};
                   }},
        SilentCase{"foreign_transaction",
                   [](const ScriptedStunServer& self, const Request& request) -> std::vector<Reply> {
                       Request forged = request;
                       forged.message.id.octet[5] ^= 0x5a;
                       return {{0, self.answer(forged, StunAddress4{61000, 0xCB007107})}};
                   }}),
    [](const auto& info) { return info.param.name; });

TEST(StunChannel, CloseDuringDetectionStopsTheClientAndTakesTheSocketBack)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server(silence);
    StunSide side(server.port());
    side.channel->detectConnectionInfo();
    clock.advance(10ms);
    ASSERT_TRUE(server.waitFor(1, 1));
    side.channel->close();
    const auto seen = server.total();
    clock.advance(5s);
    // Two whole passes of the poll thread after the retry was due: no retry went out and
    // nothing was reported.
    for (int pass = 0; pass < 2; ++pass) {
        p2p_test::Probe probe;
        side.manager.startTimer(0, &probe);
        ASSERT_TRUE(probe.wait());
    }
    EXPECT_EQ(server.total(), seen);
    EXPECT_FALSE(side.listener.reported());
}

TEST(StunChannelAgainstCoturn, LoopbackMapsToItsOwnAddressAndOffersNoCandidate)
{
    peer_test::TempDir dir;
    peer_test::CoturnServer server;
    if (!server.start(dir))
        GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
    ASSERT_TRUE(answersOverUdp(static_cast<std::uint16_t>(server.port)));
    orvcl::sys::scoped_manual_clock clock;
    StunSide side(static_cast<std::uint16_t>(server.port));
    const auto report = side.detectOnFirstAnswer(clock);
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->second);
    EXPECT_EQ(report->first.host, "127.0.0.1");
}
