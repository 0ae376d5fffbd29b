#include "prlsdk/st_reg/st_reg_service.h"

#include "orvcl/exception.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"

namespace st_reg {
namespace {

[[noreturn]] void fail(int line, const char* message)
{
    orvcl::do_throw<orvcl::exception>("Projects/PRLSDK/st_reg/source/st_reg_service", line, get_service_name(),
                                      get_log_context(), true)(message);
}

const tag_st_reg_create_info& checked(const tag_st_reg_create_info& info)
{
    if (info.version_major > 1)
        fail(__LINE__, "the required service version is not supported");
    return info;
}

// Posts to the registration service behind a callback's user data, when it still lives.
template <class E>
void post_to(void* user, const E& event)
{
    if (service* target = orvcl::sf::service::from_handle<service>(static_cast<tag_service_handle>(user)))
        orvcl::sf::fire(*target, event);
}

} // namespace

service::service(const tag_st_reg_create_info& info)
    : basic_service(checked(info).thread_priority, info.callstat), info_(info)
{
    if (!get_system().set_protocol_handle(info.protocol))
        fail(__LINE__, "Could not Set Protocol Handle");
    get_system().attach_protocol(info.protocol, reinterpret_cast<tag_service_handle*>(handle()));
}

service::~service()
{
    get_system().detach_protocol();
    end_thread();
}



void st_reg_protocol_callback_fn(int code, void* data, void* user)
{
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "st_reg_protocol_callback_fn [code =%d, ctx =%p]", code, user);
    switch (code) {
    case ST_PROTOCOL_REGISTER_OK: {
        orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "st_protocol_register_ok");
        if (data == nullptr)
            return;
        const auto& info = *static_cast<const tag_st_protocol_register_ok_info*>(data);
        fsm::event::ev_register_ok event;
        st_reg_extract_custom_register_ok_params(info.custom, event.values);
        event.success = info.registered != 0;
        event.local_address = orvcl::pod::copy(info.local_address);
        event.port = info.server_port;
        event.custom = rmp::custom_params(info.custom);
        post_to(user, event);
        return;
    }
    case ST_PROTOCOL_REGISTER_FAIL: {
        orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "st_protocol_register_fail");
        fsm::event::ev_register_fail event;
        if (data != nullptr) {
            const auto& info = *static_cast<const tag_st_protocol_register_fail_info*>(data);
            event.reason = info.reason;
            event.retry_after = info.retry_after;
        }
        post_to(user, event);
        return;
    }
    case ST_PROTOCOL_AUTH_REQUIRED:
        if (data == nullptr) {
            orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "%s", "***st_protocol_register_auhenticating Data Error");
            return;
        }
        post_to(user, fsm::event::ev_auth_challenge{orvcl::pod::copy(*static_cast<const tag_pod_string*>(data))});
        return;
    case ST_PROTOCOL_CONNECTION_FAIL:
        if (data == nullptr) {
            orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "%s", "*** st_protocol_register_connection_fail Data Error");
            return;
        }
        orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "st_protocol_register_connection_fail");
        post_to(user, fsm::event::ev_connection_fail{*static_cast<const tag_st_protocol_connection_fail_reason*>(data)});
        return;
    case 4:
        orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "st_protocol_network_connected");
        return;
    case ST_PROTOCOL_UNREGISTER_OK:
        post_to(user, fsm::event::ev_unregister_ok{});
        return;
    case ST_PROTOCOL_UNREGISTER_FAIL:
        orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "st_protocol_unregister_fail");
        post_to(user, fsm::event::ev_unregister_fail{});
        return;
    default:
        return;
    }
}

void st_reg_notification_callback_fn(int code, void* data, void* user)
{
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "st_reg_notification_callback_fn [code =%d, ctx =%p]", code,
                  user);
    if (code != ST_PROTOCOL_INCOMING_SESSION || data == nullptr)
        return;
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "st_protocol_register_incoming_session");
    const auto& info = *static_cast<const tag_st_protocol_incoming_session_info*>(data);
    fsm::event::ev_incoming_session event;
    event.data = std::make_shared<incoming_session>();
    event.data->params = st_protocol::session_params(info.params);
    event.data->call = info.call;
    event.data->is_refresher = info.is_refresher != 0;
    event.data->refresh_interval = info.refresh_interval;
    // Only a live registration service takes it: the signalling service keeps this callback after
    // the registration service that installed it is released.
    post_to(user, event);
}

} // namespace st_reg
