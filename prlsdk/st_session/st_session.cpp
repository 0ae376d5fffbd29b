// The C entry points of the call session service. Each checks its handle against the live
// services, copies its records into an event before it returns, and lets no exception out.
#include "prlsdk/st_session/st_session.h"

#include "orvlog/orvlog.h"
#include "prlsdk/st_session/st_session_service.h"

using st_session::get_log_context;
using st_session::get_service_name;
using st_session::service;
namespace event = st_session::fsm::event;

namespace {

// Runs the body with the live service behind the handle; the fallback for a bad handle or a
// failure.
template <class Result, class Body>
Result guarded(const char* function, tag_service_handle* handle, Result fallback, Body body)
{
    try {
        // Looks the handle up before anything touches the service, so an unknown handle or null
        // result ends in the log and the fallback, and the body never runs.
        if (service* target = service::from(handle))
            return body(*target);
        orvlog_error(get_service_name(), function, "%s", "***error**** service handle cast failed");
    } catch (const std::exception& error) {
        // An exception must not cross the C boundary, so it becomes a log line and the same
        // fallback a bad handle gives; the caller cannot tell the two apart.
        orvlog_error(get_service_name(), function, "failed: %s", error.what());
    }
    return fallback;
}

template <class E>
void post(service& target, const E& event)
{
    orvcl::sf::fire(target, event);
}

// Builds an event from the caller's media and custom data. Null params leave both at their
// defaults, which means no media descriptions. The callers run this before guarded checks the
// handle, so params must be null or readable even when the handle is bad.
template <class E>
E with_media(const st_session_media_params* params)
{
    E event;
    if (params != nullptr) {
        event.media = st_protocol::media_data(params->media);
        event.custom = rmp::custom_params(params->custom);
    }
    return event;
}

// Null stands for empty custom data, so a caller with nothing to add need not build a record.
rmp::custom_params custom_of(const tag_orvane_custom_data* custom)
{
    return custom != nullptr ? rmp::custom_params(*custom) : rmp::custom_params();
}

// Posts the event when the service's direction is the one the verb needs; else logs the error.
template <class E>
bool post_for(const char* function, tag_service_handle* handle, int32_t direction, const char* refusal, const E& event)
{
    return guarded(function, handle, false, [&](service& target) {
        // Checked on the caller's thread, before queuing: ringing on a service created as outgoing
        // compares 1 with 0, logs the refusal and returns false, and the machine never sees the
        // event.
        if (target.info().direction != direction) {
            orvlog_error(get_service_name(), function, "%s", refusal);
            return false;
        }
        post(target, event);
        // True means the event was posted, not that the call carried it out; the outcome comes
        // later through the callback.
        return true;
    });
}

// For verbs valid in both directions. The result of guarded is dropped, so a bad handle shows up
// in the log but not to the caller.
template <class E>
void post_any(const char* function, tag_service_handle* handle, const E& event)
{
    guarded(function, handle, 0, [&](service& target) {
        post(target, event);
        return 0;
    });
}

} // namespace

extern "C" {

// Writes major 1 and minor 0. The array needs room for two values; null is accepted and skipped,
// and the result is 1 either way.
int st_session_get_version(int32_t version[2])
{
    if (version != nullptr) {
        version[0] = 1;
        version[1] = 0;
    }
    return 1;
}

tag_service_handle* st_session_create(const tag_st_session_create_info* info)
{
    // There is no handle to look up yet, so this call does not go through guarded. The session
    // receives the signalling functions it will use as its second argument.
    return st_session::create(info, st_session::protocol_api::signalling());
}

int st_session_release(tag_service_handle* handle)
{
    orvlog_status(get_service_name(), get_log_context(), "%s", "releasing service");
    // Null is a quiet no-op. Another handle that the lookup rejects is logged and not deleted, and
    // the function still returns 1, so the result does not prove that a service was destroyed.
    if (handle != nullptr)
        guarded(__PRETTY_FUNCTION__, handle, 0, [](service& target) {
            // Ends the handle's life: the caller must not use it again after this.
            delete &target;
            return 0;
        });
    orvlog_status(get_service_name(), get_log_context(), "%s", "service released");
    return 1;
}

void st_session_start(tag_service_handle* handle)
{
    guarded(__PRETTY_FUNCTION__, handle, 0, [](service& target) {
        // Posted first so that the machine is started before it is given a call to set up.
        post(target, event::start{});
        // An incoming call already exists when its service is created, so its setup follows at
        // once. An outgoing one waits until st_session_make_outgoing posts ev_out_setup with the
        // media.
        if (target.info().direction == ST_SESSION_DIR_INCOMING)
            post(target, event::ev_in_setup{});
        return 0;
    });
}

int st_session_stop(tag_service_handle* handle)
{
    // Calls the service directly instead of posting, since the caller needs the outcome: 1 when
    // stop succeeds, 0 when it fails or the handle is bad.
    return guarded(__PRETTY_FUNCTION__, handle, 0, [](service& target) { return target.stop() ? 1 : 0; });
}

bool st_session_make_outgoing(tag_service_handle* handle, const st_session_media_params* params)
{
    return post_for(__PRETTY_FUNCTION__, handle, ST_SESSION_DIR_OUTGOING, "***st_session_make_outgoing Invalid SessionDir",
                    with_media<event::ev_out_setup>(params));
}

// Answers an authentication challenge reported for an outgoing call; the media and custom data
// travel in the event just as for the setup.
bool st_session_outgoing_auth_response(tag_service_handle* handle, const st_session_media_params* params)
{
    return post_for(__PRETTY_FUNCTION__, handle, ST_SESSION_DIR_OUTGOING,
                    "***st_session_outgoing_auth_response Invalid SessionDir",
                    with_media<event::ev_out_auth_response>(params));
}

namespace {

// Ringing and progress are one event, told apart by the early flag: false for
// st_session_ring_incoming, true for st_session_incoming_progress. A change to the event therefore
// affects both verbs.
bool ring(const char* function, tag_service_handle* handle, const st_session_media_params* params, bool early,
          const char* refusal)
{
    auto ringing = with_media<event::ev_in_ringing>(params);
    ringing.early = early;
    return post_for(function, handle, ST_SESSION_DIR_INCOMING, refusal, ringing);
}

} // namespace

bool st_session_ring_incoming(tag_service_handle* handle, const st_session_media_params* params)
{
    return ring(__PRETTY_FUNCTION__, handle, params, false, "***st_session_ring_incoming Invalid SessionDir");
}

bool st_session_incoming_progress(tag_service_handle* handle, const st_session_media_params* params)
{
    return ring(__PRETTY_FUNCTION__, handle, params, true, "*** st_session_incoming_progress Invalid SessionDir");
}

bool st_session_accept_incoming(tag_service_handle* handle, const st_session_media_params* params)
{
    return post_for(__PRETTY_FUNCTION__, handle, ST_SESSION_DIR_INCOMING,
                    "***st_session_accept_incoming Invalid SessionDir", with_media<event::ev_in_accept>(params));
}

bool st_session_reject_incoming(tag_service_handle* handle, st_session_reject_cause cause)
{
    // The empty braces leave the event's first part at its default, so that cause lands in its own
    // field. The cause is passed on without a range check.
    return post_for(__PRETTY_FUNCTION__, handle, ST_SESSION_DIR_INCOMING,
                    "***st_session_reject_incoming Invalid SessionDir", event::ev_in_reject{{}, cause});
}

// Either side of a call may start an update, so no direction is required. Success or failure is
// reported through the callback, not here.
void st_session_update_media(tag_service_handle* handle, const st_session_media_params* params)
{
    post_any(__PRETTY_FUNCTION__, handle, with_media<event::ev_local_update>(params));
}

void st_session_accept_update(tag_service_handle* handle, const st_session_media_params* params)
{
    post_any(__PRETTY_FUNCTION__, handle, with_media<event::ev_accept_remote_update>(params));
}

void st_session_reject_update(tag_service_handle* handle, st_session_reject_cause cause)
{
    post_any(__PRETTY_FUNCTION__, handle, event::ev_reject_remote_update{{}, cause});
}

// Hangs up whichever direction the call has. It does not wait for the release, unlike
// st_session_stop.
void st_session_terminate(tag_service_handle* handle) { post_any(__PRETTY_FUNCTION__, handle, event::ev_local_release{}); }

void st_session_send_custom_msg(tag_service_handle* handle, const tag_orvane_custom_data* custom, void* context)
{
    event::ev_local_custom_msg message;
    // Only the pointer is stored, while custom is copied below. If the client means to read
    // through the context when it comes back, what it points to must live until then.
    message.context = context;
    message.custom = custom_of(custom);
    post_any(__PRETTY_FUNCTION__, handle, message);
}

int st_session_get_allocation_info(tag_service_handle* handle, const tag_orvane_custom_data* custom)
{
    post_any(__PRETTY_FUNCTION__, handle, event::ev_allocate{{}, custom_of(custom)});
    // Returns 1 even for a bad handle; the actual result is the allocation callback, code 0 or 1.
    return 1;
}

// Returns null when the handle is bad or registration throws. The cast on the fallback is needed
// because guarded deduces its result type from that argument, and a bare nullptr would give the
// wrong type.
tag_service_callback_handle* st_session_register_callback(tag_service_handle* handle, tag_service_callback callback,
                                                          void* user)
{
    return guarded(__PRETTY_FUNCTION__, handle, static_cast<tag_service_callback_handle*>(nullptr),
                   [&](service& target) {
                       // The registration is a handle value dressed as a pointer for C. It is not
                       // to be dereferenced, just given back to st_session_unregister_callback,
                       // which casts it back.
                       return reinterpret_cast<tag_service_callback_handle*>(
                           orvcl::sf::register_callback(target, callback, user));
                   });
}

// The outcome of the removal is discarded: 1 comes back even if the service or the registration
// was not found.
int st_session_unregister_callback(tag_service_handle* handle, tag_service_callback_handle* registration)
{
    guarded(__PRETTY_FUNCTION__, handle, false, [&](service& target) {
        return orvcl::sf::unregister_callback(target, reinterpret_cast<tag_service_callback_handle>(registration));
    });
    return 1;
}

int st_session_pump_messages(tag_service_handle* handle)
{
    // 0 covers both a false result from the pump and a bad handle, so a loop that stops on 0 also
    // ends once the handle is no longer known.
    return guarded(__PRETTY_FUNCTION__, handle, 0, [](service& target) { return target.pump_messages() ? 1 : 0; });
}

intptr_t st_session_get_queue_handle(tag_service_handle* handle)
{
    // Lends the address of the queue's own event as an integer. The caller may wait on it but must
    // not free it, and should stop using it before releasing the service.
    return guarded(__PRETTY_FUNCTION__, handle, intptr_t{0},
                   [](service& target) { return reinterpret_cast<intptr_t>(&target.get_queue().wake_up()); });
}

} // extern "C"
