// The call session system: set-up, the four call timers and release.
#include "prlsdk/st_session/st_session_system.h"

#include <iterator>

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/st_session/st_session_service.h"

namespace st_session {
namespace {

// Drives one call through the signalling service and turns the outcome into queued events or
// client signals. Requests go out through api_ as C records, and creating, accepting or releasing
// a call also starts a timer that bounds the wait for the next step. Expiries and refused requests
// of these kinds come back as events on the call's own queue, so the machine handles them in turn.
// Timers find that queue through the session handle, so attach_protocol has to run before the
// first request or timer. A release records its cause, reason and code first, and its completion
// reads them later.
const char* module() { return get_service_name(); }

using namespace fsm::event;

// A timer's expiry: the event, posted to the queue of the call session service named by the
// timer's context.
template <class E>
void post_expiry(const char* name, void* context)
{
    // Logged before the lookup, so an expiry that finds no service still leaves a trace.
    orvlog_status(module(), name, "%s, ctxt=%p", name, context);
    // The context is the session handle that start_timer passed on. If it no longer leads to a
    // service, the expiry is dropped.
    if (service* target = service::from(static_cast<tag_service_handle*>(context)))
        orvcl::sf::fire(*target, E{});
}

// The timer takes a plain function pointer, so each callback fixes its event type through the
// template argument. This one and the next two are used only by the start functions below.
void g_st_ConnectCallback(void* context) { post_expiry<ev_out_connect_timeout>("g_st_ConnectCallback", context); }
void g_st_DisconnectCallback(void* context)
{
    post_expiry<ev_local_release_timeout>("g_st_DisconnectCallback", context);
}
void g_st_InAcknowledgeCallback(void* context)
{
    post_expiry<ev_in_acknowledge_timeout>("g_st_InAcknowledgeCallback", context);
}

} // namespace

// Kept outside the unnamed namespace because the header declares it; the other three callbacks are
// local to this source.
void g_st_SessionTimerCallback(void* context)
{
    post_expiry<ev_session_timer_expired>("g_st_SessionTimerCallback", context);
}

// The cause is an index into the table: 0 gives 486 and 7 gives 404. A negative cause, or one of 8
// and above, gives 480, so an unknown cause from a client still yields a valid status. The order
// of the entries must follow the enum's values.
uint16_t reject_status(st_session_reject_cause cause)
{
    static constexpr uint16_t statuses[] = {486, 480, 415, 488, 600, 603, 480, 404};
    return cause >= 0 && cause < int(std::size(statuses)) ? statuses[cause] : 480;
}

system::system(orvcl::smx::event_queue& queue, tag_service_handle* callstat, protocol_api& api)
    : orvcl::sf::system(queue, get_service_name(), get_log_context()), api_(api), callstat_(callstat)
{
}

system::~system() = default; // the timers go first, each cancelled by its end

// The handles and the registry entry are in place before the callback is registered, because
// notifications can arrive from that moment on. session_handle is also the context of every timer
// started here.
void system::attach_protocol(tag_service_handle* protocol, tag_service_handle* session, void* call)
{
    protocol_handle = protocol;
    session_handle = session;
    call_handle = call;
    g_Sessions.add_entry({session, call});
    callback_registration = api_.register_callback(protocol, &st_sess_protocol_callback_fn, session);
}

void system::detach_protocol()
{
    // The registry entry marks the call as attached. A second detach finds none and returns, so
    // the registration and the call handle are not given up twice.
    if (!g_Sessions.get_entry(session_handle)) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "st_session_detach_protocol INVALID Session <%p>",
                     static_cast<void*>(session_handle));
        return;
    }
    // Once unregistered, no notification of ours is still running on the protocol thread.
    api_.unregister_callback(protocol_handle, callback_registration);
    // The call handle may go only after the callback is unregistered, since a running notification
    // could still refer to it.
    api_.destroy_session_handle(protocol_handle, call_handle);
    g_Sessions.remove_entry(session_handle);
}

// Takes media and custom data as arguments instead of reading local_params, so a request can be
// built from values that are not yet stored as the call's own.
st_protocol::session_params system::params(const st_protocol::media_data& media,
                                           const rmp::custom_params& custom) const
{
    st_protocol::session_params params;
    params.local_user = local_user;
    params.local_display_name = local_display_name;
    params.remote_user = remote_user;
    params.remote_display_name = remote_display_name;
    params.media = media;
    params.custom = custom;
    return params;
}

// The record points into params, so params must outlive every use of it. The callers below hold a
// reference for the whole API call; a record made from a temporary would dangle after that
// statement.
tag_st_session_params record_of(const st_protocol::session_params& params)
{
    tag_st_session_params record{};
    params.get(record);
    return record;
}

void system::set_local_media_session_params(const st_protocol::media_data& media)
{
    // A caller may pass local_params.media itself; comparing addresses skips the needless copy
    // onto itself.
    if (&media != &local_params.media)
        local_params.media = media;
}

void system::set_local_custom_session_params(const rmp::custom_params& custom)
{
    if (&custom != &local_params.custom)
        local_params.custom = custom;
}

// The result sets the length of the set-up timers: 120 seconds when pstn is true, 60 otherwise. A
// timer that is already running keeps its length, so this has to run before the request that
// starts one.
void system::determine_pstn_handling(const rmp::custom_params& custom)
{
    pstn = orvane_extension_is_pstn(orvane_extension_helper(custom.headers));
}

// On success the connect timer bounds the wait for the peer. On refusal no timer is started, and
// the failure is posted as an event with code 0, so the machine handles it like a failure reported
// later.
void system::create_outgoing(const st_protocol::session_params& params)
{
    const tag_st_session_params record = record_of(params);
    if (api_.create_outgoing_session(protocol_handle, call_handle, &record)) {
        start_connect_timer(set_up_timer_seconds());
        return;
    }
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****create_outgoing Create Outgoing Failed");
    report_connect_fail_self(ST_SESSION_RELEASED_REFUSED, 0, {});
}

// The connect timer starts afresh here, so the time spent on the challenge does not count against
// the second attempt. Unlike create_outgoing, a refusal here is posted as a protocol failure, not
// a connect failure.
void system::outgoing_auth_response(const st_protocol::session_params& params)
{
    const tag_st_session_params record = record_of(params);
    if (api_.session_auth_response(protocol_handle, call_handle, &record)) {
        start_connect_timer(set_up_timer_seconds());
        return;
    }
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****outgoing_auth_response Failed");
    report_protocol_fail_self(ST_SESSION_RELEASED_REFUSED, 0, {});
}

// Starts no timer on success. A refusal is told twice: the client gets the allocation failure at
// once, then the queued connect failure makes the machine release the call.
void system::send_allocate(const st_protocol::session_params& params)
{
    const tag_st_session_params record = record_of(params);
    if (api_.get_allocation_info(protocol_handle, call_handle, &record))
        return;
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****send_allocate Failed");
    report_session_allocation_fail(1);
    report_connect_fail_self(ST_SESSION_RELEASED_REFUSED, 0, {});
}

void system::process_allocation_info_ok(const rmp::custom_params& custom)
{
    signal_custom(ST_SESSION_ALLOCATION_OK, custom);
}

void system::report_session_allocation_fail(int code)
{
    // The first number is 0 for codes 408 and 504 and 1 for the rest; the second is the code
    // itself. So 504 gives {0, 504}, and the local refusal in send_allocate gives {1, 1}.
    int32_t failure[2] = {code == 408 || code == 504 ? 0 : 1, code};
    signal(ST_SESSION_ALLOCATION_FAIL, failure);
}

void system::send_ringing(const st_protocol::session_params& params, bool early)
{
    const tag_st_session_params record = record_of(params);
    api_.alert_incoming_session(protocol_handle, call_handle, &record, early);
}

// After an accept the call waits for the peer's acknowledgement: handle_received_acknowledge stops
// the timer, and its expiry posts ev_in_acknowledge_timeout.
void system::accept_incoming(const st_protocol::session_params& params)
{
    const tag_st_session_params record = record_of(params);
    if (api_.accept_incoming_session(protocol_handle, call_handle, &record)) {
        start_in_acknowledge_timer(set_up_timer_seconds());
        return;
    }
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****accept_incoming Failed");
    report_protocol_fail_self(ST_SESSION_RELEASED_REFUSED, 0, {});
}

void system::reject_incoming(uint16_t status)
{
    // Must come before start_disconnect_timer, which it would otherwise cancel. The cause, reason
    // and code are stored before the request, so they are ready when the release completes.
    disable_all_timers();
    release_cause = release_local;
    released_reason = ST_SESSION_RELEASED_LOCAL;
    released_code = status;
    if (api_.reject_incoming_session(protocol_handle, call_handle, status)) {
        start_disconnect_timer(5);
        return;
    }
    // Nothing would end the release otherwise: a refused rejection confirms it at once, as a
    // refused teardown does.
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****reject_incoming Failed");
    report_local_release_ok_self();
}

void system::handle_outgoing_acknowledge() { api_.acknowledge_outgoing_session(protocol_handle, call_handle); }

void system::report_auth_challenge(const rmp::custom_params& custom)
{
    auth_challenged = true;
    signal_custom(ST_SESSION_OUT_AUTH_CHALLENGE, custom);
}

void system::handle_received_trying()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_trying, Call=%p", call_handle);
    signal(ST_SESSION_OUT_TRYING, nullptr);
}

void system::handle_received_ringing(const st_protocol::media_data& media, const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_ringing, Call=%p", call_handle);
    // Each ringing or progress message restarts the full wait. Without pstn, ringing at second 50
    // moves the expiry from second 60 to second 110.
    start_connect_timer(set_up_timer_seconds());
    signal_mid_session(ST_SESSION_OUT_RINGING, media, custom);
}

void system::handle_received_progress(const st_protocol::media_data& media, const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_progress, Call=%p", call_handle);
    start_connect_timer(set_up_timer_seconds());
    signal_mid_session(ST_SESSION_OUT_PROGRESS, media, custom);
}

void system::handle_received_connected(const st_protocol::media_data& media, const rmp::custom_params& custom,
                                       bool refresher, uint32_t interval)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_connected, Call=%p", call_handle);
    stop_connect_timer();
    // Only an outgoing call takes the session timer's terms from this message; otherwise the
    // values already stored stay. They have to be set before initiate_session_timer.
    if (direction == ST_SESSION_DIR_OUTGOING) {
        session_timer_refresher = refresher;
        session_timer_interval = interval;
    }
    initiate_session_timer();
    signal_mid_session(ST_SESSION_OUT_CONNECTED, media, custom);
}

void system::handle_received_acknowledge()
{
    stop_in_acknowledge_timer();
    orvlog_status(module(), __PRETTY_FUNCTION__, "handle_received_acknowledge [ACK] Received - Call=%p", call_handle);
    signal(ST_SESSION_IN_ACKNOWLEDGED, nullptr);
}

// ---- release

void system::release_protocol_session(tag_st_session_release_cause cause, tag_st_session_released_reason reason,
                                      int code, const rmp::custom_params& custom)
{
    release_cause = cause;
    released_reason = reason;
    released_code = code;
    // The caller may pass release_custom itself, for instance to repeat a release with the same
    // data.
    if (&custom != &release_custom)
        release_custom = custom;
    // Clears the set-up and session timers so that none expires during the teardown. The
    // disconnect timer has to start after this, and its 5 seconds bound the wait for the
    // confirmation. If the teardown is refused, no confirmation would follow, so one is posted at
    // once.
    disable_all_timers();
    if (api_.terminate_session(protocol_handle, call_handle, true))
        start_disconnect_timer(5);
    else
        report_local_release_ok_self();
}

// Maps the stored cause to the completing event: release_connect_failure, for example, posts
// ev_connect_fail_release_complete. With release_none nothing is posted and only an error is
// logged, so a cause must have been recorded first. A new cause needs its own case here.
void system::process_release_complete()
{
    disable_all_timers();
    switch (release_cause) {
    case release_remote: post_self(ev_remote_release_complete{}); break;
    case release_local: post_self(ev_local_release_complete{}); break;
    case release_protocol_failure: post_self(ev_protocol_failure_release_complete{}); break;
    case release_connect_failure: post_self(ev_connect_fail_release_complete{}); break;
    case release_stop: post_self(ev_stop_release_complete{}); break;
    default:
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "system::process_release_complete INVALID ReleaseCause");
    }
}

void system::report_local_release_ok_self()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "system::report_local_release_ok_self");
    post_self(ev_local_release_ok{});
}

void system::report_local_release_timeout_complete_self()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "system::report_local_release_timeout_complete_self");
    post_self(ev_local_release_timeout_complete{});
}

// Sends what the release stored earlier, so it is meaningful only after release_protocol_session
// or reject_incoming has filled those fields.
void system::report_session_release() { signal_failure(ST_SESSION_RELEASED, released_reason, released_code, release_custom); }

void system::report_protocol_fail_self(tag_st_session_released_reason reason, int code,
                                       const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "system::report_protocol_fail_self");
    post_self(ev_protocol_fail{{}, reason, code, custom});
}

// Used when the call could not be started, as by create_outgoing and send_allocate. Refusals of an
// authentication response or an accept go through report_protocol_fail_self instead.
void system::report_connect_fail_self(tag_st_session_released_reason reason, int code,
                                      const rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "system::report_connect_fail_self");
    post_self(ev_connect_fail{{}, reason, code, custom});
}

void system::log_connect_fail_error_code(int code)
{
    // The code is written as text with a line end, so 486 becomes "486" and a newline. The
    // temporary string lives until the call returns.
    callstat_addstats(reinterpret_cast<tag_service_handle>(callstat_), 57, (std::to_string(code) + "\n").c_str());
}

// ---- signals to the client

void system::signal_mid_session(int code, const st_protocol::media_data& media, const rmp::custom_params& custom)
{
    // The payload is local and ends with this function; the code alone tells the client whether it
    // means ringing, progress or connected.
    tag_st_session_event_mid_session payload{};
    media.get(payload.media);
    custom.get(payload.custom);
    signal(code, &payload);
}

void system::signal_failure(int code, tag_st_session_released_reason reason, int code_value,
                            const rmp::custom_params& custom)
{
    tag_st_session_event_released payload{};
    payload.reason = reason;
    payload.code = code_value;
    custom.get(payload.custom);
    signal(code, &payload);
}

void system::signal_custom(int code, const rmp::custom_params& custom)
{
    tag_orvane_custom_data payload{};
    custom.get(payload);
    signal(code, &payload);
}

// ---- timers

void system::start_timer(std::unique_ptr<orvcl::sys::timer>& timer, const char* name, unsigned seconds,
                         orvcl::sys::timer::callback expiry)
{
    // Ends the old timer before the new one is built. Assignment alone would create the new one
    // first, and for a moment both could expire.
    timer.reset();
    orvlog_status(module(), name, "%s expire=[%u]", name, seconds);
    // Seconds become milliseconds, so 60 gives 60000. The session handle is passed as context, not
    // a pointer to this object, so the callback can look up whether the service still exists.
    timer = std::make_unique<orvcl::sys::timer>(static_cast<int>(seconds * 1000), expiry, session_handle, false);
}

void system::stop_timer(std::unique_ptr<orvcl::sys::timer>& timer, const char* name)
{
    // Harmless when no timer is running. It ends the timer but does not touch the queue, so an
    // expiry posted just before can still reach the machine.
    orvlog_status(module(), name, "%s", name);
    timer.reset();
}

void system::start_connect_timer(unsigned seconds)
{
    start_timer(connect_timer_, "start_connect_timer", seconds, &g_st_ConnectCallback);
}

void system::start_disconnect_timer(unsigned seconds)
{
    start_timer(disconnect_timer_, "start_disconnect_timer", seconds, &g_st_DisconnectCallback);
}

void system::start_in_acknowledge_timer(unsigned seconds)
{
    start_timer(in_acknowledge_timer_, "start_in_acknowledge_timer", seconds, &g_st_InAcknowledgeCallback);
}

void system::stop_connect_timer() { stop_timer(connect_timer_, "stop_connect_timer"); }
void system::stop_disconnect_timer() { stop_timer(disconnect_timer_, "stop_disconnect_timer"); }
void system::stop_in_acknowledge_timer() { stop_timer(in_acknowledge_timer_, "stop_in_acknowledge_timer"); }
void system::stop_session_timer() { stop_timer(session_timer_, "stop_session_timer"); }

void system::disable_all_timers()
{
    stop_connect_timer();
    stop_disconnect_timer();
    stop_in_acknowledge_timer();
    stop_session_timer();
    // Drops an expiry held back during an update; otherwise it could be run after the release has
    // begun.
    session_timer_expiry_held = false;
}

} // namespace st_session
