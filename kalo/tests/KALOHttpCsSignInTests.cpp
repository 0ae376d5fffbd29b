// Sign-in over the HTTP client-server form against the loopback responder, the greeting by
// HTTPS to a certificate of the test's own authority; and no secret of either sign-in form in
// the most verbose log.

#include "http/OrvHTTPClient.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/tests/SignInTestSupport.h"
#include "kalo/tests/TransportTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Files/NyxPath.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogDetailedLayout.h"
#include "nyx/Log/NyxLogFileAppender.h"
#include "nyx/tests/ManualTimerClock.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/LoopbackPeer.h"
#include "testing/kalo/KaloHttpCsResponder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace signin_test;
using kalo_test::HttpCsAnswer;
using kalo_test::HttpCsRequest;
using kalo_test::kaloElement;
using kalo_test::KaloHttpCsResponder;
using net_test::pumpUntil;
using namespace std::chrono_literals;

// The closing quote belongs to the pattern: without it a search for service 8 would also match 87.
bool carries(HttpCsRequest const& request, int service)
{
    return request.body.find("Command=\"" + std::to_string(service) + "\"") != std::string::npos;
}

// The server side of a sign-in: the greeting's challenge, then the pre-login data with a cookie
// of the server's and the login confirmation.
HttpCsAnswer signInAnswers(HttpCsRequest const& request)
{
    // Requests for any other service, such as the sign-off, leave this empty and still get a
    // well-formed session answer.
    std::string elements;
    if (carries(request, SVC_HELO))
        elements = kaloElement(SVC_HELO, {{1, "alice"}, {94, "chal"}, {13, "1"}}, 1);
    else if (carries(request, SVC_USER_LOGIN_2))
        elements = kaloElement(SVC_PRELOGIN_DATA, {{59, "Y\tv=serverSecretCookie"}}, 1) +
                   kaloElement(SVC_BUDDY_INFO, {{0, "alice"}});
    // The same id comes back each time, since the reader refuses an answer whose id differs from
    // the one held.
    return {"200 OK", "<Session SessionId=\"s-42\" Channel=\"ClientPost\">" + elements + "</Session>"};
}

// The test authority and its certificates are made once for the suite, while each test has its own
// responder, configuration, service and observer. The fixture owns service and observer; they know
// each other through weak pointers alone, so neither keeps the other alive.
class KALOHttpCsSignInTest : public net_test::NetworkTest {
protected:
    static void SetUpTestSuite()
    {
        NetworkTest::SetUpTestSuite();
        OrvHTTPClient::nyxInit();
        NyxSSLLib::nyxInit();
        s_directory = new peer_test::TempDir;
        s_certificates = new peer_test::TestCertificates;
        // Returning here leaves s_trusted false, and SetUp then skips each test instead of failing
        // it.
        if (!s_certificates->make(*s_directory))
            return;
        NyxError error;
        NyxSSLLib::addTrustedCertificates(s_certificates->authority.c_str(), error);
        s_trusted = error == NyxError();
    }
    static void TearDownTestSuite()
    {
        delete s_certificates;
        delete s_directory;
    }
    void SetUp() override
    {
        NetworkTest::SetUp();
        // A skip ends SetUp but TearDown still runs. That works because the service is built by
        // its member initializer and not further down here.
        if (!s_trusted)
            GTEST_SKIP() << "no test certificates (openssl missing?)";
        observer->service = NyxWeakPtr<KALOService>(service.get());
        service->addObserver(NyxWeakPtr<KALOServiceObserver>(observer.get()));
        // Firewall mode is what selects the HTTP client-server transport; the raw TCP session
        // further down leaves it unset.
        configuration->setConnectionMode(ConnectionModeFirewall);
        configuration->setHttpConnectionServer(str("127.0.0.1"));
        // The setting is a signed short, so a port above 32767 is stored negative with the same 16
        // bits: 50000 becomes -15536.
        configuration->setHttpConnectionServerPort(short(responder.port));
    }
    void TearDown() override
    {
        // The service is closed and released while the network support of the base fixture is
        // still up.
        service->cleanUpAndClose();
        service.reset();
        NetworkTest::TearDown();
    }
    // Serves the greeting with the certificate and key given, at the greeting port.
    void serveGreeting(std::string const& certificate, std::string const& key)
    {
        // A failed ASSERT returns from this helper alone, not from the test that called it, and
        // the greeting port is then left as it was.
        ASSERT_TRUE(responder.serveTls(certificate, key));
        configuration->setHttpsGreetingPort(responder.tlsPort);
    }
    void logon() { logonAlice(*service); }
    bool waitFor(std::string const& event) { return waitForEvent(*observer, event); }

    static inline peer_test::TempDir* s_directory = nullptr;
    static inline peer_test::TestCertificates* s_certificates = nullptr;
    static inline bool s_trusted = false;
    KaloHttpCsResponder responder{signInAnswers};
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration{new KALOConfigurationDatabaseUniversal};
    NyxSharedPtr<KALOService> service{new KALOService(configuration)};
    NyxSharedPtr<SigningInObserver> observer{new SigningInObserver};
};

TEST_F(KALOHttpCsSignInTest, SignsInWithTheGreetingOverHttpsAndSignsOut)
{
    serveGreeting(s_certificates->serverCertificate, s_certificates->serverKey);
    logon();
    ASSERT_TRUE(waitFor("login alice"));
    // The tab in the server's cookie field parts name from value: "Y\tv=serverSecretCookie" is
    // cookie Y with the value "v=serverSecretCookie", hence the two equals signs.
    EXPECT_EQ(observer->events, (std::vector<std::string>{"token alice chal", "prelogin Y=v=serverSecretCookie", "login alice"}));
    EXPECT_EQ(utf8(service->tCookie()), "T=tee");

    service->logoff(0);
    ASSERT_TRUE(waitFor("logoff"));
    EXPECT_EQ(service->connectionState(), PrlS_Offline);

    std::vector<HttpCsRequest> const requests = responder.requests();
    // A lower bound rather than an exact count; it also keeps the indexing below in range.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_TRUE(requests[0].overTls);
    EXPECT_TRUE(carries(requests[0], SVC_HELO));
    EXPECT_TRUE(requests[0].has("Secret"));
    // The secret goes out once, under TLS. The requests in the clear prove knowledge of it by a
    // hash instead, which the responder checks and counts in badRequests() when it is wrong.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_FALSE(requests[i].overTls);
        EXPECT_FALSE(requests[i].has("Secret"));
        EXPECT_TRUE(requests[i].has("ClientHash"));
    }
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](auto const& r) { return carries(r, SVC_USER_LOGIN_2); }));
    EXPECT_EQ(responder.badRequests(), 0);
}

// The greeting carries the session's secret: a server whose certificate nobody vouches for gets
// nothing, and the sign-in fails.
TEST_F(KALOHttpCsSignInTest, AGreetingServerThatIsNotTrustedEndsTheSignIn)
{
    ManualTimerClock clock;
    serveGreeting(s_certificates->strangerCertificate, s_certificates->strangerKey);
    logon();
    // The greeting's retries come 2 s apart on the manual clock, which moves at every turn.
    ASSERT_TRUE(pumpUntil([&] {
        // At 100 ms a turn, one 2 s pause takes twenty turns. Moving the clock inside the
        // condition gives the real handshake time to run between the steps.
        clock.advance(100ms);
        return std::any_of(observer->events.begin(), observer->events.end(),
                           [](std::string const& e) { return e.starts_with("failure "); });
    }));
    EXPECT_EQ(service->connectionState(), PrlS_Offline);
    EXPECT_FALSE(observer->has("token alice chal"));
    // The handshake fails before any HTTP is written, so even the responder's own list of requests
    // stays empty, and with it the secret unsent.
    EXPECT_TRUE(responder.requests().empty());
    clock.restoreRealClock();
}

// Everything both sign-in forms log at the most verbose level goes to one file; not one secret
// of either session may be in it.
TEST_F(KALOHttpCsSignInTest, NoSecretOfEitherSignInFormReachesTheMostVerboseLog)
{
    peer_test::TempDir logs;
    std::string const logFile = logs.file("signin.log");
    NyxSharedPtr<NyxLogFileAppender> appender(
        new NyxLogFileAppender(NyxString::make("signin"), NyxSharedPtr<NyxPath>(new NyxPath(NyxString::make(logFile.c_str())))));
    appender->setLayout(NyxSharedPtr<NyxLogLayout>(new NyxLogDetailedLayout));
    NyxSharedPtr<NyxLogLogger> const root = NyxLog::rootLogger();
    // The root logger is shared by the whole process, so its level is kept here and put back once
    // both sessions are over.
    NyxLogLevel const earlier = root->level();
    root->setLevel(NyxLogLevel::All);
    root->addAppender(appender);
    // The foundation's event tracing names objects from two threads at once (a race of its own,
    // which ThreadSanitizer reports); it carries no protocol data.
    NyxSharedPtr<NyxLogLogger> const eventTrace = NyxLog::logger(NyxString::make("FNDCore"));
    // A level set on this logger itself takes precedence over the root's All; Inherit at the end
    // undoes it.
    eventTrace->setLevel(NyxLogLevel::Info);
    // Distinctive values, so that finding one in the log cannot be a coincidence.
    observer->orvCookie = "orvSecretCookie1";
    observer->tCookie = "teeSecretCookie2";
    observer->crumb = "crumbSecret3";

    // Raw TCP.
    kalo_test::KaloLoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setScript({expect(SVC_HELO), send(packet(SVC_HELO, 1).field(1, "alice").field(94, "chal").field(13, "1")),
                      expect(SVC_USER_LOGIN_2), send(packet(SVC_PRELOGIN_DATA, 1).field(59, "Y\tv=serverSecretCookie")),
                      send(packet(SVC_BUDDY_INFO, 0).field(0, "alice")), expect(SVC_USER_LOGOFF)});
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> raw(new KALOConfigurationDatabaseUniversal);
    raw->setConnectionServer(str("127.0.0.1"));
    raw->setConnectionServerPort(short(server.port()));
    NyxSharedPtr<KALOService> rawService(new KALOService(raw));
    // One observer serves both sessions in turn. Its service pointer has to name the one signing
    // in, and is set again before the second session.
    observer->service = NyxWeakPtr<KALOService>(rawService.get());
    rawService->addObserver(NyxWeakPtr<KALOServiceObserver>(observer.get()));
    NyxError error;
    rawService->logon(KALOIdentity::make("alice"), 0, error);
    ASSERT_TRUE(waitFor("login alice"));
    rawService->logoff(0);
    ASSERT_TRUE(waitFor("logoff"));
    rawService.reset();

    // The client-server form.
    observer->events.clear();
    observer->service = NyxWeakPtr<KALOService>(service.get());
    serveGreeting(s_certificates->serverCertificate, s_certificates->serverKey);
    logon();
    ASSERT_TRUE(waitFor("login alice"));
    service->logoff(0);
    ASSERT_TRUE(waitFor("logoff"));

    // Detached first, then closed, so nothing more is written and the file is complete before it
    // is read below.
    root->removeAppender(appender);
    root->setLevel(earlier);
    eventTrace->setLevel(NyxLogLevel::Inherit);
    appender->close();

    std::vector<std::string> secrets = {"orvSecretCookie1", "teeSecretCookie2", "crumbSecret3", "serverSecretCookie"};
    // This value arises during the sign-in, so it is taken from what the raw server received.
    for (auto const& p : server.received(0))
        if (p.service == SVC_USER_LOGIN_2 && p.value(307))
            secrets.push_back(*p.value(307));
    std::vector<HttpCsRequest> const requests = responder.requests();
    ASSERT_FALSE(requests.empty());
    secrets.push_back(requests[0].attribute("Secret"));
    for (auto const& request : requests)
        if (request.has("ClientHash"))
            secrets.push_back(request.attribute("ClientHash"));
    // Four fixed values, one from the raw login, the greeting's secret and two request hashes make
    // eight. A lower count would mean that a source gave nothing and the search proves less than
    // it seems to.
    ASSERT_GE(secrets.size(), 8u);

    std::ifstream file(logFile);
    std::stringstream text;
    text << file.rdbuf();
    std::string const log = text.str();
    // An empty or missing log would pass every search for a secret, so these two lines first show
    // that both the sign-in and the sent packets were logged.
    EXPECT_NE(log.find("Logon: user \"alice\""), std::string::npos);
    EXPECT_NE(log.find("Sent:"), std::string::npos);
    for (auto const& secret : secrets) {
        // An empty string is found at position 0 of any text and would be reported as a leak.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the log";
    }
}

}  // namespace
