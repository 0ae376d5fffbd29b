// UDP relays on loopback that impair what passes: they drop a share of the datagrams, hold one
// back behind a number of later ones, send some twice or cut them short, as the test sets it (at
// any time, from any thread), each flow after a fixed seed. ImpairmentRelay carries one
// direction to a target port; CallRelay stands between two ends both ways.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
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

// What becomes of datagrams passing under an impairment.
struct Impairment {
    int loss_percent = 0;    // datagrams dropped, after the flow's seeded pattern
    int reorder_by = 0;      // every tenth datagram is held back behind this many later ones
    bool duplicate = false;  // every fifth datagram goes twice
    bool cut = false;        // every seventh datagram loses its second half
};

// One flow's impairment: each datagram in, the datagrams to send now out.
class ImpairedFlow {
public:
    using Datagram = std::vector<std::uint8_t>;

    std::vector<Datagram> pass(Datagram datagram, const Impairment& now)
    {
        std::vector<Datagram> out;
        ++count_;
        if (now.loss_percent > 0 && int(random_() % 100) < now.loss_percent) {
            ++dropped_;
            return out;
        }
        if (now.cut && count_ % 7 == 0)
            datagram.resize(datagram.size() / 2);
        if (now.reorder_by > 0 && count_ % 10 == 0) {
            held_.emplace_back(std::move(datagram), now.reorder_by);
            return out;
        }
        out.push_back(datagram);
        if (now.duplicate && count_ % 5 == 0)
            out.push_back(datagram);
        for (auto& [waiting, left] : held_)
            --left;
        while (!held_.empty() && held_.front().second <= 0) {
            out.push_back(std::move(held_.front().first));
            held_.pop_front();
        }
        return out;
    }
    unsigned long dropped() const { return dropped_; }

private:
    std::minstd_rand random_{7};
    unsigned long count_ = 0, dropped_ = 0;
    std::deque<std::pair<Datagram, int>> held_; // datagram, later ones still to pass
};

// The impairment a relay applies, set by the test from any thread.
class ImpairmentSetting {
public:
    void set(const Impairment& impairment)
    {
        std::lock_guard hold(lock_);
        impairment_ = impairment;
    }
    Impairment get()
    {
        std::lock_guard hold(lock_);
        return impairment_;
    }

private:
    std::mutex lock_;
    Impairment impairment_;
};

// Datagrams sent to port() go on to the target port.
class ImpairmentRelay {
public:
    using Impairment = parlane_test::Impairment;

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
    void set(const Impairment& impairment) { setting_.set(impairment); }
    unsigned long seen() const { return seen_; }     // datagrams that came in
    unsigned long passed() const { return passed_; } // datagrams that went on, copies included
    unsigned long dropped() const { return dropped_; }

private:
    void run()
    {
        std::vector<std::uint8_t> buffer(65536);
        ImpairedFlow flow;
        while (!ending_) {
            pollfd wait{in_, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(in_, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                continue;
            ++seen_;
            for (const auto& datagram : flow.pass({buffer.begin(), buffer.begin() + got}, setting_.get())) {
                send_to_loopback(in_, target_, datagram.data(), datagram.size());
                ++passed_;
            }
            dropped_ = flow.dropped();
        }
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int in_ = -1;
    ImpairmentSetting setting_;
    std::atomic<bool> ending_{false};
    std::atomic<unsigned long> seen_{0}, passed_{0}, dropped_{0};
    std::thread thread_;
};

// Stands between two ends on loopback in both directions, as a network address translator would:
// for each port of an end that the other end is told of, the relay holds a port of its own that
// stands in for it. A datagram from an end's port arriving at the stand-in of another goes on to
// that port from the sender's own stand-in, so each end sees only the relay's ports, and every
// reply finds its way back. Datagrams from ports that have no stand-in are dropped. Each stand-in
// impairs what goes on to the port it stands for as a flow of its own.
class CallRelay {
public:
    CallRelay() { thread_ = std::thread([this] { run(); }); }
    ~CallRelay()
    {
        ending_ = true;
        thread_.join();
        for (const auto& [port, stand_in] : stand_ins_)
            ::close(stand_in.fd);
    }
    CallRelay(const CallRelay&) = delete;
    CallRelay& operator=(const CallRelay&) = delete;

    // The relay's port that stands in for the end's port, made on the first ask; 0 when no
    // socket could be had.
    std::uint16_t stand_in(std::uint16_t end)
    {
        std::lock_guard hold(lock_);
        auto found = stand_ins_.find(end);
        if (found == stand_ins_.end()) {
            StandIn made;
            made.fd = loopback_udp_socket(made.port);
            if (made.fd < 0)
                return 0;
            found = stand_ins_.emplace(end, std::move(made)).first;
        }
        return found->second.port;
    }
    void set(const Impairment& impairment) { setting_.set(impairment); }
    unsigned long passed() const { return passed_; }
    unsigned long dropped() const { return dropped_; }

private:
    struct StandIn {
        int fd = -1;
        std::uint16_t port = 0;
        ImpairedFlow flow; // towards the end it stands in for
    };

    void run()
    {
        std::vector<std::uint8_t> buffer(65536);
        while (!ending_) {
            std::vector<pollfd> waits;
            std::vector<std::uint16_t> ends;
            {
                std::lock_guard hold(lock_);
                for (const auto& [end, stand_in] : stand_ins_) {
                    waits.push_back({stand_in.fd, POLLIN, 0});
                    ends.push_back(end);
                }
            }
            if (waits.empty() || ::poll(waits.data(), waits.size(), 20) <= 0) {
                if (waits.empty())
                    ::poll(nullptr, 0, 20);
                continue;
            }
            for (size_t i = 0; i < waits.size(); ++i) {
                if (!(waits[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got = ::recvfrom(waits[i].fd, buffer.data(), buffer.size(), 0,
                                               reinterpret_cast<sockaddr*>(&from), &length);
                if (got > 0)
                    relay(ends[i], ntohs(from.sin_port), {buffer.begin(), buffer.begin() + got});
            }
        }
    }
    void relay(std::uint16_t to, std::uint16_t from, ImpairedFlow::Datagram datagram)
    {
        std::lock_guard hold(lock_);
        const auto sender = stand_ins_.find(from);
        if (sender == stand_ins_.end())
            return;
        auto& receiver = stand_ins_.at(to);
        for (const auto& out : receiver.flow.pass(std::move(datagram), setting_.get())) {
            send_to_loopback(sender->second.fd, to, out.data(), out.size());
            ++passed_;
        }
        unsigned long dropped = 0;
        for (const auto& [end, stand_in] : stand_ins_)
            dropped += stand_in.flow.dropped();
        dropped_ = dropped;
    }

    std::mutex lock_;
    std::map<std::uint16_t, StandIn> stand_ins_; // by the end's port
    ImpairmentSetting setting_;
    std::atomic<bool> ending_{false};
    std::atomic<unsigned long> passed_{0}, dropped_{0};
    std::thread thread_;
};

} // namespace parlane_test
