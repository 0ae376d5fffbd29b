// Relay media over TCP against the scripted relay server on loopback, directly and through real
// SOCKS and HTTP CONNECT proxies: the session requests with answers split, joined, refused and
// malformed, framed media both ways, framing faults on the stream, a relay that resets the
// connection in the middle of a frame, and one that stops reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "prlsdk/p2p/P2PCERtspMedia.h"
#include "prlsdk/tests/p2p_relay_test_support.h"
#include "testing/HttpPeers.h"
#include "testing/RelayServer.h"
#include "testing/socks/DantedServer.h"

using relay_test::RelayServer;
using relay_test::Reply;
using socks_test::DantedServer;
using namespace relay_media_test;

namespace {

// A frame on the stream: the length field given, then the payload.
std::string frame(const std::string& payload, std::uint32_t length)
{
    // The length goes out high byte first and counts the payload without its own 4 bytes: 5000
    // becomes 00 00 13 88. It is a separate argument, so a frame can announce more than it
    // carries.
    return std::string{char(length >> 24), char(length >> 16 & 255), char(length >> 8 & 255), char(length & 255)} +
           payload;
}

// The media are given pointers to the test's Owner and to the manager, so each test declares its
// owners before its media: locals are destroyed in reverse order, and the fixture's members
// outlive them all.
class RelayTcpMedia : public testing::Test {
protected:
    std::unique_ptr<P2PCERtspMedia> media(Owner& owner, const std::string& sessionId = {},
                                          const P2PCEProxyInfo_& proxy = {})
    {
        return media(owner, m_server, sessionId, proxy);
    }
    // An empty session id is for the side that opens a session with allocate(); the side that
    // associates passes the id the first one got. The relay's port travels as a constructor
    // argument, and local.port is not set.
    std::unique_ptr<P2PCERtspMedia> media(Owner& owner, RelayServer& server, const std::string& sessionId = {},
                                          const P2PCEProxyInfo_& proxy = {})
    {
        P2PCEConnectInfo_ local;
        local.channelType = PCT_RelayTcp;
        local.host = "127.0.0.1";
        local.sessionID = sessionId;
        P2PCEChannel_ channel;
        channel.channelType = PCT_RelayTcp;
        channel.proxyInfo = proxy;
        const unsigned short relayPort = server.port();
        const unsigned contentType = PCCT_RtpVideo;
        return std::make_unique<P2PCERtspMedia>(&owner, nullptr, local, s_token, relayPort, contentType, &m_manager,
                                                channel);
    }
    // A's session, B associated with it and A connected.
    void pair(Owner& ownerA, Owner& ownerB, std::unique_ptr<P2PCERtspMedia>& a, std::unique_ptr<P2PCERtspMedia>& b,
              const P2PCEProxyInfo_& proxy = {})
    {
        a = media(ownerA, {}, proxy);
        a->allocate();
        // The session id is read only after success was reported, and B cannot be built without
        // it.
        ASSERT_TRUE(ownerA.waitFor(success));
        b = media(ownerB, a->getPortInfo()->sessionID, proxy);
        b->connect();
        ASSERT_TRUE(ownerB.waitFor(connected));
        // Nothing is waited for here, as the side that owns the session gets no connected event.
        a->connect();
    }
    // Waits until the poll thread has gone through two whole passes after the call began.
    void sweep()
    {
        // A single firing could belong to a pass already under way when the call began. The second
        // timer is started only after the first has fired, so a later pass has to serve it.
        for (int pass = 0; pass < 2; ++pass) {
            p2p_test::Probe probe;
            m_manager.startTimer(0, &probe);
            ASSERT_TRUE(probe.wait());
        }
    }
    void TearDown() override
    {
        // Only the beginning is compared, because the encoder fills texts up to a multiple of
        // four: the 22 characters of s_token go out as 24.
        for (const auto& token : m_server.tokens())
            EXPECT_EQ(token.substr(0, s_token.size()), s_token);
    }
    // Declared before the manager and so destroyed after it: the server is still there while the
    // manager shuts down.
    RelayServer m_server{true};
    P2PCENetManager m_manager{1};
};

} // namespace

TEST_F(RelayTcpMedia, CarriesFramedMediaBothWaysAndRefusesPacketsAboveAFrame)
{
    Owner ownerA, ownerB;
    std::unique_ptr<P2PCERtspMedia> a, b;
    pair(ownerA, ownerB, a, b);
    EXPECT_EQ(std::string(a->get_service_name()), "p2p-RTPV:RELAY_TCP:RTSP");
    ASSERT_EQ(a->write("first", 5), 5);
    ASSERT_EQ(a->write("second", 6), 6);
    ASSERT_TRUE(ownerB.waitFor("data first"));
    ASSERT_TRUE(ownerB.waitFor("data second"));
    const std::string largest(5116, 'L');
    ASSERT_EQ(b->write(largest.data(), 5116), 5116);
    ASSERT_TRUE(ownerA.waitFor("data " + largest));
    // 5116 bytes and the 4-byte length field make 5120; one byte more is refused with -1 and not
    // split over two frames.
    const std::string above(5117, 'x');
    EXPECT_EQ(b->write(above.data(), 5117), -1);
}

TEST_F(RelayTcpMedia, CollectsSplitAnswersAndKeepsBytesBehindAnAnswerForTheFraming)
{
    m_server.script(RelayServer::s_openSession, Reply::Split);
    Owner ownerA, ownerB;
    auto a = media(ownerA);
    a->allocate();
    // The server must have seen the request before release() lets the rest of the answer go. Until
    // then the media has to take the first part as incomplete and not as a failure.
    ASSERT_TRUE(m_server.waitReceived(RelayServer::s_openSession, 1));
    m_server.release();
    ASSERT_TRUE(ownerA.waitFor(success));
    EXPECT_EQ(ownerA.count(allocateFailure), 0u);

    m_server.script(RelayServer::s_associate, Reply::Joined);
    auto b = media(ownerB, a->getPortInfo()->sessionID);
    b->connect();
    ASSERT_TRUE(ownerB.waitFor(connected));
    // This packet comes right behind the answer, so one read can bring both. Bytes left over after
    // the answer must reach the framing, or the packet would be lost.
    ASSERT_TRUE(ownerB.waitFor("data joined"));
}

TEST_F(RelayTcpMedia, RefusedAndMalformedAnswersFailTheRequest)
{
    struct Case {
        const char* name;
        std::uint16_t request;
        Reply reply;
        std::string result;
    } cases[] = {
        {"open session refused", RelayServer::s_openSession, Reply::Error, allocateFailure},
        {"open session without session id", RelayServer::s_openSession, Reply::NoSessionId, allocateFailure},
        {"open session with a lying attribute length", RelayServer::s_openSession, Reply::LyingLength, allocateFailure},
        {"associate refused", RelayServer::s_associate, Reply::Error, connectFailure},
        {"associate with a lying attribute length", RelayServer::s_associate, Reply::LyingLength, connectFailure},
    };
    Owner opener;
    // Opened while the server still answers normally and kept for the whole loop, so that the
    // associate rows name a session that exists.
    auto sessionOwner = media(opener);
    sessionOwner->allocate();
    ASSERT_TRUE(opener.waitFor(success));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.script(c.request, c.reply);
        Owner owner;
        auto m = media(owner, sessionOwner->getPortInfo()->sessionID);
        if (c.request == RelayServer::s_openSession)
            m->allocate();
        else
            m->connect();
        ASSERT_TRUE(owner.waitFor(c.result));
        EXPECT_EQ(owner.count(success) + owner.count(connected), 0u);
        m_server.script(c.request, Reply::Answer);
    }
}

TEST_F(RelayTcpMedia, FrameLengthsOutsideTheLimitsEndTheMedia)
{
    // The two lengths are 0 and 0x1401 = 5121. The strings are built with an explicit size, since
    // a plain literal would end at its first zero byte.
    for (const std::string& length : {std::string(4, '\0'), std::string("\0\0\x14\x01", 4)}) {
        RelayServer server(true);
        Owner owner;
        P2PCEConnectInfo_ local;
        local.host = "127.0.0.1";
        P2PCEChannel_ channel;
        channel.channelType = PCT_RelayTcp;
        const unsigned short port = server.port();
        const unsigned contentType = 0;
        P2PCERtspMedia m(&owner, nullptr, local, s_token, port, contentType, &m_manager, channel);
        m.allocate();
        ASSERT_TRUE(owner.waitFor(success));
        m.connect();
        // Once a length is out of range, the start of the next frame cannot be found, so what
        // follows it must be discarded and not delivered.
        server.sendToFirstSession(length + "behind");
        ASSERT_TRUE(owner.waitFor(addressFailure));
        EXPECT_EQ(owner.count("data behind"), 0u);
    }
}

TEST_F(RelayTcpMedia, FinishesEveryFrameSplitAcrossReadsOfAStream)
{
    // Full reads of a stream of large frames leave ever longer frame beginnings behind, up to
    // nearly a whole frame, and each is finished by the next read.
    Owner owner;
    P2PCEConnectInfo_ local;
    local.host = "127.0.0.1";
    P2PCEChannel_ channel;
    channel.channelType = PCT_RelayTcp;
    // 256 KB hold the whole stream of 12 * 4004 = 48048 bytes, so it can pile up and be read in
    // large pieces.
    channel.socketInfo.recvBufferSize = 1 << 18;
    const unsigned short port = m_server.port();
    const unsigned contentType = 0;
    P2PCERtspMedia m(&owner, nullptr, local, s_token, port, contentType, &m_manager, channel);
    m.allocate();
    ASSERT_TRUE(owner.waitFor(success));
    m.connect();
    std::string stream, expected = success + ";";
    for (char fill = 'a'; fill <= 'l'; ++fill) {
        const std::string payload(4000, fill);
        stream += frame(payload, 4000);
        expected += "data " + payload + ";";
    }
    m_server.sendToFirstSession(stream);
    ASSERT_TRUE(owner.waitFor("data " + std::string(4000, 'l')));
    // Comparing the exact list also checks the order and rules out duplicates and a failure
    // between the frames.
    EXPECT_EQ(owner.events(), expected);
}

TEST_F(RelayTcpMedia, ThroughAuthenticatingProxies)
{
    peer_test::TempDir dir;
    peer_test::TinyProxy tinyproxy;
    const bool haveTinyproxy = tinyproxy.start(dir, {m_server.port()}, "relayuser", "relaypass");
    const bool haveDanted = DantedServer::installed();
    if (!haveTinyproxy && !haveDanted)
        GTEST_SKIP() << "neither tinyproxy nor danted is installed";
    // SOCKS 4 has no password: it goes through a second server that asks for none.
    std::unique_ptr<DantedServer> danted, openDanted;
    if (haveDanted) {
        danted = std::make_unique<DantedServer>(DantedServer::Authentication::Password, PARLANE_SOCKS_TEST_USERS);
        openDanted = std::make_unique<DantedServer>(DantedServer::Authentication::None, "");
    }
    struct Case {
        const char* name;
        bool available;
        int kind;
        std::string password;
        bool connects;
    } cases[] = {
        {"CONNECT with Basic authentication", haveTinyproxy, PPT_Http, "relaypass", true},
        {"CONNECT with a wrong password", haveTinyproxy, PPT_Http, "wrong", false},
        {"SOCKS 5 with a password", haveDanted, PPT_Socks5, socks_test::s_testPassword, true},
        {"SOCKS 5 with a wrong password", haveDanted, PPT_Socks5, "wrong", false},
        {"SOCKS 4", haveDanted, PPT_Socks4, "", true},
    };
    for (const auto& c : cases) {
        // This check has to come first: without danted both server pointers are null, and the port
        // below is read through them.
        if (!c.available)
            continue;
        SCOPED_TRACE(c.name);
        P2PCEProxyInfo_ proxy;
        proxy.proxyType = c.kind;
        proxy.host = "127.0.0.1";
        proxy.port = static_cast<std::uint16_t>(c.kind == PPT_Http ? tinyproxy.port
                                                                   : (c.kind == PPT_Socks4 ? openDanted : danted)->port());
        // The user name is the right one in each row, so in the failing rows only the password is
        // wrong.
        proxy.user = c.kind == PPT_Http ? "relayuser" : socks_test::s_testUser;
        proxy.password = c.password;
        Owner owner;
        auto m = media(owner, {}, proxy);
        m->allocate();
        ASSERT_TRUE(owner.waitFor(c.connects ? success : allocateFailure));
        // A proxy's refusal reaches the owner as a failed session request, and there is then no
        // session id for a peer to associate with.
        if (!c.connects)
            continue;
        Owner peerOwner;
        auto peer = media(peerOwner, m->getPortInfo()->sessionID, proxy);
        peer->connect();
        ASSERT_TRUE(peerOwner.waitFor(connected));
        m->connect();
        ASSERT_EQ(m->write("proxied", 7), 7);
        ASSERT_TRUE(peerOwner.waitFor("data proxied"));
    }
}

TEST_F(RelayTcpMedia, AResetInTheMiddleOfAFrameEndsTheMediaOnceAndDeliversTheWholeFramesAheadOfIt)
{
    // Before connect the failure is the session's, after it the connection's.
    struct Case {
        const char* name;
        bool connect;
        std::string failure;
    } cases[] = {{"session open", false, allocateFailure}, {"connected", true, addressFailure}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own server, so that the first session is the row's own.
        RelayServer server(true);
        Owner owner;
        auto m = media(owner, server);
        m->allocate();
        ASSERT_TRUE(owner.waitFor(success));
        if (c.connect)
            m->connect();
        // A whole frame, then one that announces 5000 bytes of which 100 come, then the reset:
        // the poll may see the reset before the bytes ahead of it are read.
        server.resetFirstSession(frame("whole", 5) + frame(std::string(100, 'p'), 5000));
        ASSERT_TRUE(owner.waitFor(c.failure));
        // Gives a second failure report time to arrive before the list is compared.
        sweep();
        // The list holds the failure once and nothing of the 100 bytes of the unfinished frame.
        // The whole frame is delivered in the first row too, where connect() was not called.
        EXPECT_EQ(owner.events(), success + ";data whole;" + c.failure + ";");
        EXPECT_LE(m->write("after", 5), 0);
        m.reset();
    }
}

TEST_F(RelayTcpMedia, ARelayThatStopsReadingMakesTheSenderDropPacketsAndTheFramingSurvives)
{
    Owner ownerA, ownerB;
    std::unique_ptr<P2PCERtspMedia> a, b;
    pair(ownerA, ownerB, a, b);
    // Each packet carries its number and a fill that depends on it, so that a packet cut or
    // joined at a wrong frame boundary shows.
    constexpr std::size_t size = 1000;
    const auto packet = [](int n) {
        std::string p = std::to_string(n) + ":";
        // Packet 27 is "27:" followed by 'b' up to 1000 bytes, as 27 % 26 is 1.
        p.resize(size, static_cast<char>('a' + n % 26));
        return p;
    };
    std::vector<int> accepted;
    const auto send = [&](int n) {
        const std::string p = packet(n);
        // Only packets that write() took are remembered; these are the ones that must arrive
        // later, while a dropped one may be missing.
        if (a->write(p.data(), static_cast<int>(size)) > 0)
            accepted.push_back(n);
    };
    // 10 MB while the relay does not read: the socket buffers take a bounded part, the sender
    // drops the rest instead of keeping it.
    constexpr int stalled = 10000;
    m_server.readFirstSession(false);
    for (int n = 0; n < stalled; ++n)
        send(n);
    // 2000 packets are 2 MB, the bound for what may be taken of the 10 MB offered.
    EXPECT_LT(accepted.size(), 2000u);
    m_server.readFirstSession(true);
    // The packet numbers that arrived, in order.
    const auto received = [](const std::vector<std::string>& events) {
        std::vector<int> numbers;
        for (const auto& e : events)
            if (e.starts_with("data "))
                numbers.push_back(std::atoi(e.c_str() + 5));
        return numbers;
    };
    const auto arrivedAfterStall = [&](const std::vector<std::string>& events) {
        const auto numbers = received(events);
        // Packets arrive in order, so a number from 10000 up means that what was queued during the
        // stall has already come through.
        return !numbers.empty() && numbers.back() >= stalled;
    };
    const auto until = std::chrono::steady_clock::now() + p2p_test::s_bound;
    // A packet may still be dropped while the backlog drains, so new ones are sent, with a wait of
    // up to 5 ms before each, until one of them arrives or the time is up.
    for (int n = stalled; std::chrono::steady_clock::now() < until &&
                          !ownerB.waitUntil(arrivedAfterStall, std::chrono::milliseconds(5));
         ++n)
        send(n);
    ASSERT_TRUE(ownerB.waitUntil(arrivedAfterStall)) << "nothing arrived once the relay read again";
    EXPECT_EQ(ownerA.count(addressFailure), 0u);
    const auto events = ownerB.recorded();
    const auto numbers = received(events);
    int last = -1;
    for (const auto& e : events) {
        if (!e.starts_with("data "))
            continue;
        const int n = std::atoi(e.c_str() + 5);
        ASSERT_EQ(e.substr(5), packet(n)) << "a packet cut or joined";
        ASSERT_GT(n, last) << "a packet out of order or twice";
        last = n;
    }
    for (int n : accepted) {
        // Packets above the last one seen may still be on their way and are let through. Up to it,
        // each accepted number must be there: with last = 10003, packet 10004 is excused, but an
        // accepted 10002 that is missing fails the test.
        const bool arrived = n > last || std::find(numbers.begin(), numbers.end(), n) != numbers.end();
        EXPECT_TRUE(arrived) << "accepted packet " << n << " lost";
    }
}
