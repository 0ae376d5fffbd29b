// "ImageData" records of 6 KiB from one webcam transport to another over loopback, beside a bare
// TCP socket pair writing the same 13-byte headers and payloads and reading them back with poll.
#include "kalo/Modules/WebCam/KALOWebcamTransport.h"
#include "kalo/bench/KaloBenchSupport.h"
#include "testing/socks/LoopbackSockets.h"

#include <fcntl.h>

namespace {

using namespace kalo_bench;
// BarePair's hand-written header holds this size as well (6144 is 0x1800), so a change here has to
// be made there too.
constexpr int s_frameSize = 6 * 1024;
char const* const s_pair = "webcam ImageData 6 KiB over loopback";

class FrameCounter : public virtual NyxEventListener {
public:
    long long bytes = 0;
    int frames = 0;
    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        if (event->eventCode() != KALOWebcamTransport::WTE_ControlPacketReceived)
            return;
        auto const record = event->eventData().dynamicCast<KALOWebcamCtrlData>();
        // A packet without record data or payload adds no bytes but still counts as a frame, and
        // frames are what once() waits on.
        bytes += record && record->payload ? record->payload->GetSize() : 0;
        ++frames;
    }
};

// Two transports joined by a loopback connection, the second one accepted.
class TransportPair {
public:
    // Port 0 lets the system pick a free port, which localConnectionString() then passes to the
    // sender. If a wait fails, the constructor returns with m_receiver empty: connected() reports
    // that, and the destructor tests for it.
    TransportPair()
    {
        NyxError error;
        m_listener->bind(NyxString::make("127.0.0.1:0"), 1, error);
        m_listener->listen(error);
        m_sender->BeginSession(m_listener->localConnectionString(), KALOWebcamTransport::StreamSession);
        NyxSharedPtr<NyxNetworkConnection> accepted;
        pumpUntil([&] {
            NyxError again;
            accepted = m_listener->accept(again);
            return bool(accepted);
        });
        if (!accepted || !pumpUntil([&] { return m_sender->connection()->isConnected() != 0; }))
            return;
        m_receiver = NyxSharedPtr<KALOWebcamTransport>(new KALOWebcamTransport(accepted));
        // Events pass from the accepted connection to the receiver and from there to the counter.
        // Both links are made before BeginSession, so the chain is complete when the session
        // starts.
        accepted->setListener(NyxWeakPtr<NyxEventListener>(m_receiver.get()));
        m_receiver->setListener(NyxWeakPtr<NyxEventListener>(m_counter.get()));
        m_receiver->BeginSession(NyxSharedPtr<NyxString>(), KALOWebcamTransport::StreamSession);
    }
    ~TransportPair()
    {
        m_sender->EndSession();
        if (m_receiver)
            m_receiver->EndSession();
    }
    bool connected() const { return bool(m_receiver); }
    bool once()
    {
        // The wait is for the count to pass its earlier value: from 7 frames, the call returns
        // true once there are 8.
        int const before = m_counter->frames;
        NyxSharedPtr<KALOWebcamCtrlData> record(new KALOWebcamCtrlData(WCC_ImageData, 0, 1, 0));
        record->payload = m_frame;
        return m_sender->SendControlData(record) && pumpUntil([&] { return m_counter->frames > before; });
    }

private:
    // Members are initialised in declaration order, so this one must stay first: the run loop
    // starts before the connections and transports below are made.
    bool const m_started = (startRunLoop(), true);
    NyxSharedPtr<NyxNetworkConnection> m_listener{new NyxTCPConnection};
    NyxSharedPtr<KALOWebcamTransport> m_sender{new KALOWebcamTransport(NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection))};
    NyxSharedPtr<KALOWebcamTransport> m_receiver;
    NyxSharedPtr<FrameCounter> m_counter{new FrameCounter};
    NyxSharedPtr<NyxBufferDataSource> m_frame{new NyxBufferDataSource(std::string(s_frameSize, 'f').data(), s_frameSize)};
};

// The same records over a bare socket pair: written with send, read back header and payload with
// a poll loop.
class BarePair {
public:
    BarePair()
    {
        unsigned short port = 0;
        int const listener = loopback::listenOnLoopback(port);
        m_writer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::connect(m_writer, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The blocking connect above can finish on this same thread because the listening socket
        // queues the connection until it is accepted here.
        m_reader = loopback::acceptOne(listener);
        ::close(listener);
        ::fcntl(m_reader, F_SETFL, O_NONBLOCK);
        // The lengths are given because the pieces hold zero bytes, where a plain C string would
        // end. They make 4 + 4 + 5 = 13 header bytes, and the second piece is the payload size
        // with its high byte first.
        m_record = std::string("\x0D\x00\x05\x00", 4) + std::string("\x00\x00\x18\x00", 4) + std::string("\x02\x00\x00\x00\x01", 5) +
                   std::string(s_frameSize, 'f');
    }
    ~BarePair()
    {
        ::close(m_writer);
        ::close(m_reader);
    }
    bool connected() const { return m_reader >= 0; }
    bool once()
    {
        if (!loopback::sendAll(m_writer, m_record))
            return false;
        char header[13];
        return readAll(header, sizeof header) && readAll(m_payload, s_frameSize);
    }

private:
    bool readAll(char* into, int count)
    {
        int got = 0;
        while (got < count) {
            pollfd entry = {m_reader, POLLIN, 0};
            if (::poll(&entry, 1, 5000) != 1)
                return false;
            // TCP may hand over less than was asked for, so each pass continues at into + got. A
            // return of 0 means the writer has closed.
            ssize_t const n = ::recv(m_reader, into + got, static_cast<size_t>(count - got), 0);
            if (n <= 0)
                return false;
            got += static_cast<int>(n);
        }
        return true;
    }

    int m_writer = -1;
    int m_reader = -1;
    std::string m_record;
    char m_payload[s_frameSize];
};

void webcamFrames(benchmark::State& state)
{
    TransportPair ours;
    BarePair peer;
    bool ok = ours.connected() && peer.connected();
    // After a first failure the && skips the work of both sides, so the remaining turns do not
    // each wait for a timeout.
    benchpairs::takeTurns(state, s_pair, "records/s", 1, [&] { ok = ok && ours.once(); }, [&] { ok = ok && peer.once(); });
    if (!ok)
        state.SkipWithError("no connection or a record did not arrive");
}

}  // namespace

// Both sides spend time waiting in poll, which processor time would leave out.
BENCHMARK(webcamFrames)->UseRealTime();
