#include "prlsdk/prlsdk/service_wrappers.h"

#include <exception>

#include "orvcl/sys/event.h"
#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/device_lookup.h"
#include "prlsdk/prlsdk/sdk_events.h"
#include "prlsdk/prlsdk/system_events.h"
#include "prlsdk/st_session/st_session.h"

namespace prlsdk {
namespace {

constexpr const char* s_keepalive = "Orv-Keepalive";
constexpr const char* s_billing_type = "billing+xml";
// The refusal of a call that cannot be set up: unsupported media (415).
constexpr st_session_reject_cause s_decline_cause = 2;
constexpr int s_decline_wait_ms = 5000;

std::string header_value(const orvane_extension_helper& headers, const char* name)
{
    std::string value;
    headers.get(value, name, {});
    return value;
}

} // namespace

void read_keepalive(const tag_orvane_extension_data_list& headers, int32_t& minimum, int32_t& maximum)
{
    minimum = 58;
    maximum = 598;
    try {
        const orvane_extension_helper helper(headers);
        int value = 0;
        if (helper.get(value, s_keepalive, "min"))
            minimum = value;
        if (helper.get(value, s_keepalive, "max"))
            maximum = value;
    } catch (const std::exception&) {
        minimum = 58;
        maximum = 598;
    }
}

void st_reg::on_event(int code, void* data)
{
    using namespace fsm::event::streg;
    switch (code) {
    case ST_REG_REGISTERED: {
        const auto& info = *static_cast<const tag_st_reg_registered_info*>(data);
        login_ok event;
        read_keepalive(info.custom.headers, event.keepalive_min, event.keepalive_max);
        event.local_address = orvcl::pod::copy(info.local_address);
        event.server_port = info.port;
        queue_.post(event);
        break;
    }
    case ST_REG_REGISTER_FAILED:
        queue_.post(login_failed(static_cast<const tag_st_reg_fail_info*>(data)->reason));
        break;
    case ST_REG_CHALLENGE:
        queue_.post(authenticating(*static_cast<const tag_pod_string*>(data)));
        break;
    case ST_REG_NETWORK_FAILED:
        queue_.post(network_error(*static_cast<const tag_st_reg_network_fail_reason*>(data)));
        break;
    case ST_REG_LOGGED_OUT:
    case ST_REG_LOGOUT_UNCONFIRMED:
        queue_.post(logout_ok());
        break;
    case ST_REG_INCOMING_SESSION:
        on_incoming(*static_cast<const tag_st_reg_incoming_session_info*>(data));
        break;
    default:
        break;
    }
}

std::shared_ptr<in::service_create_info> st_reg::incoming_create_info(const tag_st_reg_incoming_session_info& info,
                                                                      tag_service_handle* protocol)
{
    auto created = std::make_shared<in::service_create_info>(protocol);
    created->media_offer.set(info.params.media.media_list);
    created->custom_params = rmp::custom_params(info.params.custom);
    const orvane_extension_helper& headers = created->custom_params.headers;
    created->token = header_value(headers, "Orv-Token");
    created->peer_user_agent = header_value(headers, "Orv-Peer-User-Agent");
    created->relay = header_value(headers, "Orv-Server-Info");
    created->pstn = orvane_extension_is_pstn(headers);
    created->from.point = end_point(created->pstn ? end_point::telephone : end_point::user,
                                    orvcl::pod::copy(info.params.remote_user),
                                    orvcl::pod::copy(info.params.remote_display_name));
    created->to.point = end_point(end_point::user, orvcl::pod::copy(info.params.local_user),
                                  orvcl::pod::copy(info.params.local_display_name));
    created->protocol_session = info.call;
    orvane_extension_get_conf_id(headers, created->conf_id);
    created->has_conf_id = !created->conf_id.empty();
    created->session_flag = info.is_refresher;
    created->session_param = static_cast<int32_t>(info.refresh_interval);
    return created;
}

void st_reg::on_incoming(const tag_st_reg_incoming_session_info& info)
{
    try {
        if (!make_incoming_)
            throw std::runtime_error("no service for incoming calls");
        std::shared_ptr<in::service> service = make_incoming_(incoming_create_info(info, protocol_));
        if (!service)
            throw std::runtime_error("the incoming call's service was not made");
        queue_.post(fsm::event::streg::new_incoming_session(std::move(service)));
    } catch (const std::exception& error) {
        // The caller's token is not logged: the remote party and the reason are enough.
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "incoming call from [%s] declined: %s",
                     orvcl::pod::copy(info.params.remote_user).c_str(), error.what());
        decline(info);
    }
}

void st_reg::decline(const tag_st_reg_incoming_session_info& info)
{
    tag_st_session_create_info create{};
    create.thread_priority = 1;
    create.version_major = 1;
    create.version_minor = 0;
    create.protocol = protocol_;
    create.direction = ST_SESSION_DIR_INCOMING;
    create.local_user = info.params.local_user;
    create.local_display_name = info.params.local_display_name;
    create.remote_user = info.params.remote_user;
    create.remote_display_name = info.params.remote_display_name;
    create.call = info.call;
    create.session_timer_refresher = info.is_refresher;
    create.session_timer_interval = info.refresh_interval;
    tag_service_handle* session = st_session_create(&create);
    if (session == nullptr) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "no signalling session to decline the call");
        return;
    }
    // The stop overtakes what is queued: it waits until the session reports the call released.
    orvcl::sys::event released{false, "declined"};
    tag_service_callback_handle* registration = st_session_register_callback(
        session,
        [](int code, void*, void* user) {
            if (code == ST_SESSION_RELEASED)
                static_cast<orvcl::sys::event*>(user)->set();
        },
        &released);
    st_session_start(session);
    st_session_reject_incoming(session, s_decline_cause);
    if (registration != nullptr)
        released.wait(s_decline_wait_ms);
    st_session_stop(session);
    if (registration != nullptr)
        st_session_unregister_callback(session, registration);
    st_session_release(session);
}

std::optional<std::string> billing_info(const tag_orvane_custom_data& notification)
{
    try {
        if (const tag_orvane_extension_data* entry = find_mime_type(s_billing_type, notification.content))
            return orvcl::pod::copy(entry->value);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void st_acctinfo::on_event(int code, void* data)
{
    if (code != ST_ACCTINFO_INFO)
        return;
    if (std::optional<std::string> text = billing_info(*static_cast<const tag_orvane_custom_data*>(data)))
        queue_.post(fsm::event::stacct::account_info(std::move(*text)));
}

} // namespace prlsdk
