// Received RTP through an input pin (checks, sequence and loss tracking, frame assembly) beside
// copying the same packets into a bare mutex-guarded queue.

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <vector>

#include "flux/video/bench/BenchPipeline.h"
#include "flux/video/flux_video.h"
#include "platform/vidbase/Rtp.h"
#include "testing/BenchPairs.h"

namespace {

// The packets of one 320×240 raw frame, renumbered on every pass.
std::vector<std::vector<std::uint8_t>> frame_packets()
{
    std::vector<std::uint8_t> frame(320 * 240 * 3 / 2, 0x80);
    vidbase::rtp::source from{1, 0};
    std::vector<std::vector<std::uint8_t>> packets;
    vidbase::rtp::packetize_raw(from, 2, 0, frame.data(), frame.size(), 320, 240,
                                [&](const std::uint8_t* p, int n) { packets.emplace_back(p, p + n); });
    return packets;
}

// Runs take(packet) over the frame's packets once per iteration, each pass a frame later, and
// reports the packets per second as one side of the pair.
template <class Take>
void each_packet(benchmark::State& state, benchpairs::Side side, Take take)
{
    auto packets = frame_packets();
    benchpairs::Timed timed(state, "video receive path", side, "packets/s", double(packets.size()));
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    for (auto _ : state) {
        timestamp += 3000;
        for (auto& packet : packets) {
            vidbase::rtp::write16(packet.data() + 2, sequence++);
            vidbase::rtp::write32(packet.data() + 4, timestamp);
            take(packet);
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(packets.size()));
}

void ReceivedThroughInputPin(benchmark::State& state)
{
    tag_service_handle pipeline = flux_bench::start_pipeline();
    flux_video_codec_list raw{};
    flux_video_get_codec_info(pipeline, 3, &raw.codecs[0]);
    raw.numCodecs = 1;
    const flux_video_transport_input_pin_info pin_info{flux_pin_rtp_input, {}};
    tag_pin_dummy* pin = flux_video_create_transport_input_pin(pipeline, &pin_info);
    flux_video_update_recv_codec(pipeline, pin, &raw);
    flux_video_pin_start(pipeline, pin);
    flux_video_count_codecs(pipeline); // after the start

    each_packet(state, benchpairs::Side::Ours, [&](std::vector<std::uint8_t>& packet) {
        const flux_data data{std::uint32_t(packet.size()), packet.data()};
        benchmark::DoNotOptimize(flux_video_recieved_transport_data(pin, &data));
    });
    flux_video_pin_stop(pipeline, pin);
    flux_bench::end_pipeline(pipeline);
}
BENCHMARK(ReceivedThroughInputPin)->UseRealTime();

void CopiedIntoBareQueue(benchmark::State& state)
{
    std::mutex lock;
    std::deque<std::vector<std::uint8_t>> queue;
    each_packet(state, benchpairs::Side::Peer, [&](const std::vector<std::uint8_t>& packet) {
        std::lock_guard hold(lock);
        queue.emplace_back(packet.begin(), packet.end());
        if (queue.size() > 256)
            queue.pop_front();
    });
}
BENCHMARK(CopiedIntoBareQueue)->UseRealTime();

} // namespace
