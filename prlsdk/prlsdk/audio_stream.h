// The audio medium of one call: a media stream with one voice engine channel on the call's
// speaker and microphone, its capture and render pins, RTP and RTCP inputs fed from the network
// and one output whose packets leave through it, one RTP stream from start to end of the call
// however often its media stops and starts again. It chooses the codecs, plays the ring-back and
// disconnect sounds, sends DTMF, joins a conference mix, and turns the engine's events into
// events of the call's queue.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "prlsdk/prlsdk/audio_codec_choice.h"
#include "prlsdk/prlsdk/flux_audio_engine.h"
#include "prlsdk/prlsdk/media_stream.h"
#include "prlsdk/prlsdk/sound_players.h"
#include "prlsdk/prlsdk/stream_events.h"

namespace prlsdk::fsm::event {

namespace fluxch {

// Each carries its name as a constant for the queue, the same that the base builds.
struct audio_rtcp_remote : base {
    static constexpr int id = 6003;
    static constexpr const char* name = "flux::audio_rtcp_remote";
    audio_rtcp_remote(media_stream* stream, const flux_audio_remote_stats& stats) : base("audio_rtcp_remote", false), stream(stream), stats(stats) {}
    media_stream* stream;
    flux_audio_remote_stats stats;
};

struct audio_rtcp_local : base {
    static constexpr int id = 6004;
    static constexpr const char* name = "flux::audio_rtcp_local";
    audio_rtcp_local(media_stream* stream, const flux_audio_local_stats& stats) : base("audio_rtcp_local", false), stream(stream), stats(stats) {}
    media_stream* stream;
    flux_audio_local_stats stats;
};

struct audio_signal_level : base {
    static constexpr int id = 6006;
    static constexpr const char* name = "flux::audio_signal_level";
    audio_signal_level(int32_t side, int32_t level, int32_t rms) : base("audio_signal_level", false), side(side), level(level), rms(rms) {}
    int32_t side; // 0 microphone, 1 speaker
    int32_t level;
    int32_t rms;
};

struct audio_codec : base {
    static constexpr int id = 6007;
    static constexpr const char* name = "flux::audio_codec";
    audio_codec() : base("audio_codec", true) {}
};

struct dtmf : base {
    static constexpr int id = 6008;
    static constexpr const char* name = "flux::dtmf";
    explicit dtmf(int32_t key) : base("dtmf", true), key(key) {}
    int32_t key;
};

} // namespace fluxch
} // namespace prlsdk::fsm::event

namespace prlsdk {

class audio_stream : public media_stream {
public:
    audio_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info, tag_pod_thread_priority priority,
                 std::shared_ptr<flux::audio::conference> mix = nullptr);
    ~audio_stream() override;

    void destroy() override;
    void start_local_discovery(media_connection_info_ptr remote, int timeout_ms) override;
    void make_engine_channel() override { create_channel(); }
    media_connection_info get_local_connection_info() override;
    void start_media() override;
    void stop_media() override;
    void update_codec_settings(bool) override {}
    void play_ringback(const media_connection_list& list, const std::string& file) override;
    void stop_play_ringback() override;
    void play_disconnect() override;
    void stop_disconnect() override;
    bool send_dtmf(prlsdk_dtmf_key key) override;
    void on_read_rtp_data(unsigned long length, char* data) override;
    void on_read_rtcp_data(unsigned long length, char* data) override;

    // Unmutes the first microphone device when it is muted (unless the settings leave it alone).
    void unmute_capture();

    std::vector<prldm_audio_device_ptr> microphones;
    std::vector<prldm_audio_device_ptr> speakers;
    std::unique_ptr<flux::audio::channel> channel;
    tag_service_callback_handle channel_callback = nullptr;
    const std::shared_ptr<flux::audio::conference> mix; // of the conference the call is in; none for most
    std::shared_ptr<flux::audio::render> render;
    std::shared_ptr<flux::audio::capture> capture;
    std::shared_ptr<flux::audio::out_transport_stream> transport_out;
    std::shared_ptr<flux::audio::rtp_in_transport_stream> rtp_in;
    std::shared_ptr<flux::audio::rtcp_in_transport_stream> rtcp_in;
    // The input pins while packets may be handed to them; empty while a packet is, and after stop.
    std::atomic<tag_pin_dummy*> rtp_slot{nullptr};
    std::atomic<tag_pin_dummy*> rtcp_slot{nullptr};
    bool microphone_muted = false;
    bool speaker_muted = false;
    std::shared_ptr<file_player_base> ringback_player;
    std::shared_ptr<file_player_base> disconnect_player;

private:
    // Where the send stream stood when its output pin went, kept for the next output: the call's
    // audio goes on as one RTP stream through hold, resume and restarts.
    struct sent_stream {
        flux_audio_send_state state;
        std::chrono::steady_clock::time_point at;
    };

    const audio_media_info& media() const;
    const settings& sdk_settings() const;
    template <class Event>
    void post(const Event& event);
    void post_media_error(int32_t kind);

    void create_channel();
    void update_devices();
    void configure_rcv_codecs();
    // Chooses the send codecs for the peer's description, the supported ones ranked by that list.
    void configure_send_codecs(const media_connection_info& peer, const codec_list& ranking);
    void start_rtp(rm_network_conn_mode mode);
    void create_device_pins();
    void prepare_local_sound();
    void set_conference(bool join);
    void take_pins_out();
    void keep_send_state();
    void carry_send_state();
    void receive(std::atomic<tag_pin_dummy*>& slot, unsigned long length, char* data, const char* locked);

    static void static_flux_channel_callback(int code, void* data, void* user);
    void on_event_flux(int code, void* data);
    void on_event_outpin_send_data(int code, void* data);
    void on_event_disconnect(int code, void* data);

    std::optional<sent_stream> sent_;
    std::atomic<bool> locked_told_{false}; // a packet found its input away: logged once
};

} // namespace prlsdk
