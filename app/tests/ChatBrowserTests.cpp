// The chat room browser offscreen: its columns over the directory's caches, the room download a
// click starts (from a loopback content-feed server), the cells' drawing, and joining through
// the chat controller under the chosen profile.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QTest>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/Conversations/Windows/PrlChatBrowserWindowController.h"
#include "app/Services/PrlWebPages.h"
#include "app/tests/ContentFeedFixture.h"
#include "app/tests/DiscussionFixture.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/testing/AppTesting.h"

using appframe::test::pumpUntil;

namespace {

QString const directory = "<chatCategories>"
                          "<category name=\"Music\" id=\"3\"><category name=\"Rock\" id=\"31\"/><category name=\"Jazz\" id=\"32\"/></category>"
                          "<category name=\"Computers\" id=\"4\"/>"
                          "</chatCategories>";
QString const rooms = "<content><chatRooms>"
                      "<room id=\"70\" name=\"Swing\"><l count=\"2\" users=\"4\" voices=\"1\" webcams=\"2\"/><l count=\"1\" users=\"6\"/></room>"
                      "<room id=\"71\" name=\"Bebop\"/>"
                      "</chatRooms></content>";

struct RecordingMain : PrlMainControllerServices {
    QStringList calls;
    void launchOrvaneURLWithLogin(QUrl const& url) override { calls << "launch " + url.toString(); }
    void buildChatMenu() override { calls << "chat menu"; }
};

class ChatBrowser : public DiscussionFixture, public ContentFeedFixture {
protected:
    ChatBrowser()
    {
        PrlMainControllerServices::setShared(&main);
        prefs.setCurrentUser(me);
        account.setProfiles({me, alias});
        cache().loadFromXML(ContentFeedFixture::firstChild("<c>" + directory + "</c>"), {});
        browser.show();
    }
    ~ChatBrowser() override { PrlMainControllerServices::setShared(nullptr); }

    PrlChatCategoriesCache& cache() { return *content.chatCategoriesCache(); }
    appframe::Browser& columns() { return *browser.roomBrowser(); }
    QStringList column(int index)
    {
        QStringList names;
        QAbstractItemModel const* model = columns().model();
        QModelIndex parent;
        for (int level = 0; level < index; ++level)
            parent = model->index(columns().selectedRowInColumn(level), 0, parent);
        for (int row = 0; row < model->rowCount(parent); ++row)
            names << model->index(row, 0, parent).data().toString();
        return names;
    }
    PrlChatCategoryPtr music() { return cache().categories()[0]; }
    // Gives Music its rooms as a download would.
    void giveMusicItsRooms()
    {
        PrlChatRoomCache roomCache;
        roomCache.setCategory(music());
        ASSERT_TRUE(roomCache.loadFromXML(PrlContent::parse(rooms)->childAtIndex(0), {}));
        music()->setRooms(roomCache.rooms());
        browser.chatRoomsCacheDownloaded(roomCache);
    }
    // The visible list of the column, for clicks.
    QAbstractItemView* view(int index)
    {
        QModelIndex parent;
        for (int level = 0; level < index; ++level)
            parent = columns().model()->index(columns().selectedRowInColumn(level), 0, parent);
        QModelIndex const first = columns().model()->index(0, 0, parent);
        for (QAbstractItemView* candidate : columns().findChildren<QAbstractItemView*>())
            if (candidate->isVisible() && candidate->rootIndex() == parent && candidate->visualRect(first).isValid())
                return candidate;
        return nullptr;
    }

    PrlUserPtr alias = user(QStringLiteral("me-alias"));
    RecordingMain main;
    OrvContentController content{prefs, account};
    PrlChatBrowserWindowController browser{content, account, registry, prefs};
};

TEST_F(ChatBrowser, ListsCategoriesThenSubCategoriesRoomsAndLobbies)
{
    EXPECT_EQ(column(0), (QStringList{"Music", "Computers"})) << "feed order";
    ASSERT_TRUE(columns().selectRow(0, 0));
    EXPECT_EQ(column(1), (QStringList{"Jazz", "Rock"})) << "no rooms before the download";
    giveMusicItsRooms();
    EXPECT_EQ(column(1), (QStringList{"Jazz", "Rock", "Bebop", "Swing"})) << "the rooms show without another click";
    ASSERT_TRUE(columns().selectRow(3, 1));
    EXPECT_EQ(column(2), (QStringList{"Swing 1", "Swing 2"}));
    ASSERT_TRUE(columns().selectRow(1, 2));
    EXPECT_FALSE(columns().model()->hasChildren(columns().currentIndex())) << "a lobby is a leaf";
    EXPECT_TRUE(columns().model()->hasChildren(columns().currentIndex().parent().sibling(2, 0))) << "a room without lobbies is none";

    // A category feed while deeper columns are open leaves the user's selection alone.
    cache().updateCacheFromXML(ContentFeedFixture::firstChild("<c><chatCategories><category name=\"New\" id=\"9\"/></chatCategories></c>"), "x");
    appframe::NotificationCenter::defaultCenter().post(kOrvContentFeedLoadCompleted, QVariant::fromValue<PrlContentCache*>(&cache()));
    EXPECT_EQ(column(0), (QStringList{"Music", "Computers"}));
}

TEST_F(ChatBrowser, ReloadsTheFirstColumnWhenTheFeedArrivesWhileItIsAlone)
{
    cache().updateCacheFromXML(ContentFeedFixture::firstChild("<c><chatCategories><category name=\"New\" id=\"9\"/></chatCategories></c>"), "x");
    appframe::NotificationCenter::defaultCenter().post(kOrvContentFeedLoadCompleted, QVariant::fromValue<PrlContentCache*>(&cache()));
    EXPECT_EQ(column(0), QStringList{"New"});
}

TEST_F(ChatBrowser, AClickOnACategoryDownloadsItsRooms)
{
    peer_test::ContentFeedServer server;
    if (!server.start())
        GTEST_SKIP() << "python3 missing";
    prefs.setContentFeedServer(QString::fromStdString(server.host()));
    server.setRoutes({{"/orvcontent/?chatroom_3", 200, rooms.toStdString()}});
    QAbstractItemView* first = view(0);
    ASSERT_NE(first, nullptr);
    QTest::mouseClick(first->viewport(), Qt::LeftButton, {}, first->visualRect(columns().model()->index(0, 0)).center());
    ASSERT_TRUE(pumpUntil([&] { return column(1).size() == 4; })) << column(1).join(',').toStdString();
    EXPECT_EQ(column(1), (QStringList{"Jazz", "Rock", "Bebop", "Swing"}));
}

TEST_F(ChatBrowser, JoinsALobbyAsItsRoomUnderTheChosenProfile)
{
    giveMusicItsRooms();
    struct Case {
        char const* what;
        Qt::KeyboardModifiers modifiers;
        QStringList recent;
        QStringList mainCalls;
    };
    Case const cases[] = {
        {"plain", {}, {"Swing:70"}, {"chat menu"}},
        {"with Alt held the recent rooms stay as they were", Qt::AltModifier, {}, {}},
    };
    for (Case const& c : cases) {
        prefs.setLastChatRooms(std::nullopt);
        main.calls.clear();
        requests.sent.clear();
        browser.show();
        browser.profilePopUp()->setCurrentIndex(1);
        columns().selectRow(0, 0);
        columns().selectRow(3, 1);
        columns().selectRow(1, 2);
        // The double click as the browser reports it, with the modifiers of the last input event.
        if (c.modifiers)
            QTest::keyPress(browser.window(), Qt::Key_Alt, c.modifiers);
        emit columns().doubleClicked(columns().currentIndex());
        if (c.modifiers)
            QTest::keyRelease(browser.window(), Qt::Key_Alt);
        ASSERT_TRUE(chats.queuedRoomIdentity()) << c.what;
        EXPECT_EQ(chats.queuedRoomIdentity()->stringValue(), "Swing:2:70") << c.what;
        EXPECT_EQ(requests.sent.value(0), "login me-alias as me-alias") << c.what;
        EXPECT_EQ(prefs.lastChatRooms(), c.recent) << c.what;
        EXPECT_EQ(main.calls, c.mainCalls) << c.what;
        EXPECT_EQ(idOf(prefs.lastChatProfile()), "me-alias") << c.what;
        EXPECT_FALSE(browser.window()->isVisible()) << c.what;
    }
    EXPECT_EQ(idOf(prefs.lastChatRoomIdentities().value("Swing:70")), "me-alias");
}

TEST_F(ChatBrowser, JoiningACategoryDoesNothing)
{
    browser.joinRoomNode(music());
    EXPECT_FALSE(chats.queuedRoomIdentity());
    EXPECT_TRUE(browser.window()->isVisible());
}

TEST_F(ChatBrowser, OffersTheRememberedProfileOnlyWhileTheAccountHasIt)
{
    struct Case {
        char const* what;
        PrlUserPtr remembered;
        QString selected;
    };
    Case const cases[] = {
        {"remembered", alias, "me-alias"},
        {"gone from the account", user("stranger"), "me"},
    };
    for (Case const& c : cases) {
        browser.doCancel(nullptr);
        prefs.setLastChatProfile(c.remembered);
        browser.show();
        EXPECT_EQ(browser.profilePopUp()->currentText(), c.selected) << c.what;
    }
    QStringList items;
    for (int at = 0; at < browser.profilePopUp()->count(); ++at)
        items << browser.profilePopUp()->itemText(at);
    EXPECT_EQ(items, (QStringList{"me", "me-alias", "", "Add Orvane alias\u2026"}));
    browser.profilePopUp()->setCurrentIndex(3);
    emit browser.profilePopUp()->activated(3);
    ASSERT_EQ(main.calls.size(), 1);
    EXPECT_EQ(main.calls[0], "launch https://login.parlane.invalid/identity/manage?show=a&.done=https%3A%2F%2Fwww.parlane.invalid%2F");
    EXPECT_FALSE(browser.window()->isVisible());
}

TEST_F(ChatBrowser, ColumnsAreAtLeast210AndWidenForLongNames)
{
    EXPECT_GE(columns().widthOfColumn(0), PrlChatBrowserCell::minimumColumnWidth);
    QString const longName(60, 'W');
    cache().loadFromXML(ContentFeedFixture::firstChild("<c><chatCategories><category name=\"" + longName + "\" id=\"1\"/></chatCategories></c>"), {});
    columns().loadColumnZero();
    EXPECT_EQ(columns().widthOfColumn(0), PrlChatBrowserCell::sizeToFitString(longName));
    EXPECT_GT(columns().widthOfColumn(0), PrlChatBrowserCell::minimumColumnWidth);
}

// The cells as drawn: the counts of a room and a lobby, in the plain and the active look.
TEST_F(ChatBrowser, DrawsTheCountsOfRoomsAndLobbies)
{
    giveMusicItsRooms();
    PrlChatRoomPtr const swing = music()->rooms()[0];
    QImage picture(260, 4 * PrlChatBrowserCell::height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QRect cell(0, 0, 260, PrlChatBrowserCell::height);
    PrlChatBrowserCell::draw(painter, cell, {}, *music(), false);
    PrlChatBrowserCell::draw(painter, cell.translated(0, 32), {}, *swing, false);
    PrlChatBrowserCell::draw(painter, cell.translated(0, 64), {true, true}, *swing->childNodes()[1], true);
    PrlChatBrowserCell::draw(painter, cell.translated(0, 96), {}, *swing->childNodes()[0], true);
    painter.end();
    picture.save(QDir(appframe::test::screenshotFolder()).filePath("ChatBrowser.cells.png"));
    EXPECT_FALSE(PrlChatBrowserCell::roomImage().isNull());
    EXPECT_FALSE(PrlChatBrowserCell::categoryImage().isNull());
    EXPECT_EQ(std::tuple(swing->users(), swing->webcams(), swing->voice()), std::tuple(10u, 2u, 1u));
    // The active lobby's row is filled with the highlight; the others stay light.
    EXPECT_EQ(picture.pixelColor(258, 64 + 2), QGuiApplication::palette().color(QPalette::Highlight));
    EXPECT_NE(picture.pixelColor(258, 96 + 2), QGuiApplication::palette().color(QPalette::Highlight));
}

TEST_F(ChatBrowser, HidesAtSignOff)
{
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLogoffCompleted);
    EXPECT_FALSE(browser.window()->isVisible());
}

} // namespace

// From the keyboard alone: Tab reaches Join from the rooms, and Return there joins the selected
// lobby as Join does.
TEST_F(ChatBrowser, TabReachesJoinAndReturnJoinsTheSelectedLobby)
{
    giveMusicItsRooms();
    QWidget* const window = browser.window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    browser.profilePopUp()->setCurrentIndex(1);
    columns().selectRow(0, 0);
    columns().selectRow(3, 1);
    columns().selectRow(1, 2);
    columns().setFocus();
    QList<QWidget*> reached;
    for (int step = 0; step < 8 && !reached.contains(browser.joinButton()); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_TRUE(reached.contains(browser.joinButton())) << "Tab never reaches Join";

    columns().setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(chats.queuedRoomIdentity()) << "Return joined no room";
    EXPECT_EQ(chats.queuedRoomIdentity()->stringValue(), "Swing:2:70");
    EXPECT_EQ(requests.sent, QStringList{"login me-alias as me-alias"}) << "joined once";
    EXPECT_FALSE(window->isVisible());
}
