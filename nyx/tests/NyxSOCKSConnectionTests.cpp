#include <gtest/gtest.h>

#include <string>

#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxSOCKSConnection.h"
#include "nyx/Network/NyxSOCKSReply.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/socks/DantedServer.h"
#include "testing/socks/EchoServer.h"
#include "testing/socks/ScriptedSocksServer.h"

using namespace net_test;
using namespace socks_test;
using Connection = NyxNetworkConnection;

namespace {

NyxSharedPtr<NyxString> text(std::string const& value) { return NyxString::make(value.c_str()); }

std::string bytes(std::initializer_list<int> values)
{
    std::string result;
    for (int value : values)
        result.push_back(static_cast<char>(value));
    return result;
}

std::string const s_greeting = bytes({5, 1, 0});
std::string const s_greetingWithUser = bytes({5, 2, 0, 2});
std::string const s_request443 = bytes({5, 1, 0, 1, 10, 0, 0, 1, 0x01, 0xBB});
std::string const s_grantedV5 = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});

class SOCKSTest : public NetworkTest {
protected:
    NyxSharedPtr<NyxSOCKSConnection> socks{new NyxSOCKSConnection};
    NyxSharedPtr<EventLog> log{new EventLog};

    void SetUp() override
    {
        NetworkTest::SetUp();
        socks->setListener(log->weak());
    }
    // Connects asynchronously and pumps until the handshake has ended either way.
    bool connectThrough(std::string const& proxy, std::string const& destination, unsigned int milliseconds = 0)
    {
        NyxError error;
        socks->connect(text(proxy + "|" + destination), 1, milliseconds, error);
        EXPECT_EQ(error, NyxError());
        pumpUntil([&] { return log->has(Connection::ConnectEvent) || log->has(Connection::ConnectionFailureEvent); });
        return socks->isConnected();
    }
    void setUser(std::string const& user, std::string const& password)
    {
        NyxError error;
        socks->setUsername(text(user), error);
        socks->setPassword(text(password), error);
        ASSERT_EQ(error, NyxError());
    }
    // Writes and waits for the echo through the tunnel.
    std::string echo(std::string const& message)
    {
        EXPECT_EQ(socks->write(message.data(), static_cast<int>(message.size())), static_cast<int>(message.size()));
        std::string back;
        char buffer[256];
        pumpUntil([&] {
            int count = socks->read(buffer, sizeof buffer);
            if (count > 0)
                back.append(buffer, count);
            return back.size() >= message.size() || count < 0;
        });
        return back;
    }
};

}  // namespace

// ---- against Debian's SOCKS server ----

struct DantedCase {
    char const* name;
    NyxSOCKSConnection::NyxSOCKSVersion version;
    DantedServer::Authentication authentication;
    char const* user;
    char const* password;
    bool connects;
};

class SOCKSThroughDanted : public SOCKSTest, public ::testing::WithParamInterface<DantedCase> {};

TEST_P(SOCKSThroughDanted, HandshakesAndCarriesData)
{
    if (!DantedServer::installed())
        GTEST_SKIP() << "danted (Debian package dante-server) is not installed";
    DantedCase const& c = GetParam();
    DantedServer danted(c.authentication, PARLANE_SOCKS_TEST_USERS);
    ASSERT_TRUE(danted.running()) << "danted did not start";
    EchoServer target;
    socks->setSOCKSVersion(c.version);
    setUser(c.user, c.password);
    std::string destination = "localhost:" + std::to_string(target.port());
    ASSERT_EQ(connectThrough(danted.address(), destination, 5000), c.connects);
    if (!c.connects) {
        EXPECT_EQ(socks->SOCKSState(), NyxSOCKSConnection::Idle);
        EXPECT_EQ(log->count(Connection::ConnectionFailureEvent), 1u);
        return;
    }
    EXPECT_EQ(log->codes().at(0), Connection::ConnectEvent);
    EXPECT_EQ(log->codes().at(1), Connection::WriteEvent);
    EXPECT_EQ(nyx_net::utf8(socks->remoteConnectionString()), destination);
    EXPECT_EQ(echo("through the proxy"), "through the proxy");
}

INSTANTIATE_TEST_SUITE_P(
    Danted, SOCKSThroughDanted,
    ::testing::Values(
        DantedCase{"Version5", NyxSOCKSConnection::SOCKS5, DantedServer::Authentication::None, "", "", true},
        DantedCase{"Version5Password", NyxSOCKSConnection::SOCKS5, DantedServer::Authentication::Password, s_testUser,
                   s_testPassword, true},
        DantedCase{"Version5WrongPassword", NyxSOCKSConnection::SOCKS5, DantedServer::Authentication::Password,
                   s_testUser, "wrong", false},
        DantedCase{"Version5NoUserForPassword", NyxSOCKSConnection::SOCKS5, DantedServer::Authentication::Password, "",
                   "", false},
        DantedCase{"Version4", NyxSOCKSConnection::SOCKS4, DantedServer::Authentication::None, "", "", true}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(SOCKSTest, BlockingConnectThroughDantedCarriesData)
{
    if (!DantedServer::installed())
        GTEST_SKIP() << "danted (Debian package dante-server) is not installed";
    DantedServer danted(DantedServer::Authentication::Password, PARLANE_SOCKS_TEST_USERS);
    ASSERT_TRUE(danted.running());
    EchoServer target;
    setUser(s_testUser, s_testPassword);
    socks->setProxy(text(danted.address()));
    NyxError error;
    socks->connect(text(target.address()), 0, 5000, error);
    ASSERT_EQ(error, NyxError());
    ASSERT_TRUE(socks->isConnected());
    EXPECT_EQ(socks->write("sync", 4), 4);
    char buffer[8];
    EXPECT_EQ(socks->read(buffer, sizeof buffer, 5000), 4);
    EXPECT_TRUE(log->events().empty());
}

// ---- against the scripted stand-in ----

TEST_F(SOCKSTest, SendsTheGreetingsAndRequestsOfBothVersionsByteForByte)
{
    struct Case {
        NyxSOCKSConnection::NyxSOCKSVersion version;
        std::string user, password;
        std::vector<std::string> sent;
        std::vector<std::string> replies;
    };
    std::string longUser(255, 'u');
    Case const cases[] = {
        { NyxSOCKSConnection::SOCKS5, "", "", { s_greeting, s_request443 }, { bytes({ 5, 0 }), s_grantedV5 } },
        { NyxSOCKSConnection::SOCKS5, longUser, "",
            { s_greetingWithUser, bytes({ 1, 255 }) + longUser + bytes({ 0 }), s_request443 },
            { bytes({ 5, 2 }), bytes({ 1, 0 }), s_grantedV5 } },
        // A proxy may pick no authentication although a user name was offered.
        { NyxSOCKSConnection::SOCKS5, "someone", "pw", { s_greetingWithUser, s_request443 },
            { bytes({ 5, 0 }), s_grantedV5 } },
        { NyxSOCKSConnection::SOCKS4, "", "", { bytes({ 4, 1, 0x01, 0xBB, 10, 0, 0, 1, 0 }) },
            { bytes({ 0, 0x5A, 0, 0, 0, 0, 0, 0 }) } },
    };
    for (auto const& c : cases) {
        NyxSharedPtr<NyxSOCKSConnection> connection(new NyxSOCKSConnection);
        NyxSharedPtr<EventLog> events(new EventLog);
        connection->setListener(events->weak());
        connection->setSOCKSVersion(c.version);
        NyxError error;
        connection->setUsername(text(c.user), error);
        connection->setPassword(text(c.password), error);
        ScriptedSocksServer proxy([&](ScriptedSocksServer::Session& session) {
            for (size_t i = 0; i < c.sent.size(); ++i) {
                session.expect(c.sent[i].size());
                session.reply(c.replies[i]);
            }
        });
        connection->connect(text(proxy.address() + "|10.0.0.1:443"), 1, error);
        ASSERT_TRUE(events->waitFor(Connection::ConnectEvent)) << c.user.size();
        EXPECT_EQ(proxy.received(), c.sent);
        connection->shutdown();  // the stand-in ends its session when the client has gone
    }
}

TEST_F(SOCKSTest, RepliesSplitOverManyReadsAndOfEveryAddressTypeAreAccepted)
{
    struct Case {
        char const* name;
        std::string reply;
    };
    Case const cases[] = {
        {"IPv4", s_grantedV5},
        {"name", bytes({5, 0, 0, 3, 11}) + "example.org" + bytes({0, 80})},
        {"IPv6", bytes({5, 0, 0, 4}) + std::string(16, '\x01') + bytes({1, 0})},
    };
    for (auto const& c : cases) {
        NyxSharedPtr<NyxSOCKSConnection> connection(new NyxSOCKSConnection);
        NyxSharedPtr<EventLog> events(new EventLog);
        connection->setListener(events->weak());
        ScriptedSocksServer proxy([&](ScriptedSocksServer::Session& session) {
            session.expect(3);
            session.reply(bytes({5, 0}), 1);
            session.expect(10);
            // The first data of the tunnel rides in the reply's last segment.
            session.reply(c.reply + "tunnel data", 3);
        });
        NyxError error;
        connection->connect(text(proxy.address() + "|10.0.0.1:443"), 1, error);
        ASSERT_TRUE(events->waitFor(Connection::ConnectEvent)) << c.name;
        std::string data;
        char buffer[64];
        ASSERT_TRUE(pumpUntil([&] {
            int count = connection->read(buffer, sizeof buffer);
            if (count > 0)
                data.append(buffer, count);
            return data.size() >= 11;
        })) << c.name;
        EXPECT_EQ(data, "tunnel data") << c.name;
        connection->shutdown();
    }
}

TEST_F(SOCKSTest, RefusalsAndMalformedRepliesFailTheHandshakeAndLeaveItIdle)
{
    struct Case {
        char const* name;
        std::string user;
        std::vector<std::string> replies;  // one after each message the client sends
        std::vector<size_t> lengths;       // of those messages
    };
    Case const cases[] = {
        {"no acceptable method", "", {bytes({5, 0xFF})}, {3}},
        {"a method not offered", "", {bytes({5, 1})}, {3}},
        {"password asked without a user", "", {bytes({5, 2})}, {3}},
        {"credentials rejected", "me", {bytes({5, 2}), bytes({1, 1})}, {4, 5}},
        {"connect refused", "", {bytes({5, 0}), bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}, {3, 10}},
        {"unknown address type", "", {bytes({5, 0}), bytes({5, 0, 0, 9, 0, 0, 0, 0, 0, 0})}, {3, 10}},
        {"closed after the greeting", "", {}, {3}},
    };
    for (auto const& c : cases) {
        NyxSharedPtr<NyxSOCKSConnection> connection(new NyxSOCKSConnection);
        NyxSharedPtr<EventLog> events(new EventLog);
        connection->setListener(events->weak());
        NyxError error;
        connection->setUsername(text(c.user), error);
        ScriptedSocksServer proxy([&](ScriptedSocksServer::Session& session) {
            for (size_t i = 0; i < c.lengths.size(); ++i) {
                session.expect(c.lengths[i]);
                if (i < c.replies.size())
                    session.reply(c.replies[i]);
            }
            if (c.replies.empty())
                ::shutdown(session.fd(), SHUT_RDWR);
        });
        connection->connect(text(proxy.address() + "|10.0.0.1:443"), 1, error);
        ASSERT_TRUE(events->waitFor(Connection::ConnectionFailureEvent)) << c.name;
        EXPECT_FALSE(events->has(Connection::ConnectEvent)) << c.name;
        EXPECT_EQ(events->count(Connection::ConnectionFailureEvent), 1u) << c.name;
        EXPECT_EQ(connection->SOCKSState(), NyxSOCKSConnection::Idle) << c.name;
        EXPECT_FALSE(events->events().back().payload) << c.name;
    }
}

TEST_F(SOCKSTest, VersionFourRejectionFails)
{
    socks->setSOCKSVersion(NyxSOCKSConnection::SOCKS4);
    ScriptedSocksServer proxy([](ScriptedSocksServer::Session& session) {
        session.expect(9);
        session.reply(bytes({0, 0x5B, 0, 0, 0, 0, 0, 0}));
    });
    EXPECT_FALSE(connectThrough(proxy.address(), "10.0.0.1:80"));
    EXPECT_TRUE(log->has(Connection::ConnectionFailureEvent));
}

TEST_F(SOCKSTest, AProxyThatSaysNothingFailsAtTheTimeLimitAndUserDataWaitsForTheTunnel)
{
    ScriptedSocksServer proxy([](ScriptedSocksServer::Session& session) { session.expect(3); });
    NyxError error;
    socks->connect(text(proxy.address() + "|10.0.0.1:443"), 1, 300, error);
    ASSERT_EQ(error, NyxError());
    char buffer[4];
    EXPECT_EQ(socks->write("early", 5), -1);
    EXPECT_EQ(socks->read(buffer, sizeof buffer), -1);
    ASSERT_TRUE(log->waitFor(Connection::ConnectionFailureEvent));
    EXPECT_EQ(socks->SOCKSState(), NyxSOCKSConnection::Idle);
    EXPECT_EQ(proxy.received(), std::vector<std::string>{s_greeting});
}

TEST_F(SOCKSTest, SettingsAndConnectionStringsAreChecked)
{
    NyxError error;
    socks->setUsername(text(std::string(256, 'u')), error);
    EXPECT_STREQ(error.error(), "FND.0002");
    EXPECT_EQ(nyx_net::utf8(socks->username()), "");
    error = NyxError();
    socks->connect(text("10.0.0.1:443"), 1, error);
    EXPECT_STREQ(error.error(), "FND.0212");  // no proxy set
    error = NyxError();
    socks->connect(text("127.0.0.1:1080|nocolon"), 1, error);
    EXPECT_STREQ(error.error(), "FND.0208");
    EXPECT_EQ(socks->SOCKSState(), NyxSOCKSConnection::Idle);
    error = NyxError();
    socks->bind(text(""), 1, error);
    EXPECT_STREQ(error.error(), "FND.0008");
    error = NyxError();
    socks->listen(error);
    EXPECT_STREQ(error.error(), "FND.0008");
    EXPECT_EQ(nyx_net::utf8(socks->remoteConnectionString()), "");
}

TEST(SOCKSReplyTest, AsksForExactlyWhatIsMissing)
{
    using R = NyxSOCKSReply;
    struct Case {
        R::Kind kind;
        std::string have;
        int missing;
    };
    Case const cases[] = {
        {R::MethodSelection, "", 2},
        {R::MethodSelection, bytes({5}), 1},
        {R::AuthStatus, bytes({1, 0}), 0},
        {R::ConnectV4, bytes({0, 0x5A}), 6},
        {R::ConnectV5, bytes({5, 0}), 2},
        {R::ConnectV5, bytes({5, 0, 0, 1}), 6},
        {R::ConnectV5, bytes({5, 0, 0, 4}), 18},
        {R::ConnectV5, bytes({5, 0, 0, 3}), 1},
        {R::ConnectV5, bytes({5, 0, 0, 3, 0}), 2},
        {R::ConnectV5, bytes({5, 0, 0, 3, 200}), 202},
        {R::ConnectV5, bytes({5, 0, 0, 0}), R::s_malformed},
    };
    for (auto const& c : cases)
        EXPECT_EQ(R::missing(c.kind, reinterpret_cast<unsigned char const*>(c.have.data()), c.have.size()), c.missing)
            << c.have.size();
}

TEST_F(SOCKSTest, ABlockingHandshakeFailsThroughItsErrorAlone)
{
    ScriptedSocksServer proxy([](ScriptedSocksServer::Session& session) {
        session.expect(3);
        ::shutdown(session.fd(), SHUT_RDWR);
    });
    NyxError error;
    socks->connect(text(proxy.address() + "|10.0.0.1:443"), 0, 2000, error);
    EXPECT_STREQ(error.error(), "FND.0212");
    EXPECT_EQ(socks->SOCKSState(), NyxSOCKSConnection::Idle);
    EXPECT_TRUE(log->events().empty());
}
