#pragma once
// The transport of one friend-icon upload: the HTTP polling transport with the upload's packet
// form (the file bytes raw after the fields, outside the payload length), over HTTPS only, since
// the login cookies go with it, and one attempt per message (an upload is not resent).

#include "kalo/HTTP/KALOHTTPTransport.h"

class KALOFriendIconTransport : public KALOHTTPTransport {
public:
    KALOFriendIconTransport();

    // Null when the file data is not the last field, is over the cap, or the fields before it
    // do not fit the header's 16-bit payload length.
    NyxSharedPtr<NyxBuffer<char>> makeNetPacket(NyxSharedPtr<KALOMessage const> message) override;

protected:
    char const* urlScheme() const override { return "https"; }
};
