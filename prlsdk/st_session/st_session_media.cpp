// The call session system once the call is up: media updates both ways, the session timer and
// in-call custom messages.
#include "orvlog/orvlog.h"
#include "prlsdk/st_session/st_session_system.h"

#include <algorithm>

namespace st_session {
namespace {

const char* module() { return get_service_name(); }

using namespace fsm::event;

} // namespace

// ---- local update

void system::process_local_update(const st_protocol::session_params& params)
{
    // The current parameters are saved before the request goes out, so that a failure, whether
    // immediate or reported later, has something to go back to.
    set_temp_local_session_params(params);
    const tag_st_session_params record = record_of(params);
    // Success means only that the request was taken; the outcome comes later as an update ok or
    // update fail notification.
    if (api_.update_session_media(protocol_handle, call_handle, &record))
        return;
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****process_local_update Failed");
    report_local_update_fail_self();
}

// Keeps a single saved set. A second call before the first update is settled would save the first
// proposal over the agreed parameters, and a revert could then no longer reach them. Only media
// and custom data are replaced in local_params.
void system::set_temp_local_session_params(const st_protocol::session_params& params)
{
    saved_local_params = local_params;
    local_params.media = params.media;
    local_params.custom = params.custom;
}

// Restores the saved set but does not clear it, so repeating the call changes nothing.
void system::revert_temp_local_session_params() { local_params = saved_local_params; }

void system::report_local_update_fail_self()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "system::report_local_update_fail_self");
    // Posts the same event type that a failure notification from the protocol produces. Reason 0
    // maps to ST_SESSION_RELEASED_REFUSED; the code is 0 and the custom data empty because no
    // answer came from the peer.
    post_self(ev_local_update_fail{{}, st_session_proto_2_session_fail_reason(0), 0, {}});
}

void system::handle_received_connected_trying()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_connected_trying, Call=%p", call_handle);
    // Tells the client without payload and, unlike the ringing and progress handlers, leaves the
    // connect timer running.
    signal(ST_SESSION_UPDATE_TRYING, nullptr);
}

void system::handle_received_connected_ringing(const st_protocol::media_data& media, const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_connected_ringing, Call=%p", call_handle);
    // The timer is stopped before the client is told, so the wait it limits is over once the peer
    // is known to be ringing.
    stop_connect_timer();
    signal_mid_session(ST_SESSION_UPDATE_RINGING, media, custom);
}

void system::handle_received_connected_progress(const st_protocol::media_data& media,
                                                const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_connected_progress, Call=%p", call_handle);
    stop_connect_timer();
    signal_mid_session(ST_SESSION_UPDATE_PROGRESS, media, custom);
}

void system::handle_received_update_ok(const st_protocol::media_data& media, const rmp::custom_params& custom)
{
    // The acknowledgement goes out before the client hears of success. If it fails, the client
    // gets no ST_SESSION_UPDATE_OK, and the call posts itself a protocol failure instead.
    if (!api_.acknowledge_session_update(protocol_handle, call_handle)) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****st_protocol_acknowledge_session_update Failed");
        report_protocol_fail_self(ST_SESSION_RELEASED_REFUSED, 0, {});
        return;
    }
    signal_mid_session(ST_SESSION_UPDATE_OK, media, custom);
}

void system::handle_received_update_fail(tag_st_session_released_reason reason, int code,
                                         const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_update_fail [UPDATE] Failed - Call=%p", call_handle);
    // The revert comes before the signal, so local_params already hold the earlier values when the
    // client learns of the failure.
    revert_temp_local_session_params();
    signal_failure(ST_SESSION_UPDATE_FAIL, reason, code, custom);
}

// ---- remote update

void system::handle_received_update(const st_protocol::media_data& media, const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_update, Call=%p", call_handle);
    // Nothing is answered here: the client is told, and the reply goes out through accept_update
    // or reject_update.
    signal_mid_session(ST_SESSION_REMOTE_UPDATE, media, custom);
}

void system::accept_update(const st_protocol::media_data& media, const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "accept_update ENTER");
    // Held in a named local so that it still exists while the record built from it is passed to
    // the protocol.
    const st_protocol::session_params answer = params(media, custom);
    // The answer becomes the local parameters before the protocol is asked. They are not rolled
    // back here on failure, as the call then goes on to report a protocol failure.
    set_local_media_session_params(media);
    set_local_custom_session_params(custom);
    const tag_st_session_params record = record_of(answer);
    if (api_.accept_session_update(protocol_handle, call_handle, &record))
        return;
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****accept_update Failed");
    report_protocol_fail_self(ST_SESSION_RELEASED_REFUSED, 0, {});
}

// Translates the client's cause only; refuse_update does the work and also serves a caller that
// already has a status.
void system::reject_update(st_session_reject_cause cause) { refuse_update(reject_status(cause)); }

void system::refuse_update(uint16_t status)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "reject_update, with UPDATE Reject Status =[%d]", status);
    // If even the refusal cannot be sent, the update stays unanswered, so this is reported as a
    // protocol failure of the call.
    if (api_.reject_session_update(protocol_handle, call_handle, status))
        return;
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****reject_update Failed");
    report_protocol_fail_self(ST_SESSION_RELEASED_REFUSED, 0, {});
}

void system::handle_received_remote_update_ok()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_remote_update_ok, Call=%p", call_handle);
    signal(ST_SESSION_REMOTE_UPDATE_OK, nullptr);
}

void system::handle_received_remote_update_fail()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_remote_update_fail, Call=%p", call_handle);
    revert_temp_local_session_params();
    // The reason is fixed as a timeout, with code 0 and no custom data, since this handler
    // receives no failure details.
    signal_failure(ST_SESSION_REMOTE_UPDATE_FAIL, ST_SESSION_RELEASED_TIMEOUT, 0, {});
}

// ---- session timer

void system::initiate_session_timer()
{
    // Stops the old timer even when the new interval is 0, so a call without a session timer keeps
    // none running. Clearing the flag makes a refresh count only for the period in which it
    // arrived.
    stop_session_timer();
    session_timer_refreshed = false;
    if (session_timer_interval != 0)
        start_session_timer();
}

// The timer's length depends on the role: the refresher fires at the interval to send the refresh,
// the other end fires later to check that one came.
unsigned system::session_timer_seconds() const
{
    if (session_timer_refresher)
        return session_timer_interval;
    // The interval is half the negotiated Session-Expires. The peer refreshes at that half; this
    // end gives up only when the session would expire, less the margin that lets a late refresh
    // and the BYE still cross: min(32 s, a third of Session-Expires).
    const unsigned expires = 2 * session_timer_interval;
    // With an interval of 90 the session expires at 180; a third is 60, the margin is capped at
    // 32, and the timer runs 148 seconds. With 45 it expires at 90, a third is 30, and the timer
    // runs 60 seconds.
    return expires - std::min(32u, expires / 3);
}

void system::start_session_timer()
{
    // Stops a running timer here too, so a direct call cannot leave two timers active.
    stop_session_timer();
    // The limit applies to the interval, not to the computed length, and includes 30 itself: 30
    // starts no timer, while 31 does. For the end that does not refresh, 31 gives 62 - min(32, 20)
    // = 42 seconds.
    if (session_timer_interval <= 30) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "session timer less than 30 seconds");
        return;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "start_session_timer expire=[%u]", session_timer_interval);
    // The timer is armed with session_timer_seconds, which for the end that does not refresh
    // differs from the interval logged above.
    start_timer(session_timer_, "start_session_timer", session_timer_seconds(), &g_st_SessionTimerCallback);
}

void system::handle_received_session_timer()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_session_timer, Call=%p", call_handle);
    // Only records the refresh; the running timer is not restarted. With an interval of 90, a
    // refresh at 90 seconds sets the flag, and the expiry at 148 seconds finds it and begins the
    // next period.
    session_timer_refreshed = true;
}

// Has nothing to change, because the next period was already started when the refresh was sent.
void system::handle_received_session_timer_ok()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_session_timer_ok, Call=%p", call_handle);
}

void system::handle_received_session_timer_fail(const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_session_timer_fail, Call=%p", call_handle);
    // A failed refresh is reported as a connect failure with the session timer as its reason; the
    // peer's custom data is passed along.
    report_connect_fail_self(ST_SESSION_RELEASED_SESSION_TIMER, 0, custom);
}

void system::handle_session_timer_expired()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_session_timer_expired, Call=%p", call_handle);
    // The refresher sends its refresh now and begins a new period as soon as the send succeeds,
    // without waiting for the answer. The other end continues only if a refresh arrived during the
    // period. Either way, failure falls through to the common report at the end.
    if (session_timer_refresher) {
        if (api_.send_session_timer(protocol_handle, call_handle)) {
            initiate_session_timer();
            return;
        }
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****handle_session_timer_expired - Send Session Timer Failed");
    } else {
        if (session_timer_refreshed) {
            initiate_session_timer();
            return;
        }
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s",
                     "****handle_session_timer_expired - Session Timer was not received Failed");
    }
    report_connect_fail_self(ST_SESSION_RELEASED_SESSION_TIMER, 0, {});
}

// Remembers the expiry instead of acting on it. It is a flag and not a count, so several expiries
// held together are released as one.
void system::hold_session_timer_expiry()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "session timer expired during an update, Call=%p", call_handle);
    session_timer_expiry_held = true;
}

void system::release_held_session_timer_expiry()
{
    if (!session_timer_expiry_held)
        return;
    // Cleared before posting, so one held expiry yields one event. The event goes through the
    // queue and is then handled like a fresh expiry.
    session_timer_expiry_held = false;
    post_self(ev_session_timer_expired{});
}

// ---- custom messages

void system::send_custom_msg(const rmp::custom_params& custom, void* context)
{
    // Zeroed first, so that fields which get does not set hold zero and not stack contents.
    tag_orvane_custom_data record{};
    custom.get(record);
    if (api_.send_session_custom_msg(protocol_handle, call_handle, &record, context)) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "send_custom_msg [Sent] - Call=%p", call_handle);
        return;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "system::report_local_custom_msg_fail_self");
    // The caller's context goes back with the failure, and it is posted as an event so that a
    // message that could not be sent ends the same way as one the protocol reports as failed.
    post_self(ev_local_custom_msg_fail{{}, context});
    orvlog_status(module(), __PRETTY_FUNCTION__, "send_custom_msg [FAILED] - Call=%p", call_handle);
}

// The payload is the address of this handler's own context parameter, not the context itself. The
// receiver has to read the pointer through it, and the address is valid only until the handler
// returns.
void system::handle_received_custom_msg_ok(void* context) { signal(ST_SESSION_CUSTOM_MSG_OK, &context); }

void system::handle_received_custom_msg_fail(void* context) { signal(ST_SESSION_CUSTOM_MSG_FAIL, &context); }

void system::handle_received_custom_msg(const rmp::custom_params& custom)
{
    signal_custom(ST_SESSION_REMOTE_CUSTOM_MSG, custom);
}

} // namespace st_session
