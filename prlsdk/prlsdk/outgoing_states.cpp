/*
 * Takes a call that this side places from its start to its release. A state does its entry work in
 * the constructor that takes the event leading to it, and sounds that must not outlast a state are
 * stopped in its destructor. Reports of local connections can come before or after the allocation
 * data, so two states store them, and media negotiation starts once both are there. The data lives
 * in the shared system object, which also signals progress to the host.
 */
#include "prlsdk/prlsdk/outgoing_states.h"

#include "orvlog/orvlog.h"

namespace prlsdk::out {

// The two signals are independent: parameters may give either, both or neither. The records are
// locals, so a receiver that needs them after signal returns must copy them.
void notify_pstn_billing_and_call_forward(system* s, const rmp::custom_params& params)
{
    pstn_billing_info billing;
    if (parse_billing_info(billing, params)) {
        prlsdk::fsm::event::notify_pstn_billing record;
        record.minutes_remaining = billing.minutes_remaining;
        record.charged = billing.charged;
        record.session_limit = billing.session_limit;
        record.charge_rate = billing.charge_rate;
        s->signal(signal_pstn_billing, &record);
    }
    prlsdk::fsm::event::notify_call_forward forward;
    if (header_parameter(params, "Orv-Call-Forward", "dest", forward.destination))
        s->signal(signal_call_forward, &forward);
}

} // namespace prlsdk::out

namespace prlsdk::out::fsm {
namespace {

void trace(const char* where, const char* event, const system& s)
{
    orvlog_status(s_log_module, where, "on_event: %s, system=[%p]", event, static_cast<const void*>(&s));
}

} // namespace

void startup_states::on_event(system& s, const ev::streg::login_ok& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    // Kept as a flag because the login may finish before verify_login is entered; that state would
    // otherwise wait for an event already consumed.
    s.out_info->logged_in = true;
}

startup::startup(system& s, const ev::api::start& e) : startup_states(s, "startup", e) { s.start(); }

verify_login::verify_login(system& s, const ev::api::initiate_outgoing_session& e) : base_shared(s, "verify_login", e)
{
    s.commit_pending_media();
    s.signal_state(1);
    // The state is still being constructed, so a login that is already done moves the machine on
    // through a queued event. The timer is started in either case and goes with the state.
    if (s.out_info->logged_in)
        s.queue().post(ev::go_next{});
    timer_ = std::make_unique<orvcl::sf::event_timer<ev::verify_login_timeout>>(
        s.queue(), ev::verify_login_timeout{}, s.create_info->sdk_settings.verify_login_timeout);
}

void wait_for_allocation_info::request_allocation(system& s)
{
    s.send_allocation_info_request();
    // The streams are prepared without waiting for the reply to the request, so their connection
    // reports can already arrive in this state.
    s.prepare_streams();
}

wait_for_allocation_info::wait_for_allocation_info(system& s, const ev::go_next& e)
    : startup_states(s, "wait_for_allocation_info", e)
{
    request_allocation(s);
}

wait_for_allocation_info::wait_for_allocation_info(system& s, const ev::streg::login_ok& e)
    : startup_states(s, "wait_for_allocation_info", e)
{
    request_allocation(s);
}

void wait_for_allocation_info::on_event(system& s, const ev::rmnet::connection_info& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    // Component 0 is RTP, so the first argument is true for it and false for RTCP. The report is
    // only stored, since negotiation also needs the allocation data.
    s.set_stream_connection_info(e.component == 0, e.stream, e.info);
}

initiate_session::initiate_session(system& s, const ev::sts::allocation_info& e)
    : base_shared(s, "initiate_session", e)
{
    s.signal_state(2);
    s.initiate_session(e.server_info, e.tokens, e.peer_user_agent, e.pstn);
    // If the last report came during the previous state, no further one will arrive to start the
    // negotiation, so readiness is checked on entry as well as after each report.
    if (s.is_connection_info_ready())
        s.start_media_negotiation();
}

void initiate_session::on_event(system& s, const ev::rmnet::connection_info& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    s.set_stream_connection_info(e.component == 0, e.stream, e.info);
    if (s.is_connection_info_ready())
        s.start_media_negotiation();
    else
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "** not ready: name=%s, system=[%p]", e.name,
                      static_cast<const void*>(&s));
}

void initiate_session::on_event(system& s, const ev::sts::trying& e) { trace(__PRETTY_FUNCTION__, e.name, s); }

ringing_states::~ringing_states() { system_.stop_ringback(); }

void ringing_states::ring(system& s, const ev::sts::mid_session& e, bool report)
{
    // The handlers below pass false: a repeated event in the same state renews the sound and the
    // billing data without signalling state 4 again.
    if (report)
        s.signal_state(4);
    s.play_ringback(e.media);
    notify_pstn_billing_and_call_forward(&s, e.params());
}

void progress::on_event(system& s, const ev::sts::progress& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    // The state is not left here, so its destructor does not stop the old ringback before the new
    // one starts.
    s.stop_ringback();
    ring(s, e, false);
}

void progress::on_event(system& s, const ev::api::send_dtmf& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.send_dtmf(e.value);
}

void local_ringback::on_event(system& s, const ev::sts::ringback& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    s.stop_ringback();
    ring(s, e, false);
}

connect_ack::connect_ack(system& s, const ev::sts::connected& e) : connect_ack_shared(s, "connect_ack", e)
{
    const rmp::custom_params params = e.params();
    // The start of the duration that play_disconnect::enter reports.
    s.connect_time = std::time(nullptr);
    s.peer_media = std::make_shared<session_event_mid_session>(e.media, params);
    s.connect_streams();
    s.log_session_pstn_stats(params);
    // Comes last, so the acknowledgement is announced only after the peer's media is stored and
    // the streams have been told to connect.
    s.notify_connect_ack(params);
}

connected::~connected() { ss::end_connected_sounds(system_); }

hangup::hangup(system& s, const ev::api::hangup& e) : base_shared(s, "hangup", e)
{
    // This only asks signalling to end the session; results already under way can still arrive and
    // are dropped by on_event below.
    st_session_terminate(s.signalling->session());
}

void hangup::on_event(system& s, const sm::any_event& e)
{
    if (e.id >= ev::sts::released::id && e.id <= ev::sts::remote_update_fail::id)
        return; // late signalling results
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "unexpected event id=[%d], system=[%p]", e.id,
                  static_cast<const void*>(&s));
}

// Each of the four constructors maps the event that ended the call to a release kind. Only a
// release from signalling brings a reason, code, body and headers; the others pass null and leave
// those fields of the record at their defaults.
play_disconnect::play_disconnect(system& s, const ev::sts::released& e)
    : base_shared(s, "play_disconnect_base", e), system_(s)
{
    enter(s, release_by_signalling, &e);
}

play_disconnect::play_disconnect(system& s, const ev::verify_login_timeout& e)
    : base_shared(s, "play_disconnect_base", e), system_(s)
{
    enter(s, release_login_failed, nullptr);
}

play_disconnect::play_disconnect(system& s, const ev::sts::allocation_failed& e)
    : base_shared(s, "play_disconnect_base", e), system_(s)
{
    enter(s, release_relay_failed, nullptr);
}

play_disconnect::play_disconnect(system& s, const ev::api::hangup& e)
    : base_shared(s, "play_disconnect_base", e), system_(s)
{
    enter(s, release_local_hangup, nullptr);
}

play_disconnect::~play_disconnect() { system_.stop_disconnect(); }

void play_disconnect::enter(system& s, int32_t kind, const ev::sts::released* released)
{
    s.end_time = std::time(nullptr);
    s.play_disconnect();
    try {
        prlsdk::fsm::event::notify_session_state record;
        record.state = 10;
        record.time = s.end_time;
        record.release_kind = kind;
        if (released != nullptr) {
            record.release_reason = released->reason;
            record.protocol_code = released->code;
            record.custom_body = released->body;
            record.custom_headers = released->headers;
        }
        // In seconds: a call connected at 1000 and ended at 1042 gives 42. The same end_time fills
        // record.time, so the two values agree.
        record.duration = static_cast<int32_t>(s.end_time - s.connect_time);
        record.peer_number = s.get_peer_number();
        record.feedback = s.get_feedback_info();
        s.signal(signal_session_state, &record);
    } catch (...) {
        s.stop_disconnect(); // the state never existed: its exit does not run
        throw;
    }
}

void play_disconnect::on_event(system& s, const sm::any_event& e)
{
    // The release was already signalled on entry, so an event that lands here is logged and
    // changes nothing.
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "ignored event id=[%d], system=[%p]", e.id,
                  static_cast<const void*>(&s));
}

} // namespace prlsdk::out::fsm
