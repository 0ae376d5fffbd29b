#pragma once
// The RTP services of a caller and a callee connected over local UDP on loopback, without ICE,
// STUN or keep-alives, for the benchmarks that send media packets between them: the callee's
// packets are counted as they arrive, and the rate of a pair is measured.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "prlsdk/bench/PacketBench.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "testing/prlsdk/rm_network_call.h"
#include "testing/BenchPairs.h"
#include "testing/LoopbackPeer.h"

namespace packet_bench {

using rm_network_test::CallSide;
using rm_network_test::Report;
using rm_network_test::Reports;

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
inline rm_network_test::SideConfig sideConfig()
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

// Packets per second from the pair's sender to its receiver, sent in windows of `window`.
template <class Pair>
void measureRate(benchmark::State& state, benchpairs::Side side, const char* name, int window, int windows)
{
    Pair pair;
    if (!pair.connected) {
        state.SkipWithError("the pair did not connect");
        return;
    }
    benchpairs::Timed timed(state, name, side, "packets/s", windows * window);
    for (auto _ : state) {
        if (!sendWindows(pair.arrivals(), [&](const char* bytes) { pair.send(bytes); }, window, windows)) {
            state.SkipWithError("packets were lost");
            return;
        }
    }
    timed.finish();
    state.SetItemsProcessed(state.iterations() * windows * window);
}

} // namespace packet_bench
