// From camera to capture filter: a flat-out pattern camera hands each frame to the filter, which
// reads the frame's capture time; beside it a bare two-thread queue (mutex and condition
// variable) carries frames made the same way from a producer to a consumer. The two take turns
// and are compared by the latency from capture to hand-off per frame: median and 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/vidbase/Cameras.h"
#include "platform/vidbase/IOrvCoreVideo.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/BenchPairs.h"
#include "testing/VirtualCameras.h"

namespace {

constexpr int width = 320, height = 240;
constexpr std::size_t frames = 3000;

std::int64_t now_ns()
{
    return vidbase::testing::Now().count();
}

using Latencies = std::vector<double>;  // seconds

void report(benchmark::State& state, Latencies const& ours, Latencies const& peer)
{
    for (auto [name, quantile] : {std::pair{"camera hand-off latency median vs bare queue", 0.5},
                                  std::pair{"camera hand-off latency p99 vs bare queue", 0.99}}) {
        benchpairs::recordLatency(name, benchpairs::Side::Ours, ours, quantile);
        benchpairs::recordLatency(name, benchpairs::Side::Peer, peer, quantile);
    }
    state.counters["frames"] = double(ours.size());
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
            latencies_.push_back(double(arrived - std::int64_t(captured)) / 1e9);
        if (latencies_.size() == frames)
            done_.notify_all();
    }
    void Transform(IOrvCoreVideo::Yuv420Image&) override {}

    Latencies wait()
    {
        std::unique_lock hold(lock_);
        done_.wait(hold, [&] { return latencies_.size() == frames; });
        return latencies_;
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    Latencies latencies_;
};

// Frames of a flat-out pattern camera, from capture to the filter.
Latencies cameraToFilter(std::string const& id)
{
    IOrvCoreVideo::Engine* engine = GetOrvCoreVideoEngine();
    LatencyFilter filter;
    engine->RegisterCaptureCallback(0, &filter);
    engine->SetCaptureDevice(id.c_str(), int(id.size()));
    Latencies latencies = filter.wait();
    DeleteOrvCoreVideoEngine(engine);
    return latencies;
}

// The same frames through a bare queue: the producer makes and stamps each picture as the
// pattern camera does, the consumer reads the stamp.
Latencies bareTwoThreadQueue()
{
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
    Latencies latencies;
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
            latencies.push_back(double(arrived - std::int64_t(captured)) / 1e9);
    }
    producer.join();
    return latencies;
}

// The camera and the bare queue take turns, a run of frames each.
void CameraBesideBareQueue(benchmark::State& state)
{
    const std::string id = "pattern:" + std::to_string(width) + "x" + std::to_string(height) + "@0";
    parlane_test::VirtualCameras cameras(id);
    Latencies ours, peer;
    for (auto _ : state) {
        Latencies const camera = cameraToFilter(id);
        ours.insert(ours.end(), camera.begin(), camera.end());
        Latencies const bare = bareTwoThreadQueue();
        peer.insert(peer.end(), bare.begin(), bare.end());
    }
    report(state, ours, peer);
}
BENCHMARK(CameraBesideBareQueue)->Iterations(3)->UseRealTime();

} // namespace
