// The webcam engine without a camera: what it refuses without a service, the end of its
// compression thread, the preview's colours, the permission rules, the view stream's frames
// (coded by the engine's own encoder), and the webcam sessions.

#include <gtest/gtest.h>
// Before Qt's headers, whose "forever" is a macro.
#include "platform/vidbase/Cameras.h"
#include "testing/CameraControls.h"

#include <QApplication>
#include <QLabel>
#include <QThread>

#include <time.h>

#include <future>

#include "app/Alerts/PrlNotifierManager.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamObservers.h"
#include "app/Webcam/PrlWebcamSession.h"
#include "app/Webcam/PrlWebcamViewStream.h"
#include "app/j2k/CDib.h"
#include "app/tests/ModelFixture.h"
#include "app/Webcam/PrlVideoMungController.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/VirtualCameras.h"
#include "app/j2k/CJ2KCompress.h"
#include "app/j2k/CJ2KExpand.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/MainThread.h"
#include "platform/appframe/NotificationCenter.h"
#include "testing/Slowdown.h"

namespace {

// A contact the engine may deal with: webcam capability, friend and online are all set. Tests that
// need another kind change the one property afterwards.
PrlUserPtr contact(QString const& id)
{
    PrlUserPtr const user = PrlUser::initWithID(id, 0);
    user->setCapabilityMatrix(PrlWebcamManager::kWebcamCapability);
    user->setIsFriend(true);
    user->setIsOnline(true);
    return user;
}

// A camera-like picture: red across, green down, a bright square.
void paint(CDib& dib, int width, int height)
{
    Rect bounds;
    bounds.bottom = std::int16_t(height);
    bounds.right = std::int16_t(width);
    // The assertion is why this function returns nothing: GoogleTest's ASSERT macros work only in
    // functions returning void.
    ASSERT_EQ(dib.Initialize(bounds, 0), 0);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by GetRowBytes, since a row may be longer than width × 3.
        std::uint8_t* const row = dib.GetPixels() + std::size_t(y) * std::size_t(dib.GetRowBytes());
        for (int x = 0; x < width; ++x) {
            // For 320 × 240 the square covers x from 107 to 159 and y from 81 to 119, because both
            // limits are excluded. Its sharp edge gives the encoder more to code than the smooth
            // ramps.
            bool const square = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
            row[x * 3] = std::uint8_t(x * 255 / width);
            row[x * 3 + 1] = std::uint8_t(y * 255 / height);
            row[x * 3 + 2] = square ? 230 : 40;
        }
    }
}

// Paints the test picture and returns it as the engine's own encoder codes it, or an empty string
// when coding fails. The bytes are copied into the string while the encoder still exists, so the
// result does not depend on it.
std::string coded(int width, int height, int budget = 2000)
{
    CDib dib;
    paint(dib, width, height);
    CJ2KCompress encoder;
    if (!encoder.Compress(&dib, budget))
        return {};
    int length = 0;
    char const* const bytes = encoder.GetOutput(&length);
    return std::string(bytes, std::size_t(length));
}

// The engine over no service bridge, and without the warning window.
std::unique_ptr<PrlWebcamManager> engineWithoutService(PrlPreferences* preferences = nullptr, PrlAppUser* account = nullptr)
{
    // The service getter returns null, which is what makes the engine refuse. The cast gives the
    // lambda the pointer type it has to return. Preferences and account may be null as well; the
    // tests that need them pass their own.
    return std::make_unique<PrlWebcamManager>(
        PrlWebcamManager::Surroundings{[] { return static_cast<PrlService*>(nullptr); }, preferences, account, [](PrlWebcamWarning, QWidget*) {}});
}

// Notes what the stream tells, and keeps a copy of each picture.
struct RecordingViewer : PrlWebcamViewerDelegate {
    QStringList events;
    QImage last;
    // Called after the event and the picture are stored, so a hook that looks at either finds the
    // new frame.
    std::function<void()> onFrame;
    void viewStreamVideoFrame(PrlWebcamViewStream&, QImage const& frame) override
    {
        events << "frame";
        // A deep copy: the picture handed in is the stream's, and the test compares it long after
        // the call has returned.
        last = frame.copy();
        if (onFrame)
            onFrame();
    }
    void viewStreamImageSizeChanged(PrlWebcamViewStream&, QSizeF const& from, QSizeF const& to) override
    {
        events << QStringLiteral("size %1x%2 to %3x%4").arg(from.width()).arg(from.height()).arg(to.width()).arg(to.height());
    }
    void viewStreamConnectionState(PrlWebcamViewStream&, int state) override { events << QStringLiteral("state %1").arg(state); }
    // A bool is formatted as 0 or 1, so the events read "super 0" and "super 1".
    void viewStreamSuperState(PrlWebcamViewStream&, bool on) override { events << QStringLiteral("super %1").arg(on); }
    void viewStreamP2PStatus(PrlWebcamViewStream&, int status) override { events << QStringLiteral("p2p %1").arg(status); }
    void viewStreamEndedWithError(PrlWebcamViewStream&, int code) override { events << QStringLiteral("ended %1").arg(code); }
};

// An engine over the scratch preferences and an account of its own.
class WebcamPreferences : public ::testing::Test, public ModelFixture {
protected:
    WebcamPreferences() { prefs.setCurrentUser(contact("me")); }
    PrlPreferences& webcamPrefs = prefs;
    PrlAppUser account{prefs, registry, false};
    // Declared last and so destroyed first, before the account and the preferences to which it
    // holds pointers.
    std::unique_ptr<PrlWebcamManager> engine = engineWithoutService(&prefs, &account);
};

} // namespace

TEST(WebcamEngine, WithoutAServiceEveryRequestIsRefusedQuietly)
{
    auto const engine = engineWithoutService();
    PrlUserPtr const me = contact("me");
    PrlUserPtr const bob = contact("bob");
    // The refusals differ in form: starting a broadcast gives -1, asking for a viewer gives null,
    // and both leave the engine's state untouched.
    EXPECT_EQ(engine->startBroadcastAs(me, nullptr, false, bob), -1);
    EXPECT_EQ(engine->startSharedBroadcastAs(me, nullptr), -1);
    EXPECT_FALSE(engine->isBroadcasting());
    EXPECT_FALSE(engine->isBroadcastStarting());
    EXPECT_EQ(engine->invitedUsersCount(), 0);
    EXPECT_EQ(engine->inviteUserAtIndex(0), nullptr);
    EXPECT_FALSE(engine->isInvitingPeer(bob));
    EXPECT_EQ(engine->startViewerForFriend(bob, me, nullptr), nullptr);
    // Without a service the toggle has no effect, so the flag stays false instead of flipping.
    engine->togglePause();
    EXPECT_FALSE(engine->isPaused());
    // Neither this nor the shutdown has anything to end; they just have to return.
    engine->stopBroadcastingTo(bob);
    engine->shutdownAll();
}

// The compression thread waits for a frame; the engine's end must wake it and wait for it, or the
// end would hang (and the thread would code into a freed buffer).
TEST(WebcamEngine, DestroyingAnEngineEndsItsCompressionThread)
{
    auto engine = engineWithoutService();
    // The engine is destroyed on a second thread so that this one can time it. The limit is 5
    // seconds, passed through scaled.
    std::future<void> const ended = std::async(std::launch::async, [&engine] { engine.reset(); });
    ASSERT_EQ(ended.wait_for(parlane_test::scaled(std::chrono::seconds(5))), std::future_status::ready);
}

TEST(WebcamEngine, ThePreviewHasTheBuffersColours)
{
    CDib dib;
    // 37 × 3 is 111 bytes, not a multiple of four. Code that took the rows as packed would slip a
    // little further with each row and fail the comparison from the second row on.
    paint(dib, 37, 11);  // rows padded beyond width × 3
    QImage const preview = PrlWebcamManager::previewOf(dib);
    ASSERT_EQ(preview.size(), QSize(37, 11));
    for (int y = 0; y < 11; ++y) {
        std::uint8_t const* const row = dib.GetPixels() + std::size_t(y) * std::size_t(dib.GetRowBytes());
        // The buffer stores red, green and blue in that order, and each pixel is compared, so
        // swapped channels would show at once.
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(preview.pixel(x, y), qRgb(row[x * 3], row[x * 3 + 1], row[x * 3 + 2])) << x << "," << y;
    }
}

// ---- permissions

TEST_F(WebcamPreferences, TheFirstPermissionRuleThatAppliesDecides)
{
    using Answer = PrlWebcamManager::PermissionAnswer;
    PrlUserPtr const bob = contact("bob");
    PrlUserPtr const stranger = contact("stranger");
    // An ignore mode of 0 refuses those who are not friends; the allow list case below shows that
    // mode 2 lets the same stranger through.
    stranger->setIsFriend(false);
    struct Case {
        char const* name;
        int ignoreMode;
        bool ignored;
        bool friendly;
        int permissionMode;
        bool allowed;
        bool allowListOnly;
        Answer answer;
    };
    // The rows follow the order of the rules, and the early ones also satisfy later rules to prove
    // who wins. The ignored contact is on the allow list with permission mode 1, which would
    // grant, and is still refused. The stranger in the second row is likewise allowed and still
    // refused. Only when no rule has settled it does the engine ask.
    Case const cases[] = {
        {"ignored", 1, true, true, 1, true, false, Answer::Refuse},
        {"not a friend, before mode 1", 0, false, false, 1, true, false, Answer::Refuse},
        {"everybody", 1, false, true, 1, false, false, Answer::Grant},
        {"on the allow list", 2, false, false, 2, true, true, Answer::Grant},
        {"allow list only", 2, false, true, 2, false, true, Answer::Refuse},
        {"allow list, else ask", 2, false, true, 2, false, false, Answer::AskWithAlert},
        {"ask, no conversation", 2, false, true, 0, false, false, Answer::AskWithAlert},
    };
    // Engine and preferences serve all rows, so every setting the rules read is written anew and
    // nothing carries over from the row before.
    for (Case const& c : cases) {
        PrlUserPtr const asking = c.friendly ? bob : stranger;
        webcamPrefs.setIgnoreMode(c.ignoreMode);
        webcamPrefs.setIgnoreList(c.ignored ? QList<PrlUserPtr>{asking} : QList<PrlUserPtr>{});
        webcamPrefs.setWebcamPermissionMode(c.permissionMode);
        webcamPrefs.setWebcamAllowList(c.allowed ? QList<PrlUserPtr>{asking} : QList<PrlUserPtr>{});
        webcamPrefs.setWebcamAllowListOnly(c.allowListOnly);
        EXPECT_EQ(engine->permissionFor(asking), c.answer) << c.name;
    }
}

TEST_F(WebcamPreferences, TheAlertShowsTheRequesterAsPlainText)
{
    // Ignore mode 2, permission mode 2 and nobody on the allow list lead to the answer that asks
    // with an alert.
    webcamPrefs.setIgnoreMode(2);
    webcamPrefs.setWebcamPermissionMode(2);
    PrlUserPtr const bob = contact("bob");
    // The nickname carries tags on purpose. They must appear as typed in the text, not turn the
    // name bold.
    bob->setNickname(QStringLiteral("<b>Bob</b>"));
    engine->broadcastAskPermission(bob);
    appframe::Alert* alert = nullptr;
    // The engine does not hand the alert back, so it is looked up among the visible top-level
    // windows by its object name.
    for (QWidget* const widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "WebcamPermissionAlert" && widget->isVisible())
            alert = qobject_cast<appframe::Alert*>(widget);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageText(), "Webcam Permission Request");
    EXPECT_EQ(alert->informativeText(), "<b>Bob</b> is requesting permission to view your webcam");
    auto const labels = alert->findChildren<QLabel*>();
    // A QLabel left on automatic format would guess that a text with tags is rich text. Each label
    // must therefore be set to plain text, whichever of them shows the name.
    EXPECT_TRUE(std::all_of(labels.begin(), labels.end(), [](QLabel* label) { return label->textFormat() == Qt::PlainText; }));
    // Answers the alert, so it does not stay open for the tests that follow.
    alert->endSheet(appframe::AlertDefaultReturn);
}

// ---- the webcam status

TEST_F(WebcamPreferences, TheWebcamStatusIsSavedOnceAndRestored)
{
    webcamPrefs.setWebcamUseCustomStatus(true);
    PrlStatus const before = PrlStatus::statusWithCode(2);
    account.modifyStatus(before);
    engine->useWebcamStatus();
    // The second call finds the webcam status already in place. If it saved that as the user's
    // own, the restore below would bring back the webcam status instead of code 2.
    engine->useWebcamStatus();
    EXPECT_TRUE(account.status().isWebcam());
    engine->restoreUserStatus();
    EXPECT_EQ(account.status().statusCode(), before.statusCode());
    // A status the user changed meanwhile stays, and the saved one is dropped.
    engine->useWebcamStatus();
    // The user changes the status while the webcam one is shown. Restoring must notice that the
    // current status is no longer the webcam's and leave 5 alone instead of putting 2 back.
    account.modifyStatus(PrlStatus::statusWithCode(5));
    engine->restoreUserStatus();
    EXPECT_EQ(account.status().statusCode(), 5);
}

// ---- the camera

// The engine over the scratch preferences with a virtual camera, both clocks manual.
class WebcamCamera : public WebcamPreferences, public WebcamBroadcastViewDelegate {
protected:
    // Notes the size of each preview frame: whether frames come and how large they are is all
    // these tests ask.
    void broadcasterVideoFrame(PrlWebcamManager&, QImage const& frame) override { sizes << frame.size(); }
    void run(std::chrono::milliseconds span)
    {
        // The video clock goes first on each tick, so that a timer firing in the same millisecond
        // finds the camera already there.
        for (auto left = span; left > std::chrono::milliseconds(0); left -= std::chrono::milliseconds(1)) {
            videoClock.advance(std::chrono::milliseconds(1));
            clock.advance(std::chrono::milliseconds(1));
        }
    }
    parlane_test::ManualVideoClock videoClock;
    appframe::test::ManualClock clock;
    // The engine belongs to the base class and outlives the clocks and the cameras. Tests that
    // start a capture therefore remove their delegate before they end, which stops the camera
    // while all of this still exists.
    parlane_test::VirtualCameras cameras{"pattern:320x240@30"};
    QList<QSize> sizes;
};

TEST_F(WebcamCamera, TheCameraFeedsThePreviewUntilItsLastDelegateGoes)
{
    // The delegate is registered under a null user, as a preview that belongs to no contact, and
    // has to be removed under null again.
    ASSERT_EQ(engine->startCaptureWithDelegate(this, nullptr), 0);
    ASSERT_TRUE(engine->isCapturing());
    run(std::chrono::milliseconds(300));
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last(), QSize(320, 240));
    engine->removeBroadcastViewDelegateForUser(nullptr);
    EXPECT_FALSE(engine->isCapturing());
    // The time that follows is as long as the one that produced frames, so an unchanged count
    // means the camera has really stopped.
    qsizetype const seen = sizes.size();
    run(std::chrono::milliseconds(300));
    EXPECT_EQ(sizes.size(), seen);
}

TEST_F(WebcamCamera, AFrameSizeFromThePreferencesRestartsTheCamera)
{
    QStringList posted;
    appframe::NotificationCenter::defaultCenter().addObserver(&posted, kWebcamImageSizeChanged, {},
                                                              [&](appframe::Notification const& n) { posted << n.name; });
    ASSERT_EQ(engine->startCaptureWithDelegate(this, nullptr), 0);
    webcamPrefs.setWebcamImageSize(QSizeF(160, 120));
    // The engine takes up the changed preferences on this notification. As the capture is running,
    // the new size restarts the camera, and the change is announced once.
    appframe::NotificationCenter::defaultCenter().post(kWebcamSettingsChangedNotification);
    appframe::NotificationCenter::defaultCenter().post(kWebcamSettingsChangedNotification);  // the same size: nothing
    appframe::NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, QStringList{kWebcamImageSizeChanged});
    EXPECT_EQ(engine->dimensions(), QSizeF(160, 120));
    EXPECT_TRUE(engine->isCapturing());
    // The capture's bounds start at 0, so right and bottom are the new width and height.
    EXPECT_EQ(engine->videoCapture().bounds().right, 160);
    EXPECT_EQ(engine->videoCapture().bounds().bottom, 120);
    // Drops the sizes seen before the restart, so that the last one must come from the camera at
    // its new size.
    sizes.clear();
    run(std::chrono::milliseconds(300));
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last(), QSize(160, 120));
    engine->removeBroadcastViewDelegateForUser(nullptr);
}

TEST_F(WebcamCamera, StoredCaptureSettingsReachTheCameraWhenCaptureStarts)
{
    // Records the control values that reach the first listed camera. It is created before anything
    // else so that no setting can slip by unseen.
    parlane_test::CameraControls controls(vidbase::list_cameras().at(0).id);
    // Up to the close, the test acts as a settings dialog would: it opens a grabber of its own,
    // sets brightness to 10 on a channel, and takes both sets of settings as bytes to store in the
    // preferences.
    seqgrab::Grabber* const grabber = seqgrab::OpenDefaultGrabber();
    seqgrab::Channel* channel = nullptr;
    seqgrab::SGInitialize(grabber);
    ASSERT_EQ(seqgrab::SGNewChannel(grabber, seqgrab::kVideoMediaType, &channel), seqgrab::noErr);
    ASSERT_EQ(seqgrab::SGSetChannelControl(channel, parlane_test::CameraControls::kBrightness, 10), seqgrab::noErr);
    seqgrab::Settings grabberSettings, channelSettings;
    seqgrab::SGGetSettings(grabber, &grabberSettings);
    seqgrab::SGGetChannelSettings(channel, &channelSettings);
    // Closed before the engine starts its own capture, so the values can reach the camera only by
    // way of the stored bytes.
    seqgrab::CloseComponent(grabber);
    auto const data = [](seqgrab::Settings const& bytes) {
        return QByteArray(reinterpret_cast<char const*>(bytes.data()), qsizetype(bytes.size()));
    };
    webcamPrefs.setWebcamSequenceGrabberSettings(data(grabberSettings));
    webcamPrefs.setWebcamChannelSettings(data(channelSettings));
    appframe::NotificationCenter::defaultCenter().post(kWebcamSettingsChangedNotification);
    // While nothing captures, new settings are merely held. The empty list also shows that the 10
    // set on the test's own channel did not reach the camera.
    EXPECT_TRUE(controls.sets.empty());

    ASSERT_EQ(engine->startCaptureWithDelegate(this, nullptr), 0);
    // Exactly one control is set, with the stored value; repeated or additional settings would
    // fail the comparison.
    EXPECT_EQ(controls.sets, (decltype(controls.sets){{parlane_test::CameraControls::kBrightness, 10}}));
    engine->removeBroadcastViewDelegateForUser(nullptr);
}

// ---- the view stream

class WebcamViewStream : public ::testing::Test {
protected:
    std::unique_ptr<PrlWebcamManager> engine = engineWithoutService();
    // The stream keeps a reference to the engine, which is therefore declared first and destroyed
    // after it.
    std::shared_ptr<PrlWebcamViewStream> stream = std::make_shared<PrlWebcamViewStream>(*engine, contact("bob"));
    RecordingViewer first;
    RecordingViewer second;
    std::string const frame = coded(320, 240);
    // Hands the frame to the stream, as the service does.
    void arrive(std::string const& bytes, int type = PrlWebcamViewStream::kJ2KImageType)
    {
        // Goes through the stream's observer, the same door the service uses, and returns while
        // the picture may still be decoding.
        stream->observer()->OnReceiveImage(bytes.data(), int(bytes.size()), type, 0);
    }
    // Hands the frame over and waits until the stream has decoded it (or dropped it).
    void receive(std::string const& bytes, int type = PrlWebcamViewStream::kJ2KImageType)
    {
        arrive(bytes, type);
        // The result comes back by way of the main thread's events, so they have to be pumped. A
        // frame that is dropped also ends the decoding state, and so the wait ends for bad frames
        // too.
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return !stream->isDecodingFrame(); }));
    }
};

// Processor time of the calling thread alone. Waiting and the work of other threads do not count,
// which a wall clock could not tell apart.
std::chrono::nanoseconds threadTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(WebcamViewStream, TheFirstFrameTellsItsSizeFirstAndLaterFramesOnlyThemselves)
{
    ASSERT_FALSE(frame.empty());
    stream->addViewerDelegate(&first);
    stream->addViewerDelegate(&second);
    QStringList order;
    first.onFrame = [&] { order << "first"; };
    second.onFrame = [&] { order << "second"; };
    receive(frame);
    receive(frame);
    receive(coded(160, 120));
    // A size change is told before the frame that brings it, so a viewer can adapt its window
    // first. The stream starts at 0 × 0; the second frame has the same size and brings no size
    // event.
    QStringList const expected{"size 0x0 to 320x240", "frame", "frame", "size 320x240 to 160x120", "frame"};
    EXPECT_EQ(first.events, expected);
    EXPECT_EQ(second.events, expected);
    // Within a frame the viewers are told in the order in which they were added, and the next
    // frame begins after both have had the last.
    EXPECT_EQ(order, QStringList({"first", "second", "first", "second", "first", "second"}));
    EXPECT_EQ(stream->dimensions(), QSizeF(160, 120));
}

TEST_F(WebcamViewStream, FramesThatAreNotGoodPicturesLeaveTheLastOne)
{
    stream->addViewerDelegate(&first);
    receive(frame);
    // Two events, the size and the frame. The loop below expects this number to stay, so a bad
    // frame must not even report a size.
    ASSERT_EQ(first.events.size(), 2);
    QImage const good = first.last;
    std::string corrupt = frame;
    // Inverts every seventh byte from 60 on. The start of the data stays intact, so the fault
    // turns up in the coded body and not in the header.
    for (std::size_t at = 60; at < corrupt.size(); at += 7)
        corrupt[at] = char(~corrupt[at]);
    std::string badHeader = frame;
    badHeader[0] = 'X';
    struct Case {
        char const* name;
        std::string bytes;
        int type;
    } const cases[] = {
        {"another image type", frame, 2},
        {"a bad header", badHeader, 1},
        {"a cut frame", frame.substr(0, 40), 1},
        {"a corrupt body", corrupt, 1},
        {"no bytes", std::string(), 1},
    };
    for (Case const& c : cases) {
        receive(c.bytes, c.type);
        EXPECT_EQ(first.events.size(), 2) << c.name;
    }
    // A good frame after all the bad ones still decodes, so none of them left the stream stuck.
    // The size is unchanged, hence just a "frame" event, and the picture equals the first one
    // exactly.
    receive(frame);
    EXPECT_EQ(first.events.last(), "frame");
    EXPECT_EQ(first.last, good);
}

TEST_F(WebcamViewStream, FramesAreDecodedOffTheMainThreadAndThoseArrivingMeanwhileAreDropped)
{
    stream->addViewerDelegate(&first);
    QThread* deliveredOn = nullptr;
    first.onFrame = [&] { deliveredOn = QThread::currentThread(); };
    arrive(frame);
    // This frame comes while the first is still being decoded and is dropped, not queued. Its
    // different size would give it away in the events below.
    arrive(coded(160, 120));
    // No events have been pumped since the frames arrived, so no viewer can have been told yet.
    EXPECT_TRUE(first.events.isEmpty());
    EXPECT_TRUE(stream->isDecodingFrame());
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !stream->isDecodingFrame(); }));
    EXPECT_EQ(first.events, QStringList({"size 0x0 to 320x240", "frame"}));
    // Decoding runs elsewhere, but viewers are called on the application's thread, where they may
    // touch widgets.
    EXPECT_EQ(deliveredOn, qApp->thread());
    // Once the first frame is done, the same small picture is accepted, so dropping lasts no
    // longer than the decoding.
    receive(coded(160, 120));
    EXPECT_EQ(first.events.last(), "frame");
    EXPECT_EQ(stream->dimensions(), QSizeF(160, 120));
}

// The main thread spends less time on a run of frames than one frame takes to decode.
TEST_F(WebcamViewStream, TheMainThreadStaysFreeWhileFramesArrive)
{
    stream->addViewerDelegate(&first);
    std::chrono::nanoseconds handingOver{0};
    int const frames = 20;
    for (int i = 0; i < frames; ++i) {
        auto const before = threadTime();
        arrive(frame);
        // Just the hand-over is counted. The pumping that follows is left out of the sum, but is
        // needed so that the next frame is not dropped.
        handingOver += threadTime() - before;
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return !stream->isDecodingFrame(); }));
    }
    EXPECT_EQ(first.events.count("frame"), frames);

    CJ2KExpand decoder;
    CDibCocoa picture;
    // The first decoding is not timed. It takes the one-time costs, such as first allocations, so
    // that the second gives a fair and rather strict measure.
    ASSERT_TRUE(decoder.ReadInput(frame.data(), int(frame.size())) && decoder.Expand(&picture));
    auto const before = threadTime();
    ASSERT_TRUE(decoder.ReadInput(frame.data(), int(frame.size())) && decoder.Expand(&picture));
    // The sum of all 20 hand-overs is compared with a single decoding. Were even one frame decoded
    // on this thread, the sum would be about as large and the check would fail.
    EXPECT_LT(handingOver, threadTime() - before);
}

TEST_F(WebcamViewStream, StatesReachEveryDelegateInOrder)
{
    stream->addViewerDelegate(&first);
    NyxSharedPtr<KALOWebcamViewerObserver> const observer = stream->observer();
    observer->OnConnectionStateChanged(6);
    // 256 is 0x100, whose low byte is 0, so the viewer hears "super 0" although the value itself
    // is not zero.
    observer->OnUpdateSuperState(256);  // only the low byte counts
    observer->OnUpdateSuperState(1);
    observer->OnUpdateP2PStatus(2);
    // Leaves no entry in the expected list: the viewer hears of an end from the disconnect, with
    // its code 15.
    observer->OnViewerConnectFailed(3);
    observer->OnDisconnect(15);
    EXPECT_EQ(first.events, QStringList({"state 6", "super 0", "super 1", "p2p 2", "ended 15"}));
}

TEST_F(WebcamViewStream, AnObserverOutlivingItsStreamReportsNowhere)
{
    // This pointer keeps the observer alive after the stream is gone, as a service with a callback
    // under way would. Both calls below must then find no stream to report to; the test passes if
    // they simply return.
    NyxSharedPtr<KALOWebcamViewerObserver> const observer = stream->observer();
    stream.reset();
    observer->OnConnectionStateChanged(6);
    observer->OnReceiveImage(frame.data(), int(frame.size()), 1, 0);
}

TEST_F(WebcamViewStream, AStreamGoneWhileItsFrameIsDecodedTellsNoOne)
{
    stream->addViewerDelegate(&first);
    arrive(frame);
    stream.reset(); // waits for the worker, whose report may be on its way
    bool later = false;
    // A marker posted after the stream has gone. When it has run, a report the worker queued
    // earlier has had its turn as well, so an empty list means it was really discarded and not
    // just late.
    appframe::performOnMainThread([&] { later = true; });
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return later; }));
    EXPECT_TRUE(first.events.isEmpty());
}

// ---- the broadcast observer

TEST(WebcamBroadcastObserver, TheServicesRatesReachTheEngine)
{
    // The observer is built without being told of an engine and reports to the shared one, so the
    // test has to look there.
    PrlWebcamManager& engine = PrlWebcamManager::sharedManager();
    QStringList posted;
    appframe::NotificationCenter::defaultCenter().addObserver(&posted, kWebcamFrameRateChanged, {},
                                                              [&](appframe::Notification const& n) { posted << n.name; });
    PrlWebcamBroadcastObserver observer;
    observer.OnBroadcastRateChanged(15.0, 1500.0);
    observer.OnViewerCountChanged(3);
    appframe::NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(engine.frameRate(), 15.0);
    EXPECT_EQ(engine.dataRate(), 1500.0);
    // Frame rate and data rate changed in one call, and that makes one notification. The viewer
    // count adds none of this name.
    EXPECT_EQ(posted, QStringList{kWebcamFrameRateChanged});
    // The shared engine lives on after the test, so its idle rate and viewer count are put back
    // for whichever test runs next.
    engine.setFrameRate(float(PrlWebcamManager::kPrlWebcamManagerIdleFrameRate), 0.0f);
    engine.setViewerCount(0);
}

// ---- sessions

TEST(WebcamSessions, OneSessionPerPairOfIdentityAndContact)
{
    PrlWebcamSessionController sessions;
    // The application's one shared account. Its current user is set here and cleared at the end,
    // so that later tests do not inherit "me".
    PrlAppUser& account = PrlAppUser::currentAppUser();
    PrlUserPtr const me = contact("me");
    account.setCurrentUser(me);
    auto const session = sessions.getSessionAs(me, contact("bob"));
    // Newly made users with the same IDs find the same session, so the pair is told apart by who
    // the users are, not by which objects stand for them.
    EXPECT_EQ(sessions.getSessionAs(contact("me"), contact("bob")), session);
    // A null identity stands for the account's current user, here "me", and leads to the session
    // already open.
    EXPECT_EQ(sessions.getSessionAs(nullptr, contact("bob")), session);
    auto const other = sessions.getSessionAs(contact("me2"), contact("bob"));
    EXPECT_NE(other, session);
    // Five requests would have been too many sessions; the pairs me with bob and me2 with bob make
    // two.
    EXPECT_EQ(sessions.sessions().size(), 2);
    sessions.removeSession(session.get());
    // The local pointer still holds the removed session, so a new one cannot get its address and
    // the two are bound to differ.
    EXPECT_NE(sessions.getSessionAs(me, contact("bob")), session);
    account.setCurrentUser(nullptr);
}
