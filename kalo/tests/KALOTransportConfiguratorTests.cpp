#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Transport/KALOHttpCsTransport.h"
#include "kalo/Transport/KALORawTransport.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/tests/TestStrings.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Network/NyxSOCKSConnection.h"
#include "nyx/Network/NyxTCPConnection.h"

#include <gtest/gtest.h>

namespace {

class KALOTransportConfiguratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NyxFoundationLib::nyxInit(); }

    KALOTransportConfigurator configurator(char const* host = nullptr, unsigned short port = 0, int peer = 0)
    {
        KALOTransportConfigurator made(configuration, {});
        if (host || peer)
            made.setDestinationHost(host ? str(host) : NyxSharedPtr<NyxString const>(), port, peer);
        return made;
    }
    void socks(char const* user = "", char const* password = "")
    {
        configuration->setSocksProxyEnabled(1);
        configuration->setSocksProxyServer(str("socks.example"));
        configuration->setSocksProxyPort(1080);
        configuration->setSocksProxyUserName(str(user));
        configuration->setSocksProxyPassword(str(password));
    }
    void httpProxy(short port = 3128)
    {
        configuration->setHttpProxyEnabled(1);
        configuration->setHttpProxyServer(str("proxy.example"));
        configuration->setHttpProxyPort(port);
    }

    NyxSharedPtr<KALOConfigurationDatabase> configuration{new KALOConfigurationDatabaseUniversal};
};

TEST_F(KALOTransportConfiguratorTest, TransportTypeForEachConnectionMode)
{
    struct Case {
        char const* name;
        ConnectionMode mode;
        bool http, socks;
        int peer;
        KALOTransportConfigurator::TransportType type;
        bool socksConnection;
    } const cases[] = {
        {"direct", ConnectionModeDirect, true, true, 0, KALOTransportConfigurator::RawTransport, false},
        {"proxies, both", ConnectionModeUseProxies, true, true, 0, KALOTransportConfigurator::HttpCsTransport, true},
        {"proxies, SOCKS only", ConnectionModeUseProxies, false, true, 0, KALOTransportConfigurator::RawTransport, true},
        {"proxies, none", ConnectionModeUseProxies, false, false, 0, KALOTransportConfigurator::RawTransport, false},
        {"firewall, none", ConnectionModeFirewall, false, false, 0, KALOTransportConfigurator::HttpCsTransport, false},
        {"firewall, SOCKS", ConnectionModeFirewall, false, true, 0, KALOTransportConfigurator::HttpCsTransport, true},
        {"peer under firewall", ConnectionModeFirewall, true, true, 1, KALOTransportConfigurator::RawTransport, false},
    };
    for (auto const& c : cases) {
        configuration = NyxSharedPtr<KALOConfigurationDatabase>(new KALOConfigurationDatabaseUniversal);
        configuration->setConnectionMode(c.mode);
        if (c.http)
            httpProxy();
        if (c.socks)
            socks();
        KALOTransportConfigurator const made = configurator(c.peer ? "peer.example" : nullptr, 5101, c.peer);
        EXPECT_EQ(made.transportType(), c.type) << c.name;
        NyxSharedPtr<NyxNetworkConnection> connection = made.createConnection();
        auto const viaSocks = connection.dynamicCast<NyxSOCKSConnection>();
        EXPECT_EQ(bool(viaSocks), c.socksConnection) << c.name;
        if (viaSocks)
            EXPECT_EQ(utf8(viaSocks->proxy()), "socks.example:1080") << c.name;
        else
            EXPECT_TRUE(connection.dynamicCast<NyxTCPConnection>()) << c.name;
    }
}

TEST_F(KALOTransportConfiguratorTest, SocksCredentialsNeedAUserName)
{
    configuration->setConnectionMode(ConnectionModeUseProxies);
    socks("", "secret");
    auto connection = configurator().createConnection().dynamicCast<NyxSOCKSConnection>();
    ASSERT_TRUE(connection);
    EXPECT_EQ(utf8(connection->username()), "");
    EXPECT_EQ(utf8(connection->password()), "");

    socks("alice", "secret");
    connection = configurator().createConnection().dynamicCast<NyxSOCKSConnection>();
    EXPECT_EQ(utf8(connection->username()), "alice");
    EXPECT_EQ(utf8(connection->password()), "secret");
}

TEST_F(KALOTransportConfiguratorTest, RawTransportDestinations)
{
    configuration->setConnectionServer(str("main.example"));
    configuration->setConnectionServerPort(5050);
    configuration->setBackupConnectionServerList({NyxString::make("backup1.example"), NyxString::make("backup2.example")});

    auto raw = [](NyxSharedPtr<KALOTransport> const& transport) { return transport.dynamicCast<KALORawTransport>(); };
    auto first = raw(configurator().createTransport());
    ASSERT_TRUE(first);
    EXPECT_EQ(utf8(first->connectionString()), "main.example:5050");
    EXPECT_TRUE(first->portChecksEnabled());

    KALOTransportConfigurator retry = configurator();
    retry.retryNumber = 2;
    NyxSharedPtr<NyxString> expected;
    configuration->getConnectionServerForRetry(expected, 2);
    EXPECT_EQ(utf8(raw(retry.createTransport())->connectionString()), utf8(expected) + ":5050");

    EXPECT_EQ(utf8(raw(configurator("chosen.example", 23).createTransport())->connectionString()), "chosen.example:23");

    // A peer connection always goes to the destination as given, with plain TCP and no port check.
    configuration->setConnectionMode(ConnectionModeFirewall);
    socks();
    auto peer = raw(configurator(nullptr, 5101, 1).createTransport());
    ASSERT_TRUE(peer);
    EXPECT_EQ(utf8(peer->connectionString()), ":5101");
    EXPECT_FALSE(peer->portChecksEnabled());
    EXPECT_TRUE(peer->connection().dynamicCast<NyxTCPConnection>());
}

TEST_F(KALOTransportConfiguratorTest, FirewallModeMakesTheHttpClientServerTransport)
{
    configuration->setConnectionMode(ConnectionModeFirewall);
    configuration->setHttpConnectionServer(str("http.example"));
    configuration->setHttpConnectionServerPort(8080);
    auto const made = configurator().createTransport().dynamicCast<KALOHttpCsTransport>();
    ASSERT_TRUE(made);
    EXPECT_EQ(utf8(made->connectionString()), "http.example:8080");
    EXPECT_TRUE(configurator().createHttpClient(NyxSharedPtr<NyxLogLogger>()));

    // The Host header keeps a port other than the scheme's own.
    for (auto const& [text, host] : std::vector<std::pair<char const*, char const*>>{
             {"http://a.example:8080/", "a.example:8080"}, {"http://a.example/", "a.example"},
             {"https://a.example:443/", "a.example"}, {"http://a.example:443/", "a.example:443"}}) {
        NyxSharedPtr<OrvHTTPURL> url(new OrvHTTPURL());
        NyxError error;
        url->parse(str(text), error);
        EXPECT_EQ(utf8(configurator().createHttpRequest(url)->header(str("Host"))), host) << text;
    }
}

}  // namespace
