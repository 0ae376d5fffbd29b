#include "http/OrvHTTPClient.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/PlayBeacon/KALOPlayBeaconModule.h"
#include "kalo/Service/KALOService.h"
#include "kalo/tests/ModuleTestSupport.h"
#include "kalo/tests/GamesHostTestSupport.h"
#include "nyx/tests/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using module_test::Fields;
using games_test::GamesHost;
using module_test::incoming;
using net_test::pumpUntil;
using Events = std::vector<std::string>;

std::string text(NyxSharedPtr<NyxString const> const& value) { return value ? "'" + utf8(value) + "'" : "null"; }

// Keeps the messages logged through it, with their level.
class CapturingLogger : public NyxLogLogger {
public:
    CapturingLogger() : NyxLogLogger(NyxString::make("test")) {}
    void log(NyxLogLevel level, NyxSharedPtr<NyxString> message, char const*, int, char const*, int) override
    {
        lines.push_back(std::string(level == NyxLogLevel::Error ? "error " : "other ") + utf8(message));
    }
    Events lines;
};

// ---- the two text parsers ----

TEST(KALOGameTexts, GameTextsOfBothFormsAndTheUnrecognised)
{
    struct Case {
        std::string text;
        bool recognised;
        std::string fields;  // status id number column5 column6
    } const cases[] = {
        {"12\tchess\t2", true, "2 'chess' '12' null null"},
        {"12\tchess\t1\t7\tKnights\tbest of three", true, "1 'chess' '12' 'Knights' 'best of three'"},
        // The last column takes the rest, tabs and line breaks included.
        {"3\tgo\t1\t0\troom\tline one\nline two\tmore", true, "1 'go' '3' 'room' 'line one\nline two\tmore'"},
        {"3\tgo\t1\t0\troom\t", true, "1 'go' '3' 'room' ''"},
        // The short form is tried first; a third column neither 1 nor 2 is no form.
        {"12\tchess\t3", false, ""},
        {"12\tchess\t1\t7\tKnights", false, ""},
        {"x\tchess\t2", false, ""},
        {"12\t\t2", false, ""},
        {"12\tchess\t2\textra", false, ""},
        {"", false, ""},
    };
    for (Case const& c : cases) {
        NyxSharedPtr<CapturingLogger> logger(new CapturingLogger);
        KALOGameData::GameStatus status = KALOGameData::GameStatus(0);
        NyxSharedPtr<NyxString> id, number, column5, column6;
        bool const recognised =
            KALOGameDataInternal::parseGameString(str(c.text), status, id, number, column5, column6, logger);
        EXPECT_EQ(recognised, c.recognised) << c.text;
        if (recognised) {
            EXPECT_EQ(std::to_string(status) + " " + text(id) + " " + text(number) + " " + text(column5) + " " +
                          text(column6),
                      c.fields);
            EXPECT_TRUE(logger->lines.empty());
        } else {
            EXPECT_FALSE(id || number || column5 || column6) << "outputs written for " << c.text;
            EXPECT_EQ(logger->lines,
                      Events{"error KALOGameDataInternal::parseGameString: Unrecognized game string: " + c.text});
        }
    }
}

std::string serverFields(KALOGameData const& r)
{
    return std::to_string(r.serverDataFlag) + " " + text(r.serverLine1) + " " + text(r.imageURL) + " " +
           text(r.form1Line3) + " " + text(r.form1Line4) + " " + text(r.form3Line3) + " " + text(r.dataLineA) + " " +
           text(r.dataLineB) + " " + text(r.dataLineC) + " " + text(r.dataLineD);
}

TEST(KALOGameTexts, DataTextsOfFormsOneAndThreeAndTheUnrecognised)
{
    std::string const unset = "0 null null null null null null null null null";
    struct Case {
        std::string text;
        std::string fields;
    } const cases[] = {
        {"1\nChess\nhttp://i/c.png\nf3\nf4\nA\nB\nD\nC", "1 'Chess' 'http://i/c.png' 'f3' 'f4' null 'A' 'B' 'C' 'D'"},
        {"1\nChess\nhttp://i/c.png\nf3\nf4\nA\nB\nD\nC\nignored\n\n", "1 'Chess' 'http://i/c.png' 'f3' 'f4' null 'A' 'B' 'C' 'D'"},
        {"3\nGo\nhttp://i/g.png\ng3\nA\nB\nC\nD", "1 'Go' 'http://i/g.png' null null 'g3' 'A' 'B' 'C' 'D'"},
        // A carriage return inside a line stays in its field.
        {"3\nGo\r\nhttp://i/g.png\ng3\nA\nB\nC\nD", "1 'Go\r' 'http://i/g.png' null null 'g3' 'A' 'B' 'C' 'D'"},
        {"2\nGo\nhttp://i/g.png\ng3\nA\nB\nC\nD", unset},
        {"3\r\nGo\r\nhttp://i/g.png\r\ng3\r\nA\r\nB\r\nC\r\nD", unset},
        {"3\nGo\nhttp://i/g.png\n\nA\nB\nC\nD", unset},
        {"1\nChess\nhttp://i/c.png\nf3\nf4\nA\nB\nD", unset},
        {"", unset},
    };
    for (Case const& c : cases) {
        NyxSharedPtr<CapturingLogger> logger(new CapturingLogger);
        KALOGameDataInternal record;
        bool const recognised = record.parseServerGameData(str(c.text), logger);
        EXPECT_EQ(serverFields(record), c.fields) << c.text;
        EXPECT_EQ(recognised, c.fields != unset);
        EXPECT_EQ(logger->lines.size(), recognised ? 0u : 1u);
    }
    // The error names the text's first 100 characters, and always the dots.
    NyxSharedPtr<CapturingLogger> logger(new CapturingLogger);
    std::string const longText = std::string(200, 'a') + std::string(100, 'b');
    KALOGameDataInternal().parseServerGameData(str(longText), logger);
    EXPECT_EQ(logger->lines,
              Events{"error KALOGameDataInternal::parseServerGameData: Unrecognized game data: " + std::string(100, 'a') +
                     "..."});
}

// ---- the module with its downloads ----

// Notes every call with its user, status, game text and whether image and server data came.
class GamesObserver : public KALOPlayBeaconObserver {
public:
    void onUserGameStatusChanged(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<KALOGameData> data,
                                 KALOGameData::GameStatus status) override
    {
        records.push_back(data);
        events.push_back(module_test::name(user) + " " + std::to_string(status) + " " + utf8(data->gameId) + " data " +
                         std::to_string(data->serverDataFlag) + " image " +
                         (data->image ? std::to_string(data->image->length()) : std::string("none")));
    }
    Events events;
    std::vector<NyxSharedPtr<KALOGameData>> records;
};

using games_test::longText;
using games_test::shortText;

class KALOPlayBeaconModuleTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        if (!GamesHost::shared().skipReason.empty())
            GTEST_SKIP() << GamesHost::shared().skipReason;
        NetworkTest::SetUp();
        signIn();
    }
    void TearDown() override
    {
        if (service)
            service->setClient({});
        NetworkTest::TearDown();
    }
    // A new service signed in as alice with a new module, observed; the earlier ones go.
    void signIn()
    {
        if (service)
            service->setClient({});
        service.reset(new KALOService(new KALOConfigurationDatabaseUniversal));
        module.reset(new KALOPlayBeaconModule);
        setHost(GamesHost::shared().host());
        service->setIdentity(KALOIdentity::make("alice"));
        service->setClient(client);
        service->setConnectionState(PrlS_Online);
        service->registerModule(module);
        module->addObserver(NyxWeakPtr<KALOPlayBeaconObserver>(observer.get()));
    }
    void setHost(std::string const& host) { service->configuration()->setGamesServer(str(host)); }
    void announce(std::string const& from, std::string const& gameText, std::int32_t status = 1,
                  std::string const& app = "GAME")
    {
        service->onReceiveMessage(incoming(75, status, {{4, from}, {5, "alice"}, {49, app}, {14, gameText}}));
    }
    bool downloadsEnd()
    {
        return pumpUntil([&] { return module->runningDownloads() == 0; });
    }
    NyxSharedPtr<KALOGameDataInternal> game(std::string const& id) { return module->game(str(id)); }

    NyxSharedPtr<module_test::CapturingClient> client{new module_test::CapturingClient};
    NyxSharedPtr<KALOService> service;
    NyxSharedPtr<KALOPlayBeaconModule> module;
    NyxSharedPtr<GamesObserver> observer{new GamesObserver};
};

TEST_F(KALOPlayBeaconModuleTest, OnlyGameAnnouncementsOfStatusOneAreTaken)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.games")).get(), module.get());
    announce("bob", longText("chess"), 0);
    announce("bob", longText("chess"), 1, "game");
    service->onReceiveMessage(incoming(75, 1, {{4, "bob"}, {14, longText("chess")}}));
    service->onReceiveMessage(incoming(75, 1, {{49, "GAME"}, {14, longText("chess")}}));
    service->onReceiveMessage(incoming(76, 1, {{4, "bob"}, {49, "GAME"}, {14, longText("chess")}}));
    announce("bob", "12\tchess\t3");
    EXPECT_FALSE(game("chess"));
    EXPECT_TRUE(observer->events.empty());
}

// The own game status is checked as announcements are, and goes nowhere: nothing is sent, kept
// or fetched.
TEST_F(KALOPlayBeaconModuleTest, TheOwnGameStatusIsCheckedAndNotSent)
{
    client->sent.clear();
    module->sendGameStatus(str("12\tchess\t2"));
    module->sendGameStatus(str("not a game"));
    EXPECT_TRUE(client->sent.empty());
    EXPECT_FALSE(game("chess"));
    EXPECT_EQ(module->runningDownloads(), 0u);
}

TEST_F(KALOPlayBeaconModuleTest, FetchesDataTextAndImageOnceAndPassesOnTheWaitingCalls)
{
    announce("bob", longText("chess"));
    ASSERT_TRUE(game("chess"));
    EXPECT_EQ(game("chess")->state, KALOGameDataInternal::DataDownload);
    EXPECT_TRUE(observer->events.empty()) << "no call before the downloads end";
    announce("carol", shortText("chess"));
    ASSERT_TRUE(downloadsEnd());
    // The image announces its 5000 bytes; both waiting calls come in order with one record.
    EXPECT_EQ(observer->events, (Events{"bob@0 1 chess data 1 image 5000", "carol@0 2 chess data 1 image 5000"}));
    EXPECT_EQ(observer->records[0].get(), observer->records[1].get());
    EXPECT_EQ(serverFields(*game("chess")).substr(0, 10), "1 'Chess' ");
    // Once ready, an announcement passes at once with the record as first built.
    observer->events.clear();
    announce("dave", shortText("chess"));
    EXPECT_EQ(observer->events, Events{"dave@0 2 chess data 1 image 5000"});
    EXPECT_EQ(utf8(observer->records.back()->gameText), longText("chess"));
    EXPECT_EQ(module->runningDownloads(), 0u) << "fetched once";
}

TEST_F(KALOPlayBeaconModuleTest, DownloadOutcomes)
{
    struct Case {
        std::string id;
        std::string event;  // the call made once the downloads end; empty for none
        bool kept;
    } const cases[] = {
        {"go", "bob@0 1 go data 1 image 5000", true},            // image without a length
        {"blank", "bob@0 1 blank data 1 image none", true},      // empty image
        {"missing", "bob@0 1 missing data 0 image none", true},  // 404
        {"ftp", "bob@0 1 ftp data 1 image none", true},          // an image URL of another scheme
        {"huge", "bob@0 1 huge data 1 image none", true},        // an image past its cap
        {"bloated", "bob@0 1 bloated data 0 image none", true},  // a data text past its cap
        {"empty", "", false},                                    // an empty data text is not recognised
    };
    for (Case const& c : cases) {
        observer->events.clear();
        announce("bob", longText(c.id));
        ASSERT_TRUE(downloadsEnd()) << c.id;
        EXPECT_EQ(observer->events, c.event.empty() ? Events{} : Events{c.event}) << c.id;
        EXPECT_EQ(bool(game(c.id)), c.kept) << c.id;
    }
    // A game whose data text was not recognised is fetched afresh.
    announce("bob", longText("empty"));
    EXPECT_EQ(game("empty")->state, KALOGameDataInternal::DataDownload);
    ASSERT_TRUE(downloadsEnd());
}

TEST_F(KALOPlayBeaconModuleTest, TheGameIdGoesAsOnePercentEncodedSegment)
{
    peer_test::TempDir dir;
    peer_test::ScriptedServer server;
    ASSERT_TRUE(server.start(dir, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}));
    setHost("127.0.0.1:" + std::to_string(server.port));
    announce("bob", shortText("my game/x~1"));
    ASSERT_TRUE(downloadsEnd());
    EXPECT_EQ(observer->events, Events{"bob@0 2 my game/x~1 data 0 image none"});
    EXPECT_NE(server.received().find("GET /parlanegames/my%20game%2Fx~1.txt?.prln_ver=7.5.0.0 HTTP/1.1\r\n"),
              std::string::npos)
        << server.received();
}

TEST_F(KALOPlayBeaconModuleTest, ASlowBodyIsCollectedWhole)
{
    std::string const body = "3\nSlow\nftp://x/y.png\ng3\nA\nB\nC\nD\n";
    for (bool announced : {true, false}) {
        peer_test::TempDir dir;
        peer_test::ScriptedServer server;
        std::string const head = announced ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                                           : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        ASSERT_TRUE(server.start(dir, {head, body.substr(0, 5), body.substr(5, 10), body.substr(15)}));
        setHost("127.0.0.1:" + std::to_string(server.port));
        std::string const id = announced ? "slow" : "slow-unannounced";
        announce("bob", shortText(id));
        ASSERT_TRUE(downloadsEnd());
        ASSERT_TRUE(game(id)) << id;
        EXPECT_EQ(utf8(game(id)->serverLine1), "Slow") << id;
    }
}

TEST_F(KALOPlayBeaconModuleTest, GamesAndRunningDownloadsAreBounded)
{
    // A host that is no host: every fetch fails to start, and its game is kept ready.
    setHost("bad host");
    for (std::size_t i = 0; i < KALOPlayBeaconModule::s_maxGames; ++i)
        announce("bob", shortText("g" + std::to_string(i)));
    EXPECT_EQ(observer->events.size(), KALOPlayBeaconModule::s_maxGames);
    announce("bob", shortText("one-more"));
    EXPECT_FALSE(game("one-more"));
    EXPECT_EQ(observer->events.back(), "bob@0 2 one-more data 0 image none");

    signIn();
    observer->events.clear();
    for (std::size_t i = 0; i < KALOPlayBeaconModule::s_maxDownloads; ++i)
        announce("bob", shortText("d" + std::to_string(i)));
    EXPECT_EQ(module->runningDownloads(), KALOPlayBeaconModule::s_maxDownloads);
    EXPECT_TRUE(observer->events.empty());
    announce("bob", shortText("waits"));
    EXPECT_FALSE(game("waits"));
    EXPECT_EQ(observer->events, Events{"bob@0 2 waits data 0 image none"});
    ASSERT_TRUE(downloadsEnd());
}

TEST_F(KALOPlayBeaconModuleTest, ADestroyedModuleMakesNoCallWhenItsDownloadEnds)
{
    announce("bob", longText("chess"));
    announce("bob", longText("go"));
    ASSERT_EQ(module->runningDownloads(), 2u);
    NyxWeakPtr<KALOPlayBeaconModule> gone(module.get());
    service->setClient({});
    service = nullptr;
    module = nullptr;
    EXPECT_FALSE(gone.isValid());
    EXPECT_TRUE(net_test::staysFalse([&] { return !observer->events.empty(); }, std::chrono::milliseconds(300)));
}

}  // namespace
