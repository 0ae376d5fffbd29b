// The event actions by event kind, the user's choices and the state of the windows, recorded
// through stand-ins of the desktop, the views and the discussions.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <functional>

#include "app/Services/PrlEventActionManager.h"
#include "app/Services/PrlWebPages.h"
#include "app/tests/DiscussionFakes.h"
#include "app/tests/ModelFixture.h"
#include "app/UI/PrlDockIcon.h"

namespace {

// Writes each reaction into the fixture's log instead of performing it. A sound is logged by its
// file's base name, so first.wav reads "sound first" wherever the scratch folder lies.
struct RecordedReactions : PrlEventReactions {
    QStringList& log;
    explicit RecordedReactions(QStringList& into) : log(into) {}
    void playSound(QString const& file) override { log << "sound " + QFileInfo(file).baseName(); }
    void requestAttention() override { log << "attention"; }
    void activate() override { log << "activate"; }
};

// The desktop's notifiers, as a bubble would show them.
struct Bubbles : PrlNotifierManagerDelegate {
    QStringList& log;
    explicit Bubbles(QStringList& into) : log(into) {}
    std::optional<bool> displayPrlNotifier(PrlNotifier& n) override
    {
        // The line joins family, title and message, so one string comparison checks all three
        // along with the order among the other reactions.
        log << "bubble " + n.family() + " | " + n.title() + " | " + n.message();
        return true;
    }
};

// Records the pages to open in the same log, and lends the manager a real badge whose value the
// unread count test reads.
struct MainController : PrlMainControllerServices {
    QStringList& log;
    PrlDockIconBadge messages;
    explicit MainController(QStringList& into) : log(into) {}
    void launchOrvaneURLWithLogin(QUrl const& url) override { log << "launch " + url.toString(); }
    PrlDockIconBadge* messagesBadge() override { return &messages; }
};

// Event kinds, as the preferences number them. They differ from the message types given to
// message(): a plain message is type 0 there but event 3 here, while a buzz is 2 in both.
enum { Online = 0, Offline = 1, Buzz = 2, Message = 3, Webcam = 5, Mail = 6, First = 12, Transfer = 15 };

struct EventActionsTest : ::testing::Test, ModelFixture {
    // Also called at the start of each table case, so it must bear being run repeatedly without a
    // TearDown between.
    void SetUp() override
    {
        prefs.setCurrentUser(alice);
        prefs.setEnableAlertSoundsFlag(true);
        // Clears the general choices of events 0 to 15, so that a reaction in the log comes from a
        // flag the test set itself. Choices made for a single contact are not touched.
        for (int type = 0; type <= 15; ++type) {
            prefs.setPlaySoundFlag(false, type);
            prefs.setSysAlert(false, type);
            prefs.setOrvAlert(false, type);
        }
        PrlConversations::setShared(&conversations);
        PrlDiscussionViews::setShared(&views);
        PrlMainControllerServices::setShared(&main);
        PrlNotifierManager::sharedManager().setDelegate(&bubbles);
    }
    // The shared pointers refer to members of this fixture and must be reset before it is
    // destroyed, or they would dangle in later tests.
    void TearDown() override
    {
        PrlConversations::setShared(nullptr);
        PrlDiscussionViews::setShared(nullptr);
        PrlMainControllerServices::setShared(nullptr);
        // The notifier manager outlives the test, so the families shown here, Contact:bob and
        // Alert:MAIL among them, are taken out of it.
        for (QString const& family : {kPrlNotifierContact, kPrlNotifierAlert})
            PrlNotifierManager::sharedManager().removeNotifierFamily(family);
        PrlNotifierManager::sharedManager().dismissNotifierFamily(PrlNotifier::familyWithID(kPrlNotifierContact, "bob"));
        PrlNotifierManager::sharedManager().dismissNotifierFamily(PrlNotifier::familyWithID(kPrlNotifierAlert, "MAIL"));
        PrlNotifierManager::sharedManager().setDelegate(nullptr);
    }
    // A sound file of the name for the event type, of the contact when one is given.
    void chooseSound(int type, QString const& name, PrlUserPtr const& user = nullptr)
    {
        // The file has to exist, since a sound that cannot be found is not played. Sound number 0
        // makes the preferences use the path instead of a built-in sound.
        QString const path = scratch.path(name + ".wav");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        prefs.setSoundID(0, type, user);
        prefs.setSoundPath(path, type, user);
    }
    static std::shared_ptr<PrlConversationMessage> message(int type, bool offline = false)
    {
        auto const made = PrlConversationMessage::conversationMessageOfType(type);
        made->setText("hello");
        made->setStatus(offline ? PrlConversationMessage::OfflineStatus : PrlConversationMessage::DeliveredStatus);
        return made;
    }

    PrlUserPtr alice = PrlUser::initWithID("alice", 0);
    PrlUserPtr bob = registry.userWithID("bob", 0);
    QStringList log;
    FakeConversations conversations{log};
    FakeViews views{log};
    RecordedReactions reactions{log};
    Bubbles bubbles{log};
    MainController main{log};
    PrlEventActionManager manager{prefs, reactions};
};

} // namespace

// Runs a table of cases on one fixture. Each case sets choices and a window state, sends one event
// and compares the whole log, so an extra, missing or reordered reaction fails it.
TEST_F(EventActionsTest, ReactionsFollowTheChoicesAndTheWindows)
{
    using View = FakeDiscussion::View;
    struct Case {
        char const* name;
        std::function<void(EventActionsTest&)> choose;
        View view;
        bool empty;  // the conversation holds no message yet
        std::function<void(EventActionsTest&, QObject*)> event;
        QStringList expected;
    };
    // Builds the event of a case: the returned function copies type and offline, and makes the
    // message when the case runs.
    auto const im = [](int type, bool offline = false) {
        return [=](EventActionsTest& t, QObject* c) { t.manager.instantMessage(message(type, offline), c); };
    };
    auto const system = [](EventActionsTest& t, QObject* c) { t.manager.systemMessage(message(0), c); };
    // Order matters from the case of the contact's own choice on: SetUp does not clear those
    // choices, so an earlier place would make bob's sound replace the general one in the cases
    // that follow. Where both First and Message flags are set, the expected log holds a single
    // attention or activate.
    std::vector<Case> const cases = {
        {"first message: only its own sound",
         [](auto& t) { t.chooseSound(First, "first"); t.chooseSound(Message, "message"); }, View::Window, true, im(0),
         {"sound first"}},
        {"first message without a sound of its own: the message sound",
         [](auto& t) { t.chooseSound(Message, "message"); }, View::Window, true, im(0), {"sound message"}},
        {"a later message: the message sound", [](auto& t) { t.chooseSound(First, "first"); t.chooseSound(Message, "message"); },
         View::Window, false, im(0), {"sound message"}},
        {"first message: one attention for both flags",
         [](auto& t) { t.prefs.setSysAlert(true, First); t.prefs.setSysAlert(true, Message); }, View::Window, true, im(0),
         {"attention"}},
        {"first message: a window made and brought forward once",
         [](auto& t) { t.prefs.setOrvAlert(true, First); t.prefs.setOrvAlert(true, Message); }, View::None, true, im(0),
         {"front bob", "activate", "front bob"}},
        {"offline buzz: nothing",
         [](auto& t) { t.chooseSound(Buzz, "buzz"); t.prefs.setSysAlert(true, Buzz); t.prefs.setOrvAlert(true, Buzz); }, View::Window,
         true, im(2, true), {}},
        {"live buzz: window forward and the buzz shown",
         [](auto& t) { t.chooseSound(Buzz, "buzz"); t.prefs.setSysAlert(true, Buzz); t.prefs.setOrvAlert(true, Buzz); }, View::Window,
         true, im(2), {"sound buzz", "activate", "front bob", "buzz effect bob"}},
        {"system message in the main window: the sound only",
         [](auto& t) { t.chooseSound(Message, "message"); t.prefs.setSysAlert(true, Message); t.prefs.setOrvAlert(true, Message); },
         View::MainWindow, false, system, {"sound message"}},
        {"system message elsewhere: sound, attention, window",
         [](auto& t) { t.chooseSound(Message, "message"); t.prefs.setSysAlert(true, Message); t.prefs.setOrvAlert(true, Message); },
         View::Window, false, system, {"sound message", "attention", "activate", "front bob"}},
        {"file transfer: sound, attention, window",
         [](auto& t) { t.chooseSound(Transfer, "transfer"); t.prefs.setSysAlert(true, Transfer); t.prefs.setOrvAlert(true, Transfer); },
         View::Window, false, [](auto& t, QObject* c) { t.manager.fileTransferForConversation(c); },
         {"sound transfer", "attention", "activate", "front bob"}},
        // The contact's own choices stay for the cases after these.
        {"message: the contact's own choice", [](auto& t) { t.chooseSound(Message, "general"); t.chooseSound(Message, "bobs", t.bob); },
         View::Window, false, im(0), {"sound bobs"}},
        {"one-to-one chat message in the main window: the contact's sound only",
         [](auto& t) { t.chooseSound(Message, "bobs", t.bob); t.prefs.setSysAlert(true, Message); }, View::MainWindow, false,
         [](auto& t, QObject* c) { t.manager.chatMessage(message(0), c); }, {"sound bobs"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the general choices, so the flags of the case before do not leak into this
        // one.
        SetUp();
        c.choose(*this);
        FakeDiscussion& conversation = conversations.make("bob", bob, alice);
        conversation.view = c.view;
        // Whether an event counts as the first message depends on the messages already held, so a
        // later message needs one put there beforehand.
        if (!c.empty)
            conversation.messages.append(message(0));
        // Drops whatever the preparation logged, leaving the reactions to the event alone.
        log.clear();
        c.event(*this, &conversation);
        EXPECT_EQ(log, c.expected);
    }
}

// The room has no single contact: its user is null. Bob's own sound and attention flag are set to
// show that neither is used, as the log holds the general sound and no attention.
TEST_F(EventActionsTest, AConferenceTakesTheGeneralChoices)
{
    chooseSound(Message, "general");
    chooseSound(Message, "bobs", bob);
    prefs.setSysAlert(true, Message, bob);
    FakeDiscussion& room = conversations.make("room", nullptr, alice, PrlRoomIdentity::identityWithRoomName("room"));
    manager.chatMessage(message(0), &room);
    EXPECT_EQ(log, QStringList{"sound general"});
    // A new room gets its window made; one already shown is not reordered.
    room.view = FakeDiscussion::View::None;
    // No window flag is set here, so the window is made for the join itself and not by a user's
    // choice. The two calls together log one line.
    log.clear();
    manager.chatRoomForJoin(&room);
    manager.chatInviteForConversation(&room);
    EXPECT_EQ(log, QStringList{"front room"});
}

// Signing out is tried without a conversation and signing in with one. A null conversation is
// accepted and still gives the bubble, as the Offline flag is set.
TEST_F(EventActionsTest, FriendsSigningInAndOutShowTheirLinesAndBubbles)
{
    prefs.setOrvAlert(true, Offline);
    manager.friendLoggedOff(bob, nullptr);
    EXPECT_EQ(log, QStringList{"bubble Contact:bob | bob Signed Out | bob has gone offline."});

    // With a conversation: the line in it; the bubble only where the flag is set.
    log.clear();
    FakeDiscussion& conversation = conversations.make("bob", bob, alice);
    // Online gets the attention flag but no window flag, so the log shows no bubble; the line in
    // the conversation's bar appears without needing one.
    prefs.setSysAlert(true, Online);
    manager.friendLoggedIn(bob, &conversation);
    EXPECT_EQ(log, QStringList{"attention"});
    ASSERT_EQ(conversation.bar.count(), 1);
    EXPECT_EQ(conversation.bar.currentNotifier()->family(), kPrlNotifierContactStatus);
    EXPECT_EQ(conversation.bar.currentNotifier()->message(), "bob has signed back in.");
}

// The same alert is sent twice. With the flags off it leaves no trace; with the window flag it
// becomes a bubble of the family Alert:MAIL.
TEST_F(EventActionsTest, AlertsShowANotifierWhoseViewOpensThePage)
{
    QUrl const page("https://mail.example.invalid/inbox");
    manager.alert(Mail, page, "You have new email", "one");
    EXPECT_TRUE(log.isEmpty());

    prefs.setOrvAlert(true, Mail);
    manager.alert(Mail, page, "You have new email", "one");
    EXPECT_EQ(log, QStringList{"bubble Alert:MAIL | You have new email | one"});
    PrlNotifierPtr const shown = PrlNotifierManager::sharedManager().currentNotifier();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->defaultActionText(), "View");
    log.clear();
    // Stands for the user pressing "View". The page reaches the main controller's launch call,
    // which shows that the notifier kept the address given to alert().
    shown->doDefaultAction();
    EXPECT_EQ(log, QStringList{"launch " + page.toString()});
}

// A separate window raises the count by one. The main window does not, and neither does a
// discussion without a view.
TEST_F(EventActionsTest, TheUnreadCountRisesOnlyWhereTheUserIsNotLooking)
{
    FakeDiscussion& conversation = conversations.make("bob", bob, alice);
    // Only the first element has to spell out std::pair; the type of the list is deduced from it
    // and the other braces convert.
    for (auto const& [view, count] : {std::pair{FakeDiscussion::View::MainWindow, 0}, {FakeDiscussion::View::None, 0},
                                     {FakeDiscussion::View::Window, 1}}) {
        // The badge is shared by the rounds, so it is emptied to let each count start from zero.
        main.messages.clear();
        conversation.view = view;
        manager.incrementDockIconForDiscussion(&conversation);
        EXPECT_EQ(main.messages.value(), count);
    }
}
