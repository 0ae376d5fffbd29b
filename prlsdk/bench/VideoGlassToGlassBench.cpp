// Glass to glass through a call's video: the pattern camera's 640×480 pictures at 30 a second from
// the caller's video stream through the media network on loopback to the callee's video stream and
// its external renderer; each frame's latency runs from the capture time the camera stamped into
// the picture to the host function. Beside it, two bare pipelines whose transport pins are joined
// by a function call: the sender's output callback hands each packet to the receiver's input.
//
// Prints the medians and 99th percentiles of both, and the pair lines on 1/latency.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "flux/video/bench/BenchPipeline.h"
#include "prlsdk/bench/LatencyReport.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/prlsdk/video_stream.h"
#include "prlsdk/tests/StreamTestSupport.h"
#include "testing/prlsdk/rm_network_call.h"
#include "testing/StunServer.h"

namespace {

using namespace std::chrono_literals;

constexpr int width = 640, height = 480, warm_up_frames = 30, frames_measured = 300;
constexpr std::size_t frame_size = std::size_t(width) * height * 3 / 2;
constexpr const char* camera_id = "pattern:640x480@30";

// The latencies of whole stamped frames, in milliseconds, counted for a bounded wait.
struct LatencySink {
    void take(const unsigned char* frame, std::size_t length)
    {
        std::uint32_t number;
        std::uint64_t captured;
        if (length == frame_size && vidbase::testing::ReadFrameStamp(frame, width, height, number, captured)) {
            std::lock_guard hold(lock);
            samples.push_back(double(vidbase::testing::Now().count() - std::int64_t(captured)) / 1e6);
        }
        frames.add();
    }
    // Waits for the warm-up frames, forgets them, then waits for the frames measured.
    std::vector<double> measure()
    {
        if (!frames.wait_for(warm_up_frames))
            return {};
        {
            std::lock_guard hold(lock);
            samples.clear();
        }
        if (!frames.wait_for(frames.value() + frames_measured, 30s))
            return {};
        std::lock_guard hold(lock);
        return std::exchange(samples, {});
    }
    std::mutex lock;
    std::vector<double> samples;
    flux_bench::frame_count frames;
};

latency_report::Summary summary("video stream glass to glass", "bare pipelines", "1.2 x bare + 2 ms",
                                [](double bare) { return 1.2 * bare + 2; });

// The host function of each side's external renderer; the caller's has no sink.
void on_rendered(prlsdk_video_render_cb_code code, void* data, void* user)
{
    if (code == PRLSDK_VIDEO_RENDER_NEW_FRAME && user != nullptr) {
        const auto& frame = *static_cast<const prlsdk::video_frame_data*>(data);
        static_cast<LatencySink*>(user)->take(frame.data, std::size_t(frame.length));
    }
}

// The caller's picture one way, as the bare pipelines carry it: only the caller has a camera,
// only the callee's frames go to the sink.
std::shared_ptr<prlsdk::video_media_info> media(LatencySink* sink)
{
    auto info = std::make_shared<prlsdk::video_media_info>(PRLSDK_MEDIA_MODE_SENDRECV);
    if (sink == nullptr)
        info->capture = {prlsdk::media_device_info(prlsdk::device_kind_default, "")};
    tag_prlsdk_video_render record{};
    record.kind = 0;
    record.u.external.pixel_format = 0; // I420
    record.u.external.callback = &on_rendered;
    record.u.external.user = sink;
    prlsdk::media_device_info renderer(prlsdk::device_kind_renderer, "");
    renderer.render = prlsdk::deep_pointer<prlsdk::video_render>(std::make_shared<prlsdk::video_render>(record));
    info->render = {renderer};
    return info;
}

// A caller and a callee, each with a video stream over real media network services on loopback
// (coturn as STUN server), connected; the callee's frames go to the sink.
struct StreamCall {
    explicit StreamCall(LatencySink& sink)
    {
        flux_video_init();
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        if (!stun.start(dir))
            return;
        caller = std::make_unique<prlsdk::video_stream>(caller_queue, side(true, nullptr), 1);
        callee = std::make_unique<prlsdk::video_stream>(callee_queue, side(false, &sink), 1);
        if (!prlsdk_test::meet(*caller, caller_reader, *callee, callee_reader))
            return;
        caller->connected = callee->connected = true;
        callee->start_media();
        caller->start_media();
        ready = true;
    }
    ~StreamCall()
    {
        caller.reset();
        callee.reset();
        flux_video_free();
    }
    prlsdk::stream_allocation_info side(bool is_caller, LatencySink* sink)
    {
        prlsdk::stream_allocation_info info = prlsdk_test::allocation(is_caller, PRLSDK_MEDIA_MODE_SENDRECV, media(sink));
        info.stun_port = static_cast<uint16_t>(stun.port);
        info.sdk_settings = &settings;
        return info;
    }

    rm_network_test::NetworkSettings network{"glass_to_glass", {"127.0.0.1"}};
    std::shared_ptr<P2PCEConfig> config = P2PCEConfig::instance();
    flux_bench::bench_cameras cameras{camera_id};
    peer_test::TempDir dir;
    peer_test::CoturnServer stun;
    prlsdk::settings settings;
    orvcl::smx::event_queue caller_queue, callee_queue;
    prlsdk_test::QueueReader caller_reader{caller_queue}, callee_reader{callee_queue};
    std::unique_ptr<prlsdk::video_stream> caller, callee;
    bool ready = false;
};

void GlassToGlassThroughVideoStreams(benchmark::State& state)
{
    LatencySink sink;
    std::vector<double> samples;
    {
        StreamCall call(sink);
        if (!call.ready) {
            state.SkipWithError("the streams did not connect (is coturn installed?)");
            return;
        }
        for (auto _ : state)
            samples = sink.measure();
    }
    summary.report(state, benchpairs::Side::Ours, std::move(samples), "the pictures did not come through");
}
BENCHMARK(GlassToGlassThroughVideoStreams)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare pipelines' join: the sender's output callback hands each RTP packet to the receiver.
void join(int code, void* data, void* user)
{
    auto& write = *static_cast<flux_ed_write_data*>(data);
    if (code == flux_event_write_rtp)
        flux_video_recieved_transport_data(*static_cast<tag_pin_dummy**>(user), &write.data);
    write.written = int(write.data.len);
}

void GlassToGlassThroughJoinedPipelines(benchmark::State& state)
{
    flux_bench::bench_cameras cameras(camera_id);
    tag_service_handle sender = flux_bench::start_pipeline();
    tag_service_handle receiver = flux_bench::start_pipeline();
    // The codec the streams choose, as the pipeline gives it: "VIZO" at its own rates.
    flux_video_codec_list h264{};
    flux_video_get_codec_info(sender, 0, &h264.codecs[0]);
    h264.numCodecs = 1;
    LatencySink sink;
    const auto on_frame = [](unsigned char* frame, int length, void* user) {
        static_cast<LatencySink*>(user)->take(frame, std::size_t(length));
    };
    const flux_bench::receiving in = flux_bench::start_receiving(receiver, h264, on_frame, &sink);
    tag_pin_dummy* input = in.input;
    const flux_bench::sending out = flux_bench::start_sending(sender, h264, &join, &input);
    std::vector<double> samples;
    for (auto _ : state)
        samples = sink.measure();
    flux_bench::stop_sending(sender, out);
    flux_bench::stop_receiving(receiver, in);
    flux_bench::end_pipeline(receiver);
    flux_bench::end_pipeline(sender);
    summary.report(state, benchpairs::Side::Peer, std::move(samples), "the pictures did not come through");
}
BENCHMARK(GlassToGlassThroughJoinedPipelines)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
