// A relay token for a pair of services made before the call's relay allocation data came: a
// stream is built while that data is on its way and gets its token before it gathers.
#pragma once

#include <string>

#include "orvcl/pod.h"

namespace rm_network {

// Gives the token to the relay allocation that the RTP service shares with its RTCP service;
// before rm_network_get_local_connection_info only. False for a handle that is no live service or
// a service without a relay allocation of its own.
bool set_relay_token(tag_service_handle rtp, const std::string& token);
// Whether the pair's local candidates wait for a relay allocation and its token: false when this
// side allocates no relay or every relay address failed lately. True for a handle that is no live
// service.
bool relay_token_needed(tag_service_handle rtp);

} // namespace rm_network
