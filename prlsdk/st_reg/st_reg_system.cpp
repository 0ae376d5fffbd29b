#include "prlsdk/st_reg/st_reg_system.h"

#include "orvcl/exception.h"
#include "orvcl/sys/settings.h"
#include "orvcl/sys/system_info.h"
#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#define REG_STATUS(...) orvlog_status(get_service_name(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define REG_ERROR(...) orvlog_error(get_service_name(), __PRETTY_FUNCTION__, __VA_ARGS__)

namespace st_reg {
namespace {

constexpr uint32_t one_day_seconds = 86400;
constexpr int login_timeout_ms = 20000;
constexpr int unregister_timeout_ms = 500;

orvcl::sys::settings call_service() { return orvcl::sys::settings("CallService"); }

// The preferred server port: the setting within 1..65534, else 443.
uint16_t preferred_port()
{
    int port = 443;
    call_service().GetIntValue("CsServerPrefPort", port, 443);
    return port >= 1 && port <= 65534 ? static_cast<uint16_t>(port) : 443;
}

// The leading digits (at most `limit`, after leading blanks) as a number bounded to `bound`;
// none when there are no digits.
std::optional<uint64_t> leading_number(const char* text, size_t limit, uint64_t bound)
{
    text = st_reg_skip_chars(text, " \t");
    uint64_t value = 0;
    size_t digits = 0;
    for (; digits < limit && std::isdigit(static_cast<unsigned char>(text[digits])); ++digits)
        value = std::min(bound, value * 10 + static_cast<uint64_t>(text[digits] - '0'));
    if (digits == 0)
        return std::nullopt;
    return value;
}

// "min=30, max=900": at most six digits each; both must be there.
void read_keepalive_bounds(const std::string& value, tag_ev_register_ok_info& out)
{
    const size_t min_at = value.find("min");
    if (min_at != std::string::npos) {
        const auto minimum = leading_number(st_reg_skip_chars(value.c_str() + min_at + 3, " =\t"), 6, one_day_seconds);
        const size_t max_at = value.find("max");
        if (minimum && max_at != std::string::npos) {
            const auto maximum =
                leading_number(st_reg_skip_chars(value.c_str() + max_at + 3, " ,=\t"), 6, one_day_seconds);
            if (maximum) {
                out.keepalive_min = static_cast<uint32_t>(*minimum);
                out.keepalive_max = static_cast<uint32_t>(*maximum);
            }
        }
    }
    if (out.keepalive_max < out.keepalive_min) {
        out.keepalive_min = 60;
        out.keepalive_max = 600;
    }
}

} // namespace

const char* get_service_name() { return "st_reg"; }
const char* get_log_context() { return "st_reg_log"; }

uint32_t registration_expiry(int64_t seconds)
{
    return seconds >= 60 && seconds <= 10000 ? static_cast<uint32_t>(seconds) : 3600;
}

uint32_t bounded_seconds(const std::string& text)
{
    return static_cast<uint32_t>(leading_number(text.c_str(), text.size(), one_day_seconds).value_or(0));
}

void get_local_ip(std::string& out)
{
    out.clear();
    call_service().GetStringValue("CurrentUserLocalIP", out, "127.0.0.1");
}

void get_user_capabilities(std::string& out)
{
    int kind = 0;
    out = "intl=" + orvcl::sys::get_intl() + "; os-version=" + orvcl::sys::get_os_version() +
          "; internet-connection=" + orvcl::sys::get_connection_type(kind) +
          "; cpu-speed=" + std::to_string(orvcl::sys::get_cpu_speed()) + "; pstn-call-enable=true; ip-call-enable=true";
}

const char* st_reg_skip_chars(const char* text, const char* set)
{
    while (*text != '\0' && std::strchr(set, *text) != nullptr)
        ++text;
    return text;
}

int st_reg_extract_custom_register_ok_params(const tag_orvane_custom_data& custom, tag_ev_register_ok_info& out)
{
    out = tag_ev_register_ok_info{};
    const int count = std::max(custom.headers.count, 0);
    for (int i = 0; i < count; ++i) {
        const std::string name = orvcl::pod::copy(custom.headers.items[i].name);
        const std::string value = orvcl::pod::copy(custom.headers.items[i].value);
        if (name == "Orv-Ping-Expires")
            out.ping_expires = bounded_seconds(value);
        else if (name == "Orv-Keepalive-Expires")
            out.keepalive_expires = bounded_seconds(value);
        else if (name == "Orv-PingInCall-Expires")
            out.ping_in_call_expires = bounded_seconds(value);
        else if (name == "Orv-Keepalive" && !value.empty())
            read_keepalive_bounds(value, out);
    }
    return count;
}

system::system(orvcl::smx::event_queue& queue, tag_service_handle* callstat)
    : orvcl::sf::system(queue, get_service_name(), get_log_context()),
      callstat_(reinterpret_cast<tag_service_handle>(callstat))
{
}

system::~system()
{
    stop_pinhole_detection();
    disable_all_timers();
    m_CsServer.reset();
}

bool system::set_protocol_handle(tag_service_handle* protocol)
{
    m_ProtocolHandle = protocol;
    char domains[1024] = {};
    st_protocol_retrieve_server_domains(protocol, domains, sizeof domains - 1);
    m_ServerDomains = domains;

    std::string ports = "443,5050, 80", stored;
    if (call_service().GetStringValue("CsServerPortStr", stored, nullptr) && !stored.empty())
        ports = stored;
    for (size_t at = 0; (at = ports.find_first_not_of(", ", at)) != std::string::npos;) {
        const size_t end = std::min(ports.find_first_of(", ", at), ports.size());
        // A token without digits, or beyond the port range, is port 0.
        const uint64_t port = leading_number(ports.substr(at, end - at).c_str(), 6, 65536).value_or(0);
        m_ServerPorts.push_back({static_cast<uint16_t>(port > 65535 ? 0 : port), false});
        REG_STATUS("system::set_protocol_handle token=%d", static_cast<int>(m_ServerPorts.back().port));
        at = end;
    }
    get_unused_server_port(m_CurrentServerPort, preferred_port());
    REG_STATUS("system::set_protocol_handle m_CurrentServerPort=[%d], m_ServerPortStr=[%s]",
               static_cast<int>(m_CurrentServerPort), ports.c_str());
    return true;
}

tag_service_handle* system::attach_protocol(tag_service_handle* protocol, tag_service_handle* service)
{
    auto fail = [](const char* message) {
        orvcl::do_throw<orvcl::exception>(__FILE__, __LINE__, get_service_name(), get_log_context(), true)(message);
    };
    if (m_CallbackHandle != nullptr)
        fail("*** system::attach_protocol CallBack Not NULL");
    m_ServiceHandle = service;
    if (!st_protocol_register_notification_callback(protocol, &st_reg_notification_callback_fn, service))
        fail("*** system::attach_protocol Unable to Attach Register Service");
    m_CallbackHandle = st_protocol_register_callback(protocol, &st_reg_protocol_callback_fn, service);
    if (m_CallbackHandle == nullptr)
        fail("*** system::attach_protocol Unable to Register Callback");
    return service;
}

void system::detach_protocol()
{
    if (m_CallbackHandle != nullptr)
        st_protocol_unregister_callback(m_ProtocolHandle, m_CallbackHandle);
    m_CallbackHandle = nullptr;
}

void system::handle_start()
{
    int seconds = 3600;
    call_service().GetIntValue("LoginKeepAlive", seconds, 3600);
    m_ReRegisterExpire = registration_expiry(seconds);
}

void system::set_login_custom_params(const rmp::custom_params& custom)
{
    if (&custom != &m_LoginCustomParams)
        m_LoginCustomParams = custom;
}

bool system::resolve_domain()
{
    m_CsServer = std::make_shared<CsServer>();
    const unsigned generation = ++m_ResolveGeneration;
    if (m_ServerDomains.find_first_not_of(", ") == std::string::npos)
        return true; // nothing to resolve: no address
    orvcl::smx::event_queue& target = queue();
    try {
        m_CsServer->ResolveDomainAsync(m_ServerDomains, [&target, generation](tag_orvnet_dns_event_code code,
                                                                                void* data) {
            fsm::event::domain_resolution event;
            event.generation = generation;
            if (code == orvnet_dns_resolved) {
                const auto& host = *static_cast<const tag_orvnet_dns_host*>(data);
                event.host = std::make_shared<orvnet::dns::host_info>();
                event.host->host_name = orvcl::pod::copy(host.host_name);
                for (uint32_t i = 0; i < host.address_count; ++i)
                    event.host->addresses.push_back(orvcl::pod::copy(host.addresses[i]));
                for (uint32_t i = 0; i < host.alias_count; ++i)
                    event.host->aliases.push_back(orvcl::pod::copy(host.aliases[i]));
            } else if (code == orvnet_dns_failed) {
                const auto& error = *static_cast<const tag_orvnet_dns_error*>(data);
                event.error = std::make_shared<orvnet::dns::error_info>();
                event.error->host_name = orvcl::pod::copy(error.host_name);
                event.error->code = static_cast<tag_orvnet_dns_error_code>(error.error_code);
            } else {
                return;
            }
            orvlog_status(get_service_name(), get_log_context(), "firing event: %s", event.name);
            target.post(event);
        });
    } catch (const std::exception& error) {
        REG_ERROR("domain resolution failed to start: %s", error.what());
        m_CsServer = std::make_shared<CsServer>();
        return true; // no address
    }
    return false;
}

bool system::set_domain_info(const orvnet::dns::host_info& info) { return m_CsServer && m_CsServer->AddDomainInfo(info); }

bool system::set_domain_info(const orvnet::dns::error_info& info)
{
    return m_CsServer && m_CsServer->AddDomainInfo(info);
}

bool system::take_domain_resolution(const fsm::event::domain_resolution& event)
{
    if (event.generation != m_ResolveGeneration)
        return false;
    if (event.host)
        return set_domain_info(*event.host);
    if (event.error)
        return set_domain_info(*event.error);
    return true;
}

bool system::reset_login_params()
{
    tag_st_ip_domain_pair pair;
    if (m_CsServer && m_CsServer->GetIp(pair) && !pair.ip.empty()) {
        m_CurrentServerIP = pair.ip;
        m_CurrentServerDomain = pair.domain;
        mark_all_ports(false);
        get_unused_server_port(m_CurrentServerPort, preferred_port());
        return true;
    }
    REG_ERROR("%s", "*** Could not get Server IP");
    mark_all_ports(true);
    return false;
}

void system::mark_all_ports(bool used)
{
    for (tag_st_reg_port_rec& entry : m_ServerPorts)
        entry.used = used;
}

bool system::get_unused_server_port(uint16_t& port, uint16_t preferred)
{
    auto unused = [](const tag_st_reg_port_rec& entry) { return !entry.used; };
    auto found = std::find_if(m_ServerPorts.begin(), m_ServerPorts.end(), [&](const tag_st_reg_port_rec& entry) {
        return preferred != 0 && unused(entry) && entry.port == preferred;
    });
    if (found == m_ServerPorts.end())
        found = std::find_if(m_ServerPorts.begin(), m_ServerPorts.end(), unused);
    if (found == m_ServerPorts.end())
        return false;
    found->used = true;
    port = found->port;
    return true;
}

void system::start_protocol_register()
{
    REG_STATUS("%s", "start_protocol_register [ENTER]");
    get_local_ip(m_LocalIP);
    const tag_st_login_info login{rmp::pod_view(m_LoginUser),          rmp::pod_view(m_LoginText2),
                                  rmp::pod_view(m_LoginText3),         rmp::pod_view(m_CurrentServerDomain),
                                  rmp::pod_view(m_CurrentServerIP),    m_CurrentServerPort,
                                  rmp::pod_view(m_LocalIP),            static_cast<int32_t>(m_ReRegisterExpire)};
    tag_orvane_custom_data custom{};
    m_LoginCustomParams.get(custom);
    m_RetryAfter = 0;
    m_RegisterFailReason = ST_REG_FAIL_OTHER;
    m_NetworkFailReason = 5;
    start_login_timer();
    st_protocol_create_register(m_ProtocolHandle, &login, &custom);
    if (!st_protocol_register(m_ProtocolHandle, &login, &custom)) {
        REG_ERROR("%s", "system::start_protocol_register UNSUCCESSFUL - Attempting Relogin");
        report_register_fail_self(ST_REGISTER_FAIL_OTHER);
    }
    m_RegisterDestroyed = false;
    REG_STATUS("%s", "start_protocol_register [EXIT]");
}

void system::take_register_ok(const fsm::event::ev_register_ok& event)
{
    m_ReRegisterExpire = registration_expiry(event.values.ping_expires);
    m_pingInCallExpire = event.values.ping_in_call_expires;
    m_minPinholeDuration = event.values.keepalive_min;
    m_maxPinholeDuration = event.values.keepalive_max;
    m_curPinholeDuration = event.values.keepalive_expires;
    m_CurrentServerPort = event.port;
    m_LocalIP = event.local_address;
    m_RegisteredTime = std::time(nullptr);
}

void system::handle_register_ok()
{
    REG_STATUS("system::handle_register_ok m_CurrentServerPort=[%d]", static_cast<int>(m_CurrentServerPort));
    call_service().SetIntValue("CsServerPrefPort", m_CurrentServerPort);
    start_re_register_timer();
    initiate_pinhole_handling();
    reg_log_register_ok_stats();
}

void system::handle_re_register()
{
    REG_STATUS("%s", "handle_re_register");
    if (st_protocol_register_refresh(m_ProtocolHandle)) {
        start_re_register_timer();
        return;
    }
    REG_STATUS("%s", "st_protocol_register REGISTER_REFRESH UNSUCCESSFUL");
    report_connection_fail_self(4);
}

int32_t system::protocol2register_fail_reason(int32_t reason)
{
    switch (reason) {
    case ST_REGISTER_FAIL_NO_CHALLENGE: return ST_REG_FAIL_UNAUTHORIZED;
    case ST_REGISTER_FAIL_TIMEOUT: return ST_REG_FAIL_TIMEOUT;
    case ST_REGISTER_FAIL_UNAVAILABLE: return ST_REG_FAIL_UNAVAILABLE;
    case ST_REGISTER_FAIL_FORBIDDEN: return ST_REG_FAIL_FORBIDDEN;
    default: return ST_REG_FAIL_OTHER;
    }
}

int32_t system::protocol2network_fail_reason(int32_t reason) { return reason >= 0 && reason <= 3 ? reason : 5; }

bool system::register_retry_applicable(int32_t reason)
{
    return reason != ST_REGISTER_FAIL_NO_CHALLENGE && reason != ST_REGISTER_FAIL_FORBIDDEN;
}

void system::process_register_fail_report()
{
    destroy_protocol_register();
    uint16_t next = 0;
    if (get_unused_server_port(next, 0)) {
        REG_STATUS("%s", "state_register_failed Attempting Relogin");
        m_CurrentServerPort = next;
        report_self(fsm::event::ev_re_login{}, "system::report_relogin_self Posting re_login");
        return;
    }
    REG_STATUS("%s", "state_register_failed Attempting - Reporting Register Fail");
    if (m_CsServer)
        m_CsServer->TryNextIp();
    tag_st_reg_fail_info info{m_RegisterFailReason, static_cast<int32_t>(std::min(m_RetryAfter, one_day_seconds))};
    signal(ST_REG_REGISTER_FAILED, &info);
}

void system::process_network_fail_report()
{
    destroy_protocol_register();
    tag_st_reg_network_fail_reason reason = m_NetworkFailReason;
    signal(ST_REG_NETWORK_FAILED, &reason);
}

void system::start_protocol_unregister(tag_st_reg_unregister_cause cause)
{
    m_UnregisterCause = cause;
    if (cause == cause_logout) {
        if (st_protocol_unregister(m_ProtocolHandle)) {
            start_unregister_timer();
            return;
        }
        REG_STATUS("%s", "state_register_fail_cleanup unregisterFAILED");
    } else {
        REG_STATUS("REGISTER failed cause=%d; no need to unregister", static_cast<int>(cause));
    }
    report_self(fsm::event::ev_unregister_fail{});
}

void system::process_logout_ok_report()
{
    stop_unregister_timer();
    destroy_protocol_register();
    signal(ST_REG_LOGGED_OUT, nullptr);
}

void system::process_logout_fail_report()
{
    stop_unregister_timer();
    destroy_protocol_register();
    signal(ST_REG_LOGOUT_UNCONFIRMED, nullptr);
}

void system::destroy_protocol_register()
{
    if (m_RegisterDestroyed) {
        REG_STATUS("%s", "**** destroy_protocol_register() Already called...");
        return;
    }
    REG_STATUS("%s", "%%%%%%% destroy_protocol_register() BEFORE st_protocol_destroy_register...");
    st_protocol_destroy_register(m_ProtocolHandle);
    REG_STATUS("%s", "%%%%%%% destroy_protocol_register() AFTER st_protocol_destroy_register...");
    m_RegisterDestroyed = true;
}

void system::handle_idle_stop()
{
    destroy_protocol_register();
    disable_all_timers();
    final_event().set();
}

void system::handle_incoming_session(const incoming_session& session)
{
    tag_st_reg_incoming_session_info info{};
    info.service = m_ServiceHandle;
    info.call = session.call;
    session.params.get(info.params);
    info.is_refresher = session.is_refresher;
    info.refresh_interval = std::min(session.refresh_interval, one_day_seconds);
    signal(ST_REG_INCOMING_SESSION, &info);
}

void system::report_register_fail_self(int32_t reason)
{
    fsm::event::ev_register_fail event;
    event.reason = reason;
    report_self(event, "system::report_register_fail_self");
}

void system::report_connection_fail_self(int32_t reason)
{
    fsm::event::ev_connection_fail event;
    event.reason = reason;
    report_self(event);
}

template <class E>
void system::start_timer(std::unique_ptr<orvcl::sf::event_timer_base>& timer, int64_t milliseconds)
{
    timer.reset();
    timer = std::make_unique<orvcl::sf::event_timer<E>>(queue(), E{}, static_cast<int>(milliseconds));
}

void system::stop_timer(std::unique_ptr<orvcl::sf::event_timer_base>& timer, const char* name)
{
    orvlog_status(get_service_name(), name, "%s", name);
    timer.reset();
}

void system::start_login_timer()
{
    REG_STATUS("start_login_timer expire=[%lu]", static_cast<unsigned long>(login_timeout_ms / 1000));
    start_timer<fsm::event::ev_register_timeout>(m_LoginTimer, login_timeout_ms);
}

void system::stop_login_timer() { stop_timer(m_LoginTimer, "stop_login_timer"); }

void system::start_unregister_timer()
{
    REG_STATUS("start_unregister_timer expire=[%lu]", static_cast<unsigned long>(unregister_timeout_ms));
    start_timer<fsm::event::ev_unregister_timeout>(m_UnregisterTimer, unregister_timeout_ms);
}

void system::stop_unregister_timer() { stop_timer(m_UnregisterTimer, "stop_unregister_timer"); }

void system::start_re_register_timer()
{
    if (m_ReRegisterExpire == 0) {
        REG_ERROR("%s", "*** start_re_register_timer INVALID Timer Value");
        return;
    }
    REG_STATUS("start_re_register_timer expire=[%lu]", static_cast<unsigned long>(m_ReRegisterExpire));
    start_timer<fsm::event::ev_refresh>(m_ReRegisterTimer, int64_t{std::min(m_ReRegisterExpire, one_day_seconds)} * 1000);
}

void system::stop_re_register_timer() { stop_timer(m_ReRegisterTimer, "stop_re_register_timer"); }

void system::start_pinhole_timer()
{
    if (m_PinholeTimer)
        stop_pinhole_timer();
    if (m_curPinholeDuration == 0) {
        REG_ERROR("%s", "*** start_pinhole_timer INVALID Timer Value");
        return;
    }
    REG_STATUS("start_pinhole_timer expire=[%lu]", static_cast<unsigned long>(m_curPinholeDuration));
    start_timer<fsm::event::ev_pinhole>(m_PinholeTimer, int64_t{std::min(m_curPinholeDuration, one_day_seconds)} * 1000);
}

void system::stop_pinhole_timer() { stop_timer(m_PinholeTimer, "stop_pinhole_timer"); }

void system::disable_all_timers()
{
    stop_re_register_timer();
    stop_login_timer();
    stop_unregister_timer();
    stop_pinhole_timer();
}

void system::reg_log_register_ok_stats()
{
    std::string interface_name = "unknown";
    if (m_CsServer)
        m_CsServer->InterfaceNameGet(m_LocalIP, interface_name);
    callstat_addstats(callstat_, 651, (m_CurrentServerIP + "\n").c_str());
    callstat_addstats(callstat_, 652, (std::to_string(m_CurrentServerPort) + "\n").c_str());
    callstat_addstats(callstat_, 653, (interface_name + "\n").c_str());
}

void system::reg_log_connection_alive_stats(int64_t seconds)
{
    callstat_replacestats(callstat_, 14, (std::to_string(seconds) + "\n").c_str());
}

} // namespace st_reg
