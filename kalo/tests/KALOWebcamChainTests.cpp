// The webcam clients against each other: a broadcast client's frames through an image server to
// the viewer clients it admitted, and direct links between a broadcast peer client and a viewer
// peer client, opened from either side.
#include "kalo/Modules/WebCam/KALOWebcamBroadcastClient.h"
#include "kalo/Modules/WebCam/KALOWebcamViewerClient.h"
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

// What either side reported, a line each, the viewer's lines starting with its number.
std::vector<std::string> lines;
bool has(std::string const& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
bool waitFor(std::string const& line) { return pumpUntil([&] { return has(line); }); }
void add(unsigned viewer, std::string const& line) { lines.push_back(std::to_string(viewer) + " " + line); }

KALOWebcamViewerCallbacks const viewerCallbacks = [] {
    KALOWebcamViewerCallbacks c;
    c.onConnectionStateChanged = [](unsigned v, Service, int state) { add(v, "state " + std::to_string(state)); };
    c.onReceiveImage = [](unsigned v, Service, char const* bytes, int length, int type) {
        add(v, "image " + std::string(bytes, static_cast<size_t>(length)) + " " + std::to_string(type));
    };
    return c;
}();

KALOWebcamViewerPeerCallbacks const peerCallbacks = [] {
    KALOWebcamViewerPeerCallbacks c;
    c.onDisconnect = [](unsigned v, Service, int reason) { add(v, "disconnect " + std::to_string(reason)); };
    c.onReceiveImage = [](unsigned v, Service, char const* bytes, int length) {
        add(v, "image " + std::string(bytes, static_cast<size_t>(length)));
    };
    return c;
}();

class Broadcaster : public KALOWebcamBroadcastClientObserver, public KALOWebcamBroadcastPeerClientObserver {
public:
    void OnBroadcasterConnect() override {}
    void OnBroadcasterDisconnect(int reason) override { lines.push_back("broadcaster disconnect " + std::to_string(reason)); }
    void OnBroadcasterReadyToStreamData(NyxSharedPtr<KALOWebcamUplCfgJ2K>) override { lines.push_back("broadcaster ready"); }
    void OnBroadcasterConnectionStateChanged(int) override {}
    void OnBroadcasterAccessRequest(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void OnBroadcasterViewerCountChanged(int) override {}
    void OnBroadcasterAddViewer(NyxSharedPtr<KALOIdentity>) override {}
    void OnBroadcasterRemoveViewer(NyxSharedPtr<KALOIdentity>) override {}
    void OnBroadcasterEnablePeerAccess(NyxSharedPtr<NyxString>) override {}
    void OnBroadcasterUploadToPeerAddress() override {}
    void OnPeerBroadcasterViewerISP(int connectionClass) override { lines.push_back("isp " + std::to_string(connectionClass)); }
    void OnPeerBroadcasterDisconnect(int reason) override { lines.push_back("peer disconnect " + std::to_string(reason)); }
    void OnPeerBroadcasterConnectionStateChanged(int) override {}
};

NyxSharedPtr<NyxBufferDataSource> frameOf(std::string const& bytes)
{
    return NyxSharedPtr<NyxBufferDataSource>(new NyxBufferDataSource(bytes.data(), static_cast<int>(bytes.size())));
}

class KALOWebcamChainTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        lines.clear();
        ASSERT_TRUE(configServer.listening() && imageServer.listening());
    }

    bool serveUntil(std::string const& line)
    {
        return pumpUntil([&] {
            imageServer.serve();
            return has(line);
        });
    }
    void sendOn(std::string const& request, std::string const& config)
    {
        ASSERT_TRUE(webcam_test::sendOn(configServer, request, config, [](auto c) { return pumpUntil(c); }));
    }

    ScriptedServer configServer;
    ImageServer imageServer{1};
    NyxSharedPtr<Broadcaster> broadcaster{new Broadcaster};
};

TEST_F(KALOWebcamChainTest, AFrameGoesFromTheBroadcasterThroughTheImageServerToEachViewerByteForByte)
{
    NyxSharedPtr<KALOWebcamBroadcastClient> upload(new KALOWebcamBroadcastClient(NyxSharedPtr<NyxLogLogger>()));
    upload->SetObserver(NyxWeakPtr<KALOWebcamBroadcastClientObserver>(broadcaster.get()));
    upload->SetConfiguration(7, text("us"), KALOIdentity::make("anna"), text(""), text("tok"), text("Cam"), 2);
    ASSERT_TRUE(upload->Connect(text(configServer.connectionString())));
    sendOn("<RUPCFG>", uploadConfig("127.0.0.1", imageServer.port()));
    ASSERT_TRUE(serveUntil("broadcaster ready"));
    EXPECT_EQ(imageServer.connectText(), upload->connectText());

    std::vector<NyxSharedPtr<KALOWebcamViewerClient>> viewers;
    for (unsigned number : {1u, 2u}) {
        NyxSharedPtr<KALOWebcamViewerClient> viewer(new KALOWebcamViewerClient(NyxSharedPtr<NyxLogLogger>()));
        viewer->SetCallbacks(number, Service(), viewerCallbacks);
        viewer->SetConfiguration(7, text("de"), KALOIdentity::make("anna"), text(""), KALOIdentity::make("bob"), text("tok"), 2, 33);
        ASSERT_TRUE(viewer->Connect(text(configServer.connectionString())));
        sendOn("<RVWCFG>", viewerConfig("127.0.0.1", imageServer.port()));
        ASSERT_TRUE(serveUntil(std::to_string(number) + " state 4"));
        EXPECT_EQ(imageServer.requestTexts().back(), viewer->requestText());
        viewers.push_back(viewer);
    }
    ASSERT_EQ(imageServer.admitted(), 2);

    std::string frame(6144, '\0');
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(i * 131 + i / 256);
    lines.clear();
    upload->SendImage(frameOf(frame), 3);
    ASSERT_TRUE(serveUntil("1 image " + frame + " 1") && serveUntil("2 image " + frame + " 1"));
    ASSERT_EQ(imageServer.frames().size(), 1u);
    EXPECT_EQ(imageServer.frames()[0], control(2, 3, frame)) << "uploaded as sent";
    EXPECT_EQ(lines.size(), 2u) << "each viewer got the frame once";
}

// A direct link, opened by one side and accepted by the other through a foundation listener.
TEST_F(KALOWebcamChainTest, ADirectLinkCarriesTheViewersClassAndTheNewestFrameEitherWay)
{
    for (bool const broadcasterOpens : {true, false}) {
        SCOPED_TRACE(broadcasterOpens ? "the broadcaster opens" : "the viewer opens");
        lines.clear();
        NyxSharedPtr<NyxNetworkConnection> listener(new NyxTCPConnection);
        NyxError error;
        listener->bind(text("127.0.0.1:0"), 1, error);
        listener->listen(error);
        ASSERT_TRUE(listener->localConnectionString());

        NyxSharedPtr<KALOWebcamBroadcastPeerClient> sender;
        NyxSharedPtr<KALOWebcamViewerPeerClient> receiver;
        if (broadcasterOpens) {
            sender = NyxSharedPtr<KALOWebcamBroadcastPeerClient>(new KALOWebcamBroadcastPeerClient);
            ASSERT_TRUE(sender->Connect(listener->localConnectionString()));
        } else {
            receiver = NyxSharedPtr<KALOWebcamViewerPeerClient>(new KALOWebcamViewerPeerClient);
            receiver->SetCallbacks(9, Service(), peerCallbacks);
            ASSERT_TRUE(receiver->Connect(listener->localConnectionString(), 3));
        }
        NyxSharedPtr<NyxNetworkConnection> accepted;
        ASSERT_TRUE(pumpUntil([&] {
            NyxError again;
            accepted = listener->accept(again);
            return bool(accepted);
        }));
        if (broadcasterOpens) {
            receiver = NyxSharedPtr<KALOWebcamViewerPeerClient>(new KALOWebcamViewerPeerClient(accepted));
            receiver->SetCallbacks(9, Service(), peerCallbacks);
            ASSERT_TRUE(receiver->Connect(text(""), 3));
        } else {
            sender = NyxSharedPtr<KALOWebcamBroadcastPeerClient>(new KALOWebcamBroadcastPeerClient(accepted));
            ASSERT_TRUE(sender->Connect(text("")));
        }
        sender->SetObserver(NyxWeakPtr<KALOWebcamBroadcastPeerClientObserver>(broadcaster.get()));
        ASSERT_TRUE(waitFor("isp 3"));

        // Written before the viewer's side runs, the three frames reach it in one read.
        for (std::string const frame : {"one", "two", "three"})
            sender->SendImage(frameOf(frame), 1);
        ASSERT_TRUE(waitFor("9 image three"));
        EXPECT_FALSE(has("9 image one") || has("9 image two"));
        sender->SendImage(frameOf(std::string(6144, 'f')), 2);
        ASSERT_TRUE(waitFor("9 image " + std::string(6144, 'f')));

        sender->Disconnect();
        ASSERT_TRUE(waitFor("9 disconnect 0"));
        listener->shutdown();
    }
}

}  // namespace
