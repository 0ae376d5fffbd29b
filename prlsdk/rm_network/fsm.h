#pragma once
// The machine of one media network service: start, ready, building (the channel lists from the
// RTP helper), detecting (local candidates), available (report 0), connecting, connected
// (report 1, keep-alive timer), disconnected, reconnecting and final. change_conn_mode and the
// callback requests are taken in every state, so a caller waiting on them is always released.

#include <memory>

#include "orvcl/sf/event_timer.h"
#include "orvcl/sf/state.h"
#include "prlsdk/rm_network/rm_network_events.h"
#include "prlsdk/rm_network/system.h"

namespace rm_network::fsm {

class start;
class ready;
class building;
class detecting;
class available;
class connecting;
class retrying;
class connected;
class disconnected;
class reconnecting;
class final;

// The base of every state: the callback requests and change_conn_mode.
class base : public orvcl::sf::state<system> {
    using engine_state = orvcl::sf::state<system>;

public:
    using reactions = engine_state::reactions::add<event::change_conn_mode>;
    using engine_state::on_event;
    void on_event(system& s, const event::change_conn_mode& e);

protected:
    using engine_state::engine_state;
};

template <class E, class Target>
using on = orvcl::smx::transition<E, Target>;

class start : public base {
public:
    using transitions = orvcl::smx::transitions<on<event::start, ready>, on<event::stop, final>>;
    explicit start(system& s) : base(s, "start") {}
};

class ready : public base {
public:
    using transitions = orvcl::smx::transitions<on<event::build_channel, building>, on<event::stop, final>>;
    ready(system& s, const event::start& e);
};

class building : public base {
public:
    using transitions = orvcl::smx::transitions<on<event::build_channel_ok, detecting>,
                                                on<event::build_channel_fail, final>, on<event::stop, final>>;
    building(system& s, const event::build_channel& e);
};

class detecting : public base {
public:
    using transitions = orvcl::smx::transitions<on<event::detect_ok, available>, on<event::detect_fail, final>,
                                                on<event::stop, final>>;
    detecting(system& s, const event::build_channel_ok& e);
};

class available : public base {
public:
    using transitions = orvcl::smx::transitions<on<event::connect, connecting>, on<event::stop, final>>;
    available(system& s, const event::detect_ok& e);
};

class connecting : public base {
public:
    using transitions = orvcl::smx::transitions<on<event::connect_ok, connected>,
                                                on<event::connect_fail, disconnected>, on<event::stop, final>>;
    connecting(system& s, const event::connect& e) : connecting(s, e, false) {}

protected:
    // always: connect even when the peer's candidates are unchanged.
    connecting(system& s, const event::connect& e, bool always);
};

// connecting entered from disconnected: a retry after a failure connects again whatever the list.
class retrying : public connecting {
public:
    retrying(system& s, const event::connect& e) : connecting(s, e, true) {}
};

class connected : public base {
public:
    using reactions = base::reactions::add<event::ka_timer>;
    using transitions = orvcl::smx::transitions<on<event::connect_fail, disconnected>,
                                                on<event::connect, reconnecting>, on<event::stop, final>>;
    using base::on_event;

    connected(system& s, const event::connect_ok& e);
    void on_event(system& s, const event::ka_timer& e);

private:
    std::unique_ptr<orvcl::sf::event_timer<event::ka_timer>> ka_timer_;
};

class disconnected : public base {
public:
    using transitions = orvcl::smx::transitions<on<event::connect, retrying>, on<event::stop, final>>;
    disconnected(system& s, const event::connect_fail& e);
};

class reconnecting : public base {
public:
    using transitions = orvcl::smx::transitions<on<event::connect_ok, connected>,
                                                on<event::connect_fail, disconnected>, on<event::stop, final>>;
    reconnecting(system& s, const event::connect& e);
};

class final : public base {
public:
    using reactions = base::reactions::add<event::detect_ok, event::build_channel_ok, event::connect_ok>;
    using transitions = orvcl::smx::transitions<on<event::stop, final>>;
    using base::on_event;

    final(system& s, const event::stop& e);
    final(system& s, const event::detect_fail& e);
    final(system& s, const event::build_channel_fail& e);
    void on_event(system&, const event::detect_ok&) {}
    void on_event(system&, const event::build_channel_ok&) {}
    void on_event(system&, const event::connect_ok&) {}
};

} // namespace rm_network::fsm
