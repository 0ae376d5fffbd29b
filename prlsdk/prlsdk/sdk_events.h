// The records through which the SDK's machines talk besides the host's requests: registration
// outcomes, settings updates and the joining of an incoming call to a conference. Each carries its full name (a family prefix and its own name); the family bases
// log "firing event: %s" when a record is made, never when it is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/api_events.h"
#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/session_create_info.h"
#include "prlsdk/prlsdk/settings.h"

namespace prlsdk {

namespace in {
class service;
}

} // namespace prlsdk

namespace prlsdk::fsm::event {

namespace streg {

struct authenticating : named {
    static constexpr int id = 2003;
    static constexpr const char* name = "st_reg::authenticating";
    explicit authenticating(const tag_pod_string& text) : named(name), challenge(orvcl::pod::copy(text)) {}
    std::string challenge;
};
struct login_ok : named {
    static constexpr int id = 2004;
    static constexpr const char* name = "st_reg::login_ok";
    login_ok() : named(name) {}
    std::string local_address;
    uint16_t server_port = 0;
    int32_t keepalive_min = 58;
    int32_t keepalive_max = 598;
};
struct new_incoming_session : named {
    static constexpr int id = 2005;
    static constexpr const char* name = "st_reg::new_incoming_session";
    explicit new_incoming_session(std::shared_ptr<in::service> service) : named(name), service(std::move(service))
    {
    }
    std::shared_ptr<in::service> service;
};
struct logout_ok : named {
    static constexpr int id = 2006;
    static constexpr const char* name = "st_reg::logout_ok";
    logout_ok() : named(name) {}
};
struct login_failed : named {
    static constexpr int id = 2007;
    static constexpr const char* name = "st_reg::login_failed";
    explicit login_failed(int32_t reason) : named(name), reason(reason) {}
    int32_t reason; // tag_st_reg_register_fail_reason
};
struct network_error : named {
    static constexpr int id = 2008;
    static constexpr const char* name = "st_reg::network_error";
    explicit network_error(int32_t reason) : named(name), reason(reason) {}
    int32_t reason; // tag_st_reg_network_fail_reason
};

} // namespace streg


struct update_settings : named {
    static constexpr int id = 16;
    static constexpr const char* name = "update_settings";
    explicit update_settings(const prlsdk::settings& settings) : named(name), settings(settings)
    {
    }
    prlsdk::settings settings;
};

namespace conf {

struct add_incoming : named {
    static constexpr int id = 7005;
    static constexpr const char* name = "conf::add_incoming";
    add_incoming(std::shared_ptr<in::service> service, const prlsdk::settings& settings, media_info_list media_list)
        : named(name), service(std::move(service)), settings(settings),
          media_list(std::move(media_list))
    {
    }
    std::shared_ptr<in::service> service;
    prlsdk::settings settings;
    media_info_list media_list;
};

} // namespace conf

} // namespace prlsdk::fsm::event
