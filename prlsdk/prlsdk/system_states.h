// The SDK's top machine: sign-in (start, login, challenge_reply, authenticate, idle), the
// back-off after a failure (relogin, relogin_timeout) and the end (shutdown, final). A state's
// constructor from an event is the entry of that transition; its on_event overloads are the
// reactions that keep it.
#pragma once

#include <memory>

#include "orvcl/sf/event_timer.h"
#include "orvcl/smx/state.h"
#include "prlsdk/prlsdk/sdk_events.h"
#include "prlsdk/prlsdk/system.h"
#include "prlsdk/prlsdk/video_stream.h"

namespace prlsdk::fsm::state {

namespace sm = orvcl::smx;
namespace ev = prlsdk::fsm::event;

// The reactions of every state but shutdown.
class base : public sm::state {
public:
    using reactions = sm::reactions<
        ev::api::register_callback, ev::api::unregister_callback, ev::api::log_level, ev::api::set_default_devices,
        ev::api::set_default_ringtone, ev::api::set_default_ringing_info, ev::api::create_outgoing_session,
        ev::api::create_conf_session, ev::api::initiate_outgoing_session, ev::api::set_media, ev::api::update_media,
        ev::api::hangup, ev::api::get_session_stat, ev::api::start_local_video, ev::api::stop_local_video,
        ev::api::video_render, ev::api::local_video_snapshot, ev::api::free_snapshot, ev::api::detect_bw,
        ev::api::detect_bw_result, ev::session_api_call, ev::notify_session_info, ev::notify_session_audio_event,
        ev::notify_call_stats, ev::notify_session_incoming_dtmf, ev::notify_sound_board_status,
        ev::notify_sound_track_status, ev::notify_sound_track_streaming_status, ev::notify_sound_track_streaming_pos,
        ev::notify_send_message, ev::notify_remote_message, ev::notify_call_forward, ev::notify_remote_video_snapshot,
        ev::fluxch::video_snapshot, ev::fluxch::local_frame_rate, ev::fluxch::local_frame_size,
        ev::fluxch::channel_error, ev::streg::new_incoming_session>;

    void on_event(system& s, const ev::api::register_callback& e);
    void on_event(system& s, const ev::api::unregister_callback& e);
    void on_event(system& s, const ev::api::log_level& e);
    void on_event(system& s, const ev::api::set_default_devices& e);
    void on_event(system& s, const ev::api::set_default_ringtone& e);
    void on_event(system& s, const ev::api::set_default_ringing_info& e);
    // Before the login the call waits for it.
    void on_event(system& s, const ev::api::create_outgoing_session& e);
    void on_event(system& s, const ev::api::create_conf_session& e);
    void on_event(system& s, const ev::api::initiate_outgoing_session& e);
    void on_event(system& s, const ev::api::set_media& e);
    void on_event(system& s, const ev::api::update_media& e);
    void on_event(system& s, const ev::api::hangup& e);
    void on_event(system& s, const ev::api::get_session_stat& e);
    void on_event(system& s, const ev::api::start_local_video& e);
    void on_event(system& s, const ev::api::stop_local_video& e);
    void on_event(system& s, const ev::api::video_render& e);
    void on_event(system& s, const ev::api::local_video_snapshot& e);
    void on_event(system& s, const ev::api::free_snapshot& e);
    void on_event(system& s, const ev::api::detect_bw& e);
    void on_event(system& s, const ev::api::detect_bw_result& e);
    void on_event(system& s, const ev::session_api_call& e);
    void on_event(system& s, const ev::notify_session_info& e);
    void on_event(system& s, const ev::notify_session_audio_event& e);
    void on_event(system& s, const ev::notify_call_stats& e);
    void on_event(system& s, const ev::notify_session_incoming_dtmf& e);
    void on_event(system& s, const ev::notify_sound_board_status& e);
    void on_event(system& s, const ev::notify_sound_track_status& e);
    void on_event(system& s, const ev::notify_sound_track_streaming_status& e);
    void on_event(system& s, const ev::notify_sound_track_streaming_pos& e);
    void on_event(system& s, const ev::notify_send_message& e);
    void on_event(system& s, const ev::notify_remote_message& e);
    void on_event(system& s, const ev::notify_call_forward& e);
    void on_event(system& s, const ev::notify_remote_video_snapshot& e);
    void on_event(system& s, const ev::fluxch::video_snapshot& e);
    void on_event(system& s, const ev::fluxch::local_frame_rate& e);
    void on_event(system& s, const ev::fluxch::local_frame_size& e);
    void on_event(system& s, const ev::fluxch::channel_error& e);
    // Outside idle an incoming call is refused to its caller at once.
    void on_event(system& s, const ev::streg::new_incoming_session& e);

protected:
    base(system& s, const char* name) : sm::state(s_log_module, "*", name, &s) {}
    template <class E>
    base(system& s, const char* name, const E&) : sm::state(s_log_module, "*", name, &s, E::name)
    {
    }
};

// Before sign-in: calls report their states, may be stopped and destroyed.
class startup_states : public base {
public:
    using reactions = base::reactions::add<ev::notify_session_state, ev::session_stopped, ev::api::destroy_session>;
    using base::on_event;
    void on_event(system& s, const ev::notify_session_state& e);
    void on_event(system& s, const ev::session_stopped& e);
    void on_event(system& s, const ev::api::destroy_session& e);

protected:
    using base::base;
};

// Signed in.
class ready_states : public startup_states {
public:
    using reactions = startup_states::reactions::add<ev::stacct::account_info, ev::api::connect_ack,
                                                     ev::notify_pstn_billing, ev::streg::new_incoming_session>;
    using startup_states::on_event;
    void on_event(system& s, const ev::stacct::account_info& e);
    void on_event(system& s, const ev::api::connect_ack& e);
    void on_event(system& s, const ev::notify_pstn_billing& e);
    void on_event(system& s, const ev::streg::new_incoming_session& e);

protected:
    using startup_states::startup_states;
};

class login;
class challenge_reply;
class authenticate;
class idle;
class relogin;
class relogin_timeout;
class shutdown;
class final;

class start : public base {
public:
    using transitions =
        sm::transitions<sm::transition<ev::api::start, login>, sm::transition<ev::api::stop, shutdown>>;
    explicit start(system& s);
};

class login : public startup_states {
public:
    using transitions = sm::transitions<
        sm::transition<ev::streg::authenticating, challenge_reply>, sm::transition<ev::streg::login_ok, idle>,
        sm::transition<ev::streg::login_failed, relogin>, sm::transition<ev::streg::network_error, relogin>,
        sm::transition<ev::api::stop, shutdown>>;
    login(system& s, const ev::api::start& e);
    login(system& s, const ev::relogin_timeout& e);
};

class challenge_reply : public startup_states {
public:
    using transitions = sm::transitions<
        sm::transition<ev::api::challenge_reply, authenticate>, sm::transition<ev::streg::login_failed, relogin>,
        sm::transition<ev::streg::network_error, relogin>, sm::transition<ev::api::stop, shutdown>>;
    challenge_reply(system& s, const ev::streg::authenticating& e);
};

class authenticate : public startup_states {
public:
    using transitions = sm::transitions<
        sm::transition<ev::streg::login_ok, idle>, sm::transition<ev::streg::login_failed, relogin>,
        sm::transition<ev::streg::network_error, relogin>, sm::transition<ev::api::stop, shutdown>>;
    authenticate(system& s, const ev::api::challenge_reply& e);
};

class idle : public ready_states {
public:
    using transitions =
        sm::transitions<sm::transition<ev::streg::network_error, relogin>, sm::transition<ev::api::stop, shutdown>>;
    using reactions = ready_states::reactions::add<ev::nat_type_detected, ev::nat_type_detection_error>;
    using ready_states::on_event;
    idle(system& s, const ev::streg::login_ok& e);
    // Signed in: the call is placed at once.
    void on_event(system& s, const ev::api::create_outgoing_session& e);
    void on_event(system& s, const ev::nat_type_detected& e);
    void on_event(system& s, const ev::nat_type_detection_error& e);
};

class relogin : public startup_states {
public:
    using transitions = sm::transitions<sm::transition<ev::streg::logout_ok, relogin_timeout>,
                                        sm::transition<ev::api::stop, shutdown>>;
    relogin(system& s, const ev::streg::network_error& e);
    relogin(system& s, const ev::streg::login_failed& e);

private:
    void enter(system& s);
};

class relogin_timeout : public startup_states {
public:
    using transitions = sm::transitions<sm::transition<ev::relogin_timeout, login>,
                                        sm::transition<ev::api::stop, shutdown>>;
    using reactions = startup_states::reactions::add<ev::api::initiate_outgoing_session>;
    using startup_states::on_event;
    relogin_timeout(system& s, const ev::streg::logout_ok& e);
    // An outgoing call cannot wait for the back-off: the login starts at once.
    void on_event(system& s, const ev::api::initiate_outgoing_session& e);

private:
    std::shared_ptr<orvcl::sf::event_timer<ev::relogin_timeout>> timer_;
};

class shutdown : public sm::state {
public:
    using transitions =
        sm::transitions<sm::transition<ev::sdk_stopped, final>, sm::transition<ev::api::stop, final>>;
    using reactions =
        sm::reactions<ev::notify_session_info, ev::notify_session_audio_event, ev::notify_call_stats,
                      ev::notify_session_incoming_dtmf, ev::notify_session_state, ev::session_stopped,
                      ev::streg::new_incoming_session, sm::any_event>;
    shutdown(system& s, const ev::api::stop& e);
    void on_event(system& s, const ev::notify_session_info& e);
    void on_event(system& s, const ev::notify_session_audio_event& e);
    void on_event(system& s, const ev::notify_call_stats& e);
    void on_event(system& s, const ev::notify_session_incoming_dtmf& e);
    void on_event(system& s, const ev::notify_session_state& e);
    void on_event(system& s, const ev::session_stopped& e);
    void on_event(system& s, const ev::streg::new_incoming_session& e);
    void on_event(system&, const sm::any_event&) {}

private:
    orvcl::sf::event_timer<ev::sdk_stopped> stop_timer_;
};

class final : public base {
public:
    using reactions = base::reactions::add<sm::any_event>;
    using base::on_event;
    final(system& s, const ev::api::stop& e);
    final(system& s, const ev::sdk_stopped& e);
    // The services are gone: a new call ends at once, released and stopped.
    void on_event(system& s, const ev::api::create_outgoing_session& e);
    void on_event(system& s, const ev::api::create_conf_session& e);
    void on_event(system&, const sm::any_event&) {}

private:
    void enter(system& s);
};

} // namespace prlsdk::fsm::state
