// The camera preview through the SDK's C interface: the pattern camera's 640×480 pictures at 30 a
// second to the external renderer's host function; the frame rate the host sees and each frame's
// delay from the capture time the camera stamped into it to the host function. Beside it a bare
// pipeline built from the same capture pin and local renderer without the SDK.
//
// Prints the pair lines of the frame rate and of 1/delay, and the delays' medians against the
// bound of the bare median plus 1 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "flux/video/bench/BenchPipeline.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "prlsdk/bench/LatencyReport.h"
#include "prlsdk/prlsdk/prlsdk.h"
#include "prlsdk/prlsdk/video_stream.h"
#include "testing/BenchPairs.h"
#include "testing/LoopbackPeer.h"

namespace {

using namespace std::chrono_literals;

constexpr int width = 640, height = 480, warm_up_frames = 30, frames_measured = 300;
constexpr std::size_t frame_size = std::size_t(width) * height * 3 / 2;

// The stamped frames' delays (ms) and the wall time of the frames measured.
struct FrameSink {
    void take(const unsigned char* frame, std::size_t length)
    {
        std::uint32_t number;
        std::uint64_t captured;
        if (length == frame_size && vidbase::testing::ReadFrameStamp(frame, width, height, number, captured)) {
            std::lock_guard hold(lock);
            delays.push_back(double(vidbase::testing::Now().count() - std::int64_t(captured)) / 1e6);
        }
        frames.add();
    }
    // Frames a second over the frames measured, and their delays; 0 and none when they did not come.
    double measure(std::vector<double>& measured)
    {
        if (!frames.wait_for(warm_up_frames, 20s))
            return 0;
        const long first = frames.value();
        {
            std::lock_guard hold(lock);
            delays.clear();
        }
        const auto began = std::chrono::steady_clock::now();
        if (!frames.wait_for(first + frames_measured, 30s))
            return 0;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::lock_guard hold(lock);
        measured = std::exchange(delays, {});
        return frames_measured / seconds;
    }
    std::mutex lock;
    std::vector<double> delays;
    flux_bench::frame_count frames;
};

latency_report::Summary summary("camera preview, capture to host", "bare pipeline", "bare + 1 ms",
                                [](double bare) { return bare + 1; });

void report(benchmark::State& state, benchpairs::Side side, double rate, std::vector<double> delays)
{
    if (rate <= 0) {
        state.SkipWithError("the pictures did not come through");
        return;
    }
    state.counters["frames_per_s"] = rate;
    benchpairs::Registry::instance().record("camera preview frames", side, rate, "frames/s", 1);
    summary.report(state, side, std::move(delays), "no stamped picture came through");
}

void on_frame(prlsdk_video_render_cb_code code, void* data, void* user)
{
    if (code != PRLSDK_VIDEO_RENDER_NEW_FRAME)
        return;
    const auto& frame = *static_cast<const prlsdk::video_frame_data*>(data);
    static_cast<FrameSink*>(user)->take(frame.data, std::size_t(frame.length));
}

void PreviewThroughTheSdk(benchmark::State& state)
{
    flux_bench::bench_cameras cameras("pattern:640x480@30");
    peer_test::TempDir logs;
    ::setenv("XDG_STATE_HOME", logs.path().c_str(), 1);
    const std::string user = "bench";
    prlsdk_create_info info{};
    info.user_id = {uint32_t(user.size()), user.data()};
    info.connection_type = PRLSDK_CONNECTION_LAN;
    info.thread_priority = 1;
    info.required_version = 1;
    tag_service_handle* sdk = prlsdk_create(&info);
    FrameSink sink;
    tag_prlsdk_media_device_info camera{};
    camera.kind = 2;
    tag_prlsdk_video_render render{};
    render.kind = 0;
    render.u.external = {0, &on_frame, &sink};
    prlsdk_start_local_video(sdk, &camera, &render);
    double rate = 0;
    std::vector<double> delays;
    for (auto _ : state)
        rate = sink.measure(delays);
    prlsdk_stop_local_video(sdk);
    prlsdk_stop(sdk);
    prlsdk_destroy(sdk);
    ::unsetenv("XDG_STATE_HOME");
    report(state, benchpairs::Side::Ours, rate, std::move(delays));
}
BENCHMARK(PreviewThroughTheSdk)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void PreviewThroughABarePipeline(benchmark::State& state)
{
    flux_bench::bench_cameras cameras("pattern:640x480@30");
    tag_service_handle pipeline = flux_bench::start_pipeline();
    FrameSink sink;
    const flux_video_capture_pin_info camera_info{nullptr};
    tag_pin_dummy* camera = flux_video_create_capture_pin(pipeline, &camera_info);
    flux_video_local_rendering_info render{};
    render.render_type = 1;
    render.u.frame.format = 1; // I420
    render.u.frame.on_frame_size = [](int, int, int, void*) {};
    render.u.frame.on_frame = [](unsigned char* frame, int length, void* user) {
        static_cast<FrameSink*>(user)->take(frame, std::size_t(length));
    };
    render.u.frame.user = &sink;
    tag_pin_dummy* local = flux_video_create_local_rendering_pin(pipeline, &render);
    flux_video_pin_start(pipeline, camera);
    flux_video_pin_start(pipeline, local);
    flux_video_start_graph(pipeline);
    double rate = 0;
    std::vector<double> delays;
    for (auto _ : state)
        rate = sink.measure(delays);
    flux_video_pin_stop(pipeline, camera);
    flux_video_pin_stop(pipeline, local);
    flux_video_release_pin(pipeline, camera);
    flux_video_release_pin(pipeline, local);
    flux_bench::end_pipeline(pipeline);
    report(state, benchpairs::Side::Peer, rate, std::move(delays));
}
BENCHMARK(PreviewThroughABarePipeline)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
