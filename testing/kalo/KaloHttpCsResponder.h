#pragma once
// The service side of the HTTP client-server form, for tests on loopback: a thread per
// connection reads one POST (head and Content-Length body), checks the session's counters and
// client hash, and answers. A client-post request is answered at once by the test's handler; a
// server-post request is held until the test queues messages for it (or a hold limit passes).
// Every request is recorded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/NyxSSL/NyxSSLHash.h"

namespace kalo_test {

struct HttpCsRequest {
    std::string head;
    std::string body;
    std::string attribute(char const* name) const {
        std::string const key = std::string(" ") + name + "=\"";
        std::size_t const at = body.find(key);
        if (at == std::string::npos || at > body.find('>'))
            return {};
        std::size_t const start = at + key.size();
        return body.substr(start, body.find('"', start) - start);
    }
    bool has(char const* name) const { return body.find(std::string(" ") + name + "=\"") < body.find('>'); }
};

struct HttpCsAnswer {
    std::string status = "200 OK";
    std::string body;
};

// A Kalo element with plain (unescaped) field text.
inline std::string kaloElement(int service, std::vector<std::pair<int, std::string>> const& fields, int status = 0) {
    std::string text;
    for (auto const& [key, value] : fields)
        text += std::to_string(key) + "^$" + value + "^$";
    return "<Kalo Command=\"" + std::to_string(service) + "\" Status=\"" + std::to_string(status) +
           "\" Version=\"16\" VendorId=\"0\" SessionId=\"0\" >" + text + "</Kalo>";
}

class KaloHttpCsResponder {
public:
    using Handler = std::function<HttpCsAnswer(HttpCsRequest const&)>;

    std::string sessionId = "s-42";
    std::chrono::milliseconds holdLimit{20000};

    // Listens on the loopback address given (any of 127.0.0.0/8), at a port of its own.
    explicit KaloHttpCsResponder(Handler clientPost, char const* host = "127.0.0.1")
        : m_clientPost(std::move(clientPost)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, host, &address.sin_addr);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~KaloHttpCsResponder() {
        {
            std::lock_guard<std::mutex> locked(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        for (auto& worker : m_workers)
            worker.join();
    }

    unsigned short port = 0;

    // Messages for the next server-post answer.
    void queueForServerPost(std::string const& kaloElements) {
        {
            std::lock_guard<std::mutex> locked(m_mutex);
            m_serverQueue.push_back(kaloElements);
        }
        m_changed.notify_all();
    }
    std::vector<HttpCsRequest> requests() const {
        std::lock_guard<std::mutex> locked(m_mutex);
        return m_requests;
    }
    // The secret as the greeting carries it (hexadecimal), for sessions whose greeting went
    // elsewhere.
    void learnSecret(std::string const& hex) {
        m_secret.clear();
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            m_secret += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    // Requests whose hash, counter or session id did not check out.
    int badRequests() const { return m_bad.load(); }

    // The hash the client must send: counter, session id string, secret bytes, channel.
    static std::string expectedHash(std::string const& counter, std::string const& session, std::string const& secret,
                                    std::string const& channel) {
        std::string const input = counter + session + secret + channel;
        NyxError error;
        auto const digest = NyxSSLHash::hash(reinterpret_cast<unsigned char const*>(input.data()),
                                             static_cast<unsigned int>(input.size()), NyxSSLHash::SHA1, error);
        static char const digits[] = "0123456789ABCDEF";
        std::string hex;
        for (unsigned int i = 0; digest && i < digest->length(); ++i) {
            hex += digits[digest->data()[i] >> 4];
            hex += digits[digest->data()[i] & 15];
        }
        return hex;
    }

private:
    void acceptLoop() {
        for (;;) {
            int const peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                return;
            std::lock_guard<std::mutex> locked(m_mutex);
            if (m_stopping) {
                ::close(peer);
                return;
            }
            m_workers.emplace_back([this, peer] { serve(peer); });
        }
    }

    bool readRequest(int peer, HttpCsRequest& request) {
        std::string data;
        char chunk[4096];
        std::size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!readSome(peer, chunk, sizeof chunk, data))
                return false;
        }
        request.head = data.substr(0, headEnd + 4);
        std::size_t length = 0;
        std::size_t const at = request.head.find("Content-Length: ");
        if (at != std::string::npos)
            length = std::stoul(request.head.substr(at + 16));
        while (data.size() < headEnd + 4 + length)
            if (!readSome(peer, chunk, sizeof chunk, data))
                return false;
        request.body = data.substr(headEnd + 4, length);
        return true;
    }
    bool readSome(int peer, char* chunk, std::size_t size, std::string& data) {
        pollfd waiting{peer, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) <= 0)
            return false;
        ssize_t const n = ::recv(peer, chunk, size, 0);
        if (n <= 0)
            return false;
        data.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    void check(HttpCsRequest const& request) {
        std::lock_guard<std::mutex> locked(m_mutex);
        std::string const counter = request.attribute("ClientCounter");
        // The two channels race, so counters are checked for being new rather than in order.
        bool good = !counter.empty() && m_seenCounters.insert(counter).second;
        if (request.has("Secret")) {
            learnSecret(request.attribute("Secret"));
        } else if (request.has("ClientHash")) {
            good = good && request.attribute("SessionId") == sessionId &&
                   request.attribute("ClientHash") ==
                       expectedHash(counter, sessionId, m_secret, request.attribute("Channel"));
        }
        if (!good)
            ++m_bad;
        m_requests.push_back(request);
    }

    void serve(int peer) {
        HttpCsRequest request;
        if (readRequest(peer, request)) {
            check(request);
            HttpCsAnswer answer;
            if (request.attribute("Channel") == "ServerPost") {
                std::unique_lock<std::mutex> locked(m_mutex);
                m_changed.wait_for(locked, holdLimit, [this] { return m_stopping || !m_serverQueue.empty(); });
                std::string elements;
                if (!m_serverQueue.empty()) {
                    elements = m_serverQueue.front();
                    m_serverQueue.pop_front();
                }
                answer.body = "<Session SessionId=\"" + sessionId + "\" Channel=\"ServerPost\" ServerSeqno=\"" +
                              std::to_string(m_serverSeqno++) + "\">" + elements + "</Session>";
            } else {
                answer = m_clientPost(request);
            }
            std::string const bytes = "HTTP/1.1 " + answer.status + "\r\nContent-Length: " +
                                      std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
            ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
        ::close(peer);
    }

    Handler m_clientPost;
    int m_listener = -1;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::deque<std::string> m_serverQueue;
    std::vector<HttpCsRequest> m_requests;
    std::string m_secret;
    std::set<std::string> m_seenCounters;
    int m_serverSeqno = 0;
    std::atomic<int> m_bad{0};
};

}  // namespace kalo_test
