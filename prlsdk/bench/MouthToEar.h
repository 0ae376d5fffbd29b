// What the mouth-to-ear benchmarks share: a private sound server whose pipe source "mouth" is the
// caller's microphone, written by the program in real time, 10 ms at a time, with a click now and
// then; the callee's speaker "ear" is a null sink whose monitor the program records. Each click's
// latency runs from its write into the pipe to its onset at the monitor. The callee's microphone
// "quiet" is a pipe no one writes (silence), the caller's speaker "caller_ear" a null sink of its
// own. A path under test carries the sound from the mouth to the ear while the clicks are measured.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvcl/tests/TestSupport.h"
#include "prldm/audio/tests/PulseServer.h"
#include "prlsdk/bench/LatencyReport.h"

namespace mouth_to_ear {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int rate = 16000, block = rate / 100; // the pipe's samples, 10 ms a block
constexpr int click_blocks = 3;

// How many clicks a run makes, how far apart, and how long each waits to be heard.
struct Clicks {
    int warm_up = 3;
    int measured = 20;
    std::chrono::milliseconds period = 700ms;
    std::chrono::milliseconds longest_wait = 600ms;
};

struct SoundServer {
    SoundServer()
        : server({"load-module module-pipe-source source_name=mouth format=s16le channels=1 rate=16000 file=" + dir.path() + "/mouth",
                  "load-module module-pipe-source source_name=quiet format=s16le channels=1 rate=16000 file=" + dir.path() + "/quiet",
                  "load-module module-null-sink sink_name=ear", "load-module module-null-sink sink_name=caller_ear"})
    {
        // The socket takes connections while the modules load; the server answers once they are.
        running = server.running() && server.pactl("info");
    }
    orvcl_test::TempDir dir;
    prldm_test::PulseServer server;
    bool running;
};

inline SoundServer& sound()
{
    static SoundServer server;
    return server;
}

// The caller's mouth: writes the pipe in real time, silence but for the clicks asked for, 30 ms
// of 1 kHz each, and keeps the time at which each click's first block was written.
class Mouth {
public:
    explicit Mouth(const std::string& pipe) : fd_(::open(pipe.c_str(), O_WRONLY | O_CLOEXEC)) {}
    ~Mouth()
    {
        ending_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }
    void start() { thread_ = std::thread([this] { run(); }); }
    // Clicks at the next block; the time it was written.
    std::optional<clock_type::time_point> click()
    {
        std::unique_lock hold(lock_);
        const auto before = clicked_;
        asked_ = true;
        if (!changed_.wait_for(hold, 1s, [&] { return clicked_ != before; }))
            return std::nullopt;
        return clicked_;
    }

private:
    void run()
    {
        std::vector<int16_t> samples(block);
        int clicking = 0; // blocks of the click still to write
        long written = 0;
        for (auto next = clock_type::now(); !ending_; next += 10ms) {
            {
                std::lock_guard hold(lock_);
                if (asked_ && clicking == 0) {
                    asked_ = false;
                    clicking = click_blocks;
                }
            }
            for (int i = 0; i < block; ++i)
                samples[size_t(i)] = clicking > 0 ? int16_t(20000 * std::sin(2 * std::numbers::pi * 1000 * double(written + i) / rate)) : 0;
            const auto at = clock_type::now();
            if (::write(fd_, samples.data(), samples.size() * 2) < 0)
                return;
            written += block;
            if (clicking == click_blocks) {
                std::lock_guard hold(lock_);
                clicked_ = at;
                changed_.notify_all();
            }
            clicking = std::max(clicking - 1, 0);
            std::this_thread::sleep_until(next + 10ms);
        }
    }

    int fd_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool asked_ = false;
    clock_type::time_point clicked_{};
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

// A plain client stream of the sound server in the pipe's format.
inline pa_simple* connect(const char* device, bool record, const pa_buffer_attr& buffers)
{
    const pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};
    return pa_simple_new(nullptr, "mouth to ear", record ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK, device, record ? "record" : "play",
                         &format, nullptr, &buffers, nullptr);
}

// The callee's ear: records the null sink's monitor in 10 ms fragments and keeps the time of
// each onset of sound after 200 ms of quiet.
class Ear {
public:
    explicit Ear(std::chrono::milliseconds longest_wait) : longest_wait_(longest_wait)
    {
        pa_buffer_attr buffers{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), block * 2};
        stream_ = connect("ear.monitor", true, buffers);
        if (stream_ != nullptr)
            thread_ = std::thread([this] { run(); });
    }
    ~Ear()
    {
        ending_ = true;
        if (thread_.joinable())
            thread_.join();
        if (stream_ != nullptr)
            pa_simple_free(stream_);
    }
    bool open() const { return stream_ != nullptr; }
    // The first onset after the time, waiting at most the longest wait.
    std::optional<clock_type::time_point> onset_after(clock_type::time_point at)
    {
        std::unique_lock hold(lock_);
        std::optional<clock_type::time_point> found;
        changed_.wait_until(hold, at + longest_wait_, [&] {
            const auto it = std::find_if(onsets_.begin(), onsets_.end(), [&](auto onset) { return onset > at; });
            if (it != onsets_.end())
                found = *it;
            return found.has_value();
        });
        return found;
    }

private:
    void run()
    {
        std::vector<int16_t> samples(block);
        int quiet = rate / 5;
        while (!ending_) {
            int error = 0;
            if (pa_simple_read(stream_, samples.data(), samples.size() * 2, &error) < 0)
                return;
            // When the fragment was at the monitor, to within its 10 ms: it is read as soon as
            // the server has it, less what the server still holds of the recording.
            const auto at = clock_type::now() - std::chrono::microseconds(pa_simple_get_latency(stream_, &error));
            for (int i = 0; i < block; ++i) {
                if (std::abs(samples[size_t(i)]) < 3000) {
                    ++quiet;
                    continue;
                }
                if (quiet >= rate / 5) {
                    std::lock_guard hold(lock_);
                    onsets_.push_back(at);
                    changed_.notify_all();
                }
                quiet = 0;
            }
        }
    }

    const std::chrono::milliseconds longest_wait_;
    pa_simple* stream_ = nullptr;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<clock_type::time_point> onsets_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

// Clicks and their latencies in milliseconds, the warm-up ones left out; empty when fewer than
// half of the clicks measured were heard.
inline std::vector<double> measure(Mouth& mouth, Ear& ear, const Clicks& clicks)
{
    std::vector<double> samples;
    for (int n = 0; n < clicks.warm_up + clicks.measured; ++n) {
        const auto clicked = mouth.click();
        if (!clicked)
            return {};
        const auto heard = ear.onset_after(*clicked);
        if (heard && n >= clicks.warm_up)
            samples.push_back(std::chrono::duration<double, std::milli>(*heard - *clicked).count());
        std::this_thread::sleep_until(*clicked + clicks.period);
    }
    return samples.size() * 2 >= size_t(clicks.measured) ? samples : std::vector<double>{};
}

// Runs the measurement between the mouth and the ear while the path that make_path gives
// carries the sound, and reports it to the summary as that side's. A path tells through `ready`
// whether it started, and through `failure` why not.
template <class MakePath>
void run(benchmark::State& state, latency_report::Summary& summary, benchpairs::Side side, const Clicks& clicks, MakePath make_path)
{
    if (!sound().running) {
        state.SkipWithError("pulseaudio did not start");
        return;
    }
    // The pipe is written once the path records its source (what is written before would wait
    // in the pipe and be heard that much later), and until the path has stopped.
    Mouth mouth(sound().dir.path() + "/mouth");
    Ear ear(clicks.longest_wait);
    if (!mouth.open() || !ear.open()) {
        state.SkipWithError("the pipe or the monitor did not open");
        return;
    }
    std::vector<double> samples;
    {
        auto path = make_path();
        if (!path->ready) {
            state.SkipWithError(path->failure.c_str());
            return;
        }
        mouth.start();
        for (auto _ : state)
            samples = measure(mouth, ear, clicks);
    }
    summary.report(state, side, std::move(samples), "the clicks did not come through");
}

} // namespace mouth_to_ear
