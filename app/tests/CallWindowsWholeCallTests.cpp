// Whole calls in their call windows: alice signed in through kamailio on loopback, bob the second
// SDK instance of the whole-call fixtures. A call placed through the call registry shows its
// states, holds and resumes from either side, dials keypad tones that bob hears as DTMF, mutes,
// and closes its window while bob's side still sends levels; refused calls show their errors and
// are called back from the ended view, an unanswered one shows why; an ignored caller is declined.
#include "app/MediaCalls/Controls/PrlMediaButton.h"
#include "app/MediaCalls/Controls/PrlMediaLevelIndicator.h"
#include "app/MediaCalls/Controls/PrlMediaSegmentedControl.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"
#include "app/MediaCalls/Windows/PrlMediaViewController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "app/tests/CallViewButtons.h"
#include "mediakit/tests/MediaKitWholeCall.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Animation.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

using namespace sdk_test;
using namespace mediakit_test;
using appframe::test::pumpUntil;

PrlUserPtr userNamed(QString const& name, bool isFriend)
{
    PrlUserPtr const user = PrlUserController::sharedController().userWithIdentity(PrlIdentity::identityWithUserID(name, 0));
    user->setIsFriend(isFriend);
    return user;
}

class CallWindowsWholeCall : public MediaKitWholeCall {
protected:
    void SetUp() override
    {
        MediaKitWholeCall::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        appframe::setAnimationsCompleteImmediately(true);
        // Alice is the signed-in account, whose identity places the calls.
        PrlUserPtr const alice = userNamed("alice", false);
        PrlAppUser& account = PrlAppUser::currentAppUser();
        account.setPrimaryUser(alice);
        account.setCurrentUser(alice);
        if (account.preferences().appUserDomain().isEmpty())
            account.preferences().setCurrentUser(alice);
        account.preferences().setIgnoreMode(0);
    }
    void TearDown() override
    {
        for (PrlMediaConversationView* view : PrlMediaViewController::sharedController().callViews())
            if (view->call() && view->call()->isActive())
                view->call()->hangup();
        pumpUntil([] { return PrlMediaConversationController::sharedController().activeCalls() == 0; });
        for (PrlMediaConversationView* view : PrlMediaViewController::sharedController().callViews())
            view->windowController()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appframe::setAnimationsCompleteImmediately(false);
        MediaKitWholeCall::TearDown();
    }
    OrvMediaCallPtr callBob()
    {
        return registry.callUsingIdentity(PrlIdentity::identityWithUserID("alice", 0), userNamed("bob", true)->identity(), true);
    }
    PrlMediaConversationView& viewOf(OrvMediaCallPtr const& call)
    {
        return *PrlMediaViewController::sharedController().viewForCall(call, nullptr, false);
    }
    static QString buttons(PrlMediaConversationView& view)
    {
        return call_view_test::shownButtons(view, call_view_test::Looks::Left);
    }
    // Bob's handle of the incoming call once he has seen it.
    void* bobIsCalled()
    {
        std::optional<HostSeen> const told = bobSees([](HostSeen const& seen) { return seen.code == PRLSDK_CB_INCOMING_CALL; });
        if (told)
            prlsdk_process_incoming_call(bob.handle(), told->call);
        return told ? told->call : nullptr;
    }

    PrlMediaConversationController& registry = PrlMediaConversationController::sharedController();
};

TEST_F(CallWindowsWholeCall, APlacedCallHoldsDialsMutesAndClosesWithItsWindow)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    OrvMediaCallPtr const call = callBob();
    ASSERT_TRUE(call);
    PrlMediaConversationView& view = viewOf(call);
    EXPECT_EQ(call->delegate(), &view);
    QPointer<QWidget> const window = view.windowController()->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(buttons(view), "End");

    void* const to = bobAnswers();
    ASSERT_NE(to, nullptr) << kamailio.log();
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 4; }));
    EXPECT_EQ(buttons(view), "End");
    EXPECT_TRUE(view.segmentedControl->cell().isEnabledForSegment(0));
    EXPECT_FALSE(view.microphoneLevel->isHidden());
    EXPECT_TRUE(pumpUntil([&] { return view.callStatus->text().startsWith("Connected"); }));

    view.performHold();
    EXPECT_TRUE(bobSeesInfo(1)) << "bob is held";
    ASSERT_TRUE(pumpUntil([&] { return view.isInHoldState(); }));
    EXPECT_EQ(buttons(view), "End Resume");
    EXPECT_FALSE(view.segmentedControl->cell().isEnabledForSegment(1));
    view.performHold();
    EXPECT_TRUE(bobSeesInfo(2)) << "bob is resumed";
    ASSERT_TRUE(pumpUntil([&] { return !view.isInHoldState(); }));
    EXPECT_EQ(buttons(view), "End");

    // Bob holds and resumes from his side: the view shows no held state of its own (status 6).
    // His resume waits until his hold is done (state 7): a re-INVITE while his first is under way
    // is refused.
    prlsdk_hold_call(bob.handle(), to);
    ASSERT_TRUE(bobSeesState(to, 7)) << "bob's hold is done";
    EXPECT_TRUE(pumpUntil([&] { return call->onHold(); }));
    EXPECT_FALSE(view.isInHoldState());
    ASSERT_TRUE(bobResumes(to));
    EXPECT_TRUE(pumpUntil([&] { return call->status() == 4; }));

    // After the holds and resumes of both sides typed keys reach bob as DTMF; a key the engine
    // refused meanwhile is typed again.
    for (auto const& [text, tone] : std::vector<std::pair<QString, int32_t>>{{"5", 5}, {"#", 11}}) {
        QKeyEvent const key(QEvent::KeyPress, 0, Qt::NoModifier, text);
        std::optional<HostSeen> heard;
        for (int press = 0; press < 3 && !heard; ++press) {
            EXPECT_TRUE(view.windowController()->keyDown(key));
            heard = bobSees([](HostSeen const& seen) { return seen.code == PRLSDK_CB_AUDIO_EVENT && seen.words[0] == 4; }, 300ms);
        }
        ASSERT_TRUE(heard) << text.toStdString();
        EXPECT_EQ(heard->words[1], tone);
    }
    EXPECT_TRUE(view.keypad().isWindowVisible());

    view.performMute();
    ASSERT_TRUE(pumpUntil([&] { return call->isMuted(); }));
    EXPECT_TRUE(view.microphoneLevel->ignoresUpdates());
    view.performMute();
    ASSERT_TRUE(pumpUntil([&] { return !call->isMuted(); }));

    // Closed while bob still sends levels: asked first, then the call goes with the window.
    EXPECT_TRUE(pumpUntil([&] { return call->speakerLevel() > 0 || call->microphoneLevel() > 0; }));
    EXPECT_FALSE(window->close());
    window->findChild<appframe::Alert*>()->endSheet(appframe::AlertDefaultReturn);
    EXPECT_EQ(call->delegate(), nullptr);
    EXPECT_EQ(registry.callFor(call.get()), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(PrlMediaViewController::sharedController().callViews().isEmpty());
    EXPECT_EQ(bobEnds(to), 4) << "alice hung up";
    EXPECT_TRUE(pumpUntil([&] { return call->status() == 8; }));
}

// Bob declines, is busy, or does not answer: the view ends with the error of each; its Start
// button calls bob again in the same view.
TEST_F(CallWindowsWholeCall, RefusedCallsShowTheirErrorsAndAreCalledBackFromTheEndedView)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    struct Row {
        char const* name;
        std::function<void(void*)> refuse;
        char const* error;  // none for a plain decline
    } const rows[] = {
        {"declined", [&](void* to) { prlsdk_decline_in_call(bob.handle(), to); }, nullptr},
        {"busy",
         [&](void* to) {
             bob.sdk->get_queue().post(ev::session_api_call_t(static_cast<prlsdk::session_base*>(to), ev::api::decline_incoming(0)));
         },
         "The line is busy."},
    };
    OrvMediaCallPtr call = callBob();
    ASSERT_TRUE(call);
    PrlMediaConversationView& view = viewOf(call);
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        void* const to = bobIsCalled();
        ASSERT_NE(to, nullptr);
        row.refuse(to);
        bobEnds(to);
        ASSERT_TRUE(pumpUntil([&] { return call->status() == 8; })) << kamailio.log();
        EXPECT_EQ(view.userStatus->text(), "Conversation Ended");
        EXPECT_EQ(buttons(view), "Start");
        auto* const sheet = view.windowController()->window()->findChild<appframe::Alert*>();
        EXPECT_EQ(sheet != nullptr, row.error != nullptr);
        if (sheet) {
            EXPECT_EQ(sheet->messageText(), row.error);
            sheet->endSheet(appframe::AlertDefaultReturn);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Call back: a new call in the same view.
        view.primaryButton->sendAction(view.primaryButton);
        ASSERT_NE(view.call(), call);
        EXPECT_EQ(registry.callFor(call.get()), nullptr) << "the ended call went first";
        call = view.call();
        EXPECT_EQ(buttons(view), "End");
    }
    void* const last = bobIsCalled();
    ASSERT_NE(last, nullptr) << "the call back reaches bob";
    prlsdk_decline_in_call(bob.handle(), last);
    bobEnds(last);
}

// Bob does not answer: the proxy gives up after two seconds and the view shows why.
TEST_F(CallWindowsWholeCall, AnUnansweredCallShowsItsError)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    OrvMediaCallPtr const call =
        registry.callUsingIdentity(PrlIdentity::identityWithUserID("alice", 0), userNamed("bob-away", true)->identity(), true);
    ASSERT_TRUE(call);
    PrlMediaConversationView& view = viewOf(call);
    void* const to = bobIsCalled();
    ASSERT_NE(to, nullptr) << kamailio.log();
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 8; }, 20s)) << kamailio.log();
    auto* const sheet = view.windowController()->window()->findChild<appframe::Alert*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->messageText(), "No one answered the call.");
    EXPECT_EQ(buttons(view), "Start");
    bobEnds(to);
}

TEST_F(CallWindowsWholeCall, AnIgnoredCallerIsDeclinedAtOnce)
{
    TestApplication& app = signIn();
    ASSERT_FALSE(HasFatalFailure());
    userNamed("bob", false);
    void* const from = bob.call("alice");
    ASSERT_TRUE(pumpUntil([&] { return !app.received.empty(); }, 20s)) << kamailio.log();
    registry.addIncomingCall(app.received[0]);
    EXPECT_EQ(bobEnds(from), 5) << "declined";
    EXPECT_EQ(registry.callFor(app.received[0].get()), nullptr);
    EXPECT_TRUE(PrlMediaViewController::sharedController().callViews().isEmpty());
}

} // namespace
