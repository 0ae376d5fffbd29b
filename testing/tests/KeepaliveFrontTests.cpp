// The keep-alive front before the demo's proxy passes SIP messages and bytes both ways whole and
// in order, keeps the pinhole keep-alive requests, drops a client whose stream is not SIP, and
// serves every other link while one client reads nothing.
#include <gtest/gtest.h>

#include "testing/prlsdk/KeepaliveFront.h"

#include <future>
#include <memory>
#include <string>

namespace {

using signalling_test::KeepaliveFront;
using signalling_test::SipStreamSplitter;

std::string const keepalive = "ZARAVORUD sip:alice@127.0.0.1:5060;transport=tcp SIP/2.0\r\nContent-Length: 0\r\n\r\n";
std::string const options = "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK1\r\n"
                            "Content-Length: 4\r\n\r\nbody";
std::string const compact = "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\nl : 2\r\n\r\nhi";

TEST(SipStreamSplitter, PassesMessagesAndKeepsKeepalivesInAnyCut)
{
    struct Case {
        char const* name;
        std::string stream, passed;
    };
    for (Case const& c : std::initializer_list<Case>{
             {"keep-alive alone", keepalive, ""},
             {"around a keep-alive", options + keepalive + compact, options + compact},
             {"pings between messages", "\r\n\r\n" + keepalive + "\r\n" + options, "\r\n\r\n\r\n" + options},
             {"a keep-alive's name inside a body", "INFO sip:b SIP/2.0\r\nContent-Length: 10\r\n\r\nZARAVORUD ",
              "INFO sip:b SIP/2.0\r\nContent-Length: 10\r\n\r\nZARAVORUD "},
         }) {
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
            SipStreamSplitter split;
            std::string out;
            split.add(c.stream.data(), cut);
            EXPECT_TRUE(split.take(out)) << c.name;
            split.add(c.stream.data() + cut, c.stream.size() - cut);
            EXPECT_TRUE(split.take(out)) << c.name;
            EXPECT_EQ(out, c.passed) << c.name << " cut at " << cut;
        }
    }
}

TEST(SipStreamSplitter, RefusesAStreamThatIsNotBoundedSip)
{
    for (std::string const& stream : {std::string("INVITE sip:b SIP/2.0\r\nContent-Length: x\r\n\r\n"),
                                      std::string("INVITE sip:b SIP/2.0\r\nContent-Length: -1\r\n\r\n"),
                                      std::string("INVITE sip:b SIP/2.0\r\nContent-Length: 99999999999\r\n\r\n"),
                                      std::string(SipStreamSplitter::maxHead + 1, 'a')}) {
        SipStreamSplitter split;
        std::string out;
        split.add(stream.data(), stream.size());
        EXPECT_FALSE(split.take(out)) << stream.substr(0, 60);
    }
}

// A loopback TCP socket: a listener on a port of the system's choice, or one connected to a port.
int listener(int& port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}
int connected(int port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}
// Reads until the text has come or the other end is quiet for 5 s or closes; what came.
std::string readFor(int fd, std::size_t size)
{
    std::string got;
    char buffer[4096];
    pollfd wait{fd, POLLIN, 0};
    while (got.size() < size && ::poll(&wait, 1, 5000) == 1) {
        ssize_t const n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}
// Whether the other end closed the socket within 5 s.
bool closedByPeer(int fd)
{
    pollfd wait{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&wait, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) == 0;
}

TEST(KeepaliveFront, CarriesBothWaysWithoutTheKeepalivesAndEndsALinkOnBadInput)
{
    int proxyPort = 0;
    int const proxy = listener(proxyPort);
    ASSERT_GE(proxy, 0);
    KeepaliveFront front(proxyPort);
    ASSERT_NE(front.port(), 0);

    int const client = connected(front.port());
    ASSERT_GE(client, 0);
    std::string const sent = keepalive + options + keepalive + compact;
    ASSERT_EQ(::send(client, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
    int const upstream = ::accept4(proxy, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(upstream, 0);
    EXPECT_EQ(readFor(upstream, options.size() + compact.size()), options + compact);
    std::string const reply = "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(::send(upstream, reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
    EXPECT_EQ(readFor(client, reply.size()), reply);

    std::string const bad = "INVITE sip:b SIP/2.0\r\nContent-Length: many\r\n\r\n";
    ASSERT_EQ(::send(client, bad.data(), bad.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bad.size()));
    EXPECT_TRUE(closedByPeer(upstream));
    EXPECT_TRUE(closedByPeer(client));
    for (int fd : {client, upstream, proxy})
        ::close(fd);
}

// A client that sent one request and reads nothing, and its link's proxy end, which has written
// to it until the front and the sockets between take no more for half a second.
std::pair<int, int> floodedClient(int frontPort, int proxy)
{
    int const deaf = connected(frontPort);
    if (deaf < 0 || ::send(deaf, options.data(), options.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(options.size()))
        return {deaf, -1};
    int const upstream = ::accept4(proxy, nullptr, nullptr, SOCK_CLOEXEC);
    if (upstream < 0 || readFor(upstream, options.size()) != options)
        return {deaf, upstream};
    ::fcntl(upstream, F_SETFL, ::fcntl(upstream, F_GETFL) | O_NONBLOCK);
    std::string const chunk(65536, 'x');
    pollfd wait{upstream, POLLOUT, 0};
    for (;;) {
        if (::send(upstream, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || ::poll(&wait, 1, 500) != 1)
            return {deaf, upstream};
    }
}

TEST(KeepaliveFront, AClientThatReadsNothingHoldsUpNoOtherLinkAndIsClosedOnceItStalls)
{
    int proxyPort = 0;
    int const proxy = listener(proxyPort);
    ASSERT_GE(proxy, 0);
    auto front = std::make_unique<KeepaliveFront>(proxyPort, std::chrono::seconds(2));
    ASSERT_NE(front->port(), 0);
    auto const [deaf, deafUpstream] = floodedClient(front->port(), proxy);
    ASSERT_GE(deafUpstream, 0);

    // Another client's request and its answer pass meanwhile.
    int const client = connected(front->port());
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, compact.data(), compact.size(), MSG_NOSIGNAL), static_cast<ssize_t>(compact.size()));
    int const upstream = ::accept4(proxy, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(upstream, 0);
    EXPECT_EQ(readFor(upstream, compact.size()), compact);
    std::string const reply = "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(::send(upstream, reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
    EXPECT_EQ(readFor(client, reply.size()), reply);

    // The stalled link is closed once its way has stayed full (towards the proxy a reset, as the
    // front leaves the flood unread).
    pollfd closing{deafUpstream, POLLIN, 0};
    ASSERT_EQ(::poll(&closing, 1, 5000), 1);
    char byte = 0;
    EXPECT_LE(::recv(deafUpstream, &byte, 1, 0), 0);

    // The front ends while another such client holds its link full.
    auto const [second, secondUpstream] = floodedClient(front->port(), proxy);
    ASSERT_GE(secondUpstream, 0);
    std::promise<void> ended;
    auto done = ended.get_future();
    std::thread([front = std::move(front), ended = std::move(ended)]() mutable {
        front.reset();
        ended.set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    for (int fd : {deaf, deafUpstream, client, upstream, second, secondUpstream, proxy})
        ::close(fd);
}

} // namespace
