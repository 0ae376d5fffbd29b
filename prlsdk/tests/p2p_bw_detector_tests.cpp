// The bandwidth detector against a scripted test server on loopback TCP, on the manual clock: the
// request's layout, the rates from the reply's time stamps and its arrival time, and the replies
// that fail the test.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "orvcl/sys/clock.h"
#include "prlsdk/p2p/P2PCEBwDetector.h"
#include "testing/prlsdk/CallServiceSupport.h"
#include "prlsdk/tests/p2p_test_support.h"

using namespace std::chrono_literals;

namespace {

enum class Reply { Echo, CloseAfterRequest, ZeroLength };

// A manual interval clock that tells a waiter when it was read.
class SignallingClock : public orvcl::sys::clock {
public:
    SignallingClock() { orvcl::sys::set_interval_clock(this); }
    ~SignallingClock() override { orvcl::sys::set_interval_clock(nullptr); }
    duration now() const override
    {
        std::lock_guard guard(m_lock);
        ++m_readings;
        m_read.notify_all();
        return m_now;
    }
    duration wait_slice(duration) const override { return std::chrono::milliseconds(1); }
    void advance(duration step)
    {
        std::lock_guard guard(m_lock);
        m_now += step;
    }
    unsigned long readings() const
    {
        std::lock_guard guard(m_lock);
        return m_readings;
    }
    bool waitReadAfter(unsigned long readings) const
    {
        std::unique_lock lock(m_lock);
        return m_read.wait_for(lock, p2p_test::s_bound, [&] { return m_readings > readings; });
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_read;
    mutable unsigned long m_readings = 0;
    duration m_now{0};
};

std::string be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
}

// Accepts one connection, reads the whole request, and answers as scripted. An echo carries time
// stamps 0.5 s apart, and its body leaves only once the detector has read the clock after the
// first 44 bytes, 250 ms of the manual clock later.
class BandwidthServer {
public:
    BandwidthServer(Reply reply, SignallingClock& clock) : m_reply(reply), m_clock(clock)
    {
        port = p2p_test::bindLoopback(m_listener);
        ::listen(m_listener, 1);
        m_thread = std::thread([this] { serve(); });
    }
    ~BandwidthServer()
    {
        finish();
        ::close(m_listener);
    }
    // The request as it arrived, once the server is done.
    const std::string& finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        return request;
    }
    unsigned short port = 0;

private:
    void serve()
    {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        char buffer[65536];
        while (request.size() < 20 || request.size() < 20u + 1024u * (std::uint8_t(request[2]) << 8 | std::uint8_t(request[3]))) {
            pollfd r{fd, POLLIN, 0};
            if (::poll(&r, 1, 10000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        if (m_reply != Reply::CloseAfterRequest) {
            const std::uint16_t blocks = m_reply == Reply::ZeroLength ? 0 : 124;
            std::string head = std::string{char(0x91), 0x0C, char(blocks >> 8), char(blocks & 255)} + std::string(16, '\0');
            head += std::string{0x10, 0x0A, 0, 8} + be32(100) + be32(250000);
            head += std::string{0x10, 0x0B, 0, 8} + be32(100) + be32(750000);
            const unsigned long before = m_clock.readings();
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            m_clock.waitReadAfter(before); // the detector took the time after the first 44 bytes
            m_clock.advance(250ms);
            const std::string body(blocks ? blocks * 1024u - 24u : 0u, '\0');
            ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    std::string request;
    Reply m_reply;
    SignallingClock& m_clock;
    int m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    std::thread m_thread;
};

class Result : public IP2PCEBwDetectorCB {
public:
    void onBWDetected(unsigned down, unsigned up, const bool& success) override
    {
        std::lock_guard guard(m_lock);
        download = down, upload = up, ok = success, reported = true;
        m_changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, p2p_test::s_bound, [&] { return reported; });
    }
    unsigned download = 0, upload = 0;
    bool ok = false, reported = false;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

} // namespace

TEST(BwDetector, MeasuresBothRatesFromTheEcho)
{
    struct Case {
        const char* name;
        Reply reply;
        bool ok;
    } cases[] = {
        {"echo", Reply::Echo, true},
        {"server closes after the request", Reply::CloseAfterRequest, false},
        {"reply length of zero blocks", Reply::ZeroLength, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignallingClock clock;
        Result result;
        P2PCEBwDetector detector;
        ASSERT_EQ(detector.packetSize(), 124);
        {
            BandwidthServer server(c.reply, clock);
            ASSERT_TRUE(detector.detect(&result, "127.0.0.1", server.port));
            clock.advance(10ms); // the start timer
            ASSERT_TRUE(result.wait());
            detector.close();
            const std::string& request = server.finish();
            // 20 + 4 + 123 x 1024 + 1020: header, attribute header and 124 KiB less its 4 bytes.
            ASSERT_EQ(request.size(), 126996u);
            EXPECT_EQ(request.substr(0, 4), std::string("\x90\x0c\x00\x7c", 4));
            EXPECT_EQ(request.substr(20, 4), std::string("\x00\x13\x00\x7b", 4));
        }
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.upload, c.ok ? 2031u : 0u);
        EXPECT_EQ(result.download, c.ok ? 4063u : 0u);
    }
}

TEST(BwDetector, RatesNeedPositiveIntervalsAndDoNotOverflow)
{
    unsigned download = 1, upload = 1;
    EXPECT_FALSE(P2PCEBwDetector::rates(124, 0, 250, download, upload));
    EXPECT_EQ(download + upload, 0u);
    EXPECT_FALSE(P2PCEBwDetector::rates(124, 500000, 0, download, upload));
    ASSERT_TRUE(P2PCEBwDetector::rates(1024, 1000000, 1000, download, upload));
    EXPECT_EQ(upload, 8388u); // 1024 x 8192000 exceeds 32 bits
    EXPECT_EQ(download, 8388u);
}

TEST(BwDetector, ThePacketSizeSettingIsKeptToOneToOneThousandTwentyFourKiB)
{
    const struct {
        int setting;
        std::uint16_t size;
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {500, 500}, {1024, 1024}, {1025, 1024}, {70000, 1024}};
    call_service_test::ScratchSettings settings;
    EXPECT_EQ(P2PCEBwDetector().packetSize(), P2PCEBwDetector::s_defaultPacketSize);
    for (const auto& c : cases) {
        settings.set("BwTestPacketSize", c.setting);
        EXPECT_EQ(P2PCEBwDetector().packetSize(), c.size) << c.setting;
    }
}

TEST(BwDetector, ReportsAFailedConnect)
{
    orvcl::sys::scoped_manual_clock clock;
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    const std::uint16_t port = p2p_test::bindLoopback(probe);
    ::close(probe); // nothing listens there now
    Result result;
    P2PCEBwDetector detector;
    ASSERT_TRUE(detector.detect(&result, "127.0.0.1", port));
    clock.advance(10ms);
    ASSERT_TRUE(result.wait());
    EXPECT_FALSE(result.ok);
    detector.close();
}
