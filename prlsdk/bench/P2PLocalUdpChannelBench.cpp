// Two local UDP channels after their checks against a bare UDP socket pair driven by a poll loop,
// taking turns: 172-byte datagrams per second (sent in windows of 32, so that none is dropped),
// and the one-way time from sending to the receiver's callback (median and 99th percentile).

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "prlsdk/bench/PacketBench.h"
#include "prlsdk/p2p/P2PCELocalUdpChannel.h"
#include "testing/BenchPairs.h"

namespace {

using packet_bench::Arrivals;
using packet_bench::s_packet;
constexpr int s_window = 32;
constexpr int s_windows = 2000;
constexpr int s_samplesPerTurn = 500;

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

// The channels and the bare pair take turns, the same windows each.
void BM_DatagramsLocalUdpChannelsBesideBareUdpPair(benchmark::State& state)
{
    ChannelPair channels;
    packet_bench::BarePair bare(1 << 20);
    auto run = [&](Arrivals& arrivals, auto send) {
        if (!packet_bench::sendWindows(arrivals, send, s_window, s_windows))
            state.SkipWithError("datagrams were lost");
    };
    benchpairs::takeTurns(state, "local UDP channel datagrams vs bare UDP pair", "datagrams/s", s_windows * s_window,
        benchpairs::Clock::Wall,
        [&] { run(channels.b.listener.arrivals, [&](const char* bytes) { channels.a.channel->sendData(bytes, s_packet); }); },
        [&] { run(bare.arrivals(), [&](const char* bytes) { bare.send(bytes); }); });
    state.SetItemsProcessed(state.iterations() * s_windows * s_window * 2);
}

// One-way times in seconds of a run of single datagrams.
template <class Send>
bool addOneWayTimes(std::vector<double>& seconds, Arrivals& arrivals, Send send)
{
    const auto samples = packet_bench::oneWayTimes(arrivals, send, s_samplesPerTurn);
    for (double microseconds : samples)
        seconds.push_back(microseconds / 1e6);
    return !samples.empty();
}

// The channels and the bare pair take turns, a run of single datagrams each.
void BM_LatencyLocalUdpChannelsBesideBareUdpPair(benchmark::State& state)
{
    ChannelPair channels;
    packet_bench::BarePair bare(1 << 20);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        if (!addOneWayTimes(ours, channels.b.listener.arrivals,
                            [&](const char* bytes) { channels.a.channel->sendData(bytes, s_packet); }) ||
            !addOneWayTimes(peer, bare.arrivals(), [&](const char* bytes) { bare.send(bytes); })) {
            state.SkipWithError("a datagram was lost");
            return;
        }
    }
    for (auto [name, quantile] : {std::pair{"local UDP channel one-way latency median vs bare UDP pair", 0.5},
                                  std::pair{"local UDP channel one-way latency p99 vs bare UDP pair", 0.99}}) {
        benchpairs::recordLatency(name, benchpairs::Side::Ours, ours, quantile);
        benchpairs::recordLatency(name, benchpairs::Side::Peer, peer, quantile);
    }
}

} // namespace

BENCHMARK(BM_DatagramsLocalUdpChannelsBesideBareUdpPair)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_LatencyLocalUdpChannelsBesideBareUdpPair)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
