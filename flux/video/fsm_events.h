// The events of a pipeline's machine, numbered as the machine knows them (ids 0 and 1 are the
// common library's callback requests). A synchronous request carries its completion and keeps
// its result in storage it shares with the caller, so a late handler never writes into a
// caller that has gone.
#pragma once

#include <memory>
#include <optional>

#include "flux/video/flux_video.h"
#include "orvcl/sf/complete_event.h"

namespace flux_video::fsm::event {

template <int Id>
struct numbered {
    static constexpr int id = Id;
};

// A request whose caller waits; R is the type of its result.
template <class R = bool>
struct sync {
    std::shared_ptr<orvcl::sf::complete_event> completion;
    std::shared_ptr<R> result = std::make_shared<R>();

    void complete(bool success) const { completion->complete(success); }
};

// A request on a pin.
struct on_pin {
    tag_pin_dummy* pin = nullptr;
};

// A request to make a pin from a copy of its record.
template <class Info>
struct create_pin : sync<tag_pin_dummy*> {
    std::optional<Info> info;
};

#define FLUX_VIDEO_EVENT(type, number, ...)                \
    struct type : numbered<number> __VA_OPT__(, ) __VA_ARGS__ { \
        static constexpr const char* name = #type;

FLUX_VIDEO_EVENT(start, 2) };
FLUX_VIDEO_EVENT(stop, 3) };
FLUX_VIDEO_EVENT(start_graph, 4) };
FLUX_VIDEO_EVENT(stop_graph, 5) };
FLUX_VIDEO_EVENT(count_codecs, 6, sync<int>) };
FLUX_VIDEO_EVENT(get_codec_info, 7, sync<flux_video_codec_info>) int index = 0; };
FLUX_VIDEO_EVENT(get_codec_capability, 8, sync<flux_video_codec_capability>) int index = 0; };
FLUX_VIDEO_EVENT(update_send_codec, 9, sync<>) std::shared_ptr<const flux_video_codec_list> list; };
FLUX_VIDEO_EVENT(update_recv_codec, 10, sync<>, on_pin) std::shared_ptr<const flux_video_codec_list> list; };
FLUX_VIDEO_EVENT(update_codecs, 13) };
FLUX_VIDEO_EVENT(enable_filter, 14, sync<>) int type = 0; int flag = 0; };
FLUX_VIDEO_EVENT(create_auxin_pin, 15, create_pin<flux_video_auxin_pin_info>) };
FLUX_VIDEO_EVENT(create_broadcast_pin, 16, create_pin<flux_video_broadcast_pin_info>) };
FLUX_VIDEO_EVENT(create_local_play_pin, 17, create_pin<flux_video_local_play_pin_info>) };
FLUX_VIDEO_EVENT(create_transport_input_pin, 18, create_pin<flux_video_transport_input_pin_info>) };
FLUX_VIDEO_EVENT(create_capture_pin, 19, create_pin<flux_video_capture_pin_info>) };
FLUX_VIDEO_EVENT(create_auxout_pin, 20, create_pin<flux_video_auxout_pin_info>) };
FLUX_VIDEO_EVENT(create_local_rec_pin, 21, create_pin<flux_video_local_rec_pin_info>) };
FLUX_VIDEO_EVENT(create_transport_output_pin, 22, create_pin<flux_video_transport_output_pin_info>) };
FLUX_VIDEO_EVENT(create_rendering_device_pin, 23, create_pin<flux_video_rendering_info>) };
FLUX_VIDEO_EVENT(create_file_rendering_pin, 24, create_pin<flux_video_file_render_info>) };
FLUX_VIDEO_EVENT(create_local_rendering_pin, 25, create_pin<flux_video_local_rendering_info>) };
FLUX_VIDEO_EVENT(create_local_file_rendering_pin, 26, create_pin<flux_video_local_file_render_info>) };
FLUX_VIDEO_EVENT(pin_set_loop_mode, 27) };
FLUX_VIDEO_EVENT(pin_start, 28, on_pin) };
FLUX_VIDEO_EVENT(on_paint, 29, sync<>, on_pin) void* context = nullptr; };
FLUX_VIDEO_EVENT(on_size, 30, on_pin) };
FLUX_VIDEO_EVENT(on_display_mode, 31, on_pin) };
FLUX_VIDEO_EVENT(alarm, 32) int type = 0; int value = 0; };
FLUX_VIDEO_EVENT(channel_cb_incoming_rate, 33) int frame_rate = 0; int bit_rate = 0; };
FLUX_VIDEO_EVENT(channel_cb_incoming_codec_changed, 34) int values[3] = {}; };
FLUX_VIDEO_EVENT(channel_cb_incoming_csrc_changed, 35) int values[2] = {}; };
FLUX_VIDEO_EVENT(channel_cb_codc_config_params, 36) int length = 0; unsigned char parameters[64] = {}; };
FLUX_VIDEO_EVENT(channel_cb_request_new_key_frame, 37) };
FLUX_VIDEO_EVENT(set_audio_info, 38) flux_audio_eng_info info{}; };
FLUX_VIDEO_EVENT(pin_stop, 39, sync<>, on_pin) };
FLUX_VIDEO_EVENT(register_pin_callback, 40, sync<void*>, on_pin) flux_video_callback_fn callback = nullptr; void* user = nullptr; };
FLUX_VIDEO_EVENT(release_pin, 41, sync<>, on_pin) };
FLUX_VIDEO_EVENT(unregister_pin_callback, 42, sync<>, on_pin) void* handle = nullptr; };
FLUX_VIDEO_EVENT(pin_cb_frame_size, 44) int pin_kind = 0; int values[2] = {}; };
FLUX_VIDEO_EVENT(get_snapshot, 45, on_pin) flux_video_pixel_format format = 0; };
FLUX_VIDEO_EVENT(cpu_monitor_timer, 46) };
FLUX_VIDEO_EVENT(cpu_monitor_cutoff_timer, 47) };

#undef FLUX_VIDEO_EVENT

} // namespace flux_video::fsm::event
