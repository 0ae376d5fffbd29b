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
};

} // namespace resip
