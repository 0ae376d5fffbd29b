// A UDP relay on loopback that impairs what passes: it drops a share of the datagrams, holds one
// back behind a number of later ones, sends some twice or cuts them short, as the test sets it
// (at any time, from any thread). Datagrams sent to port() go on to the target port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace parlane_test {

// A UDP socket bound to a port of 127.0.0.1 that the system picked.
inline int loopback_udp_socket(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

inline void send_to_loopback(int fd, std::uint16_t port, const void* data, std::size_t size)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

class ImpairmentRelay {
public:
    struct Impairment {
        int loss_percent = 0;    // datagrams dropped, at random
        int reorder_by = 0;      // every tenth datagram is held back behind this many later ones
        bool duplicate = false;  // every fifth datagram goes twice
        bool cut = false;        // every seventh datagram loses its second half
    };

    explicit ImpairmentRelay(std::uint16_t target) : target_(target)
    {
        in_ = loopback_udp_socket(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~ImpairmentRelay()
    {
        ending_ = true;
        thread_.join();
        if (in_ >= 0)
            ::close(in_);
    }
    ImpairmentRelay(const ImpairmentRelay&) = delete;
    ImpairmentRelay& operator=(const ImpairmentRelay&) = delete;

    std::uint16_t port() const { return port_; }
    void set(const Impairment& impairment)
    {
        std::lock_guard hold(lock_);
        impairment_ = impairment;
    }
    unsigned long seen() const { return seen_; }     // datagrams that came in
    unsigned long passed() const { return passed_; } // datagrams that went on, copies included
    unsigned long dropped() const { return dropped_; }

private:
    void run()
    {
        std::vector<std::uint8_t> buffer(65536);
        std::deque<std::pair<std::vector<std::uint8_t>, int>> held; // datagram, later ones still to pass
        std::minstd_rand random(7);
        unsigned long count = 0;
        while (!ending_) {
            pollfd wait{in_, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(in_, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                continue;
            Impairment now;
            {
                std::lock_guard hold(lock_);
                now = impairment_;
            }
            ++count;
            ++seen_;
            std::vector<std::uint8_t> datagram(buffer.begin(), buffer.begin() + got);
            if (now.loss_percent > 0 && int(random() % 100) < now.loss_percent) {
                ++dropped_;
                continue;
            }
            if (now.cut && count % 7 == 0)
                datagram.resize(datagram.size() / 2);
            if (now.reorder_by > 0 && count % 10 == 0) {
                held.emplace_back(std::move(datagram), now.reorder_by);
                continue;
            }
            forward(datagram);
            if (now.duplicate && count % 5 == 0)
                forward(datagram);
            for (auto& [waiting, left] : held)
                --left;
            while (!held.empty() && held.front().second <= 0) {
                forward(held.front().first);
                held.pop_front();
            }
        }
    }
    void forward(const std::vector<std::uint8_t>& datagram)
    {
        send_to_loopback(in_, target_, datagram.data(), datagram.size());
        ++passed_;
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int in_ = -1;
    std::mutex lock_;
    Impairment impairment_;
    std::atomic<bool> ending_{false};
    std::atomic<unsigned long> seen_{0}, passed_{0}, dropped_{0};
    std::thread thread_;
};

} // namespace parlane_test
