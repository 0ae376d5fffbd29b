// Webcam frames of 6 KiB between two webcam services: from SendVideoFrame on the broadcasting one
// through the test image server to OnReceiveImage on the viewing one, beside a bare TCP client
// pushing the same records through the same server to another that reads them; and the latency
// of one frame over a direct link between the two peer clients, beside a bare TCP pipe carrying
// the same bytes.
#include "kalo/Modules/WebCam/KALOWebcamService.h"
#include "kalo/Service/KALOService.h"
#include "kalo/bench/KaloBenchSupport.h"
#include "testing/kalo/KaloWebcamServers.h"

#include <fcntl.h>

#include <vector>

namespace {

using namespace kalo_bench;
using namespace webcam_test;
constexpr int s_frameSize = 6 * 1024;
char const* const s_throughServer = "webcam 6 KiB frames/s, service to service through the image server vs bare TCP clients";
char const* const s_directLatency = "webcam 6 KiB frame latency over the direct link vs a bare TCP pipe, median";

// The services' frames are all 'f', the bare clients' all 'b': each viewer counts only its own
// side's, since the image server passes every frame to every viewer.
std::string const s_frame(s_frameSize, 'f');
std::string const s_bareFrame(s_frameSize, 'b');

// Turns the run loop without waiting and serves the image server until the condition holds;
// false after ten seconds.
template <class Condition>
bool serveUntil(ImageServer* server, Condition condition)
{
    auto loop = HostRunLoop::current();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        loop->dispatch();
        if (server)
            server->serve();
    }
    return true;
}

class Broadcast : public KALOWebcamBroadcastObserver {
public:
    bool ready = false;
    void OnConnectionStateChanged(int) override {}
    void OnBroadcastConnectFailed(int) override {}
    void OnDisconnect(int) override {}
    void OnPromptUserForViewRequest(NyxSharedPtr<KALOIdentity>) override {}
    void OnViewerCountChanged(int) override {}
    void OnViewerAdded(NyxSharedPtr<KALOIdentity>) override {}
    void OnViewerRemoved(NyxSharedPtr<KALOIdentity>) override {}
    void OnSuperModeChanged(int) override {}
    void OnP2PStatusChanged(int) override {}
    void OnPaused() override {}
    void OnUnpaused() override {}
    void OnBroadcastRateChanged(double, double) override {}
    void OnReadyToSendImages() override { ready = true; }
    void OnBroadcastAskPermission(NyxSharedPtr<KALOIdentity>) override {}
    void OnInvitationSuccess(NyxSharedPtr<KALOIdentity>, int) override {}
    void OnInvitationDeclined(NyxSharedPtr<KALOIdentity>) override {}
};

class Viewing : public KALOWebcamViewerObserver {
public:
    int admitted = 0;
    long long frames = 0;
    void OnConnectionStateChanged(int state) override { admitted += state == 4; }
    void OnViewerConnectFailed(int) override {}
    void OnDisconnect(int) override {}
    void OnReceiveImage(char const* bytes, int length, int, int) override { frames += length == s_frameSize && bytes[0] == 'f'; }
    void OnUpdateSuperState(int) override {}
    void OnUpdateP2PStatus(int) override {}
};

// A broadcasting service and a viewing one, each given its token by hand, both through the
// configuration server to the image server.
class ServicePair {
public:
    ServicePair()
    {
        for (auto const& service : {broadcaster, viewer}) {
            service->Initialize(NyxSharedPtr<KALOService>());
            service->setServerPort(configServer.port());
        }
        auto const alice = KALOIdentity::make("alice");
        auto const bob = KALOIdentity::make("bob");
        auto const farm = NyxString::make("127.0.0.1");
        broadcaster->StartBroadcaster(alice, NyxString::make("Cam"), 240, 320, broadcast);
        broadcaster->OnReceiveWebcamToken(NyxString::make("up"), alice, farm);
        auto const pump = [this](auto condition) { return serveUntil(&imageServer, condition); };
        m_ok = sendOn(configServer, "<RUPCFG>", uploadConfig("127.0.0.1", imageServer.port()), pump) &&
               pump([&] { return broadcast->ready; });
        viewer->StartViewerForUser(bob, alice, viewing);
        viewer->OnReceiveWebcamToken(NyxString::make("down"), bob, farm);
        m_ok = m_ok && sendOn(configServer, "<RVWCFG>", viewerConfig("127.0.0.1", imageServer.port()), pump) &&
               pump([&] { return viewing->admitted > 0; });
    }
    ~ServicePair()
    {
        broadcaster->StopBroadcaster();
        viewer->StopViewerForUser(KALOIdentity::make("alice"));
    }
    bool connected() const { return m_ok; }
    bool once()
    {
        long long const before = viewing->frames;
        broadcaster->SendVideoFrame(m_frame, 240, 320);
        return serveUntil(&imageServer, [&] { return viewing->frames > before; });
    }

    bool const m_started = (startRunLoop(), true);
    ScriptedServer configServer;
    ImageServer imageServer{1};

private:
    NyxSharedPtr<KALOWebcamService> broadcaster{new KALOWebcamService(2)};
    NyxSharedPtr<KALOWebcamService> viewer{new KALOWebcamService(2)};
    NyxSharedPtr<Broadcast> broadcast{new Broadcast};
    NyxSharedPtr<Viewing> viewing{new Viewing};
    NyxSharedPtr<NyxBufferDataSource> m_frame{new NyxBufferDataSource(s_frame.data(), s_frameSize)};
    bool m_ok = false;
};

int connectTo(unsigned short port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly `count` bytes from a non-blocking socket, turning `serve` while it waits.
template <class Serve>
bool readAll(int socket, std::string& into, std::size_t count, Serve serve)
{
    into.clear();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char bytes[16384];
    while (into.size() < count) {
        ssize_t const n = ::recv(socket, bytes, std::min(sizeof bytes, count - into.size()), MSG_DONTWAIT);
        if (n > 0)
            into.append(bytes, static_cast<std::size_t>(n));
        else if (n == 0 || std::chrono::steady_clock::now() > deadline)
            return false;
        else
            serve();
    }
    return true;
}

// A bare uploader and a bare viewer on the same image server, writing and reading its records.
class BareClients {
public:
    explicit BareClients(ImageServer& server) : m_server(server)
    {
        m_uploader = connectTo(server.port());
        m_viewer = connectTo(server.port());
        std::string answer;
        auto const serve = [this] { m_server.serve(); };
        m_ok = m_uploader >= 0 && m_viewer >= 0 && loopback::sendAll(m_uploader, "<SNDIMG>" + control(1, 0, "u=carol")) &&
               readAll(m_uploader, answer, 4, serve) && loopback::sendAll(m_viewer, "<REQIMG>" + fixedLength("u=dave")) &&
               readAll(m_viewer, answer, 13, serve);
    }
    ~BareClients()
    {
        ::close(m_uploader);
        ::close(m_viewer);
    }
    bool connected() const { return m_ok; }
    bool once()
    {
        return loopback::sendAll(m_uploader, m_record) && readRecord();
    }

private:
    bool readRecord()
    {
        auto const serve = [this] { m_server.serve(); };
        for (;;) {
            if (!readAll(m_viewer, m_header, 13, serve) || !readAll(m_viewer, m_payload, lengthOf(m_header), serve))
                return false;
            if (m_payload == s_bareFrame)
                return true;
        }
    }

    ImageServer& m_server;
    int m_uploader = -1;
    int m_viewer = -1;
    bool m_ok = false;
    std::string const m_record = control(2, 1, s_bareFrame);
    std::string m_header;
    std::string m_payload;
};

void framesThroughTheServer(benchmark::State& state)
{
    ServicePair ours;
    BareClients peer(ours.imageServer);
    bool ok = ours.connected() && peer.connected();
    benchpairs::takeTurns(state, s_throughServer, "frames/s", 1, [&] { ok = ok && ours.once(); },
                          [&] { ok = ok && peer.once(); });
    if (!ok)
        state.SkipWithError("no connection or a frame did not arrive");
}

// ---- the direct link

// The frames the direct link's viewer received (its callbacks carry no context of their own).
long long directFrames = 0;

KALOWebcamViewerPeerCallbacks const peerCallbacks = [] {
    KALOWebcamViewerPeerCallbacks callbacks;
    callbacks.onReceiveImage = [](unsigned, NyxWeakPtr<KALOWebcamService>, char const*, int length) {
        directFrames += length == s_frameSize;
    };
    return callbacks;
}();

class DirectLink {
public:
    DirectLink()
    {
        NyxError error;
        m_listener->bind(NyxString::make("127.0.0.1:0"), 1, error);
        m_listener->listen(error);
        m_sender->Connect(m_listener->localConnectionString());
        NyxSharedPtr<NyxNetworkConnection> accepted;
        serveUntil(nullptr, [&] {
            NyxError again;
            accepted = m_listener->accept(again);
            return bool(accepted);
        });
        if (!accepted)
            return;
        m_receiver = NyxSharedPtr<KALOWebcamViewerPeerClient>(new KALOWebcamViewerPeerClient(accepted));
        m_receiver->SetCallbacks(3, NyxWeakPtr<KALOWebcamService>(), peerCallbacks);
        // The link is up once a frame gets through; the sender drops those it is given before.
        m_ok = m_receiver->Connect(NyxString::make(""), 2) != 0 && serveUntil(nullptr, [&] {
                   m_sender->SendImage(m_frame, 1);
                   return directFrames > 0;
               });
    }
    ~DirectLink()
    {
        m_sender->Disconnect();
        if (m_receiver)
            m_receiver->Disconnect();
        m_listener->shutdown();
    }
    bool connected() const { return m_ok; }
    // Seconds from sending a frame to its arrival; negative when it did not come.
    double once()
    {
        long long const before = directFrames;
        auto const start = std::chrono::steady_clock::now();
        m_sender->SendImage(m_frame, 1);
        if (!serveUntil(nullptr, [&] { return directFrames > before; }))
            return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    bool const m_started = (startRunLoop(), true);
    NyxSharedPtr<NyxNetworkConnection> m_listener{new NyxTCPConnection};
    NyxSharedPtr<KALOWebcamBroadcastPeerClient> m_sender{new KALOWebcamBroadcastPeerClient};
    NyxSharedPtr<KALOWebcamViewerPeerClient> m_receiver;
    NyxSharedPtr<NyxBufferDataSource> m_frame{new NyxBufferDataSource(s_frame.data(), s_frameSize)};
    bool m_ok = false;
};

class BarePipe {
public:
    BarePipe()
    {
        unsigned short port = 0;
        int const listener = loopback::listenOnLoopback(port);
        m_writer = connectTo(port);
        m_reader = loopback::acceptOne(listener);
        ::close(listener);
    }
    ~BarePipe()
    {
        ::close(m_writer);
        ::close(m_reader);
    }
    bool connected() const { return m_writer >= 0 && m_reader >= 0; }
    double once()
    {
        auto const start = std::chrono::steady_clock::now();
        if (!loopback::sendAll(m_writer, m_record) || !readAll(m_reader, m_read, m_record.size(), [] {}))
            return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    int m_writer = -1;
    int m_reader = -1;
    std::string const m_record = control(2, 1, s_frame);
    std::string m_read;
};

void directLinkLatency(benchmark::State& state)
{
    DirectLink ours;
    BarePipe peer;
    if (!ours.connected() || !peer.connected()) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> link, pipe;
    for (auto _ : state) {
        double const overLink = ours.once();
        double const overPipe = peer.once();
        if (overLink < 0 || overPipe < 0) {
            state.SkipWithError("a frame did not arrive");
            return;
        }
        link.push_back(overLink);
        pipe.push_back(overPipe);
    }
    benchpairs::recordLatency(s_directLatency, benchpairs::Side::Ours, link, 0.5);
    benchpairs::recordLatency(s_directLatency, benchpairs::Side::Peer, pipe, 0.5);
}

}  // namespace

BENCHMARK(framesThroughTheServer)->UseRealTime();
BENCHMARK(directLinkLatency)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime();
