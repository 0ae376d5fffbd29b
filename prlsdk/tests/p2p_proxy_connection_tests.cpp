// The HTTP CONNECT and SOCKS connections, blocking and on a network manager: through Debian's
// danted and tinyproxy on loopback, and through scripted proxies that answer with malformed,
// refused and split replies.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvcl/tests/TestSupport.h"
#include "prlsdk/p2p/P2PCEHTTPSConnection.h"
#include "prlsdk/p2p/P2PCESOCKSConnection.h"
#include "prlsdk/tests/p2p_test_support.h"
#include "testing/HttpPeers.h"
#include "testing/socks/DantedServer.h"
#include "testing/socks/EchoServer.h"
#include "testing/socks/ScriptedSocksServer.h"

namespace sock = orvnet::socket;
using p2p_test::bytes;
using p2p_test::Recorder;
using socks_test::DantedServer;
using socks_test::EchoServer;
using socks_test::ScriptedSocksServer;

namespace {

// In milliseconds, and it bounds one wait, not a whole test: readUpTo starts a new wait of this
// length before each read.
constexpr sock::IntervalTime s_timeout = 5000;

std::uint16_t portOf(const std::string& address)
{
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

sock::NetAddr loopbackAddress(std::uint16_t port)
{
    // The address is a plain number with the first part of the dotted form in the highest byte,
    // and the port is given as its ordinary value; no byte swapping is done here.
    return sock::NetAddr{0x7f000001, port};
}

// Blocking: connect itself returns the outcome. Polled: connect only starts the handshake, and an
// event from the manager's poll thread tells how it ended.
enum class Mode { Blocking, Polled };

// Runs one proxy connection in either mode and tells whether the tunnel opened.
class ProxyRun {
public:
    explicit ProxyRun(Mode mode) : m_mode(mode) {}
    // Shuts the manager down while the recorder still exists. Members are destroyed in reverse
    // order, m_recorder before m_manager, so leaving this to the members would let the recorder go
    // first.
    ~ProxyRun() { m_manager.shutdown(); }

    // The connection is given pointers to this run's recorder and manager, so it has to be
    // destroyed before the run. The tests get this by declaring the run first and the connection
    // after it.
    template <class Connection>
    std::unique_ptr<Connection> make(std::uint16_t proxyPort)
    {
        // A connection leaves the manager's poll when it is destroyed.
        return std::make_unique<Connection>("127.0.0.1", proxyPort, &m_recorder, &m_manager);
    }

    // Connects to the destination port through the proxy; true once the tunnel is open.
    template <class Connection>
    bool open(Connection& connection, std::uint16_t destination)
    {
        bool ok = true;
        connection.connect(loopbackAddress(destination), m_mode == Mode::Polled, ok, s_timeout);
        // In blocking mode ok is already the final answer. In polled mode true only means that the
        // attempt is under way, while false means it failed at the start, so there is no outcome
        // left to wait for.
        if (m_mode == Mode::Blocking || !ok)
            return ok;
        // The outcome comes through the callback: connected, or closed.
        return m_recorder.waitForAny({PGE_Connected, PGE_Closed}) == PGE_Connected;
    }

    Recorder& recorder() { return m_recorder; }

private:
    Mode m_mode;
    // Declared before the recorder and used by each connection that make() builds, in blocking
    // mode too; there the outcome is taken from ok and not from an event.
    P2PCENetManager m_manager{1};
    Recorder m_recorder;
};

// What the tunnel carries to the owner, up to `size` bytes (bounded wait).
std::string readUpTo(P2PCEProxyConnection& connection, std::size_t size)
{
    // Hides the bytes() helper of p2p_test inside this function.
    std::string bytes;
    char buffer[256];
    // With size 0 the loop is not entered, so a case without tunnel data gets "" at once instead
    // of waiting for the time limit. A wait that runs out ends the loop too, and the caller then
    // compares a text that is too short.
    while (bytes.size() < size && connection.select(P2PCESocketImp_NSPR::Readable, s_timeout)) {
        // Asks for no more than is still missing: with size 6 and 4 bytes read, the next read
        // takes at most 2. Bytes beyond size stay unread, so a comparison with the result says
        // nothing about them.
        const int count = connection.read(buffer, static_cast<int>(std::min(sizeof buffer, size - bytes.size())));
        // A read that got nothing only because it would block goes round to select again;
        // otherwise the loop ends with what has arrived so far.
        if (count <= 0 && !P2PCESocketImp_NSPR::wouldBlock())
            break;
        if (count > 0)
            bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

// Sends the text through the open tunnel and reads what comes back.
std::string echo(P2PCEProxyConnection& connection, const std::string& text)
{
    // The failure comes back as a text that differs from what the tests send, so the caller's
    // comparison fails and its message shows which half of the exchange went wrong.
    if (!connection.writeFully(text.data(), static_cast<int>(text.size()), s_timeout))
        return "write failed";
    return readUpTo(connection, text.size());
}

const char* modeName(Mode mode)
{
    return mode == Mode::Blocking ? "blocking" : "polled";
}

} // namespace

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters and digits; connects is the outcome expected in both modes.
struct DantedCase {
    const char* name;
    P2PCESOCKSConnection::P2PCESOCKSVersion version;
    DantedServer::Authentication authentication;
    const char* user;
    const char* password;
    bool connects;
};

class SocksThroughDanted : public testing::TestWithParam<DantedCase> {};

TEST_P(SocksThroughDanted, HandshakesAndCarriesData)
{
    if (!DantedServer::installed())
        GTEST_SKIP() << "danted (Debian package dante-server) is not installed";
    const DantedCase& c = GetParam();
    DantedServer danted(c.authentication, PARLANE_SOCKS_TEST_USERS);
    ASSERT_TRUE(danted.running()) << "danted did not start";
    EchoServer target;
    // Both modes use the same proxy and echo server but a new run, so the wait for an outcome in
    // polled mode cannot be answered by an event recorded for an earlier connection.
    for (Mode mode : {Mode::Blocking, Mode::Polled}) {
        ProxyRun run(mode);
        auto socks = run.make<P2PCESOCKSConnection>(portOf(danted.address()));
        bool ok = true;
        socks->setSOCKSVersion(c.version);
        socks->setUsername(c.user, ok);
        socks->setPassword(c.password, ok);
        ASSERT_EQ(run.open(*socks, target.port()), c.connects) << modeName(mode);
        if (!c.connects) {
            EXPECT_FALSE(socks->isConnected());
            continue;
        }
        EXPECT_TRUE(socks->isConnected());
        // The remote end is the destination behind the proxy, not the proxy that the socket is
        // really connected to.
        EXPECT_EQ(socks->remoteConnectionString(), "127.0.0.1:" + std::to_string(target.port()));
        // rfind with start position 0 can match only at the front, which makes this a prefix test;
        // the local port is not known beforehand, so only the host is compared.
        EXPECT_EQ(socks->localConnectionString().rfind("127.0.0.1:", 0), 0u);
        EXPECT_EQ(echo(*socks, "through the proxy"), "through the proxy") << modeName(mode);
    }
}

// The rows that fail do so for different reasons: a wrong password is refused after it was sent,
// while without a user the client offers only "no authentication", which a server that demands a
// password does not accept.
INSTANTIATE_TEST_SUITE_P(
    Danted, SocksThroughDanted,
    testing::Values(
        DantedCase{"Version5", P2PCESOCKSConnection::SOCKS5, DantedServer::Authentication::None, "", "", true},
        DantedCase{"Version5Password", P2PCESOCKSConnection::SOCKS5, DantedServer::Authentication::Password,
                   socks_test::s_testUser, socks_test::s_testPassword, true},
        DantedCase{"Version5WrongPassword", P2PCESOCKSConnection::SOCKS5, DantedServer::Authentication::Password,
                   socks_test::s_testUser, "wrong", false},
        DantedCase{"Version5NoUserForPassword", P2PCESOCKSConnection::SOCKS5,
                   DantedServer::Authentication::Password, "", "", false},
        DantedCase{"Version4", P2PCESOCKSConnection::SOCKS4, DantedServer::Authentication::None, "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpConnectThroughTinyproxy, OpensTunnelsAndHonoursBasicAuthentication)
{
    peer_test::TempDir dir;
    EchoServer target;
    peer_test::TinyProxy open, guarded;
    if (!open.start(dir, {target.port()}) || !guarded.start(dir, {target.port()}, "tunnel-user", "tunnel-pass"))
        GTEST_SKIP() << "tinyproxy is not installed or did not start";
    struct Case {
        const char* name;
        int port;
        const char* user;
        const char* password;
        bool connects;
    };
    // Empty texts stand for a client without credentials: enough for the open proxy, refused by
    // the guarded one.
    const Case cases[] = {
        {"open proxy", open.port, "", "", true},
        {"right credentials", guarded.port, "tunnel-user", "tunnel-pass", true},
        {"wrong password", guarded.port, "tunnel-user", "nope", false},
        {"no credentials", guarded.port, "", "", false},
    };
    for (const auto& c : cases) {
        for (Mode mode : {Mode::Blocking, Mode::Polled}) {
            // Capturing begins before the credentials are set and ends with this pass, so the
            // checks below cover the setters, the handshake and the echo of this connection alone.
            orvcl_test::CapturedLog log;
            ProxyRun run(mode);
            auto http = run.make<P2PCEHTTPSConnection>(static_cast<std::uint16_t>(c.port));
            http->setUsername(c.user);
            http->setPassword(c.password);
            ASSERT_EQ(run.open(*http, target.port()), c.connects) << c.name << ", " << modeName(mode);
            if (c.connects) {
                EXPECT_EQ(http->httpsState(), mode == Mode::Blocking ? P2PCEHTTPSConnection::SyncConnected
                                                                     : P2PCEHTTPSConnection::AsyncConnected);
                EXPECT_EQ(echo(*http, "tunnelled"), "tunnelled") << c.name;
            }
            // Checked for refused tunnels as well as open ones. The encoded form is looked for
            // too, because Base64 can be turned back into the password by anyone who reads the
            // log.
            EXPECT_FALSE(log.contains("tunnel-pass")) << c.name;
            EXPECT_FALSE(log.contains("dHFdlwHiULGkEEC2kZRvftUsJHAea4I=")) << c.name; // the Basic credentials
        }
    }
}

TEST(HttpConnect, SendsTheRequestAsTheProxyExpectsIt)
{
    peer_test::TempDir dir;
    peer_test::ScriptedServer proxy;
    if (!proxy.start(dir, {"HTTP/1.0 200 Connection established\r\n\r\n"}))
        GTEST_SKIP() << "python3 is not installed";
    ProxyRun run(Mode::Blocking);
    auto http = run.make<P2PCEHTTPSConnection>(static_cast<std::uint16_t>(proxy.port));
    // Nothing has to listen on port 4321: the scripted proxy answers without connecting anywhere,
    // and the number only shows up in the request compared below.
    ASSERT_TRUE(run.open(*http, 4321));
    EXPECT_EQ(http->httpsState(), P2PCEHTTPSConnection::SyncConnected);
    EXPECT_FALSE(http->isConnected()); // a blocking tunnel keeps the connection strings empty
    EXPECT_EQ(http->remoteConnectionString(), "");
    // The whole text is compared, so the order of the headers counts too. No user was set, hence
    // no Proxy-Authorization line; the port stands in the CONNECT line but not in Host.
    EXPECT_EQ(proxy.received(),
              "CONNECT 127.0.0.1:4321 HTTP/1.0\r\nUser-Agent: Mozilla/4.0\r\nHost: 127.0.0.1\r\n"
              "Content-Length: 0\r\nProxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n\r\n");
}

TEST(HttpConnect, ReadsRepliesAsTheyComeAndTakesNoTunnelBytes)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool connects;
        std::string tunnel; // bytes the owner reads after the tunnel opened
    };
    // The first row cuts the reply inside the status code ("20", then "0 OK") and again before the
    // final line break, which arrives together with "TUNNEL". The row with 407 and a later 200
    // fails a client that searches the line for "200" instead of reading the code in its place.
    const Case cases[] = {
        {"split reply with tunnel bytes behind it", {"HTTP/1.0 20", "0 OK\r\n", "\r\nTUNNEL"}, true, "TUNNEL"},
        {"reply ending with two line feeds", {"HTTP/1.1 200 OK\nVia: x\n\nabc"}, true, "abc"},
        {"proxy authentication required", {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}, false, ""},
        {"200 only later on the status line", {"HTTP/1.0 407 Denied 200\r\n\r\n"}, false, ""},
        {"no status line", {"\r\n\r\n"}, false, ""},
        {"header longer than the reply buffer", {std::string(3000, 'h')}, false, ""},
        {"proxy closes mid-header", {"HTTP/1.0 200 OK\r\n"}, false, ""},
    };
    for (const auto& c : cases) {
        for (Mode mode : {Mode::Blocking, Mode::Polled}) {
            peer_test::TempDir dir;
            peer_test::ScriptedServer proxy;
            if (!proxy.start(dir, c.pieces))
                GTEST_SKIP() << "python3 is not installed";
            ProxyRun run(mode);
            auto http = run.make<P2PCEHTTPSConnection>(static_cast<std::uint16_t>(proxy.port));
            ASSERT_EQ(run.open(*http, 4321), c.connects) << c.name << ", " << modeName(mode);
            if (!c.connects) {
                // A polled connection tells of its failure before it shuts down.
                if (mode == Mode::Blocking) {
                    EXPECT_EQ(http->httpsState(), P2PCEHTTPSConnection::Idle) << c.name;
                }
                EXPECT_FALSE(http->isConnected());
                continue;
            }
            // If the handshake had read past the blank line, the first tunnel bytes would be
            // missing here, and readUpTo would run into its time limit and return a shorter text.
            EXPECT_EQ(readUpTo(*http, c.tunnel.size()), c.tunnel) << c.name << ", " << modeName(mode);
        }
    }
}

TEST(HttpConnect, RefusesMissingProxyDetailsWithoutTouchingTheNetwork)
{
    P2PCENetManager manager(1);
    // One pair lacks the port, the other the host. The first names its type, and the braces of the
    // second are converted to it.
    for (auto [host, port] : {std::pair<const char*, std::uint16_t>{"127.0.0.1", 0}, {"", 8080}}) {
        P2PCEHTTPSConnection http(host, port, nullptr, &manager);
        bool ok = true;
        http.connect(loopbackAddress(80), false, ok, s_timeout);
        EXPECT_FALSE(ok);
        // No socket was created, so the refusal came from checking the details and not from a
        // failed connection attempt.
        EXPECT_EQ(http.rawSocket(), nullptr);
    }
    manager.shutdown();
}

// A scripted SOCKS proxy: the bytes it expects, in order, and the replies it gives, in pieces.
struct SocksStep {
    // The exact length of the client's next message. A SOCKS5 greeting has 3 bytes without a user
    // and 4 with one; the login for "me" and "pw" has 1 + 1 + 2 + 1 + 2 = 7; a connect request to
    // an IPv4 address has 10.
    std::size_t expect;
    std::string reply;
    std::size_t piece = 0; // 0 sends the reply whole
};

struct ScriptedSocksCase {
    const char* name;
    P2PCESOCKSConnection::P2PCESOCKSVersion version;
    // Decides what the greeting offers: empty gives {5, 1, 0}, one method without authentication;
    // a user gives {5, 2, 0, 2}, which adds the password method.
    const char* user;
    std::vector<SocksStep> steps;
    bool connects;
    std::string tunnel;              // bytes that follow the last reply and reach the owner
    std::vector<std::string> sent;   // what the proxy received, step by step
};

// Version 5, command connect, a reserved zero, address type 1 for IPv4, the four address bytes and
// the port with its high byte first: 0x10E1 is 4321.
const std::string s_connect5 = bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x10, 0xE1}); // to 127.0.0.1:4321
const std::string s_granted5 = bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x30, 0x39});

class SocksScripted : public testing::TestWithParam<ScriptedSocksCase> {};

TEST_P(SocksScripted, FollowsTheProxysReplies)
{
    const auto& c = GetParam();
    for (Mode mode : {Mode::Blocking, Mode::Polled}) {
        ScriptedSocksServer proxy([&](ScriptedSocksServer::Session& session) {
            for (const auto& step : c.steps) {
                // A message that stays too short means the client gave up; the script stops there
                // instead of answering a request that was never completed.
                if (session.expect(step.expect).size() < step.expect)
                    return;
                session.reply(step.reply, step.piece);
            }
        });
        ProxyRun run(mode);
        auto socks = run.make<P2PCESOCKSConnection>(portOf(proxy.address()));
        bool ok = true;
        socks->setSOCKSVersion(c.version);
        socks->setUsername(c.user, ok);
        // Set in each case, even without a user; the expected greeting {5, 1, 0} then shows that a
        // password alone does not make the client offer the password method.
        socks->setPassword("pw", ok);
        ASSERT_EQ(run.open(*socks, 4321), c.connects) << modeName(mode);
        if (c.connects) {
            EXPECT_EQ(readUpTo(*socks, c.tunnel.size()), c.tunnel) << modeName(mode);
        } else {
            if (mode == Mode::Blocking) {
                EXPECT_EQ(socks->socksState(), P2PCESOCKSConnection::Idle);
            }
            EXPECT_FALSE(socks->isConnected());
        }
        socks->shutdown(); // lets the proxy's session end
        std::vector<std::string> sent = proxy.received();
        // A step whose client had already left can record an empty message. Such entries are
        // dropped at the end only; an empty one between two real messages would still fail the
        // comparison.
        while (!sent.empty() && sent.back().empty())
            sent.pop_back();
        EXPECT_EQ(sent, c.sent) << modeName(mode);
    }
}

// The length of a SOCKS5 reply depends on its address type: 10 bytes for IPv4, 4 + 16 + 2 = 22 for
// IPv6, and for the name "proxy.lan" 4 + 1 + 9 + 2 = 16. A client that took 10 for granted would
// hand the rest to the owner as tunnel data, which the "TAIL" and "X" rows catch. In version 4 the
// second byte decides: 0x5A grants, 0x5B rejects.
INSTANTIATE_TEST_SUITE_P(
    Table, SocksScripted,
    testing::Values(
        ScriptedSocksCase{"Version5RepliesByteByByte", P2PCESOCKSConnection::SOCKS5, "",
                          {{3, bytes({5, 0}), 1}, {10, s_granted5 + "DATA", 1}}, true, "DATA",
                          {bytes({5, 1, 0}), s_connect5}},
        ScriptedSocksCase{"Version5WithPassword", P2PCESOCKSConnection::SOCKS5, "me",
                          {{4, bytes({5, 2})}, {7, bytes({1, 0})}, {10, s_granted5}}, true, "",
                          {bytes({5, 2, 0, 2}), bytes({1, 2}) + "me" + bytes({2}) + "pw", s_connect5}},
        ScriptedSocksCase{"Version5UserButNoAuthenticationAsked", P2PCESOCKSConnection::SOCKS5, "me",
                          {{4, bytes({5, 0})}, {10, s_granted5}}, true, "", {bytes({5, 2, 0, 2}), s_connect5}},
        ScriptedSocksCase{"Version5BoundNameOfItsOwnLength", P2PCESOCKSConnection::SOCKS5, "",
                          {{3, bytes({5, 0})}, {10, bytes({5, 0, 0, 3, 9}) + "proxy.lan" + bytes({0, 80}) + "TAIL", 3}},
                          true, "TAIL", {bytes({5, 1, 0}), s_connect5}},
        ScriptedSocksCase{"Version5BoundIPv6Address", P2PCESOCKSConnection::SOCKS5, "",
                          {{3, bytes({5, 0})}, {10, bytes({5, 0, 0, 4}) + std::string(16, '\1') + bytes({0, 80}) + "X"}},
                          true, "X", {bytes({5, 1, 0}), s_connect5}},
        ScriptedSocksCase{"Version5UnknownAddressType", P2PCESOCKSConnection::SOCKS5, "",
                          {{3, bytes({5, 0})}, {10, bytes({5, 0, 0, 7, 1, 2, 3, 4, 5, 6})}}, false, "",
                          {bytes({5, 1, 0}), s_connect5}},
        ScriptedSocksCase{"Version5NoAcceptableMethod", P2PCESOCKSConnection::SOCKS5, "", {{3, bytes({5, 0xFF})}},
                          false, "", {bytes({5, 1, 0})}},
        ScriptedSocksCase{"Version5PasswordAskedWithoutUser", P2PCESOCKSConnection::SOCKS5, "",
                          {{3, bytes({5, 2})}}, false, "", {bytes({5, 1, 0})}},
        ScriptedSocksCase{"Version5AuthenticationRefused", P2PCESOCKSConnection::SOCKS5, "me",
                          {{4, bytes({5, 2})}, {7, bytes({1, 1})}}, false, "",
                          {bytes({5, 2, 0, 2}), bytes({1, 2}) + "me" + bytes({2}) + "pw"}},
        ScriptedSocksCase{"Version5ConnectionRefused", P2PCESOCKSConnection::SOCKS5, "",
                          {{3, bytes({5, 0})}, {10, bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}}, false, "",
                          {bytes({5, 1, 0}), s_connect5}},
        ScriptedSocksCase{"Version5ProxyClosesMidReply", P2PCESOCKSConnection::SOCKS5, "",
                          {{3, bytes({5, 0})}, {10, bytes({5, 0, 0, 1, 10})}}, false, "",
                          {bytes({5, 1, 0}), s_connect5}},
        ScriptedSocksCase{"Version4Granted", P2PCESOCKSConnection::SOCKS4, "",
                          {{9, bytes({0, 0x5A, 0, 0, 0, 0, 0, 0}) + "V4", 3}}, true, "V4",
                          {bytes({4, 1, 0x10, 0xE1, 127, 0, 0, 1, 0})}},
        ScriptedSocksCase{"Version4Rejected", P2PCESOCKSConnection::SOCKS4, "",
                          {{9, bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})}}, false, "",
                          {bytes({4, 1, 0x10, 0xE1, 127, 0, 0, 1, 0})}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocksCredentials, AcceptUpTo255BytesAndNeverReachTheLog)
{
    P2PCESOCKSConnection socks("127.0.0.1", 1080, nullptr, nullptr);
    bool ok = true;
    // 255 is the longest text that the login message can carry, since each length is sent as a
    // single byte.
    socks.setUsername(std::string(255, 'u'), ok);
    socks.setPassword(std::string(255, 'p'), ok);
    EXPECT_TRUE(ok);
    socks.setUsername(std::string(256, 'u'), ok);
    EXPECT_FALSE(ok);
    // Set back to true so that the next false can come only from the password's setter.
    ok = true;
    socks.setPassword(std::string(256, 'p'), ok);
    EXPECT_FALSE(ok);

    orvcl_test::CapturedLog log;
    ScriptedSocksServer proxy([](ScriptedSocksServer::Session& session) {
        session.expect(4);
        session.reply(bytes({5, 2}));
        // Version and user length (2), "user" (4), password length (1) and "hidden-secret!" (14):
        // 21 bytes. Waiting for all of them ensures that the password was really sent before the
        // refusal.
        session.expect(2 + 4 + 1 + 14);
        session.reply(bytes({1, 1}));
    });
    // Works without a listener and a manager because the connect below is blocking and reports
    // through ok.
    P2PCESOCKSConnection guarded("127.0.0.1", portOf(proxy.address()), nullptr, nullptr);
    ok = true;
    guarded.setUsername("user", ok);
    guarded.setPassword("hidden-secret!", ok);
    guarded.connect(loopbackAddress(4321), false, ok, s_timeout);
    EXPECT_FALSE(ok);
    // Also proves that the capture sees this connection's messages; without it, an empty log would
    // pass the check for the password.
    EXPECT_TRUE(log.contains("AUTH FAILED"));
    EXPECT_FALSE(log.contains("hidden-secret!"));
}
