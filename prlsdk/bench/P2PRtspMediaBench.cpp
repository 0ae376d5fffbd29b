// Framed relay media over loopback TCP to a minimal echo relay, side by side with a plain
// blocking client that does the same framing over the same relay: frames per second of 172- and
// 1200-byte packets, each written and its echo taken back before the next. Each side runs a batch
// of frames per iteration where its data arrives: the plain client on its own thread, the media's
// owner on the network manager's thread, whose echo handler writes the next frame, as an owner
// handles packets in processData. Handing every echo over to the benchmark's thread would add a
// thread switch per frame that the plain client does not make. The CPU time is the process's.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prlsdk/p2p/OrvTurnRelyClt.h"
#include "prlsdk/p2p/P2PCERtspMedia.h"
#include "prlsdk/tests/p2p_test_support.h"
#include "testing/BenchPairs.h"

namespace {

// Both sides of a pair report under the same name: one pair per packet size.
std::string pairName(const benchmark::State& state)
{
    return "relay media over TCP, " + std::to_string(state.range(0)) + "-byte frames echoed";
}

bool readAll(int fd, char* into, std::size_t length)
{
    for (std::size_t got = 0; got < length;) {
        const ssize_t n = ::recv(fd, into + got, length - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Answers the first request of each connection with an open-session response, then echoes.
class EchoRelay {
public:
    EchoRelay()
    {
        port = p2p_test::bindLoopback(m_listener);
        ::listen(m_listener, 4);
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                if (fd < 0)
                    return;
                std::thread([fd] { serve(fd); }).detach();
            }
        });
    }
    ~EchoRelay()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    unsigned short port = 0;

private:
    static void serve(int fd)
    {
        char head[20];
        if (!readAll(fd, head, sizeof head))
            return (void)::close(fd);
        std::vector<char> body(static_cast<unsigned char>(head[2]) << 8 | static_cast<unsigned char>(head[3]));
        if (!readAll(fd, body.data(), body.size()))
            return (void)::close(fd);
        const char answer[] = {char(0x90), 0x04, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0x10, 0x04, 0, 8, 's', 'e', 's', 's', '0', '0', '0', '1'};
        ::send(fd, answer, sizeof answer, MSG_NOSIGNAL);
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        ::close(fd);
    }
    int m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    std::thread m_thread;
};

constexpr int s_batch = 64;

// The media's owner: its results, and the echo loop of a batch.
class Echoes : public IP2PCEGenericCB {
public:
    explicit Echoes(const std::string& packet) : m_packet(packet) {}
    void processEvent(void*, int kind) override
    {
        std::lock_guard guard(m_lock);
        m_kind = kind;
        m_changed.notify_all();
    }
    void processData(char*, unsigned) override
    {
        if (m_left.fetch_sub(1) > 1)
            return send();
        std::lock_guard guard(m_lock);
        ++m_batches;
        m_changed.notify_all();
    }
    bool waitKind(int kind)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_kind == kind; });
    }
    // Writes the first frame of a batch and waits until the last echo is back.
    bool runBatch(P2PCERelayMedia& media)
    {
        m_media = &media;
        m_left = s_batch;
        std::unique_lock lock(m_lock);
        const long done = m_batches + 1;
        send();
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_batches == done; });
    }

private:
    void send() { m_media->write(m_packet.data(), static_cast<int>(m_packet.size())); }

    const std::string& m_packet;
    P2PCERelayMedia* m_media = nullptr;
    std::atomic<int> m_left{0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_kind = -1;
    long m_batches = 0;
};

void BM_RtspMedia(benchmark::State& state)
{
    EchoRelay relay;
    P2PCENetManager manager(1);
    const std::string packet(static_cast<std::size_t>(state.range(0)), 'p');
    Echoes echoes(packet);
    P2PCEConnectInfo_ local;
    local.host = "127.0.0.1";
    P2PCEChannel_ channel;
    channel.channelType = PCT_RelayTcp;
    const unsigned short port = relay.port;
    const unsigned contentType = 1;
    P2PCERtspMedia media(&echoes, nullptr, local, "token", port, contentType, &manager, channel);
    media.allocate();
    if (!echoes.waitKind(P2PCERelayMedia::PRME_AllocateSuccess))
        return state.SkipWithError("no session");
    media.connect();
    benchpairs::Timed timed(state, pairName(state), benchpairs::Side::Ours, "frames/s", s_batch);
    for (auto _ : state) {
        if (!echoes.runBatch(media))
            return state.SkipWithError("echo lost");
    }
    timed.finish();
    state.SetItemsProcessed(state.iterations() * s_batch);
    media.close();
}

void BM_PlainBlockingClient(benchmark::State& state)
{
    EchoRelay relay;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(relay.port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char request[2048];
    unsigned length = sizeof request, contentType = 1;
    OrvTurnRelyClt::Instance().OpenSession(request, length, "token", contentType, 0, 0);
    ::send(fd, request, length, MSG_NOSIGNAL);
    char answer[32];
    readAll(fd, answer, sizeof answer);
    const auto size = static_cast<std::uint32_t>(state.range(0));
    std::vector<char> frame(4 + size, 'p'), back(4 + size);
    frame[0] = 0, frame[1] = 0, frame[2] = static_cast<char>(size >> 8), frame[3] = static_cast<char>(size & 255);
    benchpairs::Timed timed(state, pairName(state), benchpairs::Side::Peer, "frames/s", s_batch);
    for (auto _ : state) {
        for (int i = 0; i < s_batch; ++i) {
            ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (!readAll(fd, back.data(), back.size()))
                return state.SkipWithError("echo lost");
        }
    }
    timed.finish();
    state.SetItemsProcessed(state.iterations() * s_batch);
    ::close(fd);
}

} // namespace

BENCHMARK(BM_RtspMedia)->Arg(172)->Arg(1200)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PlainBlockingClient)->Arg(172)->Arg(1200)->UseRealTime()->MeasureProcessCPUTime();
