#include "prlsdk/prlsdk/system_states.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/outgoing_service.h"

namespace prlsdk::fsm::state {
namespace {

void trace(const char* where, const char* event, const system& s)
{
    orvlog_status(s_log_module, where, "on_event: %s, system=[%p]", event, static_cast<const void*>(&s));
}

// The line of most reactions.
void trace_long(const char* where, const char* event, const system& s)
{
    orvlog_status(s_log_module, where, "on_event: %s, prlsdk::system=[%p]", event, static_cast<const void*>(&s));
}

// A request for a call the table holds is appended to that call's queue; others are dropped.
template <class E>
void forward(system& s, const E& e, session_base* handle)
{
    if (session_base* call = s.find_session(handle))
        call->post(e);
}

// A call that cannot be placed: released (reason 2), then stopped.
constexpr int32_t s_not_placed_reason = 2;

void end_at_once(system& s, const std::shared_ptr<session_base>& call)
{
    if (!call)
        return;
    s.add_session(call); // held like every call, so that the host's handle stays valid
    tag_prlsdk_release_info release{s_not_placed_reason, {0, nullptr}, 0, 0, 0};
    tag_prlsdk_call_state released{10, nullptr, &release};
    s.report(PRLSDK_CB_CALL_STATE, &released, call.get());
    tag_prlsdk_call_state stopped{11, nullptr, nullptr};
    s.report(PRLSDK_CB_CALL_STATE, &stopped, call.get());
}

void create_outgoing(system& s, const ev::api::create_outgoing_session& e, bool logged_in)
{
    const std::string own = e.local_id.empty() ? s.user_id() : e.local_id;
    const local_from_end_point from = e.to.kind == end_point::telephone ? telephone_caller(own, e.caller_id)
                                                                       : local_from_end_point{1, own, own, {}};
    try {
        s.setup_outgoing_session(e.session, from, e.to, e.custom_data, logged_in);
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "the call cannot be made: %s", error.what());
        end_at_once(s, e.session);
    }
}

} // namespace

void base::on_event(system& s, const ev::api::register_callback& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    try {
        s.host_callbacks().add(e.callback, e.user);
        e.completion->complete(true);
    } catch (const std::exception&) {
        e.completion->complete(false);
    }
}

void base::on_event(system& s, const ev::api::unregister_callback& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.host_callbacks().remove(e.callback, e.user);
    e.completion->complete(true);
}

void base::on_event(system& s, const ev::api::log_level& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.logs().setLevel(e.value);
}

void base::on_event(system& s, const ev::api::set_default_devices& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.set_default_devices(e);
}

void base::on_event(system& s, const ev::api::set_default_ringtone& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.set_default_ringtone(e.value);
}

void base::on_event(system& s, const ev::api::set_default_ringing_info& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.set_default_ringing_info(e.value);
}

void base::on_event(system& s, const ev::api::create_outgoing_session& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    create_outgoing(s, e, false);
}

void base::on_event(system& s, const ev::api::create_conf_session& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    const local_from_end_point from{1, s.user_id(), s.user_id(), {}};
    try {
        s.setup_conference_session(e.session, from, e.to, e.custom_data, e.conf_id, true);
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "the conference cannot be made: %s", error.what());
        end_at_once(s, e.session);
    }
}

void base::on_event(system& s, const ev::api::initiate_outgoing_session& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    if (session_base* call = s.find_session(e.value)) {
        s.initiate_outgoing(*call);
        call->post(e);
    }
}

void base::on_event(system& s, const ev::api::set_media& e)
{
    forward(s, e, e.session);
}

void base::on_event(system& s, const ev::api::update_media& e)
{
    forward(s, e, e.session);
}

void base::on_event(system& s, const ev::api::hangup& e)
{
    forward(s, e, e.session);
}

void base::on_event(system& s, const ev::api::get_session_stat& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    try {
        if (s.stats_handle() != nullptr) {
            std::string text, all;
            callstat_getstats(s.stats_handle(), text, all);
            if (e.length != nullptr)
                *e.length = static_cast<int32_t>(text.size());
            if (e.buffer != nullptr && e.size > 0) {
                std::memset(e.buffer, 0, static_cast<std::size_t>(e.size));
                text.copy(e.buffer, static_cast<std::size_t>(e.size) - 1);
            }
        }
        e.completion->complete(true);
    } catch (const std::exception&) {
        e.completion->complete(false);
    }
}

void base::on_event(system& s, const ev::api::start_local_video& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.start_local_video(e.camera, e.render);
}

void base::on_event(system& s, const ev::api::stop_local_video& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.stop_local_video();
}

void base::on_event(system& s, const ev::api::video_render& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.local_video_update(e);
}

void base::on_event(system& s, const ev::api::local_video_snapshot& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.take_local_video_snapshot(e.value);
}

void base::on_event(system& s, const ev::api::free_snapshot& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.free_snapshot(e.value);
}

void base::on_event(system& s, const ev::session_api_call& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    session_base* call = s.find_session(e.session);
    orvcl::smx::event_queue* queue = call != nullptr ? call->get_service_queue() : nullptr;
    if (queue != nullptr)
        e.post_to_session(*queue);
    else if (e.completion)
        e.completion->complete(false); // the waiting host returns
}

void base::on_event(system& s, const ev::notify_session_info& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_session_info(e);
}

void base::on_event(system& s, const ev::notify_session_audio_event& e)
{
    s.update_session_audio_event(e);
}

void base::on_event(system& s, const ev::notify_session_incoming_dtmf& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_session_incoming_dtmf(e);
}

void base::on_event(system& s, const ev::notify_sound_board_status& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_sound_board_status(e);
}

void base::on_event(system& s, const ev::notify_sound_track_status& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_sound_track_status(e);
}

void base::on_event(system& s, const ev::notify_sound_track_streaming_status& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_sound_track_streaming_status(e);
}

void base::on_event(system& s, const ev::notify_sound_track_streaming_pos& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_sound_track_streaming_pos(e);
}

void base::on_event(system& s, const ev::notify_send_message& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.notify_send_message(e);
}

void base::on_event(system& s, const ev::notify_remote_message& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.notify_remote_message(e);
}

void base::on_event(system& s, const ev::notify_call_forward& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.notify_call_forward(e);
}

void base::on_event(system& s, const ev::notify_remote_video_snapshot& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.notify_remote_video_snapshot(e);
}

void base::on_event(system& s, const ev::fluxch::video_snapshot& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.save_snapshot(e);
    tag_prlsdk_video_snapshot record{map_pixel_format_from_pipeline(e.format), {e.width, e.height},
                                     e.picture ? e.picture->data() : nullptr,
                                     static_cast<uint32_t>(e.picture ? e.length : 0)};
    s.report(PRLSDK_CB_SNAPSHOT, &record);
}

void base::on_event(system& s, const ev::fluxch::local_frame_rate& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.report_local_video(4, e.rate);
}

void base::on_event(system& s, const ev::fluxch::local_frame_size& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.report_local_video(5, 0, e.second, e.first);
}

void base::on_event(system& s, const ev::fluxch::channel_error& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    switch (e.code) {
    case FLUX_ERROR_NO_PICTURE: s.report_local_video(6); break;
    case FLUX_ERROR_PICTURE_BACK: s.report_local_video(7); break;
    case FLUX_ERROR_GRAPH_START: s.report_local_video(1); break;
    default: break;
    }
}

void base::on_event(system& s, const ev::streg::new_incoming_session& e)
{
    orvlog_status("ORVCL", "SM", "unexpected event: %d", ev::streg::new_incoming_session::id);
    s.refuse_incoming(e.service, "not signed in");
}

void base::on_event(system& s, const ev::api::detect_bw& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.detect_bandwidth();
}

void base::on_event(system& s, const ev::api::detect_bw_result& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.report_bandwidth(e);
}

void base::on_event(system& s, const ev::notify_call_stats& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    s.update_call_stats(e);
}

void startup_states::on_event(system& s, const ev::notify_session_state& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_session_state(e);
}

void startup_states::on_event(system& s, const ev::session_stopped& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.on_session_stopped(e.session);
}

void startup_states::on_event(system& s, const ev::api::destroy_session& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.destroy_session(e.value, true);
}

void ready_states::on_event(system& s, const ev::stacct::account_info& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.notify_account_info(e.text);
}

void ready_states::on_event(system& s, const ev::api::connect_ack& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.connect_ack(e.session, e.value != 0);
}

void ready_states::on_event(system& s, const ev::notify_pstn_billing& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.process_pstn_billing(e);
}

void ready_states::on_event(system& s, const ev::streg::new_incoming_session& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.accept_incoming(e.service);
}

start::start(system& s) : base(s, "start")
{
    try {
        s.start();
    } catch (const std::exception& error) {
        // Without its services the SDK cannot sign in; it still stops, and the host hears of the
        // failure when it asks for the sign-in.
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "the services cannot start: %s", error.what());
    }
}

login::login(system& s, const ev::api::start& e) : startup_states(s, "login", e)
{
    s.report_status(1, 1);
    if (s.registration() == nullptr) {
        s.report_status(3, 1);
        return;
    }
    s.login();
}

login::login(system& s, const ev::relogin_timeout& e) : startup_states(s, "login", e)
{
    s.login();
}

challenge_reply::challenge_reply(system& s, const ev::streg::authenticating& e)
    : startup_states(s, "challenge_reply", e)
{
    tag_pod_string challenge = rmp::pod_view(e.challenge);
    s.report(2, &challenge);
}

authenticate::authenticate(system& s, const ev::api::challenge_reply& e) : startup_states(s, "authenticate", e)
{
    try {
        s.challenge_reply(e.first_cookie, e.second_cookie, e.crumb, e.cookie_text, e.auth_type);
    } catch (const std::invalid_argument& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", error.what());
        s.report_status(3, 1);
    }
}

idle::idle(system& s, const ev::streg::login_ok& e) : ready_states(s, "idle", e)
{
    s.login_success(e.local_address, e.server_port);
    for (const auto& [handle, session] : s.get_sessions())
        session->post(e);
    s.report_status(1, 2);
}

void idle::on_event(system& s, const ev::api::create_outgoing_session& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    create_outgoing(s, e, true);
}

void idle::on_event(system& s, const ev::nat_type_detected& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.set_nat_type(e.type, e.address);
}

void idle::on_event(system& s, const ev::nat_type_detection_error& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.nat_failed();
}

relogin::relogin(system& s, const ev::streg::network_error& e) : startup_states(s, "relogin", e)
{
    enter(s);
}

relogin::relogin(system& s, const ev::streg::login_failed& e) : startup_states(s, "relogin", e)
{
    enter(s);
}

void relogin::enter(system& s)
{
    s.logout();
    if (s.login_attempts() > 1)
        s.report_status(3, 1);
}

relogin_timeout::relogin_timeout(system& s, const ev::streg::logout_ok& e) : startup_states(s, "relogin_timeout", e)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "*** the relogin attempt=[%u]", s.login_attempts());
    int64_t delay = -1; // with a proxy the login waits for an outgoing call or the stop
    if (s.get_settings().proxy.kind == 0) {
        const uint32_t timeout = s.get_settings().get_relogin_timeout(s.login_attempts());
        delay = timeout;
        timer_ = std::make_shared<orvcl::sf::event_timer<ev::relogin_timeout>>(
            s.queue(), ev::relogin_timeout(), static_cast<int>(std::min<uint32_t>(timeout, INT32_MAX)));
    }
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "*** the relogin timeout=[%lld]", static_cast<long long>(delay));
}

void relogin_timeout::on_event(system& s, const ev::api::initiate_outgoing_session& e)
{
    startup_states::on_event(s, e);
    s.queue().post(ev::relogin_timeout());
}

shutdown::shutdown(system& s, const ev::api::stop& e)
    : sm::state(s_log_module, "*", "shutdown", &s, e.name),
      stop_timer_(s.queue(), ev::sdk_stopped(), s.get_settings().shutdown_timeout)
{
    for (const auto& [handle, session] : s.get_sessions()) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "destroy session: system=[%p], type=[%d], state=[%d]",
                      session->get_system_pointer(), session->get_type(), session->call_state);
        s.destroy_session(handle, false);
    }
    if (s.get_sessions().empty())
        s.queue().post(ev::sdk_stopped());
}

void shutdown::on_event(system& s, const ev::notify_session_info& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_session_info(e);
}

void shutdown::on_event(system& s, const ev::notify_session_audio_event& e)
{
    s.update_session_audio_event(e);
}

void shutdown::on_event(system& s, const ev::notify_call_stats& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    s.update_call_stats(e);
}

void shutdown::on_event(system& s, const ev::notify_session_incoming_dtmf& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_session_incoming_dtmf(e);
}

void shutdown::on_event(system& s, const ev::notify_session_state& e)
{
    trace_long(__PRETTY_FUNCTION__, e.name, s);
    s.update_session_state(e);
}

void shutdown::on_event(system& s, const ev::streg::new_incoming_session& e)
{
    s.refuse_incoming(e.service, "the SDK stops");
}

void shutdown::on_event(system& s, const ev::session_stopped& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.on_session_stopped(e.session);
    if (s.get_sessions().empty())
        s.queue().post(ev::sdk_stopped());
}

final::final(system& s, const ev::api::stop& e) : base(s, "final", e)
{
    enter(s);
}

final::final(system& s, const ev::sdk_stopped& e) : base(s, "final", e)
{
    enter(s);
}

void final::on_event(system& s, const ev::api::create_outgoing_session& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    end_at_once(s, e.session);
}

void final::on_event(system& s, const ev::api::create_conf_session& e)
{
    trace_long(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    end_at_once(s, e.session);
}

void final::enter(system& s)
{
    s.stop();
    s.mark_finished();
    s.final_event().set();
}

} // namespace prlsdk::fsm::state
