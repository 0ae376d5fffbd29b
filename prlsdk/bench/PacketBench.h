#pragma once
// What the packet path benchmarks share: a count of arrivals, a bare UDP socket pair driven by a
// poll loop (the peer that a packet path is measured beside), and the two measurements: 172-byte
// packets sent in windows, each window waited for, and the one-way time of single packets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace packet_bench {

using Clock = std::chrono::steady_clock;
constexpr int s_packet = 172;
constexpr auto s_bound = std::chrono::seconds(5);

// Counts what arrives and when the last one did.
class Arrivals {
public:
    void arrived()
    {
        const auto now = Clock::now();
        std::lock_guard guard(lock_);
        ++count_;
        at_ = now;
        changed_.notify_all();
    }
    // Waits (bounded) until total have arrived; the time of the last arrival, or none.
    std::optional<Clock::time_point> waitFor(long total, Clock::duration bound = s_bound)
    {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, bound, [&] { return count_ >= total; }))
            return std::nullopt;
        return at_;
    }
    long count()
    {
        std::lock_guard guard(lock_);
        return count_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    long count_ = 0;
    Clock::time_point at_;
};

// Two plain UDP sockets with the given buffer sizes and a poll loop on the receiving one.
class BarePair {
public:
    explicit BarePair(int bufferSize)
    {
        for (int* fd : {&sender_, &receiver_}) {
            *fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            ::setsockopt(*fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
            ::setsockopt(*fd, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(receiver_, reinterpret_cast<sockaddr*>(&address), &length);
        ::connect(sender_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        loop_ = std::thread([this] {
            char buffer[2048];
            while (!stop_) {
                pollfd entry{receiver_, POLLIN, 0};
                if (::poll(&entry, 1, 100) != 1)
                    continue;
                if (::recv(receiver_, buffer, sizeof buffer, 0) > 0)
                    arrivals_.arrived();
            }
        });
    }
    ~BarePair()
    {
        stop_ = true;
        loop_.join();
        ::close(sender_);
        ::close(receiver_);
    }
    BarePair(const BarePair&) = delete;
    BarePair& operator=(const BarePair&) = delete;

    void send(const char* bytes) { ::send(sender_, bytes, s_packet, 0); }
    Arrivals& arrivals() { return arrivals_; }

private:
    int sender_ = -1, receiver_ = -1;
    std::atomic<bool> stop_{false};
    std::thread loop_;
    Arrivals arrivals_;
};

// Sends windows of packets, waiting for each window to arrive; false when one was lost.
template <class Send>
bool sendWindows(Arrivals& arrivals, Send send, int window, int windows)
{
    const std::vector<char> packet(s_packet, '\x80');
    long total = arrivals.count();
    for (int w = 0; w < windows; ++w) {
        for (int i = 0; i < window; ++i)
            send(packet.data());
        total += window;
        if (!arrivals.waitFor(total))
            return false;
    }
    return true;
}

// The one-way times in microseconds of packets sent one at a time, sorted; empty when one was lost.
template <class Send>
std::vector<double> oneWayTimes(Arrivals& arrivals, Send send, int count)
{
    const std::vector<char> packet(s_packet, '\x80');
    std::vector<double> samples;
    long total = arrivals.count();
    for (int i = 0; i < count; ++i) {
        const auto sentAt = Clock::now();
        send(packet.data());
        const auto at = arrivals.waitFor(++total);
        if (!at)
            return {};
        samples.push_back(std::chrono::duration<double, std::micro>(*at - sentAt).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples;
}

inline double median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }
inline double percentile99(const std::vector<double>& sorted) { return sorted[sorted.size() * 99 / 100]; }

} // namespace packet_bench
