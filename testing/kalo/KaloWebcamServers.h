#pragma once
// Test webcam servers: the records of a webcam connection as bytes, written out by hand; a
// scripted server on a loopback socket that the test thread drives (accept, read what the client
// sent, answer), every wait bounded; and an image server that passes a broadcaster's frames on to
// the viewers it has admitted.

#include "testing/socks/LoopbackSockets.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// The length field of a fixed-length or control header.
inline std::size_t lengthOf(std::string const& header)
{
    return std::size_t(std::uint8_t(header[4])) << 24 | std::size_t(std::uint8_t(header[5])) << 16 |
           std::size_t(std::uint8_t(header[6])) << 8 | std::uint8_t(header[7]);
}

// The request word ("<SNDIMG>", "<REQIMG>", …) taken off the front of a caller's input, once all
// of it came; empty until then.
inline std::string takeRequestWord(std::string& input)
{
    if (input.size() < 8)
        return {};
    std::string word = input.substr(0, 8);
    input.erase(0, 8);
    return word;
}

inline std::string hostAndPort(std::string const& host, int port)
{
    std::string field = host.substr(0, 16);
    field.resize(16, '\0');
    return field + be16(port);
}
// The JPEG 2000 upload configuration: by default scale 100, every level cost 10 and 2000 bytes,
// mode rates 1, 2, 3 and super 4, 5, 6.
inline std::string uploadConfig(std::string const& host, int port, int status = 0, int sizeScale = 100, int levelCost = 10)
{
    std::string bytes = std::string{char(83), char(status), char(7), char(0)} + hostAndPort(host, port) +
                        be16(sizeScale) + be16(1) + char(1);
    for (int i = 0; i < 11; ++i)
        bytes += be16(levelCost) + be16(2000);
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
        return head.size() == headerSize ? read(lengthOf(head)) : std::string();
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

// The image server of one broadcast, on one port. A caller that sends "<SNDIMG>" is the
// broadcaster: its connect text (an "ImageType" record) is kept and acknowledged. One that sends
// "<REQIMG>" is a viewer: its request text is kept and it is admitted with an "ImageType" record
// of the server's image type. Every "ImageData" record the broadcaster uploads goes on to each
// admitted viewer as it came, and so does the broadcaster's pause or resumption. The test thread
// drives it with serve(), which never waits.
class ImageServer {
public:
    explicit ImageServer(int imageType = 1) : m_imageType(imageType) { m_listener = loopback::listenOnLoopback(m_port); }
    ~ImageServer()
    {
        for (auto const& caller : m_callers)
            ::close(caller->socket);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    ImageServer(ImageServer const&) = delete;
    ImageServer& operator=(ImageServer const&) = delete;

    bool listening() const { return m_listener >= 0; }
    unsigned short port() const { return m_port; }
    std::string const& connectText() const { return m_connectText; }
    std::vector<std::string> const& requestTexts() const { return m_requestTexts; }
    // The "ImageData" records uploaded so far, each as its bytes.
    std::vector<std::string> const& frames() const { return m_frames; }
    // The control records other than frames that the broadcaster (permissions, throw-outs, pauses,
    // super mode wishes) and the admitted viewers (requests for the reverse link) sent, each as its
    // bytes.
    std::vector<std::string> const& controls() const { return m_controls; }
    // What the server sends on its own, as the webcam server tells of viewers and direct links; to
    // the broadcaster that came last.
    bool sendToBroadcaster(std::string const& bytes) const
    {
        for (auto caller = m_callers.rbegin(); caller != m_callers.rend(); ++caller)
            if ((*caller)->role == Role::Broadcaster && (*caller)->answered)
                return loopback::sendAll((*caller)->socket, bytes);
        return false;
    }
    bool sendToViewers(std::string const& bytes) const
    {
        bool sent = false;
        for (auto const& caller : m_callers)
            if (caller->role == Role::Viewer && caller->answered)
                sent = loopback::sendAll(caller->socket, bytes) || sent;
        return sent;
    }
    int admitted() const
    {
        int count = 0;
        for (auto const& caller : m_callers)
            count += caller->role == Role::Viewer && caller->answered;
        return count;
    }

    // Accepts the callers that wait, reads what they sent, answers them and passes frames on.
    void serve()
    {
        while (loopback::waitReadable(m_listener, 0)) {
            int const socket = loopback::acceptOne(m_listener);
            if (socket < 0)
                break;
            m_callers.push_back(std::make_unique<Caller>());
            m_callers.back()->socket = socket;
        }
        for (std::size_t i = 0; i < m_callers.size(); ++i) {
            Caller& caller = *m_callers[i];
            char bytes[65536];
            ssize_t n;
            while ((n = ::recv(caller.socket, bytes, sizeof bytes, MSG_DONTWAIT)) > 0)
                caller.input.append(bytes, static_cast<std::size_t>(n));
            while (take(caller)) {
            }
        }
    }

private:
    enum class Role { Unknown, Broadcaster, Viewer };
    struct Caller {
        int socket = -1;
        std::string input;
        Role role = Role::Unknown;
        bool answered = false;  // acknowledged or admitted
    };

    // One whole record (or request word) off the caller's input, handled; false when none is whole.
    bool take(Caller& caller)
    {
        if (caller.role == Role::Unknown) {
            std::string const word = takeRequestWord(caller.input);
            if (word.empty())
                return false;
            caller.role = word == "<SNDIMG>" ? Role::Broadcaster : Role::Viewer;
            return true;
        }
        std::size_t const headerSize = caller.role == Role::Viewer && !caller.answered ? 8 : 13;
        if (caller.input.size() < headerSize || caller.input.size() < headerSize + lengthOf(caller.input))
            return false;
        std::string const record = caller.input.substr(0, headerSize + lengthOf(caller.input));
        caller.input.erase(0, record.size());
        if (!caller.answered && caller.role == Role::Viewer) {
            m_requestTexts.push_back(record.substr(8));
            caller.answered = loopback::sendAll(caller.socket, control(1, m_imageType));
        } else if (!caller.answered) {
            m_connectText = record.substr(13);
            caller.answered = loopback::sendAll(caller.socket, ack());
        } else if (caller.role == Role::Broadcaster && record[8] == 2) {
            m_frames.push_back(record);
            sendToViewers(record);
        } else {
            m_controls.push_back(record);
            if (caller.role == Role::Broadcaster && record[8] == 4)  // the broadcaster paused or resumed
                sendToViewers(record);
        }
        return true;
    }

    int const m_imageType;
    int m_listener = -1;
    unsigned short m_port = 0;
    std::vector<std::unique_ptr<Caller>> m_callers;
    std::string m_connectText;
    std::vector<std::string> m_requestTexts;
    std::vector<std::string> m_frames;
    std::vector<std::string> m_controls;
};

// The configuration server sends the caller that asked with the request word on with the
// configuration; pumpUntil runs the client's side while the server waits. False when the caller
// did not come or asked for something else.
template <class PumpUntil>
bool sendOn(ScriptedServer& configServer, std::string const& request, std::string const& config, PumpUntil pumpUntil)
{
    if (!pumpUntil([&] { return configServer.hasCaller(); }) || !configServer.accept() ||
        !pumpUntil([&] { return configServer.hasBytes(); }) || configServer.read(8) != request)
        return false;
    configServer.readText(8);
    return configServer.send(config);
}

}  // namespace webcam_test
