// The C entry points of the account-information service. Every one checks its handle against the
// live services and lets no exception out.
#include "prlsdk/st_acctinfo/st_acctinfo.h"

#include "prlsdk/st_acctinfo/st_acctinfo_service.h"

using st_acctinfo::get_log_context;
using st_acctinfo::get_service_name;
using st_acctinfo::service;

namespace {

template <class Result, class Body>
Result guarded(const char* function, tag_service_handle* handle, Result fallback, Body body)
{
    try {
        if (service* target = service::from(handle))
            return body(*target);
        orvlog_error(get_service_name(), function, "%s", "***error**** service handle cast failed");
    } catch (const std::exception& error) {
        orvlog_error(get_service_name(), function, "failed: %s", error.what());
    }
    return fallback;
}

} // namespace

extern "C" {

bool st_acctinfo_get_version(int32_t version[2])
{
    if (version != nullptr) {
        version[0] = 1;
        version[1] = 0;
    }
    return true;
}

tag_service_handle* st_acctinfo_create(const st_acctinfo_create_info* info)
{
    orvlog_status(get_service_name(), get_log_context(), "creating service v%d.%d", 1, 0);
    try {
        if (info == nullptr)
            throw std::invalid_argument("no create record");
        auto* created = new service(*info);
        orvlog_status(get_service_name(), get_log_context(), "%s", "service created");
        return reinterpret_cast<tag_service_handle*>(created->handle());
    } catch (const std::exception& error) {
        orvlog_status(get_service_name(), get_log_context(), "service create failed: %s", error.what());
    }
    return nullptr;
}

bool st_acctinfo_release(tag_service_handle* handle)
{
    orvlog_status(get_service_name(), get_log_context(), "%s", "releasing service");
    if (handle != nullptr)
        guarded(__PRETTY_FUNCTION__, handle, false, [](service& target) {
            delete &target;
            return true;
        });
    orvlog_status(get_service_name(), get_log_context(), "%s", "service released");
    return true;
}

void st_acctinfo_start(tag_service_handle* handle)
{
    guarded(__PRETTY_FUNCTION__, handle, false, [](service& target) {
        orvcl::sf::fire(target, st_acctinfo::fsm::event::start{});
        return true;
    });
}

bool st_acctinfo_stop(tag_service_handle* handle)
{
    return guarded(__PRETTY_FUNCTION__, handle, false, [](service& target) { return target.stop(); });
}

void st_acctinfo_refresh(void) {}

bool st_acctinfo_pump_messages(tag_service_handle* handle)
{
    return guarded(__PRETTY_FUNCTION__, handle, false, [](service& target) { return target.pump_messages(); });
}

intptr_t st_acctinfo_get_queue_handle(tag_service_handle* handle)
{
    return guarded(__PRETTY_FUNCTION__, handle, intptr_t{0}, [](service& target) {
        return reinterpret_cast<intptr_t>(&target.get_queue().wake_up());
    });
}

tag_service_callback_handle* st_acctinfo_register_callback(tag_service_handle* handle, tag_service_callback callback,
                                                           void* user)
{
    return guarded(__PRETTY_FUNCTION__, handle, static_cast<tag_service_callback_handle*>(nullptr),
                   [&](service& target) {
                       return reinterpret_cast<tag_service_callback_handle*>(
                           orvcl::sf::register_callback(target, callback, user));
                   });
}

bool st_acctinfo_unregister_callback(tag_service_handle* handle, tag_service_callback_handle* registration)
{
    return guarded(__PRETTY_FUNCTION__, handle, false, [&](service& target) {
        return orvcl::sf::unregister_callback(target, reinterpret_cast<tag_service_callback_handle>(registration));
    });
}

} // extern "C"
