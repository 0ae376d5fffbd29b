// The protocol configuration over the preferences, a servers feed and the system's proxies.

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "app/ContentFeeds/PrlServersCache.h"
#include "app/Network/KALOConfigurationDatabaseMacOSX.h"
#include "app/Services/PrlKeyChain.h"
#include "app/tests/ModelFixture.h"
#include "kalo/Util/KALOStringConversions.h"

namespace {

using platform::netstatus::SystemProxies;

struct ProxyKeyChain : PrlKeyChain {
    QString tokenForUserName(QString const&) override { return {}; }
    bool setToken(QString const&, QString const&) override { return false; }
    bool removeTokenForUserName(QString const&) override { return false; }
    Credentials credentialsForServer(QString const& host) override
    {
        ++reads;
        return host == "proxy.lan" ? Credentials{"pat", password} : Credentials{};
    }
    QString password = "first";
    int reads = 0;
};

SystemProxies proxiesOf(QStringList const& variables)
{
    QProcessEnvironment environment;
    for (QString const& variable : variables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    return SystemProxies::fromEnvironment(environment);
}

std::string colos(KALOConfigurationDatabase const& database, bool http = false)
{
    // The list starts with an entry that is in neither source. A getter that appended instead of
    // replacing would leave "stale:1 " at the front of the text and fail the comparison.
    KALOColoList list{{NyxString::make("stale"), 1}};
    http ? database.getHttpColoList(list) : database.getColoList(list);
    std::string out;
    // Every entry ends with a space, the last one too, so expected texts read "pref1:80 pref2:80 "
    // and an empty list gives an empty text.
    for (auto const& [host, port] : list)
        out += UTF8Text(host) + ":" + std::to_string(port) + " ";
    return out;
}

class ProtocolConfigurationTest : public ::testing::Test, public ModelFixture {
protected:
    ProtocolConfigurationTest()
    {
        // Only cs.feed names a port. The vip servers have none, and the tests expect them to come
        // out with port 80.
        QString const feed = "<servers><vipServers><server address=\"vip1\" type=\"socket\"/>"
                             "<server address=\"hvip\" type=\"http\"/></vipServers><connectionServers>"
                             "<server address=\"cs.feed\" type=\"socket\" port=\"5050\"/>"
                             "<server address=\"http.feed\" type=\"http\"/></connectionServers></servers>";
        cache.loadFromXML(PrlContent::parse(feed), feed);
        prefs.setColocationServers({"pref1", "pref2"});
        prefs.setHttpColocationServers({"hpref"});
        prefs.setDefaultConnectionServer("cs.pref");
        prefs.setDefaultHTTPConnectionServer("http.pref");
        // Differs from the feed's 5050, so the port alone tells which source answered.
        prefs.setObject(23, kPrlPrefKey_DefaultCSPort, prefs.appDomain());
    }
    // The database gets the key chain by address and the feed through a function that returns the
    // pointer, so both have to outlive it. A null feed means that there is none. The hard-coded
    // defaults are set before a test asks anything.
    std::unique_ptr<KALOConfigurationDatabaseMacOSX> database(SystemProxies proxies = {}, PrlServersCache const* feed = nullptr)
    {
        auto made = std::make_unique<KALOConfigurationDatabaseMacOSX>(prefs, [feed] { return feed; }, std::move(proxies), &keyChain);
        made->setHardCodedDefaults();
        return made;
    }
    PrlServersCache cache;
    ProxyKeyChain keyChain;
};

} // namespace

TEST_F(ProtocolConfigurationTest, ServersComeFromTheFeedUnlessItIsOffOrEmpty)
{
    PrlServersCache const empty;
    struct Case {
        char const* what;
        PrlServersCache const* feed;
        bool disabled;
        std::string colos, httpColos, server, httpServer;
        short port;
    };
    // The first row alone takes the feed's values. Switched off, empty and absent must all fall
    // back to the same preferences, for the lists, the single servers and the port alike.
    for (auto const& c : std::vector<Case>{
             {"the feed", &cache, false, "vip1:80 ", "hvip:80 ", "cs.feed", "http.feed", 5050},
             {"the feed switched off", &cache, true, "pref1:80 pref2:80 ", "hpref:80 ", "cs.pref", "http.pref", 23},
             {"an empty feed", &empty, false, "pref1:80 pref2:80 ", "hpref:80 ", "cs.pref", "http.pref", 23},
             {"no feed", nullptr, false, "pref1:80 pref2:80 ", "hpref:80 ", "cs.pref", "http.pref", 23},
         }) {
        // Written for every row, false included, because the preferences are shared by the whole
        // loop: the second row's true would otherwise still hold for the empty feed and hide what
        // that row checks.
        prefs.setObject(c.disabled, "DisableServersContentFeed", prefs.appDomain());
        auto const db = database({}, c.feed);
        EXPECT_EQ(colos(*db), c.colos) << c.what;
        EXPECT_EQ(colos(*db, true), c.httpColos) << c.what;
        EXPECT_EQ(UTF8Text(db->getConnectionServer()), c.server) << c.what;
        EXPECT_EQ(UTF8Text(db->getHttpConnectionServer()), c.httpServer) << c.what;
        EXPECT_EQ(db->getConnectionServerPort(), c.port) << c.what;
    }
}

TEST_F(ProtocolConfigurationTest, PreferencesAnswerAtEveryQuestionAndSettersChangeNothing)
{
    auto const db = database();
    // Set after the database was made, so the answers below also show that the preferences are
    // read when asked. The text "8000" counts as a number.
    prefs.setCSPorts({23, 0, 5050, 65535, 65536, -1, "8000"});
    prefs.setFileSharingPorts({80, 70000, 443});
    prefs.setConnectionMode(3);
    prefs.setDefaultWebcamServer("cam.pref");
    prefs.setBackupConnectionServers({"b1", "b2"});
    KALOPortList ports{99};
    db->getCSPortList(ports);
    EXPECT_EQ(ports, (KALOPortList{23, 5050, -1, 8000})) << "0, 65536 and -1 are no ports; 65535 travels as -1";
    EXPECT_EQ(db->getFileSharingPorts(), (KALOPortList{80, 443}));
    EXPECT_EQ(db->getConnectionMode(), ConnectionModeFirewall);
    KALOServerList backups{NyxString::make("stale")};
    db->getBackupConnectionServerList(backups);
    // Stops the test here on a wrong size, as the next line indexes the second entry.
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_EQ(UTF8Text(backups[1]), "b2");

    // None of these four calls may show in an answer: the getters below must still give what the
    // preferences hold.
    db->setConnectionServer(NyxString::make("elsewhere"));
    db->setConnectionMode(ConnectionModeDirect);
    db->setWebcamServer(NyxString::make("elsewhere"));
    db->addColo(NyxString::make("elsewhere"), 1);
    EXPECT_EQ(UTF8Text(db->getConnectionServer()), "cs.pref");
    EXPECT_EQ(db->getConnectionMode(), ConnectionModeFirewall);
    EXPECT_EQ(UTF8Text(db->getWebcamServer()), "cam.pref");
    EXPECT_EQ(colos(*db), "pref1:80 pref2:80 ");

    EXPECT_EQ(db->getReliableMessagingSettings()->enable(), 0);
    // Both results are held while their addresses are compared, so a new object cannot reuse the
    // address of a released one and look the same.
    auto const first = db->getLoginInfo();
    auto const second = db->getLoginInfo();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->versionInfo()->majorRev(), 3);
    EXPECT_EQ(UTF8Text(first->countryCode()), "us");
}

TEST_F(ProtocolConfigurationTest, ProxiesAreTheSystemsWithTheKeychainsCredentials)
{
    struct Case {
        char const* what;
        QStringList environment;
        int httpEnabled;
        std::string httpHost;
        short httpPort;
        int socksEnabled;
        std::string socksHost;
        short socksPort;
        std::string httpUser, httpPassword, socksUser;
    };
    // A proxy that is not set still answers with a port, 80 for HTTP and 1080 for SOCKS, beside an
    // empty host and enabled 0. Credentials in the URL are used for other.lan, which the key chain
    // does not know; proxy.lan has none in its URL and gets "pat" from the key chain.
    for (auto const& c : std::vector<Case>{
             {"none", {}, 0, "", 80, 0, "", 1080, "", "", ""},
             {"HTTP with the keychain's credentials", {"http_proxy=http://proxy.lan:3128"}, 1, "proxy.lan", 3128, 0, "", 1080,
              "pat", "first", ""},
             {"HTTP with the URL's credentials", {"http_proxy=http://ann:pw@other.lan:8080"}, 1, "other.lan", 8080, 0, "", 1080,
              "ann", "pw", ""},
             {"SOCKS without a port", {"all_proxy=socks5://proxy.lan"}, 0, "", 80, 1, "proxy.lan", 1080, "", "", "pat"},
         }) {
        auto const db = database(proxiesOf(c.environment));
        EXPECT_EQ(db->getHttpProxyEnabled(), c.httpEnabled) << c.what;
        EXPECT_EQ(UTF8Text(db->getHttpProxyServer()), c.httpHost) << c.what;
        EXPECT_EQ(db->getHttpProxyPort(), c.httpPort) << c.what;
        EXPECT_EQ(db->getSocksProxyEnabled(), c.socksEnabled) << c.what;
        EXPECT_EQ(UTF8Text(db->getSocksProxyServer()), c.socksHost) << c.what;
        EXPECT_EQ(db->getSocksProxyPort(), c.socksPort) << c.what;
        EXPECT_EQ(UTF8Text(db->getHttpProxyUserName()), c.httpUser) << c.what;
        EXPECT_EQ(UTF8Text(db->getHttpProxyPassword()), c.httpPassword) << c.what;
        EXPECT_EQ(UTF8Text(db->getSocksProxyUserName()), c.socksUser) << c.what;
    }
    // The user name is captured once, the password read at every question.
    auto const db = database(proxiesOf({"http_proxy=http://proxy.lan:3128"}));
    // Changed after the database was built, so a password stored at construction would still read
    // "first".
    keyChain.password = "second";
    EXPECT_EQ(UTF8Text(db->getHttpProxyPassword()), "second");
    // The setter is ignored here too: the host stays the one from the environment.
    db->setHttpProxyServer(NyxString::make("elsewhere"));
    EXPECT_EQ(UTF8Text(db->getHttpProxyServer()), "proxy.lan");
}
