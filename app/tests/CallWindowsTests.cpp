// The call registry, the call views and their windows, offscreen: calls of the media framework
// that no SDK places, driven through the statuses the framework gives them, so that every state
// of the view can be looked at; the whole call through the SDK is the media framework's own test.
#include <gtest/gtest.h>

#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/MediaCalls/Controls/PrlMediaButton.h"
#include "app/MediaCalls/Controls/PrlMediaLevelIndicator.h"
#include "app/MediaCalls/Controls/PrlMediaSegmentedControl.h"
#include "app/MediaCalls/PrlMediaCallServices.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"
#include "app/MediaCalls/Windows/PrlMediaViewController.h"
#include "app/MediaCalls/Windows/PrlMediaWindowsController.h"
#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlWebPages.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "app/tests/CallViewButtons.h"
#include "app/tests/ControlsArtwork.h"
#include "app/tests/PeerTextChecks.h"
#include "mediakit/OrvMediaController.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Animation.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/desktop/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTimer>

namespace {

using appframe::test::pumpUntil;

PrlUserPtr friendNamed(QString const& name)
{
    PrlUserPtr const user = PrlUserController::sharedController().userWithIdentity(PrlIdentity::identityWithUserID(name, 0));
    user->setIsFriend(true);
    return user;
}

OrvMediaCallPtr callWith(QString const& party, bool incoming, int type = OrvMediaCall::Voice)
{
    auto const call = std::make_shared<OrvMediaCall>();
    call->setRemoteCallerID(OrvMediaIdentity(party));
    call->setIncoming(incoming);
    call->setCallType(type);
    return call;
}

class CallWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        appframe::setAnimationsCompleteImmediately(true);
        // The account's own preferences need its name.
        PrlPreferences& preferences = PrlAppUser::currentAppUser().preferences();
        if (preferences.appUserDomain().isEmpty())
            preferences.setCurrentUser(PrlUserController::sharedController().userWithIdentity(PrlIdentity::identityWithUserID("me", 0)));
    }
    void TearDown() override
    {
        for (PrlMediaConversationView* view : PrlMediaViewController::sharedController().callViews()) {
            if (OrvMediaCallPtr const call = view->call())
                call->_setStatus(7);
            if (view->windowController())
                view->windowController()->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appframe::setAnimationsCompleteImmediately(false);
    }
    PrlMediaConversationView& viewOf(OrvMediaCallPtr const& call)
    {
        return *PrlMediaViewController::sharedController().viewForCall(call, nullptr, false);
    }
    static QString buttons(PrlMediaConversationView& view) { return call_view_test::shownButtons(view); }
    static void press(PrlMediaButton* button) { button->sendAction(button); }

    PrlMediaConversationController& registry = PrlMediaConversationController::sharedController();
};

TEST(CallIdentities, MediaPartiesBecomeApplicationIdentities)
{
    struct Row {
        QVariant raw;
        char const* expected;  // null: no identity
    } const rows[] = {
        {QString("15551234"), "+15551234"}, {QString("*86"), "*86"}, {QString("+1 (415) 555-0182"), "+1 (415) 555-0182"},
        {QString("555x12"), "555x12"},      {QString("bob"), "bob"}, {QString(), nullptr},
        {QVariant::fromValue<qulonglong>(42), nullptr},
    };
    for (Row const& row : rows) {
        PrlIdentityPtr const identity = prlIdentity(OrvMediaIdentity(row.raw));
        if (!row.expected) {
            EXPECT_EQ(identity, nullptr) << row.raw.toString().toStdString();
            continue;
        }
        ASSERT_NE(identity, nullptr) << row.expected;
        EXPECT_EQ(identity->userID(), row.expected);
        EXPECT_EQ(identity->cloudType(), 0);
    }
    EXPECT_EQ(mediaIdentity(*PrlIdentity::identityWithUserID("bob", 0)).identifier().toString(), "bob");
}

// Only the user's own dial-in numbers go out as caller ID, with or without their "+".
TEST_F(CallWindows, ThePhoneCallsCallerIdIsOneOfTheAccountsOwnNumbers)
{
    OrvMediaController& media = OrvMediaController::sharedController();
    OrvMediaAccount account;
    account.setPhoneNumbers({"14155550100", "+14155550101"});
    media.setUserAccount(account);
    PrlPreferences& preferences = PrlAppUser::currentAppUser().preferences();
    struct Row {
        char const* preference;
        char const* sent;
    } const rows[] = {{"+14155550100", "+14155550100"}, {"+14155550101", "+14155550101"}, {"+14155559999", ""}, {"", ""}};
    for (Row const& row : rows) {
        preferences.setCallerIdNumber(QString(row.preference));
        media.setCallerIdNumber("stale");
        // Not signed in to the voice service: the call is not placed, the caller ID is chosen.
        EXPECT_EQ(registry.callWithTargetIdentity(PrlIdentity::identityWithUserID("+14155550199", 0), true, false), nullptr);
        EXPECT_EQ(media.callerIdNumber(), row.sent) << row.preference;
    }
    preferences.setCallerIdNumber(std::nullopt);
    media.setUserAccount({});
}

// A call asked for with its window, which cannot be placed (no voice service here), is said to
// the user in an alert naming the number, instead of a window that never opens.
TEST_F(CallWindows, ACallThatCannotBePlacedIsSaid)
{
    QString said;
    QTimer::singleShot(0, [&] {
        auto* const alert = qobject_cast<appframe::Alert*>(QApplication::activeModalWidget());
        ASSERT_TRUE(alert);
        said = alert->informativeText();
        alert->buttons().front()->click();
    });
    EXPECT_EQ(registry.callWithTargetIdentity(PrlIdentity::identityWithUserID("+14155550199", 0), true, true), nullptr);
    EXPECT_TRUE(said.contains("+14155550199")) << said.toStdString();
    EXPECT_TRUE(PrlMediaViewController::sharedController().callViews().empty());
}

// Found by target and own identity, two live calls with one person in two panels; an ended call
// is found again without create; removing posts its two notifications around the removal.
TEST_F(CallWindows, TheRegistryFindsCountsAndRemovesItsCalls)
{
    PrlUserPtr const carol = friendNamed("carol");
    OrvMediaCallPtr const first = callWith("carol", true);
    first->setLocalID(OrvMediaIdentity(QString("me-work")));
    OrvMediaCallPtr const second = callWith("carol", true);
    second->setLocalID(OrvMediaIdentity(QString("me-home")));
    registry.addIncomingCall(first);
    registry.addIncomingCall(QVariant::fromValue(second));
    registry.addIncomingCall(first);  // once only
    first->_setStatus(3);
    second->_setStatus(4);
    EXPECT_EQ(registry.activeCalls(), 2u);
    EXPECT_NE(&viewOf(first), &viewOf(second)) << "a live call keeps its own panel";

    PrlIdentityPtr const target = carol->identity();
    EXPECT_EQ(registry.callUsingIdentity(PrlIdentity::identityWithUserID("me-home", 0), target), second);
    EXPECT_EQ(registry.callUsingIdentity(PrlIdentity::identityWithUserID("me-work", 0), target), first);
    EXPECT_EQ(registry.callUsingIdentity(PrlIdentity::identityWithUserID("me-other", 0), target), nullptr);
    EXPECT_EQ(registry.callWithTargetIdentity(PrlIdentity::identityWithUserID("dave", 0)), nullptr);

    first->_setStatus(7);
    EXPECT_EQ(registry.activeCalls(), 1u) << "ended calls are kept, not counted";
    EXPECT_EQ(registry.callUsingIdentity(PrlIdentity::identityWithUserID("me-work", 0), target), first);

    QStringList posted;
    auto& centre = appframe::NotificationCenter::defaultCenter();
    for (QString const& name : {kPrlMediaConversationControllerWillRemoveCall, kPrlMediaConversationControllerDidRemoveCall})
        centre.addObserver(&posted, name, {}, [&, name](appframe::Notification const& note) {
            bool const kept = registry.callFor(second.get()) != nullptr;
            posted << QString("%1 %2 %3").arg(name.section(" - ", 1, 1)).arg(note.object.value<QObject*>() == second.get()).arg(kept);
        });
    registry.removeCall(second.get());
    registry.removeCall(second.get());  // no longer kept: nothing
    centre.removeObserver(&posted);
    EXPECT_EQ(posted, (QStringList{"willRemoveCall 1 1", "didRemoveCall 1 0"}));
    EXPECT_EQ(registry.activeCalls(), 0u);
}

TEST_F(CallWindows, AnIgnoredCallerIsDeclinedAndNeverShown)
{
    PrlUserController::sharedController().userWithIdentity(PrlIdentity::identityWithUserID("stranger", 0))->setIsFriend(false);
    PrlAppUser::currentAppUser().preferences().setIgnoreMode(0);
    OrvMediaCallPtr const call = callWith("stranger", true);
    registry.addIncomingCall(call);
    EXPECT_EQ(registry.callFor(call.get()), nullptr);
    EXPECT_EQ(PrlMediaViewController::sharedController().viewForCall(call, nullptr, false), nullptr);
}

// A call to a phone number is titled with the number's display form.
TEST_F(CallWindows, APhoneNumbersCallWindowShowsTheNumberFormatted)
{
    OrvMediaCallPtr const call = callWith("+14085550100", false);
    PrlMediaConversationView& view = PrlMediaViewController::sharedController().viewForCall(call);
    view.setUser(PrlUserController::sharedController().userWithIdentity(PrlIdentity::identityWithPhoneNumber("+14085550100")));
    view.bringToFront();
    ASSERT_NE(view.windowController(), nullptr);
    EXPECT_EQ(view.windowController()->window()->windowTitle(), "+1 (408) 555-0100");
}

// An incoming voice call through its states: Accept and Decline, then End at the right, Resume
// where End stood while held with the keypad segment off, and Start after the end with the
// length; the participant line narrows at the connection and widens at the end.
TEST_F(CallWindows, AnIncomingCallsViewFollowsItsStates)
{
    PrlUserPtr const erin = friendNamed("erin");
    OrvMediaCallPtr const call = callWith("erin", true);
    registry.addIncomingCall(call);
    PrlMediaConversationView& view = viewOf(call);
    EXPECT_EQ(view.user(), erin);
    EXPECT_EQ(call->delegate(), &view);
    ASSERT_NE(view.windowController(), nullptr);
    EXPECT_EQ(view.windowController()->window()->windowTitle(), erin->displayName());
    EXPECT_TRUE(view.windowController()->window()->isVisible());
    int const lineWidth = view.userStatus->width();

    struct Step {
        char const* what;
        std::function<void()> act;
        char const* buttons;
        bool keypadSegment;
        bool meters;
    } const steps[] = {
        {"incoming", [] {}, "Decline:red Accept:green", false, false},
        {"ringing", [&] { call->_setStatus(3); }, "Decline:red Accept:green", false, false},
        {"connected", [&] { call->_setStatus(4); }, "End:red", true, true},
        {"held", [&] { call->_setStatus(5); }, "End:red Resume:green", false, true},
        {"resumed", [&] { call->_setStatus(4); }, "End:red", true, true},
        {"held by the far side", [&] { call->_setStatus(6); }, "End:red", true, true},
        {"ended", [&] { call->_setStatus(7); }, "Start", false, false},
    };
    for (Step const& step : steps) {
        step.act();
        EXPECT_EQ(buttons(view), step.buttons) << step.what;
        EXPECT_EQ(view.segmentedControl->cell().isEnabledForSegment(1), step.keypadSegment) << step.what;
        EXPECT_EQ(!view.microphoneLevel->isHidden(), step.meters) << step.what;
        if (QString(step.what) == "connected" || QString(step.what) == "resumed") {
            EXPECT_EQ(view.userStatus->width(), lineWidth - 20) << step.what << ": narrowed once a call";
        }
        if (QString(step.what) == "held") {
            EXPECT_TRUE(view.isInHoldState());
        }
    }
    EXPECT_FALSE(view.isInHoldState());
    EXPECT_EQ(view.userStatus->text(), "Conversation Ended");
    EXPECT_TRUE(view.userStatus->font().bold());
    EXPECT_EQ(view.callStatus->text(), "Length: 00:00");
    EXPECT_EQ(view.userStatus->width(), lineWidth);
}

// A call to a phone shows "Call in Progress" from its first ringing on, "Call" after the end,
// and its balance when the account's update comes.
TEST_F(CallWindows, APhoneCallShowsCallInProgressAndTheBalanceAfterTheEnd)
{
    OrvMediaCallPtr const call = callWith("+14155550123", false, OrvMediaCall::Phone);
    PrlMediaConversationView& view = PrlMediaViewController::sharedController().viewForCall(call);
    EXPECT_EQ(buttons(view), "End:red");
    call->_setStatus(2);
    EXPECT_EQ(view.userStatus->text(), "Call in Progress");
    EXPECT_TRUE(view.userStatus->font().bold());
    call->_setStatus(7);
    EXPECT_EQ(view.userStatus->text(), "Call Ended");
    EXPECT_EQ(buttons(view), "Call");

    OrvMediaAccount account;
    account.setBalanceString("$4.20");
    PrlAppUser::currentAppUser().setMediaAccount(QVariant::fromValue(account));
    appframe::NotificationCenter::defaultCenter().post(kPrlMediaAccountUpdated);
    EXPECT_EQ(view.callStatus->text(), "Length: 00:00\nBalance: $4.20");
    PrlAppUser::currentAppUser().setMediaAccount({});
}

TEST_F(CallWindows, MutingSwitchesTheMicrophoneMeterOff)
{
    friendNamed("frank");
    OrvMediaCallPtr const call = callWith("frank", true);
    registry.addIncomingCall(call);
    PrlMediaConversationView& view = viewOf(call);
    call->_setStatus(4);
    QImage const live = view.microphoneLevel->image();
    call->_setMuted(true);
    EXPECT_TRUE(view.microphoneLevel->ignoresUpdates());
    EXPECT_NE(view.microphoneLevel->image(), live);
    call->_setMuted(false);
    EXPECT_FALSE(view.microphoneLevel->ignoresUpdates());
    EXPECT_EQ(view.microphoneLevel->image(), live);
}

// The next call with the same person reuses the panel and window, the old call removed first;
// asking again for a call's view gives the same view.
TEST_F(CallWindows, TheNextCallWithTheSamePersonReusesTheView)
{
    PrlUserPtr const gina = friendNamed("gina");
    OrvMediaCallPtr const first = callWith("gina", true);
    registry.addIncomingCall(first);
    PrlMediaConversationView& view = viewOf(first);
    auto* const window = view.windowController();
    first->_setStatus(7);
    EXPECT_EQ(&PrlMediaViewController::sharedController().viewForCall(first), &view);

    OrvMediaCallPtr const second = callWith("gina", true);
    registry.addIncomingCall(second);
    EXPECT_EQ(&viewOf(second), &view);
    EXPECT_EQ(view.windowController(), window);
    EXPECT_EQ(registry.callFor(first.get()), nullptr) << "the old call left the registry";
    EXPECT_EQ(first->delegate(), nullptr);
    EXPECT_EQ(buttons(view), "Decline:red Accept:green") << "the new call starts from its own state";
}

// A live call's window asks first: "No" keeps it, "Yes" closes it; the view has let the call go
// before the window is gone, while the call still reports levels.
TEST_F(CallWindows, ClosingTheWindowOfALiveCallAsksAndThenLetsTheCallGo)
{
    friendNamed("hank");
    OrvMediaCallPtr const call = callWith("hank", true);
    registry.addIncomingCall(call);
    PrlMediaConversationView* view = &viewOf(call);
    call->_setStatus(4);
    QPointer<QWidget> const window = view->windowController()->window();

    EXPECT_FALSE(window->close());
    auto* alert = window->findChild<appframe::Alert*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageText(), "Are you sure you want to disconnect?");
    EXPECT_EQ(alert->informativeText(), "This window contains an active call.  Closing this window will disconnect the call.");
    alert->endSheet(appframe::AlertAlternateReturn);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(registry.callFor(call.get()), call);

    EXPECT_FALSE(window->close());
    window->findChild<appframe::Alert*>()->endSheet(appframe::AlertDefaultReturn);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_EQ(registry.callFor(call.get()), nullptr);
    EXPECT_EQ(call->delegate(), nullptr);
    EXPECT_TRUE(PrlMediaViewController::sharedController().callViews().isEmpty());
    call->_updateAudioLevelForSource(1, 5);  // reaches nobody
    call->_setStatus(7);
}

// Recovery options open their pages signed in; an unknown one (Cancel) does nothing.
TEST_F(CallWindows, ErrorsOfferTheirRecoveryOptions)
{
    struct Pages : PrlMainControllerServices {
        QList<QUrl> opened;
        void launchOrvaneURLWithLogin(QUrl const& url) override { opened << url; }
    } pages;
    PrlMainControllerServices::setShared(&pages);
    friendNamed("ivy");
    OrvMediaCallPtr const call = callWith("ivy", true);
    registry.addIncomingCall(call);
    PrlMediaConversationView& view = viewOf(call);
    OrvMediaError error;
    error.code = 402;
    error.userInfo = {{NSLocalizedDescriptionKey, "Out of credit"},
                      {NSLocalizedRecoveryOptionsErrorKey, QStringList{"Add Credit", "Cancel"}}};
    call->_handleError(error);
    auto* const alert = view.windowController()->window()->findChild<appframe::Alert*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageText(), "Out of credit");
    alert->endSheet(appframe::AlertAlternateReturn);
    EXPECT_TRUE(pages.opened.isEmpty()) << "Cancel";
    EXPECT_TRUE(view.attemptRecoveryFromError(error, 0));
    PrlMainControllerServices::setShared(nullptr);
    ASSERT_EQ(pages.opened.size(), 1);
    EXPECT_EQ(pages.opened[0].toString(), PrlMediaConversationView::voiceAccountSite + "/phone_number.php");
    // The account's pages open signed in; the help site's open in the browser as they are,
    // without the question about signing in.
    platform::desktop::RecordingWorkspace browser;
    platform::desktop::Workspace::setShared(&browser);
    PrlMainControllerServices::setShared(&pages);
    for (auto const& [title, signedIn] : {std::pair{"Sign Up", true}, {"Verify Card", true}, {"More Info", false}, {"Calling Info", false}}) {
        pages.opened.clear();
        browser.requests.clear();
        error.userInfo[NSLocalizedRecoveryOptionsErrorKey] = QStringList{title, "Cancel"};
        view.attemptRecoveryFromError(error, 0);
        EXPECT_EQ(pages.opened.size(), signedIn ? 1 : 0) << title;
        ASSERT_EQ(browser.requests.size(), signedIn ? 0 : 1) << title;
        if (!signedIn) {
            EXPECT_TRUE(browser.requests[0].target.startsWith(PrlMediaConversationView::helpSite)) << title;
        }
    }
    PrlMainControllerServices::setShared(nullptr);
    platform::desktop::Workspace::setShared(nullptr);
    EXPECT_FALSE(PrlMediaConversationView::recoveryPage("Cancel"));
}

// An error of a call that goes on is a note in that call's own panel, once however often it
// comes until the sound it tells of is heard again, and no sheet stops the call; the error that
// ends a call is a sheet on its window, once.
TEST_F(CallWindows, ErrorsShowOnTheirOwnCallOnceAndOnlyAnEndingOneIsASheet)
{
    friendNamed("jack");
    friendNamed("kate");
    OrvMediaCallPtr const first = callWith("jack", true), second = callWith("kate", true);
    for (OrvMediaCallPtr const& call : {first, second}) {
        registry.addIncomingCall(call);
        call->_setStatus(4);
    }
    PrlMediaConversationView &firstView = viewOf(first), &secondView = viewOf(second);
    auto const sheets = [](PrlMediaConversationView& view) {
        return view.windowController()->window()->findChildren<appframe::Alert*>().size();
    };

    std::optional<OrvMediaError> const remoteAudio = OrvMediaErrorForCallInfo(10);
    ASSERT_TRUE(remoteAudio);
    for (int times = 0; times < 4; ++times)
        second->_handleError(*remoteAudio);
    EXPECT_TRUE(secondView.callNote->isVisible());
    EXPECT_EQ(secondView.callNote->text(), "Remote Audio Error");
    EXPECT_EQ(secondView.callNote->toolTip(), remoteAudio->userInfo.value(NSLocalizedFailureReasonErrorKey).toString() + "\n" +
                                                   remoteAudio->userInfo.value(NSLocalizedRecoverySuggestionErrorKey).toString());
    EXPECT_FALSE(firstView.callNote->isVisible()) << "another call's error";
    EXPECT_EQ(sheets(firstView) + sheets(secondView), 0);
    EXPECT_EQ(first->status(), 4);
    // The other side is heard again: the note goes, and the trouble is told again should it come
    // back. This side's own sound tells nothing of the other's.
    second->_updateAudioLevelForSource(1, 40);
    EXPECT_TRUE(secondView.callNote->isVisible()) << "the microphone is this side's";
    second->_updateAudioLevelForSource(2, 0);
    EXPECT_TRUE(secondView.callNote->isVisible()) << "silence is no sound back";
    second->_updateAudioLevelForSource(2, 35);
    EXPECT_FALSE(secondView.callNote->isVisible()) << "the note stayed after the sound was back";
    second->_handleError(*remoteAudio);
    EXPECT_TRUE(secondView.callNote->isVisible()) << "the trouble came back";

    second->_setStatus(7);
    EXPECT_FALSE(secondView.callNote->isVisible()) << "the note goes with the call";
    std::optional<OrvMediaError> const busy = OrvMediaErrorForCallReleaseReason(17);
    ASSERT_TRUE(busy);
    second->_handleError(*busy);
    second->_handleError(*busy);
    ASSERT_EQ(sheets(secondView), 1);
    EXPECT_EQ(secondView.windowController()->window()->findChild<appframe::Alert*>()->messageText(), "The line is busy.");
    EXPECT_EQ(sheets(firstView), 0);
    secondView.windowController()->window()->findChild<appframe::Alert*>()->endSheet(appframe::AlertDefaultReturn);
}

// A typed digit opens the keypad, which hides 3 seconds after the last key; other keys are the
// window's own.
TEST_F(CallWindows, ATypedDigitShowsTheKeypadForThreeSeconds)
{
    appframe::test::ManualClock clock;
    friendNamed("jack");
    OrvMediaCallPtr const call = callWith("jack", true);
    registry.addIncomingCall(call);
    PrlMediaConversationView& view = viewOf(call);
    call->_setStatus(4);
    PrlMediaConversationWindowController& window = *view.windowController();
    QKeyEvent const five(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5");
    QKeyEvent const space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent const arrow(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    EXPECT_FALSE(window.keyDown(space));
    EXPECT_FALSE(window.keyDown(arrow));
    EXPECT_FALSE(view.keypad().isWindowLoaded() && view.keypad().isWindowVisible());
    EXPECT_TRUE(window.keyDown(five));
    EXPECT_TRUE(view.keypad().isWindowVisible());
    clock.advance(std::chrono::milliseconds(2900));
    EXPECT_TRUE(view.keypad().isWindowVisible());
    EXPECT_TRUE(window.keyDown(five));
    clock.advance(std::chrono::milliseconds(2900));
    EXPECT_TRUE(view.keypad().isWindowVisible()) << "the second key put the hiding off";
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(view.keypad().isWindowVisible());
}

// The session's tidy-up closes, without asking, the call windows whose own identity the account
// no longer owns, live calls and all.
TEST_F(CallWindows, CallWindowsOfIdentitiesNoLongerOwnedCloseAtTheTidyUp)
{
    PrlDiscussionWindowsController discussions;
    PrlMediaCallServices services(discussions);
    EXPECT_EQ(PrlCalls::shared(), &registry);
    PrlUserPtr const work = friendNamed("me-work"), home = friendNamed("me-home");
    friendNamed("liam");
    friendNamed("mia");
    OrvMediaCallPtr const kept = callWith("liam", true), closed = callWith("mia", true);
    registry.addIncomingCall(kept);
    registry.addIncomingCall(closed);
    viewOf(kept).setSelfUser(work);
    viewOf(closed).setSelfUser(home);
    closed->_setStatus(4);
    QPointer<QWidget> const closing = viewOf(closed).windowController()->window();
    services.cleanUpOrphanedWindows({work});
    EXPECT_TRUE(!closing || !closing->isVisible());
    EXPECT_EQ(registry.callFor(closed.get()), nullptr);
    EXPECT_EQ(registry.callFor(kept.get()), kept);
}

// The share of pixels that differ by more than a little in any channel (antialiasing aside).
double differingShare(QImage const& a, QImage const& b)
{
    if (a.size() != b.size())
        return 1;
    QImage const x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            QRgb const p = x.pixel(column, row), q = y.pixel(column, row);
            if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 || std::abs(qBlue(p) - qBlue(q)) > 48 ||
                std::abs(qAlpha(p) - qAlpha(q)) > 48)
                ++differing;
        }
    return double(differing) / double(x.width() * x.height());
}

// The call window in each state against its picture of reference (made once, when missing,
// from this run): the dark frame with transparent corners, the band and title, and the panel.
TEST_F(CallWindows, TheCallWindowLooksAsItsPicturesInEachState)
{
    friendNamed("kate");
    OrvMediaCallPtr const call = callWith("kate", true);
    registry.addIncomingCall(call);
    QWidget* const window = viewOf(call).windowController()->window();
    QDir const references(QStringLiteral(PARLANE_SOURCE_ROOT "/app/tests/data/CallWindow"));
    struct Step {
        char const* state;
        std::function<void()> act;
    } const steps[] = {
        {"incoming", [] {}},
        {"connected", [&] { call->_setStatus(4); }},
        {"held", [&] { call->_setStatus(5); }},
        {"muted", [&] { call->_setStatus(4), call->_setMuted(true); }},
        {"ended", [&] { call->_setStatus(7); }},
    };
    for (Step const& step : steps) {
        step.act();
        QImage const picture = window->grab().toImage();
        EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0) << step.state << ": the corners are transparent";
        QString const path = references.filePath(QString("%1.png").arg(step.state));
        QImage const reference(path);
        if (reference.isNull()) {
            QDir().mkpath(references.path());
            ASSERT_TRUE(picture.save(path)) << path.toStdString();
            continue;
        }
        EXPECT_LT(differingShare(picture, reference), 0.01) << step.state;
        artwork::keepOnFailure(picture, step.state);
    }
}

} // namespace

// The participant's status shows as it stands, however it looks.
TEST_F(CallWindows, TheParticipantsStatusShowsAsItStands)
{
    PrlUserPtr const mallory = friendNamed("mallory");
    mallory->setStatus(PrlStatus::customStatusWithDndFlag(0, peer_text::markup, 0));
    OrvMediaCallPtr const call = callWith("mallory", true);
    registry.addIncomingCall(call);
    PrlMediaConversationView& view = viewOf(call);
    peer_text::expectShownAsItStands(*view.userStatus, peer_text::markup);
    EXPECT_EQ(view.callStatus->textFormat(), Qt::PlainText);
}
