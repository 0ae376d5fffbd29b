#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "http/OrvHTTPClient.h"
#include "kalo/Service/KALOService.h"
#include "kalo/tests/SignInTestSupport.h"
#include "kalo/tests/TransportTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/ManualTimerClock.h"
#include "testing/LoginService.h"
#include "testing/kalo/KaloHttpCsResponder.h"
#include "testing/socks/DantedServer.h"
#include "tokenauth/TokenAuth.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace transport_test;
using kalo_test::expect;
using kalo_test::send;
using namespace signin_test;

class KALOSignInTest : public LoopbackServiceTest {
protected:
    void SetUp() override
    {
        LoopbackServiceTest::SetUp();
        observer->service = NyxWeakPtr<KALOService>(service.get());
        service->addObserver(NyxWeakPtr<KALOServiceObserver>(observer.get()));
    }
    void TearDown() override
    {
        service->cleanUpAndClose();
        service.reset();
        LoopbackServiceTest::TearDown();
    }
    void logon() { logonAlice(*service); }
    bool waitFor(std::string const& event) { return waitForEvent(*observer, event); }

    NyxSharedPtr<KALOService> service{new KALOService(configuration)};
    NyxSharedPtr<SigningInObserver> observer{new SigningInObserver};
};

TEST_F(KALOSignInTest, SignsInStaysOnlineAndSignsOut)
{
    server.setScript(then(greetingAndLogin(), {send(packet(SVC_PRELOGIN_DATA, 1).field(59, "Y\tv=1")),
                                               send(packet(SVC_BUDDY_INFO, 0).field(0, "alice")),
                                               expect(SVC_USER_LOGOFF, 0)}));
    logon();
    EXPECT_EQ(service->connectionState(), PrlS_Connecting);
    ASSERT_TRUE(waitFor("login alice"));
    EXPECT_TRUE(service->isConnected());
    EXPECT_EQ(utf8(service->orvCookie()), "O=orv");
    EXPECT_EQ(utf8(service->tCookie()), "T=tee");
    EXPECT_EQ(observer->events, (std::vector<std::string>{"port", "token alice chal", "prelogin Y=v=1", "login alice"}));

    NyxError again;
    service->logon(KALOIdentity::make("bob"), 0, again);
    EXPECT_EQ(again, NyxError(KALO_InvalidState));

    service->logoff(0);
    EXPECT_EQ(service->connectionState(), PrlS_LoggingOff);
    ASSERT_TRUE(waitFor("logoff"));
    EXPECT_EQ(service->connectionState(), PrlS_Offline);
    ASSERT_TRUE(server.waitForScriptEnd(0));
    EXPECT_TRUE(server.scriptErrors().empty());
}

TEST_F(KALOSignInTest, RefusalsAndServerLogoffsDuringSignInAreLoginFailures)
{
    struct Case {
        kalo_test::Packet answer;
        std::string failure;
    };
    std::vector<Case> const cases = {
        {packet(SVC_USER_LOGIN_2, -1).field(66, "7"), "failure KALO.InternalServerError"},
        {packet(SVC_USER_LOGIN_2, -1).field(66, "50"), "failure KALO.HiddenAliasOnlyLoginError"},
        {packet(SVC_USER_LOGOFF, -1).field(66, "42").field(16, "elsewhere"), "failure KALO.LoginAtOtherPlace"},
        {packet(SVC_USER_LOGOFF, -1).field(66, "45"), "failure KALO.ParlaneSystemBusy"},
    };
    for (auto const& c : cases) {
        observer->events.clear();
        server.setScript(then(greetingAndLogin(), {send(c.answer)}));
        logon();
        ASSERT_TRUE(waitFor(c.failure)) << c.failure;
        EXPECT_EQ(service->connectionState(), PrlS_Offline);
        EXPECT_FALSE(observer->has("login alice"));
    }
}

TEST_F(KALOSignInTest, ADisconnectWhileSigningInIsALoginFailure)
{
    server.setScript({expect(SVC_HELO), kalo_test::close()});
    logon();
    ASSERT_TRUE(waitFor(std::string("failure ") + KALO_ServerClosedConnection));
    EXPECT_EQ(std::count_if(observer->events.begin(), observer->events.end(),
                            [](std::string const& e) { return e.starts_with("failure "); }),
              1);
    EXPECT_EQ(service->connectionState(), PrlS_Offline);
}

TEST_F(KALOSignInTest, ADisconnectOnlineIsALogoffErrorWithoutText)
{
    server.setScript(then(greetingAndLogin(), {send(packet(SVC_BUDDY_INFO, 0).field(0, "alice"))}));
    logon();
    ASSERT_TRUE(waitFor("login alice"));
    server.closeConnection(0);
    ASSERT_TRUE(waitFor(std::string("logoff error ") + KALO_ServerClosedConnection + " "));
    EXPECT_EQ(service->connectionState(), PrlS_Offline);
}

TEST_F(KALOSignInTest, TheServerEndingAnOnlineSessionIsALogoffErrorWithItsText)
{
    server.setScript(then(greetingAndLogin(), {send(packet(SVC_BUDDY_INFO, 0).field(0, "alice")),
                                               send(packet(SVC_USER_LOGOFF, -1).field(66, "42").field(16, "elsewhere"))}));
    logon();
    ASSERT_TRUE(waitFor("logoff error KALO.LoginAtOtherPlace elsewhere"));
    EXPECT_EQ(service->connectionState(), PrlS_Offline);
}

TEST_F(KALOSignInTest, AFailedTokenLoginEndsTheSignIn)
{
    observer->answerChallenge = false;
    server.setScript({expect(SVC_HELO), send(packet(SVC_HELO, 1).field(1, "alice").field(94, "chal").field(13, "1"))});
    logon();
    ASSERT_TRUE(waitFor("token alice chal"));
    service->tokenLoginFailed(NyxError(NyxCommonErrors::FND_commonUnknownError));
    EXPECT_TRUE(observer->has(std::string("failure ") + NyxCommonErrors::FND_commonUnknownError));
    EXPECT_EQ(service->connectionState(), PrlS_Offline);
    EXPECT_TRUE(server.waitForClosed(0));
}

// A second-stage login that cannot go out: its crumb hash cannot be made (a TLS library held to
// FIPS-approved digests has no MD5), its crumb holds a letter outside ASCII (whose ASCII form would
// hash a text the server never sent), or the client reports that it could not write the packet.
// The sign-in fails with that error, once and as a login failure; the connection closes and
// nothing of the attempt is left to send.
TEST_F(KALOSignInTest, ALoginThatCannotGoOutEndsTheSignInAndItsConnection)
{
    struct Case {
        char const* name;
        std::function<void()> fail;
        char const* error;
    };
    std::vector<Case> const cases = {
        {"no crumb hash",
         [&] {
             EVP_default_properties_enable_fips(nullptr, 1);
             service->continueLogon(str("orv"), str("tee"), str("crumb"));
             EVP_default_properties_enable_fips(nullptr, 0);
         },
         NyxCommonErrors::FND_commonOutOfMemory},
        {"crumb not ASCII", [&] { service->continueLogon(str("orv"), str("tee"), str("cr\xC3\xBCmb")); },
         NyxCommonErrors::FND_commonInvalidParameter},
        {"not written",
         [&] {
             service->onMessageFailed(transport_test::message(SVC_USER_LOGIN_2, {{1, "alice"}}),
                                      NyxError(NyxCommonErrors::FND_netConnectionClosed));
         },
         NyxCommonErrors::FND_netConnectionClosed},
    };
    observer->answerChallenge = false;
    for (int connection = 0; connection < int(cases.size()); ++connection) {
        auto const& c = cases[connection];
        SCOPED_TRACE(c.name);
        observer->events.clear();
        server.setScript({expect(SVC_HELO), send(packet(SVC_HELO, 1).field(1, "alice").field(94, "chal").field(13, "1"))});
        logon();
        ASSERT_TRUE(waitFor("token alice chal"));
        c.fail();
        EXPECT_EQ(observer->events, (std::vector<std::string>{"port", "token alice chal", std::string("failure ") + c.error}));
        EXPECT_EQ(service->connectionState(), PrlS_Offline);
        EXPECT_TRUE(server.waitForClosed(connection));

        service->continueLogon(str("orv"), str("tee"), str("crumb"));
        auto const packets = server.received(connection);
        EXPECT_TRUE(std::none_of(packets.begin(), packets.end(), [](auto const& p) { return p.service == SVC_USER_LOGIN_2; }));
        EXPECT_EQ(service->connectionState(), PrlS_Offline);
        EXPECT_EQ(observer->events.size(), 3u);
    }
}

TEST_F(KALOSignInTest, LogoffWhileConnectingEndsAtOnceWithoutSending)
{
    logon();
    service->logoff(0);
    EXPECT_EQ(observer->events, (std::vector<std::string>{"logoff"}));
    EXPECT_EQ(service->connectionState(), PrlS_Offline);
    // A connection that completes now is no longer wanted.
    EXPECT_TRUE(staysFalse([&] { return observer->events.size() > 1; }));
}

// With a SOCKS proxy configured the service reaches the server through it: through a real SOCKS 5
// server that asks for a password, the right one signs in and carries a message, a wrong one
// ends the sign-in.
TEST_F(KALOSignInTest, SignsInAndCarriesAMessageThroughASocks5Proxy)
{
    using socks_test::DantedServer;
    if (!DantedServer::installed())
        GTEST_SKIP() << "danted (Debian package dante-server) is not installed";
    DantedServer danted(DantedServer::Authentication::Password, PARLANE_SOCKS_TEST_USERS);
    ASSERT_TRUE(danted.running());
    configuration->setConnectionMode(ConnectionModeUseProxies);
    configuration->setSocksProxyEnabled(1);
    configuration->setSocksProxyServer(str("127.0.0.1"));
    configuration->setSocksProxyPort(static_cast<short>(danted.port()));
    configuration->setSocksProxyUserName(str(socks_test::s_testUser));
    configuration->setRetryCount(0);

    configuration->setSocksProxyPassword(str("wrong"));
    logon();
    ASSERT_TRUE(pumpUntil([&] { return service->connectionState() == PrlS_Offline; }, 20s));
    EXPECT_TRUE(std::any_of(observer->events.begin(), observer->events.end(),
                            [](std::string const& e) { return e.starts_with("failure "); }));
    EXPECT_FALSE(observer->has("port"));
    EXPECT_EQ(server.received(0).size(), 0u) << "nothing reached the server";

    observer->events.clear();
    configuration->setSocksProxyPassword(str(socks_test::s_testPassword));
    std::vector<std::pair<unsigned, std::string>> const text = {{1, "alice"}, {5, "bob"}, {14, "through the proxy"}};
    server.setScript(then(greetingAndLogin(), {send(packet(SVC_BUDDY_INFO, 0).field(0, "alice")),
                                               expect(SVC_USER_HAS_MSG, {}, {text.begin(), text.end()})}));
    logon();
    ASSERT_TRUE(waitFor("login alice"));
    service->sendMessage(message(SVC_USER_HAS_MSG, text));
    ASSERT_TRUE(pumpUntil([&] { return server.waitForScriptEnd(0, 0ms); }));
    EXPECT_TRUE(server.scriptErrors().empty());
}

// Two clusters, a regular and a backup one, that both send the client to the loopback service.
class KALOClusterSignInTest : public KALOSignInTest {
protected:
    static void SetUpTestSuite()
    {
        KALOSignInTest::SetUpTestSuite();
        OrvHTTPClient::nyxInit();
    }
    void SetUp() override
    {
        KALOSignInTest::SetUp();
        configuration->setRetryCount(1);
        configuration->addColo(str("127.0.0.2"), short(regular.port));
        configuration->addBackupColo(str("127.0.0.3"), short(backup.port));
    }
    static kalo_test::HttpCsAnswer capacity(kalo_test::HttpCsRequest const&)
    {
        return {"200 OK", "COLO_CAPACITY=1 CS_IP_ADDRESS=127.0.0.1\n"};
    }
    std::vector<kalo_test::Step> const internalError =
        then(greetingAndLogin(), {send(packet(SVC_USER_LOGIN_2, -1).field(66, "7"))});

    kalo_test::KaloHttpCsResponder regular{capacity, "127.0.0.2"};
    kalo_test::KaloHttpCsResponder backup{capacity, "127.0.0.3"};
};

// The regular cluster's server fails the login: that cluster is banned and the next attempt,
// through the backup cluster, signs in and keeps the session alive.
TEST_F(KALOClusterSignInTest, AClusterBlamedForTheLoginIsBannedAndTheRetryGoesElsewhere)
{
    ManualTimerClock clock;
    // The manual clock moves a little at every turn of the loop, so that the rate limiter lets
    // the sign-in through; it never comes near the clusters' answer limit.
    configuration->setColoResponseTimeout(600000);
    auto ticking = [&](auto condition) {
        return pumpUntil([&] {
            clock.advance(20ms);
            return condition();
        });
    };
    server.setScript(internalError);
    logon();
    EXPECT_EQ(service->connectionState(), PrlS_Connecting);
    ASSERT_TRUE(ticking([&] { return server.waitForScriptEnd(0, 0ms); }));
    // Connection 1 starts only once this thread has handled connection 0's answer.
    server.setScript(then(greetingAndLogin(), {send(packet(SVC_PRELOGIN_DATA, 1).field(59, "Y\tv=1")),
                                               send(packet(SVC_BUDDY_INFO, 0).field(0, "alice"))}));
    ASSERT_TRUE(ticking([&] { return observer->has("login alice"); }));
    EXPECT_FALSE(observer->has(std::string("failure ") + KALO_InternalServerError));
    EXPECT_EQ(regular.requests().size(), 1u);
    EXPECT_EQ(backup.requests().size(), 1u);
    EXPECT_TRUE(service->coloSanitizer().isBanned(str("127.0.0.2")));
    EXPECT_FALSE(service->coloSanitizer().isBanned(str("127.0.0.3")));
    EXPECT_FALSE(service->coloSanitizer().isOnWatch());

    clock.advance(std::chrono::seconds(int(service->keepAliveIntervalSeconds())));
    ASSERT_TRUE(ticking([&] {
        auto const packets = server.received(1);
        return std::any_of(packets.begin(), packets.end(), [](auto const& p) { return p.service == SVC_KEEP_ALIVE; });
    }));
    service->cleanUpAndClose();
    clock.restoreRealClock();
}

// Once every cluster has been blamed the attempts are used up; a new sign-in finds no cluster
// left and fails at once instead of waiting for answers that nobody will send.
TEST_F(KALOClusterSignInTest, WithEveryClusterBannedTheSignInFailsAtOnce)
{
    server.setScript(internalError);
    logon();
    ASSERT_TRUE(waitFor(std::string("failure ") + KALO_InternalServerError));
    EXPECT_EQ(service->connectionState(), PrlS_Offline);
    EXPECT_TRUE(service->coloSanitizer().isBanned(str("127.0.0.2")));
    EXPECT_TRUE(service->coloSanitizer().isBanned(str("127.0.0.3")));

    NyxError error;
    service->logon(KALOIdentity::make("alice"), 0, error);
    EXPECT_EQ(error, NyxError(KALO_ParlaneSystemBusy));
    EXPECT_EQ(service->connectionState(), PrlS_Offline);
    EXPECT_EQ(regular.requests().size() + backup.requests().size(), 2u);
}

// The token login's login service, started once for the test program.
peer_test::TrustedLoginService& tokenLoginService()
{
    TokenAuth::nyxInit();
    static peer_test::TrustedLoginService started;
    return started;
}

// The application's part of a sign-in: the service asks for the token login, the token login
// turns the account's password into cookies and a crumb at the login service, and the service
// signs in with them.
TEST_F(KALOSignInTest, SignsInWithWhatTheTokenLoginObtained)
{
    auto& login = tokenLoginService();
    if (!login.skipReason.empty())
        GTEST_SKIP() << login.skipReason;
    auto const answer = [](std::string const& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    login.valid.answer("/config/pwtoken_get", {answer("0\r\nkalor=tok-1\r\n")});
    login.valid.answer("/config/pwtoken_login", {answer("0\r\nO=orv\r\nT=tee\r\ncrumb=crumb\r\npartnerid=p\r\n")});
    NyxSharedPtr<TokenAuth> tokenLogin(new TokenAuth(str(login.valid.host()), str("kalor")));
    NyxSharedPtr<net_test::EventLog> results(new net_test::EventLog);
    tokenLogin->setListener(results->weak());

    observer->answerChallenge = false;
    server.setScript(then(greetingAndLogin(), {send(packet(SVC_BUDDY_INFO, 0).field(0, "alice")), expect(SVC_USER_LOGOFF, 0)}));
    logon();
    ASSERT_TRUE(waitFor("token alice chal"));
    NyxError error;
    tokenLogin->authenticate(str("alice"), str("pass word"), error);
    ASSERT_EQ(error, NyxError());
    ASSERT_TRUE(pumpUntil([&] {
        return results->has(TokenAuth::AuthenticateSuccessEvent) || results->has(TokenAuth::AuthenticateFailureEvent);
    }, 20s));
    auto const info = results->events().back().payload.dynamicCast<TokenAuthInfo>();
    ASSERT_TRUE(info) << "the token login failed: " << net_test::errorIn(results->events().back().payload);
    service->continueLogon(info->orvCookie, info->tCookie, info->crumb);

    ASSERT_TRUE(waitFor("login alice"));
    EXPECT_EQ(utf8(service->orvCookie()), "O=orv");
    EXPECT_EQ(utf8(service->tCookie()), "T=tee");
    service->logoff(0);
    ASSERT_TRUE(waitFor("logoff"));
    ASSERT_TRUE(server.waitForScriptEnd(0));
    EXPECT_TRUE(server.scriptErrors().empty());
    auto const requests = login.valid.requestLines();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2], "GET /config/pwtoken_get?src=kalor&login=alice&passwd=pass%20word HTTP/1.1");
    EXPECT_EQ(requests.back(), "GET /config/pwtoken_login?src=kalor&token=tok-1 HTTP/1.1");
}

} // namespace
