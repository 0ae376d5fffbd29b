// One voice engine: its pins, its service thread and the media path between them. The thread
// works in 10-ms blocks: it reads the microphone, codes and sends packets, decodes what the
// jitter buffers hold and plays it, and raises every event, one at a time, under the engine's
// lock. Packets received come from any thread through a bounded inbox of their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/flux_audio/Codecs.h"
#include "platform/flux_audio/Devices.h"
#include "platform/flux_audio/JitterBuffer.h"
#include "platform/flux_audio/Processing.h"
#include "platform/flux_audio/flux_audio.h"

namespace flux_audio {

enum class pin_kind { capture, rendering, rtp_input, rtcp_input, rtp_output, local_play };

struct pin;
struct rtp_packet;
class conference_mix;

class engine {
public:
    // manual: the thread does no work; advance() runs blocks on the caller's thread.
    engine(const tag_flux_audio_create_info& info, bool manual);
    ~engine();
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;

    // The thread stops and is joined; false when called on the engine's own thread.
    bool shut_down();
    bool on_engine_thread() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Takes the packets received and works through that many 10-ms blocks.
    void advance(int blocks);

    bool start();
    bool stop();
    uintptr_t add_callback(flux_audio_callback_fn fn, void* user);
    bool remove_callback(uintptr_t id);

    uintptr_t add_pin(pin_kind kind, int32_t level_interval_ms, const flux_audio_input_pin_info* input,
                      const flux_audio_output_pin_info* output, const flux_audio_local_play_info* play);
    bool start_pin(uintptr_t id);
    bool stop_pin(uintptr_t id);
    bool release_pin(uintptr_t id);
    size_t pin_count();
    uintptr_t register_pin_callback(uintptr_t id, flux_audio_callback_fn fn, void* user);
    bool set_mute(uintptr_t id, bool mute);
    bool get_volume(uintptr_t id, int& volume);
    bool set_volume(uintptr_t id, int volume);
    bool set_volume_scale(uintptr_t id, float scale);
    bool update_send_codec(uintptr_t id, const flux_audio_codec_list& list);
    bool update_recv_codec(uintptr_t id, const flux_audio_codec_list& list);
    bool get_send_state(uintptr_t id, flux_audio_send_state& state);
    bool set_send_state(uintptr_t id, const flux_audio_send_state& state);
    bool send_dtmf(uintptr_t id, int key);
    bool set_vad(const flux_audio_vad_info& info);
    bool set_echo(const flux_audio_echo_info& info);
    bool set_noise(const flux_audio_noise_suppression_info& info);
    // The conference mix that set_conference joins; leaves the one it was in before.
    void set_conference_mix(std::shared_ptr<conference_mix> mix);
    // Joins the engine's conference mix, or leaves it; false for a join without an open mix.
    bool set_conference(bool join);

    // From any thread: false for a pin that is not a started transport input of this engine.
    bool receive(uintptr_t pin_id, const uint8_t* data, size_t length);
    // From any thread, without the engine's lock: what the first RTP input plays now.
    flux_audio_playout_info playout();

    static constexpr size_t inbox_limit = 400;

private:
    struct callback {
        uintptr_t id;
        flux_audio_callback_fn fn;
        void* user;
    };
    struct received {
        uintptr_t pin;
        std::vector<uint8_t> bytes;
    };

    void run();
    // From the microphone's thread: it holds that many blocks.
    void capture_ready(size_t blocks);
    void tick();
    void take_inbox();
    void take_rtp(pin& p, std::span<const uint8_t> bytes);
    // The receive statistics and the interarrival jitter (rate 0: none) of a packet taken in
    // sequence.
    void note_arrival(pin& p, const rtp_packet& packet, int rate);
    // The time of arrival: the blocks worked for an engine advanced by hand.
    int64_t arrival_ms() const;
    void take_rtcp(pin& p, std::span<const uint8_t> bytes);
    void send_block(std::span<const int16_t> block);
    void send_packet(pin& out, std::span<const int16_t> block);
    void send_rtcp(pin& out, bool bye);
    void play_block(std::vector<int16_t>& mix);
    // Notes the sender's time of the block that the input has just played.
    void note_playout(const pin& input, uint32_t block_timestamp, bool timed);
    void render_block(std::vector<int16_t>& mix);
    // Raises the BYEs due, the starts that failed and the inputs' no-data errors.
    void watch_inputs();
    // Local-play pins mixed into the block: those of the call's send path or of the speaker.
    void play_sounds(std::vector<int16_t>& block, bool into_call);
    void load_sound(pin& p);
    pin* speaker_play();
    void report_level(pin& p, std::span<const int16_t> block, int side);
    void open_devices();
    pin* find(uintptr_t id);
    // Erases the pins released while the engine walked them; sweep_guard does it at a scope's end.
    void sweep();
    struct sweep_guard {
        engine& owner;
        ~sweep_guard() { owner.sweep(); }
    };
    pin* first_of(pin_kind kind);
    // The RTP input of an RTCP input's channel: the one that hears the source its reports come
    // from, or before that (and for a source no input hears) the engine's first.
    pin* channel_input(const pin& rtcp);

    // Raises an event to the engine's callbacks, or to one pin's, catching what they throw.
    void raise(int code, void* data);
    void raise_to_pin(pin& p, int code, void* data);
    void raise_error(int code, uintptr_t pin_id = 0);

    tag_flux_audio_create_info info_;
    std::recursive_mutex lock_;
    std::vector<callback> callbacks_;
    std::map<uintptr_t, std::unique_ptr<pin>> pins_;
    bool started_ = false;
    std::unique_ptr<sound_source> microphone_;
    std::unique_ptr<sound_sink> speaker_;
    std::shared_ptr<conference_mix> mix_;
    bool devices_opened_ = false;
    bool devices_just_opened_ = false; // on the engine's thread only
    bool microphone_paces_ = false;    // it tells what it holds, and sets the pace while it is read
    bool microphone_read_ = false;     // by the last tick
    flux_audio_vad_info vad_{};
    capture_processor processor_;
    std::vector<int16_t> played_; // the speaker's last block: the echo canceller's reference
    bool speech_ = true;          // in the block being sent
    uint64_t blocks_ = 0;

    // What note_playout last saw, for playout() on other threads.
    struct playout_note {
        bool known = false;
        uint32_t sender_ntp = 0;
        int64_t at_ms = 0;
        int32_t delay_ms = 0;
    };
    std::mutex playout_lock_;
    playout_note playout_;

    std::mutex inbox_lock_;
    std::condition_variable wake_;
    std::deque<received> inbox_;
    std::vector<uintptr_t> open_inputs_; // started transport inputs, under the inbox lock
    bool quit_ = false;
    std::optional<size_t> captured_; // the blocks the microphone said it holds, since last seen
    bool manual_;
    std::thread thread_;
};

// Pin and callback handles: never reused within a process.
uintptr_t next_handle();

} // namespace flux_audio
