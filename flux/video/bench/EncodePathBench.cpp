// The send path: a 640×480 clip played flat out by a file camera through the capture pin,
// openh264 and RTP to the output pin's write callback, in frames per second, beside bare
// openh264 coding the same frames with the same parameters (500 kbit/s, 1200-byte slices, one
// thread).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "flux/video/bench/BareCoders.h"
#include "flux/video/bench/BenchPipeline.h"
#include "flux/video/flux_video.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int width = 640, height = 480, clip_frames = 60;
constexpr std::size_t frame_size = std::size_t(width) * height * 3 / 2;

// The clip's frames: a ramp that moves and a square that travels across it.
std::vector<std::vector<std::uint8_t>> clip()
{
    std::vector<std::vector<std::uint8_t>> frames;
    for (int n = 0; n < clip_frames; ++n) {
        std::vector<std::uint8_t>& f = frames.emplace_back(frame_size, 128);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool square = std::abs(x - 100 - n * 6) < 40 && std::abs(y - 240) < 40;
                f[std::size_t(y) * width + x] = square ? 235 : std::uint8_t(16 + (x + 2 * y + 3 * n) % 200);
            }
    }
    return frames;
}

std::string write_clip(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fprintf(file, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", width, height);
    for (const auto& frame : clip()) {
        std::fputs("FRAME\n", file);
        std::fwrite(frame.data(), 1, frame.size(), file);
    }
    std::fclose(file);
    return path;
}

// The engine's clock for the run: the capture loop reads it four times a frame, so each reading
// moves it a quarter of a frame's time at 30 frames a second. The flat-out camera's frames then
// pass the send path's frame-rate limit, and the encoder sees 30 frames a second, as the bare one.
class FrameClock final : public vidbase::testing::Clock {
public:
    FrameClock() { vidbase::testing::SetClock(this); }
    ~FrameClock() override { vidbase::testing::SetClock(nullptr); }
    std::chrono::nanoseconds now() const override
    {
        return std::chrono::nanoseconds(now_.fetch_add(reading_step) + reading_step);
    }
    std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds) const override
    {
        return std::chrono::milliseconds(1);
    }

private:
    static constexpr std::int64_t reading_step = 1000000000 / 30 / 4;
    mutable std::atomic<std::int64_t> now_{1000000000};
};

// Counts the frames that reach the write callback: RTP packets with the marker.
struct Writer {
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<Writer*>(user);
        auto& write = *static_cast<flux_ed_write_data*>(data);
        write.written = int(write.data.len);
        if (code == flux_event_write_rtp && write.data.len > 1 && (write.data.data[1] & 0x80)) {
            self.frames.fetch_add(1, std::memory_order_release);
            self.frames.notify_one();
        }
    }
    std::atomic<long> frames{0};
};

void EncodedThroughThePins(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path();
    const std::string path = write_clip((dir / "encode_bench_clip.y4m").string());
    flux_bench::bench_cameras cameras("file:" + path + "@0");
    FrameClock clock;
    tag_service_handle pipeline = flux_bench::start_pipeline();
    flux_video_codec_list h264 = flux_bench::h264_codec(pipeline, width, height, 500);
    Writer writer;
    const flux_bench::sending pins = flux_bench::start_sending(pipeline, h264, &Writer::callback, &writer);
    for (long seen = 0; seen < 5; seen = writer.frames.load()) // warmed up
        writer.frames.wait(seen);
    {
        benchpairs::Timed timed(state, "video encode path", benchpairs::Side::Ours, "frames/s");
        long seen = writer.frames.load();
        for (auto _ : state) {
            writer.frames.wait(seen, std::memory_order_acquire);
            ++seen;
        }
    }
    flux_bench::stop_sending(pipeline, pins);
    flux_bench::end_pipeline(pipeline);
    std::filesystem::remove(path);
}
BENCHMARK(EncodedThroughThePins)->UseRealTime();

void EncodedByBareOpenH264(benchmark::State& state)
{
    const auto frames = clip();
    flux_bench::bare_encoder encoder(width, height, 500);
    std::vector<std::uint8_t> unit;
    std::size_t n = 0;
    benchpairs::Timed timed(state, "video encode path", benchpairs::Side::Peer, "frames/s");
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.encode(frames[n % frames.size()].data(), std::uint32_t(n * 33), unit));
        ++n;
    }
}
BENCHMARK(EncodedByBareOpenH264)->UseRealTime();

} // namespace
