#pragma once
#include <cstdint>

// Where the session of one account stands; only PrlS_Online counts as connected.
enum KALO_ConnectionState : std::int32_t {
    PrlS_Offline = 0,     // no connection; the initial state
    PrlS_Connecting = 1,  // choosing a server and opening the transport
    PrlS_LoggingIn = 2,   // transport open, greeting and login under way
    PrlS_Online = 3,      // logged on
    PrlS_LoggingOff = 4,  // logoff sent, waiting for the close
};
