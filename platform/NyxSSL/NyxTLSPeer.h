#pragma once

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxError.h"

// A connection that authenticates its peer by name: the TLS connection takes the host name here,
// sends it as SNI and accepts only a certificate for it. Wholly inline, so that a library that
// creates the TLS connection by class name can give it the name without linking the TLS library.
class NyxTLSPeer {
public:
    virtual ~NyxTLSPeer() = default;
    virtual void setPeerName(NyxSharedPtr<NyxString const> name) = 0;
    // Why the connection failed (certificate, name or handshake); none while it has not.
    virtual NyxError failure() const = 0;
    // Whether the peer ended the session with a TLS close (close-notify), so that the bytes
    // before it are all it meant to send; a connection that merely stopped has not.
    virtual bool peerClosedSession() const = 0;
};
