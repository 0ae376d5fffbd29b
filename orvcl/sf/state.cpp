#include "orvcl/sf/state.h"

#include "orvlog/orvlog.h"

namespace orvcl::sf::detail {
namespace {

void complete(const std::shared_ptr<complete_event>& completion, bool result)
{
    if (completion)
        completion->complete(result);
}

void log_request(const smx::state& state, const char* event_name, const isystem& system)
{
    orvlog_status(state.module(), state.log_context(), "on_event: %s, system=[%p]", event_name,
                  static_cast<const void*>(&system));
}

} // namespace

void on_register(isystem& system, const smx::state& state, const event::register_callback& request)
{
    log_request(state, request.name, system);
    try {
        system.add_cb(request.item);
        complete(request.completion, true);
    } catch (...) {
        complete(request.completion, false);
        throw;
    }
}

void on_unregister(isystem& system, const smx::state& state, const event::unregister_callback& request)
{
    log_request(state, request.name, system);
    try {
        system.remove_cb(request.handle);
        complete(request.completion, true);
    } catch (...) {
        complete(request.completion, false);
        throw;
    }
}

} // namespace orvcl::sf::detail
