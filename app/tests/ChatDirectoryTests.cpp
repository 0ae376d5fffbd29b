// The chat room directory's caches: the category tree of the feed, the rooms of a category from a
// loopback content-feed server (python3), and the problem report's feedback categories.

#include <gtest/gtest.h>

#include <QFile>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlChatCategoriesCache.h"
#include "app/ContentFeeds/PrlUserFeedbackCache.h"
#include "app/tests/ContentFeedFixture.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/testing/AppTesting.h"

using appframe::test::pumpUntil;
using Route = peer_test::ContentFeedServer::Route;

namespace {

// Each node's description, a level deeper indented by two spaces.
QStringList outline(QList<PrlChatBrowserNodePtr> const& nodes, QString const& indent = {})
{
    QStringList lines;
    for (PrlChatBrowserNodePtr const& node : nodes) {
        lines << indent + node->description();
        lines += outline(node->childNodes(), indent + QStringLiteral("  "));
    }
    return lines;
}

QString roomsReply(QString const& rooms, QString const& rootAttributes = {})
{
    return QStringLiteral("<content%1><chatRooms time=\"own\">%2</chatRooms></content>").arg(rootAttributes, rooms);
}

TEST(ChatCategories, BuildTheTreeOfTheFeed)
{
    ContentFeedFixture feeds;
    struct Case {
        char const* what;
        QString feed;
        QStringList tree;
    };
    Case const cases[] = {
        {"feed order at the top, sub-categories by name",
         "<category name=\"Zebra\" id=\"2\"><category name=\"b\" id=\"21\"/><category name=\"a\" id=\"22\"/></category>"
         "<category name=\"Apple\" id=\"1\"/>",
         {"Zebra", "  a", "  b", "Apple"}},
        {"ids that read as 0 drop the category with what it holds",
         "<category name=\"zero\" id=\"0\"><category name=\"lost\" id=\"5\"/></category>"
         "<category name=\"letters\" id=\"abc\"/><category name=\"none\"/><category name=\"spaced\" id=\"  +7x\"/>",
         {"spaced"}},
        {"an empty name stays, a missing one drops", "<category name=\"\" id=\"3\"/><category id=\"4\"/>", {""}},
        {"categories inside other elements are not looked at",
         "<group><category name=\"hidden\" id=\"9\"/></group><category name=\"shown\" id=\"8\"><x><category name=\"deep\" id=\"10\"/></x></category>",
         {"shown"}},
        {"numbers beyond 32 bits drop the category", "<category name=\"big\" id=\"4294967296\"/><category name=\"max\" id=\"4294967295\"/>",
         {"max"}},
    };
    for (Case const& c : cases) {
        PrlChatCategoriesCache cache;
        ASSERT_TRUE(cache.loadFromXML(ContentFeedFixture::firstChild("<c><chatCategories>" + c.feed + "</chatCategories></c>"), {}))
            << c.what;
        EXPECT_EQ(outline(cache.childNodes()), c.tree) << c.what;
        for (PrlChatCategoryPtr const& category : cache.categories())
            EXPECT_EQ(category->parentNode(), &cache) << c.what;
    }

    PrlChatCategoriesCache cache;
    cache.loadFromXML(ContentFeedFixture::firstChild("<c><chatCategories><category name=\"neg\" id=\"-1\"/></chatCategories></c>"), {});
    ASSERT_EQ(cache.categories().size(), 1);
    EXPECT_EQ(cache.categories()[0]->categoryID(), 4294967295u);
    EXPECT_FALSE(cache.loadFromXML(ContentFeedFixture::firstChild("<c><other/></c>"), {}));
    EXPECT_TRUE(cache.categories().isEmpty()) << "another element empties the directory";
}

TEST(ChatCategories, StartFromTheirFileOnlyWhenItHoldsTheCategoriesFirst)
{
    ContentFeedFixture feeds;
    QDir().mkpath(PrlContentCache::pathForCacheFiles());
    auto write = [](QString const& text) {
        QFile file(PrlContentCache::pathForCacheFiles() + "chatcat.xml");
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
    };
    QString const categories = "<chatCategories><category name=\"A\" id=\"1\"/></chatCategories>";
    ASSERT_TRUE(write("<content><other/>" + categories + "</content>"));
    PrlChatCategoriesCache before;
    EXPECT_FALSE(before.loadFromCache());
    EXPECT_TRUE(before.categories().isEmpty());
    ASSERT_TRUE(write("<content>" + categories + "</content>"));
    PrlChatCategoriesCache after;
    EXPECT_TRUE(after.loadFromCache()) << "unsigned, and read without a signature check";
    EXPECT_EQ(outline(after.childNodes()), QStringList{"A"});
}

TEST(ChatRooms, ReadRoomsAndLobbies)
{
    ContentFeedFixture feeds;
    auto category = std::make_shared<PrlChatCategory>();
    category->setCategoryID(42);
    PrlChatRoomCache cache;
    cache.setCategory(category);
    ASSERT_TRUE(cache.loadFromXML(ContentFeedFixture::firstChild(
                                      "<c><chatRooms>"
                                      "<room type=\"t\" id=\"12ab\" name=\"Lounge\" topic=\"Talk\">"
                                      "<lobby count=\"2\" users=\"5\" voices=\"1\" webcams=\"2\"/>"
                                      "<room count=\"1\" users=\"3\"/><x users=\"1\"/></room>"
                                      "<room/><other name=\"skipped\"/></chatRooms></c>"),
                                  {}));
    ASSERT_EQ(cache.rooms().size(), 2);
    PrlChatRoomPtr const lounge = cache.rooms()[0];
    EXPECT_EQ(lounge->roomID(), 12u);
    EXPECT_EQ(lounge->type(), "t");
    EXPECT_EQ(lounge->topic(), "Talk");
    EXPECT_EQ(lounge->parentNode(), category.get());
    EXPECT_EQ(std::tuple(lounge->users(), lounge->voice(), lounge->webcams()), std::tuple(9u, 1u, 2u));
    EXPECT_EQ(outline(lounge->childNodes()), (QStringList{"Lounge 0", "Lounge 1", "Lounge 2"}))
        << "every element child is a lobby, sorted by number";
    auto const* lobby = static_cast<PrlChatRoomLobby const*>(lounge->childNodes()[2].get());
    EXPECT_EQ(lobby->joinName(), "Lounge:2");
    EXPECT_EQ(lobby->identity()->stringValue(), "Lounge:2:12");
    EXPECT_EQ(lounge->identity()->stringValue(), "Lounge:12");
    PrlChatRoomPtr const empty = cache.rooms()[1];
    EXPECT_TRUE(empty->lobbies().isEmpty());
    EXPECT_EQ(empty->users() + empty->voice() + empty->webcams(), 0u);
    EXPECT_TRUE(cache.cacheFilePath().endsWith("/Parlane/chatroom/42.xml")) << cache.cacheFilePath().toStdString();

    EXPECT_FALSE(cache.loadFromXML(ContentFeedFixture::firstChild("<c><chatRooms><room><l users=\"4294967296\"/></room></chatRooms></c>"), {}));
    EXPECT_TRUE(cache.rooms().isEmpty()) << "a counter beyond 32 bits refuses the list";
}

TEST(ChatBrowserNodes, CompareAsTheDirectoryNumbersThem)
{
    auto category = [](quint32 id, QString const& name) {
        auto made = std::make_shared<PrlChatCategory>();
        made->setCategoryID(id);
        made->setDisplayName(name);
        return made;
    };
    auto room = std::make_shared<PrlChatRoom>();
    room->setRoomID(7);
    auto sameRoom = std::make_shared<PrlChatRoom>();
    sameRoom->setRoomID(7);
    sameRoom->setDisplayName("other name");
    auto lobby = [](QString const& name, quint32 count) {
        auto made = std::make_shared<PrlChatRoomLobby>();
        made->setName(name);
        made->setCount(count);
        return made;
    };
    EXPECT_TRUE(category(1, "a")->isEqual(*category(1, "b")));
    EXPECT_FALSE(category(1, "a")->isEqual(*category(2, "a")));
    EXPECT_FALSE(category(7, "a")->isEqual(*room)) << "a room is no category, whatever its number";
    EXPECT_TRUE(room->isEqual(*sameRoom));
    EXPECT_TRUE(lobby("R", 1)->isEqual(*lobby("R", 1)));
    EXPECT_FALSE(lobby("R", 1)->isEqual(*lobby("R", 2)));
    EXPECT_EQ(lobby("R", 3)->spaceID(), 0u) << "without a room above";
    EXPECT_EQ(category(9, "x")->hash(), 9u);
}

class ChatRoomDownload : public ::testing::Test, public ContentFeedFixture, public PrlChatRoomsDelegate {
protected:
    void SetUp() override
    {
        if (!server.start())
            GTEST_SKIP() << "python3 missing";
        model.prefs.setContentFeedServer(QString::fromStdString(server.host()));
        cache().setDelegate(this);
    }
    void TearDown() override
    {
        if (controller)
            cache().setDelegate(nullptr);
    }
    void chatRoomsCacheDownloaded(PrlChatRoomCache& roomCache) override
    {
        PrlChatCategoryPtr const category = roomCache.category();
        told << (category ? category->categoryID() : 0);
        stamps << roomCache.timeStamp();
    }

    PrlChatCategoriesCache& cache() { return *controller->chatCategoriesCache(); }
    PrlChatCategoryPtr category(quint32 id)
    {
        auto made = std::make_shared<PrlChatCategory>();
        made->setCategoryID(id);
        made->setDisplayName(QStringLiteral("C%1").arg(id));
        return made;
    }
    // The download is over and its files are on disk.
    bool settle()
    {
        bool const over = pumpUntil([&] { return !cache().isDownloading(); });
        PrlContentCache::finishWrites();
        return over;
    }
    QStringList roomNames(PrlChatCategoryPtr const& of) const
    {
        QStringList names;
        for (PrlChatRoomPtr const& room : of->rooms())
            names << room->displayName();
        return names;
    }
    QString roomFile(quint32 id) const { return PrlContentCache::pathForCacheFiles() + QStringLiteral("chatroom/%1.xml").arg(id); }

    ModelFixture model;
    PrlAppUser user{model.prefs, model.registry, false};
    peer_test::ContentFeedServer server;
    std::unique_ptr<OrvContentController> controller = std::make_unique<OrvContentController>(model.prefs, user);
    QList<quint32> told;
    QStringList stamps;
};

TEST_F(ChatRoomDownload, StoresTheReplyAndTellsTheDelegate)
{
    QString const reply = roomsReply("<room id=\"3\" name=\"B\"/><room id=\"4\" name=\"A\"/>", " time=\"T\"");
    server.setRoutes({{"/orvcontent/?chatroom_42", 200, reply.toStdString()}});
    PrlChatCategoryPtr const c = category(42);
    cache().downloadRoomCacheForCategory(c);
    ASSERT_TRUE(settle());
    EXPECT_EQ(told, QList<quint32>{42});
    EXPECT_EQ(roomNames(c), (QStringList{"B", "A"}));
    EXPECT_EQ(outline(c->childNodes()), (QStringList{"A", "B"})) << "the browser shows them by name";
    QFile file(roomFile(42));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), reply.toUtf8()) << "the whole reply as it came";
    EXPECT_EQ(server.requests().at(0).substr(0, 25), "/orvcontent/?chatroom_42 ") << "no time stamp, no client information";
}

TEST_F(ChatRoomDownload, ANewDownloadReplacesTheRunningOne)
{
    server.setRoutes({{"/orvcontent/?chatroom_1", 200, roomsReply("<room name=\"one\"/>").toStdString()},
                      {"/orvcontent/?chatroom_2", 200, roomsReply("<room name=\"two\"/>").toStdString()}});
    PrlChatCategoryPtr const a = category(1), b = category(2);
    cache().downloadRoomCacheForCategory(a);
    cache().downloadRoomCacheForCategory(b);
    ASSERT_TRUE(settle());
    EXPECT_EQ(told, QList<quint32>{2});
    EXPECT_TRUE(a->rooms().isEmpty());
    EXPECT_EQ(roomNames(b), QStringList{"two"});
    EXPECT_FALSE(QFile::exists(roomFile(1)));
}

// Whatever goes wrong, the category keeps the rooms it had, nothing is written and nobody is told.
TEST_F(ChatRoomDownload, BadRepliesLeaveThePreviousRooms)
{
    writeStrings("Localizable", "\"orvane.com\" = \"localhost\";\n");
    std::string const good = roomsReply("<room name=\"new\"/>").toStdString();
    std::string const elsewhere = "http://127.0.0.1:" + std::to_string(server.port) + "/good";
    struct Case {
        char const* what;
        Route route;
        bool taken;
    };
    Case const cases[] = {
        {"404", {"/orvcontent/", 404, good}, false},
        {"empty", {"/orvcontent/", 200, ""}, false},
        {"not UTF-8", {"/orvcontent/", 200, "<content a=\"\xc3\x28\"><chatRooms/></content>"}, false},
        {"not XML", {"/orvcontent/", 200, good.substr(0, 20)}, false},
        {"rooms at the top", {"/orvcontent/", 200, "<chatRooms><room name=\"new\"/></chatRooms>"}, false},
        {"another root", {"/orvcontent/", 200, "<contents><chatRooms><room name=\"new\"/></chatRooms></contents>"}, false},
        {"no rooms element", {"/orvcontent/", 200, "<content><rooms/></content>"}, false},
        {"counters beyond 32 bits", {"/orvcontent/", 200, roomsReply("<room name=\"new\"><l users=\"99999999999\"/></room>").toStdString()}, false},
        {"deeply nested", {"/orvcontent/", 200, "<content><chatRooms>" + std::string(20000, '<') + "</chatRooms></content>"}, false},
        {"too large", {"/orvcontent/", 200, roomsReply("<room name=\"new\"/><!--" + QString(int(OrvContentController::largestReply), 'x') + "-->").toStdString()}, false},
        {"redirect off the domain", {"/orvcontent/", 302, "", elsewhere}, false},
        {"redirect into the domain", {"/orvcontent/", 302, "", "http://localhost:" + std::to_string(server.port) + "/good"}, true},
    };
    for (Case const& c : cases) {
        PrlChatCategoryPtr const category = this->category(5);
        auto old = std::make_shared<PrlChatRoom>();
        old->setDisplayName("old");
        category->setRooms({old});
        QFile::remove(roomFile(5));
        told.clear();
        server.setRoutes({c.route, {"/good", 200, good}});
        cache().downloadRoomCacheForCategory(category);
        ASSERT_TRUE(settle()) << c.what;
        EXPECT_EQ(roomNames(category), c.taken ? QStringList{"new"} : QStringList{"old"}) << c.what;
        EXPECT_EQ(QFile::exists(roomFile(5)), c.taken) << c.what;
        EXPECT_EQ(told.size(), c.taken ? 1 : 0) << c.what;
    }
}

TEST_F(ChatRoomDownload, TheRootsTimeStampsTheRooms)
{
    struct Case {
        char const* what;
        QString rootAttributes;
        QString time;
    };
    Case const cases[] = {{"the root's time wins", " time=\"T\"", "T"}, {"else the list's own", "", "own"}};
    for (Case const& c : cases) {
        stamps.clear();
        server.setRoutes({{"/orvcontent/", 200, roomsReply("<room/>", c.rootAttributes).toStdString()}});
        cache().downloadRoomCacheForCategory(category(6));
        ASSERT_TRUE(settle()) << c.what;
        EXPECT_EQ(stamps, QStringList{c.time}) << c.what;
    }
}

TEST_F(ChatRoomDownload, AnUnwritableRoomFolderStillGivesTheRooms)
{
    QDir().mkpath(PrlContentCache::pathForCacheFiles());
    QDir(PrlContentCache::pathForCacheFiles()).removeRecursively();
    QDir().mkpath(PrlContentCache::pathForCacheFiles());
    QFile plain(PrlContentCache::pathForCacheFiles() + "chatroom");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    server.setRoutes({{"/orvcontent/", 200, roomsReply("<room name=\"r\"/>").toStdString()}});
    PrlChatCategoryPtr const c = category(8);
    cache().downloadRoomCacheForCategory(c);
    ASSERT_TRUE(settle());
    EXPECT_EQ(roomNames(c), QStringList{"r"});
    EXPECT_EQ(told, QList<quint32>{8});
}

TEST_F(ChatRoomDownload, SendsTheLoginCookiesOnlyOverHttps)
{
    user.setCookies({"Y=v=1&n=abc; path=/"});
    for (bool secure : {false, true}) {
        peer_test::ContentFeedServer on;
        ASSERT_TRUE(on.start(secure));
        if (secure) {
            ASSERT_TRUE(platform::urlloading::UrlLoader::addTrustedCertificates(QString::fromStdString(on.certificates.authority)).isEmpty());
            useShippedStrings("URLs");
        }
        model.prefs.setContentFeedServer(QString::fromStdString(on.host()));
        on.setRoutes({{"/orvcontent/", 200, roomsReply("<room/>").toStdString()}});
        cache().downloadRoomCacheForCategory(category(9));
        ASSERT_TRUE(settle()) << secure;
        ASSERT_EQ(on.requests().size(), 1u) << secure;
        std::string const line = on.requests().at(0);
        EXPECT_EQ(line.substr(line.find(" cookie=")), secure ? " cookie=Y=v=1&n=abc" : " cookie=-") << line;
    }
}

QStringList listed(QList<PrlUserFeedbackCategory> const& categories)
{
    QStringList lines;
    for (PrlUserFeedbackCategory const& category : categories) {
        lines << category.identifier + " " + category.text;
        for (PrlUserFeedbackCategory const& sub : category.subCategories)
            lines << "  " + sub.identifier + " " + sub.text;
    }
    return lines;
}

TEST(UserFeedbackCategories, StartWithTheDefaultsAndFilterTheFeed)
{
    ContentFeedFixture feeds;
    PrlUserFeedbackCache fresh;
    EXPECT_EQ(listed(fresh.categories()),
              (QStringList{"1 Sign in to Parlane", "  0101 Cannot sign in into Parlane",
                           "  0102 I am using a VPN/Firewall, but cannot sign in into Parlane",
                           "  0103 Parlane gets disconnected on its own", "  0100 Another problem not listed above"}));
    struct Case {
        char const* what;
        QString feed;
        QStringList listed;
    };
    Case const cases[] = {
        {"only a filtered category", "<category id=\"5\" text=\"five\"/>", {}},
        {"codes compare as text", "<category id=\"05\" text=\"a\"><sub id=\"0904\" text=\"x\"/><sub id=\"0905\" text=\"y\"/></category>",
         {"05 a", "  0905 y"}},
        {"an empty text drops the category with its subs", "<category id=\"7\" text=\"\"><sub id=\"71\" text=\"s\"/></category>", {}},
        {"subs only directly under a listed category",
         "<sub id=\"9\" text=\"top\"/><category id=\"2\" text=\"b\"><category id=\"3\" text=\"c\"/><sub id=\"21\" text=\"\"/></category>",
         {"2 b"}},
    };
    for (Case const& c : cases) {
        PrlUserFeedbackCache cache;
        ASSERT_TRUE(cache.loadFromXML(ContentFeedFixture::firstChild("<c><userfeedback>" + c.feed + "</userfeedback></c>"), {})) << c.what;
        EXPECT_EQ(listed(cache.categories()), c.listed) << c.what;
    }
    PrlUserFeedbackCache cache;
    EXPECT_FALSE(cache.loadFromXML(ContentFeedFixture::firstChild("<c><feedback/></c>"), {}));
    EXPECT_EQ(cache.categories().size(), 1) << "another element leaves the defaults";
    EXPECT_TRUE(cache.categories()[0].description().contains("{identifier: 1, text: Sign in to Parlane, subCategories: ("));
}

TEST(UserFeedbackCategories, AFileWithoutAGoodSignatureLeavesTheDefaults)
{
    ContentFeedFixture feeds;
    REQUIRE_SIGNER();
    QDir().mkpath(PrlContentCache::pathForCacheFiles());
    auto load = [](QString const& element) {
        QFile file(PrlContentCache::pathForCacheFiles() + "userfeedback.xml");
        if (!file.open(QIODevice::WriteOnly))
            return QStringList{"unwritable"};
        file.write(ContentFeedFixture::envelope(element).toUtf8());
        file.close();
        PrlUserFeedbackCache cache;
        cache.loadFromCache();
        return listed(cache.categories());
    };
    QString const children = "<category id=\"4\" text=\"Sound\"/>";
    EXPECT_EQ(load(ContentFeedFixture::signedElement("userfeedback", children)), QStringList{"4 Sound"});
    EXPECT_EQ(load("<userfeedback>" + children + "</userfeedback>").size(), 5) << "unsigned: the defaults stay";
}

} // namespace
