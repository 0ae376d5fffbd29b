#pragma once

#include <string>

namespace orvcl::smx {

// Declarations of a state: the events it reacts to in place, and its transitions.
template <class... Events>
struct reactions {
    template <class... More>
    using add = reactions<Events..., More...>;
};

// A reaction that takes every event for which the state declares neither a transition nor another
// reaction, without an "unexpected event" line; it carries the taken event's id.
struct any_event {
    int id;
};

template <class Event, class Target>
struct transition {
    using event = Event;
    using target = Target;
};

template <class... Transitions>
struct transitions {};

// The base of every state. Constructing a state is its entry action, destroying it its exit
// action; both are logged (status level) under the machine's module and log context.
class state {
public:
    using reactions = smx::reactions<>;
    using transitions = smx::transitions<>;

    virtual ~state();
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    const char* name() const { return name_.c_str(); }
    const char* module() const { return module_.c_str(); }
    const char* log_context() const { return context_.c_str(); }

protected:
    // Entry of the start state.
    state(const char* module, const char* context, const char* name, const void* system);
    // Entry by a transition on the named event.
    state(const char* module, const char* context, const char* name, const void* system,
          const char* event_name);

    const void* system_address() const { return system_; }

private:
    std::string module_;
    std::string context_;
    std::string name_;
    const void* system_;
};

} // namespace orvcl::smx
