#pragma once

#include <string>

namespace resip {

class Transport;

enum TransportType { UNKNOWN_TRANSPORT = 0, UDP, TCP, TLS };
enum IpVersion { V4, V6 };

// Where a message goes or came from: address, port, transport type, the transport object that
// carries it, and the domain it is meant for.
struct Tuple {
    Tuple() = default;
    Tuple(std::string host, int port, TransportType type, std::string targetDomain = {})
        : host(std::move(host)), port(port), type(type), targetDomain(std::move(targetDomain))
    {
    }

    std::string host;
    int port = 0;
    TransportType type = UNKNOWN_TRANSPORT;
    std::string targetDomain;
    Transport* transport = nullptr;
};

} // namespace resip
