// What every export of the C interface shares: the live SDK behind the host's handle (a null,
// stale or foreign handle is refused and logged), no exception let out, and the posting of a
// request into the SDK queue, wrapped for one call's queue where it is addressed to a call.
#pragma once

#include <exception>

#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/api_events.h"
#include "prlsdk/prlsdk/prlsdk.h"
#include "prlsdk/prlsdk/service.h"

namespace prlsdk::exports {

inline service* live_service(tag_service_handle* handle)
{
    return orvcl::sf::service::from_handle<service>(reinterpret_cast<tag_service_handle>(handle));
}

// The body with the live SDK; the fallback, after an error line, for a refused handle or a failure.
template <class Result, class Body>
Result guarded(const char* function, tag_service_handle* handle, Result fallback, Body body)
{
    try {
        if (service* sdk = live_service(handle))
            return body(*sdk);
        orvlog_error(s_log_module, function, "%s", "invalid service handle");
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, function, "request dropped: %s", error.what());
    } catch (...) {
        orvlog_error(s_log_module, function, "%s", "request dropped");
    }
    return fallback;
}

template <class Body>
void guarded(const char* function, tag_service_handle* handle, Body body)
{
    guarded(function, handle, true, [&](service& sdk) {
        body(sdk);
        return true;
    });
}

inline session_base* call_of(void* call)
{
    return static_cast<session_base*>(call);
}

// Posts the request that the maker builds (its name is logged as it is made), after a line with
// the export's name.
template <class Make>
void post(const char* function, tag_service_handle* handle, Make make)
{
    guarded(function, handle, [&](service& sdk) {
        orvlog_status(s_log_module, "*", "%s", function);
        sdk.get_queue().post(make());
    });
}

// The same for a request to one call: the SDK thread hands it on to the call's queue.
template <class Make>
void post_to_call(const char* function, tag_service_handle* handle, void* call, Make make)
{
    post(function, handle, [&] { return fsm::event::session_api_call_t(call_of(call), make()); });
}

// Posts an event that the host waits for and waits; true when it was completed with success.
// Nothing is posted once the SDK stops, since no state would answer.
template <class Event>
bool post_and_wait(service& sdk, const Event& event, orvcl::sf::complete_event& completion)
{
    if (sdk.stopping())
        return false;
    sdk.get_queue().post(event);
    return completion.wait(sdk, -1) && completion.result();
}

} // namespace prlsdk::exports
