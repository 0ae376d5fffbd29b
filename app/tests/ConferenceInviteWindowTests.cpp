// The conference invitation window: its three modes, the invitee list kept free of duplicates,
// the search field's chosen contact, the profile pop-up, confirming and cancelling.

#include <gtest/gtest.h>

#include <QTest>

#include "app/Conversations/Windows/PrlConferenceInviteController.h"
#include "app/PrlSearchField/PrlSearchField.h"
#include "app/PrlSearchField/PrlUserSearchController.h"
#include "app/tests/DiscussionFixture.h"

namespace {

// Has a chat room and a conference ready, both for me, and empties the request recorder after
// signing in, so a test sees just what the window sends.
class InviteWindowTest : public DiscussionFixture {
protected:
    InviteWindowTest()
    {
        chats.onLoginWithIdentity(me);
        chat->setIdentity(me);
        chat->setTargetRoomIdentity(PrlChatRoomIdentity::identityWithJoinName("Lounge:2", 17));
        conference->setIdentity(me);
        conference->setTopic("Plans");
        requests.take();
    }
    static QStringList names(QList<PrlUserPtr> const& users)
    {
        QStringList found;
        for (PrlUserPtr const& user : users)
            found << user->userID();
        return found;
    }

    PrlUserPtr ann = user("ann");
    PrlUserPtr cy = user("cy");
    PrlChatPtr chat = std::make_shared<PrlChat>();
    PrlConferencePtr conference = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName("room-1"), me);
};

// The mode follows from what the controller was given: a chat, a running conference, or neither,
// which means a new one. The chat's button starts disabled because its message is empty. The
// running conference shows its own topic in a disabled field. Chat invitations go out as one
// request per user, conference ones as a single request with the joined list.
TEST_F(InviteWindowTest, EachModeHasItsTextsAndItsOwnTopicRuleAndSendsItsInvitation)
{
    using Mode = PrlConferenceInviteController::Mode;
    struct Case {
        char const* name;
        bool chat;
        bool conference;
        Mode mode;
        char const* title;
        char const* label;
        char const* button;
        bool topicEditable;
        bool buttonAtFirst;
        char const* typed;
        QStringList sent;
    } const cases[] = {
        {"chat", true, false, Mode::Chat, "Invite your friends to this chat.", "Message:", "Invite", true, false, "come in",
         {"chat invite ann to Lounge:2 \"come in\" as me", "chat invite cy to Lounge:2 \"come in\" as me"}},
        {"running conference", false, true, Mode::RunningConference, "Invite your friends to this conference.", "Topic:", "Invite",
         false, true, "", {"invite ann,cy to room-1 \"Plans\" as me"}},
        {"new conference", false, false, Mode::NewConference, "Invite your friends to a new conference.", "Set Topic:", "Create",
         true, true, " today", {"host ann,cy \"Lunch today\" as me"}},
    };
    for (Case const& c : cases) {
        PrlConferenceInviteController controller;
        if (c.chat)
            controller.setChat(chat);
        if (c.conference)
            controller.setConference(conference);
        else
            controller.setTopic(c.chat ? "" : "Lunch");
        controller.addUsers({ann, cy});
        ASSERT_TRUE(controller.window()) << c.name;
        EXPECT_EQ(controller.mode(), c.mode) << c.name;
        EXPECT_EQ(controller.titleField()->text(), c.title) << c.name;
        EXPECT_EQ(controller.topicLabelField()->text(), c.label) << c.name;
        EXPECT_EQ(controller.defaultButton()->text(), c.button) << c.name;
        EXPECT_EQ(controller.topicField()->isEnabled(), c.topicEditable) << c.name;
        EXPECT_EQ(controller.defaultButton()->isEnabled(), c.buttonAtFirst) << c.name;
        if (c.topicEditable) {
            // Puts the cursor behind the text without selecting it, so typing appends: "Lunch" and
            // " today" give "Lunch today".
            controller.topicField()->end(false);
            QTest::keyClicks(controller.topicField(), c.typed);
        }
        EXPECT_TRUE(controller.defaultButton()->isEnabled()) << c.name;
        controller.startConferencing(nullptr);
        EXPECT_EQ(requests.take(), c.sent) << c.name;
        // Confirming must leave the list empty, or the next use would start with the old invitees.
        EXPECT_TRUE(controller.users().isEmpty()) << c.name;
    }
    // The chat's button goes off again with the message emptied.
    PrlConferenceInviteController controller;
    controller.setChat(chat);
    controller.window();
    QTest::keyClicks(controller.topicField(), "x");
    EXPECT_TRUE(controller.defaultButton()->isEnabled());
    QTest::keyClick(controller.topicField(), Qt::Key_Backspace);
    EXPECT_FALSE(controller.defaultButton()->isEnabled());
}

TEST_F(InviteWindowTest, TheListHoldsEachUserOnceAndEachUseStartsAfresh)
{
    PrlConferenceInviteController controller(true);
    controller.addUsers({ann, ann, nullptr});
    controller.addUsers({user("ann"), cy});
    // True means the user is in the list afterwards, not that the list has grown: cy is there
    // already. Null is refused. The seven additions up to the next line leave just ann and cy, in
    // the order they first came.
    EXPECT_TRUE(controller.addUser(cy));
    EXPECT_FALSE(controller.addUser(nullptr));
    EXPECT_EQ(names(controller.users()), QStringList({"ann", "cy"}));
    controller.setTopic("First");
    controller.showWindow();
    EXPECT_FALSE(controller.isSheet());
    EXPECT_EQ(controller.invitedUsersTable()->model()->rowCount(), 2);

    // The delete key removes the selected row; with none selected, nothing.
    PrlTableView& table = *controller.invitedUsersTable();
    // Makes sure no row is selected, whatever the shown window chose; after that row 0, ann, is
    // deleted and cy remains.
    table.clearSelection();
    EXPECT_FALSE(controller.tableViewDeleteRows(table));
    table.selectRow(0);
    EXPECT_TRUE(controller.tableViewDeleteRows(table));
    EXPECT_EQ(names(controller.users()), QStringList{"cy"});
    EXPECT_EQ(controller.contextMenu(table, 0, 0), controller.contextMenu(table, 0, 9));

    // Cancelling sends nothing and empties the list; the next use shows only its own users.
    controller.cancelConferencing(nullptr);
    EXPECT_TRUE(requests.take().isEmpty());
    EXPECT_TRUE(controller.users().isEmpty());
    EXPECT_FALSE(controller.window()->isVisible());
    // The same controller is used again without being rebuilt, so leftovers of the cancelled use,
    // cy or the topic "First", would show up here.
    controller.addUsers({ann});
    controller.setTopic("Second");
    controller.showWindow();
    EXPECT_EQ(names(controller.users()), QStringList{"ann"});
    EXPECT_EQ(controller.topic(), "Second");
    // Closing the window empties the list as well.
    controller.window()->close();
    EXPECT_TRUE(controller.users().isEmpty());

    // As a sheet on a discussion window, until it is confirmed.
    QWidget discussionWindow;
    discussionWindow.show();
    PrlConferenceInviteController sheet;
    sheet.setConference(conference);
    sheet.beginSheetForWindow(&discussionWindow);
    EXPECT_TRUE(sheet.isSheet());
    EXPECT_EQ(sheet.window()->parentWidget(), &discussionWindow);
    EXPECT_TRUE(sheet.window()->isVisible());
    EXPECT_EQ(sheet.topic(), "Plans");
    // Confirming an empty list is allowed and closes the sheet just as a cancel would.
    sheet.startConferencing(nullptr);
    EXPECT_FALSE(sheet.window()->isVisible());
    EXPECT_TRUE(requests.take().isEmpty()) << "no one to invite";
}

TEST_F(InviteWindowTest, TheSearchFieldAddsTheChosenContactAndOnlyTheServicesOwnUsersAreOffered)
{
    PrlConferenceInviteController controller;
    controller.window()->show();
    PrlSearchField& field = *controller.userSearchField();
    controller.userSearchController()->setUsers({ann});
    field.reloadData();
    field.setFocus();
    // The typed text is offered on the service's own network only.
    QTest::keyClicks(&field, "dora@x.org");
    // Stops the test if there is no offer, since front() on an empty list is undefined.
    ASSERT_EQ(field.temporaryObjects().size(), 1);
    EXPECT_EQ(field.temporaryObjects().front().toMap().value("identity").value<PrlIdentityPtr>()->cloudType(), 0);
    // The offer for the typed text is the last row. Choosing it adds the user and empties the
    // field, so the next typing starts from nothing.
    field.selectRow(field.rowCount() - 1);
    field.selectItem();
    EXPECT_EQ(names(controller.users()), QStringList{"dora@x.org"});
    EXPECT_TRUE(field.text().isEmpty());
    QTest::keyClicks(&field, "an");
    ASSERT_EQ(field.matchCount(), 1);
    field.selectRow(0);
    field.selectItem();
    EXPECT_EQ(names(controller.users()), QStringList({"dora@x.org", "ann"}));
    // Nothing chosen: nothing added.
    controller.performAddUser(nullptr);
    EXPECT_EQ(controller.users().size(), 2);
}

// The profiles are set before the controller is made, and the pop-up appears just when there is a
// choice. Index 1 of {me, work} is work, and the request must name that profile rather than the
// current user.
TEST_F(InviteWindowTest, ANewConferenceIsHostedAsTheProfileChosenInThePopUp)
{
    PrlUserPtr const work = user("work");
    struct Case {
        char const* name;
        QList<PrlUserPtr> profiles;
        int chosen;
        char const* hostedAs;
    } const cases[] = {
        {"one profile: no pop-up, the current user", {me}, 0, "me"},
        {"two profiles: the one chosen", {me, work}, 1, "work"},
    };
    for (Case const& c : cases) {
        account.setProfiles(c.profiles);
        PrlConferenceInviteController controller;
        controller.setTopic("Lunch");
        controller.addUsers({ann});
        // A child widget reports isVisible() as true only while its window is shown, so the window
        // must be open before the two checks.
        controller.window()->show();
        EXPECT_EQ(controller.profileSelectionPopUp()->isVisible(), c.profiles.size() > 1) << c.name;
        EXPECT_EQ(controller.profileAsStringField()->isVisible(), c.profiles.size() > 1) << c.name;
        controller.profileSelectionPopUp()->setCurrentIndex(c.chosen);
        controller.startConferencing(nullptr);
        EXPECT_EQ(requests.take(), QStringList{QString("host ann \"Lunch\" as %1").arg(c.hostedAs)}) << c.name;
        EXPECT_TRUE(windows.calls.contains("show Lunch")) << c.name;
        // This list is not emptied by reading, unlike requests. Without clearing it, the second
        // case would pass on the "show Lunch" of the first.
        windows.calls.clear();
    }
}

} // namespace
