/*
 * Drives the two viewer clients, the one that goes through the webcam servers and the one for
 * direct links, against scripted loopback servers. Callbacks and configuration are set before
 * Connect; the client then goes from the configuration server to the image server, and a record
 * there admits it. The callbacks append lines to one list shared by the whole file, and tests wait
 * for a line and then mostly compare the entire list, so an unexpected callback fails them too.
 * Because the list outlives each fixture, it is cleared in SetUp and again wherever earlier lines
 * would blur a check.
 */
#include "kalo/Modules/WebCam/KALOWebcamViewerClient.h"
#include "nyx/Network/NyxNetUtil.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/kalo/KaloWebcamServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace webcam_test;
using net_test::pumpUntil;
using Service = NyxWeakPtr<KALOWebcamService>;

NyxSharedPtr<NyxString> text(std::string const& utf8) { return NyxString::make(utf8.c_str()); }

// Every callback as a line, with the viewer number first.
std::vector<std::string> calls;
void add(unsigned viewer, std::string const& line) { calls.push_back(std::to_string(viewer) + " " + line); }
bool has(std::string const& line) { return std::find(calls.begin(), calls.end(), line) != calls.end(); }
// Looks through everything noted since the last clear, so a line that is already there ends the
// wait at once. Clear the list first, or wait on its size, when the same line can come twice.
bool waitFor(std::string const& line) { return pumpUntil([&] { return has(line); }); }

// The lambdas capture nothing and write to the shared list, so one constant set serves every test;
// the viewer number they are passed tells the clients apart.
KALOWebcamViewerCallbacks const callbacks = [] {
    KALOWebcamViewerCallbacks c;
    c.onDisconnect = [](unsigned v, Service, int reason) { add(v, "disconnect " + std::to_string(reason)); };
    c.onConnectionStateChanged = [](unsigned v, Service, int state) { add(v, "state " + std::to_string(state)); };
    c.onReceiveImage = [](unsigned v, Service, char const* bytes, int length, int type) {
        add(v, "image " + std::string(bytes, static_cast<size_t>(length)) + " " + std::to_string(type));
    };
    c.onSuperModeChanged = [](unsigned v, Service, int on) { add(v, "super " + std::to_string(on)); };
    c.onEnablePeer2Peer = [](unsigned v, Service, NyxSharedPtr<NyxString> address) {
        // The quotes keep an empty address visible, as "5 p2p ''".
        add(v, "p2p '" + std::string(address->utf8View()) + "'");
    };
    return c;
}();

KALOWebcamViewerPeerCallbacks const peerCallbacks = [] {
    KALOWebcamViewerPeerCallbacks c;
    c.onDisconnect = [](unsigned v, Service, int reason) { add(v, "disconnect " + std::to_string(reason)); };
    c.onConnectionStateChanged = [](unsigned v, Service, int state) { add(v, "state " + std::to_string(state)); };
    // Direct links report no image type, so these lines end with the frame's bytes: "9 image
    // three" against "5 image second 1" from the server's client.
    c.onReceiveImage = [](unsigned v, Service, char const* bytes, int length) {
        add(v, "image " + std::string(bytes, static_cast<size_t>(length)));
    };
    return c;
}();

class KALOWebcamViewerClientTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        calls.clear();
        ASSERT_TRUE(configServer.listening() && imageServer.listening());
        NyxError error;
        auto const address = NyxNetUtil::getLocalIP4Addresses(0, error);
        // Kept for comparison with the "i=" line of the request text; it is empty when the host
        // reports no address.
        localAddress = address ? std::string(address->utf8View()) : "";
        client->SetCallbacks(5, Service(), callbacks);
        // The values are chosen to be distinct so that each can be found in the request text: 7
        // becomes a=7, 33 becomes e=33 and 2 becomes p=2. The 5 above is the viewer number of the
        // callbacks and does not appear there.
        client->SetConfiguration(7, text("de"), KALOIdentity::make("anna"), text("den"), KALOIdentity::make("bob"), text("tok"), 2, 33);
    }
    void TearDown() override
    {
        client.reset();
        NetworkTest::TearDown();
    }

    // Accepts only after a caller has been seen while pumping; on a timeout the accept is skipped
    // and the result is false.
    static bool acceptOn(ScriptedServer& server) { return pumpUntil([&] { return server.hasCaller(); }) && server.accept(); }
    static std::string readFrom(ScriptedServer& server, std::size_t n)
    {
        EXPECT_TRUE(pumpUntil([&] { return server.hasBytes(); }));
        return server.read(n);
    }

    // Through the configuration server to the image server, up to the request text.
    void reachTheImageServer()
    {
        // Each step checks what the client sent before the server answers, so a failure shows
        // which stage broke. The 8 bytes read first at either server are the tag, "<RVWCFG>" and
        // then "<REQIMG>".
        ASSERT_TRUE(client->Connect(text(configServer.connectionString())));
        ASSERT_TRUE(acceptOn(configServer));
        ASSERT_EQ(readFrom(configServer, 8), "<RVWCFG>");
        ASSERT_EQ(configServer.readText(8), "g=anna");
        ASSERT_TRUE(configServer.send(viewerConfig("127.0.0.1", imageServer.port())));
        ASSERT_TRUE(acceptOn(imageServer));
        ASSERT_EQ(readFrom(imageServer, 8), "<REQIMG>");
        requestText = imageServer.readText(8);
    }
    void admitted()
    {
        // Without this clear, a "state 4" from an earlier admission would satisfy the wait below.
        // The case table calls this repeatedly on one client, so Connect also has to work while
        // the previous viewing is still open.
        calls.clear();
        reachTheImageServer();
        ASSERT_TRUE(imageServer.send(control(1, 0)));
        ASSERT_TRUE(waitFor("5 state 4"));
        // Drops the lines of the connecting phase, so a test compares only what its own records
        // cause.
        calls.clear();
    }

    ScriptedServer configServer;
    ScriptedServer imageServer;
    NyxSharedPtr<KALOWebcamViewerClient> client{new KALOWebcamViewerClient(NyxSharedPtr<NyxLogLogger>())};
    std::string localAddress;
    std::string requestText;
};

TEST_F(KALOWebcamViewerClientTest, FindsTheImageServerAndReceivesEveryFrame)
{
    reachTheImageServer();
    EXPECT_EQ(requestText, "a=7\r\nc=de\r\ne=33\r\nu=bob\r\nt=tok\r\nr=den\r\ni=" + localAddress + "\r\ng=anna\r\no=\r\np=2");
    EXPECT_TRUE(configServer.seesTheEnd());
    std::string const frame(6144, 'j');
    // Three records arrive in one send and have to be taken apart by the client. The value 1 of
    // the first is the image type that both frames are then reported with.
    ASSERT_TRUE(imageServer.send(control(1, 1) + control(2, 0, frame) + control(2, 1, "second")));
    ASSERT_TRUE(waitFor("5 image second 1"));
    // "state 2" is expected once although the client connects twice, first to the configuration
    // server and then to the image server.
    EXPECT_EQ(calls, (std::vector<std::string>{"5 state 2", "5 state 4", "5 image " + frame + " 1", "5 image second 1"}));
}

TEST_F(KALOWebcamViewerClientTest, HandlesTheServersControlRecords)
{
    // A case with ends set needs at least one expected call, because its last line is what the
    // test waits for.
    struct Case {
        std::string name;
        std::string record;
        std::vector<std::string> calls;
        bool ends = false;
    };
    // For code 0 the value decides: 3 admits, 1 causes no callback, 2 ends with reason 14 and 0
    // with 15. Super mode is on for 1 alone, so 2 reports "super 0". The fourth argument of
    // control is a status, and 6 there comes back as "disconnect 6".
    std::vector<Case> const cases = {
        {"access granted", control(0, 3), {"5 state 4"}},
        {"access of another value", control(0, 1), {}},
        {"access refused", control(0, 2), {"5 disconnect 14"}, true},
        {"access denied", control(0, 0), {"5 disconnect 15"}, true},
        {"image type 2", control(1, 2), {"5 disconnect 4"}, true},
        {"broadcaster paused", control(4, 5), {"5 state 8"}},
        {"broadcaster resumed", control(4, 0), {"5 state 6"}},
        {"super mode on", control(22, 1), {"5 super 1"}},
        {"super mode of value 2", control(22, 2), {"5 super 0"}},
        {"direct link offered", control(19, 0, "i=10.9.8.7"), {"5 p2p '10.9.8.7'"}},
        {"direct link without an address", control(19, 0), {"5 p2p ''"}},
        {"the server's status", control(3, 0, "", 6), {"5 disconnect 6"}, true},
        {"unknown code", control(77, 1, "x"), {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        admitted();
        if (c.ends) {
            ASSERT_TRUE(imageServer.send(c.record));
            ASSERT_TRUE(waitFor(c.calls.back()));
            EXPECT_TRUE(imageServer.seesTheEnd());
        } else {
            // A frame after the record shows when the record has been handled.
            ASSERT_TRUE(imageServer.send(c.record + control(2, 0, "mark")));
            ASSERT_TRUE(waitFor("5 image mark 0"));
            // Removes the marker's own line, leaving what the record caused; for a case without
            // calls the list must now be empty. The marker has type 0 because admitted() announced
            // that type.
            calls.pop_back();
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(KALOWebcamViewerClientTest, PausesHereAndThere)
{
    admitted();
    client->SendPause(1);
    ASSERT_TRUE(imageServer.send(control(4, 0) + control(4, 5)));
    ASSERT_TRUE(waitFor("5 state 8"));
    client->SendPause(0);
    ASSERT_TRUE(imageServer.send(control(4, 0)));
    // Waits on the size because "5 state 6" is expected twice and waitFor would stop at the first.
    ASSERT_TRUE(pumpUntil([] { return calls.size() == 5; }));
    // One line for each of the five steps: pausing here gives 7, the server's resume leaves it at
    // 7, and its pause gives 8. Ending the pause here gives 6, and the server's resume gives 6
    // again.
    EXPECT_EQ(calls, (std::vector<std::string>{"5 state 7", "5 state 7", "5 state 8", "5 state 6", "5 state 6"}));
    client->SendUploadP2P();
    // Three records of 13 bytes make 39: the pause, its end, and the one from SendUploadP2P.
    EXPECT_EQ(imageServer.read(39), control(3, 1) + control(3, 0) + control(23, 1));
}

TEST_F(KALOWebcamViewerClientTest, AnswersEveryPing)
{
    admitted();
    ASSERT_TRUE(imageServer.send(control(15, 0) + control(15, 3)));
    // The ping with value 3 is also answered with 0, so the reply does not echo the value. Two
    // records of 13 bytes make 26.
    EXPECT_EQ(readFrom(imageServer, 26), control(15, 0) + control(15, 0));
}

TEST_F(KALOWebcamViewerClientTest, ARefusedConfigurationEndsTheAttempt)
{
    ASSERT_TRUE(client->Connect(text(configServer.connectionString())));
    ASSERT_TRUE(acceptOn(configServer));
    readFrom(configServer, 22);
    // The last argument, 11, is the status that comes back as the disconnect reason. The port is
    // still a real one, so the check below would notice a client that went on regardless.
    ASSERT_TRUE(configServer.send(viewerConfig("127.0.0.1", imageServer.port(), 11)));
    ASSERT_TRUE(waitFor("5 disconnect 11"));
    EXPECT_FALSE(pumpUntil([&] { return imageServer.hasCaller(); }, std::chrono::milliseconds(100)));
}

// ---- direct links ----

class KALOWebcamViewerPeerClientTest : public KALOWebcamViewerClientTest {
protected:
    NyxSharedPtr<KALOWebcamViewerPeerClient> peer{new KALOWebcamViewerPeerClient};
};

TEST_F(KALOWebcamViewerPeerClientTest, AnnouncesItsClassAndTakesOnlyTheNewestFrame)
{
    peer->SetCallbacks(9, Service(), peerCallbacks);
    ASSERT_TRUE(peer->Connect(text(imageServer.connectionString()), 3));
    ASSERT_TRUE(acceptOn(imageServer));
    EXPECT_EQ(readFrom(imageServer, 13), control(20, 3));
    EXPECT_EQ(calls, (std::vector<std::string>{"9 state 2", "9 state 1"}));
    calls.clear();
    // Three frames and a ping go out in one send, and only "three" may be reported; "one" and
    // "two" are passed over as newer frames are already there.
    ASSERT_TRUE(imageServer.send(control(2, 0, "one") + control(2, 0, "two") + control(15, 4) + control(2, 0, "three")));
    ASSERT_TRUE(waitFor("9 image three"));
    EXPECT_EQ(calls, std::vector<std::string>{"9 image three"});
    // Checked after "three" was reported, by which time the ping sent ahead of it has been passed.
    EXPECT_FALSE(imageServer.hasBytes()) << "a ping on a direct link is not answered";
    imageServer.closeClient();
    ASSERT_TRUE(waitFor("9 disconnect 0"));
}

TEST_F(KALOWebcamViewerPeerClientTest, ServesALinkTheBroadcasterOpened)
{
    unsigned short port = 0;
    int const listener = loopback::listenOnLoopback(port);
    NyxSharedPtr<NyxNetworkConnection> link = NyxNetworkConnectionFactory::createConnection(typeid(NyxTCPConnection));
    NyxError error;
    link->connect(NyxTCPConnection::createConnectionString(NyxString::make("127.0.0.1"), port), 1, error);
    int const broadcaster = loopback::acceptOne(listener);
    ASSERT_GE(broadcaster, 0);
    // The link is brought up fully before the viewer client takes it over, with the accepted
    // socket playing the broadcaster's end.
    ASSERT_TRUE(pumpUntil([&] { return link->isConnected() != 0; }));
    NyxSharedPtr<KALOWebcamViewerPeerClient> accepted(new KALOWebcamViewerPeerClient(link));
    accepted->SetCallbacks(4, Service(), peerCallbacks);
    ASSERT_TRUE(accepted->Connect(text(""), 1));
    // Connect on a link that is already open still announces the class first, here 1, as it does
    // on a link the client opens itself.
    EXPECT_EQ(loopback::readExactly(broadcaster, 13), control(20, 1));
    ASSERT_TRUE(loopback::sendAll(broadcaster, control(2, 0, "frame")));
    ASSERT_TRUE(waitFor("4 image frame"));
    ::close(broadcaster);
    ::close(listener);
}

TEST_F(KALOWebcamViewerPeerClientTest, ALinkThatNeverCameUpReportsReason20)
{
    peer->SetCallbacks(9, Service(), peerCallbacks);
    // Listening and closing again yields a port that nobody listens on, so the connection attempt
    // is refused. The reason is then 20, whereas closing an established link gave 0.
    unsigned short port = 0;
    ::close(loopback::listenOnLoopback(port));
    peer->Connect(text("127.0.0.1:" + std::to_string(port)), 1);
    ASSERT_TRUE(waitFor("9 disconnect 20"));
}

}  // namespace
