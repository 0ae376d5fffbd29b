// The C entry points of the signalling service. Every one checks its handle against the live
// services, copies its records before it returns, and lets no exception out: a failure is
// logged and reported as false or null.
#include "prlsdk/st_rsip_protocol/st_protocol.h"

#include "orvlog/orvlog.h"
#include "prlsdk/st_rsip_protocol/st_protocol_service.h"

using st_protocol::get_log_context;
using st_protocol::get_service_name;
using st_protocol::service;

namespace {

constexpr int32_t version_major = 1;
constexpr int32_t version_minor = 0;

// Runs the body with the live service behind the handle; the fallback for a bad handle or a
// failure.
template <class Result, class Body>
Result guarded(const char* function, tag_service_handle* handle, Result fallback, Body body)
{
    try {
        service* target = service::from(handle);
        if (target == nullptr) {
            orvlog_error(get_service_name(), function, "%s", "***error**** service handle cast failed");
            return fallback;
        }
        return body(*target);
    } catch (const std::exception& error) {
        orvlog_error(get_service_name(), function, "failed: %s", error.what());
    } catch (...) {
        orvlog_error(get_service_name(), function, "%s", "failed: unknown exception");
    }
    return fallback;
}

// Queues a registration verb; `call` gets the utility and the handle on the service thread.
template <class Call>
bool post_registration(const char* function, tag_service_handle* handle, Call call)
{
    return guarded(function, handle, false, [&](service& target) {
        st_protocol::post(target, [&target, handle, call] { call(target.registration(), handle); });
        return true;
    });
}

// Queues a call verb; `call` gets the session utility and the handle on the service thread.
template <class Call>
bool post_session(const char* function, tag_service_handle* handle, Call call)
{
    return guarded(function, handle, false, [&](service& target) {
        st_protocol::post(target, [&target, handle, call] { call(target.session(), handle); });
        return true;
    });
}

// Queues a subscription verb; `call` gets the utility and the handle on the service thread.
template <class Call>
bool post_subscription(const char* function, tag_service_handle* handle, Call call)
{
    return guarded(function, handle, false, [&](service& target) {
        st_protocol::post(target, [&target, handle, call] { call(target.subscription(), handle); });
        return true;
    });
}

// Shared, so that the queued call stays copyable.
std::shared_ptr<const st_protocol::session_params> params_of(const st_session_params* params)
{
    return params != nullptr ? std::make_shared<const st_protocol::session_params>(*params)
                             : std::make_shared<const st_protocol::session_params>();
}

rmp::custom_params custom_of(const st_custom_params* custom)
{
    return custom != nullptr ? rmp::custom_params(*custom) : rmp::custom_params();
}

st_protocol::login_info login_of(const st_login_info* login)
{
    return login != nullptr ? st_protocol::login_info(*login) : st_protocol::login_info();
}

} // namespace

extern "C" {

bool st_protocol_get_version(tag_st_protocol_version* version)
{
    if (version != nullptr)
        *version = {version_major, version_minor};
    return true;
}

tag_service_handle* st_protocol_create(const st_protocol_create_info* info)
{
    orvlog_status(get_service_name(), get_log_context(), "creating service v%d.%d", version_major, version_minor);
    try {
        if (info == nullptr)
            throw std::invalid_argument("no create record");
        auto* created = new service(*info);
        orvlog_status(get_service_name(), get_log_context(), "%s", "service created");
        return reinterpret_cast<tag_service_handle*>(created->handle());
    } catch (const std::exception& error) {
        orvlog_error(get_service_name(), get_log_context(), "service create failed: %s", error.what());
    }
    return nullptr;
}

bool st_protocol_release(tag_service_handle* handle)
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

void st_protocol_start(tag_service_handle* handle)
{
    guarded(__PRETTY_FUNCTION__, handle, false, [](service& target) {
        target.start();
        return true;
    });
}

bool st_protocol_stop(tag_service_handle* handle)
{
    return guarded(__PRETTY_FUNCTION__, handle, false, [](service& target) { return target.stop(); });
}

bool st_protocol_pump_messages(tag_service_handle* handle)
{
    return guarded(__PRETTY_FUNCTION__, handle, false, [](service& target) { return target.pump_messages(); });
}

intptr_t st_protocol_get_queue_handle(tag_service_handle* handle)
{
    return guarded(__PRETTY_FUNCTION__, handle, intptr_t{0}, [](service& target) {
        return reinterpret_cast<intptr_t>(&target.get_queue().wake_up());
    });
}

void st_protocol_retrieve_server_domains(tag_service_handle* handle, char* buffer, int size)
{
    guarded(__PRETTY_FUNCTION__, handle, false, [&](service& target) {
        target.get_system().get_server_domain(buffer, size);
        return true;
    });
}

void st_protocol_do_something(tag_service_handle*) {}

tag_service_callback_handle* st_protocol_register_callback(tag_service_handle* handle, tag_service_callback callback,
                                                           void* user)
{
    return guarded(__PRETTY_FUNCTION__, handle, static_cast<tag_service_callback_handle*>(nullptr),
                   [&](service& target) {
                       return reinterpret_cast<tag_service_callback_handle*>(
                           orvcl::sf::register_callback(target, callback, user));
                   });
}

bool st_protocol_unregister_callback(tag_service_handle* handle, tag_service_callback_handle* registration)
{
    return guarded(__PRETTY_FUNCTION__, handle, false, [&](service& target) {
        orvcl::sf::unregister_callback(target, reinterpret_cast<tag_service_callback_handle>(registration));
        return true;
    });
}

bool st_protocol_register_notification_callback(tag_service_handle* handle, tag_service_callback callback, void* user)
{
    return guarded(__PRETTY_FUNCTION__, handle, false, [&](service& target) {
        return target.get_system().set_notification_callback(callback, user);
    });
}

void st_protocol_create_register(tag_service_handle* handle, const st_login_info* login,
                                 const st_custom_params* custom)
{
    post_registration(__PRETTY_FUNCTION__, handle,
                      [login = login_of(login), custom = custom_of(custom)](auto& utility, auto* h) {
                          utility.create(h, login, custom);
                      });
}

bool st_protocol_register(tag_service_handle* handle, const st_login_info* login, const st_custom_params* custom)
{
    return post_registration(__PRETTY_FUNCTION__, handle,
                             [login = login_of(login), custom = custom_of(custom)](auto& utility, auto* h) {
                                 utility.reg(h, login, custom);
                             });
}

bool st_protocol_register_auth_response(tag_service_handle* handle, const st_auth_response* response)
{
    rmp::custom_params custom;
    if (response != nullptr)
        custom = rmp::custom_params(tag_orvane_custom_data{response->content, response->headers});
    return post_registration(__PRETTY_FUNCTION__, handle,
                             [custom](auto& utility, auto* h) { utility.auth_response(h, custom); });
}

bool st_protocol_register_refresh(tag_service_handle* handle)
{
    return post_registration(__PRETTY_FUNCTION__, handle, [](auto& utility, auto* h) { utility.refresh(h); });
}

bool st_protocol_register_keepalive(tag_service_handle* handle)
{
    return post_registration(__PRETTY_FUNCTION__, handle, [](auto& utility, auto* h) { utility.keepalive(h); });
}

bool st_protocol_unregister(tag_service_handle* handle)
{
    return post_registration(__PRETTY_FUNCTION__, handle, [](auto& utility, auto* h) { utility.unreg(h); });
}

void st_protocol_destroy_register(tag_service_handle* handle)
{
    guarded(__PRETTY_FUNCTION__, handle, false, [&](service& target) {
        auto completion = std::make_shared<orvcl::sf::complete_event>();
        st_protocol::post(target, [&target, handle] { target.registration().destroy(handle); }, completion);
        return completion->wait(target, -1);
    });
}

void* st_protocol_create_session_handle(tag_service_handle* handle)
{
    return guarded(__PRETTY_FUNCTION__, handle, static_cast<void*>(nullptr), [&](service& target) {
        auto completion = std::make_shared<orvcl::sf::complete_event>();
        auto call = std::make_shared<void*>(nullptr);
        st_protocol::post(target, [&target, handle, call] { target.session().create(handle, call.get()); },
                          completion);
        return completion->wait(target, -1) ? *call : nullptr;
    });
}

void st_protocol_destroy_session_handle(tag_service_handle* handle, void* call)
{
    post_session(__PRETTY_FUNCTION__, handle, [call](auto& utility, auto* h) { utility.destroy(h, call); });
}

void st_protocol_set_callstat_handle(tag_service_handle* handle, void* call, tag_service_handle* callstat)
{
    post_session(__PRETTY_FUNCTION__, handle,
                 [call, callstat](auto& utility, auto* h) { utility.set_callstat_handle(h, call, callstat); });
}

bool st_protocol_create_outgoing_session(tag_service_handle* handle, void* call, const st_session_params* params)
{
    return post_session(__PRETTY_FUNCTION__, handle, [call, p = params_of(params)](auto& utility, auto* h) {
        utility.send_invite(h, call, *p);
    });
}

bool st_protocol_session_auth_response(tag_service_handle* handle, void* call, const st_session_params* params)
{
    return post_session(__PRETTY_FUNCTION__, handle, [call, p = params_of(params)](auto& utility, auto* h) {
        utility.send_invite_auth(h, call, *p);
    });
}

bool st_protocol_get_allocation_info(tag_service_handle* handle, void* call, const st_session_params* params)
{
    return post_session(__PRETTY_FUNCTION__, handle, [call, p = params_of(params)](auto& utility, auto* h) {
        utility.send_allocation_invite(h, call, *p);
    });
}

bool st_protocol_acknowledge_outgoing_session(tag_service_handle* handle, void* call)
{
    return post_session(__PRETTY_FUNCTION__, handle,
                        [call](auto& utility, auto* h) { utility.ack_invite_response(h, call, false); });
}

bool st_protocol_terminate_session(tag_service_handle* handle, void* call, bool flag)
{
    return post_session(__PRETTY_FUNCTION__, handle,
                        [call, flag](auto& utility, auto* h) { utility.terminate(h, call, flag); });
}

bool st_protocol_accept_incoming_session(tag_service_handle* handle, void* call, const st_session_params* params)
{
    return post_session(__PRETTY_FUNCTION__, handle, [call, p = params_of(params)](auto& utility, auto* h) {
        utility.accept_invite(h, call, *p);
    });
}

bool st_protocol_reject_incoming_session(tag_service_handle* handle, void* call, uint16_t code)
{
    return post_session(__PRETTY_FUNCTION__, handle,
                        [call, code](auto& utility, auto* h) { utility.reject_invite(h, call, code); });
}

bool st_protocol_alert_incoming_session(tag_service_handle* handle, void* call, const st_session_params* params,
                                        bool early_media)
{
    return post_session(__PRETTY_FUNCTION__, handle,
                        [call, p = params_of(params), early_media](auto& utility, auto* h) {
                            utility.alert_invite(h, call, *p, early_media);
                        });
}

bool st_protocol_update_session_media(tag_service_handle* handle, void* call, const st_session_params* params)
{
    return post_session(__PRETTY_FUNCTION__, handle, [call, p = params_of(params)](auto& utility, auto* h) {
        utility.update_session(h, call, *p);
    });
}

bool st_protocol_accept_session_update(tag_service_handle* handle, void* call, const st_session_params* params)
{
    return post_session(__PRETTY_FUNCTION__, handle, [call, p = params_of(params)](auto& utility, auto* h) {
        utility.accept_session_update(h, call, *p);
    });
}

bool st_protocol_reject_session_update(tag_service_handle* handle, void* call, uint16_t code)
{
    return post_session(__PRETTY_FUNCTION__, handle,
                        [call, code](auto& utility, auto* h) { utility.reject_session_update(h, call, code); });
}

bool st_protocol_acknowledge_session_update(tag_service_handle* handle, void* call)
{
    return post_session(__PRETTY_FUNCTION__, handle,
                        [call](auto& utility, auto* h) { utility.ack_session_update(h, call); });
}

bool st_protocol_send_session_timer(tag_service_handle* handle, void* call)
{
    return post_session(__PRETTY_FUNCTION__, handle,
                        [call](auto& utility, auto* h) { utility.refresh_session(h, call); });
}

bool st_protocol_send_session_custom_msg(tag_service_handle* handle, void* call, const st_custom_params* custom,
                                         void* context)
{
    return post_session(__PRETTY_FUNCTION__, handle, [call, c = custom_of(custom), context](auto& utility, auto* h) {
        utility.send_custom_message(h, call, c, context);
    });
}

void* st_protocol_create_subscription(tag_service_handle* handle, const st_subscribe_params* params)
{
    return guarded(__PRETTY_FUNCTION__, handle, static_cast<void*>(nullptr), [&](service& target) {
        auto completion = std::make_shared<orvcl::sf::complete_event>();
        auto made = std::make_shared<void*>(nullptr);
        st_protocol::post(target,
                          [&target, handle, made,
                           p = params != nullptr ? st_protocol::subscribe_params(*params) : st_protocol::subscribe_params()] {
                              target.subscription().create(handle, p, made.get());
                          },
                          completion);
        return completion->wait(target, -1) ? *made : nullptr;
    });
}

bool st_protocol_subscribe(tag_service_handle* handle, void* subscription)
{
    return post_subscription(__PRETTY_FUNCTION__, handle,
                             [subscription](auto& utility, auto* h) { utility.subscribe(h, subscription); });
}

bool st_protocol_unsubscribe(tag_service_handle* handle, void* subscription)
{
    return post_subscription(__PRETTY_FUNCTION__, handle,
                             [subscription](auto& utility, auto* h) { utility.unsubscribe(h, subscription); });
}

bool st_protocol_destroy_subscription(tag_service_handle* handle, void* subscription)
{
    return post_subscription(__PRETTY_FUNCTION__, handle,
                             [subscription](auto& utility, auto* h) { utility.destroy(h, subscription); });
}

} // extern "C"
