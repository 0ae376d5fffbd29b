// The alerts and games-presence modules in signed-in clients of the loopback service: alerts the
// service sends on cue, and game announcements relayed from another client, with the games' data
// fetched from nginx on loopback.
#include "kalo/Modules/Alerts/KALOAlertsModule.h"
#include "kalo/Modules/PlayBeacon/KALOPlayBeaconModule.h"
#include "kalo/tests/GamesHostTestSupport.h"
#include "kalo/tests/LocalServiceProbe.h"
#include "kalo/tests/RelayTestSupport.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kalo_test::KaloTestClient;
using net_test::pumpUntil;
using Events = std::vector<std::string>;

// Observes both modules with one object, so alerts and game events land in a single list in the
// order they were reported. Unnamed parameters are not recorded, so a test here says nothing about
// them.
class Observer : public KALOAlertsObserver, public KALOPlayBeaconObserver {
public:
    Events events;
    void onReceiveAlert(std::uint32_t id, std::uint32_t time, NyxSharedPtr<NyxString> data) override
    {
        events.push_back("alert " + std::to_string(id) + " " + std::to_string(time) + " " + utf8(data));
    }
    void onReceiveMailAlert(std::uint32_t count, NyxSharedPtr<NyxString> name, NyxSharedPtr<NyxString>,
                            NyxSharedPtr<NyxString> subject, NyxSharedPtr<NyxString>) override
    {
        events.push_back("mail " + std::to_string(count) + " " + utf8(name) + " " + utf8(subject));
    }
    void onReceiveCalendarAlert(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> message, std::uint32_t) override
    {
        events.push_back("calendar " + utf8(url) + " " + utf8(message));
    }
    void onReceiveCalendarChanged() override { events.push_back("calendar changed"); }
    void onReceivePersonalsAlert(std::uint32_t count) override { events.push_back("personals " + std::to_string(count)); }
    void onReceiveNewsAlert(NyxSharedPtr<KALONewsAlertData> record) override { events.push_back("news " + utf8(record->msg())); }
    void onReceiveAuctionAlert(NyxSharedPtr<NyxString> url, std::uint32_t time, NyxSharedPtr<NyxString>,
                               NyxSharedPtr<NyxString> item) override
    {
        events.push_back("auction " + utf8(url) + " " + std::to_string(time) + " " + utf8(item));
    }
    void onUserGameStatusChanged(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<KALOGameData> data,
                                 KALOGameData::GameStatus status) override
    {
        // The image is noted by its length alone: the 5000-byte chess PNG gives "image 5000", and
        // a game passed on without an image gives "image none".
        events.push_back("game " + kalo_test::nameOf(user) + " " + std::to_string(status) + " " + utf8(data->gameId) +
                         " image " + (data->image ? std::to_string(data->image->length()) : std::string("none")));
    }
};

class KALOAddOnModulesLoopbackTest : public relay_test::RelayTest {
protected:
    // A game text from one client to bob, as the games send it.
    static void announce(KaloTestClient& from, std::string const& text)
    {
        // The text travels in field 14 as tab-separated parts. For longText("chess") they begin
        // with 12, chess and 1, and bob's observer then reports "game alice 1 chess"; shortText
        // carries a 2 in the third place and nothing after it.
        NyxSharedPtr<KALOMessage> m(new KALOMessage);
        m->header.service = 75;
        for (auto const& [key, value] : std::vector<std::pair<unsigned, std::string>>{
                 {1, kalo_test::nameOf(from.identity)}, {5, "bob"}, {13, "0"}, {49, "GAME"}, {14, text}})
            m->appendField(key, str(value));
        from.service->sendMessage(m);
    }

    // The client's games-presence module on the test's games host, observed.
    NyxSharedPtr<KALOPlayBeaconModule> observedGames(KaloTestClient& c, games_test::GamesHost const& host)
    {
        // Host and port of the nginx that serves the game texts, so the module's downloads stay on
        // loopback.
        c.service->configuration()->setGamesServer(str(host.host()));
        NyxSharedPtr<KALOPlayBeaconModule> games(new KALOPlayBeaconModule);
        c.service->registerModule(games);
        // The module gets only a weak pointer; the fixture's own pointer is what keeps the
        // observer alive and reported to.
        games->addObserver(NyxWeakPtr<KALOPlayBeaconObserver>(observer.get()));
        return games;
    }

    // The owning reference for both modules' weak ones. Resetting it in the middle of a test would
    // end the reports.
    NyxSharedPtr<Observer> observer{new Observer};
};

TEST_F(KALOAddOnModulesLoopbackTest, EveryAlertKindSentByTheServiceReachesTheObserver)
{
    KaloTestClient& alice = signedIn("alice");
    NyxSharedPtr<KALOAlertsModule> alerts(new KALOAlertsModule);
    alice.service->registerModule(alerts);
    alerts->addObserver(NyxWeakPtr<KALOAlertsObserver>(observer.get()));
    // Builds a packet with status 1, the one status the alerts module passes on; with any other
    // the observer would stay silent.
    auto notice = [](std::uint16_t service, std::vector<std::pair<std::uint32_t, std::string>> fields) {
        kalo_test::Packet p;
        p.service = service;
        p.status = 1;
        p.fields = std::move(fields);
        return p;
    };
    // Connection 0 is alice's, as she is the only client in this test.
    server.sendPacket(0, notice(226, {{260, "7"}, {15, "1700000000"}, {203, "<doc/>"}}));
    server.sendPacket(0, notice(11, {{9, "3"}, {43, "Bob"}, {18, "Hi"}}));
    // The same service number is used twice: field 13 set to 1 reports only that the calendar
    // changed, while the next packet has a URL and no flag and comes through as an entry.
    server.sendPacket(0, notice(13, {{13, "1"}}));
    server.sendPacket(0, notice(13, {{20, "http://c/1"}, {14, "meeting"}}));
    server.sendPacket(0, notice(14, {{39, "2"}}));
    // The signed time -1 is handed on as an unsigned 32-bit number, hence 4294967295 in the
    // expected line.
    server.sendPacket(0, notice(60, {{15, "-1"}, {20, "http://a/1"}, {35, "lamp"}}));
    server.sendPacket(0, notice(300, {{14, "headline"}}));
    Events const expected = {"alert 7 1700000000 <doc/>", "mail 3 Bob Hi", "calendar changed", "calendar http://c/1 meeting",
                             "personals 2", "auction http://a/1 4294967295 lamp", "news headline"};
    // Waiting for the number of events rather than for their text lets the comparison below show
    // the whole list when one line differs.
    EXPECT_TRUE(pumpUntil([&] { return observer->events.size() >= expected.size(); }));
    EXPECT_EQ(observer->events, expected);
}

TEST_F(KALOAddOnModulesLoopbackTest, AGameAnnouncedByAnotherClientIsPassedOnOnceItsDataArrived)
{
    games_test::GamesHost& host = games_test::GamesHost::shared();
    if (!host.skipReason.empty())
        GTEST_SKIP() << host.skipReason;
    KaloTestClient& alice = signedIn("alice");
    KaloTestClient& bob = signedIn("bob");
    NyxSharedPtr<KALOPlayBeaconModule> const games = observedGames(bob, host);
    // Two announcements reach bob while the first one's downloads run.
    announce(alice, games_test::longText("chess"));
    // Sent without waiting for the first. It must neither overtake the longer announcement nor
    // arrive without the image, so its event is expected second and also with 5000 bytes.
    announce(alice, games_test::shortText("chess"));
    ASSERT_TRUE(pumpUntil([&] { return observer->events.size() >= 2; }));
    EXPECT_EQ(observer->events, (Events{"game alice 1 chess image 5000", "game alice 2 chess image 5000"}));
    // By now the game's data has arrived, and a repeated announcement must still produce an event
    // of its own with the same image.
    announce(alice, games_test::longText("chess"));
    ASSERT_TRUE(pumpUntil([&] { return observer->events.size() >= 3; }));
    EXPECT_EQ(observer->events.back(), "game alice 1 chess image 5000");
    // Nothing may be left in flight once the three events are out.
    EXPECT_EQ(games->runningDownloads(), 0u);
}

// What a game announcement makes this client fetch: nothing for an ignored user, the data text
// from the games host, an image only from there too, and kept only when its bytes are an image.
TEST_F(KALOAddOnModulesLoopbackTest, GameImagesComeOnlyFromTheGamesHostAndOnlyAsImages)
{
    games_test::GamesHost& host = games_test::GamesHost::shared();
    if (!host.skipReason.empty())
        GTEST_SKIP() << host.skipReason;
    // Listens on another loopback port and counts connections, which reveals an image request even
    // if its result is thrown away.
    probe_test::LocalServiceProbe loopback;
    // Without a port the two texts below would point nowhere, and a count of zero connections
    // would prove nothing.
    ASSERT_TRUE(loopback.port());
    std::string const probe = "127.0.0.1:" + std::to_string(loopback.port());
    // Same IP address as the games host but the probe's port, so the port has to count as part of
    // the host.
    host.dataText("elsewhere", "3\nElsewhere\nhttp://" + probe + "/img/chess.png\ng3\nA\nB\nC\nD\n");
    // What stands before the @ is user information, so the real host is the probe. Comparing only
    // the start of the address with the games host would give the wrong answer here.
    host.dataText("userinfo", "3\nUserinfo\nhttp://" + host.host() + "@" + probe + "/img/chess.png\ng3\nA\nB\nC\nD\n");
    // The entry is made before any client signs in.
    relay->addIgnored("bob", "mallory");
    KaloTestClient& alice = signedIn("alice");
    KaloTestClient& mallory = signedIn("mallory");
    KaloTestClient& bob = signedIn("bob");
    NyxSharedPtr<KALOPlayBeaconModule> const games = observedGames(bob, host);
    struct Row {
        KaloTestClient& from;
        char const* game;
        char const* event;  // none for an ignored sender
    } const rows[] = {
        {mallory, "go", nullptr},
        {alice, "chess", "game alice 1 chess image 5000"},
        {alice, "jpeg", "game alice 1 jpeg image 3000"},
        {alice, "gif", "game alice 1 gif image 2000"},
        {alice, "fake", "game alice 1 fake image none"},
        {alice, "elsewhere", "game alice 1 elsewhere image none"},
        {alice, "userinfo", "game alice 1 userinfo image none"},
    };
    // Each row with an event is waited for before the next is announced. Every expected line names
    // a different game, so an earlier event cannot satisfy a later row.
    for (Row const& row : rows) {
        announce(row.from, games_test::longText(row.game));
        if (row.event) {
            EXPECT_TRUE(pumpUntil([&] { return !observer->events.empty() && observer->events.back() == row.event; }))
                << row.game << ": " << (observer->events.empty() ? "nothing" : observer->events.back());
        }
    }
    // The announcements came in order: by now the ignored one would have been passed on.
    EXPECT_EQ(observer->events.size(), 6u);
    // The host does serve a text for go, so a missing record comes from the ignored sender and not
    // from a failed download.
    EXPECT_FALSE(games->game(str("go"))) << "nothing was fetched for it";
    // Covers both rows whose image address leads to the probe.
    EXPECT_EQ(loopback.connections(), 0);
}

}  // namespace
