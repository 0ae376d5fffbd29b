#pragma once
// The peer of the signalling benchmarks: a bare oSIP user agent over a loopback TCP connection to
// the same SIPp server as the signalling service. Each request is parsed into an oSIP message and
// run as a client transaction of oSIP's state machines (INVITE or non-INVITE), which prints it onto
// the socket; each answer is read off the socket, framed by its Content-Length, parsed by oSIP and
// fed to its transaction. Nothing more: no queue, no threads, no dialog beyond a Call-ID and tags.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <osip2/osip.h>
#include <osipparser2/osip_parser.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace osip_bench {

class Agent {
public:
    explicit Agent(int port) : port_(port)
    {
        osip_init(&osip_);
        osip_set_application_context(osip_, this);
        osip_set_cb_send_message(osip_, &Agent::send);
        for (int type : {OSIP_ICT_STATUS_2XX_RECEIVED, OSIP_ICT_STATUS_3XX_RECEIVED, OSIP_ICT_STATUS_4XX_RECEIVED,
                         OSIP_ICT_STATUS_5XX_RECEIVED, OSIP_ICT_STATUS_6XX_RECEIVED, OSIP_NICT_STATUS_2XX_RECEIVED,
                         OSIP_NICT_STATUS_3XX_RECEIVED, OSIP_NICT_STATUS_4XX_RECEIVED, OSIP_NICT_STATUS_5XX_RECEIVED,
                         OSIP_NICT_STATUS_6XX_RECEIVED})
            osip_set_message_callback(osip_, type, &Agent::answered);
    }
    ~Agent()
    {
        disconnect();
        osip_release(osip_);
    }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    bool connect()
    {
        disconnect();
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        const int noDelay = 1;  // a request goes out at once, not after the answer to the last one is acknowledged
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        localPort_ = ntohs(address.sin_port);
        return true;
    }
    void disconnect()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        buffer_.clear();
    }

    // One REGISTER transaction on the connection, of a registration of its own: a SIPp server
    // fails a registration whose connection has closed. The final answer's status code, 0 for none.
    int registerOnce()
    {
        return transact(request("REGISTER", "sip:127.0.0.1:" + std::to_string(port_) + ";transport=tcp",
                                "peer-registration-" + std::to_string(++s_registrations) + "@127.0.0.1", 1, {}) +
                        "Expires: 3600\r\nContent-Length: 0\r\n\r\n");
    }

    // One call set up and torn down: INVITE answered 200, its ACK, and BYE answered 200.
    bool call()
    {
        const std::string callId = "peer-call-" + std::to_string(++s_calls) + "@127.0.0.1";
        const std::string target = "sip:bob@127.0.0.1:" + std::to_string(port_) + ";transport=tcp";
        static const std::string sdp = "v=0\r\no=alice 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                       "m=audio 40002 RTP/AVP 0\r\n";
        if (transact(request("INVITE", target, callId, 1, {}) + "Content-Type: application/sdp\r\nContent-Length: " +
                     std::to_string(sdp.size()) + "\r\n\r\n" + sdp) != 200)
            return false;
        const std::string toTag = toTag_;
        // The ACK of a 2xx belongs to no transaction: the user agent prints and sends it itself.
        if (!sendAlone(request("ACK", target, callId, 1, toTag) + "Content-Length: 0\r\n\r\n"))
            return false;
        return transact(request("BYE", target, callId, 2, toTag) + "Content-Length: 0\r\n\r\n") == 200;
    }

private:
    std::string request(const std::string& method, const std::string& uri, const std::string& callId, int sequence,
                        const std::string& toTag)
    {
        const std::string server = "127.0.0.1:" + std::to_string(port_);
        const std::string user = method == "REGISTER" ? "alice" : "bob";
        return method + " " + uri + " SIP/2.0\r\n" + "Via: SIP/2.0/TCP 127.0.0.1:" + std::to_string(localPort_) +
               ";branch=z9hG4bK-peer-" + std::to_string(++branches_) + "\r\nMax-Forwards: 70\r\n" +
               "From: <sip:alice@" + server + ">;tag=peer" + std::to_string(s_calls) + "\r\n" + "To: <sip:" + user +
               "@" + server + ">" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\nCall-ID: " + callId +
               "\r\nCSeq: " + std::to_string(sequence) + " " + method + "\r\n" + "Contact: <sip:alice@127.0.0.1:" +
               std::to_string(localPort_) + ";transport=tcp>\r\n";
    }

    // Runs the request as a client transaction until its final answer: its status code, or 0
    // when none came in time.
    int transact(const std::string& text)
    {
        osip_message_t* message = nullptr;
        osip_message_init(&message);
        if (osip_message_parse(message, text.data(), text.size()) != 0) {
            osip_message_free(message);
            return 0;
        }
        osip_transaction_t* transaction = nullptr;
        if (osip_transaction_init(&transaction, MSG_IS_INVITE(message) ? ICT : NICT, osip_, message) != 0) {
            osip_message_free(message);
            return 0;
        }
        status_ = 0;
        osip_transaction_add_event(transaction, osip_new_outgoing_sipmessage(message));
        execute();
        while (status_ == 0) {
            const std::optional<std::string> answer = receive();
            if (!answer)
                break;
            osip_event_t* event = osip_parse(answer->data(), answer->size());
            if (event && osip_find_transaction_and_add_event(osip_, event) != 0)
                osip_event_free(event);
            execute();
        }
        osip_transaction_free(transaction);  // takes it out of oSIP's lists too
        return status_;
    }

    void execute()
    {
        osip_ict_execute(osip_);
        osip_nict_execute(osip_);
    }

    bool sendAlone(const std::string& text)
    {
        osip_message_t* message = nullptr;
        osip_message_init(&message);
        const bool sent = osip_message_parse(message, text.data(), text.size()) == 0 && print(message);
        osip_message_free(message);
        return sent;
    }

    bool print(osip_message_t* message)
    {
        char* bytes = nullptr;
        size_t length = 0;
        if (osip_message_to_str(message, &bytes, &length) != 0)
            return false;
        const bool sent = writeAll(bytes, length);
        osip_free(bytes);
        return sent;
    }

    bool writeAll(const char* bytes, size_t length)
    {
        while (length > 0) {
            const ssize_t count = ::send(fd_, bytes, length, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            bytes += count;
            length -= static_cast<size_t>(count);
        }
        return true;
    }

    // The next whole message off the connection, or none within five seconds.
    std::optional<std::string> receive()
    {
        for (;;) {
            if (std::optional<std::string> message = takeMessage())
                return message;
            pollfd entry{fd_, POLLIN, 0};
            char chunk[4096];
            if (::poll(&entry, 1, 5000) != 1)
                return std::nullopt;
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(count));
        }
    }

    std::optional<std::string> takeMessage()
    {
        const size_t headersEnd = buffer_.find("\r\n\r\n");
        if (headersEnd == std::string::npos)
            return std::nullopt;
        size_t bodyLength = 0;
        for (const char* name : {"\r\nContent-Length:", "\r\nl:"}) {
            const size_t at = buffer_.find(name);
            if (at != std::string::npos && at < headersEnd)
                bodyLength = std::strtoul(buffer_.c_str() + at + std::strlen(name), nullptr, 10);
        }
        const size_t total = headersEnd + 4 + bodyLength;
        if (buffer_.size() < total)
            return std::nullopt;
        std::string message = buffer_.substr(0, total);
        buffer_.erase(0, total);
        return message;
    }

    static Agent& of(osip_transaction_t* transaction)
    {
        return *static_cast<Agent*>(osip_get_application_context(static_cast<osip_t*>(transaction->config)));
    }

    static int send(osip_transaction_t* transaction, osip_message_t* message, char*, int, int)
    {
        return of(transaction).print(message) ? 0 : -1;
    }

    static void answered(int, osip_transaction_t* transaction, osip_message_t* answer)
    {
        Agent& agent = of(transaction);
        agent.status_ = answer->status_code;
        osip_generic_param_t* tag = nullptr;
        agent.toTag_ = answer->to && osip_to_get_tag(answer->to, &tag) == 0 && tag->gvalue ? tag->gvalue : "";
    }

    int port_;
    osip_t* osip_ = nullptr;
    int fd_ = -1;
    int localPort_ = 0;
    std::string buffer_;
    int status_ = 0;
    std::string toTag_;
    // Over all agents, so that no two registrations or calls share a Call-ID.
    static inline int s_registrations = 0;
    static inline int s_calls = 0;
    int branches_ = 0;
};

} // namespace osip_bench
