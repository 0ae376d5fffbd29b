#pragma once

#include "platform/resip/ConnectionBase.h"
#include "platform/resip/Fifo.h"
#include "platform/resip/SipMessage.h"
#include "platform/resip/TransactionMessage.h"
#include "platform/resip/Transport.h"

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace resip {

class Security;
class AsyncProcessHandler;

struct DnsStub {
    using NameserverList = std::vector<std::string>;
    static const NameserverList EmptyNameserverList;
};

// A SIP stack over reliable transports that the application feeds: it has no thread and no
// sockets of its own. Received messages enter through the state-machine queue; `process` runs
// the RFC 3261 transactions (client and server, INVITE and non-INVITE) and fills the
// transaction user's queue. Over a reliable transport nothing is retransmitted; a client
// transaction without final answer ends in a 408 after the transaction time-out, one whose
// transport failed in a 503. A client INVITE transaction times out so only without any answer
// (timer B): once a provisional answer is in, it waits for the final answer as long as the peer
// is heard from (`Timer::proceedingTimeout`) or, after its CANCEL, for the transaction time-out
// (RFC 3261 17.1.1.2, 9.1). It passes up every 2xx of its branch (its repeats and other forks')
// for the transaction time-out after the first, or after its own 408; an answer of no
// transaction is dropped; ACKs of 2xx go to the user; a request that does not parse is answered
// 400. Timers read the common library's interval clock.
// A non-INVITE server transaction ends with its final answer, or unanswered once its client has
// given up (the transaction time-out): nothing stays for a request that the user drops.
class SipStack {
public:
    // Security (TLS), name servers, a process handler and stateless operation are not
    // supported: the arguments must stay at their defaults.
    explicit SipStack(Security* security = nullptr, const DnsStub::NameserverList& nameservers = {},
                      AsyncProcessHandler* handler = nullptr, bool stateless = false);
    ~SipStack();
    SipStack(const SipStack&) = delete;
    SipStack& operator=(const SipStack&) = delete;

    // Takes the transport; it must feed this stack's state-machine queue.
    void addTransport(std::unique_ptr<Transport> transport);
    Fifo<TransactionMessage>& stateMacFifo() { return stateMacFifo_; }

    // Handles everything queued and every due timer.
    void process(FdSet& fdset);
    // The next message for the transaction user, or null.
    std::unique_ptr<TransactionMessage> receiveAny() { return tuFifo_.getNext(); }
    std::unique_ptr<SipMessage> receive();

    // Sends a request (in a new client transaction; ACK without one) or an answer (in its
    // server transaction) through the first transport, or to the destination given.
    void send(const SipMessage& message) { sendTo(message, Tuple()); }
    void sendTo(const SipMessage& message, const Tuple& destination);

    // Milliseconds until `process` has work: 1 when something is queued or a timer is due
    // (never 0), INT_MAX when nothing waits.
    int getTimeTillNextProcessMS() const;
    void shutdown();

    void statisticsManagerEnabled(bool enabled) { statisticsEnabled_ = enabled; }
    bool statisticsManagerEnabled() const { return statisticsEnabled_; }
    size_t clientTransactionCount() const;
    size_t serverTransactionCount() const;

private:
    struct Transaction;
    using Transactions = std::map<std::string, Transaction>;

    static long long nowMs();
    void handle(std::unique_ptr<TransactionMessage> message);
    void receivedRequest(std::unique_ptr<SipMessage> request);
    void receivedResponse(std::unique_ptr<SipMessage> response);
    void receivedMalformed(const MalformedMessage& message);
    void transportFailed(const std::string& transactionId);
    void fireTimers();
    void boundCancelledInvite(const std::string& inviteKey);
    void sendRequest(const SipMessage& request, const Tuple& destination);
    void sendResponse(const SipMessage& response);
    void transmit(const std::string& bytes, const Tuple& destination, const std::string& transactionId);
    void toUser(std::unique_ptr<TransactionMessage> message) { tuFifo_.add(std::move(message)); }

    Fifo<TransactionMessage> stateMacFifo_;
    Fifo<TransactionMessage> tuFifo_;
    std::vector<std::unique_ptr<Transport>> transports_;
    std::unique_ptr<Transactions> transactions_;
    bool statisticsEnabled_ = true;
};

} // namespace resip
