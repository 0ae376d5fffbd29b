// Two local UDP channels after their checks against a bare UDP socket pair driven by a poll loop,
// side by side: 172-byte datagrams per second (sent in windows of 32, so that none is dropped),
// and the one-way time from sending to the receiver's callback (median and 99th percentile).

#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "prlsdk/p2p/P2PCELocalUdpChannel.h"
#include "testing/socks/LoopbackSockets.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int s_packet = 172;
constexpr int s_window = 32;
constexpr int s_windows = 2000;
constexpr int s_samples = 10000;

// Counts what arrives and when the last one did.
struct Arrivals {
    void arrived()
    {
        const auto now = Clock::now();
        std::lock_guard guard(lock);
        ++count;
        at = now;
        changed.notify_all();
    }
    Clock::time_point waitFor(long total)
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return count >= total; });
        return at;
    }
    std::mutex lock;
    std::condition_variable changed;
    long count = 0;
    Clock::time_point at;
};

struct ChannelListener : IP2PCEChannelCBBase {
    void onConnected(int, const bool& ok) override
    {
        std::lock_guard guard(lock);
        connected = connected || ok;
        changed.notify_all();
    }
    void onRecvReady(int) override {}
    void onDataRcvd(int, const char*, int) override { arrivals.arrived(); }
    void onInfoDetected(int, const P2PCEConnectInfo_*, const bool&) override {}
    void waitConnected()
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return connected; });
    }
    std::mutex lock;
    std::condition_variable changed;
    bool connected = false;
    Arrivals arrivals;
};

struct Side {
    explicit Side(const char* tid)
    {
        P2PCEChannel_ description;
        description.authInfo.tid = tid;
        description.socketInfo.recvBufferSize = description.socketInfo.sendBufferSize = 1 << 20;
        P2PCEConnectInfo_ local;
        local.host = "127.0.0.1";
        channel = std::make_unique<P2PCELocalUdpChannel>(&description, &local, 0, &listener, &manager);
        channel->detectConnectionInfo();
    }
    ~Side()
    {
        channel.reset();
        manager.shutdown();
    }
    P2PCENetManager manager{1};
    ChannelListener listener;
    std::unique_ptr<P2PCELocalUdpChannel> channel;
};

// Two channels that have found each other.
struct ChannelPair {
    ChannelPair()
    {
        P2PCEConnectInfoList toB{b.channel->localConnInfo()}, toA{a.channel->localConnInfo()};
        a.channel->connect(&toB, true, PIV_New, 60);
        b.channel->connect(&toA, true, PIV_New, 60);
        a.listener.waitConnected();
        b.listener.waitConnected();
    }
    Side a{"AAAAAAAA"}, b{"BBBBBBBB"};
};

// Two plain UDP sockets and a poll loop on the receiving one.
struct BarePair {
    BarePair()
    {
        for (int* fd : {&sender, &receiver}) {
            *fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            int size = 1 << 20;
            ::setsockopt(*fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
        ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address);
        loop = std::thread([this] {
            char buffer[2048];
            while (!stop) {
                pollfd entry{receiver, POLLIN, 0};
                if (::poll(&entry, 1, 100) != 1)
                    continue;
                if (::recv(receiver, buffer, sizeof buffer, 0) > 0)
                    arrivals.arrived();
            }
        });
    }
    ~BarePair()
    {
        stop = true;
        loop.join();
        ::close(sender);
        ::close(receiver);
    }
    void send(const char* bytes) { ::send(sender, bytes, s_packet, 0); }
    int sender = -1, receiver = -1;
    std::atomic<bool> stop{false};
    std::thread loop;
    Arrivals arrivals;
};

template <class Send>
void measureRate(benchmark::State& state, Arrivals& arrivals, Send send)
{
    const std::vector<char> packet(s_packet, '\x80');
    long total = arrivals.count;
    for (auto _ : state) {
        for (int w = 0; w < s_windows; ++w) {
            for (int i = 0; i < s_window; ++i)
                send(packet.data());
            total += s_window;
            arrivals.waitFor(total);
        }
    }
    state.SetItemsProcessed(state.iterations() * s_windows * s_window);
}

template <class Send>
void measureLatency(benchmark::State& state, Arrivals& arrivals, Send send)
{
    const std::vector<char> packet(s_packet, '\x80');
    std::vector<double> samples;
    long total = arrivals.count;
    for (auto _ : state) {
        for (int i = 0; i < s_samples; ++i) {
            const auto sentAt = Clock::now();
            send(packet.data());
            const auto at = arrivals.waitFor(++total);
            samples.push_back(std::chrono::duration<double, std::micro>(at - sentAt).count());
        }
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

void BM_DatagramsBareUdpPair(benchmark::State& state)
{
    BarePair pair;
    measureRate(state, pair.arrivals, [&](const char* bytes) { pair.send(bytes); });
}

void BM_DatagramsLocalUdpChannels(benchmark::State& state)
{
    ChannelPair pair;
    measureRate(state, pair.b.listener.arrivals, [&](const char* bytes) { pair.a.channel->sendData(bytes, s_packet); });
}

void BM_LatencyBareUdpPair(benchmark::State& state)
{
    BarePair pair;
    measureLatency(state, pair.arrivals, [&](const char* bytes) { pair.send(bytes); });
}

void BM_LatencyLocalUdpChannels(benchmark::State& state)
{
    ChannelPair pair;
    measureLatency(state, pair.b.listener.arrivals, [&](const char* bytes) { pair.a.channel->sendData(bytes, s_packet); });
}

} // namespace

BENCHMARK(BM_DatagramsBareUdpPair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DatagramsLocalUdpChannels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LatencyBareUdpPair)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LatencyLocalUdpChannels)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
