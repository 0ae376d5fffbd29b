#pragma once

// Custom data on SIP messages: extension headers as header fields of their own names, custom
// body parts as bodies of type "application/" plus the part's name (several in a multipart).
#include "platform/resip/SipMessage.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"

namespace st_protocol {

void add_custom_params(resip::SipMessage& message, const rmp::custom_params& custom);
void extract_custom_params(const resip::SipMessage& message, rmp::custom_params& custom);
std::string generate_uuid();

} // namespace st_protocol
