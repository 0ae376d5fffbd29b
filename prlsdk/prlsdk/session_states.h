// The states that the incoming and outgoing call machines share: the reactions of every state
// (base_shared), those of the connected state and of every media-update state
// (connected_states_shared), the connected state itself (connected_shared) and the media-update
// group. A machine's state derives from one of them, declares its own transitions and names its
// own log text; a constructor from an event is the entry on that event.
#pragma once

#include <cstdint>
#include <memory>

#include "orvcl/sf/event_timer.h"
#include "orvcl/sf/state.h"
#include "prlsdk/prlsdk/audio_stream.h"
#include "prlsdk/prlsdk/call_events.h"
#include "prlsdk/prlsdk/sdk_events.h"
#include "prlsdk/prlsdk/session_system.h"
#include "prlsdk/prlsdk/video_stream.h"

namespace prlsdk {

// The billing data of a call to a telephone, as the host receives it.
struct pstn_billing_info {
    int32_t minutes_remaining = 0;
    int32_t charged = 0; // 1 or 0
    int32_t session_limit = 0;
    int32_t charge_rate = 0; // thousandths
};

// Reads "rate", "duration" and "session-expires" of the "Orv-PSTN-Info" header; false (and a zero
// record) without a rate, or when a value is out of range for the record.
bool parse_billing_info(pstn_billing_info& out, const rmp::custom_params& params);

// A parameter of an extension header, at most 256 bytes of it; false when absent.
bool header_parameter(const rmp::custom_params& params, const char* header, const char* key, std::string& out);

// The session information of a media error of that medium and kind.
int32_t media_error_info(prlsdk_media_type type, int32_t kind);

// Session information with its data (codes 47 and 54).
void report_info(session_system& s, int32_t code, std::unique_ptr<call_info_data_base> data);

} // namespace prlsdk

namespace prlsdk::ss {

namespace ev = prlsdk::fsm::event;

// Leaving the connected state: a sound track that played is reported stopped, and the sound
// board stops.
void end_connected_sounds(session_system& s);

// The reactions of every state, before and after the call is connected.
class base_shared : public orvcl::sf::state<session_system> {
public:
    using reactions = orvcl::sf::state<session_system>::reactions::add<
        ev::media_error, ev::update_settings, ev::stream_destroyed, ev::api::set_default_devices,
        ev::api::get_call_stats, ev::api::video_render, ev::api::keep_snapshot, ev::api::free_snapshot,
        ev::streg::login_ok, ev::rmnet::connection_status, ev::rmnet::comp_status, ev::fluxch::channel_error,
        ev::fluxch::audio_rtcp_remote, ev::fluxch::audio_rtcp_local, ev::fluxch::audio_signal_level,
        ev::fluxch::dtmf>;
    // The set-up states before the invitation, and the connected state, take local media too.
    using media_reactions = reactions::add<ev::api::set_media, ev::api::update_media>;

    using orvcl::sf::state<session_system>::on_event;
    void on_event(session_system& s, const ev::api::set_media& e);
    void on_event(session_system& s, const ev::api::update_media& e);
    void on_event(session_system& s, const ev::update_settings& e);
    void on_event(session_system& s, const ev::fluxch::channel_error& e);
    void on_event(session_system& s, const ev::streg::login_ok& e);
    void on_event(session_system& s, const ev::stream_destroyed& e);
    void on_event(session_system& s, const ev::rmnet::connection_status& e);
    void on_event(session_system& s, const ev::rmnet::comp_status& e);
    void on_event(session_system& s, const ev::api::video_render& e);
    void on_event(session_system&, const ev::fluxch::audio_signal_level&) {}
    void on_event(session_system&, const ev::fluxch::audio_rtcp_local&) {}
    void on_event(session_system&, const ev::fluxch::audio_rtcp_remote&) {}
    void on_event(session_system& s, const ev::api::keep_snapshot& e);
    void on_event(session_system& s, const ev::api::free_snapshot& e);
    void on_event(session_system& s, const ev::api::set_default_devices& e);
    void on_event(session_system& s, const ev::api::get_call_stats& e);
    void on_event(session_system& s, const ev::fluxch::dtmf& e);
    void on_event(session_system& s, const ev::media_error& e);

protected:
    base_shared(session_system& s, const char* name) : state(s, name) {}
    template <class E>
    base_shared(session_system& s, const char* name, const E& e) : state(s, name, e)
    {
    }
};

// The reactions of the connected state and of every media-update state.
class connected_states_shared : public base_shared {
public:
    using reactions = base_shared::reactions::add<
        ev::notify_sound_board_status, ev::notify_sound_track_status, ev::notify_sound_track_streaming_status,
        ev::notify_sound_track_streaming_pos, ev::api::update_media, ev::api::hold, ev::api::resume,
        ev::api::audio_cmd, ev::api::send_dtmf, ev::api::send_text_message, ev::api::remote_video_snapshot,
        ev::sts::remote_update, ev::sts::custom_msg, ev::sts::remote_custom_msg, ev::fluxch::incoming_frame_rate,
        ev::fluxch::incoming_codec_changed, ev::fluxch::video_snapshot>;

    using base_shared::on_event;
    void on_event(session_system& s, const ev::api::send_dtmf& e);
    void on_event(session_system& s, const ev::api::send_text_message& e);
    void on_event(session_system& s, const ev::api::video_render& e);
    void on_event(session_system& s, const ev::api::remote_video_snapshot& e);
    void on_event(session_system& s, const ev::api::audio_cmd& e);
    void on_event(session_system& s, const ev::api::hold& e);
    void on_event(session_system& s, const ev::api::resume& e);
    void on_event(session_system& s, const ev::api::update_media& e);
    void on_event(session_system& s, const ev::sts::remote_update& e);
    void on_event(session_system& s, const ev::sts::custom_msg& e);
    void on_event(session_system& s, const ev::sts::remote_custom_msg& e);
    void on_event(session_system& s, const ev::rmnet::connection_status& e);
    void on_event(session_system& s, const ev::rmnet::comp_status& e);
    void on_event(session_system& s, const ev::fluxch::audio_signal_level& e);
    void on_event(session_system& s, const ev::fluxch::incoming_frame_rate& e);
    void on_event(session_system& s, const ev::fluxch::incoming_codec_changed& e);
    void on_event(session_system& s, const ev::fluxch::video_snapshot& e);
    void on_event(session_system& s, const ev::notify_sound_board_status& e);
    void on_event(session_system& s, const ev::notify_sound_track_status& e);
    void on_event(session_system& s, const ev::notify_sound_track_streaming_status& e);
    void on_event(session_system& s, const ev::notify_sound_track_streaming_pos& e);

protected:
    template <class E>
    connected_states_shared(session_system& s, const char* name, const E& e) : base_shared(s, name, e)
    {
    }

    int32_t log_count = 0;
};

// The connected state: hold and resume, sounds, the audio-quality and voice-activity watches.
class connected_shared : public connected_states_shared {
public:
    using reactions = connected_states_shared::reactions::add<
        ev::api::set_media, ev::vad_timeout, ev::api::send_sound_board, ev::api::start_sound_track,
        ev::api::stop_sound_track, ev::api::set_sound_track_vol>;

    using connected_states_shared::on_event;
    void on_event(session_system& s, const ev::api::hold& e);
    void on_event(session_system& s, const ev::api::resume& e);
    void on_event(session_system& s, const ev::api::send_sound_board& e);
    void on_event(session_system& s, const ev::api::start_sound_track& e);
    void on_event(session_system& s, const ev::api::stop_sound_track& e);
    void on_event(session_system& s, const ev::api::set_sound_track_vol& e);
    void on_event(session_system& s, const ev::fluxch::audio_rtcp_local& e);
    void on_event(session_system& s, const ev::fluxch::audio_rtcp_remote& e);
    void on_event(session_system& s, const ev::fluxch::audio_signal_level& e);
    void on_event(session_system& s, const ev::rmnet::connection_status& e);
    void on_event(session_system& s, const ev::vad_timeout& e);

    // The host acknowledged the connected call: media started, established, voice watch on.
    connected_shared(session_system& s, const char* name, const ev::api::connect_ack& e);
    // The ends of an update.
    connected_shared(session_system& s, const char* name, const ev::go_next& e);
    connected_shared(session_system& s, const char* name, const ev::internal_media_update& e);
    connected_shared(session_system& s, const char* name, const ev::api::reject_update& e);
    connected_shared(session_system& s, const char* name, const ev::sts::remote_update_fail& e);
    connected_shared(session_system& s, const char* name, const ev::sts::allocation_failed& e);
    connected_shared(session_system& s, const char* name, const ev::sts::update_failed& e);
    connected_shared(session_system& s, const char* name, const ev::sts::remote_update& e);
    ~connected_shared();

    void audio_quality(session_system& s, int32_t quality);
    void update_failed(session_system& s);

private:
    std::unique_ptr<orvcl::sf::event_timer<ev::vad_timeout>> vad_timer_;
    bool bad_audio_reported_ = false;
};

// The states of a local update: staging media is ignored while one runs.
class local_update_states_shared : public connected_states_shared {
public:
    using reactions = connected_states_shared::reactions::add<ev::api::set_media>;
    using connected_states_shared::on_event;
    void on_event(session_system& s, const ev::api::set_media& e);

protected:
    using connected_states_shared::connected_states_shared;
};

class wait_update_allocation_shared : public local_update_states_shared {
public:
    wait_update_allocation_shared(session_system& s, const char* name, const ev::api::update_media& e);
};

class updating_shared : public local_update_states_shared {
public:
    using reactions = local_update_states_shared::reactions::add<ev::rmnet::connection_info>;
    using local_update_states_shared::on_event;
    void on_event(session_system& s, const ev::rmnet::connection_info& e);
    updating_shared(session_system& s, const char* name, const ev::go_next& e);
    updating_shared(session_system& s, const char* name, const ev::sts::allocation_info& e);
};

class updating_ringing_shared : public local_update_states_shared {
public:
    using reactions = local_update_states_shared::reactions::add<ev::sts::update_ringing>;
    using local_update_states_shared::on_event;
    void on_event(session_system& s, const ev::sts::update_ringing& e);
    template <class E>
    updating_ringing_shared(session_system& s, const char* name, const E& e) : local_update_states_shared(s, name, e)
    {
        s.signal_state(8);
    }
};

class updating_progress_shared : public local_update_states_shared {
public:
    using reactions = local_update_states_shared::reactions::add<ev::sts::update_progress>;
    using local_update_states_shared::on_event;
    void on_event(session_system& s, const ev::sts::update_progress& e);
    template <class E>
    updating_progress_shared(session_system& s, const char* name, const E& e) : local_update_states_shared(s, name, e)
    {
        s.signal_state(8);
    }
};

// Waiting for the host's acknowledgement of a connection (the first, or after an update).
class connect_ack_shared : public connected_states_shared {
public:
    using connected_states_shared::on_event;
    void on_event(session_system& s, const ev::sts::remote_update& e);

    connect_ack_shared(session_system& s, const char* name, const ev::sts::update_ok& e);
    connect_ack_shared(session_system& s, const char* name, const ev::sts::remote_update_ok& e);

protected:
    using connected_states_shared::connected_states_shared;

private:
    // The end of a hold or resume needs no acknowledgement: the state only passes on to connected.
    void pass_on(session_system& s);
    bool passing_on_ = false;
};

// The states of a peer's update: local media may be staged meanwhile.
class remote_update_states_shared : public connected_states_shared {
public:
    using reactions = connected_states_shared::reactions::add<ev::api::set_media>;

protected:
    using connected_states_shared::connected_states_shared;
};

class presenting_remote_update_shared : public remote_update_states_shared {
public:
    presenting_remote_update_shared(session_system& s, const char* name, const ev::sts::remote_update& e);
};

class wait_remote_update_allocation_shared : public remote_update_states_shared {
public:
    wait_remote_update_allocation_shared(session_system& s, const char* name, const ev::api::accept_update& e);
};

class accepting_remote_update_shared : public remote_update_states_shared {
public:
    using reactions = remote_update_states_shared::reactions::add<ev::rmnet::connection_info>;
    using remote_update_states_shared::on_event;
    void on_event(session_system& s, const ev::rmnet::connection_info& e);
    accepting_remote_update_shared(session_system& s, const char* name, const ev::go_next& e);
    accepting_remote_update_shared(session_system& s, const char* name, const ev::sts::allocation_info& e);
};

// The end of a call: the context stops and the final event is set; afterwards a statistics
// request completes with failure (its host waits on it) and everything else is only logged.
class final_shared : public base_shared {
public:
    using reactions = orvcl::smx::reactions<orvcl::sf::event::unregister_callback, ev::api::keep_snapshot,
                                            ev::api::get_call_stats, ev::api::stop, orvcl::smx::any_event>;
    using base_shared::on_event;
    void on_event(session_system& s, const ev::api::get_call_stats& e);
    void on_event(session_system& s, const ev::api::stop& e);
    void on_event(session_system& s, const orvcl::smx::any_event& e);

protected:
    template <class E>
    final_shared(session_system& s, const char* name, const E& e) : base_shared(s, name, e)
    {
    }
    // The entry's end: the context's stop, then the final event.
    static void end(session_system& s);
};

} // namespace prlsdk::ss
