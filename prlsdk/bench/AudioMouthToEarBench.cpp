// Mouth to ear through a call's audio streams: the clicks of the mouth (MouthToEar.h, one every
// 700 ms) reach the ear through two audio streams (PCMU, 20 ms packets) and the media network on
// loopback. Beside it, a bare sound server loop that records the same source and plays the same
// sink with the buffers the engine's devices ask for.
//
// Prints the medians and 99th percentiles of both, and the pair lines on 1/latency.

#include <pulse/simple.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "prlsdk/bench/MouthToEar.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/prlsdk/audio_stream.h"
#include "prlsdk/tests/StreamTestSupport.h"
#include "testing/prlsdk/rm_network_call.h"
#include "testing/StunServer.h"

namespace {

using namespace mouth_to_ear;

constexpr int repetitions = 3;
// The first four seconds, while the engines' playout and the ear's recording settle, are not
// measured.
const Clicks clicks{6};

// The buffers the engine's devices ask of the server: 20 ms fragments recorded, 20 ms played in 10 ms requests.
pa_buffer_attr engine_buffers(bool record)
{
    const uint32_t block_bytes = block * 2;
    return record ? pa_buffer_attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), 2 * block_bytes}
                  : pa_buffer_attr{uint32_t(-1), 2 * block_bytes, uint32_t(-1), block_bytes, uint32_t(-1)};
}

latency_report::Summary summary("audio stream mouth to ear", "bare sound server loop", "bare + 60 ms",
                                [](double bare) { return bare + 60; });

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
        caller = std::make_unique<prlsdk::audio_stream>(caller_queue, side(true, "mouth", "caller_ear"), 1);
        callee = std::make_unique<prlsdk::audio_stream>(callee_queue, side(false, "quiet", "ear"), 1);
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
    std::string failure = "the sound path did not start (is coturn installed?)";
};

void MouthToEarThroughAudioStreams(benchmark::State& state)
{
    run(state, summary, benchpairs::Side::Ours, clicks, [] { return std::make_unique<StreamCall>(); });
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
    std::string failure = "the sound server streams did not open";
    std::atomic<bool> ending{false};
    std::thread thread;
};

void MouthToEarThroughBareLoop(benchmark::State& state)
{
    run(state, summary, benchpairs::Side::Peer, clicks, [] { return std::make_unique<BareLoop>(); });
}
BENCHMARK(MouthToEarThroughBareLoop)->Iterations(1)->Repetitions(repetitions)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
