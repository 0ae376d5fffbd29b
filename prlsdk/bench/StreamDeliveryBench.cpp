// Received RTP packets of 172 bytes from a media network service's report 3 through the media
// stream base (its service wrapper and on_event) to a stream's on_read_rtp_data, against the same
// services delivering to a bare callback registered with rm_network_register_callback, side by
// side on loopback: packets per second, sent in windows that an audio component's buffer holds.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "prlsdk/bench/ServicePair.h"
#include "prlsdk/prlsdk/media_stream.h"

namespace {

using packet_bench::Arrivals;
using packet_bench::measureRate;
using packet_bench::ServicePair;
namespace rmnet = prlsdk::fsm::event::rmnet;

constexpr int s_window = 4;
constexpr int s_windows = 25000;
const char* const s_rate = "received RTP packets: report 3 through the stream base vs a bare callback";

// A callee's audio stream whose services run, like the bare pair's, without ICE, STUN or
// keep-alives; its packets are counted.
class counting_stream : public prlsdk::media_stream {
public:
    counting_stream(orvcl::smx::event_queue& queue, const prlsdk::stream_allocation_info& info)
        : media_stream(queue, info, 1)
    {
        create_rm_network(false);
    }
    ~counting_stream() override { destroy(); }
    void destroy() override { destroy_rm_network(); }
    void update_codec_settings(bool) override {}
    void on_read_rtp_data(unsigned long, char*) override { arrivals.arrived(); }

    Arrivals arrivals;

protected:
    tag_rm_network_rtp_services* create_rtp(const tag_rm_network_create_info& info) override
    {
        tag_rm_network_create_info plain = info;
        plain.local_profile.ice_version = plain.remote_profile.ice_version = 3;
        plain.network_choice = 1;
        plain.keep_alive_interval = 0;
        return rm_network_create_rtp(&plain);
    }
};

prlsdk::stream_allocation_info callee_allocation()
{
    prlsdk::stream_allocation_info info;
    info.relay = "relay.test";
    info.relay_port = 443;
    info.local_ip = "127.0.0.1";
    info.stun = "127.0.0.1";
    info.media = std::make_shared<prlsdk::audio_media_info>();
    return info;
}

// The RTP component's local connection event on the queue, waiting at most five seconds.
std::optional<rmnet::connection_info> rtp_connection_info(orvcl::smx::event_queue& queue)
{
    using holder_type = orvcl::smx::detail::event_holder<rmnet::connection_info>;
    const auto until = std::chrono::steady_clock::now() + packet_bench::s_bound;
    while (std::chrono::steady_clock::now() < until) {
        while (auto holder = queue.pop())
            if (holder->id() == rmnet::connection_info::id &&
                static_cast<const holder_type&>(*holder).event().component == 0)
                return static_cast<const holder_type&>(*holder).event();
        queue.wake_up().wait(10);
    }
    return std::nullopt;
}

// The caller's RTP service of the bare pair and a callee stream, connected over local UDP.
struct StreamPair {
    StreamPair()
    {
        stream.start_local_discovery(nullptr, 5000);
        const auto local = rtp_connection_info(queue);
        const auto offer = rm_network_test::local_offer(caller.call.service(0), caller.rtp.reports);
        if (!local || !offer)
            return;
        rm_network_test::Report mine;
        mine.ip = local->info.address;
        mine.port = local->info.port;
        rm_network_test::offer(mine, caller.call.service(0), 5000);
        auto theirs = std::make_shared<prlsdk::media_connection_info>();
        theirs->media_type = ST_MEDIA_TYPE_AUDIO;
        theirs->mode = ST_MEDIA_SENDRECV;
        theirs->address = offer->ip;
        theirs->port = offer->port;
        if (!stream.connect(theirs) || !rm_network_test::wait_connected(caller.rtp.reports))
            return;
        const std::vector<char> packet(packet_bench::s_packet, '\x80');
        for (int attempt = 0; attempt < 1000 && !connected; ++attempt) {
            send(packet.data());
            connected = arrivals().waitFor(1, std::chrono::milliseconds(5)).has_value();
        }
    }
    void send(const char* bytes)
    {
        tag_rm_network_raw_data raw{packet_bench::s_packet, bytes};
        rm_network_send_data(caller.call.service(0), &raw);
    }
    Arrivals& arrivals() { return stream.arrivals; }

    ServicePair::Settings settings;
    std::shared_ptr<P2PCEConfig> config = P2PCEConfig::instance();
    packet_bench::Side caller{false};
    orvcl::smx::event_queue queue;
    counting_stream stream{queue, callee_allocation()};
    bool connected = false;
};

void BM_PacketsThroughStream(benchmark::State& state)
{
    measureRate<StreamPair>(state, benchpairs::Side::Ours, s_rate, s_window, s_windows);
}
void BM_PacketsToBareCallback(benchmark::State& state)
{
    measureRate<ServicePair>(state, benchpairs::Side::Peer, s_rate, s_window, s_windows);
}

} // namespace

BENCHMARK(BM_PacketsThroughStream)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacketsToBareCallback)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
