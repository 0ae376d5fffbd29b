#include "platform/resip/Transport.h"

namespace resip {

Transport::Transport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                     const std::string& interfaceName, const std::string& tlsDomain)
    : rxFifo_(rxFifo), tuple_(version == V4 ? "0.0.0.0" : "::", portNum, UNKNOWN_TRANSPORT),
      interfaceName_(interfaceName), tlsDomain_(tlsDomain)
{
    tuple_.transport = this;
}

void Transport::fail(const std::string& transactionId)
{
    rxFifo_.add(std::make_unique<TransportFailure>(transactionId));
}

} // namespace resip
