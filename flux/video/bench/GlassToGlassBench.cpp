// Glass to glass: the pattern camera's 640×480 pictures through one pipeline's capture and send
// path, loopback UDP, and a second pipeline's receive path to its I420 frame callback; each
// frame's latency runs from the capture time the camera stamped into the picture to the callback.
// Beside it, the same camera's frames coded by bare openh264 and decoded by bare libavcodec in one
// thread. Both sides run at the camera's 30 frames a second.
//
// Prints the medians and 99th percentiles of both, and the pair line on 1/median latency.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "flux/video/bench/BareCoders.h"
#include "flux/video/bench/BenchPipeline.h"
#include "flux/video/flux_video.h"
#include "platform/vidbase/Cameras.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/BenchPairs.h"
#include "testing/ImpairmentRelay.h"

namespace {

constexpr int width = 640, height = 480, kilobits = 500, warm_up_frames = 10;
constexpr std::size_t frame_size = std::size_t(width) * height * 3 / 2;
constexpr const char* camera_id = "pattern:640x480@30";
constexpr const char* pair_name = "video glass to glass";

double milliseconds_since_capture(const std::uint8_t* picture)
{
    std::uint32_t number;
    std::uint64_t captured;
    if (!vidbase::testing::ReadFrameStamp(picture, width, height, number, captured))
        return -1;
    return double(vidbase::testing::Now().count() - std::int64_t(captured)) / 1e6;
}

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(fraction * double(samples.size())))];
}

// Each side's latencies, from its runs with the most iterations (warm-up runs do not count),
// summed up when the program ends; each run's 1/median goes to the pair line.
class Latencies {
public:
    static Latencies& instance()
    {
        static Latencies latencies;
        return latencies;
    }
    void record(benchmark::State& state, benchpairs::Side side, const std::vector<double>& samples)
    {
        if (samples.empty()) {
            state.SkipWithError("no frame carried a readable stamp");
            return;
        }
        const auto iterations = static_cast<long long>(state.iterations());
        const double median = percentile(samples, 0.5);
        state.counters["median_ms"] = median;
        state.counters["p99_ms"] = percentile(samples, 0.99);
        state.counters["stamped"] = double(samples.size()) / double(iterations); // of the frames, full size
        benchpairs::record(pair_name, side, 1000 / median, "1/s", iterations);
        std::lock_guard hold(lock_);
        Side& s = side == benchpairs::Side::Ours ? ours_ : peer_;
        if (iterations > s.iterations) {
            s.iterations = iterations;
            s.samples.clear();
        }
        if (iterations == s.iterations)
            s.samples.insert(s.samples.end(), samples.begin(), samples.end());
    }
    ~Latencies()
    {
        if (ours_.samples.empty() || peer_.samples.empty())
            return;
        const double ours = percentile(ours_.samples, 0.5), peer = percentile(peer_.samples, 0.5);
        const double bound = 1.5 * peer + 5;
        std::printf("latency %s: ours median %.2f ms, p99 %.2f ms; peer median %.2f ms, p99 %.2f ms; "
                    "ours at most 1.5 x peer + 5 ms = %.2f ms: %s\n",
                    pair_name, ours, percentile(ours_.samples, 0.99), peer, percentile(peer_.samples, 0.99), bound,
                    ours <= bound ? "met" : "missed");
        std::fflush(stdout);
    }

private:
    struct Side {
        long long iterations = 0;
        std::vector<double> samples;
    };
    std::mutex lock_;
    Side ours_, peer_;
};

// The receiving pipeline's I420 frame callback: the frames and their latencies.
struct LatencySink {
    static void on_frame(unsigned char* frame, int length, void* user)
    {
        auto& self = *static_cast<LatencySink*>(user);
        const double latency = std::size_t(length) == frame_size ? milliseconds_since_capture(frame) : -1;
        if (latency >= 0) {
            std::lock_guard hold(self.lock);
            self.samples.push_back(latency);
        }
        self.frames.add();
    }
    std::vector<double> take()
    {
        std::lock_guard hold(lock);
        return std::exchange(samples, {});
    }
    std::mutex lock;
    std::vector<double> samples;
    flux_bench::frame_count frames;
};

// Loopback UDP from the sending pipeline's output pin to the receiving pipeline's input pin,
// read by a thread of its own as a network thread would.
class UdpLink {
public:
    explicit UdpLink(tag_pin_dummy* input) : input_(input)
    {
        std::uint16_t own = 0;
        out_ = parlane_test::loopback_udp_socket(own);
        in_ = parlane_test::loopback_udp_socket(port_);
        reader_ = std::thread([this] { read(); });
    }
    ~UdpLink()
    {
        ending_ = true;
        reader_.join();
        ::close(in_);
        ::close(out_);
    }
    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    // The output pin's write callback: its RTP goes over the link.
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<UdpLink*>(user);
        auto& write = *static_cast<flux_ed_write_data*>(data);
        if (code == flux_event_write_rtp)
            parlane_test::send_to_loopback(self.out_, self.port_, write.data.data, write.data.len);
        write.written = int(write.data.len);
    }

private:
    void read()
    {
        std::vector<std::uint8_t> buffer(2048);
        pollfd wait{in_, POLLIN, 0};
        while (!ending_) {
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(in_, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                continue;
            const flux_data data{std::uint32_t(got), buffer.data()};
            flux_video_recieved_transport_data(input_, &data);
        }
    }

    tag_pin_dummy* input_;
    int out_ = -1, in_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> ending_{false};
    std::thread reader_;
};

void GlassToGlassThroughTwoPipelines(benchmark::State& state)
{
    flux_bench::bench_cameras cameras(camera_id);
    tag_service_handle sender = flux_bench::start_pipeline();
    tag_service_handle receiver = flux_bench::start_pipeline();
    flux_video_codec_list h264 = flux_bench::h264_codec(sender, width, height, kilobits);

    LatencySink sink;
    const flux_bench::receiving in = flux_bench::start_receiving(receiver, h264, &LatencySink::on_frame, &sink);
    std::vector<double> samples;
    {
        UdpLink link(in.input);
        const flux_bench::sending out = flux_bench::start_sending(sender, h264, &UdpLink::callback, &link);

        if (!sink.frames.wait_for(warm_up_frames))
            state.SkipWithError("no pictures came through");
        sink.take();
        long expected = sink.frames.value();
        for (auto _ : state) {
            if (!sink.frames.wait_for(++expected)) {
                state.SkipWithError("the pictures stopped");
                break;
            }
        }
        samples = sink.take();
        flux_bench::stop_sending(sender, out);
    }
    flux_bench::stop_receiving(receiver, in);
    flux_bench::end_pipeline(receiver);
    flux_bench::end_pipeline(sender);
    Latencies::instance().record(state, benchpairs::Side::Ours, samples);
}
BENCHMARK(GlassToGlassThroughTwoPipelines)->Iterations(200)->Repetitions(3)->UseRealTime();

void GlassToGlassThroughBareCoders(benchmark::State& state)
{
    const auto camera = vidbase::open_camera(camera_id);
    flux_bench::bare_encoder encoder(width, height, kilobits);
    flux_bench::bare_decoder decoder;
    std::vector<std::uint8_t> picture, unit, decoded;
    std::vector<double> samples;
    auto due = std::chrono::steady_clock::now();
    std::uint32_t frame_time_ms = 0;
    // One frame at the camera's time: captured, coded, decoded and its latency taken.
    const auto one_frame = [&] {
        std::this_thread::sleep_until(due);
        due += camera->interval();
        camera->read(picture);
        frame_time_ms += 1000 / 30;
        if (!encoder.encode(picture.data(), frame_time_ms, unit))
            return -1.0;
        unit.resize(unit.size() + flux_bench::bare_decoder::padding, 0);
        if (!decoder.decode(unit.data(), unit.size() - flux_bench::bare_decoder::padding, decoded))
            return -1.0;
        return milliseconds_since_capture(decoded.data());
    };
    for (int n = 0; n < warm_up_frames; ++n)
        one_frame();
    for (auto _ : state) {
        const double latency = one_frame();
        if (latency >= 0)
            samples.push_back(latency);
    }
    Latencies::instance().record(state, benchpairs::Side::Peer, samples);
}
BENCHMARK(GlassToGlassThroughBareCoders)->Iterations(200)->Repetitions(3)->UseRealTime();

} // namespace
