// The records of the SDK's top machine that neither the host nor a call sends: its own timers,
// the stop of a call, the account information and the results of the two detectors.
#pragma once

#include <cstdint>
#include <string>

#include "prlsdk/p2p/P2PCETypes.h"
#include "prlsdk/prlsdk/api_events.h"

namespace prlsdk::fsm::event {

// The relogin timer fired (or an outgoing call cut the back-off short).
struct relogin_timeout : named {
    static constexpr int id = 4;
    static constexpr const char* name = "relogin_timeout";
    relogin_timeout() : named(name) {}
};

// Every call has stopped, or the shutdown delay is over.
struct sdk_stopped : named {
    static constexpr int id = 24;
    static constexpr const char* name = "sdk_stopped";
    sdk_stopped() : named(name) {}
};

// A destroyed call's service has stopped: the call may leave the session table.
struct session_stopped : named {
    static constexpr int id = 22;
    static constexpr const char* name = "session_stopped";
    explicit session_stopped(session_base* session) : named(name), session(session) {}
    session_base* session;
};

struct nat_type_detected : named {
    static constexpr int id = 12;
    static constexpr const char* name = "nat_type_detected";
    nat_type_detected(P2PCENatType_ type, std::string address) : named(name), type(type), address(std::move(address))
    {
    }
    P2PCENatType_ type;
    std::string address; // the mapped address: dotted IPv4, a colon and the port
};

struct nat_type_detection_error : named {
    static constexpr int id = 13;
    static constexpr const char* name = "nat_type_detection_error";
    nat_type_detection_error() : named(name) {}
};

namespace api {

// The bandwidth test's result, in kbit/s.
struct detect_bw_result : named {
    static constexpr int id = 1032;
    static constexpr const char* name = "api::detect_bw_result";
    detect_bw_result(uint32_t download, uint32_t upload, bool ok)
        : named(name, false), download(download), upload(upload), ok(ok)
    {
    }
    uint32_t download;
    uint32_t upload;
    bool ok;
};

} // namespace api

namespace stacct {

// The account (billing) information of a notification.
struct account_info : named {
    static constexpr int id = 4002;
    static constexpr const char* name = "st_acctinfo::account_info";
    explicit account_info(std::string text) : named(name), text(std::move(text)) {}
    std::string text;
};

} // namespace stacct

} // namespace prlsdk::fsm::event
