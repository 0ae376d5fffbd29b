#pragma once

// Custom data and session descriptions on SIP messages: extension headers as header fields of
// their own names, custom body parts as parts of type "application/" plus the entry's name in a
// multipart/mixed body, and a call's media as SDP (the last part when there are custom parts).
#include "platform/resip/MultipartMixedContents.h"
#include "platform/resip/SdpContents.h"
#include "platform/resip/SipMessage.h"
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

namespace st_protocol {

// The session name of every SDP this service writes.
inline constexpr const char* sdp_session_name = "Orvane Voice,2.0";

void add_custom_headers(resip::SipMessage& message, const rmp::custom_params& custom);
resip::MultipartMixedContents create_custom_content(const rmp::custom_params& custom);
void add_custom_params(resip::SipMessage& message, const rmp::custom_params& custom);
void extract_custom_params(const resip::SipMessage& message, rmp::custom_params& custom);

// The custom headers and the body (SDP, custom parts) of an INVITE, re-INVITE or an answer.
// The SDP's session id and version are `timestamp` (the wall clock in milliseconds).
void add_session_params(resip::SipMessage& message, const session_params& params, uint32_t timestamp);
// Whether a received message's body holds an SDP (an offer or an answer); a body that does not
// parse counts as one, since it holds nothing this end could take instead.
bool has_session_description(const resip::SipMessage& message);
// The SDP of a received message into media; media stays untouched when there is none.
void extract_sdp_params(const resip::SipMessage& message, media_data& media);
void extract_codec_list(const std::list<resip::SdpContents::Session::Codec>& codecs, media_info* info);
void extract_connection_list(const resip::SdpContents::Session::Medium* medium, media_info* info);
// The SDP that add_session_params writes for the media.
resip::SdpContents make_sdp(const media_data& media, uint32_t timestamp);

std::string generate_uuid();

} // namespace st_protocol
