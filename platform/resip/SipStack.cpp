#include "platform/resip/SipStack.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/Log.h"
#include "platform/resip/TransactionState.h"

#include "orvcl/sys/clock.h"

#include <chrono>

namespace resip {

const DnsStub::NameserverList DnsStub::EmptyNameserverList;

SipStack::SipStack(Security* security, const DnsStub::NameserverList& nameservers, AsyncProcessHandler* handler,
                   bool stateless)
    : transactions_(std::make_unique<Transactions>())
{
    if (security || !nameservers.empty() || handler || stateless) {
        throw BaseException("only a stateful stack without TLS, DNS or process handler", "SipStackException");
    }
}

SipStack::~SipStack() = default;

void SipStack::addTransport(std::unique_ptr<Transport> transport)
{
    if (&transport->stateMachineFifo() != &stateMacFifo_) {
        throw BaseException("transport feeds another stack", "SipStackException");
    }
    transports_.push_back(std::move(transport));
}

long long SipStack::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(orvcl::sys::interval_clock().now()).count();
}

std::unique_ptr<SipMessage> SipStack::receive()
{
    while (std::unique_ptr<TransactionMessage> next = tuFifo_.getNext()) {
        if (dynamic_cast<SipMessage*>(next.get())) {
            return std::unique_ptr<SipMessage>(static_cast<SipMessage*>(next.release()));
        }
    }
    return nullptr;
}

void SipStack::process(FdSet& fdset)
{
    for (auto& transport : transports_) {
        transport->process(fdset);
    }
    while (std::unique_ptr<TransactionMessage> message = stateMacFifo_.getNext()) {
        handle(std::move(message));
    }
    fireTimers();
}

void SipStack::handle(std::unique_ptr<TransactionMessage> message)
{
    if (auto* sip = dynamic_cast<SipMessage*>(message.get())) {
        message.release();
        std::unique_ptr<SipMessage> owned(sip);
        if (owned->isRequest()) {
            receivedRequest(std::move(owned));
        } else {
            receivedResponse(std::move(owned));
        }
    } else if (auto* malformed = dynamic_cast<MalformedMessage*>(message.get())) {
        receivedMalformed(*malformed);
    } else if (auto* failure = dynamic_cast<TransportFailure*>(message.get())) {
        transportFailed(failure->transactionId);
    }
}

void SipStack::sendTo(const SipMessage& message, const Tuple& destination)
{
    if (message.isRequest()) {
        sendRequest(message, destination);
    } else if (message.isResponse()) {
        sendResponse(message);
    } else {
        throw BaseException("neither request nor answer", "SipStackException");
    }
}

void SipStack::transmit(const std::string& bytes, const Tuple& destination, const std::string& transactionId)
{
    Transport* transport = destination.transport;
    if (!transport) {
        if (transports_.empty()) {
            throw BaseException("no transport", "SipStackException");
        }
        transport = transports_.front().get();
    }
    transport->send(destination, bytes, transactionId);
}

int SipStack::getTimeTillNextProcessMS() const
{
    if (stateMacFifo_.messageAvailable()) {
        return 1;
    }
    long long next = LLONG_MAX;
    for (const auto& [key, transaction] : *transactions_) {
        if (transaction.deadline > 0) {
            next = std::min(next, transaction.deadline);
        }
    }
    if (next == LLONG_MAX) {
        return INT_MAX;
    }
    long long wait = next - nowMs();
    return wait < 1 ? 1 : static_cast<int>(std::min<long long>(wait, INT_MAX - 1));
}

void SipStack::shutdown()
{
    for (auto& transport : transports_) {
        transport->shutdown();
    }
    transactions_->clear();
}

} // namespace resip
