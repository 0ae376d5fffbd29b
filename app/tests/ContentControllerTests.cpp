// The content-feed client against a loopback content-feed server (python3, HTTP and HTTPS with
// the test authority) that serves signed feeds, and its reply handling on its own.

#include <gtest/gtest.h>

#include <QFile>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlPartnerCache.h"
#include "app/ContentFeeds/PrlServersCache.h"
#include "app/tests/ContentFeedFixture.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/HttpPeers.h"

using appframe::test::pumpUntil;
using Route = peer_test::ContentFeedServer::Route;

namespace {

// The inner part of most servers feeds below; "v1" in the VIP list is the sign that a reply was
// taken.
QString const oneServer = "<vipServers><server address=\"v1\" type=\"socket\"/></vipServers>";

class ContentController : public ::testing::Test, public ContentFeedFixture {
protected:
    // The observer is added only when the feeds can be signed. A skip here leaves out the test
    // body, but TearDown still runs and then removes an observer that was never added.
    void SetUp() override
    {
        if (!signer())
            GTEST_SKIP() << "python3 or openssl missing";
        appframe::NotificationCenter::defaultCenter().addObserver(this, kOrvContentFeedLoadCompleted, {},
                                                                  [this](appframe::Notification const&) { ++loaded; });
    }
    // The callback holds a pointer to this fixture, so it must be gone before the fixture is.
    void TearDown() override { appframe::NotificationCenter::defaultCenter().removeObserver(this); }

    // Starts the given server and points the preferences at it. The controller exists already, so
    // it has to take the host from the preferences when a request is made. For HTTPS the test
    // authority must be added to the loader's trusted certificates first; an empty result from
    // that counts as a failure.
    bool serve(peer_test::ContentFeedServer& on, bool secure = false)
    {
        if (!on.start(secure))
            return false;
        if (secure && !platform::urlloading::UrlLoader::addTrustedCertificates(
                           QString::fromStdString(on.certificates.authority)).isEmpty())
            return false;
        model.prefs.setContentFeedServer(QString::fromStdString(on.host()));
        return true;
    }
    // Runs the event loop until no request is running or queued; false means that this didn't
    // happen in time.
    bool settle() { return pumpUntil([&] { return controller->isIdle(); }); }
    // The server's request lines end in the cookies it received; these are cut off here so that
    // tests can compare addresses alone.
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (std::string const& line : server.requests())
            out.push_back(line.substr(0, line.find(" cookie=")));
        return out;
    }
    // Looked up on each call, because several tests replace the controller between cases and a
    // kept reference would then dangle.
    PrlServersCache& servers() { return *controller->serversCache(); }

    ModelFixture model;
    // The order of the members matters: the user and the controller are built from the ones above
    // them, and the controller is destroyed before them. It is held by pointer so that a test can
    // start a case with a new one.
    PrlAppUser user{model.prefs, model.registry, false};
    peer_test::ContentFeedServer server;
    std::unique_ptr<OrvContentController> controller = std::make_unique<OrvContentController>(model.prefs, user);
    int loaded = 0;
};

TEST_F(ContentController, QueuesWhileBusyAndAsksWithTheTimeStampItHolds)
{
    ASSERT_TRUE(serve(server));
    // The time passes through three forms: "a b&amp;c" in the XML, "a b&c" once parsed, and
    // "a%20b%26c" in the next request. Without the encoding its ampersand would end the parameter.
    server.setRoutes({{"/orvcontent/?servers", 200, envelope(signedServers(oneServer), "a b&amp;c").toStdString()}});
    controller->refreshContent("servers");
    EXPECT_TRUE(controller->hasOutstandingRequest());
    // The same word is asked for again while the first request runs. It isn't merged with that one
    // but queued, so two replies are loaded.
    controller->refreshContent("servers");
    ASSERT_TRUE(settle());
    EXPECT_EQ(servers().vipServers(), QStringList{"v1"});
    EXPECT_EQ(servers().timeStamp(), "a b&c") << "the root's time goes onto the child";
    EXPECT_EQ(loaded, 2);
    controller->refreshContent("servers");
    ASSERT_TRUE(settle());
    std::vector<std::string> const p = paths();
    // Only the start of each address is compared, up to the language; what follows depends on the
    // version.
    std::string const bare = "/orvcontent/?servers&intl=";
    EXPECT_EQ(p[0].substr(0, bare.size()), bare);
    EXPECT_EQ(p[1].substr(0, bare.size()), bare) << "queued before the first reply";
    std::string const stamped = "/orvcontent/?servers=a%20b%26c&intl=";
    EXPECT_EQ(p[2].substr(0, stamped.size()), stamped);
    EXPECT_NE(p[2].find("&os=mac&ver="), std::string::npos);
    EXPECT_EQ(QFile(cacheHome.path("Parlane/servers.xml")).size(), envelope(signedServers(oneServer), "a b&amp;c").toUtf8().size());
}

TEST_F(ContentController, RequestsTheFeedsOfStartAndLoginInOrder)
{
    ASSERT_TRUE(serve(server));
    // This route answers every feed with 204, so nothing is stored and later requests go out
    // without a time stamp.
    server.setRoutes({{"/orvcontent/", 204, ""}});
    model.prefs.setHomeCountry("de");
    controller->refreshStartupContent();
    ASSERT_TRUE(settle());
    auto words = [&] {
        // The 13 characters of "/orvcontent/?" are skipped and the word runs to the next
        // ampersand, so "/orvcontent/?servers&intl=" gives "servers". The server's list is then
        // cleared, so the next call sees only the sequence after this one.
        std::vector<std::string> out;
        for (std::string const& path : paths())
            out.push_back(path.substr(13, path.find('&') - 13));
        server.clearRequests();
        return out;
    };
    // The address book joins with its own cache.
    EXPECT_EQ(words(), (std::vector<std::string>{"servers", "system", "partner", "countries", "ads", "userfeedback"}));
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLoginSucceeded);
    ASSERT_TRUE(settle());
    // Login repeats the six words of the start in the same order and sets five more among and
    // after them.
    EXPECT_EQ(words(), (std::vector<std::string>{"servers", "system", "partner", "countries", "chatcat", "filter", "ads",
                                                 "userfeedback", "getvoxclips", "voxclipmenu", "voxcliprevoked"}));
    controller->refreshContent("countries");
    ASSERT_TRUE(settle());
    EXPECT_EQ(paths().at(0).substr(0, 32), "/orvcontent/?countries&intl=us&o") << "the cache has no country de yet";
}

TEST_F(ContentController, StoresNothingFromRefusedOrBrokenAnswers)
{
    ASSERT_TRUE(serve(server));
    writeStrings("Localizable", "\"orvane.com\" = \"localhost\";\n");
    std::string const good = envelope(signedServers(oneServer, "9")).toStdString();
    std::string const elsewhere = "http://127.0.0.1:" + std::to_string(server.port) + "/good";
    std::string const inDomain = "http://localhost:" + std::to_string(server.port) + "/good";
    struct Case {
        char const* what;
        Route route;
        bool stored;
    };
    // The 404 carries a good signed feed, so the status alone must refuse it. The partial body
    // announces the full length but ends halfway, and the forged one differs from the signed text
    // only in the server's name.
    Case const cases[] = {
        {"204", {"/orvcontent/", 204, ""}, false},
        {"304", {"/orvcontent/", 304, ""}, false},
        {"404", {"/orvcontent/", 404, good}, false},
        {"empty body", {"/orvcontent/", 200, ""}, false},
        {"partial body", {"/orvcontent/", 200, good.substr(0, good.size() / 2), "", int(good.size())}, false},
        {"redirect off the domain", {"/orvcontent/", 302, "", elsewhere}, false},
        {"redirect into the domain", {"/orvcontent/", 302, "", inDomain}, true},
        {"forged signature", {"/orvcontent/", 200, QString::fromStdString(good).replace("v1", "v2").toStdString()}, false},
        {"good", {"/orvcontent/", 200, good}, true},
    };
    for (Case const& c : cases) {
        // A new controller starts with empty caches even when an earlier case has left a file on
        // the disk, so each result belongs to its own case.
        controller = std::make_unique<OrvContentController>(model.prefs, user);
        loaded = 0;
        server.clearRequests();
        server.setRoutes({c.route, {"/good", 200, good}});
        controller->refreshContent("servers");
        controller->refreshContent("servers");  // the queue moves on after each end
        ASSERT_TRUE(settle()) << c.what;
        // At least two, because a redirect that is followed adds requests of its own.
        EXPECT_GE(paths().size(), 2u) << c.what;
        EXPECT_EQ(servers().vipServers(), c.stored ? QStringList{"v1"} : QStringList{}) << c.what;
        EXPECT_EQ(servers().timeStamp(), c.stored ? "9" : "") << c.what;
        EXPECT_EQ(loaded, c.stored ? 2 : 0) << c.what;
    }
}

TEST_F(ContentController, StaysIdleForUnformableRequestsAndDropsOversizedReplies)
{
    // Without a host no address can be formed, so the request is dropped at once instead of
    // blocking the queue.
    model.prefs.setContentFeedServer("");
    controller->refreshContent("servers");
    EXPECT_TRUE(controller->isIdle()) << "no host: nothing queued";

    ASSERT_TRUE(serve(server));
    std::string const good = envelope(signedServers(oneServer)).toStdString();
    // The last 10 characters are "</content>", so the XML comment goes in just before the root
    // closes. The text stays well formed and the signed child is unchanged; the comment alone is
    // as long as the largest reply allowed, so only the size can cause the refusal.
    std::string const padded = good.substr(0, good.size() - 10) + "<!--" +
                               std::string(std::size_t(OrvContentController::largestReply), 'x') + "-->" +
                               good.substr(good.size() - 10);
    server.setRoutes({{"/orvcontent/", 200, padded}});
    controller->refreshContent("servers");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(servers().vipServers().isEmpty());
    EXPECT_EQ(loaded, 0);
}

TEST_F(ContentController, SendsTheLoginCookiesOnlyOverHttps)
{
    // The cookies are given with expiry and path, but a request carries only the name and value,
    // cut at the first semicolon and joined by "; ".
    user.setCookies({"Y=v=1&n=abc; expires=Thu, 01 Jan 2037 00:00:00 GMT; path=/", "T=z=9; path=/"});
    for (bool secure : {false, true}) {
        peer_test::ContentFeedServer on;
        ASSERT_TRUE(serve(on, secure));
        // The table's key is the address pattern before the host is filled in. With this entry the
        // servers feed goes out over HTTPS; the first round has no entry and stays on plain HTTP,
        // where the server notes "-" for no cookie.
        if (secure)
            writeStrings("URLs", "\"http://%@/orvcontent/?servers\" = \"https://%@/orvcontent/?servers\";\n");
        on.setRoutes({{"/orvcontent/", 204, ""}});
        controller->refreshContent("servers");
        ASSERT_TRUE(settle()) << secure;
        ASSERT_EQ(on.requests().size(), 1u) << secure;
        std::string const line = on.requests().at(0);
        EXPECT_EQ(line.substr(line.find(" cookie=")), secure ? " cookie=Y=v=1&n=abc; T=z=9" : " cookie=-") << line;
    }
}

// The application's "URLs" table sends every feed of the login sequence over https, each with
// the login cookies.
TEST_F(ContentController, TheShippedAddressesFetchEveryFeedOverHttpsWithTheCookies)
{
    user.setCookies({"Y=v=1&n=abc; path=/"});
    useShippedStrings("URLs");
    ASSERT_TRUE(serve(server, true));
    server.setRoutes({{"/orvcontent/", 204, ""}});
    controller->refreshLoginContent();
    ASSERT_TRUE(settle());
    std::vector<std::string> words;
    for (std::string const& line : server.requests()) {
        EXPECT_NE(line.find(" cookie=Y=v=1&n=abc"), std::string::npos) << line;
        // The first ampersand on the line ends the request word, ahead of the one inside the
        // cookie.
        words.push_back(line.substr(0, line.find('&')));
    }
    EXPECT_EQ(words, (std::vector<std::string>{"/orvcontent/?servers", "/orvcontent/?system", "/orvcontent/?partner",
                                               "/orvcontent/?countries", "/orvcontent/?chatcat", "/orvcontent/?filter",
                                               "/orvcontent/?ads", "/orvcontent/?userfeedback", "/orvcontent/?getvoxclips",
                                               "/orvcontent/?voxclipmenu", "/orvcontent/?voxcliprevoked"}));
}

TEST_F(ContentController, HandlesRepliesByTheirRootAndSignatures)
{
    QString const signedOne = signedServers(oneServer, "50");
    struct Case {
        char const* what;
        QByteArray reply;
        bool stored;
        char const* timeStamp;
    };
    // A time on the root goes before the child's own, 100 over 50, and a signed feed may also be
    // the root itself. In the row that isn't UTF-8, the byte c3 calls for a continuation byte that
    // 28 is not. The last row nests 100000 elements, which must end in a refusal and not in an
    // exhausted stack.
    Case const cases[] = {
        {"root time wins", envelope(signedOne, "100").toUtf8(), true, "100"},
        {"the child's own time", envelope(signedOne).toUtf8(), true, "50"},
        {"a signed feed as the root", signedOne.toUtf8(), true, "50"},
        {"an unsigned feed as the root", "<servers><vipServers><server address=\"x\" type=\"socket\"/></vipServers></servers>", false, ""},
        {"unsigned child", envelope("<servers>" + oneServer + "</servers>").toUtf8(), false, ""},
        {"another root", ("<contents>" + signedOne + "</contents>").toUtf8(), false, ""},
        {"not XML", envelope(signedOne).toUtf8().left(40), false, ""},
        {"not UTF-8", envelope(signedOne).toUtf8().replace("<content", "<content a=\"\xc3\x28\""), false, ""},
        {"deeply nested", QByteArray("<content>") + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</content>", false, ""},
    };
    for (Case const& c : cases) {
        controller = std::make_unique<OrvContentController>(model.prefs, user);
        // Hands the bytes over directly, so no server is needed and the result is there when the
        // call returns.
        controller->updateContentWithData(c.reply);
        EXPECT_EQ(servers().vipServers(), c.stored ? QStringList{"v1"} : QStringList{}) << c.what;
        EXPECT_EQ(servers().timeStamp(), c.timeStamp) << c.what;
    }
}

TEST_F(ContentController, LogoffEndsTheRunningDownloadAndKeepsTheQueue)
{
    ASSERT_TRUE(serve(server));
    server.setRoutes({{"/orvcontent/", 200, envelope(signedServers(oneServer)).toStdString()}});
    controller->refreshContent("servers");
    // The first call has a download running and this one waits in the queue; logoff ends the one
    // and must not start the other.
    controller->refreshContent("servers");
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLogoffCompleted);
    EXPECT_FALSE(controller->hasOutstandingRequest());
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLoginSucceeded);
    ASSERT_TRUE(settle());
    // No exact count, because the login adds its own feeds to the queue and this route answers
    // each of them with the same servers reply.
    EXPECT_GE(loaded, 1);
    EXPECT_EQ(servers().vipServers(), QStringList{"v1"});
}

// nginx serves the signed feed files, one file per request word through the "URLs" table.
TEST_F(ContentController, FetchesSignedFeedFilesFromNginx)
{
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
    std::filesystem::create_directories(dir.path() / "root/feeds");
    dir.write("root/feeds/servers.xml", envelope(signedServers(oneServer, "11")).toStdString());
    dir.write("root/feeds/partner.xml",
              envelope(signedElement("partner", "<FederatedPartners><Partner id=\"2\"><domain>live.com</domain></Partner>"
                                                "</FederatedPartners>")).toStdString());
    if (!nginx.start(dir, dir.file("root")))
        GTEST_SKIP() << "nginx (Debian package nginx-light) missing";
    // Each request word leads to a file of its own. The query stays on the new address, where
    // nginx ignores it, since it picks a static file by the path alone.
    writeStrings("URLs", "\"http://%@/orvcontent/?servers\" = \"http://%@/feeds/servers.xml?servers\";\n"
                         "\"http://%@/orvcontent/?partner\" = \"http://%@/feeds/partner.xml?partner\";\n");
    model.prefs.setContentFeedServer(QStringLiteral("127.0.0.1:%1").arg(nginx.port));
    controller->refreshContent("servers");
    controller->refreshContent("partner");
    ASSERT_TRUE(settle());
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(servers().vipServers(), QStringList{"v1"});
    // The part after the @ is looked up among the partner's domains, and the answer is that
    // partner's id, 2.
    EXPECT_EQ(controller->partnerCache()->cloudTypeForID("bob@live.com"), 2);

    // Stands for the next start of the application: a new controller holds nothing until
    // loadFromCache reads the file, whose signature must still hold.
    OrvContentController restarted(model.prefs, user);
    restarted.serversCache()->loadFromCache();
    EXPECT_EQ(restarted.serversCache()->vipServers(), QStringList{"v1"});
    EXPECT_EQ(restarted.serversCache()->timeStamp(), "11");
}

TEST(ContentRequests, ServiceHostsAreTheDomainAndItsSubdomains)
{
    struct Case {
        char const* host;
        bool passes;
    };
    // The host must equal the domain or end in a dot followed by it, whatever the case of its
    // letters. The ending alone isn't enough, as "evilorvane.com" shows, nor is having the domain
    // at the front.
    Case const cases[] = {{"orvane.com", true},     {"cf.orvane.com", true},      {"CF.Orvane.COM", true},
                          {"evilorvane.com", false}, {"orvane.com.evil.net", false}, {"orvane.com.orvane.com", true},
                          {"", false}};
    for (Case const& c : cases)
        EXPECT_EQ(PrlRequest::isServiceHost(c.host, "orvane.com"), c.passes) << c.host;
}

} // namespace
