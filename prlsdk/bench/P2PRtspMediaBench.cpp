// Framed relay media over loopback TCP to a minimal echo relay, side by side with a plain
// blocking client that does the same framing over the same relay: frames per second of 172- and
// 1200-byte packets, each written and its echo taken back before the next.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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

class Echoes : public IP2PCEGenericCB {
public:
    void processEvent(void*, int kind) override
    {
        std::lock_guard guard(m_lock);
        m_kind = kind;
        m_changed.notify_all();
    }
    void processData(char*, unsigned) override
    {
        std::lock_guard guard(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    bool waitKind(int kind)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_kind == kind; });
    }
    bool waitCount(long count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_kind = -1;
    long m_count = 0;
};

void BM_RtspMedia(benchmark::State& state)
{
    EchoRelay relay;
    P2PCENetManager manager(1);
    Echoes echoes;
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
    const std::string packet(static_cast<std::size_t>(state.range(0)), 'p');
    long sent = 0;
    benchpairs::Timed timed(state, pairName(state), benchpairs::Side::Ours, "frames/s");
    for (auto _ : state) {
        media.write(packet.data(), static_cast<int>(packet.size()));
        if (!echoes.waitCount(++sent))
            return state.SkipWithError("echo lost");
    }
    timed.finish();
    state.SetItemsProcessed(state.iterations());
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
    benchpairs::Timed timed(state, pairName(state), benchpairs::Side::Peer, "frames/s");
    for (auto _ : state) {
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (!readAll(fd, back.data(), back.size()))
            return state.SkipWithError("echo lost");
    }
    timed.finish();
    state.SetItemsProcessed(state.iterations());
    ::close(fd);
}

} // namespace

BENCHMARK(BM_RtspMedia)->Arg(172)->Arg(1200)->UseRealTime();
BENCHMARK(BM_PlainBlockingClient)->Arg(172)->Arg(1200)->UseRealTime();
