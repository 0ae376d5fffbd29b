// The C entry points of the account-information service.
#include "prlsdk/st_acctinfo/st_acctinfo.h"

#include "prlsdk/st_acctinfo/st_acctinfo_service.h"
#include "prlsdk/st_reg/st_service_interface.h"

namespace c = st_service_interface;
using st_acctinfo::get_log_context;
using st_acctinfo::get_service_name;
using st_acctinfo::service;

extern "C" {

bool st_acctinfo_get_version(int32_t version[2]) { return c::get_version(version); }

tag_service_handle* st_acctinfo_create(const st_acctinfo_create_info* info)
{
    return c::create<service>(get_service_name(), get_log_context(), info);
}

bool st_acctinfo_release(tag_service_handle* handle)
{
    return c::release<service>(get_service_name(), get_log_context(), handle);
}

void st_acctinfo_start(tag_service_handle* handle)
{
    c::post<service>(get_service_name(), __PRETTY_FUNCTION__, handle, st_acctinfo::fsm::event::start{});
}

bool st_acctinfo_stop(tag_service_handle* handle)
{
    return c::guarded<service>(get_service_name(), __PRETTY_FUNCTION__, handle, false,
                               [](service& target) { return c::stop<st_acctinfo::fsm::event::stop>(target); });
}

void st_acctinfo_refresh(void) {}

bool st_acctinfo_pump_messages(tag_service_handle* handle) { return c::pump_messages<service>(get_service_name(), handle); }

intptr_t st_acctinfo_get_queue_handle(tag_service_handle* handle)
{
    return c::get_queue_handle<service>(get_service_name(), handle);
}

tag_service_callback_handle* st_acctinfo_register_callback(tag_service_handle* handle, tag_service_callback callback,
                                                           void* user)
{
    return c::register_callback<service>(get_service_name(), handle, callback, user);
}

bool st_acctinfo_unregister_callback(tag_service_handle* handle, tag_service_callback_handle* registration)
{
    return c::unregister_callback<service>(get_service_name(), handle, registration);
}

} // extern "C"
