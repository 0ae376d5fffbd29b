// Sign-in: the signalling, registration and account-information services, the login with the
// user-agent block, the answer to the server's challenge and what a successful login starts.
#include <exception>
#include <sstream>
#include <stdexcept>

#include "orvcl/sys/system_info.h"
#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/system.h"

namespace prlsdk {
namespace {

constexpr const char* s_user_agent = "Orv-User-Agent";
constexpr const char* s_cookie = "Orv-Cookie";
constexpr const char* s_custom_subtype = "orv-custom-data";

// A cookie part goes into one header value: a line break would start a header of its own, a NUL
// would cut it, and ";" would add an item.
bool fits_header_item(const std::string& text, bool allow_separator)
{
    for (const char c : text)
        if (c == '\r' || c == '\n' || c == '\0' || (c == ';' && !allow_separator))
            return false;
    return true;
}

} // namespace

void system::create_sig_stack()
{
    const proxy_info& proxy = settings_.proxy;
    const std::string& server = proxy.kind == 0 ? settings_.sip_domain : settings_.sip_domain_proxy;
    const std::string subtype = s_custom_subtype;
    tag_pod_string subtypes[1] = {rmp::pod_view(subtype)};
    tag_st_protocol_create_info info{};
    info.thread_priority = 1;
    info.version_major = 1;
    info.version_minor = 1;
    info.detailed_log = settings_.detailed_signaling_log ? 1 : 0;
    info.server_domain = rmp::pod_view(server);
    info.use_tcp = settings_.use_tcp_signaling ? 1 : 0;
    info.custom_subtypes = {1, sizeof(tag_pod_string), subtypes};
    info.session_expires = settings_.session_timer;
    info.min_se = settings_.session_min_timer;
    info.proxy_kind = static_cast<int32_t>(proxy.kind);
    info.proxy_host = rmp::pod_view(proxy.host);
    info.proxy_port = proxy.port;
    info.proxy_user = rmp::pod_view(proxy.user);
    info.proxy_password = rmp::pod_view(proxy.password);
    info.callstat_handle = reinterpret_cast<tag_service_handle*>(callstat_);
    auto created = std::make_unique<st_protocol_w>(info);
    st_protocol_ = std::move(created);
    st_protocol_start(st_protocol_->c_handle());
}

void system::create_st_reg()
{
    tag_service_handle* protocol = st_protocol_ ? st_protocol_->c_handle() : nullptr;
    const tag_st_reg_create_info info{1, 1, 1, protocol, 0, reinterpret_cast<tag_service_handle*>(callstat_)};
    // The factory is read at each call, so that one set after construction (before the start) holds.
    auto created = std::make_unique<st_reg>(info, queue(), protocol, [this](std::shared_ptr<in::service_create_info> call) {
        return make_incoming_(std::move(call));
    });
    st_reg_ = std::move(created);
    st_reg_start(st_reg_->c_handle());
}

void system::create_acctinfo()
{
    tag_service_handle* protocol = st_protocol_ ? st_protocol_->c_handle() : nullptr;
    const tag_st_acctinfo_create_info info{1, 1, 1, protocol};
    auto created = std::make_unique<st_acctinfo>(info, queue());
    st_acctinfo_ = std::move(created);
    st_acctinfo_start(st_acctinfo_->c_handle());
}

void system::delete_acctinfo()
{
    if (!st_acctinfo_)
        return;
    st_acctinfo_stop(st_acctinfo_->c_handle());
    st_acctinfo_.reset();
}

void system::delete_st_reg()
{
    if (!st_reg_)
        return;
    st_reg_stop(st_reg_->c_handle());
    st_reg_.reset();
}

void system::delete_sig_stack()
{
    if (!st_protocol_)
        return;
    st_protocol_stop(st_protocol_->c_handle());
    st_protocol_.reset();
}

void system::set_ext_user_agent(orvane_extension_helper& helper) const
{
    helper.set(orvcl::sys::get_intl(), s_user_agent, "intl");
    helper.set(orvcl::sys::get_os_version(), s_user_agent, "os-version");
    helper.set(settings_.get_connection_string(), s_user_agent, "internet-connection");
    helper.set(orvcl::sys::get_cpu_speed(), s_user_agent, "cpu-speed");
    helper.set(settings_.pstn_enabled ? "true" : "false", s_user_agent, "pstn-call-enable");
    helper.set(settings_.app_id, s_user_agent, "appid");
}

void system::login()
{
    ++login_attempts_;
    if (!st_reg_)
        return;
    orvane_extension_helper headers;
    set_ext_user_agent(headers);
    const std::string& second = login_id_.empty() ? user_id_ : login_id_;
    tag_st_reg_login_data record{};
    record.user = rmp::pod_view(user_id_);
    record.login_text2 = rmp::pod_view(second);
    record.login_text3 = {0, nullptr};
    record.custom.headers = headers.getList();
    st_reg_login(st_reg_->c_handle(), &record);
}

void system::challenge_reply(const std::string& first_cookie, const std::string& second_cookie,
                             const std::string& crumb, const std::string& cookie_text, int32_t number)
{
    if (!fits_header_item(first_cookie, false) || !fits_header_item(second_cookie, false) ||
        !fits_header_item(crumb, false) || !fits_header_item(cookie_text, true))
        throw std::invalid_argument("the challenge answer holds a character that no header value may hold");
    cookie_text_ = cookie_text;
    orvane_extension_helper headers;
    set_ext_user_agent(headers);
    std::ostringstream cookie;
    cookie << "O=" << first_cookie << "; T=" << second_cookie << "; AT=" << number << "; CRUMB=" << crumb;
    headers.set(cookie.str(), s_cookie, {});
    tag_orvane_custom_data answer{};
    answer.headers = headers.getList();
    if (st_reg_)
        st_reg_challenge_response(st_reg_->c_handle(), &answer);
}

void system::login_success(const std::string& local_address, uint32_t server_port)
{
    login_attempts_ = 0;
    local_address_ = local_address;
    settings_.bw_port = static_cast<uint16_t>(server_port);
    try {
        create_acctinfo();
        nat_detector_.reset();
        nat_detector_ = std::make_unique<nat_detector>(settings_.stun_server, local_address_, queue());
    } catch (const std::exception& error) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "after sign-in: %s", error.what());
    }
    report_status(3, 0);
}

void system::logout()
{
    nat_detector_.reset();
    bw_detector_.reset();
    delete_acctinfo();
    if (st_reg_)
        st_reg_logout(st_reg_->c_handle());
}

void system::notify_account_info(const std::string& text)
{
    tag_pod_string payload = rmp::pod_view(text);
    report(11, &payload);
}

} // namespace prlsdk
