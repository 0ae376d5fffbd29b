/*
 * Defines what can be queued to the service's state machine, each event as a small value type with
 * a constant id and name. Events that carry data derive from base, whose constructor does the
 * logging, and take their strings and lists by value, moving them into place. Requests such as
 * build_channel and connect bring their parameters along, and the matching _ok and _fail events
 * bring back the outcome.
 */
#pragma once
// The events of a media network service's state machine. Building one of the service's own
// events logs "firing event: <name>"; copies do not log.

#include <memory>
#include <string>
#include <vector>

#include "orvcl/sf/complete_event.h"
#include "orvcl/sf/events.h"
#include "prlsdk/p2p/P2PCETypes.h"
#include "prlsdk/rm_network/rm_network_types.h"

namespace rm_network::fsm::event {

struct base {
    explicit base(const char* event_name);
    // Copies bypass the logging constructor, so an event is logged once however often it is
    // copied. Declaring these also leaves base without move operations: moving a derived event
    // still copies event_name.
    base(const base&) = default;
    base& operator=(const base&) = default;

    std::string event_name;
};

using register_callback = orvcl::sf::event::register_callback;
using unregister_callback = orvcl::sf::event::unregister_callback;

// Not derived from base, so building it writes no log line; the same holds for stop and ka_timer.
struct start {
    static constexpr int id = 2;
    static constexpr const char* name = "start";
};
struct stop {
    static constexpr int id = 3;
    static constexpr const char* name = "stop";
};
struct build_channel : base {
    static constexpr int id = 4;
    static constexpr const char* name = "build_channel";
    // name is a static constant, so it can be handed to base before any member exists. text has no
    // argument and starts empty, as in the other events that have it.
    build_channel(unsigned timeout_ms, bool remote) : base(name), timeout(timeout_ms), remote_ice(remote) {}
    std::string text;
    unsigned timeout;
    bool remote_ice;
};
struct build_channel_ok : base {
    static constexpr int id = 5;
    static constexpr const char* name = "build_channel_ok";
    explicit build_channel_ok(P2PCEChannelList list) : base(name), channels(std::move(list)) {}
    std::string text;
    P2PCEChannelList channels;
};
struct build_channel_fail : base {
    static constexpr int id = 6;
    static constexpr const char* name = "build_channel_fail";
    build_channel_fail(std::string why, unsigned c) : base(name), reason(std::move(why)), code(c) {}
    std::string reason;
    std::string text;
    unsigned code;
};
struct detect_ok : base {
    static constexpr int id = 8;
    static constexpr const char* name = "detect_ok";
    explicit detect_ok(P2PCEConnectInfoList candidates) : base(name), list(std::move(candidates)) {}
    P2PCEConnectInfoList list;
    std::string text;
};
struct detect_fail : base {
    static constexpr int id = 9;
    static constexpr const char* name = "detect_fail";
    detect_fail() : base(name) {}
    std::string text;
};
// Holds the peer's data by value together with the tag that the connection status reports echo, so
// it does not depend on the client's record.
struct connect : base {
    static constexpr int id = 10;
    static constexpr const char* name = "connect";
    connect(unsigned timeout_ms, int tag, comp_info peer)
        : base(name), timeout(timeout_ms), status_tag(tag), info(std::move(peer))
    {
    }
    std::string text;
    unsigned timeout;
    int status_tag;
    comp_info info;
};
struct connect_ok : base {
    static constexpr int id = 11;
    static constexpr const char* name = "connect_ok";
    connect_ok() : base(name) {}
    std::string text;
};
struct connect_fail : base {
    static constexpr int id = 12;
    static constexpr const char* name = "connect_fail";
    connect_fail(std::string why, int c) : base(name), reason(std::move(why)), code(c) {}
    std::string reason;
    // The same values as the code of tag_rm_network_connection_status, where 0 is left for
    // success.
    int code; // 2 timed out, 1 otherwise
};
struct change_conn_mode : base {
    static constexpr int id = 13;
    static constexpr const char* name = "change_conn_mode";
    change_conn_mode(std::shared_ptr<orvcl::sf::complete_event> done, rm_network_conn_mode m)
        : base(name), completion(std::move(done)), mode(m)
    {
    }
    // Shared ownership keeps the completion alive as long as the event, a copy of it or another
    // holder still has it.
    std::shared_ptr<orvcl::sf::complete_event> completion;
    std::string text;
    rm_network_conn_mode mode;
};
struct ka_timer {
    static constexpr int id = 14;
    static constexpr const char* name = "ka_timer";
};

} // namespace rm_network::fsm::event
