/*
 * Translates between SIP method names and numbers through one array, whose order must match the
 * MethodTypes enumeration entry for entry.
 */
#include "platform/resip/MethodTypes.h"

#include <array>

namespace resip {
namespace {

constexpr std::array<std::string_view, 17> names = {
    "UNKNOWN", "ACK", "BYE", "CANCEL", "INVITE", "NOTIFY", "OPTIONS", "REFER", "REGISTER",
    "SUBSCRIBE", "RESPONSE", "MESSAGE", "INFO", "PRACK", "PUBLISH", "SERVICE", "UPDATE",
};

} // namespace

MethodTypes getMethodType(std::string_view name)
{
    for (size_t i = 1; i < names.size(); ++i) {
        // RESPONSE has a number but is no method, so the text "RESPONSE" gives UNKNOWN like any
        // foreign name.
        if (i != RESPONSE && names[i] == name) {
            return static_cast<MethodTypes>(i);
        }
    }
    return UNKNOWN;
}

std::string_view getMethodName(MethodTypes method)
{
    if (method <= UNKNOWN || method == RESPONSE || static_cast<size_t>(method) >= names.size()) {
        return names[UNKNOWN];
    }
    return names[method];
}

} // namespace resip
