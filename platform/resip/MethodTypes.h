#pragma once

#include <string>
#include <string_view>

namespace resip {

// The SIP methods by number; the numbers appear in the signalling log lines.
enum MethodTypes {
    UNKNOWN = 0,
    ACK,
    BYE,
    CANCEL,
    INVITE,
    NOTIFY,
    OPTIONS,
    REFER,
    REGISTER,
    SUBSCRIBE,
    RESPONSE,
    MESSAGE,
    INFO,
    PRACK,
    PUBLISH,
    SERVICE,
    UPDATE,
};

// Method names compare case-sensitively, as RFC 3261 says; anything else is UNKNOWN.
MethodTypes getMethodType(std::string_view name);
// The name of a known method; "UNKNOWN" for UNKNOWN and RESPONSE.
std::string_view getMethodName(MethodTypes method);

} // namespace resip
