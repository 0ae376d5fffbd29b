// The conference and chat views offscreen: sending and the room's refusal, friends dropped on a
// conference, the two toolbars and the menu rules, the chat's member list (order, rows, double
// clicks, cells, scroller) and the verification answer read from its redirect against a loopback
// verification server reached through a proxy.

#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Views/PrlChatView.h"
#include "app/FriendList/PrlFriendListOutline.h"
#include "app/tests/DiscussionFixture.h"
#include "app/tests/PeerTextChecks.h"
#include "app/tests/web/DiscussionViewFakes.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/TabViews.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/desktop/Workspace.h"
#include "testing/ContentFeedServer.h"

using appframe::test::pumpUntil;

namespace {

// alice and bob are invited but have not joined, so a test that needs someone taking part calls
// userJoined itself. The view is built last, over a conference that already has its identity and
// invitations.
class ConferenceViewTest : public DiscussionViewFixture {
protected:
    ConferenceViewTest()
    {
        conference->setIdentity(me);
        conference->inviteUsers({alice, bob});
        // Throws away the request that inviteUsers recorded, so a test's first take() returns only
        // what the test itself caused.
        requests.take();
        shown = std::make_unique<PrlConferenceView>(conference);
    }
    // The view goes first, while the conference it shows and the shared services it may call are
    // still there; the base destructor then takes the services away.
    ~ConferenceViewTest() override { shown.reset(); }
    PrlAutoResizingTextInput& input() { return *shown->textInput(); }

    PrlUserPtr alice = PrlUser::userWithIdentity(PrlIdentity::identityWithUserID("alice", 0));
    PrlUserPtr bob = PrlUser::userWithIdentity(PrlIdentity::identityWithUserID("bob", 0));
    PrlConferencePtr conference = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName("room-1"), me);
    std::unique_ptr<PrlConferenceView> shown;
};

TEST_F(ConferenceViewTest, TypedLinesGoToTheRoomOnlyWhenItTakesThemAndTheInputKeepsARefusedLine)
{
    ScratchFolder sounds;
    useSendSound(sounds);
    struct Case {
        char const* name;
        bool joined;
        char const* typed;
        QStringList sent;
        QStringList sounds;
        char const* inputAfter;
    } const cases[] = {
        {"nobody has joined: the room refuses", false, "anyone?", {}, {}, "anyone?"},
        {"empty input", true, "", {}, {}, ""},
        {"joined", true, "hi all", {"conference say room-1 hi all"}, {"sound chime.wav"}, ""},
    };
    // The rows share one conference and build on each other. The refusing row has to come first,
    // because nothing takes alice out again once the second row has let her join. The third row
    // joins her a second time, which must record nothing.
    for (Case const& c : cases) {
        if (c.joined)
            conference->userJoined(alice);
        // A refused line stays in the input. Without this the "anyone?" of the first row would
        // stand in front of what the next row types.
        input().setString(QString());
        QTest::keyClicks(&input(), c.typed);
        QTest::keyClick(&input(), Qt::Key_Return);
        EXPECT_EQ(requests.take(), c.sent) << c.name;
        // exchange reads the recorded calls and empties them in one step, so a chime from one row
        // cannot count for the next.
        EXPECT_EQ(std::exchange(services.calls, {}), c.sounds) << c.name;
        EXPECT_EQ(input().string(), c.inputAfter) << c.name;
    }
    EXPECT_EQ(shown->toolbarIdentifier(), "Conference3");
    EXPECT_TRUE(shown->smileyButton()->toolTip().isEmpty());
}

TEST_F(ConferenceViewTest, DroppedFriendsAreInvitedAndAGroupOrABadIdentityChangesNothing)
{
    conference->userJoined(alice);
    // Whatever alice's joining recorded is dropped, so the first row starts from an empty list.
    requests.take();
    struct Case {
        char const* name;
        QString type;
        QVariant value;
        QStringList sent;
    } const cases[] = {
        {"a group", PrlFriendListGroupPboardType, QStringList{"Work"}, {}},
        {"friends, one taking part, some unreadable",
         PrlFriendListBuddiesPboardType,
         QVariantMap{{"UserIdentities", QVariantList{"alice:0", "carol:0", "", 42, "dave:0"}}},
         {"invite carol,dave to room-1 \"\" as me"}},
        {"no identities", PrlFriendListBuddiesPboardType, QVariantMap{{"UserGroups", QVariantList{"Home"}}}, {}},
        {"identities that are not a list", PrlFriendListBuddiesPboardType, QVariantMap{{"UserIdentities", "carol:0"}}, {}},
    };
    // In the friends row alice is left out because she already takes part, and the empty string
    // and the number 42 do not read as identities. That leaves carol and dave, who share one
    // request instead of getting one each.
    for (Case const& c : cases) {
        appframe::Pasteboard board;
        board.setPropertyList(c.type, c.value);
        // The drop is accepted in every row, also where nobody is invited. The return value tells
        // that the type was taken, not that a request was sent.
        EXPECT_TRUE(shown->performDropOperation(board.contents().get())) << c.name;
        EXPECT_EQ(requests.take(), c.sent) << c.name;
    }
    // Text is the base's: not taken.
    appframe::Pasteboard text;
    text.setString("words");
    EXPECT_FALSE(shown->performDropOperation(text.contents().get()));
}

TEST_F(ConferenceViewTest, TheConferenceMenuRulesAndTheMembersActions)
{
    // validateMenuItem turns the invite action down, yet performAction carries out the same action
    // further below. Validation only answers for a menu item and does not block the toolbar's way
    // to it.
    for (char const* action : {"doSendFile:", "doInviteToConference:"}) {
        appframe::MenuItem item(QStringLiteral("item"), action);
        EXPECT_FALSE(shown->validateMenuItem(item)) << action;
    }
    appframe::MenuItem images(QStringLiteral("Show Images"), "doShowTimestamps:");
    EXPECT_TRUE(shown->validateMenuItem(images));

    // The toolbar's Invite Users opens the sheet of the conference's invitation window.
    shown->performAction("doInviteToConference:", nullptr);
    ASSERT_TRUE(shown->inviteSheet());
    // The cast is unchecked: it relies on the fixture having the conference make its invitation
    // windows as FakeInviteWindow.
    EXPECT_EQ(static_cast<FakeInviteWindow*>(shown->inviteSheet())->calls, QStringList({"conference ", "profile me"}));

    appframe::MenuItem member(QStringLiteral("member"), "viewWebcamOfParticipant:");
    member.setRepresentedObject(QVariant::fromValue(bob));
    // Friendship and presence are set before the first try, so the capability matrix is the only
    // thing that differs between the try that is ignored and the one that opens the webcam.
    bob->setIsFriend(true);
    bob->setIsOnline(true);
    bob->setCapabilityMatrix(0x1);
    shown->performAction("viewWebcamOfParticipant:", &member);
    EXPECT_TRUE(webcam.calls.isEmpty()) << "bob has no webcam";
    bob->setCapabilityMatrix(PrlUser::WEBCAM);
    shown->performAction("viewWebcamOfParticipant:", &member);
    shown->performAction("inviteParticipantToViewMyWebcam:", &member);
    // This item has no represented object, so there is no member to act on. The list below holding
    // exactly two entries shows that the action did nothing.
    appframe::MenuItem nobody(QStringLiteral("nobody"), "inviteParticipantToViewMyWebcam:");
    shown->performAction("inviteParticipantToViewMyWebcam:", &nobody);
    EXPECT_EQ(webcam.calls, QStringList({"view me with bob", "broadcast me to bob"}));

    // Files for a member go to the private conversation with it.
    ScratchFolder files;
    QFile(files.path("a.txt")).open(QIODevice::WriteOnly);
    // An empty list of files must not open a conversation. The zero count afterwards also proves
    // that the single conversation found below comes from startInstantMessageWithUser.
    shown->sendFilesToParticipant(bob, {});
    EXPECT_TRUE(PrlConversationController::sharedController().conversations().isEmpty());
    shown->startInstantMessageWithUser(bob);
    // Asserted and not just expected, because front() on an empty list is undefined.
    ASSERT_EQ(PrlConversationController::sharedController().conversations().size(), 1);
    EXPECT_TRUE(PrlConversationController::sharedController().conversations().front()->participants().front()->isEqual(*bob));
}

TEST_F(ConferenceViewTest, ToolbarsOfTheConferenceAndOfTheChat)
{
    // One free-standing bar serves both views. The chat view still answers with its own items
    // although the bar carries the conference's identifier.
    appframe::Toolbar bar(QStringLiteral("Conference3"));
    using Item = appframe::ToolbarItem;
    EXPECT_EQ(shown->defaultItemIdentifiers(bar), QStringList({"WebcamItem", "ConferenceItem", Item::flexibleSpaceIdentifier, "DisplayImagesItem"}));
    // mid(3) skips the first three identifiers. The check fixes the order of everything from the
    // fourth on, and it also fails if the number of entries in front changes.
    EXPECT_EQ(shown->allowedItemIdentifiers(bar).mid(3), QStringList({"WebcamItem", "ConferenceItem", "DisplayImagesItem"}));

    auto const chat = std::make_shared<PrlChat>();
    chat->setTargetRoomIdentity(PrlChatRoomIdentity::identityWithJoinName("Lounge:2", 17));
    PrlChatView chatView(chat);
    EXPECT_EQ(chatView.toolbarIdentifier(), "Chat3");
    EXPECT_EQ(chatView.defaultItemIdentifiers(bar), QStringList({"WebcamItem", "ChatInviteItem", Item::flexibleSpaceIdentifier, "DisplayImagesItem"}));
    EXPECT_FALSE(chatView.allowedItemIdentifiers(bar).contains("ConferenceItem"));
    EXPECT_EQ(chatView.allowedItemIdentifiers(bar).last(), "ChatInviteItem");

    struct Case {
        PrlDiscussionView* view;
        QString identifier;
        char const* label;
        char const* toolTip;
        std::string action;
    } const cases[] = {
        {shown.get(), "WebcamItem", "Webcam", "Start my webcam", "inviteParticipantsToWebcam:"},
        {shown.get(), "ConferenceItem", "Invite Users", "Invite users to this conference", "doInviteToConference:"},
        {&chatView, "WebcamItem", "Webcam", "Start my webcam", "inviteParticipantsToWebcam:"},
        {&chatView, "ChatInviteItem", "Invite Users", "Invite users to this chat", "doInviteToChat:"},
    };
    for (Case const& c : cases) {
        // The caller owns the item that the view makes, hence the unique_ptr.
        std::unique_ptr<Item> const item(c.view->itemForItemIdentifier(bar, c.identifier, true));
        ASSERT_TRUE(item) << c.identifier.toStdString();
        EXPECT_EQ(item->label(), c.label);
        EXPECT_EQ(item->paletteLabel(), c.label);
        // Only part of the tool tip is compared, so the text may carry more than the words listed
        // here.
        EXPECT_TRUE(item->toolTip().contains(c.toolTip)) << item->toolTip().toStdString();
        EXPECT_EQ(item->action(), c.action);
        EXPECT_EQ(item->target(), c.view);
    }
    // An identifier the view does not know gives a null item.
    EXPECT_FALSE(chatView.itemForItemIdentifier(bar, "CallItem", true));
}

// A conference's members are listed beside the transcript, by name, from the start, the user
// among them as in a chat room's list.
TEST_F(ConferenceViewTest, TheMembersAreListedBesideTheTranscriptNotInIt)
{
    // bob joins before alice so that the expected order can only come from sorting. The user is
    // never joined here and is listed through the identity given to the conference.
    conference->userJoined(bob);
    conference->userJoined(alice);
    QStringList names;
    for (PrlUserPtr const& member : shown->members())
        names << member->displayName();
    EXPECT_EQ(names, (QStringList{"alice", "bob", me->displayName()}));
    EXPECT_EQ(shown->usersTableView()->model()->rowCount(), 3);
    // The size is set before showing because the split is read once the window is laid out. 600
    // leaves room for the pane at its maximum beside the transcript.
    shown->view()->resize(600, 400);
    shown->view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown->view()));
    appframe::SplitView& split = *shown->membersSplitView();
    EXPECT_TRUE(shown->isUsersTableVisible());
    EXPECT_TRUE(split.widget(0)->isVisible());
    // The conference's pane stands at full width at once. No clock is advanced here, unlike in the
    // chat's tests, where the pane slides.
    EXPECT_EQ(split.sizes().value(0), PrlConferenceView::usersPaneMaximum);
    EXPECT_TRUE(split.widget(0)->isAncestorOf(shown->usersTableView()));
    EXPECT_TRUE(split.widget(1)->isAncestorOf(shown->messageView()->widget())) << "the transcript beside the list";
}

// A guest's list takes the user in when the invitation is accepted.
TEST_F(ConferenceViewTest, AGuestIsListedOnceJoined)
{
    // The conference starts without an identity; "me" reaches it with the invitation. Until that
    // is accepted the user is only a guest, and alice, who has joined, is the single row.
    auto const invited = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName("room-2"), nullptr);
    invited->receiveConferenceInvitationFromUser(alice, "plans", me);
    invited->userJoined(alice);
    PrlConferenceView view(invited);
    // The names are read from the view again at each call, so the same lambda serves before and
    // after the acceptance.
    auto const names = [&view] {
        QStringList names;
        for (PrlUserPtr const& member : view.members())
            names << member->displayName();
        return names;
    };
    EXPECT_EQ(names(), QStringList{"alice"});
    invited->acceptConferenceInvitation();
    EXPECT_EQ(names(), (QStringList{"alice", me->displayName()}));
    EXPECT_EQ(view.usersTableView()->model()->rowCount(), 2);
}

// Takes alice, bob and the installed services from the conference fixture, so a conference view
// exists beside the chat's. The web domain and the workspace are shared by the whole process and
// must be put back after each test.
class ChatViewTest : public ConferenceViewTest {
protected:
    ChatViewTest()
    {
        PrlChat::setServiceWebDomain("verify.test");
        // Only the address is handed over. The destructor has to clear it before the workspace
        // member is destroyed.
        platform::desktop::Workspace::setShared(&workspace);
        chats.onLoginWithIdentity(me);
        chat->setIdentity(me);
        chat->setTargetRoomIdentity(PrlChatRoomIdentity::identityWithJoinName("Lounge:2", 17));
        registryOfDiscussions.addDiscussion(chat);
        requests.take();
        chatView = std::make_unique<PrlChatView>(chat);
    }
    ~ChatViewTest() override
    {
        chatView.reset();
        platform::desktop::Workspace::setShared(nullptr);
        PrlChat::setServiceWebDomain(domain);
    }
    QStringList memberNames() const
    {
        QStringList names;
        for (PrlUserPtr const& member : chatView->members())
            names << member->displayName();
        return names;
    }
    // The verification form as the room installs it from its topic.
    void askForVerification(QString const& picture = "http://pics/1.png")
    {
        chat->setTopic(QString("http://chat.verify.test/go/captchat/?img=%1&.intl=en-GB").arg(picture));
        // A failing assertion returns from this helper only; the calling test carries on.
        ASSERT_TRUE(chat->activeCaptcha());
    }

    // Initialised before the constructor body replaces the domain, so it holds the previous one
    // for the destructor to restore. Moving this read into the body after the call would lose it.
    QString const domain = PrlChat::serviceWebDomain();
    platform::desktop::RecordingWorkspace workspace;
    PrlChatPtr chat = std::make_shared<PrlChat>();
    std::unique_ptr<PrlChatView> chatView;
};

TEST_F(ChatViewTest, TheMemberListFollowsTheRoomSortedByNameWithoutDuplicates)
{
    EXPECT_EQ(chatView->usersTableView()->model()->rowCount(), 0);
    PrlUserPtr const zed = user("zed");
    PrlUserPtr const ann = user("ann");
    chat->userJoined(zed);
    chat->userJoined(ann);
    chat->userJoined(bob);
    EXPECT_EQ(memberNames(), QStringList({"ann", "bob", "zed"}));
    EXPECT_EQ(chatView->usersTableView()->model()->rowCount(), 3);
    chat->userLeft(bob);
    EXPECT_EQ(memberNames(), QStringList({"ann", "zed"}));
    // zed is given twice and one entry is null. The list keeps one row for zed and none for the
    // null.
    chat->setParticipants({zed, ann, zed, nullptr});
    EXPECT_EQ(memberNames(), QStringList({"ann", "zed"}));
    chat->setParticipants({});
    EXPECT_TRUE(memberNames().isEmpty());

    // Invitations from a chat go to the room, by the chat's sheet.
    chatView->performAction("doInviteToConference:", nullptr);
    ASSERT_TRUE(chatView->inviteSheet());
    // The join name "Lounge:2" reaches the window as its two parts, "Lounge" and "2".
    EXPECT_EQ(static_cast<FakeInviteWindow*>(chatView->inviteSheet())->calls, QStringList{"chat Lounge 2"});
}

TEST_F(ChatViewTest, ADoubleClickOpensAConversationWithAnotherMemberOnly)
{
    chat->userJoined(me);
    chat->userJoined(bob);
    chatView->view()->resize(500, 300);
    chatView->setUsersTableVisibility(true);
    chatView->view()->show();
    PrlTableView& table = *chatView->usersTableView();
    auto& conversations = PrlConversationController::sharedController();
    // Rows are sorted by name, so bob is row 0 and the user is row 1. The conversation count
    // carries over between the cases, which is why the one that opens a conversation comes last.
    struct Case {
        char const* name;
        int row;  // -1: none selected
        qsizetype conversations;
    } const cases[] = {
        {"no row selected", -1, 0},
        {"one's own identity", 1, 0},
        {"another member", 0, 1},
    };
    for (Case const& c : cases) {
        // The selection outlives a case and the action works from the selected row, so the table
        // is cleared before each one.
        table.clearSelection();
        if (c.row >= 0)
            table.selectRow(c.row);
        chatView->performAction("handleUserTableDoubleClick:", &table);
        EXPECT_EQ(conversations.conversations().size(), c.conversations) << c.name;
    }
    bob->setAge(30);
    bob->setLocation("Leeds");
    EXPECT_EQ(chatView->toolTipForRow(0), bob->toolTipString());
    // Row 7 lies beyond the two members and gives an empty text.
    EXPECT_TRUE(chatView->toolTipForRow(7).isEmpty());
    QMenu* const menu = chatView->contextMenu(table, 0, 0);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->actions().isEmpty());
    // 5 is past the last member, so no menu is made.
    EXPECT_FALSE(chatView->contextMenu(table, 0, 5));
}

// A member's tool tip shows the nickname and location the member chose as they stand.
TEST_F(ChatViewTest, AMembersToolTipShowsItsTextsAsTheyStand)
{
    bob->setNickname(peer_text::markup);
    bob->setLocation(peer_text::markup);
    chat->userJoined(bob);
    chatView->view()->resize(500, 300);
    chatView->setUsersTableVisibility(true);
    chatView->view()->show();
    PrlTableView& table = *chatView->usersTableView();
    // The table has been shown by now, so the cell has a real rectangle in the viewport to aim at.
    QPoint const at = table.visualRect(table.model()->index(0, 0)).center();
    // The event is built by hand and sent straight to the viewport, which spares the test the
    // hover delay. It needs the position twice: within the viewport and on the screen.
    QHelpEvent help(QEvent::ToolTip, at, table.viewport()->mapToGlobal(at));
    QApplication::sendEvent(table.viewport(), &help);
    peer_text::expectToolTipShownAsItStands(bob->toolTipString());
    // toolTipString itself keeps the markup unchanged at its start. Whatever makes it appear as
    // plain text therefore happens where the tip is shown.
    EXPECT_TRUE(bob->toolTipString().startsWith(peer_text::markup));
    // Qt has one tool tip for the whole program; left open it could be taken for the next test's.
    QToolTip::hideText();
}

TEST_F(ChatViewTest, TheMemberPaneSlidesOpenWithinItsLimitsAndOnlyFromTheOtherState)
{
    // The animation runs on this clock, so the pane moves only when the test advances it.
    appframe::test::ManualClock clock;
    chatView->view()->resize(500, 300);
    chatView->view()->show();
    appframe::SplitView& split = *chatView->splitViewChat();
    QWidget& pane = *split.widget(0);
    EXPECT_FALSE(chatView->isUsersTableVisible()) << "collapsed from the start";
    EXPECT_FALSE(pane.isVisible());
    chatView->setUsersTableVisibility(true);
    clock.advance(PrlChatView::usersPaneAnimation / 2);
    // Halfway in time need not be halfway in width, so the width is only checked to lie strictly
    // between shut and fully open.
    int const halfway = split.sizes().value(0);
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, PrlChatView::usersPaneMaximum);
    // Half the duration has passed already, so a whole one more runs well past the end. The width
    // must stop at the maximum.
    clock.advance(PrlChatView::usersPaneAnimation);
    EXPECT_EQ(split.sizes().value(0), PrlChatView::usersPaneMaximum);
    EXPECT_EQ(pane.minimumWidth(), PrlChatView::usersPaneMinimum);
    EXPECT_EQ(pane.maximumWidth(), PrlChatView::usersPaneMaximum);
    chatView->setUsersTableVisibility(true);
    // The clock is not advanced after the repeated call: a slide started over from the shut state
    // would show here as a smaller width.
    EXPECT_EQ(split.sizes().value(0), PrlChatView::usersPaneMaximum) << "already open: unchanged";

    chatView->setUsersTableVisibility(false);
    clock.advance(PrlChatView::usersPaneAnimation / 2);
    // The pane has to stay visible while it shrinks and is hidden only when the slide is over.
    EXPECT_TRUE(pane.isVisible()) << "still closing";
    EXPECT_LT(split.sizes().value(0), PrlChatView::usersPaneMaximum);
    clock.advance(PrlChatView::usersPaneAnimation);
    EXPECT_FALSE(pane.isVisible());
    EXPECT_FALSE(chatView->isUsersTableVisible());
}

// The room's list opens once it has members, unless the room asks for a verification: that
// shuts it until the verification has passed.
TEST_F(ChatViewTest, TheMemberListOpensWithTheMembersAndWaitsForAVerification)
{
    appframe::test::ManualClock clock;
    chatView->view()->resize(500, 300);
    chatView->view()->show();
    EXPECT_FALSE(chatView->isUsersTableVisible()) << "no members yet";
    chat->userJoined(bob);
    clock.advance(PrlChatView::usersPaneAnimation * 2);
    EXPECT_TRUE(chatView->isUsersTableVisible());
    EXPECT_EQ(chatView->splitViewChat()->sizes().value(0), PrlChatView::usersPaneMaximum);
    askForVerification();
    clock.advance(PrlChatView::usersPaneAnimation * 2);
    EXPECT_FALSE(chatView->isUsersTableVisible()) << "shut while the verification is asked";
    // bob's joining opened the pane earlier. alice's joining must not while the form is active,
    // though she is still added to the list, which is why it counts two members at the end.
    chat->userJoined(alice);
    clock.advance(PrlChatView::usersPaneAnimation * 2);
    EXPECT_FALSE(chatView->isUsersTableVisible()) << "still shut: the verification is open";
    EXPECT_EQ(chatView->members().size(), 2);
}

TEST_F(ChatViewTest, TheMemberCellPlacesNameAndDetailsAndTheScrollerHasOnlyAKnob)
{
    PrlChatListCell cell;
    // The frame starts at 40 and not at 0, so a layout that forgets the frame's offset fails.
    QRect const frame(0, 40, 120, 32);
    PrlUserPtr const plain = user("plain");
    PrlUserPtr const described = user("described");
    described->setAge(30);
    described->setLocation("Leeds");
    // The frame is 32 high. A single line is lowered by a quarter, 8, giving y 48 and height 24.
    // Two lines take 16 each, at y 40 and 56. With images the text starts at x 30 and has 90 of
    // the 120 left; without them it uses the full width. A member without details gets an empty
    // details rectangle.
    struct Case {
        char const* name;
        bool images;
        PrlUserPtr member;
        QRect nameRect;
        QRect detailsRect;
    } const cases[] = {
        {"one line, lowered a quarter", true, plain, {30, 48, 90, 24}, {}},
        {"name over details", true, described, {30, 40, 90, 16}, {30, 56, 90, 16}},
        {"no images: from the left edge", false, described, {0, 40, 120, 16}, {0, 56, 120, 16}},
    };
    for (Case const& c : cases) {
        cell.setShowDisplayImages(c.images);
        PrlChatListCell::Layout const layout = cell.layoutFor(*c.member, frame);
        EXPECT_EQ(layout.name, c.nameRect) << c.name;
        EXPECT_EQ(layout.details, c.detailsRect) << c.name;
        EXPECT_EQ(layout.image.isEmpty(), !c.images) << c.name;
    }
    // Drawn: the name's ink lies in its rectangle, black, and white when highlighted.
    for (bool highlighted : {false, true}) {
        QImage image(120, 80, QImage::Format_ARGB32);
        image.fill(highlighted ? Qt::blue : Qt::white);
        QPainter painter(&image);
        cell.setShowDisplayImages(false);
        cell.draw(painter, *plain, frame, highlighted);
        // The painter must finish before the image is read and before it goes out of scope.
        painter.end();
        // Counts pixels of exactly the text colour in the name's rows, 48 to 71, so blended edge
        // pixels do not count. The backgrounds cannot be mistaken for ink: white has grey 255
        // where 0 is sought, and blue has grey 39 where 255 is sought.
        int ink = 0;
        for (int y = 48; y < 72; ++y)
            for (int x = 0; x < 60; ++x)
                ink += qGray(image.pixel(x, y)) == (highlighted ? 255 : 0);
        EXPECT_GT(ink, 3) << highlighted;
    }

    PrlChatListScroller scroller;
    scroller.resize(10, 200);
    scroller.setRange(0, 500);
    scroller.setPageStep(100);
    using Part = PrlChatListScroller::Part;
    for (Part part : {Part::DecrementArrow, Part::IncrementArrow, Part::KnobSlot})
        EXPECT_TRUE(scroller.rectForPart(part).isEmpty());
    QRect const knob = scroller.rectForPart(Part::Knob);
    // An empty knob would make the pill and pixel checks below meaningless.
    ASSERT_FALSE(knob.isEmpty());
    // The pill is inset by 2 on both sides of the knob: of the width 10, 6 remain.
    EXPECT_EQ(scroller.knobPill(), QRect(knob.x() + 2, knob.y(), 6, knob.height()));
    QImage const drawn = scroller.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(0, drawn.height() - 1).rgb(), QColor::fromRgbF(0.9058824f, 0.9294118f, 0.9647059f).rgb())
        << "the background, no arrow at the end";
    // x + 5 falls inside the pill, which covers x + 2 to x + 7. The pixel is compared with the
    // background in the bottom corner.
    EXPECT_NE(drawn.pixelColor(knob.x() + 5, knob.center().y()).rgb(), drawn.pixelColor(0, drawn.height() - 1).rgb()) << "the knob";
}

// The verification answers as the loopback server redirects them.
TEST_F(ChatViewTest, TheVerificationAnswerIsReadFromItsRedirectWhichIsNeverFollowed)
{
    peer_test::ContentFeedServer server;
    ASSERT_TRUE(server.start());
    platform::netstatus::SystemProxies proxies;
    // With the proxy on, the made-up host names never need to be resolved: requests go to the
    // loopback port with their full address. That is why the routes below are keyed by whole
    // addresses.
    proxies.http.enabled = true;
    proxies.http.host = "127.0.0.1";
    proxies.http.port = quint16(server.port);
    platform::urlloading::UrlLoader loader(proxies, nullptr);
    services.loader = &loader;
    appframe::test::ManualClock clock;
    std::string const action = "http://chat.verify.test/captcha1";
    // The location decides what becomes of the form. "/go/close" removes it, the same path with
    // "exceeded=1" changes its title, and "/go/captchat" with a new picture asks again. Another
    // path, an empty location or a status that is no redirect leaves the form as it was.
    struct Case {
        char const* name;
        int status;
        std::string location;
        char const* titleAfter;  // empty: the form is gone
        bool paneOpens;
    } const cases[] = {
        {"passed", 302, "http://chat.verify.test/go/close", "", true},
        {"attempts used up", 302, "http://chat.verify.test/go/close?exceeded=1", "Verification Attempts Exceeded", false},
        {"wrong answer: a new picture", 302, "http://chat.verify.test/go/captchat?img=http://pics/2.png&.intl=en-GB",
         "Incorrect Answer, Please Try Again", false},
        {"another path", 302, "http://chat.verify.test/go/elsewhere", "User Verification Required", false},
        {"a redirect without a location", 302, "", "User Verification Required", false},
        {"no redirect", 200, "", "User Verification Required", false},
    };
    for (Case const& c : cases) {
        // The chat is shared by all rows, the view is not: a fresh one starts with its pane shut
        // and no answer under way. The old form is removed next, so that each row begins with a
        // newly installed one.
        chatView = std::make_unique<PrlChatView>(chat);
        chat->notifierManager().removeNotifierFamily(kPrlNotifierChatCaptcha);
        askForVerification();
        // The second route is a trap. If the redirect were followed, the server would answer it
        // and list a second request.
        server.setRoutes({{action, c.status, "", c.location}, {"http://chat.verify.test/go", 200, "followed"}});
        server.clearRequests();
        chatView->handleURLLoadRequest(QUrl(QString::fromStdString(action)), {{"question", "http://pics/1.png"}, {"answer", "x y&z"}});
        ASSERT_TRUE(chatView->isVerifying()) << c.name;
        ASSERT_TRUE(pumpUntil([&] { return !chatView->isVerifying(); })) << c.name;
        PrlNotifierPtr const form = chat->activeCaptcha();
        // A missing form is turned into an empty string, which equals the "" of the passed row.
        EXPECT_EQ(form ? form->title() : QString(), c.titleAfter) << c.name;
        EXPECT_EQ(server.requests(), std::vector<std::string>{action + " cookie=-"}) << c.name << ": the redirect is not loaded";
        // Stops one millisecond short of a full second to show that the pane waits exactly that
        // long. Nobody has joined the chat in this test, so it is the passed verification and not
        // a member that opens it.
        clock.advance(std::chrono::milliseconds(999));
        EXPECT_FALSE(chatView->isUsersTableVisible()) << c.name;
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(chatView->isUsersTableVisible(), c.paneOpens) << c.name;
    }
    ASSERT_FALSE(server.posts().empty());
    // The space and the ampersand of "x y&z" must arrive encoded. A bare ampersand would end the
    // field after "x y".
    EXPECT_NE(server.posts().back().find("answer=x%20y%26z"), std::string::npos) << server.posts().back();

    // A "captcha1" link elsewhere than the room's form is an ordinary link: never fetched.
    chatView = std::make_unique<PrlChatView>(chat);
    askForVerification();
    server.clearRequests();
    // The first address has the right path on another host, the second the right host with
    // "captcha1" only inside a longer path. Both must match for an answer to be sent.
    for (char const* elsewhere : {"http://pages.example.org/captcha1", "http://chat.verify.test/x/captcha1/y"}) {
        chatView->handleURLLoadRequest(QUrl(elsewhere), {{"answer", "x"}});
        EXPECT_FALSE(chatView->isVerifying()) << elsewhere;
    }
    EXPECT_TRUE(server.requests().empty());
    // Both links were handed to the workspace, which records them here.
    EXPECT_EQ(workspace.requests.size(), 2);
    // The view goes while the loader is still installed. The pointer is cleared next, because the
    // loader is a local that ends with this test.
    chatView.reset();
    services.loader = nullptr;
}

} // namespace
