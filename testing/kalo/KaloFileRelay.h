#pragma once
// A relay server for file data, on loopback over HTTPS with a certificate of the test authority:
// "POST /relay?token=…" stores an upload in a file of its own, and "GET /?token=…" waits for the
// upload of that token to begin and passes its bytes on as they arrive, so that a download is
// answered while the sender is still uploading; an upload that breaks off resets its download.
// Requests whose Cookie header is not the expected one, or whose token is not made of letters,
// digits, "-" and "_" alone, get 403. A script makes every download answer 404 or 500, stay
// silent, or break off mid-body with a reset, and a hold keeps every download at a byte of its
// body until it is raised. A thread per connection; every request head is recorded. In the same
// process, a whole upload is reported, and a kept one can be served again under another token.

#include "testing/LoopbackPeer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalo_test {

class KaloFileRelay {
public:
    enum class Download { Serve, NotFound, ServerError, Silence, CutMidBody };

    std::string expectedCookie;  // set before start
    std::atomic<Download> download{Download::Serve};
    int port = 0;
    // Told, on the uploading connection's thread, of each upload kept whole; set before start.
    std::function<void(std::string const& token)> onUploaded;

    ~KaloFileRelay() { stop(); }

    bool start(std::string const& certificate, std::string const& key)
    {
        m_tls = SSL_CTX_new(TLS_server_method());
        if (!m_tls || SSL_CTX_use_certificate_chain_file(m_tls, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_tls, key.c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
        return true;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> locked(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_listener >= 0)
            ::shutdown(m_listener, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
        if (m_tls)
            SSL_CTX_free(m_tls);
        m_tls = nullptr;
    }

    // Downloads send their bodies no further than the mark until it is raised, but for a trickle
    // of a kibibyte a second: a client takes a download that sends nothing for long for a stalled
    // one and ends it. From any thread.
    void holdDownloadsAt(unsigned long long mark)
    {
        {
            std::lock_guard<std::mutex> locked(m_mutex);
            m_hold = mark;
        }
        m_changed.notify_all();
    }
    static constexpr unsigned long long unheld = ~0ULL;

    std::vector<std::string> heads() const
    {
        std::lock_guard<std::mutex> locked(m_mutex);
        return m_heads;
    }

    // Serves the whole upload kept under `kept` to the downloads of `token` too, as if it had
    // been uploaded again under that token; false when none is kept whole under `kept`.
    bool serveAgain(std::string const& token, std::string const& kept)
    {
        {
            std::lock_guard<std::mutex> locked(m_mutex);
            auto const found = m_uploads.find(kept);
            if (found == m_uploads.end() || found->second.broken || found->second.stored != found->second.length)
                return false;
            m_uploads[token] = found->second;
        }
        m_changed.notify_all();
        return true;
    }

private:
    void acceptLoop()
    {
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

    bool readSome(SSL* tls, int fd, std::string& data)
    {
        char chunk[65536];
        pollfd waiting{fd, POLLIN, 0};
        if (SSL_pending(tls) == 0 && ::poll(&waiting, 1, 10000) <= 0)
            return false;
        int const n = SSL_read(tls, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        data.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    static void transmit(SSL* tls, std::string const& text)
    {
        for (std::size_t sent = 0; sent < text.size();) {
            int const n = SSL_write(tls, text.data() + sent, static_cast<int>(text.size() - sent));
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }
    static std::string field(std::string const& head, std::string const& name)
    {
        std::size_t const at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return {};
        std::size_t const start = at + name.size() + 4;
        return head.substr(start, head.find("\r\n", start) - start);
    }
    static std::string token(std::string const& head)
    {
        std::size_t const at = head.find("token=");
        std::size_t const end = head.find_first_of("& ", at);
        return at == std::string::npos ? std::string() : head.substr(at + 6, end - at - 6);
    }
    // A token names a file of the relay's folder: letters, digits, "-" and "_" only.
    static bool isPlainToken(std::string const& name)
    {
        return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        });
    }

    void serve(int peer)
    {
        SSL* const tls = SSL_new(m_tls);
        SSL_set_fd(tls, peer);
        std::string data;
        std::size_t headEnd = std::string::npos;
        bool reset = false;
        if (SSL_accept(tls) == 1) {
            while ((headEnd = data.find("\r\n\r\n")) == std::string::npos && readSome(tls, peer, data)) {
            }
        }
        if (headEnd != std::string::npos) {
            std::string const head = data.substr(0, headEnd + 4);
            data.erase(0, headEnd + 4);
            {
                std::lock_guard<std::mutex> locked(m_mutex);
                m_heads.push_back(head);
            }
            std::string const name = token(head);
            if (field(head, "Cookie") != expectedCookie || !isPlainToken(name))
                answer(tls, "403 Forbidden");
            else if (head.rfind("POST /relay?", 0) == 0)
                upload(tls, peer, name, data, std::stoull("0" + field(head, "Content-Length")));
            else if (head.rfind("GET /?", 0) == 0)
                reset = sendDownload(tls, name);
            else
                answer(tls, "404 Not Found");
        }
        if (reset) {
            linger const abort{1, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        } else {
            SSL_shutdown(tls);
        }
        SSL_free(tls);
        ::close(peer);
    }

    static void answer(SSL* tls, std::string const& status)
    {
        transmit(tls, "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    // How far the upload of a token has come, and where it is kept.
    struct Upload {
        unsigned long long length = 0;
        unsigned long long stored = 0;
        bool broken = false;
        std::string path;
    };

    // Changes what is known of the upload of a token, under the lock, and wakes its downloads.
    template <typename Change>
    void note(std::string const& name, Change change)
    {
        {
            std::lock_guard<std::mutex> locked(m_mutex);
            change(m_uploads[name]);
        }
        m_changed.notify_all();
    }

    void upload(SSL* tls, int fd, std::string const& name, std::string data, unsigned long long length)
    {
        std::string const path = m_dir.file(name);
        std::ofstream out(path, std::ios::binary);
        note(name, [&](Upload& upload) { upload = Upload{length, 0, false, path}; });
        unsigned long long stored = 0;
        for (;;) {
            std::size_t const take = static_cast<std::size_t>(std::min<unsigned long long>(data.size(), length - stored));
            out.write(data.data(), static_cast<std::streamsize>(take));
            out.flush();
            stored += take;
            data.clear();
            note(name, [&](Upload& upload) { upload.stored = stored; });
            if (stored == length || !readSome(tls, fd, data))
                break;
        }
        out.close();
        if (stored != length) {
            note(name, [](Upload& upload) { upload.broken = true; });
            return;
        }
        answer(tls, "200 OK");
        if (onUploaded)
            onUploaded(name);
    }

    // True when the connection is to end with a reset.
    bool sendDownload(SSL* tls, std::string const& name)
    {
        unsigned long long size = 0;
        std::string path;
        {
            std::unique_lock<std::mutex> locked(m_mutex);
            bool const silent = download == Download::Silence;
            m_changed.wait_for(locked, std::chrono::seconds(30),
                               [&] { return m_stopping || (!silent && m_uploads.count(name)); });
            if (m_stopping || !m_uploads.count(name))
                return false;
            size = m_uploads[name].length;
            path = m_uploads[name].path;
        }
        Download const mode = download;
        if (mode == Download::NotFound || mode == Download::ServerError) {
            answer(tls, mode == Download::NotFound ? "404 Not Found" : "500 Internal Server Error");
            return false;
        }
        int const file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return true;
        transmit(tls, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n");
        unsigned long long const limit = mode == Download::CutMidBody ? size / 2 : size;
        std::vector<char> chunk(1 << 16);
        unsigned long long sent = 0;
        while (sent < limit) {
            unsigned long long ready = 0;  // what may go: stored, and short of the hold or a trickle past it
            {
                std::unique_lock<std::mutex> locked(m_mutex);
                Upload const& upload = m_uploads[name];
                bool const free = m_changed.wait_for(
                    locked, std::chrono::seconds(1), [&] { return m_stopping || upload.broken || std::min(upload.stored, m_hold) > sent; });
                if (m_stopping)
                    break;
                ready = std::min(upload.stored, m_hold);
                if (ready <= sent && !free && upload.stored > sent)
                    ready = std::min(upload.stored, sent + 1024);
                if (ready <= sent) {
                    if (upload.broken)
                        break;
                    continue;
                }
            }
            std::size_t const want = static_cast<std::size_t>(std::min<unsigned long long>({chunk.size(), ready - sent, limit - sent}));
            ssize_t const n = ::pread(file, chunk.data(), want, static_cast<off_t>(sent));
            if (n <= 0)
                break;
            transmit(tls, std::string(chunk.data(), static_cast<std::size_t>(n)));
            sent += static_cast<unsigned long long>(n);
        }
        ::close(file);
        return sent < size;
    }

    peer_test::TempDir m_dir;
    SSL_CTX* m_tls = nullptr;
    int m_listener = -1;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Upload> m_uploads;
    std::vector<std::string> m_heads;
    unsigned long long m_hold = unheld;
    bool m_stopping = false;
};

}  // namespace kalo_test
