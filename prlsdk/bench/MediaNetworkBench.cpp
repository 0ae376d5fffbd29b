// Media packets through two media network services, caller and callee, against a bare UDP socket
// pair driven by a poll loop, side by side on loopback: 172-byte packets per second from
// rm_network_send_data to the peer service's report 3 (sent in windows that an audio component's
// receive buffer holds, so that none is dropped), and the one-way time from sending to the report
// (median and 99th percentile, printed as pairs of 1/latency so that a ratio above 1 is better).
// Both sides have the receive and send buffers of an audio component.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "prlsdk/bench/ServicePair.h"
#include "prlsdk/rm_network/connection_handler.h"
#include "testing/BenchPairs.h"

namespace {

using packet_bench::Arrivals;
using packet_bench::measureRate;
using packet_bench::ServicePair;

constexpr int s_window = 4;
constexpr int s_windows = 25000;
constexpr int s_samples = 50000;
constexpr int s_audioBuffer = static_cast<int>(rm_network::connection_handler::s_bufferSize);
const char* const s_rate = "media network packets: rm_network_send_data to report 3 vs bare UDP poll loop";
const char* const s_median = "media network latency median as 1/latency: services vs bare UDP poll loop";
const char* const s_p99 = "media network latency p99 as 1/latency: services vs bare UDP poll loop";

// The bare pair with an audio component's buffers.
struct BarePair : packet_bench::BarePair {
    BarePair() : packet_bench::BarePair(s_audioBuffer) {}
    bool connected = true;
};

template <class Pair>
void measureLatency(benchmark::State& state, benchpairs::Side side)
{
    Pair pair;
    if (!pair.connected) {
        state.SkipWithError("the pair did not connect");
        return;
    }
    for (auto _ : state) {
        const auto samples =
            packet_bench::oneWayTimes(pair.arrivals(), [&](const char* bytes) { pair.send(bytes); }, s_samples);
        if (samples.empty()) {
            state.SkipWithError("a packet was lost");
            return;
        }
        const double median = packet_bench::median(samples), p99 = packet_bench::percentile99(samples);
        state.counters["median_us"] = median;
        state.counters["p99_us"] = p99;
        benchpairs::record(s_median, side, 1e6 / median, "1/s", state.iterations());
        benchpairs::record(s_p99, side, 1e6 / p99, "1/s", state.iterations());
    }
}

void BM_PacketsServices(benchmark::State& state)
{
    measureRate<ServicePair>(state, benchpairs::Side::Ours, s_rate, s_window, s_windows);
}
void BM_PacketsBareUdpPair(benchmark::State& state)
{
    measureRate<BarePair>(state, benchpairs::Side::Peer, s_rate, s_window, s_windows);
}
void BM_LatencyServices(benchmark::State& state) { measureLatency<ServicePair>(state, benchpairs::Side::Ours); }
void BM_LatencyBareUdpPair(benchmark::State& state) { measureLatency<BarePair>(state, benchpairs::Side::Peer); }

} // namespace

BENCHMARK(BM_PacketsServices)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacketsBareUdpPair)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LatencyServices)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LatencyBareUdpPair)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
