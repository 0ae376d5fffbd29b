#pragma once

// The state of one transaction of the stack (RFC 3261 section 17, reliable transports).
#include "platform/resip/SipStack.h"

namespace resip {

struct SipStack::Transaction {
    enum class Kind { ClientInvite, ClientNonInvite, ServerInvite, ServerNonInvite };
    // Accepted: a client INVITE transaction after its first 2xx, which passes up the further 2xx of
    // its branch until its timer ends it (RFC 6026 7.2). TimedOut: a client INVITE transaction
    // that the stack ended with a 408 of its own; until its timer ends it, a 2xx that still comes
    // is passed up (the user acknowledges and ends the dialog it makes, RFC 3261 13.2.2.4) and an
    // error answer gets its ACK.
    enum class State { Trying, Proceeding, Completed, Accepted, TimedOut };

    Kind kind;
    State state = State::Trying;
    // A client transaction's request, which the answers it makes up (408, 503) are made from;
    // empty in a server transaction.
    SipMessage request;
    // A server transaction's last answer as sent, sent again for a retransmitted request.
    std::optional<std::string> lastResponse;
    Tuple peer;
    // Interval-clock milliseconds at which the transaction times out; 0 for none.
    long long deadline = 0;
    // A client INVITE transaction whose CANCEL went out: it waits no longer than the transaction
    // time-out from then, whatever provisional answers still come.
    bool cancelled = false;

    bool isClient() const { return kind == Kind::ClientInvite || kind == Kind::ClientNonInvite; }
};

} // namespace resip
