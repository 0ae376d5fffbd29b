#include "prlsdk/st_rsip_protocol/RsipConnection.h"

#include "orvlog/orvlog.h"
#include "platform/resip/Log.h"
#include "prlsdk/st_rsip_protocol/st_protocol_service.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace resip {
namespace {

constexpr size_t receive_chunk = 4096;

const char* module() { return st_protocol::get_service_name(); }

// One header's value from a chunk of SIP text, by its full or compact name.
std::string header_value(std::string_view text, std::string_view name, std::string_view compact)
{
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        std::string_view line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, colon);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        if (strncasecmp(key.data(), name.data(), std::max(key.size(), name.size())) == 0 ||
            (key.size() == compact.size() && strncasecmp(key.data(), compact.data(), key.size()) == 0))
        {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
                value.remove_suffix(1);
            return std::string(value);
        }
    }
    return {};
}

// What a log line tells of SIP bytes: the start line, Call-ID, CSeq and length, with secrets
// masked and control characters escaped; never the raw message. Made only for a status line
// that will be written, since every message sent and received passes here.
std::string describe(const char* bytes, size_t length, const char* function)
{
    if (!orvlog_is_enabled(module(), function, 3))
        return {};
    const std::string_view text(bytes, length);
    const std::string_view start = text.substr(0, std::min(text.find_first_of("\r\n"), size_t{200}));
    return Log::sanitize(std::string(start) + " Call-ID:" + header_value(text, "Call-ID", "i") +
                         " CSeq:" + header_value(text, "CSeq", "") + " length=" + std::to_string(length));
}

bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

} // namespace

RsipConnection::RsipConnection(st_protocol::service& service, unsigned link)
    : service_(service), link_(link), wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

RsipConnection::~RsipConnection() { close(); }

int RsipConnection::connect(const rmp::proxy_profile& proxy, const std::string& host, uint16_t port)
{
    proxy_ = proxy;
    host_ = host;
    port_ = port;
    if (!network_.joinable())
        network_ = std::thread([this] { run(); });
    return 1;
}

void RsipConnection::close()
{
    closing_ = true;
    wake();
    if (network_.joinable() && network_.get_id() != std::this_thread::get_id())
        network_.join();
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
    wake_fd_ = -1;
}

void RsipConnection::wake()
{
    if (wake_fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(wake_fd_, &one, sizeof one);
    }
}

int RsipConnection::write(const char* bytes, int length)
{
    if (length <= 0)
        return 0;
    std::unique_lock guard(lock_);
    if (failed_) {
        guard.unlock();
        report("write on a failed link");
        return -1;
    }
    if (broken_ != nullptr)
        return -1; // the network thread reports the failure
    if (pending_.size() + static_cast<size_t>(length) > max_pending) {
        break_locked("output buffer full: the peer does not read");
        return -1;
    }
    const bool was_empty = pending_.empty();
    pending_.append(bytes, static_cast<size_t>(length));
    if (!connected_) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "Connection pending: %s",
                      describe(bytes, length, __PRETTY_FUNCTION__).c_str());
        return 0;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "sending message=%s", describe(bytes, length, __PRETTY_FUNCTION__).c_str());
    if (!was_empty)
        return 0; // the network thread sends what waits before these bytes
    const size_t before = pending_.size();
    if (!flush_locked()) {
        break_locked("Remote end closed connection/buffer full");
        return -1;
    }
    const size_t taken = before - pending_.size();
    if (!pending_.empty())
        wake(); // the network thread waits for the socket to take the rest
    return static_cast<int>(taken);
}

// Sends from the output buffer until it is empty or the socket is full; false on a hard error.
bool RsipConnection::flush_locked()
{
    while (!pending_.empty()) {
        const ssize_t sent = ::send(socket_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
        if (sent < 0)
            return transient(errno);
        orvlog_status(module(), __PRETTY_FUNCTION__, "sent %zd of %zu bytes", sent, pending_.size());
        pending_.erase(0, static_cast<size_t>(sent));
    }
    return true;
}

// A failure met on the service thread is left to the network thread, which may still have
// bytes of the peer to read: they go to the service before the failure.
void RsipConnection::break_locked(const char* why)
{
    broken_ = why;
    wake();
}

void RsipConnection::fail(const char* why)
{
    {
        std::lock_guard guard(lock_);
        failed_ = true;
    }
    report(why);
}

// Queued behind the chunks posted before it, so that the service handles them first.
void RsipConnection::report(const char* why)
{
    orvlog_error(module(), __PRETTY_FUNCTION__, "link failed server=%s:%d: %s", host_.c_str(), port_, why);
    st_protocol::service& target = service_;
    const unsigned link = link_;
    st_protocol::post(target, [&target, link] { target.runloop().link_failed(link); });
}

bool RsipConnection::open_socket()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "proxy kind=%d host=%s port=%d user=%s", proxy_.kind,
                  proxy_.host.c_str(), proxy_.port, proxy_.user.c_str());
    sockaddr_in server{};
    if (::inet_pton(AF_INET, host_.c_str(), &server.sin_addr) != 1)
        return false;
    const bool direct = proxy_.kind == 0;
    if (!direct) {
        handshake_ = std::make_unique<ProxyHandshake>(proxy_, server.sin_addr.s_addr, port_);
        if (handshake_->start().empty()) {
            orvlog_error(module(), __PRETTY_FUNCTION__, "unusable proxy settings, kind=%d", proxy_.kind);
            return false;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(direct ? port_ : proxy_.port);
    address.sin_addr = server.sin_addr;
    if (!direct && ::inet_pton(AF_INET, proxy_.host.c_str(), &address.sin_addr) != 1)
        return false;
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        return false;
    const int result = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return result == 0 || errno == EINPROGRESS;
}

// Writes a short handshake message whole, waiting for room when the socket is full.
bool RsipConnection::send_all(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size() && !closing_) {
        const ssize_t sent = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent >= 0) {
            done += static_cast<size_t>(sent);
        } else if (transient(errno)) {
            pollfd writable{socket_, POLLOUT, 0};
            ::poll(&writable, 1, 100);
        } else {
            return false;
        }
    }
    return done == bytes.size();
}

bool RsipConnection::on_connected()
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return false;
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (handshake_) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "Connected to proxy %s:%d", proxy_.host.c_str(), proxy_.port);
        return send_all(handshake_->start());
    }
    return link_up();
}

bool RsipConnection::on_handshake_bytes()
{
    char buffer[receive_chunk];
    const ssize_t count = ::recv(socket_, buffer, sizeof buffer, 0);
    if (count < 0)
        return transient(errno);
    if (count == 0)
        return false;
    handshake_input_.append(buffer, static_cast<size_t>(count));
    std::string reply;
    switch (handshake_->consume(handshake_input_, reply)) {
    case ProxyHandshake::Result::more:
        return reply.empty() || send_all(reply);
    case ProxyHandshake::Result::refused:
        orvlog_error(module(), __PRETTY_FUNCTION__, "proxy refused the tunnel: %s",
                     Log::sanitize(handshake_->failure()).c_str());
        return false;
    case ProxyHandshake::Result::open:
        break;
    }
    handshake_.reset();
    std::string rest = std::move(handshake_input_);
    if (!link_up())
        return false;
    if (!rest.empty()) {
        st_protocol::service& target = service_;
        const unsigned link = link_;
        st_protocol::post(target, [&target, link, rest] { target.runloop().process_incoming_data(link, rest); });
    }
    return true;
}

// The link carries SIP from here on: the service learns its address, and what waits is sent.
bool RsipConnection::link_up()
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    const std::string address = text;
    const int port = ntohs(local.sin_port);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Connected to server %s:%d", host_.c_str(), port_);
    st_protocol::service& target = service_;
    const unsigned link = link_;
    st_protocol::post(target, [&target, address] { target.get_system().set_local_ip(address); });
    st_protocol::post(target, [&target, link, address, port] {
        target.runloop().set_tuple(link, Tuple(address, port, TCP, address));
    });
    std::lock_guard guard(lock_);
    connected_ = true;
    return flush_locked();
}

// One chunk of the peer's bytes, posted to the service: data, none waiting, or the stream's end.
RsipConnection::Read RsipConnection::read_chunk()
{
    char buffer[receive_chunk];
    ssize_t count;
    do
        count = ::recv(socket_, buffer, sizeof buffer, 0);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return transient(errno) ? Read::none : Read::closed;
    if (count == 0) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "Remote end closed connection; bytes read=%d", -1);
        return Read::closed;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "recd %zd bytes: %s", count,
                  describe(buffer, static_cast<size_t>(count), __PRETTY_FUNCTION__).c_str());
    st_protocol::service& target = service_;
    const unsigned link = link_;
    st_protocol::post(target, [&target, link, bytes = std::string(buffer, static_cast<size_t>(count))] {
        target.runloop().process_incoming_data(link, bytes);
    });
    return Read::data;
}

// What the peer sent before a failure reaches the service ahead of the failure: the bytes
// queued now, not what a peer that keeps sending adds later.
void RsipConnection::drain()
{
    int queued = 0;
    if (::ioctl(socket_, FIONREAD, &queued) != 0)
        return;
    for (int left = queued; left > 0 && read_chunk() == Read::data; left -= static_cast<int>(receive_chunk)) {
    }
}

void RsipConnection::run()
{
    if (!open_socket()) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "failed to connect server=%s:%d", host_.c_str(), port_);
        fail("connect failed");
        return;
    }
    bool tcp_up = false;
    while (!closing_) {
        const bool carrying = tcp_up && !handshake_;
        bool want_output = !tcp_up;
        if (carrying) {
            std::lock_guard guard(lock_);
            want_output = !pending_.empty();
        }
        pollfd fds[2] = {{wake_fd_, POLLIN, 0},
                         {socket_, static_cast<short>((tcp_up ? POLLIN : 0) | (want_output ? POLLOUT : 0)), 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll failed");
            return;
        }
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const auto ignored = ::read(wake_fd_, &count, sizeof count);
        }
        if (closing_)
            return;
        std::unique_lock broken(lock_);
        if (const char* why = broken_) {
            broken.unlock();
            if (carrying)
                drain();
            fail(why);
            return;
        }
        broken.unlock();
        const short events = fds[1].revents;
        const bool readable = (events & (POLLIN | POLLERR | POLLHUP)) != 0;
        if (!tcp_up) {
            if ((events & (POLLOUT | POLLERR | POLLHUP)) == 0)
                continue;
            if (!on_connected()) {
                orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "Connection failed/reset");
                fail("connect failed");
                return;
            }
            tcp_up = true;
        } else if (handshake_) {
            if (readable && !on_handshake_bytes()) {
                fail("the proxy did not open the tunnel");
                return;
            }
        } else {
            if (readable && read_chunk() == Read::closed) {
                fail("Remote end closed connection");
                return;
            }
            if ((events & POLLOUT) != 0) {
                std::unique_lock guard(lock_);
                if (!flush_locked()) {
                    guard.unlock();
                    drain();
                    fail("Remote end closed connection/buffer full");
                    return;
                }
            }
        }
    }
}

} // namespace resip
