// Conferences (hosting, invitations, membership, queued notifiers) and chat rooms (input
// commands, topics with notifications, the verification form).

#include "app/tests/DiscussionFixture.h"
#include "platform/appframe/Observation.h"

namespace {

// Gives the tests two other users, a room and two ways into a conference: hosted by me, or entered
// through an invitation. What happens is recorded as lines in requests and view. take() hands over
// the lines gathered so far and empties the recorder, so an expectation covers what happened since
// the previous take().
class ConferenceTests : public DiscussionFixture {
protected:
    PrlUserPtr alice = user("alice");
    PrlUserPtr bob = user("bob");
    PrlRoomIdentityPtr room = PrlRoomIdentity::identityWithRoomName("room-1");

    std::shared_ptr<PrlConference> hosted()
    {
        auto const conference = std::make_shared<PrlConference>(room, me);
        conference->setIdentity(me);
        conference->setDelegate(&view);
        return conference;
    }
    // An invitation from alice, still open.
    std::shared_ptr<PrlConference> invited()
    {
        // There is no host to name here. The identity that later answers, as in "answer join
        // room-1 as me", comes in through the third argument of the invitation.
        auto const conference = std::make_shared<PrlConference>(room, nullptr);
        conference->setDelegate(&view);
        conference->receiveConferenceInvitationFromUser(alice, "Plans", me);
        return conference;
    }
    // Reduces a history to "title: message" lines. Entries that are not notifiers fail the cast
    // and are skipped; a notifier with an empty message still leaves ": " at the end.
    static QStringList titles(QList<PrlHistoryEntry> const& history)
    {
        QStringList found;
        for (PrlHistoryEntry const& entry : history)
            if (auto const notifier = std::dynamic_pointer_cast<PrlNotifier>(entry))
                found << notifier->title() + ": " + notifier->message();
        return found;
    }
};

// Invited users do not count as listeners: while alice and bob are merely invited, "anyone?" is
// dropped without a request or a line in the view. One join is enough to open the conference,
// though bob has not answered yet.
TEST_F(ConferenceTests, TheHostSendsOnlyOnceSomeoneHasJoined)
{
    auto const conference = hosted();
    conference->inviteUsers({alice, bob});
    EXPECT_FALSE(conference->okayToSendMessage());
    conference->sendTextMessage(*document("anyone?"));

    conference->userJoined(alice);
    EXPECT_TRUE(conference->okayToSendMessage());
    conference->sendTextMessage(*document("hi alice"));

    EXPECT_EQ(requests.take(), QStringList({"invite alice,bob to room-1 \"\" as me", "conference say room-1 hi alice"}));
    EXPECT_EQ(idsOf(conference->invitedParticipants()), "bob");
    EXPECT_EQ(view.take(), QStringList({"notifier Joined", "added alice", "message hi alice"}));
}

// A second join by alice adds neither an entry nor a second Joined line. bob leaves without having
// joined and is still taken off the invited list and noted, and carol's refusal takes her off
// again. Her notifier has its whole text in the title, hence the bare ": " in the expected line.
TEST_F(ConferenceTests, MembershipEventsKeepOneEntryPerUserAndAlwaysNoteTheirNotifier)
{
    auto const conference = hosted();
    conference->inviteUsers({alice, bob});
    conference->userJoined(alice);
    conference->userJoined(alice);
    conference->userLeft(bob);
    conference->userInvited(user("carol"));
    conference->userDeclinedInvite(user("carol"));
    conference->inviteUsers({alice});

    EXPECT_EQ(idsOf(conference->participants()), "alice");
    EXPECT_TRUE(conference->invitedParticipants().isEmpty());
    EXPECT_EQ(titles(conference->history()),
              QStringList({"Joined: alice has joined the conference.", "Left: bob has left the conference.", "carol has declined to join.: "}));
    EXPECT_EQ(requests.take(), QStringList({"invite alice,bob to room-1 \"\" as me"})) << "inviting only members sends nothing";
}

// While the invitation is open, a member is recorded at once but the notice is held back: bob
// shows up as "added bob" without a Joined notifier. Accepting sends the answer, releases the held
// notifier and then takes the invitation away. The invitation itself does not enter the history.
TEST_F(ConferenceTests, NoticesWaitForTheJoinAndFollowTheInvitation)
{
    auto const conference = invited();
    EXPECT_FALSE(conference->okayToSendMessage());
    conference->userJoined(bob);
    EXPECT_EQ(view.take(), QStringList({"topic Plans", "notifier Conference Invite Received", "added bob"}));
    PrlNotifierPtr const invitation = conference->notifierManager().currentNotifier();
    EXPECT_EQ(invitation->message(), "alice has invited you to participate in a conference titled \"Plans\".");

    // A second invitation for the same room changes nothing.
    conference->receiveConferenceInvitationFromUser(bob, "Other", me);
    EXPECT_EQ(conference->topic(), "Plans");

    // The default action accepts. The view lines taken afterwards also prove that bob's later
    // invitation added no topic line and no notifier of its own.
    invitation->doDefaultAction();
    EXPECT_EQ(requests.take(), QStringList({"answer join room-1 as me"}));
    EXPECT_EQ(view.take(), QStringList({"notifier Joined", "removing Conference Invite Received"}));
    EXPECT_EQ(titles(conference->history()), QStringList({"Joined: bob has joined the conference."}));
    EXPECT_TRUE(conference->okayToSendMessage());

    conference->willRemoveDiscussionFromController();
    EXPECT_EQ(requests.take(), QStringList({"leave room-1 as me"}));
}

TEST_F(ConferenceTests, DecliningAsksTheDeclineSheet)
{
    auto const conference = invited();
    conference->notifierManager().currentNotifier()->doAlternateAction();
    EXPECT_EQ(windows.calls, QStringList({"decline sheet Plans"}));
    EXPECT_TRUE(requests.take().isEmpty()) << "the sheet sends the answer";
}

TEST_F(ConferenceTests, ATopicChangeNotifiesTopicAndDisplayName)
{
    auto const conference = hosted();
    QStringList changes;
    appframe::observe(conference.get(), "topic", [&](QVariant const& v) { changes << "topic " + v.toString(); });
    appframe::observe(conference.get(), "displayName", [&](QVariant const& v) { changes << "name " + v.toString(); });
    conference->setTopic("Lunch");
    EXPECT_EQ(changes, QStringList({"topic Lunch", "name Lunch"}));
    EXPECT_EQ(view.take(), QStringList({"topic Lunch"}));
}

TEST_F(ConferenceTests, WebcamSharingIsOneSharedBroadcastUnlessOneRuns)
{
    auto const conference = hosted();
    conference->addUser(alice);
    conference->startBroadcastingWebcamForParticipants();
    // Sets the running state by hand; the second start then finds a broadcast under way and adds
    // no call.
    webcam.broadcasting = true;
    conference->startBroadcastingWebcamForParticipants();
    EXPECT_EQ(webcam.calls, QStringList({"shared broadcast me"}));
}

class ChatTests : public DiscussionFixture {
protected:
    ChatTests()
    {
        chats.onLoginWithIdentity(me);
        requests.take();
        chat->setIdentity(me);
        chat->setTargetRoomIdentity(PrlChatRoomIdentity::identityWithJoinName("Lounge:2", 17));
        chat->setDelegate(&view);
        // Named through the base class to reach the plain topic setter. PrlChat's own setTopic
        // also looks for notifications and verification links in the text, as the tests below
        // show.
        chat->PrlConference::setTopic("Talk");
        view.take();
        registryOfDiscussions.addDiscussion(chat);
    }
    std::shared_ptr<PrlChat> chat = std::make_shared<PrlChat>();
    QString verification(QString const& host, QString const& query = "img=http://pics/1.png&.intl=en-GB")
    {
        return QStringLiteral("http://%1/go/captchat/?%2").arg(host, query);
    }
};

TEST_F(ChatTests, InputCommandsAreRecognisedIgnoringCaseAndKeepTheCaseOfTheirText)
{
    struct Case {
        QString input;
        QStringList sent;
    };
    // The help word counts when it stands alone or is followed by a space: "/help me" shows the
    // help, while "/helpme" goes out as ordinary text. "/join" without a room name is also sent as
    // text, but "/invite " without a user sends nothing. Ordinary text goes as type 1 with fmt 1,
    // an emote as type 2 and a thought as type 3, both with fmt 0. The invitation takes the room's
    // topic "Talk" as its text.
    Case const cases[] = {
        {"/HELP", {}},
        {"/help me", {}},
        {"/? ", {}},
        {"/helpme", {"chat say Lounge:2 type 1 \"/helpme\" fmt 1"}},
        {"/join", {"chat say Lounge:2 type 1 \"/join\" fmt 1"}},
        {"/think hmm", {"chat say Lounge:2 type 3 \". o O ( hmm )\" fmt 0"}},
        {": waves", {"chat say Lounge:2 type 2 \"waves\" fmt 0"}},
        {"/em waves", {"chat say Lounge:2 type 2 \"waves\" fmt 0"}},
        {"/EMOTE Waves", {"chat say Lounge:2 type 2 \"Waves\" fmt 0"}},
        {"/Invite Bob", {"chat invite bob to Lounge:2 \"Talk\" as me"}},
        {"/invite ", {}},
        {"hello <b>room</b>", {"chat say Lounge:2 type 1 \"hello <b>room</b>\" fmt 1"}},
    };
    for (Case const& c : cases) {
        chat->sendTextMessage(*document(c.input));
        EXPECT_EQ(requests.take(), c.sent) << c.input.toStdString();
    }
    EXPECT_EQ(chat->notifierManager().count(), 3) << "one help notifier per help command";
}

TEST_F(ChatTests, TheHelpIsPlainTextWithLineFeeds)
{
    chat->sendTextMessage(*document("/help"));
    PrlNotifierPtr const help = chat->notifierManager().currentNotifier();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->title(), "Chat Command Help");
    EXPECT_FALSE(help->message().contains("<br"));
    EXPECT_EQ(help->message().count(u'\n'), 4);
    EXPECT_TRUE(help->message().startsWith("/help - Displays this message\n/join <roomname>"));
}

TEST_F(ChatTests, JoinCommandAsksTheControllerForTheRoomWithItsCase)
{
    // The room name is everything after the command word, blanks included. The chat leaves its
    // present room first; the new room waits as the queued one and no join request is sent yet.
    chat->sendTextMessage(*document("/Join Linux Lovers"));
    EXPECT_EQ(requests.take(), QStringList({"part Lounge:2 as me"}));
    ASSERT_TRUE(chats.queuedRoomIdentity());
    EXPECT_EQ(chats.queuedRoomIdentity()->joinName(), "Linux Lovers");
}

// Being signed out blocks commands as well as text: "/help" needs no request, yet it shows no
// notifier either.
TEST_F(ChatTests, NothingIsSentWhileNotSignedInToChat)
{
    chats.logoff();
    requests.take();
    chat->sendTextMessage(*document("hello"));
    chat->sendTextMessage(*document("/help"));
    EXPECT_TRUE(requests.take().isEmpty());
    EXPECT_EQ(chat->notifierManager().count(), 0);
}

TEST_F(ChatTests, ARoomNotificationIsCutFromTheTopicAndShownAsANotifier)
{
    struct Case {
        QString topic;
        QString shown;
        QString notification;  // null for none
    };
    // The notification runs from the marker to the last "]" of the topic, so "A [Notification: x]
    // and [b]" yields "x] and [b" and leaves "A ". Without a "]" behind the marker the topic stays
    // whole. An empty notification still counts as one, which is why the column tells "" from
    // null.
    Case const cases[] = {
        {"Welcome [Notification: Maintenance at 5]", "Welcome ", "Maintenance at 5"},
        {"A [Notification: x] and [b]", "A ", "x] and [b"},
        {"Open [Notification: no end", "Open [Notification: no end", {}},
        {"] before [Notification: ", "] before [Notification: ", {}},
        {"[Notification: ]", "", ""},
        {"", "", {}},
    };
    for (Case const& c : cases) {
        // Notifiers of earlier cases stay in the manager, so a new one shows as a higher count and
        // as the last in the list.
        int const before = chat->notifierManager().count();
        chat->setTopic(c.topic);
        EXPECT_EQ(chat->topic(), c.shown) << c.topic.toStdString();
        bool const notified = chat->notifierManager().count() > before;
        EXPECT_EQ(notified, !c.notification.isNull()) << c.topic.toStdString();
        if (notified) {
            EXPECT_EQ(chat->notifierManager().notifiersWithActionObject({}).last()->message(), c.notification);
        }
    }
}

// The scheme, img and .intl must be present and in order. The url part is just scheme and host,
// img runs up to "&.intl=", and retry comes from tryagain, which may be missing.
TEST_F(ChatTests, VerificationComponentsNeedEveryMarker)
{
    QString const domain = PrlChat::serviceWebDomain();
    QString const full = verification("chat." + domain, "tryagain=3&img=http://pics/1.png&.intl=en-GB");
    QVariantMap const parts = PrlChat::captchaComponentsForString(full);
    EXPECT_EQ(parts.value("url").toString(), "http://chat." + domain);
    EXPECT_EQ(parts.value("img").toString(), "http://pics/1.png");
    EXPECT_EQ(parts.value("intl").toString(), "en-GB");
    EXPECT_EQ(parts.value("retry").toString(), "3");
    EXPECT_FALSE(PrlChat::captchaComponentsForString(verification("chat." + domain)).contains("retry"));

    // In turn: a host outside the service, no scheme, no .intl, no img, .intl ahead of img, and a
    // null string.
    for (QString const& broken : {verification("chat.example.org"), QString("chat.%1/go/captchat/?img=a&.intl=b").arg(domain),
                                  verification("chat." + domain, "img=a"), verification("chat." + domain, ".intl=b&x"),
                                  verification("chat." + domain, "&.intl=b img=a"), QString()})
        EXPECT_TRUE(PrlChat::captchaComponentsForString(broken).isEmpty()) << broken.toStdString();
}

// Follows one form through its life. The same notifier object is kept and changed in place: a
// failed answer gives it a new title and picture, used-up attempts empty it, and success removes
// it. That is why form can be read throughout and the count stays at 1 until the end.
TEST_F(ChatTests, TheVerificationFormIsInstalledOnceAndRetitledOnTheNextAttempt)
{
    QString const domain = PrlChat::serviceWebDomain();
    // The picture's address has an ampersand and quotes of its own. The ampersand must not end the
    // value, and in the form both characters have to be escaped, or the src attribute would break
    // off at the first quote.
    chat->setTopic(verification("chat." + domain, "img=http://pics/1.png?a=1&b=\"2\"&.intl=en-GB"));
    EXPECT_EQ(chat->topic(), "Lounge 2") << "the topic shows the room's name";
    PrlNotifierPtr const form = chat->activeCaptcha();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), "User Verification Required");
    EXPECT_TRUE(form->isModalNotifier());
    EXPECT_TRUE(form->additionalMessage().startsWith(QString("<form action=\"http://chat.%1/captcha1\" id=\"form\"").arg(domain)));
    EXPECT_TRUE(form->additionalMessage().contains("src=\"http://pics/1.png?a=1&amp;b=&quot;2&quot;\""));
    EXPECT_TRUE(form->additionalMessage().contains("name=\".intl\" value=\"en-GB\""));
    EXPECT_TRUE(chat->history().isEmpty()) << "a modal notifier is a bar only";

    chat->updateForCaptchaFailureUsingNewURL(QUrl(verification("www." + domain, "img=http://pics/2.png&.intl=en-GB")));
    EXPECT_EQ(chat->notifierManager().count(), 1);
    EXPECT_EQ(form->title(), "Incorrect Answer, Please Try Again");
    EXPECT_TRUE(form->additionalMessage().contains("http://pics/2.png"));

    chat->updateForCaptchaSuccess(false);
    EXPECT_EQ(form->title(), "Verification Attempts Exceeded");
    EXPECT_TRUE(form->additionalMessage().isEmpty());
    chat->updateForCaptchaSuccess(true);
    EXPECT_EQ(chat->notifierManager().count(), 0);
    EXPECT_FALSE(chat->activeCaptcha());
    EXPECT_EQ(view.take(), QStringList({"notifier User Verification Required", "topic Lounge 2",
                                        "updated Incorrect Answer, Please Try Again", "updated Verification Attempts Exceeded",
                                        "removing Verification Attempts Exceeded"}));
}

TEST_F(ChatTests, AVerificationServerOutsideTheServiceGetsNoForm)
{
    QString const domain = PrlChat::serviceWebDomain();
    // In these topics the domain and the path appear as text, yet the host is a different one: the
    // domain stands behind the "?", is followed by further host labels, or is glued to another
    // word without a dot. The decision therefore has to rest on the parsed host and not on a text
    // search.
    for (QString const& topic : {QString("http://other.example/?.%1/go/captchat/?img=a&.intl=en").arg(domain),
                                 QString("http://%1.evil.example/.%1/go/captchat/?img=a&.intl=en").arg(domain),
                                 QString("http://evil%1/go/captchat/?img=a&.intl=en").arg(domain)}) {
        chat->setTopic(topic);
        EXPECT_FALSE(chat->activeCaptcha()) << topic.toStdString();
    }
    EXPECT_TRUE(PrlChat::isServiceHost(QUrl("http://" + domain)));
    EXPECT_TRUE(PrlChat::isServiceHost(QUrl("http://a.b." + domain)));
    EXPECT_FALSE(PrlChat::isServiceHost(QUrl("http://x" + domain)));
}

TEST_F(ChatTests, MembersAreAnnouncedAndALobbyShowsItsNumber)
{
    PrlUserPtr const dana = user("dana");
    chat->userJoined(dana);
    chat->userJoined(dana);
    chat->userLeft(dana);
    EXPECT_EQ(view.take(), QStringList({"notifier Joined", "added dana", "notifier Left", "removed dana"}));

    struct Case {
        QString joinName;
        QString shown;
    };
    // A number after the colon is shown after a space, as in "Room 2". Zero, a letter, a missing
    // number or a second colon leave the name as it is.
    for (Case const& c : {Case{"Room:2", "Room 2"}, Case{"Room:0", "Room:0"}, Case{"Room", "Room"}, Case{"Room:a", "Room:a"},
                          Case{"A:2:3", "A:2:3"}}) {
        chat->setTargetRoomIdentity(PrlChatRoomIdentity::identityWithJoinName(c.joinName, 0));
        EXPECT_EQ(chat->displayName(), c.shown);
    }
}

} // namespace
