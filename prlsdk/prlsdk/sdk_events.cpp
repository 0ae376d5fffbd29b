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

api::challenge_reply::~challenge_reply()
{
    for (std::string* secret : {&first_cookie, &second_cookie, &crumb, &cookie_text}) {
        volatile char* text = secret->data(); // stores that the compiler keeps
        for (std::size_t i = 0; i < secret->size(); ++i)
            text[i] = '\0';
    }
}

named::named(const char* full_name, bool log) : name_(full_name)
{
    if (log)
        orvlog_status(s_log_module, "*", "firing event: %s", name_.c_str());
}

} // namespace fsm::event
} // namespace prlsdk
