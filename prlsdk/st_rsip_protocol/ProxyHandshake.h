#pragma once

// The client side of opening a tunnel through a proxy to the signalling server: SOCKS 4 (with
// the user name as user id), SOCKS 5 (no authentication, or user name and password) and an HTTP
// CONNECT. It only makes and reads bytes; the link moves them.
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

#include <cstdint>
#include <string>

namespace resip {

class ProxyHandshake {
public:
    enum class Result { more, open, refused };

    // The server's IPv4 address in network byte order and its port.
    ProxyHandshake(const rmp::proxy_profile& proxy, uint32_t server_ip, uint16_t server_port);

    // What to send first; empty when the profile cannot be used (a kind outside 1 to 3, or a
    // SOCKS user name or password over 255 bytes, which its length byte cannot carry).
    std::string start();
    // Takes the proxy's bytes from input (what follows the handshake is left there) and puts what
    // to send next into reply.
    Result consume(std::string& input, std::string& reply);

    // Why the proxy refused, for the log.
    const std::string& failure() const { return failure_; }

private:
    enum class Phase { socks5_method, socks5_auth, socks5_connect, socks4_reply, http_reply };

    std::string socks5_connect() const;
    Result refuse(std::string why);

    const rmp::proxy_profile& proxy_;
    uint32_t ip_;
    uint16_t port_;
    Phase phase_ = Phase::socks5_method;
    std::string failure_;
};

} // namespace resip
