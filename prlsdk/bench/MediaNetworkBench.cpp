// Media packets through two media network services, caller and callee, against a bare UDP socket
// pair driven by a poll loop, side by side on loopback: 172-byte packets per second from
// rm_network_send_data to the peer service's report 3 (sent in windows that an audio component's
// receive buffer holds, so that none is dropped), and the one-way time from sending to the report
// (median and 99th percentile, printed as pairs of 1/latency so that a ratio above 1 is better).
// Both sides have the receive and send buffers of an audio component.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "prlsdk/bench/PacketBench.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/rm_network/connection_handler.h"
#include "prlsdk/tests/rm_network_call.h"
#include "testing/BenchPairs.h"
#include "testing/LoopbackPeer.h"

namespace {

using packet_bench::Arrivals;
using rm_network_test::CallSide;
using rm_network_test::Report;
using rm_network_test::Reports;

constexpr int s_window = 4;
constexpr int s_windows = 25000;
constexpr int s_samples = 50000;
constexpr int s_audioBuffer = static_cast<int>(rm_network::connection_handler::s_bufferSize);
const char* const s_rate = "media network packets: rm_network_send_data to report 3 vs bare UDP poll loop";
const char* const s_median = "media network latency median as 1/latency: services vs bare UDP poll loop";
const char* const s_p99 = "media network latency p99 as 1/latency: services vs bare UDP poll loop";

// The RTP service's reports: packets counted, the others recorded.
struct RtpListener {
    static void callback(int code, void* data, void* user)
    {
        auto* self = static_cast<RtpListener*>(user);
        if (code == rm_network_data_received)
            self->arrivals.arrived();
        else
            Reports::callback(code, data, &self->reports);
    }
    Reports reports;
    Arrivals arrivals;
};

// Services on threads of their own, without ICE, STUN or keep-alives.
rm_network_test::SideConfig sideConfig()
{
    rm_network_test::SideConfig config;
    config.ice = false;
    config.stun_port = 0;
    config.keep_alive_interval = 0;
    return config;
}

struct Side {
    explicit Side(bool callee) : call(sideConfig(), callee, {{&RtpListener::callback, &rtp}, {&Reports::callback, &rtcp}})
    {
    }
    RtpListener rtp;
    Reports rtcp;
    CallSide call;
};

// The RTP services of a caller and a callee, connected over local UDP; the caller's relay
// allocation fails at once (nothing listens on the relay port).
struct ServicePair {
    ServicePair()
    {
        if (!caller.call.made() || !callee.call.made())
            return;
        Side* sides[] = {&caller, &callee};
        Report offers[2];
        for (int s = 0; s < 2; ++s) {
            const auto offer = rm_network_test::local_offer(sides[s]->call.service(0), sides[s]->rtp.reports);
            if (!offer)
                return;
            offers[s] = *offer;
        }
        for (int s = 0; s < 2; ++s)
            rm_network_test::offer(offers[1 - s], sides[s]->call.service(0), 5000);
        for (auto* side : sides)
            if (!rm_network_test::wait_connected(side->rtp.reports))
                return;
        // A send may find no active path for a moment: the first packet goes until one arrives.
        const std::vector<char> packet(packet_bench::s_packet, '\x80');
        for (int attempt = 0; attempt < 1000 && !connected; ++attempt) {
            send(packet.data());
            connected = callee.rtp.arrivals.waitFor(1, std::chrono::milliseconds(5)).has_value();
        }
    }
    void send(const char* bytes)
    {
        tag_rm_network_raw_data raw{packet_bench::s_packet, bytes};
        rm_network_send_data(caller.call.service(0), &raw);
    }
    Arrivals& arrivals() { return callee.rtp.arrivals; }

    // Made before the services, which read them when they are created.
    struct Settings : rm_network_test::NetworkSettings {
        Settings() : NetworkSettings("bench", {"127.0.0.1"})
        {
            rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        }
    } settings;
    std::shared_ptr<P2PCEConfig> config = P2PCEConfig::instance(); // the media SDK core makes it first
    Side caller{false}, callee{true};
    bool connected = false;
};

// The bare pair with an audio component's buffers.
struct BarePair : packet_bench::BarePair {
    BarePair() : packet_bench::BarePair(s_audioBuffer) {}
    bool connected = true;
};

template <class Pair>
void measureRate(benchmark::State& state, benchpairs::Side side)
{
    Pair pair;
    if (!pair.connected) {
        state.SkipWithError("the pair did not connect");
        return;
    }
    benchpairs::Timed timed(state, s_rate, side, "packets/s", s_windows * s_window);
    for (auto _ : state) {
        if (!packet_bench::sendWindows(pair.arrivals(), [&](const char* bytes) { pair.send(bytes); }, s_window,
                                       s_windows)) {
            state.SkipWithError("packets were lost");
            return;
        }
    }
    timed.finish();
    state.SetItemsProcessed(state.iterations() * s_windows * s_window);
}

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

void BM_PacketsServices(benchmark::State& state) { measureRate<ServicePair>(state, benchpairs::Side::Ours); }
void BM_PacketsBareUdpPair(benchmark::State& state) { measureRate<BarePair>(state, benchpairs::Side::Peer); }
void BM_LatencyServices(benchmark::State& state) { measureLatency<ServicePair>(state, benchpairs::Side::Ours); }
void BM_LatencyBareUdpPair(benchmark::State& state) { measureLatency<BarePair>(state, benchpairs::Side::Peer); }

} // namespace

BENCHMARK(BM_PacketsServices)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacketsBareUdpPair)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LatencyServices)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LatencyBareUdpPair)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
