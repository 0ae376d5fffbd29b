#include "prlsdk/prlsdk/sdk_events.h"

#include <algorithm>

#include "orvcl/sys/settings.h"
#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/generic_service.h"

namespace prlsdk {

std::string configured_conference_id()
{
    static constexpr const char* fallback = "870293";
    std::string id;
    if (!orvcl::sys::settings("CallService").GetStringValue("CsConferenceId", id, nullptr))
        return fallback;
    const bool digits =
        id.size() == 6 && std::all_of(id.begin(), id.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    return digits ? id : fallback;
}

namespace fsm::event {

named::named(const char* full_name, bool log) : name_(full_name)
{
    if (log)
        orvlog_status(s_log_module, "*", "firing event: %s", name_.c_str());
}

} // namespace fsm::event
} // namespace prlsdk
