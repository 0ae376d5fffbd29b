#include "prlsdk/st_acctinfo/st_acctinfo_service.h"

#include "orvcl/exception.h"
#include "orvcl/sys/settings.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"

namespace st_acctinfo {

const char* get_service_name() { return "st_acctinfo"; }
const char* get_log_context() { return "st_acctinfo_log"; }

st_sub_globals g_Subscribes;

namespace {

[[noreturn]] void fail(int line, const char* message)
{
    orvcl::do_throw<orvcl::exception>("Projects/PRLSDK/st_acctinfo/source/st_acctinfo_service", line,
                                      get_service_name(), get_log_context(), true)(message);
}

tag_st_acctinfo_create_info checked(const tag_st_acctinfo_create_info& info)
{
    if (info.version_major > 1)
        fail(__LINE__, "the required service version is not supported");
    return info;
}

st_protocol::subscribe_params billing_params()
{
    st_protocol::subscribe_params params;
    params.package = "billing";
    orvcl::sys::settings("CallService").GetIntValue("LoginKeepAlive", params.expiry, 3600);
    return params;
}

template <class E>
void post(tag_service_handle* target, const E& event)
{
    if (auto* found = orvcl::sf::service::from_handle<service>(reinterpret_cast<tag_service_handle>(target)))
        orvcl::sf::fire(*found, event);
}


} // namespace

bool st_sub_globals::add(tag_service_handle* service, void* subscription)
{
    std::lock_guard guard(lock_);
    return records_.emplace(service, subscription).second;
}

void st_sub_globals::remove(tag_service_handle* service)
{
    std::lock_guard guard(lock_);
    records_.erase(service);
}

std::optional<void*> st_sub_globals::get_entry(tag_service_handle* service) const
{
    std::lock_guard guard(lock_);
    const auto found = records_.find(service);
    if (found == records_.end())
        return std::nullopt;
    return found->second;
}

system::system(orvcl::smx::event_queue& queue) : orvcl::sf::system(queue, get_service_name(), get_log_context()) {}

bool system::attach_protocol(tag_service_handle* protocol, tag_service_handle* service,
                             const st_protocol::subscribe_params& params)
{
    service_handle = service;
    const tag_st_subscribe_params record{orvcl::pod::view(params.package), params.expiry};
    if (protocol == nullptr || service == nullptr || g_Subscribes.get_entry(service)) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "system::attach_protocol INVALID Parameters <%p>",
                     static_cast<void*>(service));
        return false;
    }
    subscription = st_protocol_create_subscription(protocol, &record);
    if (subscription == nullptr) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__,
                     "system::attach_protocol Could not Create Subscription <%p>", static_cast<void*>(service));
        return false;
    }
    g_Subscribes.add(service, subscription);
    callback_handle = st_protocol_register_callback(protocol, &st_sub_protocol_callback_fn, service);
    if (callback_handle == nullptr) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "system::attach_protocol Could not register Callback <%p>",
                     static_cast<void*>(service));
        g_Subscribes.remove(service);
        st_protocol_destroy_subscription(protocol, subscription);
        subscription = nullptr;
        return false;
    }
    protocol_handle = protocol;
    return true;
}

void system::detach_protocol()
{
    if (!g_Subscribes.get_entry(service_handle)) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "detach_protocol INVALID Session <%p>",
                     static_cast<void*>(service_handle));
        return;
    }
    st_protocol_unregister_callback(protocol_handle, callback_handle);
    st_protocol_destroy_subscription(protocol_handle, subscription);
    g_Subscribes.remove(service_handle);
    callback_handle = nullptr;
    subscription = nullptr;
}

void system::handle_subscribe()
{
    if (!st_protocol_subscribe(protocol_handle, subscription)) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "state_subscribing UNSUCCESSFUL: %s", "start");
        post(service_handle, fsm::event::ev_subscribe_fail{});
    }
}

void system::handle_unsubscribe()
{
    if (!st_protocol_unsubscribe(protocol_handle, subscription)) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "%s", "handle_unsubscribe UNSUCCESSFUL");
        post(service_handle, fsm::event::ev_unsubscribe_ok{});
    }
}

void system::report_failure()
{
    tag_st_acctinfo_fail_info info{4, 0};
    signal(ST_ACCTINFO_FAIL, &info);
}

void st_sub_protocol_callback_fn(int code, void* data, void* user)
{
    auto* target = static_cast<tag_service_handle*>(user);
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "st_sub_protocol_callback_fn [code =%d, ctx =%p]", code, user);
    static const char* const names[] = {"st_protocol_subscribe_ok", "st_protocol_subscribe_fail",
                                        "st_protocol_subscribe_notification", "st_protocol_unsubscribe_ok"};
    if (code < ST_PROTOCOL_SUBSCRIBE_OK || code > ST_PROTOCOL_UNSUBSCRIBE_OK || data == nullptr)
        return;
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", names[code - ST_PROTOCOL_SUBSCRIBE_OK]);
    // Every payload of these codes begins with the subscription's id: only this service's counts.
    const std::optional<void*> mine = g_Subscribes.get_entry(target);
    if (!mine || *mine != static_cast<const tag_st_protocol_subscription_info*>(data)->subscription)
        return;
    switch (code) {
    case ST_PROTOCOL_SUBSCRIBE_OK: post(target, fsm::event::ev_subscribe_ok{}); break;
    case ST_PROTOCOL_SUBSCRIBE_FAIL: post(target, fsm::event::ev_subscribe_fail{}); break;
    case ST_PROTOCOL_SUBSCRIBE_NOTIFICATION:
        post(target, fsm::event::ev_notification{
                         rmp::custom_params(static_cast<const tag_st_protocol_notification_info*>(data)->custom)});
        break;
    default: post(target, fsm::event::ev_unsubscribe_ok{}); break;
    }
}

namespace fsm {

state_idle::state_idle(system& s, const event::stop& e) : quiet_base(s, "state_idle", e) { s.final_event().set(); }

state_subscribing::state_subscribing(system& s, const event::start& e) : quiet_base(s, "state_subscribing", e)
{
    s.handle_subscribe();
}

state_ready::state_ready(system& s, const event::ev_notification& e) : base(s, "state_ready", e)
{
    tag_orvane_custom_data custom{};
    e.custom.get(custom);
    s.signal(ST_ACCTINFO_INFO, &custom);
}

state_unsubscribing::state_unsubscribing(system& s, const event::stop& e) : quiet_base(s, "state_unsubscribing", e)
{
    s.stop_requested = true;
    s.handle_unsubscribe();
}

state_unsubscribed::state_unsubscribed(system& s, const event::ev_subscribe_fail& e)
    : quiet_base(s, "state_unsubscribed", e)
{
    s.report_failure();
    if (s.stop_requested)
        s.final_event().set();
}

state_unsubscribed::state_unsubscribed(system& s, const event::ev_unsubscribe_ok& e)
    : quiet_base(s, "state_unsubscribed", e)
{
    if (s.stop_requested)
        s.final_event().set();
}

state_unsubscribed::state_unsubscribed(system& s, const event::stop& e) : quiet_base(s, "state_unsubscribed", e)
{
    s.final_event().set();
}

} // namespace fsm

service::service(const tag_st_acctinfo_create_info& info)
    : basic_service(checked(info).thread_priority), info_(info)
{
    if (!get_system().attach_protocol(info.protocol, reinterpret_cast<tag_service_handle*>(handle()), billing_params()))
        fail(__LINE__, "Could not create Subscribe Internal Handle");
}

service::~service()
{
    get_system().detach_protocol();
    end_thread();
}



} // namespace st_acctinfo
