// The network manager against plain sockets, side by side: bulk data over a loopback TCP
// connection (MB/s) and the time from a socket becoming readable to its callback (median and
// 99th percentile), against a bare poll loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "prlsdk/p2p/P2PCENetManager.h"
#include "testing/socks/LoopbackSockets.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t s_bulkBytes = 64 << 20;
constexpr int s_samples = 10000;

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

void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds)
{
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

void BM_BulkPlainBlockingSockets(benchmark::State& state)
{
    Pair pair;
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        std::thread sender(sendBulk, pair.client, s_bulkBytes);
        for (std::size_t got = 0; got < s_bulkBytes;) {
            const ssize_t count = ::recv(pair.server, buffer.data(), buffer.size(), 0);
            if (count <= 0)
                break;
            got += static_cast<std::size_t>(count);
        }
        sender.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s_bulkBytes));
}

void BM_BulkNetManager(benchmark::State& state)
{
    ManagedReceiver receiver;
    for (auto _ : state) {
        const std::size_t target = receiver.received + s_bulkBytes;
        std::thread sender(sendBulk, receiver.peer, s_bulkBytes);
        receiver.waitFor(target);
        sender.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s_bulkBytes));
}

void BM_ReadableLatencyBarePoll(benchmark::State& state)
{
    Pair pair;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t seen = 0;
    Clock::time_point readableAt;
    std::atomic<bool> stop{false};
    std::thread loop([&] {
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
    });
    std::vector<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < s_samples; ++i) {
            const auto sentAt = Clock::now();
            ::send(pair.client, "x", 1, MSG_NOSIGNAL);
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return seen == samples.size() + 1; });
            samples.push_back(std::chrono::duration<double, std::micro>(readableAt - sentAt).count());
        }
    }
    stop = true;
    loop.join();
    reportPercentiles(state, samples);
}

void BM_ReadableLatencyNetManager(benchmark::State& state)
{
    ManagedReceiver receiver;
    std::vector<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < s_samples; ++i) {
            const auto sentAt = Clock::now();
            ::send(receiver.peer, "x", 1, MSG_NOSIGNAL);
            receiver.waitFor(samples.size() + 1);
            std::lock_guard guard(receiver.lock);
            samples.push_back(std::chrono::duration<double, std::micro>(receiver.readableAt - sentAt).count());
        }
    }
    reportPercentiles(state, samples);
}

} // namespace

BENCHMARK(BM_BulkPlainBlockingSockets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkNetManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadableLatencyBarePoll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadableLatencyNetManager)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
