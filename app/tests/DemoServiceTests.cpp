// The demo service: its world through a protocol client (demo's friends and their presence, the
// echo's typing notice and answer, the wanderer's steps, the sleeper never online), its token
// login's answers, and, as a process, the profile it writes read back by the program's
// preference classes, secret store and resource overlay, its login over HTTPS and the chat room
// directory it serves beside it, read by the program's directory caches, and demo's server
// address book.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>

#include "app/ContentFeeds/PrlChatCategoriesCache.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSecretKeyChain.h"
#include "app/Users/PrlUser.h"
#include "app/tests/ContentFeedFixture.h"
#include "kalo/Core/KALOInitialize.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "platform/preferences/PreferenceStore.h"
#include "platform/secrets/SecretStore.h"
#include "testing/kalo/KaloDemoAddressBook.h"
#include "testing/kalo/KaloDemoService.h"
#include "testing/kalo/KaloDemoWebcam.h"
#include "testing/kalo/KaloTestClient.h"

namespace {

using namespace std::chrono_literals;

class DemoServiceTest : public ::testing::Test {
protected:
    DemoServiceTest()
    {
        static bool const initialized = [] {
            KALOInitialize(100, 16);  // once for the process
            return true;
        }();
        (void)initialized;
        NyxApplication::proxyRun(HostRunLoop::current().get());
        appframe::RunLoop::attachHostRunLoop();
        server.setService(demo);
        started = server.start();
        demo->start([this](int connection, kalo_test::Packet p) { server.sendPacket(connection, std::move(p)); });
    }
    ~DemoServiceTest() override
    {
        client.reset();
        demo->stop();
        server.stop();
        appframe::test::pumpUntil([] { return false; }, 20ms);
        NyxApplication::shutdown();
    }

    // The service anew, with the settings as they now are.
    void restart()
    {
        demo->stop();
        server.stop();
        demo = std::make_shared<kalo_test::KaloDemoService>(settings);
        server.setService(demo);
        ASSERT_TRUE(server.start());
        demo->start([this](int connection, kalo_test::Packet p) { server.sendPacket(connection, std::move(p)); });
    }

    kalo_test::KaloTestClient& signedInDemo()
    {
        client = std::make_unique<kalo_test::KaloTestClient>("demo", server.port());
        client->signIn();
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return client->signedIn(); })) << "demo did not sign in";
        return *client;
    }
    // Waits for an event of the client, bounded; its index among the events, or -1.
    long waitFor(std::string const& event, std::chrono::milliseconds bound = 10s)
    {
        std::vector<std::string> const& events = client->recorder->events;
        appframe::test::pumpUntil([&] { return std::find(events.begin(), events.end(), event) != events.end(); }, bound);
        auto const found = std::find(events.begin(), events.end(), event);
        return found == events.end() ? -1 : static_cast<long>(found - events.begin());
    }

    kalo_test::KaloDemoSettings settings{"secret pw", "demo-token-0123456789", 200ms, 50ms};
    std::shared_ptr<kalo_test::KaloDemoService> demo = std::make_shared<kalo_test::KaloDemoService>(settings);
    kalo_test::KaloLoopbackServer server;
    bool started = false;
    std::unique_ptr<kalo_test::KaloTestClient> client;
};

TEST_F(DemoServiceTest, DemoSignsInToItsFriendsWithEchoAndWandererOnlineAndTheSleeperNot)
{
    ASSERT_TRUE(started);
    signedInDemo();
    EXPECT_GE(waitFor("buddies Demo:echo,wanderer,sleeper"), 0);
    EXPECT_GE(waitFor("initial [echo online 0] [wanderer online 0]"), 0);
}

TEST_F(DemoServiceTest, EchoAnswersEachMessageWithATypingNoticeAndThenTheSameText)
{
    ASSERT_TRUE(started);
    signedInDemo();
    for (std::string const text : {"Hello from Parlane", "a second one", "<b>tags</b> & \xC3\xBCmlauts"}) {
        std::size_t const before = client->recorder->events.size();
        client->sendIM("echo", text);
        long const answer = waitFor("im demo from echo: " + text);
        ASSERT_GE(answer, 0) << text;
        std::vector<std::string> const& events = client->recorder->events;
        auto const typing = std::find(events.begin() + static_cast<long>(before), events.end(), "typing echo 1");
        EXPECT_LT(typing - events.begin(), answer) << "no typing notice before the answer to " << text;
    }
    EXPECT_EQ(client->recorder->messages, 3u) << "one answer a message";
}

TEST_F(DemoServiceTest, TheWandererStepsThroughAwayACustomMessageAndAvailableWhileTheSleeperStaysAway)
{
    ASSERT_TRUE(started);
    signedInDemo();
    long previous = -1;
    for (std::string const step : {"status wanderer online 4", "status wanderer online 99 Wandering the loopback",
                                   "status wanderer online 0"}) {
        long const at = waitFor(step);
        ASSERT_GT(at, previous) << step;
        previous = at;
    }
    for (std::string const& event : client->recorder->events)
        EXPECT_EQ(event.find("sleeper online"), std::string::npos) << event;
}

// The answer is due long before the wanderer's next step: the timer wakes for it.
TEST_F(DemoServiceTest, EchoAnswersWithinASecondWhileTheWandererStepsSlowly)
{
    settings.wanderPeriod = 60s;
    settings.echoDelay = 100ms;
    restart();
    signedInDemo();
    client->sendIM("echo", "quick?");
    EXPECT_GE(waitFor("im demo from echo: quick?", 1s), 0);
}

// A list longer than one packet can carry reaches the client whole, in chunks.
TEST_F(DemoServiceTest, AFriendListOfFiveThousandArrivesWholeWithEveryoneButTheSleeperOnline)
{
    settings.extraFriends = 4997;
    restart();
    signedInDemo();
    std::vector<std::string> const& events = client->recorder->events;
    auto const count = [&](char const* prefix, std::string const& word) {
        ptrdiff_t total = -1;
        appframe::test::pumpUntil([&] {
            auto const found = std::find_if(events.begin(), events.end(), [&](std::string const& e) { return e.rfind(prefix, 0) == 0; });
            if (found == events.end())
                return false;
            total = 0;
            for (std::size_t at = found->find(word); at != std::string::npos; at = found->find(word, at + 1))
                ++total;
            return true;
        });
        return total;
    };
    EXPECT_EQ(count("buddies ", "friend") + count("buddies ", "echo,wanderer,sleeper"), 4998);
    EXPECT_EQ(count("initial ", " online "), 4999);
}

TEST_F(DemoServiceTest, TheTokenLoginAcceptsOnlyDemosPasswordAndToken)
{
    struct Case {
        char const* target;
        char const* answer;  // the body's start
    };
    Case const cases[] = {
        {"/config/pwtoken_get?src=kalor&login=demo&passwd=secret+pw", "0\r\nkalor=demo-token-0123456789\r\n"},
        {"/config/pwtoken_get?src=kalor&login=demo&passwd=secret%20pw", "0\r\nkalor=demo-token-0123456789\r\n"},
        {"/config/pwtoken_get?src=kalor&login=demo&passwd=secret", "1212\r\n"},
        {"/config/pwtoken_get?src=kalor&login=demo", "1212\r\n"},
        {"/config/pwtoken_get?src=kalor&login=echo&passwd=secret+pw", "1235\r\n"},
        {"/config/pwtoken_login?src=kalor&token=demo-token-0123456789", "0\r\ncrumb=cdemo-token-0\r\nO=odemo-token-0-demo\r\nT=tdemo-token-0-demo\r\n"},
        {"/config/pwtoken_login?src=kalor&token=demo-token-0123456788", "1212\r\n"},
        {"/config/pwtoken_login?src=kalor&token=", "1212\r\n"},
    };
    for (Case const& c : cases) {
        std::string const target = c.target;
        kalo_test::KaloDemoLoginAnswer const answer =
            demo->login(target.substr(0, target.find('?')), kalo_test::KaloDemoService::queryOf(target));
        EXPECT_EQ(answer.httpStatus, 200) << target;
        EXPECT_EQ(answer.body.rfind(c.answer, 0), 0u) << target << " got " << answer.body;
    }
    EXPECT_EQ(demo->login("/config/other", {}).httpStatus, 404);
    kalo_test::KaloDemoService const withoutPassword({"", "t", 1s, 1s});
    EXPECT_EQ(withoutPassword.login("/config/pwtoken_get", {{"login", "demo"}, {"passwd", ""}}).body, "1212\r\n");
}

// The service as a process with a profile: what it wrote is what the program reads.
// The service as plain logic: demo on a connection of the test's, what the friends send on their
// own (after a delay) caught as it goes out.
class DemoServiceLogic : public ::testing::Test {
protected:
    static constexpr int demo = 1;
    DemoServiceLogic()
    {
        service.start([this](int connection, kalo_test::Packet p) {
            {
                std::lock_guard lock(mutex);
                later.push_back({connection, std::move(p)});
            }
            arrived.notify_all();
        });
    }
    kalo_test::PacketService::Outgoings signIn(std::string const& capabilities)
    {
        service.onPacket(demo, kalo_test::packet(87).field(1, "demo"));
        kalo_test::Packet login = kalo_test::packet(84).field(0, "demo").field(1, "demo");
        if (!capabilities.empty())
            login.field(244, capabilities);
        return service.onPacket(demo, login);
    }
    // The first packet of the service sent on its own that matches, waited for a while.
    std::optional<kalo_test::Packet> sentLater(std::function<bool(kalo_test::Packet const&)> const& matches)
    {
        std::unique_lock lock(mutex);
        std::optional<kalo_test::Packet> found;
        arrived.wait_for(lock, 5s, [&] {
            for (auto const& outgoing : later)
                if (outgoing.connection == demo && matches(outgoing.packet))
                    found = outgoing.packet;
            return found.has_value();
        });
        return found;
    }
    // The fields' values of a key, in order.
    static std::vector<std::string> values(kalo_test::Packet const& p, std::uint32_t key)
    {
        std::vector<std::string> out;
        for (auto const& [k, v] : p.fields)
            if (k == key)
                out.push_back(v);
        return out;
    }

    std::mutex mutex;
    std::condition_variable arrived;
    kalo_test::PacketService::Outgoings later;
    // Last, so that it goes first: its timer thread delivers into the members above.
    kalo_test::KaloDemoService service{{"pw", "token-0123456789ab", 60s, 50ms}};
};

// demo learns its own identity before the lists; each friend in the list at sign-in is followed
// by the capability matrix demo's login named, or by none when it named none.
TEST_F(DemoServiceLogic, DemoLearnsItsProfileAndTheFriendsReportTheCapabilitiesOfDemosOwnClient)
{
    for (std::string const capabilities : {"887071", ""}) {
        service.onClosed(demo);
        std::vector<std::string> named;
        kalo_test::PacketService::Outgoings const signedIn = signIn(capabilities);
        ASSERT_FALSE(signedIn.empty());
        EXPECT_EQ(signedIn.front().packet.service, 85);
        EXPECT_EQ(signedIn.front().packet.value(89), "demo");
        for (auto const& outgoing : signedIn)
            if (outgoing.packet.service == 240)
                for (std::size_t i = 0; i + 1 < outgoing.packet.fields.size(); ++i)
                    if (outgoing.packet.fields[i].first == 7)
                        named.push_back(outgoing.packet.fields[i].second + "/" +
                                        (outgoing.packet.fields[i + 1].first == 244 ? outgoing.packet.fields[i + 1].second : ""));
        EXPECT_EQ(named, (std::vector<std::string>{"echo/" + capabilities, "wanderer/" + capabilities})) << capabilities;
    }
}

// demo hosts a conference with echo and wanderer: both join, telling demo and each other, and
// echo says every line of demo's again to everyone else there.
TEST_F(DemoServiceLogic, InvitedToAConferenceEchoAndWandererJoinAndEchoRepeatsTheLines)
{
    signIn("887071");
    kalo_test::PacketService::Outgoings const joins = service.onPacket(
        demo, kalo_test::packet(24).field(1, "demo").field(57, "demo-room").field(52, "echo").field(52, "wanderer").field(58, "topic"));
    std::vector<std::string> joinedDemo;
    for (auto const& outgoing : joins)
        if (outgoing.connection == demo && outgoing.packet.service == 25 && outgoing.packet.value(57) == "demo-room")
            joinedDemo.push_back(outgoing.packet.value(53).value_or(""));
    EXPECT_EQ(joinedDemo, (std::vector<std::string>{"echo", "wanderer"}));

    service.onPacket(demo, kalo_test::packet(29).field(1, "demo").field(57, "demo-room").field(53, "echo").field(53, "wanderer")
                               .field(14, "hello, room"));
    std::optional<kalo_test::Packet> const repeated =
        sentLater([](kalo_test::Packet const& p) { return p.service == 29 && p.value(3) == "echo"; });
    ASSERT_TRUE(repeated) << "echo said nothing";
    EXPECT_EQ(repeated->value(14), "hello, room");
    EXPECT_EQ(repeated->value(57), "demo-room");
}

// echo sits in its chat room: demo, joining, finds it there, and echo repeats demo's line.
TEST_F(DemoServiceLogic, EchoSitsInTheChatRoomAndRepeatsTheLinesSaidThere)
{
    signIn("887071");
    std::vector<std::string> members;
    for (auto const& outgoing : service.onPacket(demo, kalo_test::packet(152).field(1, "demo").field(104, "Demo Lounge")))
        if (outgoing.connection == demo && outgoing.packet.service == 152)
            members = values(outgoing.packet, 109);
    EXPECT_EQ(members, (std::vector<std::string>{"echo", "demo"}));
    service.onPacket(demo, kalo_test::packet(168).field(1, "demo").field(104, "Demo Lounge").field(117, "anyone here?"));
    std::optional<kalo_test::Packet> const repeated =
        sentLater([](kalo_test::Packet const& p) { return p.service == 168 && p.value(109) == "echo"; });
    ASSERT_TRUE(repeated) << "echo said nothing";
    EXPECT_EQ(repeated->value(117), "anyone here?");
}

// The directory counts the people in echo's room (or its lobby) as they come and go.
TEST_F(DemoServiceLogic, TheChatRoomDirectoryCountsThePeopleInTheRoom)
{
    auto const listedUsers = [&] {
        std::string const body = service.content("chatroom_1&intl=us").body;
        std::size_t const at = body.find("users=\"");
        return at == std::string::npos ? std::string("none") : body.substr(at + 7, body.find('"', at + 7) - at - 7);
    };
    EXPECT_EQ(listedUsers(), "1") << "echo";
    signIn("887071");
    for (char const* room : {kalo_test::KaloDemoService::chatRoom, kalo_test::KaloDemoService::chatLobby})
        service.onPacket(demo, kalo_test::packet(152).field(1, "demo").field(104, room));
    EXPECT_EQ(listedUsers(), "2") << "echo and demo, each once";
    service.onPacket(demo, kalo_test::packet(160).field(1, "demo"));  // out of every room
    EXPECT_EQ(listedUsers(), "1");
}

// The service as a process with a profile in a scratch folder, stopped (SIGTERM) at the end.
class DemoServiceProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.setProcessChannelMode(QProcess::SeparateChannels);
        service.start(QStringLiteral(PARLANE_DEMO_SERVICE),
                      {QStringLiteral("--profile"), profile.path(), QStringLiteral("--password"), QStringLiteral("pw-of-demo")});
        ASSERT_TRUE(service.waitForStarted(10000));
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return service.canReadLine() || service.state() != QProcess::Running; }, 30s));
        QString const line = QString::fromUtf8(service.readLine()).trimmed();
        QStringList const words = line.split(u' ');
        ASSERT_EQ(words.size(), 8) << line.toStdString();
        EXPECT_EQ(words.mid(0, 3).join(u' '), QStringLiteral("demo service: kalo"));
        EXPECT_EQ(words[6], QStringLiteral("voice"));
        kaloPort = words[3].toInt();
        loginPort = words[5].toInt();
        ASSERT_GT(kaloPort, 0);
        ASSERT_GT(loginPort, 0);
    }
    void TearDown() override
    {
        if (service.state() != QProcess::Running)
            return;
        service.terminate();  // SIGTERM, and only while it runs (a kill of pid 0 would end our own process group)
        ASSERT_TRUE(service.waitForFinished(10000));
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(service.exitCode(), 0);
    }
    QString authority() { return prefs.stringForKey(QStringLiteral("TrustedCertificatesFile")); }
    // The body of a GET over HTTPS with the demo authority as the only trust; empty without curl.
    QString fetch(QString const& host, QString const& path)
    {
        QProcess request;
        request.start(curl, {QStringLiteral("-sS"), QStringLiteral("--cacert"), authority(),
                             QStringLiteral("https://%1:%2%3").arg(host).arg(loginPort).arg(path)});
        request.waitForFinished(20000);
        return QString::fromUtf8(request.readAllStandardOutput());
    }

    ScratchFolder profile;
    QProcess service;
    int kaloPort = 0;
    int loginPort = 0;
    QString const curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    appframe::UserDefaults defaults{QStringLiteral("net.parlane.Parlane"),
                                    platform::preferences::PreferenceStore(profile.path(QStringLiteral("config/Parlane/Preferences")).toStdString())};
    appframe::Bundle bundle{QFileInfo(QStringLiteral(PARLANE_PROGRAM)).dir().filePath(QStringLiteral("../share/Parlane"))};
    PrlPreferences prefs{defaults, bundle};
};

TEST_F(DemoServiceProgram, WritesAProfileThatTheProgramsClassesReadBackAndLogsInOverHttps)
{
    PrlUserPtr const demoUser = PrlUser::initWithID(QStringLiteral("demo"), 0);
    EXPECT_EQ(prefs.defaultConnectionServer(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(prefs.intForKey(kPrlPrefKey_DefaultCSPort), kaloPort);
    EXPECT_EQ(prefs.csPorts(), QVariantList{kaloPort});
    EXPECT_TRUE(prefs.colocationServers().isEmpty());
    EXPECT_TRUE(prefs.boolForKey(QStringLiteral("DisableServersContentFeed")));
    EXPECT_EQ(prefs.defaultLoginServer(), QStringLiteral("127.0.0.1:%1").arg(loginPort));
    EXPECT_GT(prefs.defaultWebcamPort(), 0) << "the webcam servers' port is the demo's";
    ASSERT_TRUE(prefs.autoConnectUser());
    EXPECT_EQ(prefs.autoConnectUser()->userID(), QStringLiteral("demo"));
    EXPECT_TRUE(prefs.saveAccountInfoForUser(demoUser));
    EXPECT_TRUE(prefs.hasLaunched());
    QString const authority = this->authority();
    EXPECT_TRUE(QFileInfo::exists(authority)) << authority.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(authority).dir().filePath(QStringLiteral("authority.key"))))
        << "the authority's key outlives its one signature";
    EXPECT_EQ(prefs.stringForKey(QStringLiteral("SecretStoreBackend")), QStringLiteral("file"));

    std::unique_ptr<platform::secrets::SecretStore> const secrets =
        platform::secrets::SecretStore::file(profile.path(QStringLiteral("data/Parlane/Secrets")));
    QString const token = PrlSecretKeyChain(*secrets).tokenForUserName(QStringLiteral("demo"));
    EXPECT_GE(token.size(), 16);

    appframe::Bundle overlaid(bundle.resourceFolder());
    overlaid.setOverlayFolder(profile.path(QStringLiteral("data/Parlane/Resources")));
    QUrl const mail(overlaid.localizedString(QStringLiteral("https://mail.parlane.invalid/"), {}, QStringLiteral("URLs")));
    EXPECT_EQ(mail.toLocalFile(), profile.path(QStringLiteral("demo/page.html")));
    EXPECT_TRUE(QFileInfo::exists(mail.toLocalFile()));

    // The login over HTTPS, for the certificate's two names, with the authority as the only trust.
    if (!curl.isEmpty()) {
        EXPECT_EQ(fetch(QStringLiteral("127.0.0.1"), QStringLiteral("/config/pwtoken_get?src=kalor&login=demo&passwd=pw-of-demo")),
                  QStringLiteral("0\r\nkalor=%1\r\n").arg(token));
        EXPECT_TRUE(fetch(QStringLiteral("localhost"), QStringLiteral("/config/pwtoken_login?src=kalor&token=") + token)
                        .startsWith(QStringLiteral("0\r\ncrumb=")));
        EXPECT_EQ(fetch(QStringLiteral("localhost"), QStringLiteral("/config/pwtoken_get?src=kalor&login=demo&passwd=guess")),
                  QStringLiteral("1212\r\n"));
    }
}

// A test holds echo's sends and asks after demo's address book through the service's input; each
// line is answered in order, and a line it does not take (a byte past 64 bits among them) is
// refused on its error output and changes nothing.
TEST_F(DemoServiceProgram, TakesItsCommandsInOrderAndRefusesEveryOtherLine)
{
    service.write("hold-echo-sends 4096\nhold-echo-sends 99999999999999999999999\nbogus\nhold-echo-sends off\n"
                  "address-book-reads\n");
    QStringList answers;
    ASSERT_TRUE(appframe::test::pumpUntil(
        [&] {
            service.waitForReadyRead(20);
            while (service.canReadLine())
                answers << QString::fromUtf8(service.readLine()).trimmed();
            return answers.size() >= 3 || service.state() != QProcess::Running;
        },
        20s));
    EXPECT_EQ(answers, (QStringList{QStringLiteral("demo service: echo's sends held at 4096"),
                                    QStringLiteral("demo service: echo's sends not held"),
                                    QStringLiteral("demo service: demo's address book read 0 times")}));
    QString const refused = QString::fromUtf8(service.readAllStandardError());
    for (char const* line : {"hold-echo-sends 99999999999999999999999", "bogus"})
        EXPECT_TRUE(refused.contains(QStringLiteral("demo service: unknown command ") + QString::fromLatin1(line))) << line;
}

// The chat room directory where the profile sends the program, read as the program reads it: the
// category "Demo" holds echo's room, and joining that room from the browser joins echo there.
TEST_F(DemoServiceProgram, ServesTheChatRoomDirectoryThatTheBrowserLists)
{
    if (curl.isEmpty())
        GTEST_SKIP() << "curl missing";
    ContentFeedFixture feeds;
    appframe::Bundle overlaid(bundle.resourceFolder());
    overlaid.setOverlayFolder(profile.path(QStringLiteral("data/Parlane/Resources")));
    // The address as the program makes it (a category's number for its "%u"), with its client
    // information.
    auto const feed = [&](QString const& word, quint32 category = 0) {
        QString const format = QStringLiteral("http://%@/orvcontent/?") + word;
        QUrl const url(overlaid.localizedString(format, format, QStringLiteral("URLs"))
                           .replace(QStringLiteral("%@"), prefs.contentFeedServer())
                           .replace(QStringLiteral("%u"), QString::number(category)) +
                       QStringLiteral("&intl=us&os=mac&ver=1"));
        EXPECT_EQ(url.scheme(), QStringLiteral("https")) << word.toStdString();
        return fetch(url.host(), url.path() + u'?' + url.query());
    };
    EXPECT_EQ(prefs.contentFeedServer(), QStringLiteral("127.0.0.1:%1").arg(loginPort));

    PrlChatCategoriesCache categories;
    NyxSharedPtr<NyxXMLNode> const root = PrlContent::parse(feed(QStringLiteral("chatcat")));
    ASSERT_TRUE(root.get());
    ASSERT_TRUE(categories.loadFromXML(root->findFirstChildWithName(PrlContent::name("chatCategories")), {}));
    ASSERT_EQ(categories.categories().size(), 1);
    PrlChatCategoryPtr const demoCategory = categories.categories().front();
    EXPECT_EQ(demoCategory->displayName(), QStringLiteral("Demo"));
    categories.updateRoomsWithData(feed(QStringLiteral("chatroom_%u"), demoCategory->categoryID()).toUtf8(), demoCategory);
    ASSERT_EQ(demoCategory->rooms().size(), 1);
    PrlChatRoomPtr const room = demoCategory->rooms().front();
    EXPECT_EQ(room->description(), QString::fromLatin1(kalo_test::KaloDemoService::chatRoom));
    EXPECT_EQ(room->identity()->joinName(), QString::fromLatin1(kalo_test::KaloDemoService::chatRoom)) << "no lobby between";
    EXPECT_EQ(room->users(), 1u) << "echo is in it";
    ASSERT_EQ(room->childNodes().size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<PrlChatRoomLobby>(room->childNodes().front())->joinName(),
              QString::fromLatin1(kalo_test::KaloDemoService::chatLobby));
    EXPECT_EQ(feed(QStringLiteral("chatroom_%u"), 99), QStringLiteral("not found\r\n"));
}

// demo's server address book, as the address-book server keeps one: what a change adds, edits and
// removes is in the book that the next download gives, and an addition is answered with its id.
TEST(DemoAddressBook, TakesAdditionsEditsAndRemovalsAndNamesTheCardsItAdds)
{
    kalo_test::KaloDemoAddressBook book;
    // Each contact's attributes, "id" among them, in document order; "Error" for an error answer.
    auto const contacts = [](std::string const& text) {
        NyxSharedPtr<NyxXMLNode> const root = PrlContent::parse(QString::fromStdString(text));
        QStringList out;
        if (!root.get() || root->nameView() != "addressbook")
            return QStringList{"not an address book"};
        for (NyxSharedPtr<NyxXMLNode> const& child : root->childElements()) {
            QStringList attributes;
            child->forEachAttribute([&](std::string_view name, std::string_view value) {
                attributes << QString::fromUtf8(name.data(), qsizetype(name.size())) + u'=' + QString::fromUtf8(value.data(), qsizetype(value.size()));
            });
            attributes.sort();
            out << QString::fromUtf8(child->nameView().data(), qsizetype(child->nameView().size())) + u' ' + attributes.join(u' ');
        }
        return out;
    };
    EXPECT_EQ(contacts(book.book()), QStringList());
    EXPECT_EQ(contacts(book.change(R"(<addressbook key="demo" contact-count="2"><contact add="1" orvane-id="echo" first-name="Echo" )"
                                   R"(last-name=""/><contact add="1" first-name="A &amp; B"/></addressbook>)")),
              QStringList({"contact id=card-1", "contact id=card-2"}));
    EXPECT_EQ(contacts(book.change(R"(<addressbook><contact edit="1" id="card-1" first-name="Echo" last-name="Tester"/>)"
                                   R"(<contact delete="1" id="card-2"/><contact delete="1" id="card-9"/></addressbook>)")),
              QStringList());
    EXPECT_EQ(contacts(book.book()), QStringList({"contact first-name=Echo id=card-1 last-name=Tester"}));
    std::string const refused = book.change(R"(<addressbook><contact edit="1" id="card-1" first-name="E"/><contact edit="1" id="card-9"/></addressbook>)");
    EXPECT_EQ(contacts(refused), QStringList({"Error "})) << "an edit of no card";
    EXPECT_NE(refused.find("There is no card card-9 in the address book."), std::string::npos) << refused;
    EXPECT_EQ(contacts(book.book()), QStringList({"contact first-name=Echo id=card-1 last-name=Tester"})) << "nothing of it taken";
    EXPECT_EQ(book.changes(), (std::vector<std::string>{"add Echo", "add A & B", "edit card-1", "delete card-2"}));
    EXPECT_EQ(contacts(book.change(R"(<addressbook><contact add="1" first-name="A &amp; B"/></addressbook>)")), QStringList({"contact id=card-3"}));
    EXPECT_EQ(contacts(book.book()).last(), "contact first-name=A & B id=card-3");
    for (char const* bad : {"<servers><contact add=\"1\"/></servers>", "<addressbook><contact", ""})
        EXPECT_EQ(contacts(book.change(bad)), QStringList({"Error "})) << bad;
    EXPECT_EQ(contacts(book.book()).size(), 2);
}

// ---- the wanderer's webcam

// A token asked for to watch a friend names the loopback as the webcam server.
TEST_F(DemoServiceLogic, AWebcamTokenNamesTheLoopbackAsTheWebcamServer)
{
    signIn("");
    std::optional<kalo_test::Packet> answer;
    for (auto const& outgoing : service.onPacket(demo, kalo_test::packet(80).field(1, "demo").field(5, "wanderer")))
        if (outgoing.connection == demo && outgoing.packet.service == 80)
            answer = outgoing.packet;
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->value(61).value_or("").empty()) << "no token";
    EXPECT_EQ(answer->value(102), "127.0.0.1");
}

// Invited to view demo's webcam, echo accepts and asks to view it; a typing notice is no invitation.
TEST_F(DemoServiceLogic, InvitedToViewDemosWebcamEchoAcceptsAndAsksToView)
{
    std::vector<std::pair<std::string, std::string>> asked;
    service.setWebcamViewHandler([&](std::string const& viewer, std::string const& user) { asked.emplace_back(viewer, user); });
    signIn("");
    service.onPacket(demo, kalo_test::packet(75, 22).field(49, "TYPING").field(1, "demo").field(5, "echo").field(14, " ").field(13, "1"));
    EXPECT_TRUE(asked.empty());
    std::optional<kalo_test::Packet> answer;
    for (auto const& outgoing : service.onPacket(demo, kalo_test::packet(75, 22).field(49, "WEBCAMINVITE").field(1, "demo")
                                                            .field(5, "echo").field(14, "look").field(13, "0")))
        if (outgoing.connection == demo && outgoing.packet.service == 75)
            answer = outgoing.packet;
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"echo", "demo"}}));
    ASSERT_TRUE(answer) << "echo did not answer";
    EXPECT_EQ(answer->value(49), "WEBCAMINVITE");
    EXPECT_EQ(answer->value(4), "echo");
    EXPECT_EQ(answer->value(14), "1");
}

class DemoWebcam : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(webcam.start()); }
    int connect() const
    {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(webcam.port()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // Whether the server closed the connection, bounded.
    static bool closedBy(int fd)
    {
        char bytes[256];
        while (loopback::waitReadable(fd)) {
            ssize_t const n = ::recv(fd, bytes, sizeof bytes, 0);
            if (n <= 0)
                return n == 0;
        }
        return false;
    }
    static std::string request(std::string const& user, std::string const& token, std::string const& target)
    {
        return "a=2\r\nc=US\r\ne=21\r\nu=" + user + "\r\nt=" + token + "\r\nr=\r\ni=127.0.0.1\r\ng=" + target + "\r\no=\r\np=2";
    }

    kalo_test::KaloDemoWebcam webcam;
};

// Asked where a user's images are, the server names itself for the wanderer only.
TEST_F(DemoWebcam, TheConfigurationNamesItsOwnPortForTheWandererAndNoOneElse)
{
    for (auto const& [target, status] : {std::pair{"wanderer", 0}, {"echo", kalo_test::KaloDemoWebcam::notAvailable}}) {
        int const fd = connect();
        ASSERT_TRUE(loopback::sendAll(fd, "<RVWCFG>" + webcam_test::fixedLength(std::string("g=") + target)));
        EXPECT_EQ(loopback::readExactly(fd, 23), webcam_test::viewerConfig("127.0.0.1", webcam.port(), status)) << target;
        EXPECT_TRUE(closedBy(fd)) << target;
        ::close(fd);
    }
}

// An admitted viewer is told of JPEG 2000 images and gets a moving picture: codestreams, each
// another than the one before.
TEST_F(DemoWebcam, AViewerWithATokenGetsMovingJpeg2000Pictures)
{
    int const fd = connect();
    ASSERT_TRUE(loopback::sendAll(fd, "<REQIMG>" + webcam_test::fixedLength(request("demo", "wt1-demo", "wanderer"))));
    EXPECT_EQ(loopback::readExactly(fd, 13), webcam_test::control(1, 1));
    std::vector<std::string> pictures;
    for (int i = 0; i < 3; ++i) {
        std::string const header = loopback::readExactly(fd, 13);
        ASSERT_EQ(header.size(), 13u);
        ASSERT_EQ(header[8], 2) << "not a frame";
        pictures.push_back(loopback::readExactly(fd, webcam_test::lengthOf(header)));
        EXPECT_EQ(pictures.back().substr(0, 4), std::string("\xFF\x4F\xFF\x51")) << "not a JPEG 2000 codestream";
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    ::close(fd);
}

// demo's broadcast: told where to upload, acknowledged; echo, asked to view it, asks demo as a viewer
// would and, let in, is announced and watches the frames from then on. A refused ask lets no one in.
TEST_F(DemoWebcam, EchoAskedToViewDemosBroadcastAsksDemoAndWatchesOnceLetIn)
{
    int const configuration = connect();
    ASSERT_TRUE(loopback::sendAll(configuration, "<RUPCFG>" + webcam_test::fixedLength("u=demo")));
    EXPECT_EQ(loopback::readExactly(configuration, webcam_test::uploadConfig("127.0.0.1", 0).size()),
              webcam_test::uploadConfig("127.0.0.1", webcam.port(), 0, 320, 1));
    ::close(configuration);

    int const demo = connect();
    ASSERT_TRUE(loopback::sendAll(demo, "<SNDIMG>" + webcam_test::control(1, 0, "a=2\r\nc=US\r\nu=demo\r\nt=wt2-demo")));
    EXPECT_EQ(loopback::readExactly(demo, 4), webcam_test::ack());
    webcam.askToView("sleeper", "demo");
    webcam.askToView("echo", "demo");
    std::string const sleepersAsk = webcam_test::control(0, 0, "u=sleeper\r\nr="), echosAsk = webcam_test::control(0, 0, "u=echo\r\nr=");
    std::string const asks = loopback::readExactly(demo, sleepersAsk.size() + echosAsk.size());
    EXPECT_EQ(asks, sleepersAsk + echosAsk);
    ASSERT_TRUE(loopback::sendAll(demo, webcam_test::control(0, 0, "u=sleeper") + webcam_test::control(0, 1, "u=echo")));
    std::string const added = webcam_test::control(12, 0, "echo") + webcam_test::control(5, 1);
    EXPECT_EQ(loopback::readExactly(demo, added.size()), added) << "echo is not the one viewer";
    ASSERT_TRUE(loopback::sendAll(demo, webcam_test::control(2, 0, "one") + webcam_test::control(2, 1, "two")));
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return webcam.framesWatchedBy("echo") == 2; }));
    EXPECT_EQ(webcam.framesWatchedBy("sleeper"), 0);
    ::close(demo);
}

// A request that names no token, no user or another broadcaster is refused; a caller that speaks
// no request word, or announces a text beyond bounds, is closed on.
TEST_F(DemoWebcam, RefusesIncompleteRequestsAndClosesOnGarbage)
{
    for (std::string const& text : {request("demo", "", "wanderer"), request("", "wt1-", "wanderer"), request("demo", "wt1-demo", "echo")}) {
        int const fd = connect();
        ASSERT_TRUE(loopback::sendAll(fd, "<REQIMG>" + webcam_test::fixedLength(text)));
        EXPECT_EQ(loopback::readExactly(fd, 13), webcam_test::control(0, 0)) << text;
        EXPECT_TRUE(closedBy(fd)) << text;
        ::close(fd);
    }
    for (std::string const& garbage : {std::string("<HELLO!>"), "<RVWCFG>" + std::string{8, 0, 1, 0} + webcam_test::be32(1 << 30)}) {
        int const fd = connect();
        ASSERT_TRUE(loopback::sendAll(fd, garbage));
        EXPECT_TRUE(closedBy(fd)) << garbage;
        ::close(fd);
    }
}

} // namespace
