#pragma once

// The C interface shape that the registration and account-information services share: every entry
// point checks its handle against the live services of its type and lets no exception out.
#include "orvcl/sf/service.h"
#include "orvlog/orvlog.h"

#include <stdexcept>

namespace st_service_interface {

// The body with the live service of type S behind the handle; the fallback for a bad handle or a
// failure, after an error line.
template <class S, class Result, class Body>
Result guarded(const char* module, const char* function, tag_service_handle* handle, Result fallback, Body body)
{
    try {
        if (S* target = orvcl::sf::service::from_handle<S>(reinterpret_cast<tag_service_handle>(handle)))
            return body(*target);
        orvlog_error(module, function, "%s", "***error**** service handle cast failed");
    } catch (const std::exception& error) {
        orvlog_error(module, function, "failed: %s", error.what());
    }
    return fallback;
}

inline bool get_version(int32_t version[2])
{
    if (version != nullptr) {
        version[0] = 1;
        version[1] = 0;
    }
    return true;
}

template <class S, class Info>
tag_service_handle* create(const char* module, const char* context, const Info* info)
{
    orvlog_status(module, context, "creating service v%d.%d", 1, 0);
    try {
        if (info == nullptr)
            throw std::invalid_argument("no create record");
        auto* created = new S(*info);
        orvlog_status(module, context, "%s", "service created");
        return reinterpret_cast<tag_service_handle*>(created->handle());
    } catch (const std::exception& error) {
        orvlog_status(module, context, "service create failed: %s", error.what());
    }
    return nullptr;
}

template <class S>
bool release(const char* module, const char* context, tag_service_handle* handle)
{
    orvlog_status(module, context, "%s", "releasing service");
    if (handle != nullptr)
        guarded<S>(module, context, handle, false, [](S& target) {
            delete &target;
            return true;
        });
    orvlog_status(module, context, "%s", "service released");
    return true;
}

template <class S>
bool pump_messages(const char* module, tag_service_handle* handle)
{
    return guarded<S>(module, __PRETTY_FUNCTION__, handle, false, [](S& target) { return target.pump_messages(); });
}

template <class S>
intptr_t get_queue_handle(const char* module, tag_service_handle* handle)
{
    return guarded<S>(module, __PRETTY_FUNCTION__, handle, intptr_t{0},
                      [](S& target) { return reinterpret_cast<intptr_t>(&target.get_queue().wake_up()); });
}

template <class S>
tag_service_callback_handle* register_callback(const char* module, tag_service_handle* handle,
                                               tag_service_callback callback, void* user)
{
    return guarded<S>(module, __PRETTY_FUNCTION__, handle, static_cast<tag_service_callback_handle*>(nullptr),
                      [&](S& target) {
                          return reinterpret_cast<tag_service_callback_handle*>(
                              orvcl::sf::register_callback(target, callback, user));
                      });
}

template <class S>
bool unregister_callback(const char* module, tag_service_handle* handle, tag_service_callback_handle* registration)
{
    return guarded<S>(module, __PRETTY_FUNCTION__, handle, false, [&](S& target) {
        return orvcl::sf::unregister_callback(target, reinterpret_cast<tag_service_callback_handle>(registration));
    });
}

// Inserts the stop event at the front of the service's queue and waits for the machine's end.
template <class Stop, class S>
bool stop(S& target)
{
    orvlog_status(target.log_module(), target.log_context(), "firing event: %s", Stop::name);
    target.get_queue().post(Stop{}, orvcl::smx::priority::high);
    return target.wait_final(&target.get_system(), -1);
}

// Fires the event at the back of the service's queue.
template <class S, class E>
void post(const char* module, const char* function, tag_service_handle* handle, const E& event)
{
    guarded<S>(module, function, handle, false, [&](S& target) {
        orvcl::sf::fire(target, event);
        return true;
    });
}

} // namespace st_service_interface
