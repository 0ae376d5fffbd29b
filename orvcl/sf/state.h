#pragma once

#include "orvcl/sf/events.h"
#include "orvcl/sf/system.h"
#include "orvcl/smx/state.h"

namespace orvcl::sf {

namespace detail {
void on_register(isystem& system, const smx::state& state, const event::register_callback& request);
void on_unregister(isystem& system, const smx::state& state, const event::unregister_callback& request);
} // namespace detail

// The base of every service state: it logs under the system's names and serves the
// framework's callback registration. A state that adds reactions lists them with
// `using reactions = base::reactions::add<...>` and brings in `using base::on_event`.
template <class System>
class state : public smx::state {
public:
    using reactions = smx::reactions<event::register_callback, event::unregister_callback>;

    void on_event(System& system, const event::register_callback& request)
    {
        detail::on_register(system, *this, request);
    }
    void on_event(System& system, const event::unregister_callback& request)
    {
        detail::on_unregister(system, *this, request);
    }

protected:
    state(System& system, const char* name)
        : smx::state(system.service_name(), system.log_context(), name, &system)
    {
    }
    template <class E>
    state(System& system, const char* name, const E&)
        : smx::state(system.service_name(), system.log_context(), name, &system, E::name)
    {
    }
};

} // namespace orvcl::sf
