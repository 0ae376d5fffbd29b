// A chat room and a conference end to end over the loopback service, as alice's program shows
// them: the chat view's member list following bob's joins and parts, the join-error bar's actions
// performed by the chat view, and a conference hosted from the invitation window that bob joins.
// Pictures of the chat window with its members and of the smiley chooser are kept with the
// tests' screenshots.

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QToolButton>

#include "app/Conversations/Views/PrlChatView.h"
#include "app/Conversations/Windows/PrlConferenceInviteController.h"
#include "app/tests/web/WindowsOverServiceFixture.h"
#include "app/tests/web/WebModuleViews.h"
#include "platform/appframe/TabViews.h"
#include "platform/appframe/testing/AppTesting.h"

namespace {

using appframe::test::pumpUntil;

// Runs two signed-in sides against one loopback service. bob is driven by direct sends, and his
// recorder keeps what he hears as lines of text; alice is the program itself, with its
// controllers, windows and views. A test signs both in, lets one side act, and pumps events until
// the other side shows the result. Join errors are the exception: they are handed to alice's
// bridge directly, while she is in fact in the room.
class ChatOverServiceTest : public WindowsOverServiceFixture {
protected:
    // bob in the room first, then alice joins it: her chat and its view.
    PrlChatView* joinLounge()
    {
        // bob's own join is awaited before alice starts hers, so he is there to hear her enter.
        // Either wait running out gives a null view, which the tests assert on.
        bob->chat->sendChatLogin(bob->identity, NyxString::make("bob"));
        bob->chat->sendChatJoin(bob->identity, NyxString::make("Lounge"), 0, 0);
        if (!bobHas("chat joined Lounge"))
            return nullptr;
        chats.chatWithRoom(PrlChatRoomIdentity::identityWithJoinName("Lounge", 0), alice);
        if (!pumpUntil([&] { return chats.joinedChatRoom() != nullptr; }))
            return nullptr;
        // The cast gives null if the room's view is of another kind.
        return dynamic_cast<PrlChatView*>(windows.viewForDiscussion(chats.joinedChatRoom()));
    }
    static QStringList memberNames(PrlChatView const& view)
    {
        // Names come in the view's own order, so comparisons check that too: alice stands before
        // bob although bob joined first.
        QStringList names;
        for (PrlUserPtr const& member : view.members())
            names << member->userID();
        return names;
    }
    static void keepPicture(QWidget& widget, QString const& name)
    {
        // A failed picture is reported without ending the test.
        QImage const shot = widget.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QDir(appframe::test::screenshotFolder()).filePath(name)));
    }

    PrlUserPtr bobUser = PrlUser::initWithID("bob", 0);
};

TEST_F(ChatOverServiceTest, TheMemberListFollowsTheRoomAndThePicturesAreKept)
{
    ASSERT_TRUE(signInBoth());
    PrlChatView* const view = joinLounge();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(memberNames(*view), QStringList({"alice", "bob"}));
    // The part and the new join go through the service, so the list changes some time after each
    // send and has to be waited for.
    bob->chat->sendChatPart(bob->identity, NyxString::make("Lounge"));
    ASSERT_TRUE(pumpUntil([&] { return memberNames(*view) == QStringList{"alice"}; })) << "bob left";
    bob->chat->sendChatJoin(bob->identity, NyxString::make("Lounge"), 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return memberNames(*view) == QStringList({"alice", "bob"}); })) << "bob came back";

    PrlDiscussionWindowController& window = *windows.defaultWindowController();
    view->setUsersTableVisibility(true);
    // A picture needs the window on screen and the message page loaded, so both are waited for
    // before the grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    ASSERT_TRUE(pumpUntil([&] { return webView(*view->messageView()).isPageReady(); }, std::chrono::seconds(20)));
    EXPECT_EQ(view->usersTableView()->model()->rowCount(), 2);
    // The condition is never true, so events are pumped for the full 300 ms.
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // the page paints a moment later
    keepPicture(*window.window(), QStringLiteral("ChatWindowWithMembers.png"));

    view->smileyButton()->click();
    QWidget* const chooser = window.smileyController().chooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    keepPicture(*chooser, QStringLiteral("SmileyChooser.png"));
}

TEST_F(ChatOverServiceTest, TheJoinErrorBarsActionsAreTheChatViews)
{
    ASSERT_TRUE(signInBoth());
    PrlChatView* const view = joinLounge();
    ASSERT_NE(view, nullptr);
    PrlChatPtr const chat = chats.joinedChatRoom();
    // The family tells join-error bars from other notices; errorBar gives null when the current
    // bar belongs to another family.
    QString const family = PrlNotifier::familyWithID(kPrlNotifierAlert, QStringLiteral("chatJoinError"));
    auto const errorBar = [&] {
        PrlNotifierPtr const bar = chat->notifierManager().currentNotifier();
        return bar && bar->family() == family ? bar : nullptr;
    };
    // The code decides what the bar offers first: -35 offers to rejoin the same room, -33 to
    // choose another. Leaving is the second choice in both.
    struct Case {
        char const* name;
        int code;
        char const* defaultAction;
    } const cases[] = {
        {"the room is full for now", -35, "rejoinRoom:"},
        {"a private room", -33, "selectNewRoom:"},
    };
    for (Case const& c : cases) {
        bridge->onReceiveChatJoinError(c.code, {});
        PrlNotifierPtr const bar = errorBar();
        ASSERT_TRUE(bar) << c.name;
        // The bar sends its actions to its delegate by name, so the view must be the delegate and
        // must also know the action.
        EXPECT_EQ(bar->delegate(), view) << c.name;
        EXPECT_EQ(bar->defaultAction(), c.defaultAction) << c.name;
        EXPECT_TRUE(view->respondsToSelector(bar->defaultAction())) << c.name;
        EXPECT_EQ(bar->alternateAction(), "leaveRoom:") << c.name;
        // Removed so that the next case finds its own bar and not this one.
        chat->notifierManager().removeNotifier(bar);
    }

    // Rejoining leaves the room and joins it again.
    bridge->onReceiveChatJoinError(-35, {});
    ASSERT_TRUE(errorBar());
    // The recorder already holds alice's first entry; cleared, it can satisfy the waits below only
    // with what the rejoin causes.
    bob->recorder->events.clear();
    errorBar()->doDefaultAction();
    ASSERT_TRUE(bobHas("chat alice left Lounge"));
    ASSERT_TRUE(bobHas("chat alice entered Lounge"));
    // alice's side takes the new sign-in to the rooms after bob has seen her enter.
    ASSERT_TRUE(pumpUntil([&] { return chats.isLoggedIn() && chats.joinedChatRoom() != nullptr; }));

    // Leaving parts from the room.
    PrlChatView* const again = dynamic_cast<PrlChatView*>(windows.viewForDiscussion(chats.joinedChatRoom()));
    // The room has been left and joined anew, so its view and notifier manager are looked up again
    // instead of using view and chat from before.
    ASSERT_NE(again, nullptr);
    bridge->onReceiveChatJoinError(-33, {});
    // errorBar still asks the chat held since before the rejoin, hence the second look at the room
    // joined now.
    ASSERT_TRUE(errorBar() || chats.joinedChatRoom()->notifierManager().currentNotifier());
    // Cleared once more, or the "left" line from the rejoin would pass for this one.
    bob->recorder->events.clear();
    PrlNotifierPtr const leaveBar = chats.joinedChatRoom()->notifierManager().currentNotifier();
    ASSERT_TRUE(leaveBar);
    leaveBar->doAlternateAction();
    ASSERT_TRUE(bobHas("chat alice left Lounge"));
}

TEST_F(ChatOverServiceTest, AConferenceHostedFromTheInvitationWindowIsJoinedByTheInvitee)
{
    ASSERT_TRUE(signInBoth());
    PrlConferenceInviteController invitation;
    invitation.addUsers({bobUser});
    invitation.setTopic(QStringLiteral("Plans"));
    invitation.showWindow();
    EXPECT_EQ(invitation.mode(), PrlConferenceInviteController::Mode::NewConference);
    // The window's default button is passed as the sender, as a click on it would do.
    invitation.startConferencing(invitation.defaultButton());
    ASSERT_TRUE(bobHas("conference invitation from alice: Plans"));
    PrlConferenceController& conferences = PrlConferenceController::sharedController();
    // Guards first(), which must not be called on an empty list.
    ASSERT_FALSE(conferences.conferences().isEmpty());
    PrlConferencePtr const conference = conferences.conferences().first();
    auto* const view = dynamic_cast<PrlConferenceView*>(windows.viewForDiscussion(conference, false));
    ASSERT_NE(view, nullptr) << "the new conference's view is made and brought forward";
    EXPECT_EQ(windows.defaultWindowController()->currentDiscussionView(), view);

    // bob answers for the room his side noted last, so his reply has to follow the invitation
    // awaited above. One participant is expected once he is in: alice, the host, is not counted.
    bob->conference->sendConferenceInviteReply(bob->identity, bob->conversations->lastRoom, {});
    ASSERT_TRUE(pumpUntil([&] { return conference->participants().size() == 1; }));
    // Typed after bob has joined, since he has to be in the conference to hear it.
    QTest::keyClicks(view->textInput(), QStringLiteral("welcome bob"));
    QTest::keyClick(view->textInput(), Qt::Key_Return);
    EXPECT_TRUE(view->textInput()->string().isEmpty());
    EXPECT_TRUE(pumpUntil([&] {
        // Sender and text are looked for separately within one event, so whatever stands between
        // them does not matter.
        return std::ranges::any_of(bob->recorder->events, [](std::string const& e) { return e.find("line from alice") != std::string::npos && e.find("welcome bob") != std::string::npos; });
    })) << "bob hears the line";
}

} // namespace
