#pragma once

// The SIP stack's one transport: everything the stack sends, and the raw lines the run loop
// writes, leave through the service's signalling link.
#include "platform/resip/Transport.h"
#include "prlsdk/st_rsip_protocol/RsipConnection.h"

#include <memory>

namespace resip {

class RsipTransport : public Transport {
public:
    RsipTransport(st_protocol::service& service, const std::string& host, uint16_t port,
                  const rmp::proxy_profile& proxy, unsigned link, Fifo<TransactionMessage>& fifo);
    ~RsipTransport() override;

    bool isFinished() const override { return finished_; }
    void send(const Tuple& destination, const std::string& data, const std::string& transactionId) override
    {
        transmit(destination, data, transactionId);
    }
    void process(FdSet&) override {}
    void buildFdSet(FdSet&) override {}
    TransportType transport() const override { return TCP; }
    bool isReliable() const override { return true; }
    bool shareStackProcessAndSelect() const override { return false; }
    void startOwnProcessing() override {}
    bool hasDataToSend() const override { return true; }
    void shutdown() override;
    size_t getFifoSize() const override { return 0; }

    // Writes the bytes on the link unchanged.
    void transmit(const Tuple& destination, const std::string& data, const std::string& transactionId);

private:
    std::unique_ptr<RsipConnection> connection_;
    bool finished_ = false;
};

} // namespace resip
