// Mouth to ear through a call's audio: a private sound server whose pipe source is the caller's
// microphone, written by this program in real time, 10 ms at a time, with a click every 700 ms;
// the callee's speaker is a null sink whose monitor the program records. Each click's latency runs
// from its write into the pipe to its onset at the monitor, through two audio streams (PCMU,
// 20 ms packets) and the media network on loopback. Beside it, a bare sound server loop that
// records the same source and plays the same sink with the buffers the engine's devices ask for.
//
// Prints the medians and 99th percentiles of both, and the pair lines on 1/latency.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pulse/simple.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "prldm/audio/tests/PulseServer.h"
#include "prlsdk/bench/LatencyReport.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/prlsdk/audio_stream.h"
#include "prlsdk/tests/StreamTestSupport.h"
#include "prlsdk/tests/rm_network_call.h"
#include "testing/StunServer.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int rate = 16000, block = rate / 100; // the pipe's samples, 10 ms a block
constexpr int repetitions = 3;
constexpr int warm_up_clicks = 3, clicks_measured = 20, click_blocks = 3;
constexpr auto click_period = 700ms, longest_wait = 600ms;

// The private sound server: "mouth", the pipe this program writes, and "ear", the null sink it
// hears; the callee's microphone is a pipe no one writes (silence), the caller's speaker a null
// sink of its own.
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

SoundServer& sound()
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

// The buffers the engine's devices ask of the server: 20 ms fragments recorded, 20 ms played in 10 ms requests.
pa_buffer_attr engine_buffers(bool record)
{
    const uint32_t block_bytes = block * 2;
    return record ? pa_buffer_attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), 2 * block_bytes}
                  : pa_buffer_attr{uint32_t(-1), 2 * block_bytes, uint32_t(-1), block_bytes, uint32_t(-1)};
}

pa_simple* connect(const char* device, bool record, const pa_buffer_attr& buffers)
{
    const pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};
    return pa_simple_new(nullptr, "mouth to ear", record ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK, device, record ? "record" : "play",
                         &format, nullptr, &buffers, nullptr);
}

// The callee's ear: records the null sink's monitor in 10 ms fragments and keeps the time of
// each onset of sound after 200 ms of quiet.
class Ear {
public:
    Ear()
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
    // The first onset after the time, waiting at most longest_wait.
    std::optional<clock_type::time_point> onset_after(clock_type::time_point at)
    {
        std::unique_lock hold(lock_);
        std::optional<clock_type::time_point> found;
        changed_.wait_until(hold, at + longest_wait, [&] {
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

    pa_simple* stream_ = nullptr;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<clock_type::time_point> onsets_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

// Clicks and their latencies in milliseconds, the warm-up ones left out; empty when fewer than
// half of the clicks measured were heard.
std::vector<double> measure(Mouth& mouth, Ear& ear)
{
    std::vector<double> samples;
    for (int n = 0; n < warm_up_clicks + clicks_measured; ++n) {
        const auto clicked = mouth.click();
        if (!clicked)
            return {};
        const auto heard = ear.onset_after(*clicked);
        if (heard && n >= warm_up_clicks)
            samples.push_back(std::chrono::duration<double, std::milli>(*heard - *clicked).count());
        std::this_thread::sleep_until(*clicked + click_period);
    }
    return samples.size() * 2 >= clicks_measured ? samples : std::vector<double>{};
}

latency_report::Summary summary("audio stream mouth to ear", "bare sound server loop", "bare + 60 ms",
                                [](double bare) { return bare + 60; });

// Runs the measurement between the mouth and the ear while `path` carries the sound.
template <class Path>
void run(benchmark::State& state, benchpairs::Side side, Path make_path)
{
    if (!sound().running) {
        state.SkipWithError("pulseaudio did not start");
        return;
    }
    // The pipe is written once the path records its source (what is written before would wait
    // in the pipe and be heard that much later), and until the path has stopped.
    Mouth mouth(sound().dir.path() + "/mouth");
    Ear ear;
    if (!mouth.open() || !ear.open()) {
        state.SkipWithError("the pipe or the monitor did not open");
        return;
    }
    std::vector<double> samples;
    {
        auto path = make_path();
        if (!path->ready) {
            state.SkipWithError("the sound path did not start (is coturn installed?)");
            return;
        }
        mouth.start();
        for (auto _ : state)
            samples = measure(mouth, ear);
    }
    summary.report(state, side, std::move(samples), "the clicks did not come through");
}

// A caller and a callee, each with an audio stream over real media network services on loopback
// (coturn as STUN server), on the server's devices, PCMU in 20 ms packets.
struct StreamCall {
    StreamCall()
    {
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); // no preferences but the defaults
        flux_audio_init();
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        for (const auto& [payload_type, name] : {std::pair{8, "PCMA"}, std::pair{110, "speex"}})
            settings.disabled_audio_codecs.codecs.push_back(
                std::make_shared<prlsdk::audio_codec>(flux::audio::codec_info(payload_type, name, 0, 0, 0, 0), payload_type));
        settings.audio_udp_ptime = 20;
        if (!stun.start(dir))
            return;
        caller = std::make_unique<prlsdk::audio_stream>(caller_queue, side(true, "mouth", "caller_ear"), 1, false);
        callee = std::make_unique<prlsdk::audio_stream>(callee_queue, side(false, "quiet", "ear"), 1, false);
        if (!prlsdk_test::meet(*caller, caller_reader, *callee, callee_reader))
            return;
        callee->start_media();
        caller->start_media();
        ready = !caller->snd_codecs.codecs.empty() && caller->snd_codecs.codecs[0]->get_plname() == "PCMU";
    }
    ~StreamCall()
    {
        caller.reset();
        callee.reset();
        flux_audio_free();
    }
    prlsdk::stream_allocation_info side(bool is_caller, const std::string& microphone, const std::string& speaker)
    {
        auto media = std::make_shared<prlsdk::audio_media_info>(PRLSDK_MEDIA_MODE_SENDRECV);
        media->capture.push_back({prlsdk::device_kind_named, microphone + "\t0"});
        media->render.push_back({prlsdk::device_kind_named, speaker + "\t0"});
        prlsdk::stream_allocation_info info = prlsdk_test::allocation(is_caller, PRLSDK_MEDIA_MODE_SENDRECV, media);
        info.stun_port = static_cast<uint16_t>(stun.port);
        info.sdk_settings = &settings;
        return info;
    }

    peer_test::TempDir dir;
    rm_network_test::NetworkSettings network{"mouth_to_ear", {"127.0.0.1"}};
    std::shared_ptr<P2PCEConfig> config = P2PCEConfig::instance();
    peer_test::CoturnServer stun;
    prlsdk::settings settings;
    orvcl::smx::event_queue caller_queue, callee_queue;
    prlsdk_test::QueueReader caller_reader{caller_queue}, callee_reader{callee_queue};
    std::unique_ptr<prlsdk::audio_stream> caller, callee;
    bool ready = false;
};

void MouthToEarThroughAudioStreams(benchmark::State& state)
{
    run(state, benchpairs::Side::Ours, [] { return std::make_unique<StreamCall>(); });
}
BENCHMARK(MouthToEarThroughAudioStreams)->Iterations(1)->Repetitions(repetitions)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare loop: records the mouth and plays each fragment on the ear at once. It keeps its
// recording current, as the engine's microphone does: the playback may stall at its start while
// the recording fills, so a fragment that was waiting behind another one (both read at once) is
// dropped.
struct BareLoop {
    BareLoop() : in(connect("mouth", true, engine_buffers(true))), out(connect("ear", false, engine_buffers(false)))
    {
        ready = in != nullptr && out != nullptr;
        if (ready)
            thread = std::thread([this] {
                std::vector<int16_t> samples(block);
                int error = 0;
                bool was_waiting = false;
                for (auto asked = clock_type::now(); !ending; asked = clock_type::now()) {
                    if (pa_simple_read(in, samples.data(), samples.size() * 2, &error) < 0)
                        return;
                    const bool waiting = clock_type::now() - asked < 2ms; // it came at once
                    if (!(waiting && was_waiting) && pa_simple_write(out, samples.data(), samples.size() * 2, &error) < 0)
                        return;
                    was_waiting = waiting;
                }
            });
    }
    ~BareLoop()
    {
        ending = true;
        if (thread.joinable())
            thread.join();
        for (pa_simple* stream : {in, out})
            if (stream != nullptr)
                pa_simple_free(stream);
    }
    pa_simple *in, *out;
    bool ready = false;
    std::atomic<bool> ending{false};
    std::thread thread;
};

void MouthToEarThroughBareLoop(benchmark::State& state)
{
    run(state, benchpairs::Side::Peer, [] { return std::make_unique<BareLoop>(); });
}
BENCHMARK(MouthToEarThroughBareLoop)->Iterations(1)->Repetitions(repetitions)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
