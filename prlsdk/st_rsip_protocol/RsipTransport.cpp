#include "prlsdk/st_rsip_protocol/RsipTransport.h"

namespace resip {

RsipTransport::RsipTransport(st_protocol::service& service, const std::string& host, uint16_t port,
                             const rmp::proxy_profile& proxy, unsigned link, Fifo<TransactionMessage>& fifo)
    : Transport(fifo, 0, V4, {}), connection_(std::make_unique<RsipConnection>(service, link))
{
    tuple() = Tuple("127.0.0.1", 5061, TCP);
    tuple().transport = this;
    connection_->connect(proxy, host, port);
}

RsipTransport::~RsipTransport() = default;

void RsipTransport::shutdown()
{
    finished_ = true;
    connection_->close();
}

void RsipTransport::transmit(const Tuple&, const std::string& data, const std::string&)
{
    connection_->write(data.data(), static_cast<int>(data.size()));
}

} // namespace resip
