/*
 * Sets oSIP up behind a once flag and moves strings across its allocator: text it allocated goes
 * back through osip_free, and text handed to it comes from osip_strdup.
 */
#include "platform/resip/Osip.h"

#include <mutex>

namespace resip::osip {

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = 0; level < END_TRACE_LEVEL; ++level) {
            osip_trace_disable_level(static_cast<osip_trace_level_t>(level));
        }
        parser_init();
    });
}

std::string take(char* text)
{
    if (!text) {
        return {};
    }
    std::string copy(text);
    osip_free(text);
    return copy;
}

char* duplicate(const std::string& text)
{
    return osip_strdup(text.c_str());
}

} // namespace resip::osip
