// The webcam service signed in as "alice" on a service whose client keeps the requests: tokens are
// answered by hand, and the broadcast and viewings go through the test webcam servers on loopback.
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/WebCam/KALOWebcamService.h"
#include "kalo/tests/ModuleTestSupport.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/kalo/KaloWebcamServers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace webcam_test;
using module_test::CapturingClient;
using module_test::Fields;
using module_test::fieldsOf;
using net_test::pumpUntil;

// Both observers append their callbacks here as text, in the order they arrive, and the tests wait
// for or look up whole lines. SetUp empties it, and a test that runs several rounds must empty it
// again, or a line from an earlier round would satisfy a later check.
std::vector<std::string> lines;
// Matches a complete line anywhere since the last clear, so it proves that something was reported
// but not when or how often.
bool has(std::string const& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

// Logs the callbacks that the tests wait on or check. The others are empty because the interface
// wants them, so a wait on one of those needs a line pushed there first.
class BroadcastObserver : public KALOWebcamBroadcastObserver {
public:
    void OnConnectionStateChanged(int state) override { lines.push_back("state " + std::to_string(state)); }
    void OnBroadcastConnectFailed(int) override {}
    void OnDisconnect(int) override {}
    void OnPromptUserForViewRequest(NyxSharedPtr<KALOIdentity>) override {}
    void OnViewerCountChanged(int count) override { lines.push_back("count " + std::to_string(count)); }
    void OnViewerAdded(NyxSharedPtr<KALOIdentity>) override {}
    void OnViewerRemoved(NyxSharedPtr<KALOIdentity>) override {}
    void OnSuperModeChanged(int on) override { lines.push_back("super " + std::to_string(on)); }
    void OnP2PStatusChanged(int direct) override { lines.push_back("direct " + std::to_string(direct)); }
    void OnPaused() override {}
    void OnUnpaused() override {}
    void OnBroadcastRateChanged(double fps, double bytes) override
    {
        // std::to_string prints a double with six decimals. A frame every 10666 ms is 1000 / 10666
        // = 0.0937559 per second, which appears as 0.093756.
        lines.push_back("rate " + std::to_string(fps) + " " + std::to_string(bytes));
    }
    void OnReadyToSendImages() override { lines.push_back("ready"); }
    void OnBroadcastAskPermission(NyxSharedPtr<KALOIdentity>) override {}
    void OnInvitationSuccess(NyxSharedPtr<KALOIdentity>, int) override {}
    void OnInvitationDeclined(NyxSharedPtr<KALOIdentity>) override {}
};

class ViewerObserver : public KALOWebcamViewerObserver {
public:
    // Kept per observer, in order of arrival. Viewings that share one observer also share this
    // list.
    std::vector<std::string> frames;
    void OnConnectionStateChanged(int state) override { lines.push_back("viewer state " + std::to_string(state)); }
    void OnViewerConnectFailed(int) override {}
    void OnDisconnect(int reason) override { lines.push_back("viewer disconnect " + std::to_string(reason)); }
    void OnReceiveImage(char const* bytes, int length, int type, int direct) override
    {
        // Built with the length, because the bytes are binary and may hold zeros that would end a
        // C string early.
        frames.emplace_back(bytes, static_cast<std::size_t>(length));
        lines.push_back("image " + std::to_string(type) + " " + std::to_string(direct));
    }
    void OnUpdateSuperState(int on) override { lines.push_back("viewer super " + std::to_string(on)); }
    void OnUpdateP2PStatus(int status) override { lines.push_back("viewer direct " + std::to_string(status)); }
};

NyxSharedPtr<NyxBufferDataSource> frameOf(std::string const& bytes)
{
    return NyxSharedPtr<NyxBufferDataSource>(new NyxBufferDataSource(bytes.data(), static_cast<int>(bytes.size())));
}

// Makes bytes in which a lost, repeated or shifted piece shows up. 131 is odd, so the 256 values
// in a block all differ, and i / 256 moves the pattern on by one per block: with seed 0, byte 0 is
// 0, byte 1 is 131 and byte 256 is 1. A negative seed wraps: -3 adds 253 to each byte.
std::string patterned(std::size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 256 + static_cast<std::size_t>(seed));
    return bytes;
}

// A plain TCP connection to the port from the given loopback address.
int connectFrom(char const* source, int port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0 here, so bind fixes just the source address and the system picks the port.
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The same structure now becomes the destination, with the caller's port and 127.0.0.1.
    address.sin_port = htons(static_cast<unsigned short>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it; -1 means that the bind or the connect failed.
    return fd;
}

// Holds the service under test, its two observers and both servers. An operation goes through a
// fixed order: start it, answer its token by hand, serve the configuration record, then pump until
// the observer reports that the image connection is up. startBroadcast and startViewing do just
// that.
class KALOWebcamServiceTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        lines.clear();
        ASSERT_TRUE(configServer.listening() && imageServer.listening());
        protocol->setIdentity(alice);
        protocol->setClient(client);
        protocol->setConnectionState(PrlS_Online);
        webcams->Initialize(protocol);
        // Configuration connections go to the test server's port. Peer port 0 lets the system
        // choose where the broadcast listens, so tests read the real port from peerListener().
        webcams->setServerPort(configServer.port());
        webcams->setPeerPort(0);
        // Drops what the setup itself sent, so the first tokenRequests() call sees requests made
        // by the test alone.
        client->sent.clear();
    }
    void TearDown() override
    {
        webcams->StopBroadcaster();
        protocol->setClient({});
        NetworkTest::TearDown();
    }

    // The token requests sent since the last call, as their fields.
    std::vector<Fields> tokenRequests()
    {
        std::vector<Fields> out;
        for (auto const& m : client->sent)
            if (m->header.service == 80)
                out.push_back(fieldsOf(m));
        // Clears messages of other services too, so a later empty result means that no token
        // request was sent since this call.
        client->sent.clear();
        return out;
    }
    void answerToken(std::string const& user, std::string const& token)
    {
        // The answer names the signed-in user and not the one to be watched, so nothing in it
        // tells which operation it belongs to; the order of the requests has to. Field 102 keeps
        // the following connection on loopback.
        protocol->onReceiveMessage(module_test::incoming(80, 1, {{5, user}, {61, token}, {102, "127.0.0.1"}}));
    }
    bool serveUntil(std::string const& line)
    {
        // Client and image server take turns on this thread. Pumping alone would not call serve(),
        // and the client could wait for a reply until the timeout.
        return pumpUntil([&] {
            imageServer.serve();
            return has(line);
        });
    }
    void sendOn(std::string const& request, std::string const& config)
    {
        // A failed ASSERT in a helper leaves that helper and not the test, which then goes on with
        // its next statement.
        ASSERT_TRUE(webcam_test::sendOn(configServer, request, config, [](auto c) { return pumpUntil(c); }));
    }
    // A program from another address than the one the server named is closed, and the listener
    // keeps waiting for its owner's peer.
    void expectIntruderRefused(int port, int owner)
    {
        int const intruder = connectFrom("127.0.0.1", port);
        ASSERT_GE(intruder, 0);
        char byte;
        // recv returns 0 once the other end has closed in order. While the connection is open and
        // silent, MSG_DONTWAIT makes it return -1, so the pump keeps running instead of blocking.
        EXPECT_TRUE(pumpUntil([&] { return ::recv(intruder, &byte, 1, MSG_DONTWAIT) == 0; })) << "closed";
        ::close(intruder);
        EXPECT_EQ(webcams->peerListenerOwner(), owner) << "still waiting";
    }
    void startBroadcast()
    {
        ASSERT_EQ(webcams->StartBroadcaster(alice, NyxString::make("Cam"), 240, 320, broadcaster), 1);
        answerToken("alice", "up");
        sendOn("<RUPCFG>", uploadConfig("127.0.0.1", imageServer.port()));
        // Frames may be sent from here on: "ready" comes from the callback that opens the
        // broadcast for images.
        ASSERT_TRUE(serveUntil("ready"));
    }
    void startViewing()
    {
        ASSERT_EQ(webcams->StartViewerForUser(alice, bob, viewer), 1);
        answerToken("alice", "down");
        sendOn("<RVWCFG>", viewerConfig("127.0.0.1", imageServer.port()));
        ASSERT_TRUE(serveUntil("viewer state 4"));
    }

    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
    NyxSharedPtr<KALOIdentity> bob = KALOIdentity::make("bob");
    NyxSharedPtr<KALOService> protocol{new KALOService(new KALOConfigurationDatabaseUniversal)};
    NyxSharedPtr<CapturingClient> client{new CapturingClient};
    NyxSharedPtr<KALOWebcamService> webcams{new KALOWebcamService(2)};
    NyxSharedPtr<BroadcastObserver> broadcaster{new BroadcastObserver};
    NyxSharedPtr<ViewerObserver> viewer{new ViewerObserver};
    ScriptedServer configServer;
    ImageServer imageServer{1};
};

// Three operations start at once, but one request goes out, and each answer releases the next. The
// order of starting is therefore the order of the tokens: bob, the broadcast, carol.
TEST_F(KALOWebcamServiceTest, OneTokenRequestIsOutstandingAndAnswersGoToTheOperationsInOrder)
{
    NyxSharedPtr<KALOIdentity> const carol = KALOIdentity::make("carol");
    ASSERT_EQ(webcams->StartViewerForUser(alice, bob, viewer), 1);
    ASSERT_EQ(webcams->StartBroadcaster(alice, NyxString::make("Cam"), 240, 320, broadcaster), 1);
    ASSERT_EQ(webcams->StartViewerForUser(alice, carol, viewer), 1);
    EXPECT_EQ(tokenRequests(), (std::vector<Fields>{{{1, "alice"}, {5, "bob"}}}));

    answerToken("alice", "t1");
    EXPECT_EQ(webcams->GetViewMaster(3).get(), viewer.get()) << "the first viewing is view 3";
    EXPECT_EQ(tokenRequests(), (std::vector<Fields>{{{1, "alice"}}})) << "the broadcast's turn";
    // A second viewing of the same user returns 0 and takes no place in the queue, as carol's
    // request after the next answer shows.
    EXPECT_EQ(webcams->StartViewerForUser(alice, bob, viewer), 0) << "bob is watched";
    EXPECT_TRUE(tokenRequests().empty());

    answerToken("alice", "t2");
    EXPECT_EQ(tokenRequests(), (std::vector<Fields>{{{1, "alice"}, {5, "carol"}}}));
    answerToken("alice", "t3");
    EXPECT_EQ(webcams->GetViewMaster(4).get(), viewer.get());
    EXPECT_TRUE(tokenRequests().empty());

    answerToken("alice", "stray");  // nobody waits: nothing starts, the next operation asks again
    ASSERT_EQ(webcams->StartViewerForUser(alice, KALOIdentity::make("dave"), viewer), 1);
    EXPECT_EQ(tokenRequests(), (std::vector<Fields>{{{1, "alice"}, {5, "dave"}}}));
    answerToken("alice", "t4");
    // bob's viewing has id 3 and carol's 4, so dave's is 5: neither the broadcast nor the stray
    // token used up a view id.
    EXPECT_TRUE(webcams->GetViewMaster(5)) << "ids are never reused";
    webcams->StopViewerForUser(bob);
    EXPECT_FALSE(webcams->GetViewMaster(3));
}

TEST_F(KALOWebcamServiceTest, FramesReachTheViewerByteForByteInOrderAndAnOversizedOneIsDropped)
{
    // Sent before there is a broadcast. The frame must vanish instead of being kept, or it would
    // arrive first and upset both comparisons at the end.
    webcams->SendVideoFrame(frameOf("early"), 240, 320);
    startBroadcast();
    // width 320 over scale 100, cost 10, 2000 bytes, class 2 at rate 3: 6400 bytes every 10666 ms
    EXPECT_TRUE(has("rate 0.093756 6400.000000"));
    startViewing();
    std::vector<std::string> sent;
    for (int i = 0; i < 3; ++i) {
        // The sizes are 6144, 7144 and 8144, so frames that changed places would differ in length
        // as well as in content.
        sent.push_back(patterned(6144 + static_cast<std::size_t>(i) * 1000, i));
        webcams->SendVideoFrame(frameOf(sent.back()), 240, 320);
    }
    // 60000 bytes is one above the largest payload. The 59999 bytes sent next show both that the
    // limit itself passes and that the dropped frame does not disturb the one behind it.
    webcams->SendVideoFrame(frameOf(patterned(60000, 9)), 240, 320);
    sent.push_back(patterned(59999, 7));
    webcams->SendVideoFrame(frameOf(sent.back()), 240, 320);
    ASSERT_TRUE(pumpUntil([&] {
        imageServer.serve();
        // Four frames are expected. With >= an unexpected extra frame ends the wait too and then
        // fails the comparison, instead of running into the timeout.
        return viewer->frames.size() >= sent.size();
    }));
    EXPECT_TRUE(viewer->frames == sent);
    EXPECT_TRUE(has("image 1 0"));
    EXPECT_EQ(imageServer.frames().size(), sent.size()) << "nothing before the acknowledgement, nothing oversized";
}

// The broadcast's listener waits for the viewer that the server named; another program that comes
// first is closed and the viewer still gets the link.
TEST_F(KALOWebcamServiceTest, TheDirectLinkListenerTakesOnlyTheNamedViewer)
{
    startBroadcast();
    // Calls the handler directly with the viewer's address. Elsewhere the same step is set off by
    // the server's control(19, 0, "i=...") record.
    webcams->OnBroadcasterEnablePeerAccess(NyxString::make("127.0.0.2"));
    // The owner is 1 for the broadcast, a view's id for a viewing, and 0 when the listener waits
    // for nobody.
    ASSERT_EQ(webcams->peerListenerOwner(), 1);
    int const port = webcams->peerListener()->getPort();
    expectIntruderRefused(port, 1);

    int const peer = connectFrom("127.0.0.2", port);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(pumpUntil([&] { return webcams->peerListenerOwner() == 0; }));
    EXPECT_TRUE(loopback::sendAll(peer, control(3, 1)));  // the viewer's class
    ::close(peer);
}

// No viewer came within the wait: the listener closes and the broadcast goes on over the server.
TEST_F(KALOWebcamServiceTest, TheListenerClosesWhenNoViewerConnectedWithinTheWait)
{
    // Must exist before the listener opens, so that its wait is measured on this clock and not in
    // real time.
    ManualTimerClock clock;
    startBroadcast();
    webcams->OnBroadcasterEnablePeerAccess(NyxString::make("127.0.0.2"));
    ASSERT_TRUE(webcams->peerListener()->isListening());
    // The two steps bracket the wait: it must still run at 14900 ms and be over at 15100 ms.
    // settleTimers() lets due timers run before each look.
    clock.advance(std::chrono::milliseconds(14900));
    ASSERT_TRUE(net_test::settleTimers());
    EXPECT_EQ(webcams->peerListenerOwner(), 1);
    clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(net_test::settleTimers());
    EXPECT_EQ(webcams->peerListenerOwner(), 0);
    EXPECT_FALSE(webcams->peerListener()->isListening());
    EXPECT_TRUE(webcams->IsBroadcasting());
}

// The viewer's direct link to the broadcaster never comes up: the viewer listens instead and asks
// the server to have the broadcaster connect; only the broadcaster's address gets in, and the
// frames then come over the link.
TEST_F(KALOWebcamServiceTest, AViewerWhoseLinkNeverCameUpListensForTheBroadcaster)
{
    startViewing();
    // Both ports change after startViewing(), because that needs the real configuration port.
    webcams->setPeerPort(1);    // the broadcaster's side refuses
    webcams->setServerPort(0);  // where the viewer listens: a port the system picks
    ASSERT_TRUE(imageServer.sendToViewers(control(19, 0, "i=127.0.0.2")));
    ASSERT_TRUE(serveUntil("viewer direct 3"));
    EXPECT_TRUE(has("viewer direct 2"));
    // 3 is the id of the first viewing, so the listener now waits on behalf of this view.
    ASSERT_EQ(webcams->peerListenerOwner(), 3);
    ASSERT_TRUE(pumpUntil([&] {
        imageServer.serve();
        return !imageServer.controls().empty();
    }));
    EXPECT_EQ(imageServer.controls().back(), control(23, 1)) << "the request for the reverse link";

    int const port = webcams->peerListener()->getPort();
    expectIntruderRefused(port, 3);

    // Comes from the address that the server's "i=" text named, which is what separates it from
    // the intruder before.
    int const broadcasterPeer = connectFrom("127.0.0.2", port);
    ASSERT_GE(broadcasterPeer, 0);
    ASSERT_TRUE(pumpUntil([&] { return has("viewer direct 1"); }));
    EXPECT_EQ(webcams->peerListenerOwner(), 0);
    EXPECT_EQ(loopback::readExactly(broadcasterPeer, 13), control(20, 2)) << "the viewer's class";
    ASSERT_TRUE(loopback::sendAll(broadcasterPeer, control(2, 0, "direct frame")));
    // The last figure tells the route: 1 is the direct link, 0 would be the image server.
    ASSERT_TRUE(pumpUntil([&] { return has("image 1 1"); }));
    EXPECT_EQ(viewer->frames.back(), "direct frame");
    ::close(broadcasterPeer);
}

// Super mode with the one viewer on the broadcast's direct link, by the viewer's class, whether
// the server allows super mode, and the broadcaster's own class.
TEST_F(KALOWebcamServiceTest, SuperModeFollowsTheDirectViewersClassWhereTheServerAllowsIt)
{
    struct Row {
        int viewerClass;
        char superAllowed;
        int ownClass;
        bool super;
    };
    // With a 0 in the configuration byte and own class 2, viewer classes 1 and 7 give super mode,
    // while 0 and -3 do not. With a 1 there, own classes 1 and 2 give none, and the row with own
    // class 0 does.
    Row const rows[] = {{1, 1, 2, false}, {2, 1, 2, false}, {2, 1, 1, false}, {1, 0, 2, true},
                        {2, 1, 0, true},  {7, 0, 2, true},  {0, 0, 2, false}, {-3, 0, 2, false}};
    for (Row const& row : rows) {
        SCOPED_TRACE("viewer class " + std::to_string(row.viewerClass) + " allowed " + std::to_string(row.superAllowed) +
                     " own class " + std::to_string(row.ownClass));
        // Every row looks for "super 1" in the whole log, so a line left from the row before would
        // break the rows that expect none.
        lines.clear();
        webcams->setConnectionClass(row.ownClass);
        std::string config = uploadConfig("127.0.0.1", imageServer.port());
        // Overwrites one byte of the record before it is served; the rest stays as uploadConfig()
        // made it.
        config[26] = row.superAllowed;
        ASSERT_EQ(webcams->StartBroadcaster(alice, NyxString::make("Cam"), 240, 320, broadcaster), 1);
        answerToken("alice", "up");
        sendOn("<RUPCFG>", config);
        ASSERT_TRUE(serveUntil("ready"));

        // A viewer joins: the broadcaster wishes for super mode; the server offers the direct link.
        std::size_t const controls = imageServer.controls().size();
        ASSERT_TRUE(imageServer.sendToBroadcaster(control(12, 0, "bob") + control(5, 1) + control(19, 0, "i=127.0.0.2")));
        ASSERT_TRUE(pumpUntil([&] {
            imageServer.serve();
            return imageServer.controls().size() > controls && webcams->peerListenerOwner() == 1;
        }));
        // The server keeps the records of earlier rows, so the first new one is found at the count
        // taken before the viewer joined.
        EXPECT_EQ(imageServer.controls()[controls], control(22, 1));
        int const peer = connectFrom("127.0.0.2", webcams->peerListener()->getPort());
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(loopback::sendAll(peer, control(20, row.viewerClass)));
        ASSERT_TRUE(pumpUntil([&] { return webcams->peerListenerOwner() == 0; }));
        // The listener lets go once the viewer is accepted; the connected state is awaited
        // separately, so that super mode is looked at after it.
        ASSERT_TRUE(pumpUntil([&] { return webcams->peerViewerConnected() == 1; }));
        EXPECT_EQ(webcams->superMode(), row.super ? 1 : 0);
        EXPECT_EQ(has("super 1"), row.super);

        // The next frame goes over the link.
        std::string const frame = patterned(6144, row.viewerClass);
        webcams->SendVideoFrame(frameOf(frame), 240, 320);
        EXPECT_TRUE(has("direct 1"));
        std::string const header = loopback::readExactly(peer, 13);
        ASSERT_EQ(header.size(), 13u);
        EXPECT_EQ(header[8], 2) << "an image record";
        // The payload length is taken from the header just read, so a wrong length fails here as
        // well as wrong bytes.
        EXPECT_EQ(loopback::readExactly(peer, lengthOf(header)), frame);
        ::close(peer);
        // Ends this row's broadcast, so that the next StartBroadcaster() begins afresh with
        // another class and configuration.
        webcams->StopBroadcaster();
    }
}

// The server asks the broadcaster to connect to its viewer instead: the listener closes and the
// frames go over the link the broadcaster opened.
TEST_F(KALOWebcamServiceTest, TheBroadcasterConnectsToTheViewerWhenTheServerAsks)
{
    startBroadcast();
    unsigned short viewerPort = 0;
    int const viewerListener = loopback::listenOnLoopback(viewerPort);
    ASSERT_GE(viewerListener, 0);
    ASSERT_TRUE(imageServer.sendToBroadcaster(control(5, 1) + control(19, 0, "i=127.0.0.1")));
    ASSERT_TRUE(pumpUntil([&] {
        imageServer.serve();
        return webcams->peerListenerOwner() == 1;
    }));
    // Changed after the listener is up: before that, the port is the one to listen on, and this
    // one is already taken by the test's own socket. From here it is where the broadcaster
    // connects to.
    webcams->setPeerPort(viewerPort);
    ASSERT_TRUE(imageServer.sendToBroadcaster(control(23, 1)));
    ASSERT_TRUE(pumpUntil([&] {
        imageServer.serve();
        // A pending connection makes a listening socket readable. The zero timeout keeps the check
        // from blocking the loop that has to make the connection.
        return loopback::waitReadable(viewerListener, 0);
    }));
    EXPECT_EQ(webcams->peerListenerOwner(), 0);
    EXPECT_FALSE(webcams->peerListener()->isListening());
    int const viewerPeer = loopback::acceptOne(viewerListener);
    ::close(viewerListener);
    ASSERT_GE(viewerPeer, 0);
    ASSERT_TRUE(loopback::sendAll(viewerPeer, control(20, 2)));
    ASSERT_TRUE(pumpUntil([&] { return webcams->peerViewerConnected() == 1; }));

    std::string const frame = patterned(6144, 5);
    webcams->SendVideoFrame(frameOf(frame), 240, 320);
    EXPECT_TRUE(has("direct 1"));
    // Reads the 13 header bytes and the frame together, then compares what follows the header.
    EXPECT_EQ(loopback::readExactly(viewerPeer, 13 + frame.size()).substr(13), frame);
    ::close(viewerPeer);
}

}  // namespace
