// The embedded HTTP server with 1,000 connections left half-open and 100 clients that do not read
// what they asked for: a normal request is still answered within a second, the idle ones are
// dropped on the idle time, and what they held is returned.

#include "kalo/tests/NyxHTTPServerFixture.h"
#include "kalo/tests/soak/SoakTest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using net_test::pumpUntil;

// A plain, non-blocking loopback socket to the port; a small receive buffer makes a slow reader.
int connectTo(int port, int receiveBuffer = 0)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (receiveBuffer)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// Writes the text once the connection is up, letting the run loop turn meanwhile.
bool sendWhenConnected(int fd, std::string const& text)
{
    std::size_t sent = 0;
    return pumpUntil([&] {
        ssize_t const n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        return sent == text.size();
    });
}

class KALOHttpServerSoak : public soak::SoakTest {
protected:
    void SetUp() override
    {
        SoakTest::SetUp();
        listener.reset(new http_server_test::Listener);  // its events go to the run loop started above
        ASSERT_TRUE(listener->listen());
        listener->delegate->files["/small"] = "hello";
        listener->delegate->files["/big"] = std::string(256 * 1024, 'b');
    }
    void TearDown() override
    {
        for (int fd : clients)
            ::close(fd);
        listener.reset();
        SoakTest::TearDown();
    }

    // A normal request's whole answer, and how long it took in real time.
    std::string normalRequest(std::chrono::milliseconds& took)
    {
        auto const start = std::chrono::steady_clock::now();
        int const fd = connectTo(listener->port);
        std::string answer;
        EXPECT_TRUE(sendWhenConnected(fd, "GET /small HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_TRUE(pumpUntil([&] {
            char buffer[4096];
            ssize_t const n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
            return n == 0 || (n < 0 && errno != EAGAIN);
        }));
        ::close(fd);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return answer;
    }
    std::size_t openInstances()
    {
        std::erase_if(listener->instances, [](auto const& instance) { return !instance->connection()->isConnected(); });
        return listener->instances.size();
    }

    NyxSharedPtr<http_server_test::Listener> listener;
    std::vector<int> clients;
};

TEST_F(KALOHttpServerSoak, HalfOpenAndSlowReadingClientsDoNotHoldUpANormalRequest)
{
    std::chrono::milliseconds took{};
    std::string const first = normalRequest(took);
    ASSERT_NE(first.find("hello"), std::string::npos) << first;
    settle();
    openInstances();
    std::size_t const objectsBefore = NyxLeakCheck::liveObjects();
    long const rssBefore = soak::residentKiB();

    constexpr int halfOpen = 1000, slowReaders = 100;
    for (int i = 0; i < halfOpen; ++i) {
        clients.push_back(connectTo(listener->port));
        ASSERT_TRUE(sendWhenConnected(clients.back(), "GET /small HTTP/1.1\r\nHo"));
        if (i % 2)
            ::shutdown(clients.back(), SHUT_WR);  // and no more will come
    }
    for (int i = 0; i < slowReaders; ++i) {
        clients.push_back(connectTo(listener->port, 4096));
        ASSERT_TRUE(sendWhenConnected(clients.back(), "GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    ASSERT_TRUE(pumpUntil([&] { return listener->accepted >= 1 + halfOpen + slowReaders; }, 20s));
    settle();
    long const rssLoaded = soak::residentKiB();
    std::size_t const heldOpen = openInstances();

    std::string const answer = normalRequest(took);
    EXPECT_NE(answer.find("200"), std::string::npos);
    EXPECT_NE(answer.find("hello"), std::string::npos);
    EXPECT_LT(took, 1s) << "a normal request waited behind the idle ones";

    // The idle time passes on the clock: the server lets the silent and the stuck go, though
    // their clients never close.
    runUntil([&] { return openInstances() == 0; }, 40s, 1s);
    std::size_t const afterIdle = openInstances();
    for (int fd : clients)
        ::close(fd);
    clients.clear();
    settle();
    std::size_t const objectsAfter = NyxLeakCheck::liveObjects();
    long const rssAfter = soak::residentKiB();
    soak::Figures("embedded HTTP server")
        .add("half-open", halfOpen)
        .add("slow readers", slowReaders)
        .add("held open", static_cast<long>(heldOpen))
        .add("open after the idle time", static_cast<long>(afterIdle))
        .add("normal request ms", static_cast<long>(took.count()))
        .add("live objects before", static_cast<long>(objectsBefore))
        .add("live objects after", static_cast<long>(objectsAfter))
        .add("RSS loaded", std::to_string(rssLoaded) + " KiB")
        .rss(rssBefore, rssAfter);
    EXPECT_EQ(afterIdle, 0u);
    EXPECT_LE(objectsAfter, objectsBefore) << "what the clients held was not returned";
}

}  // namespace
