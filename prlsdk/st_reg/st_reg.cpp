// The C entry points of the registration service.
#include "prlsdk/st_reg/st_reg.h"

#include "prlsdk/st_reg/st_reg_service.h"
#include "prlsdk/st_reg/st_service_interface.h"

namespace c = st_service_interface;
namespace event = st_reg::fsm::event;
using st_reg::get_log_context;
using st_reg::get_service_name;
using st_reg::service;

extern "C" {

bool st_reg_get_version(int32_t version[2]) { return c::get_version(version); }

tag_service_handle* st_reg_create(const st_reg_create_info* info)
{
    return c::create<service>(get_service_name(), get_log_context(), info);
}

bool st_reg_release(tag_service_handle* handle) { return c::release<service>(get_service_name(), get_log_context(), handle); }

void st_reg_start(tag_service_handle* handle) { c::post<service>(get_service_name(), __PRETTY_FUNCTION__, handle, event::start{}); }

bool st_reg_stop(tag_service_handle* handle)
{
    return c::guarded<service>(get_service_name(), __PRETTY_FUNCTION__, handle, false,
                               [](service& target) { return c::stop<event::stop>(target); });
}

bool st_reg_pump_messages(tag_service_handle* handle) { return c::pump_messages<service>(get_service_name(), handle); }

intptr_t st_reg_get_queue_handle(tag_service_handle* handle) { return c::get_queue_handle<service>(get_service_name(), handle); }

tag_service_callback_handle* st_reg_register_callback(tag_service_handle* handle, tag_service_callback callback,
                                                      void* user)
{
    return c::register_callback<service>(get_service_name(), handle, callback, user);
}

bool st_reg_unregister_callback(tag_service_handle* handle, tag_service_callback_handle* registration)
{
    return c::unregister_callback<service>(get_service_name(), handle, registration);
}

void st_reg_login(tag_service_handle* handle, const tag_st_reg_login_data* login)
{
    event::ev_login request;
    if (login != nullptr) {
        request.user = orvcl::pod::copy(login->user);
        request.text2 = orvcl::pod::copy(login->login_text2);
        request.text3 = orvcl::pod::copy(login->login_text3);
        request.custom = rmp::custom_params(login->custom);
    }
    c::post<service>(get_service_name(), __PRETTY_FUNCTION__, handle, request);
}

void st_reg_challenge_response(tag_service_handle* handle, const tag_orvane_custom_data* response)
{
    event::ev_auth_response request;
    if (response != nullptr)
        request.custom = rmp::custom_params(*response);
    c::post<service>(get_service_name(), __PRETTY_FUNCTION__, handle, request);
}

void st_reg_logout(tag_service_handle* handle) { c::post<service>(get_service_name(), __PRETTY_FUNCTION__, handle, event::ev_logout{}); }

} // extern "C"
