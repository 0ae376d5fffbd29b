#pragma once
// How much of a SOCKS proxy's reply is still to come. Replies may arrive split over several reads,
// and the connect reply of version 5 has a length that depends on the type of its bound address;
// bytes after the reply already belong to the tunnel, so a reader asks for no more than is missing.

#include <cstddef>

class NyxSOCKSReply {
public:
    enum Kind {
        MethodSelection,  // version 5: version, chosen method
        AuthStatus,       // user name and password: version, status
        ConnectV5,        // version, reply, reserved, address type, bound address, bound port
        ConnectV4,        // null byte, reply, port, address
    };
    static constexpr int s_malformed = -1;

    // The number of bytes missing from the reply whose first `length` bytes are given: 0 once it
    // is complete, s_malformed when it cannot be a reply of the kind (an unknown address type).
    static int missing(Kind kind, unsigned char const* bytes, size_t length);
    // The reply's status byte (chosen method, status or reply code); the reply must be complete.
    static unsigned char status(unsigned char const* bytes) { return bytes[1]; }
};
