// The webcam window offscreen: its starting look, the invitation panel, the end texts, the
// resizing to the picture with the top edge fixed, the session's notifiers as sheets on it, and
// the friend list's broadcast view's bubble.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "app/Alerts/PrlNotifierManager.h"
#include "platform/appframe/Alert.h"
#include "app/Users/PrlAppUser.h"
#include "app/Webcam/PrlStatusBubble.h"
#include "app/Webcam/PrlWebcamImageView.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamSession.h"
#include "app/Webcam/PrlWebcamView.h"
#include "platform/appframe/NotificationCenter.h"

#include <QSplitter>

#include "app/Webcam/PrlWebcamWindowController.h"
#include "app/UI/PrlWindowAdditions.h"
#include "platform/appframe/testing/AppTesting.h"

namespace {

// Each call makes a fresh user, yet the tests expect users with equal ids to count as one contact:
// removing user("carol") undoes the adding of an earlier user("carol").
PrlUserPtr user(QString const& id) { return PrlUser::initWithID(id, 0); }

// A session between "me" and "bob" with its window, but no connection behind it. The tests play
// the engine's part by calling the controller's stream callbacks directly.
class WebcamWindow : public ::testing::Test {
protected:
    // The link is made both ways: the controller takes its contact from the session, as in the
    // title "bob's Webcam", and the session reaches its window through the primary controller when
    // it puts up notifiers. The move gives the window a known place away from the origin.
    WebcamWindow()
    {
        controller->setSession(session);
        session->setPrimaryWindowController(controller);
        controller->window()->move(100, 200);
    }
    ~WebcamWindow() override
    {
        // A controller goes away by itself some time after its window closes, so the fixture holds
        // it by a QPointer, which reads null once it is gone, and closes it rather than deleting
        // it.
        if (controller)
            controller->close();
    }
    // One stream serves all the tests of the fixture as the sender the callbacks require. Its
    // engine has no service, preferences or account to work with.
    PrlWebcamViewStream& stream()
    {
        // The engine must come before the stream, which is built on a reference to it: statics are
        // destroyed in reverse order, so the stream goes first.
        static std::unique_ptr<PrlWebcamManager> const engine = std::make_unique<PrlWebcamManager>(
            PrlWebcamManager::Surroundings{[] { return static_cast<PrlService*>(nullptr); }, nullptr, nullptr, [](PrlWebcamWarning, QWidget*) {}});
        static PrlWebcamViewStream stream(*engine, user("bob"));
        return stream;
    }
    std::shared_ptr<PrlWebcamSession> session = PrlWebcamSession::sessionAs(user("me"), user("bob"));
    QPointer<PrlWebcamWindowController> controller = new PrlWebcamWindowController;
};

} // namespace

TEST_F(WebcamWindow, StartsBlackWithTheStartingText)
{
    QWidget* const window = controller->window();
    EXPECT_EQ(window->windowTitle(), "bob's Webcam");
    // Without an invitation the video view is the content from the start; the invitation panel
    // takes its place only after onSentWebcamInvite.
    EXPECT_EQ(contentView(window), controller->videoView());
    EXPECT_EQ(controller->statusBubble()->status(), "Starting Webcam Session…");
    EXPECT_TRUE(controller->statusBubble()->inProgress());
    EXPECT_FALSE(controller->isStopped());
}

TEST_F(WebcamWindow, EndTextsByCode)
{
    // Codes 15, 6 and 1 each have a text of their own, while 0 and 4 share the general one.
    struct Case {
        int code;
        char const* text;
    } const cases[] = {{15, "Permission denied"}, {6, "Not available"}, {1, "Stopped broadcasting"},
                       {0, "Connection closed"}, {4, "Connection closed"}};
    for (Case const& c : cases) {
        // The pass before left the window stopped, faded and without a spinner. Without the reset,
        // the checks below could pass on what an earlier code had set.
        controller->resetWindow();
        controller->viewStreamEndedWithError(stream(), c.code);
        EXPECT_EQ(controller->statusBubble()->status(), c.text) << c.code;
        EXPECT_FALSE(controller->statusBubble()->inProgress());
        EXPECT_TRUE(controller->videoView()->isFaded());
        EXPECT_TRUE(controller->isStopped());
    }
}

TEST_F(WebcamWindow, PausedShowsWithoutSpinnerAndOtherStatesChangeNothing)
{
    controller->viewStreamConnectionState(stream(), 8);
    EXPECT_EQ(controller->statusBubble()->status(), "Paused");
    EXPECT_FALSE(controller->statusBubble()->inProgress());
    // These are connection states, not the end codes of the test above: 4 ends a stream with
    // "Connection closed" there, but as a state it leaves the bubble's text alone.
    controller->viewStreamConnectionState(stream(), 7);
    controller->viewStreamConnectionState(stream(), 4);
    EXPECT_EQ(controller->statusBubble()->status(), "Paused");
}

TEST_F(WebcamWindow, TakesThePicturesSizeWithItsTopEdgeFixed)
{
    QWidget* const window = controller->window();
    window->resize(PrlWebcamWindowController::kDefaultImageSize);
    // This is the corner of the area inside the frame, which is also what resize() measures, so
    // the expected rectangles need no allowance for a title bar.
    QPoint const topLeft = window->geometry().topLeft();
    controller->viewStreamImageSizeChanged(stream(), QSizeF(0, 0), QSizeF(320, 240));
    EXPECT_EQ(window->geometry(), QRect(topLeft, QSize(320, 240)));
    // The old size is given as zero again although the window is now 320 by 240: the result
    // follows from the new size alone, and the window grows to the right and downwards.
    controller->viewStreamImageSizeChanged(stream(), QSizeF(0, 0), QSizeF(640, 480));
    EXPECT_EQ(window->geometry(), QRect(topLeft, QSize(640, 480)));
}

TEST_F(WebcamWindow, TheInvitationPanelNamesTheContact)
{
    controller->onSentWebcamInvite(user("bob"));
    QWidget* const window = controller->window();
    EXPECT_EQ(contentView(window), controller->inviteView);
    EXPECT_TRUE(controller->inviteText->text().contains("bob"));
    // "%@" is the placeholder in the text's template; it would still be there if the name had not
    // been put in.
    EXPECT_FALSE(controller->inviteText->text().contains("%@"));
    EXPECT_EQ(window->size(), PrlWebcamWindowController::kInvitationSize);
    ASSERT_NE(controller->acceptButton, nullptr);
    ASSERT_NE(controller->cancelButton, nullptr);
    ASSERT_NE(controller->profileButton, nullptr);
}

TEST_F(WebcamWindow, ClosingTheWindowEndsTheSession)
{
    PrlWebcamSessionController& sessions = PrlWebcamSessionController::sharedController();
    // A pair that has no session yet gets one here, entered in the shared list. Holding it in a
    // shared pointer keeps it alive, so the last check compares against a living session.
    auto const listed = sessions.getSessionAs(user("me"), user("carol"));
    auto* const own = listed->createWebcamWindowController();
    QPointer<PrlWebcamWindowController> guard(own);
    own->close();
    // Closing does not delete the controller on the spot; the event loop has to run first.
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return guard.isNull(); }));
    EXPECT_FALSE(sessions.sessions().contains(listed));
}

// View Webcam… (the engine's viewing of a contact) brings up the pair's window, which views the
// contact, and does so once for the pair however often it is asked.
TEST_F(WebcamWindow, ViewingAContactsWebcamShowsThePairsOneWindow)
{
    PrlWebcamManager engine({[] { return static_cast<PrlService*>(nullptr); }, nullptr, nullptr, [](PrlWebcamWarning, QWidget*) {}});
    engine.viewWebcamOf(user("me"), user("dave"));
    engine.viewWebcamOf(user("me"), user("dave"));
    // New user objects with the same ids must lead to the session the viewing made. Had there been
    // none, this call would make one without a window, and the assertion on shown would stop the
    // test.
    auto const session = PrlWebcamSessionController::sharedController().getSessionAs(user("me"), user("dave"));
    QPointer<PrlWebcamWindowController> const shown = session->primaryWindowController();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->window()->isVisible());
    EXPECT_EQ(shown->window()->windowTitle(), "dave's Webcam");
    EXPECT_EQ(std::count(PrlWebcamSessionController::sharedController().sessions().begin(),
                         PrlWebcamSessionController::sharedController().sessions().end(), session), 1);
    // The panel exists although it was never the window's content, so its end is watched
    // separately from the window's.
    QPointer<QWidget> const invitation = shown->inviteView;  // not shown without an invitation
    shown->close();
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return shown.isNull(); }));
    EXPECT_TRUE(invitation.isNull()) << "the invitation's panel outlived its window";
}

// ---- the broadcast view

// Takes the engine's notifiers in place of the queue's modal dialog.
struct QuietNotifiers : PrlNotifierManagerDelegate {
    QuietNotifiers() { PrlNotifierManager::sharedManager().setDelegate(this); }
    // The manager is shared by the whole process and this object lives on a test's stack, so it
    // takes itself out before it goes.
    ~QuietNotifiers() override { PrlNotifierManager::sharedManager().setDelegate(nullptr); }
    std::optional<bool> displayPrlNotifier(PrlNotifier&) override { return true; }
};

TEST(WebcamBroadcastView, TheBubbleCountsTheViewers)
{
    QuietNotifiers quiet;
    // The view is told of no engine, so the counts reaching its bubble show that it follows the
    // shared one. Viewers added here would stay for later tests, which is why both are removed
    // again.
    PrlWebcamManager& engine = PrlWebcamManager::sharedManager();
    PrlWebcamView view;
    view.resize(200, 150);
    view.show();
    PrlStatusBubble* const bubble = view.statusBubble();
    EXPECT_TRUE(bubble->isHidden());
    engine.onBroadcastViewerAdded(user("bob"));
    EXPECT_EQ(bubble->status(), "1 Viewer");
    engine.onBroadcastViewerAdded(user("carol"));
    EXPECT_EQ(bubble->status(), "2 Viewers");
    EXPECT_FALSE(bubble->inProgress());
    engine.onBroadcastViewerRemoved(user("carol"));
    EXPECT_EQ(bubble->status(), "1 Viewer");
    engine.onBroadcastViewerRemoved(user("bob"));
    EXPECT_EQ(bubble->status(), "1 Viewer");  // fading out with the text it had
    // The bubble keeps 20 from either side, 200 - 2 * 20 = 160 wide, and 15 from the bottom: its
    // top is at 150 - 15 - 22 = 113.
    EXPECT_EQ(bubble->geometry(), QRect(20, 150 - 15 - 22, 160, 22));
}

// In the friend list's splitter the view's pane opens for a broadcast, shows the own picture, and
// closes again after it; a pane the user opened stays open.
TEST(WebcamBroadcastView, ItsPaneOpensWhileTheUserBroadcasts)
{
    QuietNotifiers quiet;
    QSplitter splitter(Qt::Vertical);
    splitter.addWidget(new QWidget);
    auto* const view = new PrlWebcamView;
    splitter.addWidget(view);
    splitter.resize(240, 600);
    // A splitter treats the sizes as proportions, so the first pane takes all the room and the
    // view's pane is collapsed to 0.
    splitter.setSizes({1, 0});
    splitter.show();
    ASSERT_EQ(splitter.sizes().value(1), 0);
    auto& center = appframe::NotificationCenter::defaultCenter();
    center.post(kWebcamStartedNotification);
    // The splitter is 240 wide, and 240 * 3 / 4 = 180.
    EXPECT_EQ(splitter.sizes().value(1), 180) << "the picture at 4:3 across the width";
    QImage own(320, 240, QImage::Format_RGB32);
    own.fill(Qt::darkCyan);
    view->broadcasterVideoFrame(PrlWebcamManager::sharedManager(), own);
    QImage const shown = splitter.grab().toImage();
    // The middle of the view's pane: half of the 240 across, and below the first pane and the
    // handle by half of the pane's 180.
    EXPECT_EQ(shown.pixelColor(120, splitter.sizes().value(0) + splitter.handleWidth() + 90), QColor(Qt::darkCyan));
    shown.save(QDir(appframe::test::screenshotFolder()).filePath(QStringLiteral("broadcast-view.png")));
    center.post(kWebcamStoppedNotification);
    EXPECT_EQ(splitter.sizes().value(1), 0);

    // The handle's height is not part of the sizes, so the total is taken from the panes
    // themselves.
    int const total = splitter.sizes().value(0) + splitter.sizes().value(1);
    // 150 differs from the 180 the view would choose, so a broadcast that resized an open pane
    // would show in the next check.
    splitter.setSizes({total - 150, 150});  // opened by the user
    center.post(kWebcamStartedNotification);
    EXPECT_EQ(splitter.sizes().value(1), 150);
    center.post(kWebcamStoppedNotification);
    // The stop closes only a pane that the start had opened.
    EXPECT_EQ(splitter.sizes().value(1), 150);
}

// ---- the session's notifiers

namespace {

// Target for the notifiers' buttons. It writes down each action by name, so a test sees which ran,
// how often and in what order.
struct Answers : appframe::Responder {
    QStringList taken;
    void accept(appframe::Sender) { taken << "accept"; }
    void decline(appframe::Sender) { taken << "decline"; }
    appframe::ActionTableBase const* actionTable() const override
    {
        // The table is returned by address and so has to outlive the call; being static, it is
        // also built just once.
        static appframe::ActionTable<Answers> const actions{{"accept:", &Answers::accept}, {"decline:", &Answers::decline}};
        return &actions;
    }
};

// Takes the last alert among the window's children, as a sheet that has already ended may still be
// there beside the new one. Null when there is none.
appframe::Alert* sheetOn(QWidget* window)
{
    auto const sheets = window->findChildren<appframe::Alert*>();
    return sheets.isEmpty() ? nullptr : sheets.last();
}

} // namespace

TEST_F(WebcamWindow, TheSessionsNotifiersAreSheetsOnItsWindow)
{
    Answers answers;
    PrlWebcamSessionNotifierManager& notifiers = session->notifierManager();
    notifiers.addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierWebcam, "Told", "news"));
    appframe::Alert* sheet = sheetOn(controller->window());
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(sheet->buttons().empty());
    // A notifier made without buttons gets a single "OK", which is enough to dismiss it.
    EXPECT_EQ(sheet->buttons().front()->text(), "OK");
    sheet->endSheet(appframe::AlertDefaultReturn);
    EXPECT_EQ(notifiers.count(), 0);

    notifiers.addNotifier(
        PrlNotifier::notifierWithFamily(kPrlNotifierWebcam, "Asked", "<b>bob</b>", "Yes", "accept:", "No", "decline:", &answers));
    sheet = sheetOn(controller->window());
    ASSERT_NE(sheet, nullptr);
    // The markup arrives as it was given, neither stripped nor escaped.
    EXPECT_EQ(sheet->informativeText(), "<b>bob</b>");
    // The alternate return stands for the second button, "No", and so sends "decline:" to answers;
    // the notifier leaves the list in the same step.
    sheet->endSheet(appframe::AlertAlternateReturn);
    EXPECT_EQ(answers.taken, QStringList{"decline"});
    EXPECT_EQ(notifiers.count(), 0);

    // A sheet taken down by the removal runs no action.
    PrlNotifierPtr const removed =
        PrlNotifier::notifierWithFamily(kPrlNotifierWebcam, "Gone", "", "Yes", "accept:", "No", "decline:", &answers);
    notifiers.addNotifier(removed);
    notifiers.removeNotifier(removed);
    // Still the one entry from the sheet before: either action would have added a second.
    EXPECT_EQ(answers.taken, QStringList{"decline"});
}
