#include "prlsdk/st_rsip_protocol/ProxyHandshake.h"

#include <arpa/inet.h>

namespace resip {
namespace {

constexpr size_t max_field = 255;
constexpr size_t max_http_reply = 8192;

std::string address_bytes(uint32_t ip, uint16_t port)
{
    const uint16_t network_port = htons(port);
    std::string bytes(reinterpret_cast<const char*>(&network_port), 2);
    bytes.append(reinterpret_cast<const char*>(&ip), 4);
    return bytes;
}

std::string dotted(uint32_t ip, uint16_t port)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &ip, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
}

} // namespace

ProxyHandshake::ProxyHandshake(const rmp::proxy_profile& proxy, uint32_t server_ip, uint16_t server_port)
    : proxy_(proxy), ip_(server_ip), port_(server_port)
{
}

std::string ProxyHandshake::start()
{
    const bool socks = proxy_.kind == 1 || proxy_.kind == 2;
    if (socks && (proxy_.user.size() > max_field || proxy_.password.size() > max_field))
        return {};
    switch (proxy_.kind) {
    case 1: {
        phase_ = Phase::socks4_reply;
        const std::string address = address_bytes(ip_, port_); // port first, then the address
        return std::string("\x04\x01", 2) + address + proxy_.user + std::string(1, '\0');
    }
    case 2:
        phase_ = Phase::socks5_method;
        return proxy_.user.empty() ? std::string("\x05\x01\x00", 3) : std::string("\x05\x02\x00\x02", 4);
    case 3: {
        phase_ = Phase::http_reply;
        const std::string target = dotted(ip_, port_);
        return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    }
    default:
        return {};
    }
}

std::string ProxyHandshake::socks5_connect() const
{
    const std::string address = address_bytes(ip_, port_);
    return std::string("\x05\x01\x00\x01", 4) + address.substr(2) + address.substr(0, 2);
}

ProxyHandshake::Result ProxyHandshake::refuse(std::string why)
{
    failure_ = std::move(why);
    return Result::refused;
}

ProxyHandshake::Result ProxyHandshake::consume(std::string& input, std::string& reply)
{
    reply.clear();
    switch (phase_) {
    case Phase::socks4_reply:
        if (input.size() < 8)
            return Result::more;
        if (input[1] != '\x5a')
            return refuse("SOCKS 4 request refused, code " + std::to_string(static_cast<unsigned char>(input[1])));
        input.erase(0, 8);
        return Result::open;
    case Phase::socks5_method:
        if (input.size() < 2)
            return Result::more;
        if (input[0] != '\x05')
            return refuse("not a SOCKS 5 proxy");
        if (input[1] == '\x00') {
            reply = socks5_connect();
            phase_ = Phase::socks5_connect;
        } else if (input[1] == '\x02' && !proxy_.user.empty()) {
            reply = std::string(1, '\x01') + static_cast<char>(proxy_.user.size()) + proxy_.user +
                    static_cast<char>(proxy_.password.size()) + proxy_.password;
            phase_ = Phase::socks5_auth;
        } else {
            return refuse("no acceptable SOCKS 5 authentication method");
        }
        input.erase(0, 2);
        return Result::more;
    case Phase::socks5_auth:
        if (input.size() < 2)
            return Result::more;
        if (input[1] != '\x00')
            return refuse("SOCKS 5 authentication refused");
        input.erase(0, 2);
        reply = socks5_connect();
        phase_ = Phase::socks5_connect;
        return Result::more;
    case Phase::socks5_connect: {
        if (input.size() < 2)
            return Result::more;
        if (input[0] != '\x05' || input[1] != '\x00')
            return refuse("SOCKS 5 connect refused, code " + std::to_string(static_cast<unsigned char>(input[1])));
        if (input.size() < 5)
            return Result::more;
        const unsigned char type = static_cast<unsigned char>(input[3]);
        const size_t length = type == 1   ? 10
                              : type == 4 ? 22
                              : type == 3 ? 7 + static_cast<unsigned char>(input[4])
                                          : 0;
        if (length == 0)
            return refuse("SOCKS 5 reply with an unknown address type");
        if (input.size() < length)
            return Result::more;
        input.erase(0, length);
        return Result::open;
    }
    case Phase::http_reply: {
        const size_t end = input.find("\r\n\r\n");
        if (end == std::string::npos)
            return input.size() > max_http_reply ? refuse("HTTP proxy reply too long") : Result::more;
        const std::string status = input.substr(0, input.find("\r\n"));
        const size_t space = status.find(' ');
        if (status.compare(0, 5, "HTTP/") != 0 || space == std::string::npos || status.size() < space + 2 ||
            status[space + 1] != '2')
            return refuse("HTTP proxy refused: " + status.substr(0, 100));
        input.erase(0, end + 4);
        return Result::open;
    }
    }
    return refuse("unexpected handshake state");
}

} // namespace resip
