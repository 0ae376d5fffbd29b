// The machine of a pipeline: start, idle (where every request is served) and final.
#pragma once

#include "flux/video/fsm_events.h"
#include "flux/video/system.h"
#include "orvcl/sf/state.h"
#include "orvcl/smx/state_machine.h"

namespace flux_video::fsm {

class idle;
class final;

using base = orvcl::sf::state<system>;

class start : public base {
public:
    using reactions = base::reactions::add<event::channel_cb_incoming_rate, event::cpu_monitor_timer>;
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::start, idle>,
                                                orvcl::smx::transition<event::stop, final>>;
    using base::on_event;

    explicit start(system& owner) : base(owner, "start") {}
    void on_event(system&, const event::channel_cb_incoming_rate&) {}
    void on_event(system&, const event::cpu_monitor_timer&) {}
};

class idle : public base {
public:
    using reactions = base::reactions::add<
        event::start_graph, event::stop_graph, event::count_codecs, event::get_codec_info, event::get_codec_capability,
        event::update_send_codec, event::update_recv_codec, event::update_codecs, event::enable_filter,
        event::create_auxin_pin, event::create_broadcast_pin, event::create_local_play_pin,
        event::create_transport_input_pin, event::create_capture_pin, event::create_auxout_pin,
        event::create_local_rec_pin, event::create_transport_output_pin, event::create_rendering_device_pin,
        event::create_file_rendering_pin, event::create_local_rendering_pin, event::create_local_file_rendering_pin,
        event::pin_set_loop_mode, event::pin_start, event::on_paint, event::on_size, event::on_display_mode,
        event::alarm, event::channel_cb_incoming_rate, event::channel_cb_incoming_codec_changed,
        event::channel_cb_incoming_csrc_changed, event::channel_cb_codc_config_params,
        event::channel_cb_request_new_key_frame, event::set_audio_info, event::pin_stop, event::register_pin_callback,
        event::release_pin, event::unregister_pin_callback, event::pin_cb_frame_size, event::get_snapshot,
        event::cpu_monitor_timer, event::cpu_monitor_cutoff_timer>;
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::stop, final>>;
    using base::on_event;

    // Initialises the system; a failure leaves the machine in start.
    idle(system& owner, const event::start& trigger);

    void on_event(system& owner, const event::start_graph& request);
    void on_event(system& owner, const event::stop_graph& request);
    void on_event(system& owner, const event::count_codecs& request);
    void on_event(system& owner, const event::get_codec_info& request);
    void on_event(system& owner, const event::get_codec_capability& request);
    void on_event(system& owner, const event::update_send_codec& request);
    void on_event(system& owner, const event::update_recv_codec& request);
    void on_event(system& owner, const event::update_codecs& request);
    void on_event(system& owner, const event::enable_filter& request);
    void on_event(system& owner, const event::create_auxin_pin& request);
    void on_event(system& owner, const event::create_broadcast_pin& request);
    void on_event(system& owner, const event::create_local_play_pin& request);
    void on_event(system& owner, const event::create_transport_input_pin& request);
    void on_event(system& owner, const event::create_capture_pin& request);
    void on_event(system& owner, const event::create_auxout_pin& request);
    void on_event(system& owner, const event::create_local_rec_pin& request);
    void on_event(system& owner, const event::create_transport_output_pin& request);
    void on_event(system& owner, const event::create_rendering_device_pin& request);
    void on_event(system& owner, const event::create_file_rendering_pin& request);
    void on_event(system& owner, const event::create_local_rendering_pin& request);
    void on_event(system& owner, const event::create_local_file_rendering_pin& request);
    void on_event(system& owner, const event::pin_set_loop_mode& request);
    void on_event(system& owner, const event::pin_start& request);
    void on_event(system& owner, const event::on_paint& request);
    void on_event(system& owner, const event::on_size& request);
    void on_event(system& owner, const event::on_display_mode& request);
    void on_event(system& owner, const event::alarm& request);
    void on_event(system& owner, const event::channel_cb_incoming_rate& request);
    void on_event(system& owner, const event::channel_cb_incoming_codec_changed& request);
    void on_event(system& owner, const event::channel_cb_incoming_csrc_changed& request);
    void on_event(system& owner, const event::channel_cb_codc_config_params& request);
    void on_event(system& owner, const event::channel_cb_request_new_key_frame& request);
    void on_event(system& owner, const event::set_audio_info& request);
    void on_event(system& owner, const event::pin_stop& request);
    void on_event(system& owner, const event::register_pin_callback& request);
    void on_event(system& owner, const event::release_pin& request);
    void on_event(system& owner, const event::unregister_pin_callback& request);
    void on_event(system& owner, const event::pin_cb_frame_size& request);
    void on_event(system& owner, const event::get_snapshot& request);
    void on_event(system& owner, const event::cpu_monitor_timer& request);
    void on_event(system& owner, const event::cpu_monitor_cutoff_timer& request);
};

// Tears the system down and marks the machine as ended. Later requests, other than callback
// registrations, are dropped without a line; a waiting caller gets a failure.
class final : public base {
public:
    using reactions = idle::reactions::add<event::start, event::stop>;
    using base::on_event;

    final(system& owner, const event::stop& trigger);

    template <class E>
    void on_event(system&, const E& request)
    {
        if constexpr (requires { request.completion; })
            if (request.completion)
                request.completion->complete(false);
    }
};

} // namespace flux_video::fsm
