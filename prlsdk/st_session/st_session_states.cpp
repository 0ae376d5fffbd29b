// What each state of a call's machine does on entry and in place.
#include "prlsdk/st_session/st_session_states.h"

#include "orvlog/orvlog.h"

namespace st_session::fsm {
namespace {

// A status line naming the event that a handler took.
template <class E>
void log_event(const char* format, const E&)
{
    orvlog_status(get_service_name(), get_log_context(), format, E::name);
}

// The set-up, ringing, answer and authentication requests send the parameters they store as the
// call's local parameters.
template <class E>
st_protocol::session_params store_local(system& s, const E& e)
{
    // Set-up, authentication response, ringing and accept all store their parameters here before
    // the request goes out, so the stored local parameters and the ones sent come from the same
    // event. Updates do not pass through here: state_local_updating and state_remote_updating hand
    // on the event's parameters without storing them first.
    s.set_local_media_session_params(e.media);
    s.set_local_custom_session_params(e.custom);
    return s.params(e.media, e.custom);
}

} // namespace

// The prefix is separate from name(), which serves as the log context. Entry logging passes the
// constructor's own name argument and the updating and releasing reactions pass name(), so one
// line format serves both.
void base::log(const char* prefix, const char* event_name) const
{
    orvlog_status(get_service_name(), name(), "%s: %s", prefix, event_name);
}

void base::on_event(system& s, const event::ev_allocate& e)
{
    log_event("Allocate request event: %s", e);
    s.determine_pstn_handling(e.custom);
    // An allocation carries no media, so the media half of the parameters is left empty. PSTN
    // handling is worked out from the same custom parameters before the request is sent.
    s.send_allocate(s.params({}, e.custom));
}

void base::on_event(system& s, const event::ev_allocation_ok& e)
{
    log_event("Allocation ok: %s", e);
    s.process_allocation_info_ok(e.custom);
}

void base::on_event(system& s, const event::ev_allocation_fail& e)
{
    log_event("Allocation failed: %s", e);
    // A failed allocation moves the machine nowhere: the status is reported and the call goes on
    // in the state it was in.
    s.report_session_allocation_fail(e.status);
}

void state_connected_base::on_event(system& s, const event::ev_local_custom_msg& e)
{
    log_event("state_connected_base: %s", e);
    // The context goes out with the message because the ok and fail handlers below pass on nothing
    // else that could tell which message was answered.
    s.send_custom_msg(e.custom, e.context);
}

void state_connected_base::on_event(system& s, const event::ev_local_custom_msg_ok& e)
{
    log_event("state_connected_base: %s", e);
    s.handle_received_custom_msg_ok(e.context);
}

void state_connected_base::on_event(system& s, const event::ev_local_custom_msg_fail& e)
{
    log_event("state_connected_base: %s", e);
    s.handle_received_custom_msg_fail(e.context);
}

void state_connected_base::on_event(system& s, const event::ev_remote_custom_msg& e)
{
    log_event("state_connected_base: %s", e);
    s.handle_received_custom_msg(e.custom);
}

void state_connected_base::on_event(system& s, const event::ev_connect_fail& e)
{
    log_event("state_connected_base: %s", e);
    // The failed send does not leave the state by itself. Its reason, code and custom parameters
    // are passed on as a protocol failure, and ev_protocol_fail, listed in the transitions of all
    // three established states, then starts the release.
    s.report_protocol_fail_self(e.reason, e.code, e.custom);
}

state_init::state_init(system& s, const event::start& e) : base(s, "state_init", e)
{
    // The direction chooses just the log line. Whether the call goes out or comes in is settled by
    // the next event, ev_out_setup or ev_in_setup; an unknown direction is logged as an error and
    // the state is entered all the same.
    if (s.direction == ST_SESSION_DIR_OUTGOING)
        orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "state_init: OUT Session");
    else if (s.direction == ST_SESSION_DIR_INCOMING)
        orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "state_init: IN Session");
    else
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "%s", "state_init: INVALID_Session_dir");
}

state_out_inviting::state_out_inviting(system& s, const event::ev_out_setup& e) : base(s, "state_out_inviting", e)
{
    const st_protocol::session_params params = store_local(s, e);
    // With auth_challenged set, the set-up is sent as the answer to a challenge, and both the PSTN
    // decision and create_outgoing are skipped. The flag is cleared first, so it serves one
    // set-up.
    if (s.auth_challenged) {
        s.auth_challenged = false;
        s.outgoing_auth_response(params);
    } else {
        s.determine_pstn_handling(e.custom);
        s.create_outgoing(params);
    }
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "state_out_inviting [EXIT]: ");
}

state_out_inviting::state_out_inviting(system& s, const event::ev_out_auth_response& e)
    : base(s, "state_out_inviting", e)
{
    s.outgoing_auth_response(store_local(s, e));
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "state_out_inviting [EXIT]: ");
}

state_out_inviting::state_out_inviting(system& s, const event::ev_out_ringing& e) : base(s, "state_out_inviting", e)
{
    // Ringing and progress re-enter the state through constructors of their own, which pass on the
    // peer's parameters. The set-up constructor does not run again, so create_outgoing is not
    // repeated however often they come.
    s.handle_received_ringing(e.media, e.custom);
}

state_out_inviting::state_out_inviting(system& s, const event::ev_out_progress& e) : base(s, "state_out_inviting", e)
{
    s.handle_received_progress(e.media, e.custom);
}

void state_out_inviting::on_event(system& s, const event::ev_out_trying& e)
{
    log_event("state_out_inviting: %s", e);
    s.handle_received_trying();
}

void state_out_inviting::on_event(system& s, const event::ev_out_auth_challenge& e)
{
    log_event("state_out_inviting: %s", e);
    // Handled in place: the call stays in state_out_inviting until the client's
    // ev_out_auth_response re-enters it and sends the answer.
    s.report_auth_challenge(e.custom);
}

state_out_connecting::state_out_connecting(system& s, const event::ev_out_connected& e)
    : base(s, "state_out_connecting", e)
{
    // The event is queued, not handled here, so the peer's answer on the next line is still
    // processed in this state. state_connected is entered afterwards, when ev_out_acknowledge
    // comes up in the queue.
    s.post_self(event::ev_out_acknowledge{});
    s.handle_received_connected(e.media, e.custom, e.is_refresher, e.refresh_interval);
}

void state_out_connecting::on_event(system& s, const event::ev_connect_fail& e)
{
    log_event("state_out_connecting: %s", e);
    // In state_out_inviting a connect failure goes straight to the release with cause
    // release_connect_failure. Here the peer has already answered, so it is turned into a protocol
    // failure and the release runs under release_protocol_failure.
    s.report_protocol_fail_self(e.reason, e.code, e.custom);
}

void state_in_presenting::on_event(system& s, const event::ev_in_ringing& e)
{
    log_event("state_in_presenting: %s", e);
    s.send_ringing(store_local(s, e), e.early);
}

void state_in_presenting::on_event(system&, const any_event&)
{
    // Takes what neither the transition list nor another reaction covers, for example an
    // ev_connect_fail, and drops it after the log line.
    orvlog_status(get_service_name(), name(), "%s", "state_in_presenting: UNHANDLED-EVENT");
}

state_in_connecting::state_in_connecting(system& s, const event::ev_in_accept& e) : base(s, "state_in_connecting", e)
{
    // The call is not up yet after the answer: ev_in_acknowledge leads on to state_connected,
    // while ev_in_acknowledge_timeout leads to the release.
    s.accept_incoming(store_local(s, e));
}

void state_in_connecting::on_event(system& s, const event::ev_connect_fail& e)
{
    log_event("%s", e);
    s.report_protocol_fail_self(e.reason, e.code, e.custom);
}

state_in_connecting_release::state_in_connecting_release(system& s, const event::ev_in_acknowledge& e)
    : base(s, "state_in_connecting_release", e)
{
    // The awaited ACK has come, so the hang-up that was put off is carried out now: the queued
    // ev_local_release leads to state_release_cleanup, which releases with cause release_local.
    s.post_self(event::ev_local_release{});
}

state_connected::state_connected(system& s, const event::ev_out_acknowledge& e) : state_connected_base(s, "state_connected", e)
{
    s.handle_outgoing_acknowledge();
}

// The incoming call is up: its session timer runs from here, with the values it came with.
state_connected::state_connected(system& s, const event::ev_in_acknowledge& e) : state_connected_base(s, "state_connected", e)
{
    s.handle_received_acknowledge();
    s.initiate_session_timer();
}

state_connected::state_connected(system& s, const event::ev_local_update_ok& e) : state_connected_base(s, "state_connected", e)
{
    s.handle_received_update_ok(e.media, e.custom);
    // The result of the update is handled before an expiry held back by state_updating_base is let
    // go. All four ways back from an update end with this call; a new one without it would leave
    // the expiry held after the update is over.
    s.release_held_session_timer_expiry();
}

state_connected::state_connected(system& s, const event::ev_local_update_fail& e)
    : state_connected_base(s, "state_connected", e)
{
    s.handle_received_update_fail(e.reason, e.code, e.custom);
    s.release_held_session_timer_expiry();
}

state_connected::state_connected(system& s, const event::ev_remote_update_ok& e)
    : state_connected_base(s, "state_connected", e)
{
    s.handle_received_remote_update_ok();
    s.release_held_session_timer_expiry();
}

state_connected::state_connected(system& s, const event::ev_remote_update_fail& e)
    : state_connected_base(s, "state_connected", e)
{
    s.handle_received_remote_update_fail();
    s.release_held_session_timer_expiry();
}

void state_connected::on_event(system& s, const event::ev_in_acknowledge& e)
{
    log_event("state_connected_base: %s", e);
    // An ACK that arrives with the call already up is passed on without starting the session timer
    // again; that belongs to the entry from state_in_connecting.
    s.handle_received_acknowledge();
}

void state_connected::on_event(system& s, const event::ev_session_timer& e)
{
    log_event("ev_session_timer: %s", e);
    s.handle_received_session_timer();
}

void state_connected::on_event(system& s, const event::ev_session_timer_ok& e)
{
    log_event("ev_session_timer_ok: %s", e);
    s.handle_received_session_timer_ok();
}

void state_connected::on_event(system& s, const event::ev_session_timer_expired& e)
{
    log_event("state_connected_base: %s", e);
    s.handle_session_timer_expired();
}

void state_connected::on_event(system& s, const event::ev_session_timer_fail& e)
{
    log_event("state_connected_base: %s", e);
    s.handle_received_session_timer_fail(e.custom);
}

void state_updating_base::on_event(system& s, const event::ev_session_timer_expired& e)
{
    log(name(), e.name);
    // The expiry is put off, not dropped: state_connected lets it go when it is entered with the
    // end of the update.
    s.hold_session_timer_expiry();
}

void state_updating_base::on_event(system& s, const event::ev_session_timer& e)
{
    log(name(), e.name);
    s.handle_received_session_timer();
}

state_local_updating::state_local_updating(system& s, const event::ev_local_update& e)
    : state_updating_base(s, "state_local_updating", e)
{
    s.process_local_update(s.params(e.media, e.custom));
}

void state_local_updating::on_event(system& s, const event::ev_out_trying& e)
{
    log_event("state_local_updating: %s", e);
    // Provisional answers to an update are handled in place and through the connected variants of
    // the handlers, so the machine keeps waiting for ev_local_update_ok or ev_local_update_fail.
    s.handle_received_connected_trying();
}

void state_local_updating::on_event(system& s, const event::ev_out_ringing& e)
{
    log_event("state_local_updating: %s", e);
    s.handle_received_connected_ringing(e.media, e.custom);
}

void state_local_updating::on_event(system& s, const event::ev_out_progress& e)
{
    log_event("state_local_updating: %s", e);
    s.handle_received_connected_progress(e.media, e.custom);
}

void state_local_updating::on_event(system& s, const event::ev_out_auth_challenge& e)
{
    log_event("state_local_updating: %s", e);
    s.report_auth_challenge(e.custom);
}

void state_local_updating::on_event(system& s, const event::ev_out_auth_response& e)
{
    log_event("state_local_updating: %s", e);
    s.outgoing_auth_response(store_local(s, e));
}

void state_local_updating::on_event(system& s, const event::ev_remote_update& e)
{
    log_event("state_local_updating: %s", e);
    // The peer's update crossed ours: 491 tells it to try again after a random wait (RFC 3261
    // 14.2) while ours goes on.
    s.refuse_update(491);
}

state_remote_updating::state_remote_updating(system& s, const event::ev_remote_update& e)
    : state_updating_base(s, "state_remote_updating", e)
{
    s.handle_received_update(e.media, e.custom);
}

// Once the update has ended (the peer's cancel came first) the client's answer to it is late.
void state_remote_updating::on_event(system& s, const event::ev_accept_remote_update& e)
{
    log_event("state_connected_base: %s", e);
    if (ended_)
        return;
    // Accepting does not end the update: ended_ stays false until a later event such as the ACK, a
    // cancel or the timeout sets it, so a further update from the peer in that window is refused.
    s.accept_update(e.media, e.custom);
    orvlog_status(get_service_name(), get_log_context(), "firing event: %s", event::ev_remote_update_ack_timeout::name);
    // Assignment alone would build the new timer while the old one still exists. The reset
    // destroys the old one first, so a repeated accept starts a fresh 20000 ms with one timer.
    ack_timer_.reset();
    ack_timer_ = std::make_unique<orvcl::sf::event_timer<event::ev_remote_update_ack_timeout>>(
        s.queue(), event::ev_remote_update_ack_timeout{}, ack_timeout_ms);
}

void state_remote_updating::on_event(system& s, const event::ev_reject_remote_update& e)
{
    log_event("state_connected_base: %s", e);
    if (ended_)
        return;
    s.reject_update(e.cause);
    // A refusal waits for no ACK. The flag is set before the end is queued, so an accept or cancel
    // handled ahead of ev_remote_update_fail returns early and does not act on a finished update.
    ended_ = true;
    s.post_self(event::ev_remote_update_fail{});
}

void state_remote_updating::on_event(system& s, const event::ev_in_acknowledge& e)
{
    log_event("state_connected_base: %s", e);
    ended_ = true;
    s.post_self(event::ev_remote_update_ok{});
}

// The peer cancelled its update before it had our answer, or while our 2xx waits for its ACK:
// the update is over either way, and the peer may send its next one.
void state_remote_updating::on_event(system& s, const event::ev_in_cancel& e)
{
    log_event("state_remote_updating: %s", e);
    if (ended_)
        return;
    ended_ = true;
    s.post_self(event::ev_remote_update_fail{});
}

void state_remote_updating::on_event(system& s, const event::ev_remote_update_ack_timeout& e)
{
    log_event("state_connected_base: %s", e);
    ended_ = true;
    // A missing ACK counts as a failed update, not as a lost call: the machine goes back to
    // state_connected and the call stays up.
    s.post_self(event::ev_remote_update_fail{});
}

void state_remote_updating::on_event(system& s, const event::ev_local_update& e)
{
    log_event("state_connected_base: %s", e);
    // The client's own update is failed on the spot with the glare reason, code 0 and no custom
    // parameters, while the peer's update goes on in this state.
    s.handle_received_update_fail(ST_SESSION_RELEASED_UPDATE_GLARE, 0, {});
}

// The peer may send its next update as soon as it has acknowledged this one, had it refused or
// cancelled it, so the two can be queued together: the next one goes behind the end of this one
// and starts from the connected state. Before that it is refused, as a request that crosses one
// still pending (RFC 3261 14.2), so that the signalling service holds it no longer.
void state_remote_updating::on_event(system& s, const event::ev_remote_update& e)
{
    log_event("state_remote_updating: %s", e);
    // Example: the ACK is handled while the next update is already queued, giving the order
    // update, ev_remote_update_ok. Posting the update again turns this into ev_remote_update_ok,
    // update, so state_connected is entered first and the update then starts in a new
    // state_remote_updating.
    if (ended_)
        s.post_self(e);
    else
        s.refuse_update(491);
}

void state_releasing_base::on_event(system& s, const event::stop& e)
{
    log(name(), e.name);
    // Replaces the cause with which the release began. A release begun as release_remote and then
    // stopped reaches state_final with release_stop, so the final event is set and no release is
    // reported.
    s.release_cause = release_stop;
}

void state_releasing_base::on_event(system&, const any_event&)
{
    // Events that come too late, such as another ev_local_release during state_release_cleanup,
    // end here with a log line and do not begin a second release.
    orvlog_status(get_service_name(), name(), "%s: UNHANDLED-EVENT", name());
}

void state_release_cleanup::begin(system& s, const event::ev_local_release&)
{
    // The arguments are cause, reason, code and custom parameters; the code is 0 and the custom
    // parameters are empty where the event brings none.
    s.release_protocol_session(release_local, ST_SESSION_RELEASED_LOCAL, 0, {});
}

void state_release_cleanup::begin(system& s, const event::ev_remote_release& e)
{
    s.release_protocol_session(release_remote, ST_SESSION_RELEASED_REMOTE, 0, e.custom);
}

void state_release_cleanup::begin(system& s, const event::ev_in_cancel&)
{
    // A cancel shares the cause release_remote with a hang-up by the peer; the reason is what
    // tells the two apart.
    s.release_protocol_session(release_remote, ST_SESSION_RELEASED_CANCELLED, 0, {});
}

void state_release_cleanup::begin(system& s, const event::ev_out_connect_timeout&)
{
    s.release_protocol_session(release_connect_failure, ST_SESSION_RELEASED_TIMEOUT, 0, {});
}

void state_release_cleanup::begin(system& s, const event::ev_connect_fail& e)
{
    s.log_connect_fail_error_code(e.code);
    // Reason, code and custom parameters go through unchanged: a failure with code 503 is released
    // with 503, under the cause release_connect_failure.
    s.release_protocol_session(release_connect_failure, e.reason, e.code, e.custom);
}

void state_release_cleanup::begin(system& s, const event::ev_protocol_fail& e)
{
    s.release_protocol_session(release_protocol_failure, e.reason, e.code, e.custom);
}

void state_release_cleanup::begin(system& s, const event::ev_in_acknowledge_timeout&)
{
    s.release_protocol_session(release_protocol_failure, ST_SESSION_RELEASED_NO_ACK, 0, {});
}

void state_release_cleanup::begin(system& s, const event::stop&)
{
    s.release_protocol_session(release_stop, ST_SESSION_RELEASED_NONE, 0, {});
}

void state_release_cleanup::begin(system& s, const event::ev_in_reject& e)
{
    const uint16_t status = reject_status(e.cause);
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "state_release_cleanup, with Reject Status =[%d]", status);
    // The one begin that does not call release_protocol_session: a call that was presented but not
    // accepted is turned down with the status worked out from the client's cause.
    s.reject_incoming(status);
}

state_release_timeout_cleanup::state_release_timeout_cleanup(system& s, const event::ev_local_release_timeout& e)
    : state_releasing_base(s, "state_release_timeout_cleanup", e)
{
    // The only transition out of this state is ev_local_release_timeout_complete, so the release
    // cannot finish until that event arrives.
    s.report_local_release_timeout_complete_self();
}

void state_final::on_event(system&, const any_event&)
{
    orvlog_status(get_service_name(), name(), "%s", "state_final: UNHANDLED-EVENT");
}

} // namespace st_session::fsm
