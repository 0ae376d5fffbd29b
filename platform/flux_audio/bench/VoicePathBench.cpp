// The voice path beside bare libspeex: 20-ms frames at 16 kHz from a tone source through encode,
// RTP, flux_audio_recieved_transport_data, the jitter buffer and decode to a sink, in one engine
// pair on the manual clock; and the conference mix of four members beside a bare summing loop.
#include <speex/speex.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "platform/audiohw/AudioHardware.h"
#include "platform/flux_audio/Conference.h"
#include "platform/flux_audio/Devices.h"
#include "platform/flux_audio/FluxAudioTesting.h"
#include "platform/flux_audio/flux_audio.h"
#include "platform/flux_audio/testing/EngineTesting.h"
#include "platform/preferences/PreferenceStore.h"
#include "prldm/audio/prldm_audio_device.h"
#include "testing/BenchPairs.h"

namespace {

// Answers every read with false and leaves the record untouched, so the bench does not depend on
// the machine's audio hardware.
class NoHardware final : public audiohw::backend {
public:
    bool read(audiohw::hardware&) override { return false; }
};

// Two engines on the manual clock: A's tone is coded as Speex at 16 kHz and carried into B, which
// plays it into a sink.
class EnginePair {
public:
    // The environment, the backend and the device preference are set before flux_audio_init, and
    // the manual clock before the first engine is made.
    EnginePair()
    {
        // The process id keeps two runs at the same time from sharing a directory and a sink file.
        const auto dir = std::filesystem::temp_directory_path() / ("voice_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        audiohw::set_backend(std::make_unique<NoHardware>());
        using platform::preferences::PreferenceStore;
        sink_ = (dir / "sink.wav").string();
        PreferenceStore::shared().set(PreferenceStore::applicationDomain(), "FluxAudioVirtualDevices", "tone:1000@16000;sink:" + sink_);
        flux_audio_init();
        flux_audio::testing::set_manual_clock(true);
        // A is started while b_ and b_in_ are still null, though forward needs both. That holds
        // because A is first advanced in frame(), after the constructor has set them.
        a_ = make(nullptr, flux_audio_testing::open_device(prldm_device_input, "tone:1000@16000"));
        b_ = make(flux_audio_testing::open_device(prldm_device_output, "sink:" + sink_), nullptr);
    }
    ~EnginePair()
    {
        // A goes first: its callback passes packets to B, and its release returns only when no
        // callback runs or can start. Both engines must be gone before the clock is reset and the
        // library is freed.
        for (auto e : {a_, b_}) {
            flux_audio_stop(e);
            flux_audio_release(e);
        }
        flux_audio::testing::set_manual_clock(false);
        flux_audio_free();
        audiohw::set_backend(nullptr);
    }
    // One 20-ms frame through the pair.
    void frame()
    {
        // Two 10-ms blocks make one 20-ms frame. A runs before B, so that its packet is already
        // delivered when B advances.
        flux_audio::testing::advance(a_, 2);
        flux_audio::testing::advance(b_, 2);
    }

private:
    // Runs as the callback of A's output pin, with the pair as its user pointer. The event code is
    // ignored because the pin is created without RTCP, which leaves only RTP packets to arrive
    // here.
    static void forward(int, void* data, void* user)
    {
        auto* self = static_cast<EnginePair*>(user);
        auto* event = static_cast<flux_audio_data_event*>(data);
        const flux_audio_transport_data bytes{event->length, event->data};
        // The packet is copied before this returns, so the record on the stack and the event's
        // data need not outlive the call.
        flux_audio_recieved_transport_data(self->b_, self->b_in_, &bytes, 0);
        // Tells A that the whole packet was taken.
        event->given = event->length;
    }

    // The microphone decides the role: with one, the engine gets a capture pin and an RTP output;
    // with null, an RTP input and a rendering pin.
    tag_service_handle make(tag_service_handle speaker, tag_service_handle microphone)
    {
        tag_flux_audio_create_info info{};
        info.thread_priority = 1;
        info.speaker_kind = info.microphone_kind = FLUX_AUDIO_DEVICE_SERVICE;
        info.speaker = speaker;
        info.microphone = microphone;
        tag_service_handle e = flux_audio_create(&info);
        flux_audio_codec_list list{};
        for (int i = 0; i < flux_audio_count_codecs(); ++i) {
            flux_audio_codec_info codec{};
            flux_audio_get_codec_info(i, &codec);
            // The rate is tested as well as the name, so a speex entry at another rate is left
            // out. Both engines build the same list and so agree on the codec.
            if (std::strcmp(codec.payload_name, "speex") == 0 && codec.frequency == 16000)
                list.codecs[list.count++] = codec;
        }
        // A sends (microphone to output), B receives (input to speaker).
        const flux_audio_level_pin_info levels{0};
        std::vector<tag_pin_dummy*> pins;
        if (microphone != nullptr) {
            const flux_audio_output_pin_info output{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, false};
            tag_pin_dummy* out = flux_audio_create_transport_output_pin(e, &output);
            flux_audio_update_send_codec(e, out, &list);
            // Registered before the pin starts, so that no packet leaves without a receiver.
            flux_audio_pin_register_cb(e, out, &EnginePair::forward, this);
            pins = {flux_audio_create_capture_pin(e, &levels), out};
        } else {
            const flux_audio_input_pin_info input{FLUX_AUDIO_PIN_RTP_INPUT, 9, 1, 0, 0, 0};
            // Kept in a member because forward needs the pin as well as the engine handle.
            b_in_ = flux_audio_create_transport_input_pin(e, &input);
            flux_audio_update_recv_codec(e, b_in_, &list);
            pins = {flux_audio_create_rendering_pin(e, &levels), b_in_};
        }
        for (auto* p : pins)
            flux_audio_pin_start(e, p);
        flux_audio_start(e);
        return e;
    }

    std::string sink_;
    tag_service_handle a_ = nullptr, b_ = nullptr;
    tag_pin_dummy* b_in_ = nullptr;
};

// Bare libspeex, wideband: encode a frame and decode it.
class BareSpeex {
public:
    BareSpeex()
    {
        encoder_ = speex_encoder_init(&speex_wb_mode);
        decoder_ = speex_decoder_init(&speex_wb_mode);
        // The control calls take addresses, hence the locals.
        int quality = 8, enhance = 1;
        speex_encoder_ctl(encoder_, SPEEX_SET_QUALITY, &quality);
        speex_decoder_ctl(decoder_, SPEEX_SET_ENH, &enhance);
        speex_bits_init(&bits_);
        // At 1000 Hz and 16 kHz a period is 16 samples, so 320 samples hold exactly 20 periods and
        // the frame repeats without a jump. The peak is about half of full scale: sample 4 is
        // 16383 * sin(pi / 2) = 16383.
        for (size_t i = 0; i < frame_.size(); ++i)
            frame_[i] = int16_t(16383 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 16000));
    }
    ~BareSpeex()
    {
        speex_bits_destroy(&bits_);
        speex_encoder_destroy(encoder_);
        speex_decoder_destroy(decoder_);
    }
    void frame()
    {
        // Without the reset, each frame's bits would be appended to those of the frame before.
        speex_bits_reset(&bits_);
        speex_encode_int(encoder_, frame_.data(), &bits_);
        char bytes[200];
        const int n = speex_bits_write(&bits_, bytes, sizeof bytes);
        // The same bit buffer serves both directions: reading the bytes back replaces its contents
        // and rewinds it for the decoder.
        speex_bits_read_from(&bits_, bytes, n);
        speex_decode_int(decoder_, &bits_, out_.data());
        benchmark::DoNotOptimize(out_.data());
    }

private:
    void* encoder_;
    void* decoder_;
    SpeexBits bits_{};
    // 320 samples are one 20-ms wideband frame; the codec reads and writes that many through the
    // bare pointers.
    std::vector<int16_t> frame_ = std::vector<int16_t>(320), out_ = std::vector<int16_t>(320);
};

void BM_VoicePath(benchmark::State& state)
{
    EnginePair pair;
    BareSpeex bare;
    // 50 frames are one second of audio, run before the turns so that the start-up is not
    // measured.
    for (int i = 0; i < 50; ++i)
        pair.frame(); // the jitter buffer fills
    benchpairs::takeTurns(state, "voice path 20-ms frames at 16 kHz", "frames/s", 1, [&] { pair.frame(); }, [&] { bare.frame(); });
}
BENCHMARK(BM_VoicePath)->MinTime(2.0);

void BM_ConferenceMix(benchmark::State& state)
{
    constexpr int members = 4;
    flux_audio::conference_mix mix;
    // Only the addresses matter here, as the keys of the members; the values are never set. They
    // must stay distinct and alive until the leave calls.
    int ids[members];
    std::vector<std::vector<int16_t>> received(members), sent(members);
    for (int m = 0; m < members; ++m) {
        mix.join(&ids[m]);
        // Constant blocks of 100, 200, 300 and 400: the three that member 0 hears add up to 900,
        // far from clipping.
        received[size_t(m)].assign(flux_audio::block_samples, int16_t(100 * (m + 1)));
        sent[size_t(m)].assign(flux_audio::block_samples, 0);
    }
    const auto ours = [&] {
        // All members publish before the first one takes, so that each take finds the blocks of
        // the same round.
        for (int m = 0; m < members; ++m)
            mix.publish(&ids[m], received[size_t(m)]);
        for (int m = 0; m < members; ++m)
            mix.take(&ids[m], sent[size_t(m)]);
        benchmark::DoNotOptimize(sent[0].data());
    };
    const auto bare = [&] {
        for (int m = 0; m < members; ++m)
            for (int other = 0; other < members; ++other) {
                // Nobody hears their own voice, which leaves three additions per sample for each
                // member.
                if (other == m)
                    continue;
                // The sum is formed in int and then limited: 32700 + 100 gives 32767 and does not
                // wrap to a negative sample.
                for (size_t i = 0; i < sent[size_t(m)].size(); ++i)
                    sent[size_t(m)][i] = int16_t(std::clamp(int(sent[size_t(m)][i]) + received[size_t(other)][i], -32768, 32767));
            }
        benchmark::DoNotOptimize(sent[0].data());
    };
    // One turn serves all four members, so it counts as four member frames on either side.
    benchpairs::takeTurns(state, "conference mix of four members", "member frames/s", members, ours, bare);
    for (int m = 0; m < members; ++m)
        mix.leave(&ids[m]);
}
BENCHMARK(BM_ConferenceMix)->MinTime(1.0);

} // namespace
