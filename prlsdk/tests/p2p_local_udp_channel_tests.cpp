// Local UDP channels finding each other by connectivity checks on loopback, in both dialects, on
// the manual clock; the matching rules of check user names; forged checks from a third address;
// the direct connection; and a real STUN server that answers checks without being a peer.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvcl/sys/clock.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/p2p/P2PCELocalUdpChannel.h"
#include "prlsdk/p2p/p2p_stun.h"
#include "prlsdk/tests/p2p_test_support.h"
#include "testing/StunServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sock = orvnet::socket;
using namespace std::chrono_literals;

namespace {

// What a channel tells its manager.
class Listener : public IP2PCEChannelCBBase {
public:
    void onConnected(int, const bool& ok) override { record(ok ? "connected" : "failed"); }
    void onRecvReady(int) override { record("recv-ready"); }
    void onDataRcvd(int, const char* data, int length) override { record("data " + std::string(data, length)); }
    void onInfoDetected(int, const P2PCEConnectInfo_* info, const bool& ok) override
    {
        if (info)
            candidate = *info;
        record(ok ? "info" : "no-info");
    }
    bool waitFor(const std::string& what, std::size_t count = 1,
                 std::chrono::milliseconds bound = std::chrono::duration_cast<std::chrono::milliseconds>(p2p_test::s_bound))
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, bound, [&] { return countLocked(what) >= count; });
    }
    std::size_t count(const std::string& what)
    {
        std::lock_guard guard(m_lock);
        return countLocked(what);
    }
    P2PCEConnectInfo_ candidate;

private:
    void record(const std::string& what)
    {
        std::lock_guard guard(m_lock);
        m_events.push_back(what);
        m_changed.notify_all();
    }
    std::size_t countLocked(const std::string& what) const
    {
        return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), what));
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// One side: its network manager, listener and channel, bound on loopback with its own ids.
struct Side {
    Side(const std::string& tid, const std::string& password)
    {
        P2PCEChannel_ description;
        description.channelType = PCT_localUdp;
        description.authInfo.tid = tid;
        description.authInfo.password = password;
        P2PCEConnectInfo_ local;
        local.channelType = PCT_localUdp;
        local.host = "127.0.0.1";
        channel = std::make_unique<P2PCELocalUdpChannel>(&description, &local, 0, &listener, &manager);
        channel->detectConnectionInfo();
    }
    ~Side()
    {
        channel.reset();
        manager.shutdown();
    }
    // The candidate this side signals to its peer.
    P2PCEConnectInfo_ candidate() const
    {
        P2PCEConnectInfo_ info = channel->localConnInfo();
        info.state = PCS_None;
        return info;
    }
    P2PString address() const { return "127.0.0.1:" + std::to_string(channel->localConnInfo().port); }

    P2PCENetManager manager{1};
    Listener listener;
    std::unique_ptr<P2PCELocalUdpChannel> channel;
};

// A plain UDP socket on loopback that a test drives by hand.
struct RawPeer {
    RawPeer()
    {
        bool ok = true;
        socket.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
        socket.bind("127.0.0.1", 0, ok);
        P2PString host;
        socket.getLocalInfo(host, port);
    }
    P2PCEConnectInfo_ candidate(const std::string& tid, const std::string& password) const
    {
        P2PCEConnectInfo_ info;
        info.host = "127.0.0.1";
        info.port = port;
        info.tid = tid;
        info.password = password;
        return info;
    }
    // The next datagram within the bound (real time), or empty.
    std::string receive(int timeoutMs = 5000)
    {
        if (!socket.select(P2PCESocketImp_NSPR::Readable, static_cast<sock::IntervalTime>(timeoutMs)))
            return {};
        char buffer[4096];
        const int count = socket.readFrom(buffer, sizeof buffer, from);
        return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
    }
    void send(const std::string& bytes, std::uint16_t to)
    {
        socket.writeTo(bytes.data(), static_cast<int>(bytes.size()), sock::NetAddr{0x7f000001, to});
    }
    P2PCESocketImp_NSPR socket;
    std::uint16_t port = 0;
    sock::NetAddr from;
};

p2p_stun::StunAtrString stunText(const std::string& text)
{
    p2p_stun::StunAtrString value{};
    std::memcpy(value.value, text.data(), text.size());
    value.sizeValue = static_cast<std::uint16_t>(text.size());
    return value;
}

std::string request(const std::string& user, const std::string& password)
{
    p2p_stun::StunMessage m;
    p2p_stun::stunBuildReqSimple(&m, stunText(user), false, false, 10);
    m.hasChangeRequest = false;
    if (!password.empty()) {
        m.hasPassword = true;
        m.password = stunText(password);
    }
    char buffer[2048];
    return std::string(buffer, p2p_stun::stunEncodeMessage(m, buffer, sizeof buffer, {}, false));
}

std::string responseTo(const std::string& wire, std::uint16_t fromPort)
{
    p2p_stun::StunMessage response;
    p2p_stun::StunAddress4 destination{};
    p2p_stun::StunAtrString key{};
    bool changePort = false, changeIp = false;
    p2p_stun::stunServerProcessMsg(wire.data(), static_cast<unsigned>(wire.size()), {fromPort, 0x7f000001},
                                   {1, 0x7f000001}, {1, 0x7f000001}, &response, &destination, &key, &changePort,
                                   &changeIp, false);
    char buffer[2048];
    return std::string(buffer, p2p_stun::stunEncodeMessage(response, buffer, sizeof buffer, {}, false));
}

std::string userOf(const std::string& wire)
{
    p2p_stun::StunMessage m;
    if (!p2p_stun::stunParseMessage(wire.data(), static_cast<unsigned>(wire.size()), m, false) || !m.hasUsername)
        return {};
    return std::string(m.username.value, m.username.sizeValue);
}

// Moves the manual clock on by check intervals until the listener has heard the event.
bool advanceUntil(orvcl::sys::scoped_manual_clock& clock, Listener& listener, const std::string& what,
                  std::size_t count = 1)
{
    for (int step = 0; step < 40; ++step) {
        if (listener.waitFor(what, count, 100ms))
            return true;
        clock.advance(500ms);
    }
    return listener.waitFor(what, count);
}

// Two sides with their candidates gathered, and each one's candidate for the other.
struct Pair {
    Side a{"AAAAAAAA", "password-of-a-0123456"}, b{"BBBBBBBB", "password-of-b-0123456"};
    bool gathered = a.listener.waitFor("info") && b.listener.waitFor("info");
    P2PCEConnectInfoList toB{b.candidate()}, toA{a.candidate()};
};

// Returns once the poll thread has handled every datagram and timer that had reached it.
bool settle(P2PCENetManager& manager)
{
    for (int pass = 0; pass < 2; ++pass) {
        p2p_test::Probe probe;
        manager.startTimer(0, &probe);
        if (!probe.wait())
            return false;
    }
    return true;
}

class LocalUdpChannel : public testing::TestWithParam<P2PCEIceVersion_> {
protected:
    orvcl::sys::scoped_manual_clock m_clock;
};

} // namespace

TEST_P(LocalUdpChannel, TwoChannelsCheckEachOtherAndCarryData)
{
    Pair pair;
    auto& [a, b, gathered, toB, toA] = pair;
    ASSERT_TRUE(gathered);
    a.channel->connect(&toB, true, GetParam(), 5);
    b.channel->connect(&toA, true, GetParam(), 5);
    ASSERT_TRUE(advanceUntil(m_clock, a.listener, "connected"));
    ASSERT_TRUE(advanceUntil(m_clock, b.listener, "connected"));
    EXPECT_EQ(a.channel->remoteAddrText(), b.address());
    EXPECT_EQ(b.channel->remoteAddrText(), a.address());
    EXPECT_EQ(a.channel->remoteConnList().at(0).state, PCS_SendRecvReady);
    EXPECT_GE(a.listener.count("recv-ready"), 1u);

    ASSERT_EQ(a.channel->sendData("\x80media", 6), 6);
    ASSERT_TRUE(b.listener.waitFor("data \x80media"));
    ASSERT_EQ(b.channel->sendData("back", 4), 4);
    ASSERT_TRUE(a.listener.waitFor("data back"));

    // The checks run on to the end of their count, then end quietly: no failure is reported.
    for (int i = 0; i < 12; ++i)
        m_clock.advance(500ms);
    EXPECT_FALSE(a.listener.waitFor("failed", 1, 200ms));
    EXPECT_EQ(a.listener.count("connected"), 1u);
}

// The side that starts first sends its first check before its peer knows its candidate, and the
// peer drops it. The peer's own check shows that it is checking now: the pair completes at once,
// without waiting for the next interval (the clock stands still here).
TEST_P(LocalUdpChannel, ACheckDroppedBeforeThePeerWasCheckingGoesAgainOnThePeersCheck)
{
    Pair pair;
    auto& [a, b, gathered, toB, toA] = pair;
    ASSERT_TRUE(gathered);
    a.channel->connect(&toB, true, GetParam(), 5);
    // B's poll thread takes in A's first check, and drops it, before B connects.
    ASSERT_TRUE(settle(b.manager));
    b.channel->connect(&toA, true, GetParam(), 5);
    EXPECT_TRUE(a.listener.waitFor("connected"));
    EXPECT_TRUE(b.listener.waitFor("connected"));
    EXPECT_EQ(a.channel->remoteConnList().at(0).state, PCS_SendRecvReady);
    EXPECT_EQ(b.channel->remoteConnList().at(0).state, PCS_SendRecvReady);
}

// A side that starts its checks again (a reconnect) towards a peer that is done with its own: the
// peer answers but checks no more, so the check it sent in the earlier run must still count for the
// same candidate, and the new run must report its result although the channel already sends to
// that candidate. Otherwise the reconnect times out over a path that works.
TEST_P(LocalUdpChannel, ASecondRunTowardsAPeerDoneWithItsChecksConnectsAgain)
{
    Pair pair;
    auto& [a, b, gathered, toB, toA] = pair;
    ASSERT_TRUE(gathered);
    a.channel->connect(&toB, true, GetParam(), 5);
    b.channel->connect(&toA, true, GetParam(), 5);
    ASSERT_TRUE(a.listener.waitFor("connected"));
    ASSERT_TRUE(b.listener.waitFor("connected"));

    a.channel->connect(&toB, true, GetParam(), 5);
    EXPECT_TRUE(a.listener.waitFor("connected", 2));
    EXPECT_EQ(a.channel->remoteConnList().at(0).state, PCS_SendRecvReady);
    ASSERT_EQ(a.channel->sendData("again", 5), 5);
    EXPECT_TRUE(b.listener.waitFor("data again"));
}

TEST_P(LocalUdpChannel, ChecksAnUnansweringCandidateForItsTimeLimitThenFails)
{
    Side a("AAAAAAAA", "pa");
    ASSERT_TRUE(a.listener.waitFor("info"));
    RawPeer silent;
    P2PCEConnectInfoList remotes{silent.candidate("SSSSSSSS", "ps")};
    a.channel->connect(&remotes, true, GetParam(), 3);
    EXPECT_EQ(a.channel->retryCount(), 5); // 6 transmissions, the first sent at once
    int checks = 0;
    for (int tick = 0; tick <= 6; ++tick) {
        for (std::string got; !(got = silent.receive(tick < 6 ? 5000 : 50)).empty();) {
            ++checks;
            EXPECT_EQ(userOf(got), GetParam() == PIV_Old ? "SSSSSSSS" : "SSSSSSSSAAAAAAAA");
            break;
        }
        if (tick < 6)
            m_clock.advance(500ms);
    }
    EXPECT_EQ(checks, 6);
    ASSERT_TRUE(a.listener.waitFor("failed"));
    EXPECT_FALSE(a.channel->iceDetectionInProgress());
}

TEST_P(LocalUdpChannel, ForgedChecksFromAThirdAddressDoNotMoveTheMedia)
{
    Side a("AAAAAAAA", "secret-a"), b("BBBBBBBB", "secret-b");
    ASSERT_TRUE(a.listener.waitFor("info"));
    ASSERT_TRUE(b.listener.waitFor("info"));
    P2PCEConnectInfoList toB{b.candidate()}, toA{a.candidate()};
    a.channel->connect(&toB, true, GetParam(), 10);
    b.channel->connect(&toA, true, GetParam(), 10);
    ASSERT_TRUE(advanceUntil(m_clock, a.listener, "connected"));
    ASSERT_TRUE(advanceUntil(m_clock, b.listener, "connected"));
    // A check that B sent before it was connected may still be on its way to A.
    ASSERT_TRUE(settle(a.manager));
    const std::size_t recvReady = a.listener.count("recv-ready");

    RawPeer forger;
    const std::uint16_t target = a.channel->localConnInfo().port;
    const std::string user = GetParam() == PIV_Old ? "AAAAAAAA" : "AAAAAAAABBBBBBBB";
    forger.send(request(user, "guessed"), target);              // wrong password
    forger.send(request(user, ""), target);                     // no password
    forger.send(responseTo(request("BBBBBBBBAAAAAAAA", ""), forger.port), target); // a response nobody asked for
    forger.send(std::string("\x01\x01\x00\x40", 4) + std::string(20, 'x'), target); // length beyond the datagram
    EXPECT_TRUE(forger.receive(200).empty()) << "a forged request gets no answer";
    EXPECT_EQ(a.channel->remoteAddrText(), b.address());
    EXPECT_EQ(a.channel->remoteConnList().at(0).host, "127.0.0.1");
    EXPECT_EQ(a.channel->remoteConnList().at(0).port, b.channel->localConnInfo().port);
    EXPECT_EQ(a.listener.count("recv-ready"), recvReady);
    EXPECT_EQ(a.listener.count("connected"), 1u);
}

// Only the new dialect tells the peer's candidates apart in their requests.
TEST(LocalUdpChannelNewDialect, SwitchesToAnEarlierCandidateOnceItAnswers)
{
    orvcl::sys::scoped_manual_clock clock;
    Side x("XXXXXXXX", "password-of-x"), first("11111111", "password-of-1"), second("22222222", "password-of-2");
    for (Side* side : {&x, &first, &second})
        ASSERT_TRUE(side->listener.waitFor("info"));
    P2PCEConnectInfoList both{first.candidate(), second.candidate()}, toX{x.candidate()};
    x.channel->connect(&both, true, PIV_New, 10);
    second.channel->connect(&toX, true, PIV_New, 10);
    ASSERT_TRUE(advanceUntil(clock, x.listener, "connected"));
    EXPECT_EQ(x.channel->remoteAddrText(), second.address());

    first.channel->connect(&toX, true, PIV_New, 10);
    // The first candidate's check makes X check it again at once; that answer completes the pair.
    ASSERT_TRUE(advanceUntil(clock, x.listener, "connected", 2));
    EXPECT_EQ(x.channel->remoteAddrText(), first.address());

    // The checks run on to the end of their count without taking the media back.
    for (int step = 0; step < 25; ++step)
        clock.advance(500ms);
    EXPECT_FALSE(x.listener.waitFor("failed", 1, 200ms));
    EXPECT_EQ(x.channel->remoteAddrText(), first.address());
    EXPECT_EQ(x.listener.count("connected"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, LocalUdpChannel, testing::Values(PIV_Old, PIV_New),
                         [](const auto& info) { return info.param == PIV_Old ? "Old" : "New"; });

TEST(LocalUdpChannelDirect, ConnectsToTheFirstUdpCandidateAndTakesItsDatagrams)
{
    Side a("AAAAAAAA", "pa");
    ASSERT_TRUE(a.listener.waitFor("info"));
    EXPECT_EQ(a.channel->sendData("early", 5), -1);
    RawPeer peer;
    P2PCEConnectInfo_ relay;
    relay.channelType = PCT_RelayTcp;
    relay.host = "127.0.0.1";
    relay.port = 9;
    P2PCEConnectInfoList remotes{relay, peer.candidate("PPPPPPPP", "pp")};
    a.channel->connect(&remotes, false, PIV_New, 0);
    ASSERT_TRUE(a.listener.waitFor("connected"));
    EXPECT_EQ(a.channel->retryCount(), 10);
    ASSERT_EQ(a.channel->sendData("hello", 5), 5);
    EXPECT_EQ(peer.receive(), "hello");
    peer.send("answer", a.channel->localConnInfo().port);
    ASSERT_TRUE(a.listener.waitFor("data answer"));
    peer.send(std::string(3000, 'x'), a.channel->localConnInfo().port); // longer than a datagram may be
    peer.send("after", a.channel->localConnInfo().port);
    ASSERT_TRUE(a.listener.waitFor("data after"));
    EXPECT_EQ(a.listener.count("data " + std::string(2048, 'x')), 0u);
    char buffer[8];
    EXPECT_EQ(a.channel->readData(buffer, sizeof buffer), 0);

    Side b("BBBBBBBB", "pb");
    ASSERT_TRUE(b.listener.waitFor("info"));
    P2PCEConnectInfo_ relayUdp = relay;
    relayUdp.channelType = PCT_RelayUdp;
    P2PCEConnectInfoList unusable{relayUdp};
    b.channel->connect(&unusable, false, PIV_New, 0);
    ASSERT_TRUE(b.listener.waitFor("failed"));
}

TEST(LocalUdpChannelSetup, NamesCredentialsAndCounts)
{
    P2PCENetManager manager(1);
    Listener listener;
    P2PCEChannel_ description;
    P2PCEConnectInfo_ local;
    local.host = "127.0.0.1";
    {
        P2PCELocalUdpChannel channel(&description, &local, 3, &listener, &manager);
        EXPECT_STREQ(channel.get_service_name(), "p2p-UNKNOWN:UDP");
        channel.setContentType(3);
        EXPECT_STREQ(channel.get_service_name(), "p2p-RTPV:UDP");
        EXPECT_EQ(channel.localConnInfo().tid, "73905142");
        EXPECT_EQ(channel.localConnInfo().password, "73925184063715928406");

        struct Count {
            unsigned limit;
            std::uint16_t left; // after the first transmission
        };
        RawPeer peer;
        for (const Count c : {Count{4, 7}, Count{0, 9}, Count{1, 1}, Count{100000, 65534}}) {
            P2PCEConnectInfoList remotes{peer.candidate("PPPPPPPP", "pp")};
            channel.connect(&remotes, true, PIV_New, c.limit);
            EXPECT_EQ(channel.retryCount(), c.left) << c.limit;
        }
        // A remote id of 6 characters is padded to 8 bytes in the old dialect.
        char user[256], password[256];
        std::uint16_t userLength = 0, passwordLength = 0;
        P2PCEConnectInfoList six{peer.candidate("666666", "")};
        channel.connect(&six, true, PIV_Old, 1);
        channel.getTIDPair(user, userLength, password, passwordLength, six[0]);
        EXPECT_EQ(userLength, 8);
        EXPECT_EQ(std::string(user, userLength), std::string("666666\0\0", 8));
        EXPECT_EQ(passwordLength, 0);
    }
    manager.shutdown();
}

TEST(LocalUdpChannelSetup, BindsTheNextPortOfTheSameParityWhenItsPortIsTaken)
{
    // A socket that holds its port alone (without address reuse).
    const int occupant = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(occupant, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(occupant, reinterpret_cast<sockaddr*>(&address), &size);
    const std::uint16_t taken = ntohs(address.sin_port);

    auto config = P2PCEConfig::instance();
    const auto start = static_cast<std::uint16_t>(20001 + 2 * (::getpid() % 10000));
    config->setDefaultInfo(static_cast<std::uint16_t>(start + (taken & 1u)));
    P2PCENetManager manager(1);
    Listener listener;
    P2PCEChannel_ description;
    P2PCEConnectInfo_ local;
    local.host = "127.0.0.1";
    local.port = taken;
    {
        P2PCELocalUdpChannel channel(&description, &local, 0, &listener, &manager);
        channel.detectConnectionInfo();
        ASSERT_TRUE(listener.waitFor("info"));
        EXPECT_NE(listener.candidate.port, taken);
        EXPECT_EQ(listener.candidate.port % 2, taken % 2);
        EXPECT_GE(listener.candidate.port, start);
    }
    manager.shutdown();
    ::close(occupant);
    P2PCEConfig::P2PCEChutdown();
}

TEST(CheckUserNames, MatchTheCandidateTheyName)
{
    struct Case {
        const char* name;
        P2PCEIceVersion_ dialect;
        bool request;
        std::string user;
        int candidate; // index in the list, -1 for none
    };
    const Case cases[] = {
        {"old request with the local id", PIV_Old, true, "LLLLLLLL", 0},
        {"old request with no user name", PIV_Old, true, "", 0},
        {"old response naming the second", PIV_Old, false, "RRRRRRR2", 1},
        {"old response naming nobody", PIV_Old, false, "ZZZZZZZZ", -1},
        {"new request of the second", PIV_New, true, "LLLLLLLLRRRRRRR2", 1},
        {"new response of the first", PIV_New, false, "RRRRRRR1LLLLLLLL", 0},
        {"new request without the local id", PIV_New, true, "RRRRRRR1XXXXXXXX", -1},
        {"new empty user name", PIV_New, true, "", -1},
        {"new peer-derived request", PIV_New, true, "LLLLLLLLRRRRRRR2127.0.0.1:9", 1},
        {"new over-long forged name", PIV_New, true, std::string(300, 'Q') + "LLLLLLLL", -1},
    };
    P2PCENetManager manager(1);
    Listener listener;
    P2PCEChannel_ description;
    description.authInfo.tid = "LLLLLLLL";
    P2PCEConnectInfo_ local;
    local.host = "127.0.0.1";
    {
        P2PCELocalUdpChannel channel(&description, &local, 0, &listener, &manager);
        RawPeer peer;
        P2PCEConnectInfo_ relay = peer.candidate("RRRRRRR0", "");
        relay.channelType = PCT_RelayTcp;
        for (const auto& c : cases) {
            P2PCEConnectInfoList remotes{relay, peer.candidate("RRRRRRR1", "p1"), peer.candidate("RRRRRRR2", "p2")};
            channel.connect(&remotes, true, c.dialect, 1);
            P2PCEConnectInfo_ found;
            const bool matched = channel.getRemoteConn(c.user, c.request, found);
            EXPECT_EQ(matched, c.candidate >= 0) << c.name;
            if (matched && c.candidate >= 0) {
                EXPECT_EQ(found.tid, remotes[static_cast<std::size_t>(c.candidate) + 1].tid) << c.name;
            }
        }
    }
    manager.shutdown();
}

TEST(LocalUdpChannelAgainstCoturn, BareBindingResponsesMarkNoCandidate)
{
    peer_test::TempDir dir;
    peer_test::CoturnServer server;
    if (!server.start(dir))
        GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
    orvcl::sys::scoped_manual_clock clock;
    Side a("AAAAAAAA", "pa");
    ASSERT_TRUE(a.listener.waitFor("info"));
    P2PCEConnectInfo_ stunServer;
    stunServer.host = "127.0.0.1";
    stunServer.port = static_cast<std::uint16_t>(server.port);
    stunServer.tid = "CCCCCCCC";
    P2PCEConnectInfoList remotes{stunServer};
    a.channel->connect(&remotes, true, PIV_New, 1);
    ASSERT_TRUE(advanceUntil(clock, a.listener, "failed"));
    EXPECT_EQ(a.channel->remoteConnList().at(0).state, PCS_None);
    EXPECT_EQ(a.listener.count("connected"), 0u);
}
