#pragma once
// The service side of the HTTP client-server form, for tests on loopback: a worker thread per
// connection under way (workers that are done wait for the next one) reads one POST (head and
// Content-Length body), checks the session's counters and client hash, and answers. A
// client-post request is answered at once by the test's handler; a server-post request is held
// until the test queues messages for it (or a hold limit passes). Every request is recorded.
// With serveTls it also answers HTTPS on a second port (the greeting's), with a certificate of
// the test's own authority.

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

#include <openssl/ssl.h>

#include "platform/NyxSSL/NyxSSLHash.h"

namespace kalo_test {

struct HttpCsRequest {
    std::string head;
    std::string body;
    bool overTls = false;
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
        : m_clientPost(std::move(clientPost)), m_host(host) {
        m_listener = listenOn(port);
        m_acceptor = std::thread([this] { acceptLoop(m_listener, nullptr); });
    }
    // Answers HTTPS as well, at tlsPort, with the certificate and key (PEM files); false when
    // they do not load.
    bool serveTls(std::string const& certificate, std::string const& key) {
        m_tls = SSL_CTX_new(TLS_server_method());
        if (!m_tls || SSL_CTX_use_certificate_chain_file(m_tls, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_tls, key.c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        m_tlsListener = listenOn(tlsPort);
        m_tlsAcceptor = std::thread([this] { acceptLoop(m_tlsListener, m_tls); });
        return true;
    }
    ~KaloHttpCsResponder() {
        {
            std::lock_guard<std::mutex> locked(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_accepted.notify_all();
        for (int listener : {m_listener, m_tlsListener}) {
            if (listener < 0)
                continue;
            ::shutdown(listener, SHUT_RDWR);
            ::close(listener);
        }
        m_acceptor.join();
        if (m_tlsAcceptor.joinable())
            m_tlsAcceptor.join();
        for (auto& worker : m_workers)
            worker.join();
        if (m_tls)
            SSL_CTX_free(m_tls);
    }

    unsigned short port = 0;
    unsigned short tlsPort = 0;

    // The next so many server-post requests are answered at once with status 500.
    void failServerPosts(int count) {
        std::lock_guard<std::mutex> locked(m_mutex);
        m_failingServerPosts = count;
    }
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
    // One accepted connection, in the clear or through TLS.
    struct Link {
        int fd;
        SSL* tls;
        int receive(char* chunk, std::size_t size) const {
            return tls ? SSL_read(tls, chunk, static_cast<int>(size)) : static_cast<int>(::recv(fd, chunk, size, 0));
        }
        void transmit(std::string const& bytes) const {
            if (tls)
                SSL_write(tls, bytes.data(), static_cast<int>(bytes.size()));
            else
                ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    };

    int listenOn(unsigned short& chosen) {
        int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_host.c_str(), &address.sin_addr);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        chosen = ntohs(address.sin_port);
        return listener;
    }

    void acceptLoop(int listener, SSL_CTX* tls) {
        for (;;) {
            int const peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                return;
            std::lock_guard<std::mutex> locked(m_mutex);
            if (m_stopping) {
                ::close(peer);
                return;
            }
            m_connections.push_back({peer, tls});
            if (m_connections.size() > m_idleWorkers)
                m_workers.emplace_back([this] { work(); });
            else
                m_accepted.notify_one();
        }
    }

    // Serves accepted connections one after the other until the responder stops.
    void work() {
        std::unique_lock<std::mutex> locked(m_mutex);
        for (;;) {
            ++m_idleWorkers;
            m_accepted.wait(locked, [this] { return m_stopping || !m_connections.empty(); });
            --m_idleWorkers;
            if (m_connections.empty())
                return;
            auto const [peer, tls] = m_connections.front();
            m_connections.pop_front();
            locked.unlock();
            serve(peer, tls);
            locked.lock();
        }
    }

    bool readRequest(Link const& link, HttpCsRequest& request) {
        std::string data;
        char chunk[4096];
        std::size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!readSome(link, chunk, sizeof chunk, data))
                return false;
        }
        request.head = data.substr(0, headEnd + 4);
        std::size_t length = 0;
        std::size_t const at = request.head.find("Content-Length: ");
        if (at != std::string::npos)
            length = std::stoul(request.head.substr(at + 16));
        while (data.size() < headEnd + 4 + length)
            if (!readSome(link, chunk, sizeof chunk, data))
                return false;
        request.body = data.substr(headEnd + 4, length);
        return true;
    }
    bool readSome(Link const& link, char* chunk, std::size_t size, std::string& data) {
        pollfd waiting{link.fd, POLLIN, 0};
        if ((!link.tls || SSL_pending(link.tls) == 0) && ::poll(&waiting, 1, 10000) <= 0)
            return false;
        int const n = link.receive(chunk, size);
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
        // The Session start tag ends with a blank before its ">", as every start tag of the form.
        std::size_t const close = request.body.find('>');
        good = good && close != std::string::npos && close > 0 && request.body[close - 1] == ' ';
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

    bool takeServerPostFailure() {
        std::lock_guard<std::mutex> locked(m_mutex);
        if (m_failingServerPosts == 0)
            return false;
        --m_failingServerPosts;
        return true;
    }

    void serve(int peer, SSL_CTX* tls) {
        Link link{peer, tls ? SSL_new(tls) : nullptr};
        if (link.tls)
            SSL_set_fd(link.tls, peer);
        HttpCsRequest request;
        request.overTls = link.tls != nullptr;
        if ((!link.tls || SSL_accept(link.tls) == 1) && readRequest(link, request)) {
            check(request);
            HttpCsAnswer answer;
            if (request.attribute("Channel") == "ServerPost" && takeServerPostFailure()) {
                answer.status = "500 Internal Server Error";
            } else if (request.attribute("Channel") == "ServerPost") {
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
            link.transmit("HTTP/1.1 " + answer.status + "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + answer.body);
        }
        if (link.tls) {
            SSL_shutdown(link.tls);
            SSL_free(link.tls);
        }
        ::close(peer);
    }

    Handler m_clientPost;
    std::string m_host;
    int m_listener = -1;
    int m_tlsListener = -1;
    SSL_CTX* m_tls = nullptr;
    std::thread m_acceptor;
    std::thread m_tlsAcceptor;
    std::vector<std::thread> m_workers;
    std::deque<std::pair<int, SSL_CTX*>> m_connections;  // accepted, waiting for a worker
    std::size_t m_idleWorkers = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_accepted;
    bool m_stopping = false;
    std::deque<std::string> m_serverQueue;
    std::vector<HttpCsRequest> m_requests;
    std::string m_secret;
    std::set<std::string> m_seenCounters;
    int m_serverSeqno = 0;
    int m_failingServerPosts = 0;
    std::atomic<int> m_bad{0};
};

}  // namespace kalo_test
