#pragma once

namespace resip {

// The RFC 3261 timer base values, in milliseconds, shared by every stack of the process.
struct Timer {
    static unsigned long T1;
    static unsigned long T2;
    // A transaction waits this long for its final answer (timers B and F) or for the ACK of its
    // error answer (timer H): 64*T1, and never more than the standard's 32 s, so that a raised
    // T1 cannot leave a call waiting for half an hour on an answer that never comes.
    static unsigned long transactionTimeout();
    // A client INVITE transaction that has had a provisional answer waits for its final answer
    // without timer B: its user ends the attempt (a CANCEL). Only a peer that has gone silent
    // this long since its last provisional answer times it out: three minutes, as a proxy's
    // timer C (RFC 3261 16.6), well past any set-up time of a call.
    static constexpr unsigned long proceedingTimeout = 180000;
};

} // namespace resip
