// Relay media over UDP against a scripted relay server on loopback: opening a session, associating
// with it and carrying media both ways, binding a session to a plain peer, re-connecting, and the
// relay's misbehaviours with the requests resent on the manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvcl/sys/clock.h"
#include "prlsdk/p2p/P2PCERelayUdpMedia.h"
#include "prlsdk/tests/p2p_relay_test_support.h"
#include "testing/RelayServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using relay_test::RelayServer;
using relay_test::Reply;
using namespace relay_media_test;

namespace {

// A plain UDP peer on loopback.
struct PlainPeer {
    PlainPeer()
    {
        // The socket is already open here, as default member initializers run before the
        // constructor's body.
        port = p2p_test::bindLoopback(fd);
    }
    ~PlainPeer() { ::close(fd); }
    std::string receive()
    {
        // After 10 seconds, or on an error, the result is an empty string, so a missing packet
        // shows as a failed comparison and does not hang the test.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return {};
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    void sendTo(std::uint16_t to, const std::string& bytes)
    {
        // The datagram leaves from the bound socket and so carries the peer's own port as its
        // source.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(to);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::uint16_t port = 0;
};

class RelayUdpMedia : public testing::Test {
protected:
    // Here the relay's port is in local.port and the constructor argument is 0, the reverse of the
    // TCP fixture.
    std::unique_ptr<P2PCERelayUdpMedia> media(Owner& owner, const std::string& sessionId = {})
    {
        P2PCEConnectInfo_ local;
        local.channelType = PCT_RelayUdp;
        local.host = "127.0.0.1";
        local.port = m_server.port();
        local.sessionID = sessionId;
        P2PCEChannel_ channel;
        channel.channelType = PCT_RelayUdp;
        const unsigned short relayPort = 0;
        const unsigned contentType = PCCT_RtpAudio;
        return std::make_unique<P2PCERelayUdpMedia>(&owner, nullptr, local, s_token, relayPort, contentType,
                                                    &m_manager, channel);
    }
    // Moves the clock on and waits until the poll thread has swept its timers.
    void tick(std::chrono::milliseconds step)
    {
        // The clock moves before the probe is started, so the sweep that fires the probe already
        // sees the new time. The count is read before the start as well: the probe may fire at
        // once, and a count read later would already include that firing.
        m_clock.advance(step);
        const int before = m_probe.fired();
        m_manager.startTimer(0, &m_probe);
        ASSERT_TRUE(m_probe.waitFired(before + 1));
    }
    void TearDown() override
    {
        for (const auto& token : m_server.tokens())
            EXPECT_EQ(token.substr(0, s_token.size()), s_token);
    }
    // The first member, so the manual clock is in place before the manager is built and stays
    // until the manager is gone.
    orvcl::sys::scoped_manual_clock m_clock;
    RelayServer m_server;
    P2PCENetManager m_manager{1};
    Probe m_probe;
};

} // namespace

TEST_F(RelayUdpMedia, OpensASessionThatThePeerAssociatesWithAndCarriesMediaBothWays)
{
    Owner ownerA, ownerB;
    auto a = media(ownerA);
    a->allocate();
    ASSERT_TRUE(ownerA.waitFor(success));
    EXPECT_EQ(a->state(), P2PCERelayMedia::PRMS_SessionOpen);
    const std::string session = a->getPortInfo()->sessionID;
    EXPECT_EQ(session, m_server.sessionName(0));
    EXPECT_EQ(std::string(a->get_service_name()), "p2p-RTPA:RELAY_UDP:UDP");

    auto b = media(ownerB, session);
    b->connect();
    ASSERT_TRUE(ownerB.waitFor(connected));
    EXPECT_EQ(b->state(), P2PCERelayMedia::PRMS_Associated);
    a->connect();
    EXPECT_TRUE(a->connected());
    EXPECT_EQ(ownerA.count(connected), 0u); // the owning side is connected without a report

    ASSERT_EQ(a->write("from-a", 6), 6);
    ASSERT_TRUE(ownerB.waitFor("data from-a"));
    ASSERT_EQ(b->write("from-b", 6), 6);
    ASSERT_TRUE(ownerA.waitFor("data from-b"));

    // An answered request ends the retransmission: later expiries send nothing.
    for (int i = 0; i < 5; ++i)
        tick(1000ms);
    // The five steps run past 4 s, where an unanswered request is given up, so a resend timer
    // still armed would have raised these counts.
    EXPECT_EQ(m_server.received(RelayServer::s_openSession), 1);
    EXPECT_EQ(m_server.received(RelayServer::s_associate), 1);
}

TEST_F(RelayUdpMedia, MisbehavingRelayAnswers)
{
    // The rows tell answers that end a request from those that are passed over. A wrong
    // transaction id counts as no answer, so all 4 sends go out. A lying length ends an open
    // session request at once (1 send) but is passed over for an associate (4 sends).
    struct Case {
        const char* name;
        std::uint16_t request;
        Reply reply;
        int sends;          // requests the relay sees in all
        std::string result; // what the owner hears at the end
    } cases[] = {
        {"silent open session", RelayServer::s_openSession, Reply::Silent, 4, allocateFailure},
        {"open session answered with a wrong transaction id", RelayServer::s_openSession, Reply::WrongTransactionId, 4,
         allocateFailure},
        {"open session refused", RelayServer::s_openSession, Reply::Error, 1, allocateFailure},
        {"open session answer without session id", RelayServer::s_openSession, Reply::NoSessionId, 1, allocateFailure},
        {"open session answer with a lying attribute length", RelayServer::s_openSession, Reply::LyingLength, 1,
         allocateFailure},
        {"silent associate", RelayServer::s_associate, Reply::Silent, 4, connectFailure},
        {"associate answer with a lying attribute length", RelayServer::s_associate, Reply::LyingLength, 4,
         connectFailure},
        {"associate refused", RelayServer::s_associate, Reply::Error, 1, connectFailure},
    };
    Owner opener;
    auto sessionOwner = media(opener);
    sessionOwner->allocate();
    ASSERT_TRUE(opener.waitFor(success));
    const std::string session = sessionOwner->getPortInfo()->sessionID;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.script(c.request, c.reply);
        Owner owner;
        auto m = media(owner, session);
        // The server counts over all rows, so each row measures from here.
        const int before = m_server.received(c.request);
        if (c.request == RelayServer::s_openSession)
            m->allocate();
        else
            m->connect();
        // A refusal ends the request at once. Otherwise it is sent at 0 s and, without an accepted
        // answer, again at 1, 2 and 3 s, and given up at 4 s.
        for (int second = 1; c.sends > 1 && second <= 4; ++second) {
            // The clock may move only once the request due so far has come in. With 4 sends,
            // request 1 is awaited and the clock goes to 1 s, then request 2 and 2 s, request 3
            // and 3 s, request 4 and 4 s, where the failure falls due. Rows with 1 send skip the
            // loop, so their failure must come while the clock stands still.
            ASSERT_TRUE(m_server.waitReceived(c.request, before + std::min(second, c.sends))) << owner.events();
            tick(1000ms);
        }
        ASSERT_TRUE(owner.waitFor(c.result));
        EXPECT_EQ(m_server.received(c.request) - before, c.sends);
        EXPECT_EQ(owner.count(success) + owner.count(connected), 0u);
        m_server.script(c.request, Reply::Answer);
    }
}

TEST_F(RelayUdpMedia, BindsItsSessionToAPlainPeerAndReconnectsWithThreeTimedSends)
{
    Owner owner;
    PlainPeer peer;
    auto a = media(owner);
    a->allocate();
    ASSERT_TRUE(owner.waitFor(success));
    P2PCEConnectInfo_ remote;
    remote.host = "127.0.0.1";
    remote.port = peer.port;
    remote.relayInfo = RRT_RemoteAssociate;
    a->connect(&remote);
    ASSERT_TRUE(owner.waitFor(connected));
    EXPECT_EQ(a->state(), P2PCERelayMedia::PRMS_RemoteAssociated);
    ASSERT_EQ(a->write("to-peer", 7), 7);
    EXPECT_EQ(peer.receive(), "to-peer");
    // The peer sends the bare payload to the relay's port, without any relay message around it.
    peer.sendTo(m_server.port(), "to-relay-media");
    ASSERT_TRUE(owner.waitFor("data to-relay-media"));

    // Connected: the re-connect is reported at once and sent three times, 50 and 100 ms apart.
    a->connect(&remote);
    ASSERT_TRUE(owner.waitFor(connected, 2));
    // One send request came from the first connect and one from this re-connect. The third is due
    // at 50 ms, so 49 ms bring nothing, and the fourth 100 ms after it. Another second later the
    // total is still 1 + 3 = 4.
    ASSERT_TRUE(m_server.waitReceived(RelayServer::s_send, 2));
    tick(49ms);
    EXPECT_EQ(m_server.received(RelayServer::s_send), 2);
    tick(1ms);
    ASSERT_TRUE(m_server.waitReceived(RelayServer::s_send, 3));
    tick(100ms);
    ASSERT_TRUE(m_server.waitReceived(RelayServer::s_send, 4));
    tick(1000ms);
    EXPECT_EQ(m_server.received(RelayServer::s_send), 4);
}

TEST_F(RelayUdpMedia, RefusesUnusablePeerRecords)
{
    Owner owner;
    auto a = media(owner);
    a->allocate();
    ASSERT_TRUE(owner.waitFor(success));
    P2PCEConnectInfo_ named;
    // Names under .invalid are reserved and do not resolve, so no address can come of this one.
    named.host = "peer.invalid";
    named.port = 5000;
    named.relayInfo = RRT_RemoteAssociate;
    a->connect(&named);
    ASSERT_TRUE(owner.waitFor(addressFailure));
    a->connect(nullptr); // the last record asked for a remote associate, and none is given
    ASSERT_TRUE(owner.waitFor(connectFailure));
    // Both refusals are decided before any send request goes to the relay.
    EXPECT_EQ(m_server.received(RelayServer::s_send), 0);
}

TEST_F(RelayUdpMedia, DestroyedWhileResendingLeavesNoTimerBehind)
{
    m_server.script(RelayServer::s_openSession, Reply::Silent);
    Owner owner;
    auto m = media(owner);
    m->allocate();
    // The first request must be out before the media is destroyed, so that it goes while still
    // waiting for its answer.
    ASSERT_TRUE(m_server.waitReceived(RelayServer::s_openSession, 1));
    m.reset();
    // Passes the resends due at 1, 2 and 3 s and the end at 4 s; a timer left behind would send
    // again or report a failure for a media that no longer exists.
    for (int i = 0; i < 5; ++i)
        tick(1000ms);
    EXPECT_EQ(m_server.received(RelayServer::s_openSession), 1);
    EXPECT_EQ(owner.count(allocateFailure), 0u);
}
