#pragma once

// The working context of the registration machine: it turns a login into REGISTER through the
// signalling service, chooses the server address (the shuffled answers for the server domains)
// and port (a configured list, rotating on failure), refreshes the registration, keeps the NAT
// pinhole of the link open at an interval it learns, unregisters, and reports to the client.
// Everything runs on the service's worker thread; the callbacks from other threads only post.
#include "orvcl/sf/event_timer.h"
#include "orvcl/sf/system.h"
#include "prlsdk/p2p/CsServer.h"
#include "prlsdk/p2p/P2PCEStunClient.h"
#include "prlsdk/st_reg/st_reg.h"
#include "prlsdk/st_reg/st_reg_events.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace st_reg {

const char* get_service_name();
const char* get_log_context();

// Seconds of registration that a REGISTER asks for: 60 to 10000, anything else 3600. The
// un-registration alone carries 0.
uint32_t registration_expiry(int64_t seconds);
// The leading decimal number of a text, bounded to one day: no wrap, no storm of short timers.
uint32_t bounded_seconds(const std::string& text);
// The keep-alive values of a 200 answer's extension headers; the number of headers walked.
int st_reg_extract_custom_register_ok_params(const tag_orvane_custom_data& custom, tag_ev_register_ok_info& out);
// Position of the first character of text not in the set (the terminator when all are).
const char* st_reg_skip_chars(const char* text, const char* set);

// The local address for the login record: the setting "CurrentUserLocalIP", else 127.0.0.1.
void get_local_ip(std::string& out);
// The machine's description: "intl=us; os-version=6-1; internet-connection=lan; cpu-speed=2400;
// pstn-call-enable=true; ip-call-enable=true".
void get_user_capabilities(std::string& out);

void st_reg_protocol_callback_fn(int code, void* data, void* user);
void st_reg_notification_callback_fn(int code, void* data, void* user);

struct tag_st_reg_port_rec {
    uint16_t port = 0;
    bool used = false;
};

enum tag_st_reg_unregister_cause { cause_register_fail = 0, cause_stop = 1, cause_logout = 2, cause_network = 3, cause_none = 4 };

// Measures how long a binding to the pinhole server survives idle, with the STUN client, and posts
// the result to the registration queue.
class reg_pinhole_detector : public IP2PCEStunClientCB {
public:
    reg_pinhole_detector(uint16_t server_port, const std::string& local_ip, uint32_t minimum, uint32_t maximum,
                         orvcl::smx::event_queue& queue);
    ~reg_pinhole_detector() override;

    void onNatDetected(const P2PCENatType_&, P2PString, const bool&) override {}
    void onPinholeDetected(const unsigned& seconds, const bool& detected) override;

private:
    orvcl::smx::event_queue& queue_;
    std::shared_ptr<P2PCEStunClient> client_;
};

class system : public orvcl::sf::system {
public:
    system(orvcl::smx::event_queue& queue, tag_service_handle* callstat);
    ~system() override;

    // Binding (construction of the service).
    bool set_protocol_handle(tag_service_handle* protocol);
    tag_service_handle* attach_protocol(tag_service_handle* protocol, tag_service_handle* service);
    void detach_protocol();

    // Login.
    void handle_start();
    void set_login_custom_params(const rmp::custom_params& custom);
    bool resolve_domain();
    bool set_domain_info(const orvnet::dns::host_info& info);
    bool set_domain_info(const orvnet::dns::error_info& info);
    // Takes one answer of the current resolution; true once every domain has answered.
    bool take_domain_resolution(const fsm::event::domain_resolution& event);
    bool reset_login_params();
    void start_protocol_register();
    void mark_all_ports(bool used);

    // Registration and refresh.
    void take_register_ok(const fsm::event::ev_register_ok& event);
    void handle_register_ok();
    void handle_re_register();

    // Failures.
    static int32_t protocol2register_fail_reason(int32_t reason);
    static int32_t protocol2network_fail_reason(int32_t reason);
    static bool register_retry_applicable(int32_t reason);
    void process_register_fail_report();
    void process_network_fail_report();

    // Unregistering and stopping.
    void start_protocol_unregister(tag_st_reg_unregister_cause cause);
    void process_logout_ok_report();
    void process_logout_fail_report();
    void destroy_protocol_register();
    void handle_idle_stop();

    void handle_incoming_session(const incoming_session& session);

    // The NAT pinhole.
    void handle_pinhole();
    void handle_set_pinhole_value(uint32_t value, bool restart);
    void initiate_pinhole_handling();
    void start_pinhole_detection();
    void stop_pinhole_detection();
    void store_pinhole_value();
    void remove_pinhole_value();

    // Timers.
    void start_login_timer();
    void stop_login_timer();
    void start_unregister_timer();
    void stop_unregister_timer();
    void start_re_register_timer();
    void stop_re_register_timer();
    void start_pinhole_timer();
    void stop_pinhole_timer();
    void disable_all_timers();

    // Reports to the own queue, behind what is queued.
    template <class E>
    void report_self(const E& event, const char* line = nullptr)
    {
        if (line != nullptr)
            orvlog_status(get_service_name(), line, "%s", line);
        orvlog_status(get_service_name(), get_log_context(), "firing event: %s", E::name);
        queue().post(event);
    }
    void report_register_fail_self(int32_t reason);
    void report_connection_fail_self(int32_t reason);

    bool get_unused_server_port(uint16_t& port, uint16_t preferred);
    uint16_t get_current_server_port() const { return m_CurrentServerPort; }
    const std::string& get_current_server_ip() const { return m_CurrentServerIP; }

    void reg_log_register_ok_stats();
    void reg_log_connection_alive_stats(int64_t seconds);
    void reg_log_detected_pinhole_duration_stats(uint32_t seconds);

    tag_service_handle* m_ProtocolHandle = nullptr;
    tag_service_handle* m_ServiceHandle = nullptr;
    tag_service_callback_handle* m_CallbackHandle = nullptr;
    std::unique_ptr<orvcl::sf::event_timer_base> m_PinholeTimer, m_ReRegisterTimer, m_LoginTimer, m_UnregisterTimer;
    uint32_t m_ReRegisterExpire = 0;
    uint32_t m_minPinholeDuration = 60, m_maxPinholeDuration = 600;
    uint32_t m_curPinholeDuration = 0;
    uint32_t m_pingInCallExpire = 30;
    std::shared_ptr<CsServer> m_CsServer;
    std::vector<tag_st_reg_port_rec> m_ServerPorts;
    std::string m_LocalIP;
    uint16_t m_CurrentServerPort = 0;
    std::string m_CurrentServerIP, m_CurrentServerDomain;
    std::string m_ServerDomains;
    bool m_RegisterDestroyed = true;
    std::string m_LoginUser, m_LoginText2, m_LoginText3;
    uint32_t m_RetryAfter = 0;
    int32_t m_RegisterFailReason = ST_REG_FAIL_OTHER;
    int32_t m_NetworkFailReason = 5;
    tag_st_reg_unregister_cause m_UnregisterCause = cause_none;
    rmp::custom_params m_LoginCustomParams;
    std::unique_ptr<reg_pinhole_detector> m_PinholeDetector;
    std::time_t m_RegisteredTime = std::time(nullptr);
    bool m_StopRequested = false;
    // Names the current domain resolution: answers of an earlier one are ignored.
    unsigned m_ResolveGeneration = 0;

private:
    template <class E>
    void start_timer(std::unique_ptr<orvcl::sf::event_timer_base>& timer, int64_t milliseconds);
    void stop_timer(std::unique_ptr<orvcl::sf::event_timer_base>& timer, const char* name);

    tag_service_handle callstat_;
};

} // namespace st_reg
