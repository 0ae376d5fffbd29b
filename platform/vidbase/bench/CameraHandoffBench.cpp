// From camera to capture filter: a flat-out pattern camera hands each frame to the filter, which
// reads the frame's capture time; beside it a bare two-thread queue (mutex and condition
// variable) carries frames made the same way from a producer to a consumer. Both report the
// latency from capture to hand-off per frame: median and 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/vidbase/Cameras.h"
#include "platform/vidbase/IOrvCoreVideo.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/VirtualCameras.h"

namespace {

constexpr int width = 320, height = 240;
constexpr std::size_t frames = 3000;

std::int64_t now_ns()
{
    return vidbase::testing::Now().count();
}

void report(benchmark::State& state, std::vector<std::int64_t>& latencies)
{
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ns"] = double(latencies[latencies.size() / 2]);
    state.counters["p99_ns"] = double(latencies[latencies.size() * 99 / 100]);
    state.counters["frames"] = double(latencies.size());
}

class LatencyFilter final : public IOrvCoreVideo::CaptureFilter {
public:
    void Transform(unsigned char* frame, int, int w, int h) override
    {
        const std::int64_t arrived = now_ns();
        std::uint32_t number;
        std::uint64_t captured;
        std::lock_guard hold(lock_);
        if (latencies_.size() < frames && vidbase::testing::ReadFrameStamp(frame, w, h, number, captured))
            latencies_.push_back(arrived - std::int64_t(captured));
        if (latencies_.size() == frames)
            done_.notify_all();
    }
    void Transform(IOrvCoreVideo::Yuv420Image&) override {}

    std::vector<std::int64_t> wait()
    {
        std::unique_lock hold(lock_);
        done_.wait(hold, [&] { return latencies_.size() == frames; });
        return latencies_;
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<std::int64_t> latencies_;
};

void PatternCameraToFilter(benchmark::State& state)
{
    const std::string id = "pattern:" + std::to_string(width) + "x" + std::to_string(height) + "@0";
    parlane_test::VirtualCameras cameras(id);
    std::vector<std::int64_t> latencies;
    for (auto _ : state) {
        IOrvCoreVideo::Engine* engine = GetOrvCoreVideoEngine();
        LatencyFilter filter;
        engine->RegisterCaptureCallback(0, &filter);
        engine->SetCaptureDevice(id.c_str(), int(id.size()));
        latencies = filter.wait();
        DeleteOrvCoreVideoEngine(engine);
    }
    report(state, latencies);
}
BENCHMARK(PatternCameraToFilter)->Iterations(1)->UseRealTime();

// The same frames through a bare queue: the producer makes and stamps each picture as the
// pattern camera does, the consumer reads the stamp.
void BareTwoThreadQueue(benchmark::State& state)
{
    std::vector<std::int64_t> latencies;
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<std::vector<unsigned char>> queue;
        std::thread producer([&] {
            for (std::uint32_t n = 0; n < frames; ++n) {
                std::vector<unsigned char> picture(std::size_t(width) * height * 3 / 2);
                for (int row = 0; row < height; ++row)
                    for (int column = 0; column < width; ++column)
                        picture[std::size_t(row) * width + column] = static_cast<unsigned char>(row + column + 2 * n);
                vidbase::write_frame_stamp(picture.data(), width, n, std::uint64_t(now_ns()));
                {
                    std::lock_guard hold(lock);
                    queue.push_back(std::move(picture));
                }
                ready.notify_one();
            }
        });
        latencies.clear();
        while (latencies.size() < frames) {
            std::unique_lock hold(lock);
            ready.wait(hold, [&] { return !queue.empty(); });
            std::vector<unsigned char> picture = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            const std::int64_t arrived = now_ns();
            std::uint32_t number;
            std::uint64_t captured;
            if (vidbase::testing::ReadFrameStamp(picture.data(), width, height, number, captured))
                latencies.push_back(arrived - std::int64_t(captured));
        }
        producer.join();
    }
    report(state, latencies);
}
BENCHMARK(BareTwoThreadQueue)->Iterations(1)->UseRealTime();

} // namespace
