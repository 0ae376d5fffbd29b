/*
 * Checks the configuration's XML form in both directions: the text written for a store, and the
 * settings a store takes from a document. Stores start with the built-in defaults, so a loaded
 * document shows up as a difference from them. Round trips save a store, load the text into a
 * second one and compare the second save with the first. The rules for single elements sit in a
 * table of cases, each with a piece of XML and a check that runs on the loaded store.
 */
#include "kalo/Configuration/KALOConfigurationDatabaseXML.h"
#include "kalo/tests/TestStrings.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using Database = NyxSharedPtr<KALOConfigurationDatabaseXML>;

// No call for the defaults is needed: this class has them from construction, as the default
// document below shows.
Database fresh()
{
    return Database(new KALOConfigurationDatabaseXML());
}

std::string output(NyxSharedPtr<KALOConfigurationDatabase const> const& db)
{
    NyxError error;
    return utf8(KALOConfigurationDatabaseXML::outputXML(db, error));
}

std::string document(std::string const& children)
{
    return "<kalo-configuration>" + children + "</kalo-configuration>";
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// load the store is still returned and the caller's checks go on.
Database loaded(std::string const& text)
{
    Database db = fresh();
    EXPECT_TRUE(db->loadXML(str(text))) << text;
    return db;
}

KALOColoList colos(Database const& db)
{
    KALOColoList list;
    db->getColoList(list);
    return list;
}

TEST(KALOConfigurationDatabaseXML, DefaultsGiveTheDefaultDocument)
{
    // One exact string fixes the order of the elements as well as their values. Settings without a
    // value, such as the proxy servers and the colos, are left out, while a zero count and false
    // flags are written. The main server appears as default-connection-server, and each backup has
    // a connection-server element of its own.
    EXPECT_EQ(output(fresh()),
              "<kalo-configuration>"
              "<colo-response-timeout>3000</colo-response-timeout>"
              "<default-connection-server>cs.kalo.orvane.com</default-connection-server>"
              "<connection-server>cs1.kalo.orvane.com</connection-server>"
              "<connection-server>cs2.kalo.orvane.com</connection-server>"
              "<default-connection-port>5050</default-connection-port>"
              "<connection-port>23</connection-port>"
              "<p2p-connection-port>5101</p2p-connection-port>"
              "<p2p-listening-port>5101</p2p-listening-port>"
              "<http-connection-server>http.kalo.orvane.com</http-connection-server>"
              "<http-connection-server-port>80</http-connection-server-port>"
              "<http-connection-server-path>/</http-connection-server-path>"
              "<use-system-proxy-settings>false</use-system-proxy-settings>"
              "<http-proxy-port>80</http-proxy-port>"
              "<http-proxy-enabled>false</http-proxy-enabled>"
              "<socks-proxy-port>1080</socks-proxy-port>"
              "<socks-proxy-enabled>false</socks-proxy-enabled>"
              "<retry-count>0</retry-count>"
              "<webcam-server>webcam.kalo.orvane.com</webcam-server>"
              "<file-sharing-port>80</file-sharing-port>"
              "<file-sharing-port>8080</file-sharing-port>"
              "<file-sharing-port>9090</file-sharing-port>"
              "<connection-mode>raw</connection-mode>"
              "<file-sharing-relay-server>relay.kalo.orvane.com</file-sharing-relay-server>"
              "<friend-icon-server>filetransfer.kalo.orvane.com</friend-icon-server>"
              "<friend-icon-server-path>/notifyft</friend-icon-server-path>"
              "<friend-icon-port>443</friend-icon-port>"
              "<games-server>games.kalo.orvane.com</games-server>"
              "</kalo-configuration>");
}

TEST(KALOConfigurationDatabaseXML, OutputWithAnErrorAlreadySetIsEmpty)
{
    // An error passed in stops the writing before it starts: the result is empty and the caller's
    // error is left as it was.
    NyxError error(NyxCommonErrors::FND_commonUnknownError);
    EXPECT_EQ(utf8(KALOConfigurationDatabaseXML::outputXML(fresh(), error)), "");
    EXPECT_TRUE(error == NyxError(NyxCommonErrors::FND_commonUnknownError));
}

// A configuration with every setting away from its default.
Database everySetting()
{
    Database db = fresh();
    db->setColoResponseTimeout(4500);
    db->addColo(str("colo1.example"), 5050);
    db->addColo(str("colo2.example"), 6000);
    // A negative port checks that the sign is written and read back.
    db->addBackupColo(str("backup.example"), -1000);
    db->addHttpColo(str("http.example"), 8080);
    // The ampersand here and the angle brackets in the path below have to be escaped, or the
    // document would not parse again.
    db->addBackupHttpColo(str("bhttp & co"), 443);
    db->setConnectionServer(str("main.example"));
    db->setBackupConnectionServerList({NyxString::make("r1.example"), NyxString::make("r2.example"),
                                       NyxString::make("r3.example")});
    // Ports are signed 16-bit values, so 50000 is held as 50000 - 65536 = -15536.
    db->setConnectionServerPort(-15536); // port 50000
    db->setCSPortList({23, 25, 443});
    db->setP2PConnectionPort(6101);
    db->setP2PListeningPort(6102);
    db->setHttpConnectionServer(str("hcs.example"));
    db->setHttpConnectionServerPort(8000);
    db->setHttpConnectionServerPath(str("/kalo?a=1&b=<2>"));
    db->setUseSystemProxySettings(1);
    db->setHttpProxyServer(str("proxy.example"));
    db->setHttpProxyPort(3128);
    db->setHttpProxyUserName(str("http-user"));
    db->setHttpProxyPassword(str("http-secret"));
    db->setHttpProxyEnabled(1);
    db->setSocksProxyServer(str("socks.example"));
    db->setSocksProxyPort(1081);
    db->setSocksProxyUserName(str("socks-user"));
    db->setSocksProxyPassword(str("socks-secret"));
    db->setSocksProxyEnabled(1);
    db->setRetryCount(7);
    db->setWebcamServer(str("cam.example"));
    db->setFileSharingPorts({81, 8081});
    db->setConnectionMode(ConnectionModeFirewall);
    db->setFileSharingRelayServer(str("relay.example"));
    db->setFriendIconServer(str("icons.example"));
    db->setFriendIconServerPath(str("/icons"));
    db->setFriendIconPort(8888);
    NyxSharedPtr<KALOUserLogin2Info> login(new KALOUserLogin2Info());
    login->setCountryCode(str("de"));
    login->setCobrandCode(str("co"));
    // The two escaped bytes are one accented letter in UTF-8, which has to come back byte for
    // byte.
    login->setCPUInfo(str("x86_64 \xC3\xA9"));
    NyxSharedPtr<KALOVersionInfo> version(new KALOVersionInfo());
    version->setPrefix(str("pl"));
    version->setVersionNumber(9);
    version->setMajorRev(8);
    version->setMinorRev(1);
    // Both numbers test the width of the reader: 65535 is the largest 16-bit value, and the build
    // number below exceeds 2147483647, the largest signed 32-bit one.
    version->setNonReleaseRev(65535);
    version->setBuildNumber(4000000000u);
    // The version is complete before the login record receives it, and the login record before the
    // store does, so nothing here depends on whether the setters copy or share.
    login->setVersionInfo(version);
    db->setLoginInfo(login);
    return db;
}

TEST(KALOConfigurationDatabaseXML, AFullConfigurationSurvivesSaveAndLoad)
{
    std::string saved = output(everySetting());
    // Both passwords contain this word, so one search covers the two.
    EXPECT_EQ(saved.find("secret"), std::string::npos); // passwords are never written

    Database back = loaded(saved);
    // Comparing the two texts covers every written setting at once. It cannot notice the
    // passwords, which are missing from both. The checks below look at values where the type or
    // the escaping matters.
    EXPECT_EQ(output(back), saved);
    EXPECT_EQ(back->getConnectionServerPort(), -15536);
    EXPECT_EQ(back->getP2PListeningPort(), 6102);
    EXPECT_EQ(back->useSystemProxySettings(), 1);
    EXPECT_EQ(back->getConnectionMode(), ConnectionModeFirewall);
    EXPECT_EQ(back->getConfiguredRetryCount(), 7u);
    EXPECT_EQ(utf8(back->getHttpConnectionServerPath()), "/kalo?a=1&b=<2>");
    KALOColoList list;
    back->getBackupColoList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].second, -1000);
    ASSERT_EQ(colos(back).size(), 2u);

    NyxSharedPtr<KALOUserLogin2Info> login = back->getLoginInfo();
    ASSERT_TRUE(login.get());
    EXPECT_EQ(utf8(login->cpuInfo()), "x86_64 \xC3\xA9");
    NyxSharedPtr<KALOVersionInfo const> version = login->versionInfo();
    ASSERT_TRUE(version.get());
    EXPECT_EQ(utf8(version->prefix()), "pl");
    EXPECT_EQ(version->versionNumber(), 9);
    EXPECT_EQ(version->nonReleaseRev(), 65535);
    EXPECT_EQ(version->buildNumber(), 4000000000u);
}

TEST(KALOConfigurationDatabaseXML, WrittenDocumentIsWellFormedForARealParser)
{
    // Has to be a writable array ending in six X characters, because mkstemp replaces them in
    // place with the name it picks.
    char path[] = "/tmp/kaloconfigXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Just the name is needed from here on; the file is opened again by path for writing.
    close(fd);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xmllint opens the file.
    std::ofstream(path, std::ios::binary) << output(everySetting());
    // Needs xmllint on the path. If the shell cannot find it, the status is not zero and the test
    // fails just as it does for a malformed document.
    EXPECT_EQ(std::system((std::string("xmllint --noout ") + path).c_str()), 0);
    // Runs even when the check above fails, since EXPECT does not leave the function.
    std::remove(path);
}

TEST(KALOConfigurationDatabaseXML, ColoPortsOutsideTheUsualRange)
{
    Database db = fresh();
    db->addColo(str("zero"), 0);
    // 40000 does not fit a signed 16-bit port and is held as 40000 - 65536 = -25536. That is the
    // number written; casting the loaded value to unsigned gives 40000 again.
    db->addColo(str("high"), static_cast<short>(40000));
    db->addColo(NyxSharedPtr<NyxString const>(), 1);
    std::string saved = output(db);
    // Port 0 is written without an attribute, and a null host becomes an element that has a port
    // but no text.
    EXPECT_NE(saved.find("<colo>zero</colo><colo port=\"-25536\">high</colo><colo port=\"1\"/>"), std::string::npos);
    KALOColoList back = colos(loaded(saved));
    ASSERT_EQ(back.size(), 2u); // the entry without a host is not read back
    // Port 0 does not survive the round trip: with no attribute in the text, the reader falls back
    // to 80.
    EXPECT_EQ(back[0].second, 80);
    EXPECT_EQ(static_cast<unsigned short>(back[1].second), 40000);
}

TEST(KALOConfigurationDatabaseXML, StoredRetryCountZeroStaysZero)
{
    Database back = loaded(output(fresh()));
    // The configured count is the stored number, here 0. The effective count used below turns that
    // 0 into the number of backup servers, so saving the effective one would freeze the length of
    // the list at that moment.
    EXPECT_EQ(back->getConfiguredRetryCount(), 0u);
    back->setBackupConnectionServerList({NyxString::make("a"), NyxString::make("b"), NyxString::make("c")});
    EXPECT_EQ(back->getRetryCount(), 3); // still one attempt per backup server
}

// One case of the table: a name, the elements to put inside the root, and the checks to run on the
// loaded store.
struct Reading {
    char const* name;
    std::string children;
    std::function<void(KALOConfigurationDatabaseXML&)> check;
};

// GoogleTest finds this overload by the argument's type and prints the name for a case, where it
// would otherwise dump the bytes of the struct.
void PrintTo(Reading const& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigurationReading : public testing::TestWithParam<Reading> {};

TEST_P(ConfigurationReading, AppliesTheDocumentsRules)
{
    // Each case loads into a new store, so a setting that its document does not mention, or that
    // the reader rejects, still has its default.
    Database db = loaded(document(GetParam().children));
    GetParam().check(*db);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ConfigurationReading,
    testing::Values(
        Reading{"ColosReplaceTheListWithTheirPorts",
                "<colo>a</colo><other/><colo port=\"5050\">b</colo><colo port=\"x\">c</colo><colo></colo>"
                "<Colo>ignored</Colo>",
                [](auto& db) {
                    KALOColoList list;
                    db.getColoList(list);
                    // Of the five colo elements, the empty one is skipped, and so is the
                    // capitalised one, since element names are case-sensitive. The three others
                    // replace the list in document order, and the unknown element between them
                    // does no harm.
                    ASSERT_EQ(list.size(), 3u);
                    EXPECT_EQ(utf8(list[0].first) + utf8(list[1].first) + utf8(list[2].first), "abc");
                    // A missing port attribute means 80, whereas one that is not a number, like
                    // the "x" of the third entry, gives 0.
                    EXPECT_EQ(list[0].second, 80);
                    EXPECT_EQ(list[1].second, 5050);
                    EXPECT_EQ(list[2].second, 0);
                }},
        Reading{"PortsKeepTheirLow16Bits",
                "<default-connection-port>70000</default-connection-port><http-proxy-port>0</http-proxy-port>"
                "<friend-icon-port>-1</friend-icon-port><socks-proxy-port>abc</socks-proxy-port>",
                [](auto& db) {
                    // 70000 - 65536 = 4464: a port that is too large is cut to its low 16 bits,
                    // not refused.
                    EXPECT_EQ(db.getConnectionServerPort(), 4464);
                    // A port of 0 is ignored and leaves the default, as does text that is not a
                    // number in the last check. -1 is accepted and becomes 65535.
                    EXPECT_EQ(db.getHttpProxyPort(), 80);
                    EXPECT_EQ(static_cast<unsigned short>(db.getFriendIconPort()), 65535);
                    EXPECT_EQ(db.getSocksProxyPort(), 1080);
                }},
        Reading{"ConnectionModeWords", "<connection-mode>FireWall</connection-mode>",
                [](auto& db) { EXPECT_EQ(db.getConnectionMode(), ConnectionModeFirewall); }},
        Reading{"ConnectionModeProxies", "<connection-mode>useproxies</connection-mode>",
                [](auto& db) { EXPECT_EQ(db.getConnectionMode(), ConnectionModeUseProxies); }},
        Reading{"ConnectionModeOtherWord",
                "<connection-mode>tunnel</connection-mode><connection-mode>firewall</connection-mode>",
                [](auto& db) { EXPECT_EQ(db.getConnectionMode(), ConnectionModeDirect); }},
        Reading{"FlagsCompareWithTrue",
                "<use-system-proxy-settings>TRUE</use-system-proxy-settings><http-proxy-enabled>yes"
                "</http-proxy-enabled><socks-proxy-enabled>True</socks-proxy-enabled>",
                [](auto& db) {
                    // The word "true" counts in any letter case; another word such as "yes" means
                    // off.
                    EXPECT_EQ(db.useSystemProxySettings(), 1);
                    EXPECT_EQ(db.getHttpProxyEnabled(), 0);
                    EXPECT_EQ(db.getSocksProxyEnabled(), 1);
                }},
        Reading{"EmptyElementsChangeNothing",
                "<use-system-proxy-settings/><connection-mode/><colo-response-timeout/><webcam-server/>"
                "<default-connection-port/>",
                [](auto& db) {
                    // An element without text leaves the setting at its default: it does not blank
                    // a string or set a number to zero.
                    EXPECT_EQ(db.useSystemProxySettings(), 0);
                    EXPECT_EQ(db.getColoResponseTimeout(), 3000);
                    EXPECT_EQ(utf8(db.getWebcamServer()), "webcam.kalo.orvane.com");
                    EXPECT_EQ(db.getConnectionServerPort(), 5050);
                }},
        Reading{"EmptyRetryCountSetsZero", "<retry-count/>",
                [](auto& db) { EXPECT_EQ(db.getConfiguredRetryCount(), 0u); }},
        Reading{"NegativeRetryCountKeepsItsBits", "<retry-count>-1</retry-count>",
                [](auto& db) { EXPECT_EQ(db.getConfiguredRetryCount(), 4294967295u); }},
        Reading{"FirstSingleValueCountsAndListsGatherInOrder",
                "<default-connection-server>one</default-connection-server><connection-port>25</connection-port>"
                "<default-connection-server>two</default-connection-server><connection-port>0</connection-port>"
                "<connection-port>26</connection-port><connection-server>x</connection-server>"
                "<connection-server/>",
                [](auto& db) {
                    // For a setting with a single value the first element wins and "two" is
                    // ignored.
                    EXPECT_EQ(utf8(db.getConnectionServer()), "one");
                    KALOPortList ports;
                    db.getCSPortList(ports);
                    // List elements are gathered even with others between them, and port 0 is left
                    // out. They replace the default list, so 23 is gone; the servers below follow
                    // the same rule and skip the empty element.
                    EXPECT_EQ(ports, (KALOPortList{25, 26}));
                    KALOServerList servers;
                    db.getBackupConnectionServerList(servers);
                    ASSERT_EQ(servers.size(), 1u);
                    EXPECT_EQ(utf8(servers[0]), "x");
                }},
        Reading{"PasswordsAreRead",
                "<http-proxy-password>p1</http-proxy-password><socks-proxy-password>p2</socks-proxy-password>",
                [](auto& db) {
                    // Passwords are accepted on loading although saving leaves them out, so a
                    // configuration that is saved and loaded again loses them.
                    EXPECT_EQ(utf8(db.getHttpProxyPassword()), "p1");
                    EXPECT_EQ(utf8(db.getSocksProxyPassword()), "p2");
                }},
        Reading{"VersionInsideLoginInfoIsNotRead",
                "<login-info><country-code>fr</country-code><version-info><prefix>x</prefix></version-info>"
                "</login-info>",
                [](auto& db) {
                    ASSERT_TRUE(db.getLoginInfo().get());
                    EXPECT_EQ(utf8(db.getLoginInfo()->countryCode()), "fr");
                    // A version nested inside login-info is ignored. It has to stand beside that
                    // group, directly under the root, as in the next case.
                    EXPECT_EQ(db.getLoginInfo()->versionInfo().get(), nullptr);
                }},
        Reading{"EmptyVersionInfoGivesTheVersionDefaults", "<version-info/>",
                [](auto& db) {
                    // A version-info element alone is enough to create the login record, because
                    // the version is kept inside it.
                    ASSERT_TRUE(db.getLoginInfo().get());
                    NyxSharedPtr<KALOVersionInfo const> version = db.getLoginInfo()->versionInfo();
                    ASSERT_TRUE(version.get());
                    // Without children, the version has the prefix "prl" and four zeros.
                    EXPECT_EQ(utf8(version->getAsString(1)), "prl0.0.0.0");
                }},
        Reading{"ReliableMessagingFlagsAndCounts",
                "<reliablemessaging-settings><enable>true</enable><show-ui-retries>false</show-ui-retries>"
                "<show-ui-give-up>2</show-ui-give-up><show-ui-out-of-range>0</show-ui-out-of-range>"
                "<resend-timeout>0</resend-timeout><giveup-timeout>-3</giveup-timeout>"
                "<max-retries>9</max-retries><enable-minimize-too-many-retries-warning>TRUE"
                "</enable-minimize-too-many-retries-warning></reliablemessaging-settings>"
                "<reliablemessaging-logger-name/>",
                [](auto& db) {
                    NyxSharedPtr<KALOReliableMessagingSettings> s = db.getReliableMessagingSettings();
                    ASSERT_TRUE(s.get());
                    EXPECT_EQ(s->enable(), 1);
                    EXPECT_EQ(s->showUIRetries(), 0);
                    // These flags take numbers as well as words: 2 is stored as 1, and 0 as 0.
                    EXPECT_EQ(s->showUIGiveUp(), 1);
                    EXPECT_EQ(s->showUIOutOfRange(), 0);
                    // The document's 0 and -3 are not accepted as timeouts, so the defaults 4 and
                    // 5 stay, while the positive retry count of 9 is taken.
                    EXPECT_EQ(s->sendTimeOut(), 4u);
                    EXPECT_EQ(s->giveUpTimeOut(), 5u);
                    EXPECT_EQ(s->numberRetries(), 9u);
                    EXPECT_EQ(s->enableMinimizeTooManyRetriesWarning(), 1);
                    EXPECT_EQ(utf8(db.getReliableMessagingLoggerName()), "");
                }},
        Reading{"EmptyReliableMessagingGroupGivesTheDefaults", "<reliablemessaging-settings/>",
                [](auto& db) {
                    NyxSharedPtr<KALOReliableMessagingSettings> s = db.getReliableMessagingSettings();
                    // The group creates the record even though it is empty; its values are then
                    // those of a new record.
                    ASSERT_TRUE(s.get());
                    EXPECT_EQ(s->enable(), 1);
                    EXPECT_EQ(s->maxSizeReceiveQueue(), 30u);
                }}));

TEST(KALOConfigurationDatabaseXML, AnyRootNameAndUnknownElements)
{
    // The name of the root is not checked, and an element the reader does not know is passed over
    // without making the load fail.
    Database db = loaded("<settings><webcam-server>cam</webcam-server><unknown>1</unknown></settings>");
    EXPECT_EQ(utf8(db->getWebcamServer()), "cam");
    std::string before = output(fresh());
    EXPECT_EQ(output(loaded("<r><a/><b>2</b></r>")), before);
}

TEST(KALOConfigurationDatabaseXML, TextThatIsNotADocumentChangesNothing)
{
    Database db = fresh();
    std::string before = output(db);
    // The second text holds a complete webcam-server element inside a root that is never closed.
    // The load must fail before any of it is applied, which the comparison of the whole output at
    // the end confirms.
    for (char const* text : {"", "<kalo-configuration><webcam-server>x</webcam-server>", "plain"})
        EXPECT_FALSE(db->loadXML(str(text))) << text;
    EXPECT_FALSE(db->loadXML(NyxSharedPtr<NyxString const>()));
    EXPECT_FALSE(db->loadXMLFromNode(NyxSharedPtr<NyxXMLNode const>()));
    EXPECT_EQ(output(db), before);
}

TEST(KALOConfigurationDatabaseXML, SettingsCanComeFromAnElementInsideADocument)
{
    NyxSharedPtr<NyxXMLNode> outer(new NyxXMLNode("outer"));
    NyxSharedPtr<NyxXMLNode> inner(new NyxXMLNode("inner"));
    inner->appendChild(NyxSharedPtr<NyxXMLNode>(new NyxXMLNode("friend-icon-port", 81)));
    outer->appendChild(inner);
    Database db = fresh();
    // The element's own name does not matter here either: its direct children are read as
    // settings, wherever it hangs in a larger document.
    EXPECT_TRUE(db->loadXMLFromNode(inner));
    EXPECT_EQ(db->getFriendIconPort(), 81);
    // The result says that there was an element to read, not that a setting was found; a null
    // node, as in the test above, gives false.
    EXPECT_TRUE(db->loadXMLFromNode(outer)); // no known child: nothing read, still true
    EXPECT_EQ(db->getFriendIconPort(), 81);
}

TEST(KALOConfigurationDatabaseXML, WithoutALoginRecordNoLoginGroupsAreWritten)
{
    Database db = fresh();
    EXPECT_EQ(output(db).find("login-info"), std::string::npos);
    db->setLoginInfo(NyxSharedPtr<KALOUserLogin2Info>(new KALOUserLogin2Info()));
    // An empty login record still writes its group. The closing root tag right after it shows that
    // no version group follows when the record has no version.
    EXPECT_NE(output(db).find("<login-info/></kalo-configuration>"), std::string::npos);
}

} // namespace
