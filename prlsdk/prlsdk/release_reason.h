// The one number that tells the host why a call ended.
#pragma once

#include "prlsdk/prlsdk/session_events.h"

namespace prlsdk {

// The release reason (0 to 25) of an ended call; pstn: the call goes to the telephone network.
int map_release_reason(const fsm::event::notify_session_state& ended, bool pstn);

} // namespace prlsdk
