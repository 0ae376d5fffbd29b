#pragma once

#include "platform/resip/Fifo.h"
#include "platform/resip/TransactionMessage.h"
#include "platform/resip/Tuple.h"

#include <string>

namespace resip {

// Descriptor sets that a transport with sockets of its own would poll; this stack's transports
// are fed from outside, so the set is only passed along.
struct FdSet {};

// A transport could not deliver what the transaction `transactionId` sent.
struct TransportFailure : TransactionMessage {
    explicit TransportFailure(std::string transactionId) : transactionId(std::move(transactionId)) {}
    std::string transactionId;
};

// The stack's side of a transport: it hands outgoing bytes to `send`, and what the transport
// receives goes to the stack's state-machine queue.
class Transport {
public:
    Transport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version, const std::string& interfaceName,
              const std::string& tlsDomain = {});
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    virtual bool isFinished() const = 0;
    virtual void send(const Tuple& destination, const std::string& data, const std::string& transactionId) = 0;
    virtual void process(FdSet& fdset) = 0;
    virtual void buildFdSet(FdSet& fdset) = 0;
    virtual TransportType transport() const = 0;
    virtual bool isReliable() const = 0;
    virtual bool hasSpecificContact() const { return false; }
    virtual bool shareStackProcessAndSelect() const = 0;
    virtual void startOwnProcessing() = 0;
    virtual bool hasDataToSend() const = 0;
    virtual void shutdown() {}
    virtual size_t getFifoSize() const = 0;

    const Tuple& getTuple() const { return tuple_; }
    Fifo<TransactionMessage>& stateMachineFifo() { return rxFifo_; }
    const std::string& interfaceName() const { return interfaceName_; }

protected:
    Tuple& tuple() { return tuple_; }
    // Reports that what the transaction sent did not leave.
    void fail(const std::string& transactionId);

private:
    Fifo<TransactionMessage>& rxFifo_;
    Tuple tuple_;
    std::string interfaceName_;
    std::string tlsDomain_;
};

} // namespace resip
