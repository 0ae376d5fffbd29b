#pragma once
// The demo's address book served over plain HTTP on a loopback port of its own, as the login port
// serves it: a GET of "/orvab/us" answers the book, a POST its changes. The port is held from the
// start; it refuses connections until accept() and again after refuse(), so that a test can take
// the server away and bring it back at the same address. Each connection is answered and closed,
// or dropped when its request is not whole within 5 s; every wait is bounded. A test may have the
// next POST lost on the way: its connection closes unanswered, the change taken or not.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/kalo/KaloDemoAddressBook.h"

namespace kalo_test {

class KaloDemoAddressBookServer {
public:
    explicit KaloDemoAddressBookServer(KaloDemoAddressBook& book) : m_book(book) { bindPort(); }
    ~KaloDemoAddressBookServer()
    {
        refuse();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    KaloDemoAddressBookServer(KaloDemoAddressBookServer const&) = delete;
    KaloDemoAddressBookServer& operator=(KaloDemoAddressBookServer const&) = delete;

    int port() const { return m_port; }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

    // Whether it serves now: false when the port could not be held or listened on.
    bool accept()
    {
        if (m_serving.joinable())
            return true;
        if (m_socket < 0 || ::listen(m_socket, 16) != 0)
            return false;
        m_stopping = false;
        m_serving = std::thread([this] { serve(); });
        return true;
    }
    // How the next POST is lost: not at all, before the book takes it, or after (its answer lost).
    enum class Loss { None, Request, Answer };
    void loseNextPost(Loss loss) { m_loss = loss; }
    // The POSTs that came whole, lost or answered.
    int posts() const { return m_posts; }

    // Closes the listening socket and holds the port again without listening.
    void refuse()
    {
        if (!m_serving.joinable())
            return;
        m_stopping = true;
        m_serving.join();
        ::close(m_socket);
        bindPort();
    }

private:
    void bindPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(m_port));
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(m_socket);
            m_socket = -1;
            return;
        }
        m_port = ntohs(address.sin_port);
    }

    // A connection being read: what came so far, and until when it may take to send the request.
    struct Peer {
        int socket;
        std::chrono::steady_clock::time_point deadline;
        std::string data;
    };

    // The connections are read side by side: one that sends nothing (a spare the client opened)
    // holds up no other.
    void serve()
    {
        std::vector<Peer> peers;
        while (!m_stopping) {
            std::vector<pollfd> waiting{{m_socket, POLLIN, 0}};
            for (Peer const& peer : peers)
                waiting.push_back({peer.socket, POLLIN, 0});
            if (::poll(waiting.data(), waiting.size(), 50) < 0)
                continue;
            auto const now = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < peers.size(); ++i)
                if ((waiting[i + 1].revents && !read(peers[i])) || now >= peers[i].deadline) {
                    ::close(peers[i].socket);
                    peers[i].socket = -1;
                }
            std::erase_if(peers, [](Peer const& peer) { return peer.socket < 0; });
            if (waiting[0].revents & POLLIN)
                if (int const peer = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC); peer >= 0)
                    peers.push_back({peer, now + std::chrono::seconds(5), {}});
        }
        for (Peer const& peer : peers)
            ::close(peer.socket);
    }

    // Takes what the peer sent; once the request is whole, answers it. False when the connection
    // is done with.
    bool read(Peer& peer)
    {
        char chunk[8192];
        ssize_t const count = ::recv(peer.socket, chunk, sizeof chunk, 0);
        if (count <= 0)
            return false;
        peer.data.append(chunk, static_cast<std::size_t>(count));
        std::size_t const headEnd = peer.data.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return true;
        std::size_t const at = lowered(peer.data.substr(0, headEnd)).find("content-length:");
        std::size_t const length = at == std::string::npos ? 0 : std::stoul(peer.data.substr(at + 15));
        if (peer.data.size() < headEnd + 4 + length)
            return true;
        bool const post = peer.data.starts_with("POST ");
        Loss const loss = post ? m_loss.exchange(Loss::None) : Loss::None;
        m_posts += post;
        if (loss == Loss::Request)
            return false;
        std::string const body = post ? m_book.change(peer.data.substr(headEnd + 4, length)) : m_book.book();
        if (loss == Loss::Answer)
            return false;
        std::string const reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        for (std::size_t sent = 0; sent < reply.size();) {
            ssize_t const written = ::send(peer.socket, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (written <= 0)
                break;
            sent += static_cast<std::size_t>(written);
        }
        return false;
    }

    static std::string lowered(std::string text)
    {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    KaloDemoAddressBook& m_book;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<Loss> m_loss{Loss::None};
    std::atomic<int> m_posts{0};
    std::thread m_serving;
};

} // namespace kalo_test
