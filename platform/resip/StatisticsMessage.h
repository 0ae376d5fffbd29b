#pragma once

#include "platform/resip/MethodTypes.h"

#include <string>

namespace resip {

class SipMessage;

class StatisticsMessage {
public:
    // Counters of SIP traffic by method and by method and status code.
    struct Payload {
        static constexpr int MaxMethods = UPDATE + 1;
        // Codes of 700 and more count as code 0.
        static constexpr int MaxCode = 700;

        void zero() { *this = Payload(); }
        // Counts a message received or sent (a retransmission also counts as one).
        void received(const SipMessage& message);
        void sent(const SipMessage& message, bool retransmission);

        unsigned sum2xxIn(MethodTypes method) const;
        unsigned sumErrIn(MethodTypes method) const;
        unsigned sum2xxOut(MethodTypes method) const;
        unsigned sumErrOut(MethodTypes method) const;

        // The four-line report: TU summary, transaction summary, details by method and
        // retransmissions, each ending with a newline.
        std::string text() const;

        unsigned tuFifoSize = 0;
        unsigned transportFifoSizeSum = 0;
        unsigned transactionFifoSize = 0;
        unsigned activeTimers = 0;
        unsigned activeClientTransactions = 0;
        unsigned activeServerTransactions = 0;

        unsigned requestsSent = 0;
        unsigned responsesSent = 0;
        unsigned requestsRetransmitted = 0;
        unsigned responsesRetransmitted = 0;
        unsigned requestsReceived = 0;
        unsigned responsesReceived = 0;

        unsigned requestsSentByMethod[MaxMethods] = {};
        unsigned requestsRetransmittedByMethod[MaxMethods] = {};
        unsigned requestsReceivedByMethod[MaxMethods] = {};
        unsigned responsesSentByMethod[MaxMethods] = {};
        unsigned responsesRetransmittedByMethod[MaxMethods] = {};
        unsigned responsesReceivedByMethod[MaxMethods] = {};
        unsigned responsesSentByMethodByCode[MaxMethods][MaxCode] = {};
        unsigned responsesRetransmittedByMethodByCode[MaxMethods][MaxCode] = {};
        unsigned responsesReceivedByMethodByCode[MaxMethods][MaxCode] = {};
    };
};

} // namespace resip
