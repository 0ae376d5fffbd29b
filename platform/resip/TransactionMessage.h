#pragma once

namespace resip {

// What travels through the stack's queues: SIP messages and the stack's own events.
class TransactionMessage {
public:
    virtual ~TransactionMessage() = default;
};

} // namespace resip
