// The network manager against plain sockets, taking turns: bulk data over a loopback TCP
// connection (MB/s) and the time from a socket becoming readable to its callback (median and
// 99th percentile), against a bare poll loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "prlsdk/p2p/P2PCENetManager.h"
#include "testing/BenchPairs.h"
#include "testing/socks/LoopbackSockets.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t s_bulkBytes = 64 << 20;
constexpr int s_samplesPerTurn = 500;

// A connected loopback pair: the accepted plain end and the connecting end.
struct Pair {
    Pair()
    {
        unsigned short port = 0;
        listener = loopback::listenOnLoopback(port);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        server = loopback::acceptOne(listener);
    }
    ~Pair()
    {
        ::close(client);
        ::close(server);
        ::close(listener);
    }
    int listener, client, server;
};

// The manager's side of a connection to a plain loopback listener.
struct ManagedReceiver : IP2PCEGenericCB {
    ManagedReceiver()
    {
        unsigned short port = 0;
        listener = loopback::listenOnLoopback(port);
        bool ok = true;
        socket.initialize(P2PCESocketImp_NSPR::Tcp, false, ok);
        socket.connect(orvnet::socket::NetAddr{0x7f000001, port}, false, ok, 5000);
        socket.setNonBlocking();
        peer = loopback::acceptOne(listener);
        socket.registerCallback(this);
        manager.startProcessing(&socket);
    }
    ~ManagedReceiver()
    {
        manager.stopProcessing(&socket);
        manager.waitUntilDropped(&socket, 10000);
        manager.shutdown();
        ::close(peer);
        ::close(listener);
    }
    void processEvent(void*, int kind) override
    {
        if (kind != PGE_Readable)
            return;
        const auto now = Clock::now();
        std::size_t got = 0;
        for (int count; (count = socket.read(buffer.data(), static_cast<int>(buffer.size()))) > 0;)
            got += static_cast<std::size_t>(count);
        std::lock_guard guard(lock);
        received += got;
        readableAt = now;
        changed.notify_all();
    }
    void waitFor(std::size_t total)
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return received >= total; });
    }

    P2PCENetManager manager{1};
    P2PCESocketImp_NSPR socket;
    int listener = -1;
    int peer = -1;
    std::vector<char> buffer = std::vector<char>(256 * 1024);
    std::mutex lock;
    std::condition_variable changed;
    std::size_t received = 0;
    Clock::time_point readableAt;
};

void sendBulk(int fd, std::size_t total)
{
    std::vector<char> chunk(256 * 1024, 'b');
    for (std::size_t sent = 0; sent < total;) {
        const ssize_t count = ::send(fd, chunk.data(), std::min(chunk.size(), total - sent), MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += static_cast<std::size_t>(count);
    }
}

// A bare poll loop on the accepted end of a plain pair, noting when each byte became readable.
struct BarePollReceiver {
    BarePollReceiver()
        : loop([this] {
              char byte;
              while (!stop) {
                  pollfd entry{pair.server, POLLIN, 0};
                  if (::poll(&entry, 1, 100) != 1)
                      continue;
                  const auto now = Clock::now();
                  if (::recv(pair.server, &byte, 1, 0) != 1)
                      break;
                  std::lock_guard guard(lock);
                  ++seen;
                  readableAt = now;
                  changed.notify_all();
              }
          })
    {
    }
    ~BarePollReceiver()
    {
        stop = true;
        loop.join();
    }
    // The time from sending one byte to its becoming readable, in seconds.
    double oneByte()
    {
        std::unique_lock guard(lock);
        const std::size_t target = seen + 1;
        guard.unlock();
        const auto sentAt = Clock::now();
        ::send(pair.client, "x", 1, MSG_NOSIGNAL);
        guard.lock();
        changed.wait(guard, [&] { return seen >= target; });
        return std::chrono::duration<double>(readableAt - sentAt).count();
    }

    Pair pair;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t seen = 0;
    Clock::time_point readableAt;
    std::atomic<bool> stop{false};
    std::thread loop;
};

double oneByte(ManagedReceiver& receiver)
{
    const std::size_t target = [&] {
        std::lock_guard guard(receiver.lock);
        return receiver.received + 1;
    }();
    const auto sentAt = Clock::now();
    ::send(receiver.peer, "x", 1, MSG_NOSIGNAL);
    receiver.waitFor(target);
    std::lock_guard guard(receiver.lock);
    return std::chrono::duration<double>(receiver.readableAt - sentAt).count();
}

void receiveBulk(Pair& pair, std::vector<char>& buffer)
{
    std::thread sender(sendBulk, pair.client, s_bulkBytes);
    for (std::size_t got = 0; got < s_bulkBytes;) {
        const ssize_t count = ::recv(pair.server, buffer.data(), buffer.size(), 0);
        if (count <= 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    sender.join();
}

// The manager and blocking sockets take turns receiving the same amount.
void BM_BulkNetManagerBesideBlockingSockets(benchmark::State& state)
{
    ManagedReceiver receiver;
    Pair pair;
    std::vector<char> buffer(256 * 1024);
    benchpairs::takeTurns(state, "TCP bulk receive: net manager vs blocking sockets", "MB/s", s_bulkBytes / 1e6,
        benchpairs::Clock::Wall,
        [&] {
            const std::size_t target = receiver.received + s_bulkBytes;
            std::thread sender(sendBulk, receiver.peer, s_bulkBytes);
            receiver.waitFor(target);
            sender.join();
        },
        [&] { receiveBulk(pair, buffer); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s_bulkBytes * 2));
}

// The manager and a bare poll loop take turns, a run of single bytes each.
void BM_ReadableLatencyNetManagerBesideBarePoll(benchmark::State& state)
{
    ManagedReceiver receiver;
    BarePollReceiver bare;
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int i = 0; i < s_samplesPerTurn; ++i)
            ours.push_back(oneByte(receiver));
        for (int i = 0; i < s_samplesPerTurn; ++i)
            peer.push_back(bare.oneByte());
    }
    for (auto [name, quantile] : {std::pair{"readable-to-callback latency median: net manager vs bare poll", 0.5},
                                  std::pair{"readable-to-callback latency p99: net manager vs bare poll", 0.99}}) {
        benchpairs::recordLatency(name, benchpairs::Side::Ours, ours, quantile);
        benchpairs::recordLatency(name, benchpairs::Side::Peer, peer, quantile);
    }
}

} // namespace

BENCHMARK(BM_BulkNetManagerBesideBlockingSockets)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_ReadableLatencyNetManagerBesideBarePoll)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
