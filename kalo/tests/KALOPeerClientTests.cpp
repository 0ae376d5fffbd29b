// A peer link on an accepted connection, against a scripted peer on a loopback socket.
#include "kalo/Modules/PeerToPeer/KALOConnectionListener.h"
#include "kalo/Modules/PeerToPeer/KALOPeerClient.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Service/KALOService.h"
#include "kalo/tests/RelayTestSupport.h"
#include "testing/kalo/KaloHostileService.h"
#include "testing/kalo/KaloScriptedPeer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kalo_test::KaloScriptedPeer;
using kalo_test::Packet;
using kalo_test::packet;
using net_test::pumpUntil;

constexpr unsigned int s_localSession = 77;

class Acceptor : public virtual NyxObject {
public:
    NyxSharedPtr<NyxNetworkConnection> last;
    static void take(NyxSharedPtr<NyxNetworkConnection> connection, NyxWeakPtr<NyxObject> context)
    {
        if (auto const self = context.makeStrong().dynamicCast<Acceptor>())
            self->last = connection;
    }
};

class LinkRecorder : public KALOPeerClientObserver {
public:
    std::vector<std::string> events;
    std::vector<NyxSharedPtr<KALOMessage>> messages;
    bool has(std::string const& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

    void onP2PConnect(NyxSharedPtr<KALOPeerClient>) override { events.push_back("connect"); }
    void onPeerConnected(NyxSharedPtr<KALOPeerClient>, NyxSharedPtr<KALOIdentity> peer) override
    {
        events.push_back("peer " + kalo_test::nameOf(peer));
    }
    void onDisconnect(NyxSharedPtr<KALOPeerClient>, NyxError error) override
    {
        events.push_back(std::string("disconnect ") + error.error());
    }
    void onConnectionFailed(NyxSharedPtr<KALOPeerClient>, NyxError error) override
    {
        events.push_back(std::string("failed ") + error.error());
    }
    void onReceiveMessage(NyxSharedPtr<KALOPeerClient>, NyxSharedPtr<KALOMessage> message) override
    {
        messages.push_back(message);
        events.push_back("message " + std::to_string(message->header.service));
    }
    void onSendSucceeded(NyxSharedPtr<KALOPeerClient>, NyxSharedPtr<KALOMessage>) override {}
    void onSendFailed(NyxSharedPtr<KALOPeerClient>, NyxSharedPtr<KALOMessage>) override {}
    void onResendMessage(NyxSharedPtr<KALOMessage>) override {}
    void onResendMessage(NyxSharedPtr<KALOMessage>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override {}
};

class KALOPeerLinkTest : public relay_test::ClockedRelayTest {
protected:
    void SetUp() override
    {
        ClockedRelayTest::SetUp();
        service->setIdentity(KALOIdentity::make("alice"));
        listener->setAcceptorCallback(&Acceptor::take, NyxWeakPtr<NyxObject>(acceptor.get()));
        ASSERT_TRUE(listener->startup(0));
        openLink();
    }
    void openLink()
    {
        acceptor->last = NyxSharedPtr<NyxNetworkConnection>();
        recorder->events.clear();
        recorder->messages.clear();
        peer = std::make_unique<KaloScriptedPeer>(static_cast<unsigned short>(listener->getPort()));
        ASSERT_TRUE(pumpUntil([&] { return bool(acceptor->last); }));
        link = NyxSharedPtr<KALOPeerClient>(new KALOPeerClient(NyxWeakPtr<KALOService>(service.get()), 1,
                                                               service->getInstanceId(), acceptor->last));
        NyxError error;
        link->connect(KALOIdentity::make(""), s_localSession, KALOIdentity::make(""), 0, NyxString::make(""), 0,
                      configuration, error);
        ASSERT_EQ(error, NyxError());
        link->setObserver(NyxWeakPtr<KALOPeerClientObserver>(recorder.get()));
    }
    void closeLink()
    {
        if (link)
            link->disconnect();
        peer.reset();
    }
    void TearDown() override
    {
        closeLink();
        listener->shutdown();
        ClockedRelayTest::TearDown();
    }
    void handshake()
    {
        ASSERT_TRUE(peer->send(KaloScriptedPeer::command("bob", "alice", 1)));
        ASSERT_TRUE(peer->nextOf(77, "5")) << "ping initiate";
        EXPECT_EQ(link->state(), KALOPeerClient::AwaitingPingResponse);
        ASSERT_TRUE(peer->send(KaloScriptedPeer::command("bob", "alice", 6)));
        ASSERT_TRUE(pumpUntil([&] { return recorder->has("connect"); }));
        ASSERT_TRUE(peer->nextOf(77, "7")) << "the first ping";
        EXPECT_EQ(link->state(), KALOPeerClient::Established);
    }
    static Packet im(std::string const& session)
    {
        Packet p = packet(6, 0).field(1, "bob").field(5, "alice").field(14, "hi");
        return session.empty() ? p : p.field(11, session);
    }

    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration{new KALOConfigurationDatabaseUniversal};
    NyxSharedPtr<KALOService> service{new KALOService(configuration)};
    NyxSharedPtr<KALOConnectionListener> listener{new KALOConnectionListener};
    NyxSharedPtr<Acceptor> acceptor{new Acceptor};
    NyxSharedPtr<LinkRecorder> recorder{new LinkRecorder};
    std::unique_ptr<KaloScriptedPeer> peer;
    NyxSharedPtr<KALOPeerClient> link;
};

TEST_F(KALOPeerLinkTest, AHandshakeValidatesTheLinkAndItsMessagesReadAsTheServersWould)
{
    handshake();
    EXPECT_TRUE(recorder->has("peer bob"));
    EXPECT_EQ(kalo_test::nameOf(link->remoteIdentity()), "bob");
    ASSERT_TRUE(peer->send(im(std::to_string(s_localSession))));
    ASSERT_TRUE(pumpUntil([&] { return recorder->has("message 6"); }));
    NyxSharedPtr<KALOMessage> const delivered = recorder->messages.front();
    EXPECT_EQ(delivered->header.status, 1);
    EXPECT_EQ(UTF8Text(delivered->getField(4)), "bob");
    EXPECT_FALSE(delivered->getFieldExists(1));

    link->setRemoteSessionId(99);
    NyxSharedPtr<KALOMessage> reply(new KALOMessage);
    reply->header.service = 6;
    reply->appendField(11, NyxString::make("5"));
    reply->appendField(14, NyxString::make("back"));
    EXPECT_EQ(link->sendMessage(reply), 1);
    std::optional<Packet> const sent = peer->nextOf(6);
    ASSERT_TRUE(sent);
    EXPECT_EQ(std::count_if(sent->fields.begin(), sent->fields.end(), [](auto const& f) { return f.first == 11; }), 1);
    EXPECT_EQ(sent->value(11), "99");
}

// Each of these ends the link, reported as a failed attempt before the handshake ended and as a
// lost link after it, and closes the connection.
TEST_F(KALOPeerLinkTest, APeerThatBreaksTheProtocolLosesItsLink)
{
    struct Row {
        char const* what;
        bool afterHandshake;
        Packet packet;
        char const* report;
    } const rows[] = {
        {"a ping response before the hello", false, KaloScriptedPeer::command("bob", "alice", 6), "failed FND.0205"},
        {"a ping initiate to the accepting side", false, KaloScriptedPeer::command("bob", "alice", 5), "failed FND.0205"},
        {"a control packet with status 1", false, KaloScriptedPeer::command("bob", "alice", 1, 1), "failed FND.0205"},
        {"a hello to someone else", false, KaloScriptedPeer::command("bob", "carol", 1), "failed FND.0205"},
        {"a message before the handshake", false, im(std::to_string(s_localSession)), "failed FND.0205"},
        {"a message without a session id", true, im(""), "disconnect FND.0205"},
        {"a message with another session id", true, im("78"), "disconnect FND.0205"},
        {"a second hello", true, KaloScriptedPeer::command("bob", "alice", 1), "disconnect FND.0205"},
        {"a ping from someone else", true, KaloScriptedPeer::command("carol", "alice", 7), "disconnect FND.0205"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        closeLink();
        openLink();
        if (row.afterHandshake)
            handshake();
        ASSERT_TRUE(peer->send(row.packet));
        EXPECT_TRUE(pumpUntil([&] { return recorder->has(row.report); }));
        EXPECT_TRUE(peer->closedByPeer());
        EXPECT_EQ(link->state(), KALOPeerClient::Idle);
        EXPECT_FALSE(recorder->has("message 6"));
    }
}

TEST_F(KALOPeerLinkTest, MessagesThatMayNotCrossAreDroppedAndTheLinkStays)
{
    handshake();
    std::string const session = std::to_string(s_localSession);
    ASSERT_TRUE(peer->send(packet(218, 0).field(1, "bob").field(11, session)));
    ASSERT_TRUE(peer->send(im(session).field(4, "carol")));  // already names a sender
    ASSERT_TRUE(peer->send(packet(75, 22).field(49, "TYPING").field(1, "bob").field(11, session)));
    ASSERT_TRUE(pumpUntil([&] { return recorder->has("message 75"); }));
    EXPECT_EQ(recorder->messages.size(), 1u);
    EXPECT_EQ(link->state(), KALOPeerClient::Established);
}

TEST_F(KALOPeerLinkTest, PingsKeepTheLinkAndTheirAbsenceEndsIt)
{
    handshake();
    auto const pinged = [&] {
        for (Packet const& p : peer->ready())
            if (p.service == 77 && p.value(13) == "7")
                return true;
        return false;
    };
    for (int minute = 0; minute < 4; ++minute) {
        ASSERT_TRUE(peer->send(KaloScriptedPeer::command("bob", "alice", 7)));
        ASSERT_TRUE(runUntil(pinged, std::chrono::seconds(61), std::chrono::milliseconds(500))) << "a ping every minute";
    }
    EXPECT_EQ(link->state(), KALOPeerClient::Established);
    EXPECT_TRUE(runUntil([&] { return recorder->has("disconnect FND.0000"); }, std::chrono::seconds(200),
                         std::chrono::milliseconds(500)));
    EXPECT_TRUE(peer->closedByPeer());
}

TEST_F(KALOPeerLinkTest, AHandshakeThatNeverEndsFailsAfterThirtySeconds)
{
    passClockTime(std::chrono::seconds(29));
    EXPECT_FALSE(recorder->has("failed FND.0000"));
    EXPECT_TRUE(runUntil([&] { return recorder->has("failed FND.0000"); }, std::chrono::seconds(2)));
    EXPECT_TRUE(peer->closedByPeer());
}

// Bytes that break the packet form, before or instead of a hello: whatever they are, the link
// either goes on with its handshake or ends within the handshake's bound, and never hangs.
TEST_F(KALOPeerLinkTest, HostileBytesFromAPeerEndTheLinkOrLeaveItWorking)
{
    namespace hostile = kalo_test::hostile;
    std::vector<std::pair<std::string, std::string>> rows = {
        {"a header cut short", hostile::truncatedHeader(11)},
        {"a length that claims more than follows", hostile::overlong(9000, 100)},
        {"a length beyond any packet", hostile::overlong(0xFFFF, 4000)},
        {"garbage", std::string(5000, '\x7F')},
        {"a flood of pings", [] {
             std::string flood;
             for (int i = 0; i < 2000; ++i)
                 flood += kalo_test::encode(KaloScriptedPeer::command("bob", "alice", 7));
             return flood;
         }()},
    };
    int row = 0;
    for (std::string const& bytes : hostile::malformedFields())
        rows.push_back({"malformed fields " + std::to_string(row++), bytes});
    for (std::string const& bytes : hostile::wrongValues())
        rows.push_back({"wrong values " + std::to_string(row++), bytes});
    for (auto const& [what, bytes] : rows) {
        SCOPED_TRACE(what);
        closeLink();
        openLink();
        ASSERT_TRUE(peer->sendRaw(bytes));
        ASSERT_TRUE(peer->send(KaloScriptedPeer::command("bob", "alice", 1)));
        bool answered = false;
        EXPECT_TRUE(runUntil(
            [&] {
                for (Packet const& p : peer->ready())
                    answered = answered || (p.service == 77 && p.value(13) == "5");
                return answered || link->state() == KALOPeerClient::Idle;
            },
            std::chrono::seconds(31), std::chrono::milliseconds(250)));
        if (!answered) {
            EXPECT_TRUE(recorder->has("failed FND.0205") || recorder->has("failed FND.0000"));
        }
    }
}

class KALOConnectionListenerTest : public net_test::NetworkTest {};

TEST_F(KALOConnectionListenerTest, ListensOnThePortItWasLastStartedOn)
{
    NyxSharedPtr<KALOConnectionListener> const listener(new KALOConnectionListener);
    EXPECT_EQ(listener->getPort(), 0);
    ASSERT_TRUE(listener->startup(0));
    int const first = listener->getPort();
    EXPECT_NE(first, 0);
    ASSERT_TRUE(listener->startup(0));
    int const second = listener->getPort();
    EXPECT_NE(second, first);
    EXPECT_FALSE(KaloScriptedPeer(static_cast<unsigned short>(first)).connected());
    EXPECT_TRUE(KaloScriptedPeer(static_cast<unsigned short>(second)).connected());
    listener->shutdown();
    EXPECT_EQ(listener->getPort(), 0);
    EXPECT_FALSE(listener->isPeerAllowed(NyxString::make("10.0.0.1")));
    listener->addIPToAllowList(NyxString::make("10.0.0.1"));
    EXPECT_TRUE(listener->isPeerAllowed(NyxString::make("10.0.0.1")));
}

}  // namespace
