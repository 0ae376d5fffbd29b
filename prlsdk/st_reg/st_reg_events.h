/*
 * Defines the messages that drive the registration machine. Each event is a plain struct with a
 * number and a name for the log; those with something to hand over carry it as members, so a state
 * reads its input from the event it was entered or called with. The numbers run from 2 to 26
 * without a repeat, and a new event needs one of its own.
 */
#pragma once

// The events of the registration machine; ids 0 and 1 are the service framework's callback
// requests.
#include "orvcl/sf/synch_event.h"
#include "orvnet/dns/service.h"
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

#include <cstdint>
#include <memory>
#include <string>

namespace st_reg {

// The keep-alive values of a 200 answer to REGISTER, in seconds.
struct tag_ev_register_ok_info {
    // These values remain for whatever is not set after construction; as given, the 270 seconds of
    // keepalive_expires lie between the bounds 60 and 600.
    uint32_t ping_expires = 3600;
    uint32_t ping_in_call_expires = 30;
    uint32_t keepalive_min = 60;
    uint32_t keepalive_max = 600;
    uint32_t keepalive_expires = 270;
};

// An incoming call as the signalling service announced it.
struct incoming_session {
    st_protocol::session_params params;
    void* call = nullptr;
    bool is_refresher = false;
    uint32_t refresh_interval = 0;
};

namespace fsm::event {

// For events without payload. The macro leaves out the closing semicolon, so each use supplies it,
// and #type makes the log name equal to the type's.
#define ST_REG_EVENT(type, number)                                                                                     \
    struct type {                                                                                                      \
        static constexpr int id = number;                                                                              \
        static constexpr const char* name = #type;                                                                     \
    }

ST_REG_EVENT(start, 2);
struct ev_login {
    static constexpr int id = 3;
    static constexpr const char* name = "ev_login";
    std::string user, text2, text3;
    rmp::custom_params custom;
};
struct ev_auth_challenge {
    static constexpr int id = 4;
    static constexpr const char* name = "ev_auth_challenge";
    std::string challenge;
};
struct ev_auth_response {
    static constexpr int id = 5;
    static constexpr const char* name = "ev_auth_response";
    rmp::custom_params custom;
};
struct ev_register_ok {
    static constexpr int id = 6;
    static constexpr const char* name = "ev_register_ok";
    tag_ev_register_ok_info values;
    bool success = false;
    std::string local_address;
    uint16_t port = 0;
    rmp::custom_params custom;
};
// During a login the reason is translated for the failure report; once registered it is not read,
// and network reason 4 is stored instead.
struct ev_register_fail {
    static constexpr int id = 7;
    static constexpr const char* name = "ev_register_fail";
    int32_t reason = 0; // tag_st_protocol_register_fail_reason
    uint32_t retry_after = 0;
};
ST_REG_EVENT(ev_register_timeout, 8);
struct ev_connection_fail {
    static constexpr int id = 9;
    static constexpr const char* name = "ev_connection_fail";
    int32_t reason = 0; // tag_st_protocol_connection_fail_reason
};
ST_REG_EVENT(ev_domain_fail, 10);
ST_REG_EVENT(ev_re_login, 11);
struct ev_set_pinhole {
    static constexpr int id = 12;
    static constexpr const char* name = "ev_set_pinhole";
    uint32_t duration = 0;
};
// The states dereference data without a test, so it must be set. done is completed with true after
// the report, or with false if the report threw.
struct ev_incoming_session {
    static constexpr int id = 13;
    static constexpr const char* name = "ev_incoming_session";
    std::shared_ptr<incoming_session> data;
    orvcl::sf::synch_event done;
};
ST_REG_EVENT(ev_refresh, 14);
ST_REG_EVENT(ev_pinhole, 15);
ST_REG_EVENT(ev_logout, 16);
ST_REG_EVENT(ev_unregister_ok, 17);
ST_REG_EVENT(ev_unregister_fail, 18);
ST_REG_EVENT(ev_unregister_timeout, 19);
// First of the internal reports after an unanswered unregistration: 20 says that the teardown is
// done, then one of 21 to 24, chosen by the cause, picks the next state.
ST_REG_EVENT(ev_unregister_cleanup_ok, 20);
ST_REG_EVENT(ev_unregister_fail_cleanup_ok, 21);
ST_REG_EVENT(ev_logout_cleanup_ok, 22);
ST_REG_EVENT(ev_register_stop_cleanup_ok, 23);
ST_REG_EVENT(ev_network_error_cleanup_ok, 24);
struct domain_resolution {
    static constexpr int id = 25;
    static constexpr const char* name = "domain_resolution";
    std::shared_ptr<orvnet::dns::host_info> host;
    std::shared_ptr<orvnet::dns::error_info> error;
    unsigned generation = 0; // of the resolution it answers
};
ST_REG_EVENT(stop, 26);

#undef ST_REG_EVENT

} // namespace fsm::event
} // namespace st_reg
