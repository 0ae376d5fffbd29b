#include "platform/resip/StatisticsMessage.h"

#include "platform/resip/SipMessage.h"

#include <sstream>

namespace resip {
namespace {

using Payload = StatisticsMessage::Payload;

int codeIndex(int code) { return code >= 0 && code < Payload::MaxCode ? code : 0; }

unsigned sum(const unsigned (&codes)[Payload::MaxCode], int from, int to)
{
    unsigned total = 0;
    for (int code = from; code <= to && code < Payload::MaxCode; ++code) {
        total += codes[code];
    }
    return total;
}

} // namespace

void Payload::received(const SipMessage& message)
{
    MethodTypes method = message.method();
    if (message.isRequest()) {
        ++requestsReceived;
        ++requestsReceivedByMethod[method];
    } else {
        ++responsesReceived;
        ++responsesReceivedByMethod[method];
        ++responsesReceivedByMethodByCode[method][codeIndex(message.statusCode())];
    }
}

void Payload::sent(const SipMessage& message, bool retransmission)
{
    MethodTypes method = message.method();
    if (message.isRequest()) {
        ++requestsSent;
        ++requestsSentByMethod[method];
        if (retransmission) {
            ++requestsRetransmitted;
            ++requestsRetransmittedByMethod[method];
        }
    } else {
        int code = codeIndex(message.statusCode());
        ++responsesSent;
        ++responsesSentByMethod[method];
        ++responsesSentByMethodByCode[method][code];
        if (retransmission) {
            ++responsesRetransmitted;
            ++responsesRetransmittedByMethod[method];
            ++responsesRetransmittedByMethodByCode[method][code];
        }
    }
}

unsigned Payload::sum2xxIn(MethodTypes method) const { return sum(responsesReceivedByMethodByCode[method], 200, 299); }
unsigned Payload::sumErrIn(MethodTypes method) const { return sum(responsesReceivedByMethodByCode[method], 300, 699); }
unsigned Payload::sum2xxOut(MethodTypes method) const { return sum(responsesSentByMethodByCode[method], 200, 299); }
unsigned Payload::sumErrOut(MethodTypes method) const { return sum(responsesSentByMethodByCode[method], 300, 699); }

std::string Payload::text() const
{
    std::ostringstream out;
    out << "TU summary: " << tuFifoSize << " TRANSPORT " << transportFifoSizeSum << " TRANSACTION "
        << transactionFifoSize << " CLIENTTX " << activeClientTransactions << " SERVERTX " << activeServerTransactions
        << " TIMERS " << activeTimers << std::endl;
    out << "Transaction summary: reqi " << requestsReceived << " reqo " << requestsSent << " rspi "
        << responsesReceived << " rspo " << responsesSent << std::endl;
    out << "Details:";
    const std::pair<MethodTypes, const char*> details[] = {
        {INVITE, "INV"}, {ACK, "ACK"}, {BYE, "BYE"}, {CANCEL, "CAN"}, {REGISTER, "REG"}, {SUBSCRIBE, "SUB"}, {NOTIFY, "NOT"},
    };
    for (auto [method, label] : details) {
        out << ' ' << label << "i " << requestsReceivedByMethod[method];
        if (method != ACK) {
            out << "/S" << sum2xxOut(method) << "/F" << sumErrOut(method);
        }
        out << ' ' << label << "o " << requestsSentByMethod[method];
        if (method != ACK) {
            out << "/S" << sum2xxIn(method) << "/F" << sumErrIn(method);
        }
    }
    out << std::endl;
    out << "Retransmissions: INVx " << requestsRetransmittedByMethod[INVITE] << " BYEx "
        << requestsRetransmittedByMethod[BYE] << " CANx " << requestsRetransmittedByMethod[CANCEL] << " REGx "
        << requestsRetransmittedByMethod[REGISTER] << " finx "
        << sum(responsesRetransmittedByMethodByCode[INVITE], 200, 299) << " nonx "
        << sum(responsesRetransmittedByMethodByCode[INVITE], 100, 199) << " SUBx "
        << requestsRetransmittedByMethod[SUBSCRIBE] << " NOTx " << requestsRetransmittedByMethod[NOTIFY] << std::endl;
    return out.str();
}

} // namespace resip
