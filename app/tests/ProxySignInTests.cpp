// Sign-in through the system's HTTP proxy: http_proxy names a tinyproxy on loopback, the
// connection mode asks for the proxies, and the protocol goes over HTTP through it (the greeting
// by HTTPS through its tunnel).

#include "app/tests/ServiceBridgeFixture.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/HttpPeers.h"
#include "testing/LoopbackPeer.h"
#include "testing/kalo/KaloHttpCsResponder.h"

namespace {

using kalo_test::HttpCsAnswer;
using kalo_test::HttpCsRequest;

// Signs a user in through a real HTTP proxy and checks that the login request reached the scripted
// server behind it. The responder passes each request to signInAnswers, which picks a reply by the
// command found in the body; the test later searches the recorded requests with the same check.
// Certificates, responder and proxy must be up before the bridge is made, since the environment it
// is given names the proxy's port.
bool carries(HttpCsRequest const& request, int service)
{
    // The closing quote is part of the search, so service 1 does not match Command="12".
    return request.body.find("Command=\"" + std::to_string(service) + "\"") != std::string::npos;
}

HttpCsAnswer signInAnswers(HttpCsRequest const& request)
{
    // Stays empty for a request with neither command, which is then answered with a session that
    // holds no elements.
    std::string elements;
    if (carries(request, SVC_HELO))
        elements = kalo_test::kaloElement(SVC_HELO, {{1, "alice"}, {94, "chal"}, {13, "1"}}, 1);
    else if (carries(request, SVC_USER_LOGIN_2))
        elements = kalo_test::kaloElement(SVC_BUDDY_INFO, {{0, "alice"}});
    return {"200 OK", "<Session SessionId=\"s-42\" Channel=\"ClientPost\">" + elements + "</Session>"};
}

class ProxySignInTest : public ::testing::Test, public ServiceBridgeFixture {};

} // namespace

TEST_F(ProxySignInTest, SignsInThroughTheHttpProxyOfTheEnvironment)
{
    peer_test::TempDir dir;
    peer_test::TestCertificates certificates;
    if (!certificates.make(dir))
        GTEST_SKIP() << "no test certificates (openssl missing?)";
    NyxError trusted;
    // The responder's certificate comes from the test's own authority, so that authority has to be
    // trusted before the HTTPS greeting.
    NyxSSLLib::addTrustedCertificates(certificates.authority.c_str(), trusted);
    ASSERT_EQ(trusted, NyxError());
    kalo_test::KaloHttpCsResponder responder(signInAnswers);
    ASSERT_TRUE(responder.serveTls(certificates.serverCertificate, certificates.serverKey));
    peer_test::TinyProxy proxy;
    if (!proxy.start(dir, {responder.port, responder.tlsPort}))
        GTEST_SKIP() << "tinyproxy is not installed";

    prefs.setConnectionMode(ConnectionModeUseProxies);
    prefs.setDefaultHTTPConnectionServer("127.0.0.1");
    QProcessEnvironment environment;
    environment.insert("http_proxy", QString("http://127.0.0.1:%1").arg(proxy.port));
    makeBridge(platform::netstatus::SystemProxies::fromEnvironment(environment));
    auto const configuration = bridge->kaloServicePtr()->configuration().dynamicCast<KALOConfigurationDatabaseMacOSX>();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->getHttpProxyPort(), proxy.port);
    // The cast keeps the port's 16 bits but can turn it negative: 40000 becomes -25536. Both ports
    // are set before the logon, which is what uses them.
    configuration->setHttpConnectionServerPort(static_cast<short>(responder.port));
    configuration->setHttpsGreetingPort(responder.tlsPort);

    account.setCurrentUser(alice);
    ASSERT_TRUE(bridge->logonUser(alice));
    // Waits up to 30 seconds for the login event; on a timeout the message gives the last event
    // seen, or "nothing".
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return tokenStep->has("login"); }, std::chrono::seconds(30)))
        << (tokenStep->events.empty() ? std::string("nothing") : tokenStep->events.back());
    std::vector<HttpCsRequest> const requests = responder.requests();
    // A login event alone would not show where the request went; this finds it among those the
    // responder received.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](auto const& r) { return carries(r, SVC_USER_LOGIN_2); }));
}
