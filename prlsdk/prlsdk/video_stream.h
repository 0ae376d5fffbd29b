// The video medium of one call: a media stream with one video pipeline channel, the call's
// cameras, a capture pin, RTP and RTCP inputs, one transport output and the renderers the call's
// video description asks for. It chooses the codecs, carries packets between the media network
// and the pipeline, relays decoded frames to the host and turns pipeline events into events of
// the call's queue.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "prlsdk/prlsdk/device_lookup.h"
#include "prlsdk/prlsdk/flash_render.h"
#include "prlsdk/prlsdk/flux_video_engine.h"
#include "prlsdk/prlsdk/media_stream.h"
#include "prlsdk/prlsdk/stream_events.h"

namespace prlsdk::fsm::event::fluxch {

class video_stream_event : public base {
public:
    video_stream_event(const char* name, media_stream* stream) : base(name, false), stream(stream) {}
    media_stream* stream;
};

struct incoming_frame_rate : video_stream_event {
    static constexpr int id = 6009;
    static constexpr const char* name = "flux::incoming_frame_rate";
    incoming_frame_rate(media_stream* stream, int32_t frame_rate, int32_t bit_rate)
        : video_stream_event("incoming_frame_rate", stream), frame_rate(frame_rate), bit_rate(bit_rate)
    {
    }
    int32_t frame_rate, bit_rate;
};

struct incoming_codec_changed : video_stream_event {
    static constexpr int id = 6012;
    static constexpr const char* name = "flux::incoming_codec_changed";
    incoming_codec_changed(media_stream* stream, int32_t codec, int32_t width, int32_t height)
        : video_stream_event("incoming_codec_changed", stream), codec(codec), width(width), height(height)
    {
    }
    int32_t codec, width, height;
};

struct video_snapshot : video_stream_event {
    static constexpr int id = 6013;
    static constexpr const char* name = "flux::video_snapshot";
    video_snapshot(media_stream* stream, int32_t format, int32_t width, int32_t height, int32_t length,
                   std::shared_ptr<std::vector<unsigned char>> picture)
        : video_stream_event("video_snapshot", stream), format(format), width(width), height(height), length(length),
          picture(std::move(picture))
    {
    }
    int32_t format, width, height, length;
    std::shared_ptr<std::vector<unsigned char>> picture; // none for a length of 0
};

} // namespace prlsdk::fsm::event::fluxch

namespace prlsdk {

// Video codec identifier to rank, lower first; identifiers without an entry have no rank.
using video_codec_priority_map = std::map<int32_t, int>;  // the audio ranking's form: one comparison sorts both
// The default ranking, or the reduced one for a non-zero "VideoEngineType".
video_codec_priority_map get_video_codec_priority_map(int video_engine_type);
// The pipeline's codecs that the settings enable and know, sorted: what the peer offered first,
// then by rank, the unranked last.
void get_supported_video_codecs(codec_list& out, tag_service_handle pipeline, const settings& sdk_settings,
                                const codec_list& remote);
// The first supported codec the peer has (by payload type below 97, else by name in any case),
// under the peer's payload type: one codec at most.
void choose_send_video_codec(codec_list& out, const codec_list& supported, const codec_list& remote);
// The receive codec that recordings use: "UseVideoCodecForRecording" ("VIZO" or "I420").
flux_video_codec_info get_recording_codec(const codec_list& receive);

// What a host frame function receives with a new frame.
struct video_frame_data {
    int32_t length;
    unsigned char* data;
};

class video_stream : public media_stream {
public:
    video_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info, tag_pod_thread_priority priority);
    ~video_stream() override;

    void destroy() override;
    void start_local_discovery(media_connection_info_ptr remote, int timeout_ms) override;
    void start_media() override;
    void stop_media() override;
    void update_codec_settings(bool) override {}
    void on_read_rtp_data(unsigned long length, char* data) override;
    void on_read_rtcp_data(unsigned long length, char* data) override;

    // Ties the pipeline to the call's audio engine; false when the engine gives no information.
    bool set_audio(tag_service_handle audio_engine);
    void take_snapshot(prlsdk_video_pixel_format format);
    void on_size();
    void on_display_mode();
    void on_paint(void* paint_context);
    std::vector<std::shared_ptr<flux::video::render_device>>::const_iterator find_window_render() const;

    static void static_flux_channel_callback(int code, void* data, void* user);
    static void static_render_new_frame(unsigned char* frame, int length, void* user);
    static void static_render_frame_change(int width, int height, int extra, void* user);

    std::vector<std::shared_ptr<prldm::video::device>> cameras;
    std::unique_ptr<flux::video::channel> channel;
    tag_service_callback_handle channel_callback = nullptr;
    std::shared_ptr<flux::video::capture> capture;
    std::vector<std::shared_ptr<flux::video::render_device>> render_devices;
    std::vector<std::shared_ptr<flux::video::file_render>> file_renders;
    std::vector<std::shared_ptr<flux::video::flash_render>> flash_renders;
    std::shared_ptr<flux::video::out_transport_stream> transport_output;
    std::shared_ptr<flux::video::rtp_in_transport_stream> rtp_input;
    std::shared_ptr<flux::video::rtcp_in_transport_stream> rtcp_input;
    std::atomic<tag_pin_dummy*> rtp_slot{nullptr};
    std::atomic<tag_pin_dummy*> rtcp_slot{nullptr};

private:
    // What each external renderer's frame functions receive: its own render-list entry.
    struct external_target {
        video_stream* stream;
        prlsdk_video_render_cb callback;
        void* user;
    };

    const video_media_info& media() const;
    bool sends(rm_network_conn_mode mode) const { return mode == rm_network_conn_send_only || mode == rm_network_conn_send_receive; }
    bool receives(rm_network_conn_mode mode) const
    {
        return mode == rm_network_conn_receive_only || mode == rm_network_conn_send_receive;
    }
    void create_channel();
    void update_cameras();
    void configure_rcv_codecs();
    void configure_snd_codecs(const media_connection_info& remote_info);
    void start_rtp(rm_network_conn_mode mode);
    void create_device_pins();
    void release_slot(std::atomic<tag_pin_dummy*>& slot, const std::shared_ptr<flux::video::in_transport_stream>& input,
                      const char* what);
    // Hands the packet to the slot's pin; reads nothing but the slot.
    void receive(std::atomic<tag_pin_dummy*>& slot, unsigned long length, char* data);
    void on_event_flux(int code, void* data);
    void on_event_outpin_send_data(int code, void* data);
    void post_media_error(int32_t kind);
    void free_channel();

    std::vector<std::unique_ptr<external_target>> external_targets_;
};

} // namespace prlsdk
