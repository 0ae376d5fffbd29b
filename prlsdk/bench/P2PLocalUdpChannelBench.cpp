// Two local UDP channels after their checks against a bare UDP socket pair driven by a poll loop,
// side by side: 172-byte datagrams per second (sent in windows of 32, so that none is dropped),
// and the one-way time from sending to the receiver's callback (median and 99th percentile).

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "prlsdk/bench/PacketBench.h"
#include "prlsdk/p2p/P2PCELocalUdpChannel.h"

namespace {

using packet_bench::Arrivals;
using packet_bench::s_packet;
constexpr int s_window = 32;
constexpr int s_windows = 2000;
constexpr int s_samples = 10000;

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

template <class Send>
void measureRate(benchmark::State& state, Arrivals& arrivals, Send send)
{
    for (auto _ : state) {
        if (!packet_bench::sendWindows(arrivals, send, s_window, s_windows)) {
            state.SkipWithError("datagrams were lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * s_windows * s_window);
}

template <class Send>
void measureLatency(benchmark::State& state, Arrivals& arrivals, Send send)
{
    for (auto _ : state) {
        const auto samples = packet_bench::oneWayTimes(arrivals, send, s_samples);
        if (samples.empty()) {
            state.SkipWithError("a datagram was lost");
            return;
        }
        state.counters["median_us"] = packet_bench::median(samples);
        state.counters["p99_us"] = packet_bench::percentile99(samples);
    }
}

void BM_DatagramsBareUdpPair(benchmark::State& state)
{
    packet_bench::BarePair pair(1 << 20);
    measureRate(state, pair.arrivals(), [&](const char* bytes) { pair.send(bytes); });
}

void BM_DatagramsLocalUdpChannels(benchmark::State& state)
{
    ChannelPair pair;
    measureRate(state, pair.b.listener.arrivals, [&](const char* bytes) { pair.a.channel->sendData(bytes, s_packet); });
}

void BM_LatencyBareUdpPair(benchmark::State& state)
{
    packet_bench::BarePair pair(1 << 20);
    measureLatency(state, pair.arrivals(), [&](const char* bytes) { pair.send(bytes); });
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
