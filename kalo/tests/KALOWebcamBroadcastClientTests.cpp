#include "kalo/Modules/WebCam/KALOWebcamBroadcastClient.h"
#include "nyx/Network/NyxNetUtil.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/kalo/KaloWebcamServers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace webcam_test;
using net_test::pumpUntil;

NyxSharedPtr<NyxString> text(std::string const& utf8) { return NyxString::make(utf8.c_str()); }
std::string utf8(NyxSharedPtr<NyxString> const& s) { return s ? std::string(s->utf8View()) : "(null)"; }
std::string name(NyxSharedPtr<KALOIdentity> const& user) { return user ? utf8(user->username()) : "(none)"; }

// Every observer call as a line.
class Calls : public KALOWebcamBroadcastClientObserver, public KALOWebcamBroadcastPeerClientObserver {
public:
    void OnBroadcasterConnect() override { add("connect"); }
    void OnBroadcasterDisconnect(int reason) override { add("disconnect " + std::to_string(reason)); }
    void OnBroadcasterReadyToStreamData(NyxSharedPtr<KALOWebcamUplCfgJ2K> config) override
    {
        add("ready " + std::to_string(config ? config->sizeScale : -1));
    }
    void OnBroadcasterConnectionStateChanged(int state) override { add("state " + std::to_string(state)); }
    void OnBroadcasterAccessRequest(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> room) override
    {
        add("access " + name(user) + " in '" + utf8(room) + "'");
    }
    void OnBroadcasterViewerCountChanged(int count) override { add("count " + std::to_string(count)); }
    void OnBroadcasterAddViewer(NyxSharedPtr<KALOIdentity> user) override { add("add " + name(user)); }
    void OnBroadcasterRemoveViewer(NyxSharedPtr<KALOIdentity> user) override { add("remove " + name(user)); }
    void OnBroadcasterEnablePeerAccess(NyxSharedPtr<NyxString> address) override { add("peer " + utf8(address)); }
    void OnBroadcasterUploadToPeerAddress() override { add("upload to peer"); }
    void OnPeerBroadcasterViewerISP(int connectionClass) override { add("isp " + std::to_string(connectionClass)); }
    void OnPeerBroadcasterDisconnect(int reason) override { add("peer disconnect " + std::to_string(reason)); }
    void OnPeerBroadcasterConnectionStateChanged(int state) override { add("peer state " + std::to_string(state)); }

    void add(std::string line) { lines.push_back(std::move(line)); }
    bool has(std::string const& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool waitFor(std::string const& line) { return pumpUntil([&] { return has(line); }); }

    std::vector<std::string> lines;
};

class KALOWebcamBroadcastClientTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        ASSERT_TRUE(configServer.listening() && uploadServer.listening());
        client->SetObserver(NyxWeakPtr<KALOWebcamBroadcastClientObserver>(calls.get()));
        NyxError error;
        auto const address = NyxNetUtil::getLocalIP4Addresses(0, error);
        localAddress = address ? utf8(address) : "";
        client->SetConfiguration(7, text("us"), KALOIdentity::make("anna"), text("extra"), text("tok"), text("Cam"), 2);
    }
    void TearDown() override
    {
        client.reset();
        NetworkTest::TearDown();
    }

    // The client's connection, once it has made it.
    static bool acceptOn(ScriptedServer& server) { return pumpUntil([&] { return server.hasCaller(); }) && server.accept(); }
    // What the server reads once the client has written it.
    std::string readFrom(ScriptedServer& server, std::size_t n)
    {
        EXPECT_TRUE(pumpUntil([&] { return server.hasBytes(); }));
        return server.read(n);
    }
    std::string textFrom(ScriptedServer& server, std::size_t headerSize)
    {
        EXPECT_TRUE(pumpUntil([&] { return server.hasBytes(); }));
        return server.readText(headerSize);
    }

    // Through the configuration server to the upload server, up to the connect text.
    void reachTheUploadServer()
    {
        ASSERT_TRUE(client->Connect(text(configServer.connectionString())));
        ASSERT_TRUE(acceptOn(configServer));
        ASSERT_EQ(readFrom(configServer, 8), "<RUPCFG>");
        ASSERT_EQ(configServer.readText(8), "f=1");
        ASSERT_TRUE(configServer.send(uploadConfig("127.0.0.1", uploadServer.port())));
        ASSERT_TRUE(acceptOn(uploadServer));
        ASSERT_EQ(readFrom(uploadServer, 8), "<SNDIMG>");
        connectText = uploadServer.readText(13);
    }
    void stream()
    {
        reachTheUploadServer();
        ASSERT_TRUE(uploadServer.send(ack(0)));
        ASSERT_TRUE(calls->waitFor("ready 100"));
        calls->lines.clear();
    }

    ScriptedServer configServer;
    ScriptedServer uploadServer;
    NyxSharedPtr<Calls> calls{new Calls};
    NyxSharedPtr<KALOWebcamBroadcastClient> client{new KALOWebcamBroadcastClient(NyxSharedPtr<NyxLogLogger>())};
    std::string localAddress;
    std::string connectText;
};

TEST_F(KALOWebcamBroadcastClientTest, UploadsFramesThroughTheServerItIsGiven)
{
    reachTheUploadServer();
    EXPECT_EQ(connectText, "a=7\r\nc=us\r\nu=anna\r\nt=tok\r\ni=" + localAddress + "\r\no=\r\np=2\r\nb=Cam");
    EXPECT_TRUE(configServer.seesTheEnd()) << "the configuration connection is closed";
    ASSERT_TRUE(uploadServer.send(ack(0)));
    ASSERT_TRUE(calls->waitFor("ready 100"));
    EXPECT_EQ(calls->lines.front(), "state 2");

    std::string frame(6144, '\0');
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(i * 31);
    client->SendImage(NyxSharedPtr<NyxBufferDataSource>(new NyxBufferDataSource(frame.data(), static_cast<int>(frame.size()))), 3);
    EXPECT_EQ(uploadServer.read(13 + frame.size()), control(2, 3, frame));
}

TEST_F(KALOWebcamBroadcastClientTest, PassesTheServersControlTrafficOn)
{
    struct Case {
        std::string name;
        std::string record;
        std::vector<std::string> calls;
    };
    std::vector<Case> const cases = {
        {"viewer count over the cap", control(5, 25000), {"count 10000"}},
        {"viewer count at the cap", control(5, 10000), {"count 10000"}},
        {"viewer count below", control(5, 9999), {"count 9999"}},
        {"access request", control(0, 0, "u=bob\r\nr=den"), {"access bob in 'den'"}},
        {"access request without a room", control(0, 0, "u=bob"), {"access bob in ''"}},
        {"access request without a user", control(0, 0, "r=den"), {}},
        {"access request without a payload", control(0, 0), {}},
        {"viewer joins", control(12, 0, "carl"), {"add carl"}},
        {"viewer leaves", control(13, 0, "carl"), {"remove carl"}},
        {"viewer joins without a name", control(12, 0), {}},
        {"direct link offered", control(19, 0, "i=10.9.8.7"), {"peer 10.9.8.7"}},
        {"direct link without an address", control(19, 0, "x=1"), {}},
        {"upload to a peer", control(23, 1), {"upload to peer"}},
        {"unknown code", control(99, 1, "junk"), {}},
    };
    stream();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        calls->lines.clear();
        // A viewer count after each record shows when the record has been handled.
        ASSERT_TRUE(uploadServer.send(c.record + control(5, 1)));
        ASSERT_TRUE(calls->waitFor("count 1"));
        calls->lines.pop_back();
        EXPECT_EQ(calls->lines, c.calls);
    }
}

TEST_F(KALOWebcamBroadcastClientTest, AnswersAPingThatAsksForIt)
{
    stream();
    ASSERT_TRUE(uploadServer.send(control(15, 0) + control(15, 7)));
    EXPECT_EQ(readFrom(uploadServer, 13), control(15, 0)) << "only the ping of value 7 is answered";
    client->SendSuper(1);
    EXPECT_EQ(readFrom(uploadServer, 13), control(22, 1));
}

TEST_F(KALOWebcamBroadcastClientTest, SendsTheBroadcastersRequests)
{
    stream();
    client->SendPause(1);
    client->SendPause(0);
    client->SendPermissionForUser(KALOIdentity::make("bob"), 3);
    client->SendThrowUser(KALOIdentity::make("carl"));
    std::string const expected = control(4, 1) + control(4, 0) + control(0, 3, "u=bob") + control(6, 0, "u=carl");
    EXPECT_EQ(readFrom(uploadServer, expected.size()), expected);
    EXPECT_EQ(calls->lines, (std::vector<std::string>{"state 7", "state 6"}));
}

TEST_F(KALOWebcamBroadcastClientTest, ReportsWhyTheSessionEnded)
{
    // A refused configuration: no upload connection is made.
    ASSERT_TRUE(client->Connect(text(configServer.connectionString())));
    ASSERT_TRUE(acceptOn(configServer));
    readFrom(configServer, 19);
    ASSERT_TRUE(configServer.send(uploadConfig("127.0.0.1", uploadServer.port(), 9)));
    ASSERT_TRUE(calls->waitFor("disconnect 9"));

    struct Case {
        std::string name;
        std::string bytes;
        std::string call;
        std::string alsoCall = {};
    };
    std::vector<Case> const cases = {
        {"refused acknowledgement", ack(14), "disconnect 14"},
        {"a bad record", ack(0) + std::string("\x0D\x00\x05\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x00", 13), "disconnect 4"},
        // A record that ends the session is handled all the same.
        {"the server's status", ack(0) + control(5, 2, "", 3), "disconnect 3", "count 2"},
        {"the server closes", ack(0), "disconnect 0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        calls->lines.clear();
        reachTheUploadServer();
        ASSERT_TRUE(uploadServer.send(c.bytes));
        if (c.call == "disconnect 0") {
            ASSERT_TRUE(calls->waitFor("ready 100"));
            uploadServer.closeClient();
        }
        ASSERT_TRUE(calls->waitFor(c.call));
        if (!c.alsoCall.empty()) {
            EXPECT_TRUE(calls->waitFor(c.alsoCall));
        }
    }
}

TEST_F(KALOWebcamBroadcastClientTest, IgnoresATransportItHasReplaced)
{
    reachTheUploadServer();
    ASSERT_TRUE(client->Connect(text(configServer.connectionString())));
    ASSERT_TRUE(uploadServer.send(ack(0) + control(5, 4)));
    ASSERT_TRUE(acceptOn(configServer));
    ASSERT_EQ(readFrom(configServer, 8), "<RUPCFG>");
    EXPECT_FALSE(calls->has("count 4"));
    EXPECT_FALSE(calls->has("ready 100"));
}

// ---- direct links ----

class KALOWebcamBroadcastPeerClientTest : public KALOWebcamBroadcastClientTest {};

TEST_F(KALOWebcamBroadcastPeerClientTest, OpensALinkAndStreamsToTheViewer)
{
    NyxSharedPtr<KALOWebcamBroadcastPeerClient> peer(new KALOWebcamBroadcastPeerClient);
    peer->SetObserver(NyxWeakPtr<KALOWebcamBroadcastPeerClientObserver>(calls.get()));
    ASSERT_TRUE(peer->Connect(text(uploadServer.connectionString())));
    ASSERT_TRUE(acceptOn(uploadServer));
    ASSERT_TRUE(calls->waitFor("peer state 1"));
    EXPECT_EQ(calls->lines.front(), "peer state 2");
    ASSERT_TRUE(uploadServer.send(control(20, 2) + control(15, 9)));
    ASSERT_TRUE(calls->waitFor("isp 2"));
    EXPECT_EQ(readFrom(uploadServer, 13), control(15, 0));
    peer->SendImage(NyxSharedPtr<NyxBufferDataSource>(new NyxBufferDataSource("frame", 5)), 1);
    EXPECT_EQ(readFrom(uploadServer, 18), control(2, 1, "frame"));
    uploadServer.closeClient();
    ASSERT_TRUE(calls->waitFor("peer disconnect 0"));
}

TEST_F(KALOWebcamBroadcastPeerClientTest, ServesALinkTheViewerOpened)
{
    unsigned short port = 0;
    int const listener = loopback::listenOnLoopback(port);
    NyxSharedPtr<NyxNetworkConnection> viewer = NyxNetworkConnectionFactory::createConnection(typeid(NyxTCPConnection));
    NyxError error;
    viewer->connect(NyxTCPConnection::createConnectionString(NyxString::make("127.0.0.1"), port), 1, error);
    int const accepted = loopback::acceptOne(listener);
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(pumpUntil([&] { return viewer->isConnected() != 0; }));
    // The broadcaster side is the foundation connection here; the viewer side is the raw socket.
    NyxSharedPtr<KALOWebcamBroadcastPeerClient> peer(new KALOWebcamBroadcastPeerClient(viewer));
    peer->SetObserver(NyxWeakPtr<KALOWebcamBroadcastPeerClientObserver>(calls.get()));
    ASSERT_TRUE(peer->Connect(text("")));
    EXPECT_EQ(calls->lines, std::vector<std::string>{"peer state 1"});
    ASSERT_TRUE(loopback::sendAll(accepted, control(20, 1)));
    ASSERT_TRUE(calls->waitFor("isp 1"));
    ::close(accepted);
    ::close(listener);
}

TEST_F(KALOWebcamBroadcastPeerClientTest, ALinkThatNeverCameUpReportsReason20)
{
    NyxSharedPtr<KALOWebcamBroadcastPeerClient> peer(new KALOWebcamBroadcastPeerClient);
    peer->SetObserver(NyxWeakPtr<KALOWebcamBroadcastPeerClientObserver>(calls.get()));
    unsigned short port = 0;
    ::close(loopback::listenOnLoopback(port));  // a port nobody listens on
    peer->Connect(text("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(calls->waitFor("peer disconnect 20"));
}

}  // namespace
