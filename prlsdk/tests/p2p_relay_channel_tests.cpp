// The relay channel against the scripted relay server on loopback: the Allocate exchange over its
// own TCP connection (answers whole, split, refused and malformed), relay sessions over UDP and
// TCP owned by one channel and joined by another, a session bound to a plain UDP peer, the Allocate
// through an authenticating CONNECT proxy, and what sendData and close do around the media.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "prlsdk/p2p/P2PCERelayChannel.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "prlsdk/tests/p2p_relay_test_support.h"
#include "testing/HttpPeers.h"
#include "testing/RelayServer.h"

using channel_test::ChannelListener;
using relay_test::RelayServer;
using relay_test::Reply;
using relay_media_test::s_token;
using Transport = P2PCERelayChannel::TransportType;

namespace {

class RelayChannel : public testing::Test {
protected:
    // A channel towards the TCP server (its Allocate and TCP media) whose UDP media goes to the
    // UDP server.
    std::unique_ptr<P2PCERelayChannel> channel(RelayRequestType type, Transport transport,
                                               ChannelListener& listener, const P2PCEProxyInfo_& proxy = {},
                                               std::uint16_t serverPort = 0)
    {
        P2PCEChannel_ description;
        description.channelType = transport == P2PCERelayChannel::PRT_Udp ? PCT_RelayUdp : PCT_RelayTcp;
        description.host = "127.0.0.1";
        description.port = serverPort ? serverPort : m_tcp.port();
        description.authInfo.relayToken = s_token;
        description.relayInfo = type;
        description.localPort = m_udp.port();
        description.proxyInfo = proxy;
        P2PCEConnectInfo_ local;
        local.channelType = description.channelType;
        local.host = "127.0.0.1";
        local.port = transport == P2PCERelayChannel::PRT_Udp ? m_udp.port() : m_tcp.port();
        local.relayInfo = type;
        return std::make_unique<P2PCERelayChannel>(&description, &local, 7, &listener, &m_manager, transport);
    }
    // The server that carries the transport's sessions.
    RelayServer& server(Transport transport) { return transport == P2PCERelayChannel::PRT_Udp ? m_udp : m_tcp; }
    // Two poll passes: whatever the poll thread had to do with bytes that arrived before is done.
    void settle()
    {
        for (int pass = 0; pass < 2; ++pass) {
            p2p_test::Probe probe;
            m_manager.startTimer(0, &probe);
            ASSERT_TRUE(probe.wait());
        }
    }
    void TearDown() override
    {
        for (RelayServer* s : {&m_tcp, &m_udp})
            for (const auto& token : s->tokens())
                EXPECT_EQ(token.substr(0, s_token.size()), s_token);
        m_log.expectFreeOf({s_token});
    }

    channel_test::LogCapture m_log;
    RelayServer m_tcp{true};
    RelayServer m_udp{false};
    P2PCENetManager m_manager{1};
};

struct GatherCase {
    const char* name;
    RelayRequestType type;
    Reply reply;
    bool ok;
    bool candidate; // the report carries a candidate
};

class RelayChannelGathering : public RelayChannel, public testing::WithParamInterface<GatherCase> {};

} // namespace

TEST_P(RelayChannelGathering, ReportsTheAllocatedAddressOrTheFailure)
{
    const GatherCase& c = GetParam();
    m_tcp.script(RelayServer::s_allocate, c.reply);
    m_tcp.allocatedPort(40000);
    ChannelListener listener;
    auto relay = channel(c.type, P2PCERelayChannel::PRT_Rtsp, listener);
    relay->detectConnectionInfo();
    if (c.reply == Reply::Split) {
        ASSERT_TRUE(m_tcp.waitReceived(RelayServer::s_allocate, 1));
        settle();
        EXPECT_EQ(listener.infoCount(), 0u) << "the first part of an answer is no rejection";
        m_tcp.release();
    }
    const auto report = listener.info();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->id, 7);
    EXPECT_EQ(report->ok, c.ok);
    ASSERT_EQ(report->info.has_value(), c.candidate);
    if (c.type == RRT_None) {
        EXPECT_EQ(report->info->port, m_tcp.port());
        EXPECT_EQ(m_tcp.received(RelayServer::s_allocate), 0);
    } else if (c.ok) {
        EXPECT_EQ(report->info->host, "127.0.0.1");
        EXPECT_EQ(report->info->port, 40000);
        EXPECT_EQ(report->info->relayInfo, RRT_Allocate);
        EXPECT_EQ(report->info->channelType, PCT_RelayTcp);
    }
    settle();
    EXPECT_EQ(listener.infoCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RelayChannelGathering,
    testing::Values(GatherCase{"no relay work", RRT_None, Reply::Answer, true, true},
                    GatherCase{"allocated", RRT_Allocate, Reply::Answer, true, true},
                    GatherCase{"answer split over two reads", RRT_Allocate, Reply::Split, true, true},
                    GatherCase{"error response", RRT_Allocate, Reply::Error, false, false},
                    GatherCase{"lying attribute length", RRT_Allocate, Reply::LyingLength, false, false}),
    p2p_test::caseName<testing::TestParamInfo<GatherCase>>);

TEST_F(RelayChannel, AnUnreachableServerFailsTheOwnCandidate)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const std::uint16_t closed = p2p_test::bindLoopback(fd);
    ::close(fd);
    ChannelListener listener;
    auto relay = channel(RRT_Allocate, P2PCERelayChannel::PRT_Rtsp, listener, {}, closed);
    relay->detectConnectionInfo();
    const auto report = listener.info();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->ok);
    ASSERT_TRUE(report->info);
    EXPECT_EQ(report->info->state, 4);
}

class RelayChannelSession : public RelayChannel, public testing::WithParamInterface<Transport> {};

TEST_P(RelayChannelSession, OwnerAndAssociateCarryPacketsBothWays)
{
    const Transport transport = GetParam();
    ChannelListener ownerEvents, peerEvents;
    auto owner = channel(RRT_Open, transport, ownerEvents);
    EXPECT_EQ(owner->sendData("early", 5), -1) << "no media yet";
    owner->detectConnectionInfo();
    const auto offered = ownerEvents.info();
    ASSERT_TRUE(offered && offered->ok && offered->info);
    EXPECT_EQ(owner->sendData("early", 5), 0) << "a media that is not connected sends nothing";
    ASSERT_FALSE(offered->info->sessionID.empty());
    EXPECT_EQ(owner->relayState(), P2PCERelayChannel::PRCS_Allocated);

    auto peer = channel(RRT_None, transport, peerEvents);
    peer->detectConnectionInfo();
    ASSERT_TRUE(peerEvents.info());
    P2PCEConnectInfo_ remote = *offered->info;
    remote.channelType = PCT_RelayTcp;
    remote.relayInfo = RRT_Associate;
    P2PCEConnectInfoList remotes{remote};
    peer->connect(&remotes, false, PIV_New, 0);
    ASSERT_EQ(peerEvents.connected(), std::optional(true));

    P2PCEConnectInfoList none;
    owner->connect(&none, false, PIV_New, 0);
    ASSERT_EQ(ownerEvents.connected(), std::optional(true));
    EXPECT_EQ(owner->relayState(), P2PCERelayChannel::PRCS_Connected);

    ASSERT_EQ(owner->sendData("to peer", 7), 7);
    ASSERT_TRUE(peerEvents.waitData("to peer"));
    ASSERT_EQ(peer->sendData("to owner", 8), 8);
    ASSERT_TRUE(ownerEvents.waitData("to owner"));
}

TEST_F(RelayChannel, ASessionBoundToAPlainUdpPeer)
{
    const Transport transport = P2PCERelayChannel::PRT_Udp;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const std::uint16_t plainPort = p2p_test::bindLoopback(fd);
    ChannelListener events;
    auto owner = channel(RRT_Open, transport, events);
    owner->detectConnectionInfo();
    ASSERT_TRUE(events.info() && events.info()->ok);

    P2PCEConnectInfo_ plain;
    plain.channelType = PCT_localUdp;
    plain.host = "127.0.0.1";
    plain.port = plainPort;
    plain.relayInfo = RRT_RemoteAssociate;
    P2PCEConnectInfo_ associate = plain;
    associate.channelType = PCT_RelayTcp;
    associate.relayInfo = RRT_Associate;
    P2PCEConnectInfoList remotes{plain, associate}; // the first match decides
    owner->connect(&remotes, false, PIV_New, 0);
    ASSERT_EQ(events.connected(), std::optional(true));
    ASSERT_EQ(owner->sendData("plain", 5), 5);
    char buffer[64] = {};
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(::recv(fd, buffer, sizeof buffer, 0))), "plain");
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Transports, RelayChannelSession,
                         testing::Values(P2PCERelayChannel::PRT_Udp, P2PCERelayChannel::PRT_Rtsp),
                         [](const auto& info) { return std::string(P2PCERelayChannel::TransportName[info.param]); });

TEST_F(RelayChannel, AllocateAndOpenOpensTheSessionOnTheAllocatedAddress)
{
    m_tcp.allocatedPort(m_udp.port());
    ChannelListener events;
    auto relay = channel(RRT_AllocateAndOpen, P2PCERelayChannel::PRT_Udp, events);
    relay->detectConnectionInfo();
    const auto report = events.info();
    ASSERT_TRUE(report && report->ok && report->info);
    EXPECT_FALSE(report->info->sessionID.empty());
    EXPECT_EQ(m_udp.received(RelayServer::s_openSession), 1);
}

TEST_F(RelayChannel, AFailedSessionIsReportedAndLeavesSendingAtZero)
{
    m_udp.script(RelayServer::s_openSession, Reply::Error);
    ChannelListener events;
    auto relay = channel(RRT_Open, P2PCERelayChannel::PRT_Udp, events);
    relay->detectConnectionInfo();
    const auto report = events.info();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->ok);
    EXPECT_FALSE(report->info);
    EXPECT_EQ(relay->relayState(), P2PCERelayChannel::PRCS_AllocateFailed);
    EXPECT_EQ(relay->sendData("x", 1), 0);
}

TEST_F(RelayChannel, AnAddressOnlyChannelConnectsButSendsNothing)
{
    ChannelListener events;
    auto relay = channel(RRT_Allocate, P2PCERelayChannel::PRT_Rtsp, events);
    relay->detectConnectionInfo();
    ASSERT_TRUE(events.info() && events.info()->ok);
    P2PCEConnectInfoList none;
    relay->connect(&none, false, PIV_New, 0);
    ASSERT_EQ(events.connected(), std::optional(true));
    EXPECT_FALSE(relay->hasMedia());
    EXPECT_EQ(relay->sendData("x", 1), -1);
}

TEST_F(RelayChannel, CloseTakesTheRelayConnectionOutOfThePoll)
{
    auto allocator = std::make_unique<RelayServer>(true);
    ChannelListener events;
    auto relay = channel(RRT_Allocate, P2PCERelayChannel::PRT_Rtsp, events, {}, allocator->port());
    relay->detectConnectionInfo();
    ASSERT_TRUE(events.info() && events.info()->ok);
    relay->close();
    allocator.reset(); // the server's end of the connection closes
    settle();
    EXPECT_EQ(events.infoCount(), 1u) << "a closed channel hears nothing of its relay connection";
}

TEST_F(RelayChannel, AllocatesThroughAnAuthenticatingConnectProxy)
{
    peer_test::TempDir dir;
    peer_test::TinyProxy tinyproxy;
    if (!tinyproxy.start(dir, {m_tcp.port()}, "relayuser", "relaypass"))
        GTEST_SKIP() << "tinyproxy is not installed";
    for (const std::string password : {"relaypass", "wrong"}) {
        SCOPED_TRACE(password);
        P2PCEProxyInfo_ proxy{PPT_Http, "127.0.0.1", static_cast<std::uint16_t>(tinyproxy.port), "relayuser", password};
        ChannelListener events;
        auto relay = channel(RRT_Allocate, P2PCERelayChannel::PRT_Rtsp, events, proxy);
        relay->detectConnectionInfo();
        const auto report = events.info();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->ok, password == "relaypass");
    }
    m_log.expectFreeOf({"relaypass"});
}

TEST(RelayHex, WritesEachByteWithoutLeadingZeros)
{
    EXPECT_EQ(P2PBinaryToHex("", 0), "");
    EXPECT_EQ(P2PBinaryToHex("\x0f", 1), "f ");
    EXPECT_EQ(P2PBinaryToHex("\x00\x03\xab", 3), "0 3 ab ");
    EXPECT_EQ(P2PBinaryToHex("\x10", -1), "");
}
