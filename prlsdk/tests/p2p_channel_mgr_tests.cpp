// Peer connections through the facade and its channel manager, two in one process on loopback:
// local UDP with checks in both dialects and without, the channels built from a description list,
// the active channel and its switch to an earlier one with the channelStatus reports, relay over
// UDP and TCP against the scripted relay server, the gathering and connect limits on the manual
// clock, and the facade without a channel manager.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "orvcl/sys/clock.h"
#include "prlsdk/p2p/P2PCEConnection.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "testing/RelayServer.h"

using namespace std::chrono_literals;
using channel_test::ConnectionEvents;
using Status = ConnectionEvents::Status;
using relay_test::RelayServer;
using relay_test::Reply;

namespace {

const std::string s_passwordA = "passwordAAAAAAAAAAAA";
const std::string s_passwordB = "passwordBBBBBBBBBBBB";
const std::string s_token = "relay-token-not-for-logs";

struct Peer {
    ConnectionEvents events;
    P2PCEConnection connection;

    explicit Peer(const P2PCEChannelList& channels, int contentType = PCCT_RtpAudio)
    {
        connection.setListener(&events);
        bool ok = true;
        connection.initConnection(&channels, ok);
        connection.setContentType(contentType);
        EXPECT_TRUE(ok);
    }
    ~Peer() { connection.close(); }
    // Gathers without a limit and returns the candidates.
    P2PCEConnectInfoList gather()
    {
        bool ok = true;
        connection.localConnectInfo(ok);
        EXPECT_TRUE(ok);
        const auto result = events.gathered();
        EXPECT_TRUE(result && result->first == 1);
        return result ? result->second : P2PCEConnectInfoList{};
    }
};

class PeerConnections : public testing::Test {
protected:
    // A relay entry that opens its session on the scripted servers: UDP media at the UDP
    // server, TCP media at the TCP server.
    P2PCEChannel_ relay(RelayRequestType type = RRT_Open, const P2PCEProxyInfo_& proxy = {})
    {
        P2PCEChannel_ channel;
        channel.channelType = PCT_RelayTcp;
        channel.host = "127.0.0.1";
        channel.port = m_tcp.port();
        channel.localPort = m_udp.port();
        channel.localIp = "127.0.0.1";
        channel.relayInfo = type;
        channel.proxyInfo = proxy;
        channel.authInfo.relayToken = s_token;
        return channel;
    }
    void TearDown() override { m_log.expectFreeOf({s_passwordA, s_passwordB, s_token}); }

    channel_test::LogCapture m_log;
    RelayServer m_tcp{true};
    RelayServer m_udp{false};
};

struct DialectCase {
    const char* name;
    bool checks;
    P2PCEIceVersion_ version;
};

class LoopbackPair : public PeerConnections, public testing::WithParamInterface<DialectCase> {};

} // namespace

TEST_P(LoopbackPair, ConnectsAndCarriesPacketsBothWays)
{
    const DialectCase& c = GetParam();
    Peer a({channel_test::loopbackUdp("tidA", s_passwordA)});
    Peer b({channel_test::loopbackUdp("tidB", s_passwordB)});
    auto listA = a.gather();
    auto listB = b.gather();
    ASSERT_EQ(listA.size(), 1u);
    bool ok = true;
    a.connection.connect(&listB, 5, c.checks, c.version, ok);
    b.connection.connect(&listA, 5, c.checks, c.version, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(a.events.connected(), std::optional(1));
    ASSERT_EQ(b.events.connected(), std::optional(1));
    EXPECT_TRUE(a.events.waitStatus({0, PCT_localUdp, true, true}));
    EXPECT_EQ(a.connection.write("ping", 4), 4);
    EXPECT_TRUE(b.events.waitData("ping"));
    EXPECT_EQ(b.connection.write("pong", 4), 4);
    EXPECT_TRUE(a.events.waitData("pong"));
    a.connection.sendKeepAlive("keep-alive", 10);
    EXPECT_TRUE(b.events.waitData("keep-alive"));
}

INSTANTIATE_TEST_SUITE_P(Dialects, LoopbackPair,
                         testing::Values(DialectCase{"checks in the old dialect", true, PIV_Old},
                                         DialectCase{"checks in the new dialect", true, PIV_New},
                                         DialectCase{"without checks", false, PIV_New}),
                         p2p_test::caseName<testing::TestParamInfo<DialectCase>>);

TEST_F(PeerConnections, BuildsChannelsByTypeAndProxyAndListsUsableCandidates)
{
    P2PCEProxyInfo_ closedProxy{PPT_Socks5, "127.0.0.1", 1, "user", "proxy-password"};
    P2PCEChannel_ other = channel_test::loopbackUdp("x", "y");
    other.channelType = PCT_TurnUdp;
    Peer peer({channel_test::loopbackUdp("tid", s_passwordA), relay(RRT_Open), relay(RRT_None), other,
               relay(RRT_Allocate), relay(RRT_Open, closedProxy)});
    const auto list = peer.gather();
    std::vector<int> types, statuses;
    for (const auto& entry : peer.connection.channelManager()->channels()) {
        types.push_back(entry.info.channelType);
        statuses.push_back(entry.status);
    }
    EXPECT_EQ(types, (std::vector<int>{PCT_localUdp, PCT_RelayUdp, PCT_RelayTcp, PCT_RelayUdp, PCT_RelayTcp,
                                       PCT_RelayTcp, PCT_RelayTcp}));
    EXPECT_EQ(statuses, (std::vector<int>{2, 2, 2, 2, 2, 2, 1}));
    // The relay entries of request type 0 are available but offer no candidate; the list is in
    // the order of the reports.
    std::multiset<int> listed;
    for (const auto& info : list) {
        listed.insert(info.channelType);
        if (info.channelType == PCT_RelayUdp) {
            EXPECT_FALSE(info.sessionID.empty());
        }
    }
    EXPECT_EQ(listed, (std::multiset<int>{PCT_localUdp, PCT_RelayUdp, PCT_RelayTcp, PCT_RelayTcp}));
    P2PCEConnectInfo_ out;
    bool ok = true;
    peer.connection.getChannelConnectInfo(PCT_RelayUdp, out, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.port, m_udp.port());
    peer.connection.getChannelConnectInfo(PCT_Stun, out, ok);
    EXPECT_FALSE(ok);
    m_log.expectFreeOf({"proxy-password"});
}

// The gathering runs on the caller's thread: local channels, which know their candidates at once,
// are all reported before the call returns, with no turn of the poll thread in between.
TEST_F(PeerConnections, LocalCandidatesAreReportedBeforeTheGatheringCallReturns)
{
    Peer peer({channel_test::loopbackUdp("tid1", s_passwordA), channel_test::loopbackUdp("tid2", s_passwordA)});
    bool ok = true;
    peer.connection.localConnectInfo(ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(peer.events.gatherCount(), 1u);
    const auto gathered = peer.events.gathered();
    ASSERT_TRUE(gathered);
    EXPECT_EQ(gathered->second.size(), 2u);
}

TEST_F(PeerConnections, AnEarlierChannelThatSucceedsLaterBecomesActive)
{
    Peer a({channel_test::loopbackUdp("tidA", s_passwordA), relay(RRT_Open)});
    Peer b({channel_test::loopbackUdp("tidB", s_passwordB)});
    auto listA = a.gather();
    auto listB = b.gather();
    ASSERT_EQ(listA.size(), 3u);
    bool ok = true;
    a.connection.connect(&listB, 5, true, PIV_New, ok);
    b.connection.connect(&listA, 5, true, PIV_New, ok);
    // The relay owner counts as connected at once; local UDP needs its checks.
    ASSERT_EQ(a.events.connected(), std::optional(1));
    ASSERT_TRUE(a.events.waitStatus({0, PCT_localUdp, true, true}));
    const auto statuses = a.events.statuses();
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], (Status{1, PCT_RelayUdp, true, true}));
    EXPECT_EQ(statuses[1], (Status{2, PCT_RelayTcp, true, false}));
    EXPECT_EQ(a.connection.channelManager()->activeChannelId(), 0);
    EXPECT_EQ(a.events.connectCount(), 1u) << "a switch is no second onConnect";
    EXPECT_EQ(a.connection.write("over udp", 8), 8);
    EXPECT_TRUE(b.events.waitData("over udp"));
}

TEST_F(PeerConnections, RelayOwnerAndAssociateOverUdpAndTcp)
{
    struct Case {
        const char* name;
        int type;
        bool checks; // without checks the joiner takes its relay over UDP channel
        int active;
    } cases[] = {{"relay over UDP", PCT_RelayUdp, false, 0}, {"relay over TCP", PCT_RelayTcp, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer owner({relay(RRT_Open)});
        Peer joiner({relay(RRT_None)});
        const auto offered = owner.gather();
        joiner.gather();
        P2PCEConnectInfoList remotes;
        for (auto info : offered)
            if (info.channelType == c.type) {
                info.channelType = PCT_RelayTcp;
                info.relayInfo = RRT_Associate;
                remotes.push_back(info);
            }
        ASSERT_EQ(remotes.size(), 1u);
        P2PCEConnectInfoList none;
        bool ok = true;
        owner.connection.connect(&none, 5, true, PIV_New, ok);
        ASSERT_EQ(owner.events.connected(), std::optional(1));
        joiner.connection.connect(&remotes, 5, c.checks, PIV_New, ok);
        ASSERT_TRUE(joiner.events.waitStatus({c.active, c.type, true, true}));
        EXPECT_EQ(joiner.connection.write("joined", 6), 6);
        EXPECT_TRUE(owner.events.waitData("joined"));
        if (c.type == PCT_RelayUdp) { // the owner's active channel is its relay over UDP
            EXPECT_EQ(owner.connection.write("owned", 5), 5);
            EXPECT_TRUE(joiner.events.waitData("owned"));
        }
    }
}

namespace {

class PeerConnectionLimits : public PeerConnections {
protected:
    ~PeerConnectionLimits() override { ::close(m_silent); }
    void advance(std::chrono::milliseconds step) { m_clock.advance(step); }

    // Gathers the peer's candidates, then connects it, with the limit in seconds, to a peer that
    // never answers.
    void connectToSilentPeer(Peer& peer, unsigned limit)
    {
        bool ok = true;
        peer.connection.localConnectInfo(ok);
        advance(10ms);
        ASSERT_TRUE(peer.events.gathered());
        P2PCEConnectInfo_ remote;
        remote.channelType = PCT_localUdp;
        remote.host = "127.0.0.1";
        remote.port = p2p_test::bindLoopback(m_silent);
        remote.tid = "peer";
        remote.password = s_passwordB;
        m_remotes = {remote};
        peer.connection.connect(&m_remotes, limit, true, PIV_New, ok);
        advance(10ms);
    }
    // Waits for the next check at the silent peer, which shows that the poll thread has run its
    // timers, and takes every check that came.
    bool nextCheck()
    {
        pollfd p{m_silent, POLLIN, 0};
        const bool arrived = ::poll(&p, 1, 10000) == 1;
        char packet[1500];
        while (::recv(m_silent, packet, sizeof packet, MSG_DONTWAIT) > 0) {
        }
        return arrived;
    }

    orvcl::sys::scoped_manual_clock m_clock;
    const int m_silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    P2PCEConnectInfoList m_remotes;
};

} // namespace

TEST_F(PeerConnectionLimits, GatheringLimitReportsWhatWasFound)
{
    m_udp.script(RelayServer::s_openSession, Reply::Silent);
    m_tcp.script(RelayServer::s_openSession, Reply::Silent);
    Peer peer({channel_test::loopbackUdp("tid", s_passwordA), relay(RRT_Open)});
    bool ok = true;
    peer.connection.localConnectInfo(2, ok);
    advance(10ms);
    ASSERT_TRUE(m_tcp.waitReceived(RelayServer::s_openSession, 1));
    advance(1999ms);
    EXPECT_EQ(peer.events.gatherCount(), 0u) << "not before the limit";
    advance(1ms);
    const auto result = peer.events.gathered();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, 1);
    ASSERT_EQ(result->second.size(), 1u);
    EXPECT_EQ(result->second[0].channelType, PCT_localUdp);
}

TEST_F(PeerConnectionLimits, ConnectLimitReportsTimeout)
{
    Peer peer({channel_test::loopbackUdp("tid", s_passwordA)});
    connectToSilentPeer(peer, 1);
    // The first check shows that connecting has started (and its limit is armed).
    ASSERT_TRUE(nextCheck());
    advance(999ms);
    EXPECT_EQ(peer.events.connectCount(), 0u);
    advance(1ms);
    EXPECT_EQ(peer.events.connected(), std::optional(P2PCEErrors::Timeout));
}

// A host's limit of more seconds than 32 bits of milliseconds hold does not wrap into a short one.
TEST_F(PeerConnectionLimits, AConnectLimitBeyondTheClockIsNoShortLimit)
{
    Peer peer({channel_test::loopbackUdp("tid", s_passwordA)});
    connectToSilentPeer(peer, 4294968); // 4294968000 ms would wrap to 704
    ASSERT_TRUE(nextCheck());
    for (int step = 1; step <= 3; ++step) {
        advance(500ms);
        ASSERT_TRUE(nextCheck()) << "checks go on after " << step * 500 << " ms";
    }
    EXPECT_EQ(peer.events.connectCount(), 0u);
}

TEST(PeerConnectionFacade, WithoutAChannelManager)
{
    P2PCEConnection connection;
    EXPECT_EQ(connection.write("x", 1), -1);
    bool ok = true;
    connection.localConnectInfo(ok);
    EXPECT_FALSE(ok);
    ok = true;
    P2PCEConnectInfoList none;
    connection.connect(&none, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(connection.getLocalConnectInfo(), nullptr);
    EXPECT_EQ(connection.getLocalConnectionString(), "127.0.0.1");
    connection.sendKeepAlive("x", 1);
    connection.close();

    P2PCEChannelList channels{channel_test::loopbackUdp("t", "p")};
    ok = true;
    connection.initConnection(&channels, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(connection.write("x", 1), 0) << "no channel connected yet";
    connection.initConnection(&channels, ok);
    EXPECT_FALSE(ok) << "a second channel manager is refused";
    connection.close();
}

TEST_F(PeerConnections, SendsWhileTheConnectionClosesAndGoes)
{
    auto a = std::make_unique<Peer>(P2PCEChannelList{channel_test::loopbackUdp("tidA", s_passwordA)});
    Peer b({channel_test::loopbackUdp("tidB", s_passwordB)});
    auto listA = a->gather();
    auto listB = b.gather();
    bool ok = true;
    a->connection.connect(&listB, 5, false, PIV_New, ok);
    ASSERT_EQ(a->events.connected(), std::optional(1));
    P2PCEChannelMgr* manager = a->connection.channelManager();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        while (!stop)
            if (manager->sendData("burst", 5) == 5)
                ++sent;
            else
                break;
    });
    while (sent < 10)
        std::this_thread::yield();
    a->connection.close();
    stop = true;
    sender.join();
    EXPECT_EQ(a->connection.write("x", 1), 0) << "a closed connection sends nothing";
    a.reset();
}

TEST_F(PeerConnections, OwnerCallsDuringGatheringSeeAConsistentTable)
{
    P2PCEChannelList channels;
    for (int i = 0; i < 8; ++i)
        channels.push_back(channel_test::loopbackUdp("tid" + std::to_string(i), s_passwordA));
    channels.push_back(relay(RRT_Open));
    Peer peer(channels);
    bool ok = true;
    peer.connection.localConnectInfo(ok);
    // The poll thread builds the channels and collects their candidates meanwhile.
    while (peer.events.gatherCount() == 0) {
        peer.connection.sendKeepAlive("ka", 2);
        P2PCEConnectInfo_ out;
        bool found = true;
        peer.connection.getChannelConnectInfo(PCT_localUdp, out, found);
        EXPECT_EQ(peer.connection.write("x", 1), 0);
    }
    EXPECT_EQ(peer.connection.channelManager()->channels().size(), 10u);
}

TEST(P2PSocketPorts, TwoUdpSocketsNeverShareAPort)
{
    P2PCESocketImp_NSPR first, second;
    bool ok = true;
    first.initialize(P2PCESocketImp_NSPR::Udp, true, ok);
    first.bind("127.0.0.1", 0, ok);
    ASSERT_TRUE(ok);
    P2PString host;
    std::uint16_t port = 0;
    first.getLocalInfo(host, port);
    second.initialize(P2PCESocketImp_NSPR::Udp, true, ok);
    second.bind("127.0.0.1", port, ok);
    EXPECT_FALSE(ok) << "a second socket on the port would take the first one's datagrams";
}
