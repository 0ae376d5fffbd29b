#include "prlsdk/prlsdk/flash_render.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "orvlog/orvlog.h"

namespace flux::video {

namespace {

constexpr int s_request_size = 511;
constexpr int s_buffer_size = 65536;
constexpr int s_send_bound_ms = 2000;
constexpr int s_accept_wait_ms = 100;
constexpr size_t s_logged_text = 64;

const char* module() { return get_service_name(); }

bool read_file(const std::string& path, std::vector<char>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string header(int length, const char* content_type)
{
    return "HTTP/1.1 200 OK\r\n"
           "Server: Apache/2.2.4 (Win32) mod_ssl/2.2.4 OpenSSL/0.9.8d PHP/5.2.1\r\n"
           "ETag: \"7afa0-63c-e1605c85\"\r\n"
           "Content-Length: " + std::to_string(length) + "\r\n"
           "Keep-Alive: timeout=300, max=3600\r\n"
           "Connection: close\r\n"
           "Content-Type: " + std::string(content_type) + "\r\n\r\n";
}

bool send_all(int socket, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        length -= size_t(sent);
    }
    return true;
}

// Text from any local process, fit for a log line: printable ASCII, the rest escaped, cut.
std::string escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text.substr(0, s_logged_text)) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

} // namespace

flash_render::flash_render(channel& ch, const event_function& fn, const flash_render_device_info& info, bool local)
    : info(info), local(local)
{
    if (local)
        local_ = std::make_unique<local_render_device>(ch, fn, info.format, &flash_render::static_frame_change,
                                                       &flash_render::static_new_frame, this);
    else
        remote_ = std::make_unique<render_device>(ch, fn, info.format, &flash_render::static_frame_change,
                                                  &flash_render::static_new_frame, this);
    load_flash_data();
    init_server_sock();
}

flash_render::~flash_render()
{
    stop();
}

void flash_render::load_flash_data()
{
    if (!read_file(info.player_path, player_))
        orvlog_warning(module(), __PRETTY_FUNCTION__, "Failed to to load swif %s", info.player_path.c_str());
    if (!read_file(info.policy_path, policy_))
        orvlog_warning(module(), __PRETTY_FUNCTION__, "Failed to to load policy file %s", info.policy_path.c_str());
    // The page of the current folder, else the one beside the player file.
    const std::string beside = (std::filesystem::path(info.player_path).parent_path() / "renderer.html").string();
    if (!read_file("renderer.html", page_) && !read_file(beside, page_))
        orvlog_warning(module(), __PRETTY_FUNCTION__, "Failed to to load renderer.html");
}

void flash_render::init_server_sock()
{
    server_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (::setsockopt(server_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0)
        orvlog_error(module(), __PRETTY_FUNCTION__, "Error setting reuse address %d", errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(info.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "Failed to listen on port %d err=%d", info.port, errno);
        return;
    }
    // Listening from here on, a player that comes before the server thread waits in the backlog.
    ::listen(server_, 2);
    socklen_t size = sizeof address;
    ::getsockname(server_, reinterpret_cast<sockaddr*>(&address), &size);
    bound_port_ = ntohs(address.sin_port);
}

void flash_render::start()
{
    thread_ = std::thread([this] { server_proc(); });
}

void flash_render::stop()
{
    orvlog_debug(module(), __PRETTY_FUNCTION__, "local=%d", int(local));
    {
        std::lock_guard hold(lock_);
        if (client_ >= 0)
            ::shutdown(client_, SHUT_RDWR);
        running_ = false;
        stopping_ = true; // a thread that has not begun yet never runs
        woken_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard hold(lock_);
    if (server_ >= 0) // the thread never ran
        ::close(server_);
    server_ = -1;
}

bool flash_render::start_renderer()
{
    try {
        if (local_) {
            local_->start();
        } else {
            remote_->start();
        }
        return true;
    } catch (const std::exception&) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "Failed to start renderer local=%d", int(local));
        return false;
    }
}

void flash_render::stop_renderer()
{
    orvlog_debug(module(), __PRETTY_FUNCTION__, "Stopping render device local=%d", int(local));
    if (local_) {
        flux_video_pin_stop(local_->ch.handle, local_->pin);
        local_->started = false;
    } else {
        remote_->stop();
    }
    orvlog_debug(module(), __PRETTY_FUNCTION__, "Stopped render device local=%d", int(local));
}

void flash_render::server_proc()
{
    {
        std::lock_guard hold(lock_);
        if (stopping_)
            return;
        running_ = true;
    }
    if (!start_renderer()) {
        std::lock_guard hold(lock_);
        ::close(server_);
        server_ = -1;
        return;
    }
    for (;;) {
        destroy_client();
        pollfd wait{server_, POLLIN, 0};
        {
            std::lock_guard hold(lock_);
            if (!running_)
                break;
        }
        if (::poll(&wait, 1, s_accept_wait_ms) <= 0)
            continue;
        {
            std::lock_guard hold(lock_);
            if (!running_)
                break;
            client_ = ::accept4(server_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client_ < 0)
                continue;
            orvlog_debug(module(), __PRETTY_FUNCTION__, "Accepted incoming connection sock=%d", client_);
            ::setsockopt(client_, SOL_SOCKET, SO_SNDBUF, &s_buffer_size, sizeof s_buffer_size);
            ::setsockopt(client_, SOL_SOCKET, SO_RCVBUF, &s_buffer_size, sizeof s_buffer_size);
            const timeval bound{s_send_bound_ms / 1000, 0};
            ::setsockopt(client_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        }
        pollfd readable{client_, POLLIN, 0};
        if (::poll(&readable, 1, -1) <= 0 || !(readable.revents & POLLIN))
            continue;
        char request[s_request_size + 1];
        const ssize_t got = ::recv(client_, request, s_request_size, 0);
        if (got <= 0)
            continue;
        answer(std::string(request, size_t(got)));
    }
    stop_renderer();
    destroy_client();
    std::lock_guard hold(lock_);
    ::close(server_);
    server_ = -1;
}

void flash_render::answer(const std::string& request)
{
    if (request.find("policy-file-request") != std::string::npos) {
        if (!send_all(client_, policy_.data(), policy_.size()))
            orvlog_error(module(), __PRETTY_FUNCTION__, "Error writing policy file %d", errno);
    } else if (request.find("swf") != std::string::npos) {
        send_file("swif", player_, "application/x-shockwave-flash");
    } else if (request.find("renderer.html") != std::string::npos) {
        send_file("html", page_, "text/html");
    } else if (std::string(request.c_str()) == info.cookie) {
        stream();
    } else {
        orvlog_error(module(), __PRETTY_FUNCTION__, "invalid cookie received: [%s]", escaped(request).c_str());
    }
}

void flash_render::send_file(const char* kind, const std::vector<char>& bytes, const char* content_type)
{
    const std::string head = header(int(bytes.size()), content_type);
    if (!send_all(client_, head.data(), head.size())) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "Error writing %s file header %d", kind, errno);
        return;
    }
    if (!send_all(client_, bytes.data(), bytes.size()))
        orvlog_error(module(), __PRETTY_FUNCTION__, "Error writing %s file %d", kind, errno);
    else
        orvlog_debug(module(), __PRETTY_FUNCTION__, "Sent %d bytes of %s file", int(bytes.size()), kind);
    char discarded[s_request_size];
    ::recv(client_, discarded, sizeof discarded, MSG_DONTWAIT);
}

void flash_render::stream()
{
    orvlog_debug(module(), __PRETTY_FUNCTION__, "Streaming frame data");
    std::unique_lock hold(lock_);
    streaming_ = true;
    orvlog_status(module(), __PRETTY_FUNCTION__, "Waiting for streaming to end");
    wake_.wait(hold, [this] { return woken_ || !running_; });
    woken_ = !running_;
    streaming_ = false;
    orvlog_status(module(), __PRETTY_FUNCTION__, "Stopped streaming data");
}

void flash_render::end_streaming()
{
    std::lock_guard hold(lock_);
    streaming_ = false;
    woken_ = true;
    wake_.notify_all();
}

void flash_render::destroy_client()
{
    std::lock_guard hold(lock_);
    if (client_ < 0)
        return;
    ::shutdown(client_, SHUT_RDWR);
    ::close(client_);
    client_ = -1;
}

void flash_render::static_new_frame(unsigned char* data, int length, void* user)
{
    auto& self = *static_cast<flash_render*>(user);
    std::lock_guard hold(self.lock_);
    if (self.client_ < 0 || !self.streaming_ || length <= 0)
        return;
    if (!self.send_frame_data(self.client_, data, length)) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "Error writing data %d", errno);
        self.end_streaming();
    }
}

bool flash_render::send_frame_data(int socket, const unsigned char* data, int length)
{
    std::lock_guard hold(lock_);
    frame_.assign(data, data + length);
    for (size_t at = 0; at + 4 <= frame_.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, &frame_[at], 4);
        word = htonl(word);
        std::memcpy(&frame_[at], &word, 4);
    }
    return send_all(socket, reinterpret_cast<const char*>(frame_.data()), frame_.size());
}

} // namespace flux::video
