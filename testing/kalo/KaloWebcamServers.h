#pragma once
// Test webcam servers: the records of a webcam connection as bytes, written out by hand, and a
// scripted server on a loopback socket that the test thread drives (accept, read what the client
// sent, answer), every wait bounded.

#include "testing/socks/LoopbackSockets.h"

#include <cstdint>
#include <string>

namespace webcam_test {

inline std::string be16(int value) { return {char(value >> 8 & 0xFF), char(value & 0xFF)}; }
inline std::string be32(std::int64_t value)
{
    return {char(value >> 24 & 0xFF), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF), char(value & 0xFF)};
}

// A control record and its payload.
inline std::string control(int code, int value, std::string const& payload = {}, int status = 0)
{
    return std::string{char(13), char(status), char(5), char(0)} + be32(static_cast<std::int64_t>(payload.size())) +
           char(code) + be32(value) + payload;
}
// A fixed-length header and its text.
inline std::string fixedLength(std::string const& text)
{
    return std::string{char(8), char(0), char(1), char(0)} + be32(static_cast<std::int64_t>(text.size())) + text;
}
inline std::string ack(int status = 0) { return {char(4), char(status), char(0), char(0)}; }

inline std::string hostAndPort(std::string const& host, int port)
{
    std::string field = host.substr(0, 16);
    field.resize(16, '\0');
    return field + be16(port);
}
// The JPEG 2000 upload configuration: scale 100, every level cost 10 and 2000 bytes, mode rates
// 1, 2, 3 and super 4, 5, 6.
inline std::string uploadConfig(std::string const& host, int port, int status = 0)
{
    std::string bytes = std::string{char(83), char(status), char(7), char(0)} + hostAndPort(host, port) + be16(100) +
                        be16(1) + char(1);
    for (int i = 0; i < 11; ++i)
        bytes += be16(10) + be16(2000);
    for (int rate = 1; rate <= 6; ++rate)
        bytes += be16(rate);
    return bytes;
}
inline std::string viewerConfig(std::string const& host, int port, int status = 0)
{
    return std::string{char(23), char(status), char(4), char(0)} + hostAndPort(host, port) + char(0);
}

// One listening socket; the test accepts the client's connection and scripts the exchange.
class ScriptedServer {
public:
    ScriptedServer() { m_listener = loopback::listenOnLoopback(m_port); }
    ~ScriptedServer()
    {
        closeClient();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    ScriptedServer(ScriptedServer const&) = delete;
    ScriptedServer& operator=(ScriptedServer const&) = delete;

    bool listening() const { return m_listener >= 0; }
    unsigned short port() const { return m_port; }
    std::string connectionString() const { return "127.0.0.1:" + std::to_string(m_port); }

    bool accept()
    {
        closeClient();
        m_client = loopback::acceptOne(m_listener);
        return m_client >= 0;
    }
    // Whether a client is waiting to be accepted.
    bool hasCaller() const { return loopback::waitReadable(m_listener, 0); }
    bool hasBytes() const { return m_client >= 0 && loopback::waitReadable(m_client, 0); }
    std::string read(std::size_t n) { return loopback::readExactly(m_client, n); }
    // A fixed-length or control header's text: the header and then its length in bytes.
    std::string readText(std::size_t headerSize)
    {
        std::string const head = read(headerSize);
        if (head.size() != headerSize)
            return {};
        std::size_t const length = std::size_t(std::uint8_t(head[4])) << 24 | std::size_t(std::uint8_t(head[5])) << 16 |
                                   std::size_t(std::uint8_t(head[6])) << 8 | std::uint8_t(head[7]);
        return read(length);
    }
    bool send(std::string const& bytes) { return loopback::sendAll(m_client, bytes); }
    // Whether the client closed its end.
    bool seesTheEnd()
    {
        char byte;
        while (loopback::waitReadable(m_client)) {
            ssize_t const n = ::recv(m_client, &byte, 1, 0);
            if (n <= 0)
                return n == 0;
        }
        return false;
    }
    void closeClient()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

private:
    int m_listener = -1;
    int m_client = -1;
    unsigned short m_port = 0;
};

}  // namespace webcam_test
