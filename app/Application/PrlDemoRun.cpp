#include "app/Application/PrlDemoRun.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QEvent>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>

#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/Application/PrlFriendListHost.h"
#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Conversations/Views/PrlDiscussionView.h"
#include "app/FileTransfer/PrlFileTransferController.h"
#include "app/MediaCalls/PrlAudioDevicesController.h"
#include "app/MediaCalls/PrlMediaKitSession.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"
#include "app/MediaCalls/Windows/PrlMediaWindowsController.h"
#include "mediakit/OrvMediaCall.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Services/PrlURLController.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "app/Webcam/PrlWebcamImageView.h"
#include "app/Webcam/PrlWebcamListManager.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamSession.h"
#include "app/Webcam/PrlWebcamWarningController.h"
#include "app/Webcam/PrlWebcamWindowController.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Panels.h"

namespace {

// The friend list fills with presence just after the sign-in; the step waits that long for it.
constexpr int settleMilliseconds = 1000;
// A step's last change is drawn before its picture is taken.
constexpr int drawMilliseconds = 500;
// A step that has not ended by then has failed, and the road goes on.
constexpr std::chrono::seconds stepLimit{4};
// The speaker's level (0 to 1) from which the friend's echo counts as heard.
constexpr float echoLevel = 0.05f;
// A headless run without a time limit of its own still ends.
constexpr std::chrono::seconds headlessLimit{120};
// The demo friend who shares a webcam, and the pictures its window draws before the step ends.
constexpr char const* webcamFriend = "wanderer";
constexpr int webcamFrames = 3;

// Tells, with their count so far, of the pictures a view draws: each paint of a picture other than
// the last one told of. It lives as long as the view.
void countDrawnPictures(PrlNSImageView& view, std::function<void(int)> drawn)
{
    class Counter : public QObject {
    public:
        Counter(PrlNSImageView& view, std::function<void(int)> drawn)
            : QObject(&view), m_view(view), m_drawn(std::move(drawn)), m_last(view.image().cacheKey())
        {
            view.installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && m_view.image().cacheKey() != m_last) {
                m_last = m_view.image().cacheKey();
                m_drawn(++m_count);
            }
            return false;
        }

    private:
        PrlNSImageView& m_view;
        std::function<void(int)> const m_drawn;
        qint64 m_last;
        int m_count = 0;
    };
    new Counter(view, std::move(drawn));
}

// Tells, with their count so far, of the pictures of the own camera while the broadcast goes to
// the viewer: each of them is coded and sent.
class SentPictures : public QObject, public WebcamBroadcastViewDelegate {
public:
    SentPictures(QObject& owner, PrlUserPtr viewer, std::function<void(int)> sent)
        : QObject(&owner), m_viewer(std::move(viewer)), m_sent(std::move(sent))
    {
    }
    void broadcasterVideoFrame(PrlWebcamManager& broadcaster, QImage const&) override
    {
        if (broadcaster.isBroadcastingToPeer(m_viewer))
            m_sent(++m_count);
    }

private:
    PrlUserPtr const m_viewer;
    std::function<void(int)> const m_sent;
    int m_count = 0;
};

// The file sent to the friend: some lines of text, enough for the transfers to show progress.
QByteArray demoFileContent()
{
    QByteArray content;
    for (int line = 1; line <= 2000; ++line)
        content += "Line " + QByteArray::number(line) + " of the file that Parlane's demo run sends.\n";
    return content;
}

} // namespace

bool PrlDemoRun::isHeadless(PrlDemoOptions const& options)
{
    return options.quitAfter || (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

PrlDemoRun::PrlDemoRun(PrlDemoOptions options, PrlFriendListHost& friendList, PrlDiscussionWindowsController& views)
    : m_options(std::move(options)), m_headless(isHeadless(m_options)), m_friendList(friendList), m_views(views)
{
    auto& center = appframe::NotificationCenter::defaultCenter();
    center.addObserver(this, kPrlNetworkLoginSucceeded, {}, [this](auto const&) { signedIn(); });
    for (QString const& failure : {kPrlNetworkLoginFailed, kPrlNetworkConnectionFailed})
        center.addObserver(this, failure, {}, [this](auto const&) {
            if (m_account.isEmpty() && m_headless)
                finish();
        });
    if (m_headless) {
        std::chrono::seconds const limit = m_options.quitAfter ? std::chrono::seconds(*m_options.quitAfter) : headlessLimit;
        QTimer::singleShot(limit, this, [this] { finish(); });
    }
}

PrlDemoRun::~PrlDemoRun() { appframe::NotificationCenter::defaultCenter().removeObserver(this); }

QString PrlDemoRun::signedInAccount() const
{
    PrlUserPtr const user = PrlAppUser::currentAppUser().primaryUser();
    return user ? user->userID() : QString();
}

std::array<PrlDemoRun::Step, 5> const PrlDemoRun::road{{
    {nullptr, &PrlDemoRun::sendMessage, "conversation.png"},
    {"file", &PrlDemoRun::exchangeFile, "file-transfers.png"},
    {"webcam", &PrlDemoRun::viewWebcam, "webcam.png"},
    {"call", &PrlDemoRun::placeCall, "call.png"},
    {"conference", &PrlDemoRun::holdConference, "conference.png"},
}};

void PrlDemoRun::signedIn()
{
    m_account = signedInAccount();
    if (m_roadStarted)
        return;
    m_roadStarted = true;
    QTimer::singleShot(settleMilliseconds, this, [this] {
        if (m_options.hasDemoMessage())
            startStep(0);
        else
            finishOrWait();
    });
}

void PrlDemoRun::startStep(std::size_t index)
{
    if (m_finished)
        return;
    if (index == road.size()) {
        m_step = noStep;
        finishOrWait();
        return;
    }
    m_step = index;
    QTimer::singleShot(stepLimit, this, [this, index] {
        if (m_step == index)
            stepReport(m_results[index].value, Outcome::Failed);
    });
    (this->*road[index].start)();
}

void PrlDemoRun::stepReport(QString const& value, Outcome outcome, QWidget* window)
{
    if (m_step == noStep)
        return;
    StepResult& result = m_results[m_step];
    result.value = value;
    result.outcome = outcome;
    if (window)
        result.window = window;
    if (outcome == Outcome::Pending)
        return;
    std::size_t const next = m_step + 1;
    m_step = noStep;  // between steps, no report reaches either
    QTimer::singleShot(result.window ? drawMilliseconds : 0, this, [this, next] {
        StepResult const& ended = m_results[next - 1];
        if (ended.window && !m_options.snapshotDir.isEmpty() && QDir().mkpath(m_options.snapshotDir))
            m_snapshots += appframe::saveSnapshot(ended.window, QDir(m_options.snapshotDir).filePath(QString::fromLatin1(road[next - 1].snapshot)));
        if (std::function<void()> const after = std::exchange(m_afterSnapshot, nullptr))
            after();
        startStep(next);
    });
}

// Headless, the run ends with the road; else the program goes on as the user's.
void PrlDemoRun::finishOrWait()
{
    m_snapshots += writeSnapshots();
    if (m_headless)
        finish();
}

// ---- the message: the conversation opened through the link, its text sent through the input's
// send action, until the friend answers.

void PrlDemoRun::sendMessage()
{
    m_results[0].value = QStringLiteral("sent=0 received=0");
    QString const link = QStringLiteral("kalor:im?to=%1&msg=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_options.demoFriend)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(m_options.demoText)));
    PrlURLController::sharedController().receiveURL(link);
    PrlUserPtr const peer = PrlUserController::sharedController().userWithID(m_options.demoFriend, 0);
    PrlConversationPtr const conversation = PrlConversationController::sharedController().latestConversationWithUser(peer);
    PrlDiscussionView* const view = conversation ? m_views.viewForDiscussion(conversation, false) : nullptr;
    if (!view) {
        std::fprintf(stderr, "Parlane: the conversation with %s did not open\n", qPrintable(m_options.demoFriend));
        stepReport(m_results[0].value, Outcome::Failed);
        return;
    }
    m_conversation = conversation;
    stepReport(m_results[0].value, Outcome::Pending, windowOf(conversation));
    connect(conversation.get(), &PrlDiscussion::historyChanged, this, [this] { messageHistoryChanged(); });
    view->tryToPerform("sendCurrentMessage:", nullptr);
    messageHistoryChanged();
}

void PrlDemoRun::messageHistoryChanged()
{
    std::shared_ptr<PrlDiscussion> const conversation = m_conversation.lock();
    if (!conversation)
        return;
    PrlUserPtr const peer = PrlConversationController::sharedController().targetUser(conversation.get());
    int sent = 0, received = 0;
    for (PrlDiscussionMessagePtr const& message : conversation->messages()) {
        if (!message->sender())
            continue;
        if (message->sender() == peer)
            ++received;
        else
            ++sent;
    }
    m_sent = sent;
    m_received = received;
    QString const value = QStringLiteral("sent=%1 received=%2").arg(sent).arg(received);
    if (m_step == 0)
        stepReport(value, received > 0 && sent > 0 ? Outcome::Succeeded : Outcome::Pending);
}

// ---- the file: a small file offered to the friend as Send File offers it, until the friend has
// taken it and offered it back, and the user has accepted that offer into the download folder.

void PrlDemoRun::exchangeFile()
{
    QString const notSent = QStringLiteral("not-sent");
    PrlUserPtr const peer = PrlUserController::sharedController().userWithID(m_options.demoFriend, 0);
    if (!peer || !peer->isOnline()) {  // the offer would wait for the friend to sign in
        stepReport(QStringLiteral("offline"), Outcome::Failed);
        return;
    }
    std::shared_ptr<PrlDiscussion> const conversation = m_conversation.lock();
    m_fileFolder = std::make_unique<QTemporaryDir>();
    m_sentFile = m_fileFolder->isValid() ? m_fileFolder->filePath(QStringLiteral("Parlane demo file.txt")) : QString();
    QByteArray const content = demoFileContent();
    QFile file(m_sentFile);
    if (!conversation || m_sentFile.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        stepReport(notSent, Outcome::Failed);
        return;
    }
    file.close();
    connect(&PrlFileTransferController::sharedController(), &PrlFileTransferController::transfersChanged, this,
            [this] { fileTransfersChanged(); });
    connect(conversation.get(), &PrlDiscussion::notifierAdded, this, [this](PrlNotifierPtr const& notifier) { fileOffered(notifier); });
    stepReport(notSent, Outcome::Pending);
    if (!conversation->sendFiles({m_sentFile}))
        stepReport(notSent, Outcome::Failed);
}

// The friend's offer: the user presses its Accept (from the run loop, as a click would), and in
// the panel that asks where to save it chooses the download folder.
void PrlDemoRun::fileOffered(PrlNotifierPtr const& notifier)
{
    if (m_step != fileStep || !notifier || notifier->defaultAction() != "acceptFileTransfer:")
        return;
    QString const downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty() || !QDir().mkpath(downloads)) {
        stepReport(m_results[fileStep].value, Outcome::Failed);
        return;
    }
    QTimer::singleShot(0, this, [this, weak = std::weak_ptr<PrlNotifier>(notifier), downloads] {
        PrlNotifierPtr const offer = weak.lock();
        if (!offer || m_step != fileStep)
            return;
        QTimer::singleShot(0, this, [downloads] { chooseFolderInOpenPanel(downloads); });  // within the panel's own loop
        offer->doDefaultAction();
    });
}

void PrlDemoRun::chooseFolderInOpenPanel(QString const& folder)
{
    auto* const panel = qobject_cast<appframe::OpenPanel*>(QApplication::activeModalWidget());
    if (!panel)
        return;
    panel->setDirectory(folder);
    static_cast<QDialog*>(panel)->accept();  // the panel's OK button (the panel's own accept is not public)
}

// The rows of the File Transfers window: the file sent, then the copy received, complete, with
// the bytes sent.
void PrlDemoRun::fileTransfersChanged()
{
    if (m_step != fileStep)
        return;
    PrlFileTransferController const& transfers = PrlFileTransferController::sharedController();
    std::shared_ptr<PrlFileTransferItem> sent, received;
    for (std::shared_ptr<PrlFileTransferItem> const& item : transfers.tasks()) {
        if (item->hasLocalSender() && item->path() == m_sentFile)
            sent = item;
        else if (!item->hasLocalSender())
            received = item;
    }
    QWidget* const window = transfers.window();
    if (!sent || !sent->complete()) {
        stepReport(QStringLiteral("not-sent"), sent && sent->aborted() ? Outcome::Failed : Outcome::Pending, window);
        return;
    }
    if (!received || !received->complete()) {
        stepReport(QStringLiteral("sent,not-received"), received && received->aborted() ? Outcome::Failed : Outcome::Pending, window);
        return;
    }
    auto const bytesOf = [](QString const& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    bool const same = QFileInfo(received->path()).size() == QFileInfo(m_sentFile).size() &&
                      bytesOf(received->path()) == bytesOf(m_sentFile);
    stepReport(same ? QStringLiteral("sent,received") : QStringLiteral("sent,received-changed"),
               same ? Outcome::Succeeded : Outcome::Failed, window);
}

// ---- the webcam: the demo friend who shares one watched as View Webcam… does, until its window
// has drawn a few of the frames; then the friend invited to view the user's webcam as Invite to
// View My Webcam does, until it views it. The window and the broadcast end once the picture is
// taken.

// The warning before the first webcam viewed, and before the first broadcast, of a run is modal:
// dismissed, as the user would, from within its session.
void PrlDemoRun::dismissWebcamWarningWhenShown()
{
    QTimer::singleShot(0, this, [] {
        PrlWebcamWarningController& warning = PrlWebcamWarningController::sharedController();
        if (appframe::Application::shared().modalWindow() == warning.window() && warning.dismissButton)
            warning.dismissButton->click();
    });
}

void PrlDemoRun::viewWebcam()
{
    PrlUserPtr const peer = PrlUserController::sharedController().userWithID(QString::fromLatin1(webcamFriend), 0);
    PrlWebcamEngine* const engine = PrlWebcamEngine::shared();
    if (!engine || !peer || !peer->isCapableOf(PrlUser::WEBCAM)) {
        stepReport(QStringLiteral("not-offered"), Outcome::Failed);
        return;
    }
    dismissWebcamWarningWhenShown();
    engine->viewWebcamOf(PrlAppUser::currentAppUser().currentUser(), peer);
    std::shared_ptr<PrlWebcamSession> const session = PrlWebcamSessionController::sharedController().getSessionAs(nullptr, peer);
    PrlWebcamWindowController* const window = session->primaryWindowController();
    if (m_step != webcamStep)  // the warning's session outlasted the step
        return;
    if (!window || !window->videoView()) {
        stepReport(QStringLiteral("not-opened"), Outcome::Failed);
        return;
    }
    m_afterSnapshot = [window = QPointer<PrlWebcamWindowController>(window)] {
        if (window)
            window->close();
    };
    stepReport(QStringLiteral("frames:0"), Outcome::Pending, window->window());
    countDrawnPictures(*window->videoView(), [this](int drawn) {
        if (m_step != webcamStep || m_webcamFrames >= webcamFrames)
            return;
        m_webcamFrames = drawn;
        stepReport(QStringLiteral("frames:%1").arg(drawn), Outcome::Pending);
        if (drawn == webcamFrames)
            inviteToViewMyWebcam();
    });
}

// The own camera is the first the program finds: the machine's, else the profile's virtual one.
void PrlDemoRun::inviteToViewMyWebcam()
{
    QString const viewed = m_results[webcamStep].value;
    PrlUserPtr const peer = PrlUserController::sharedController().userWithID(m_options.demoFriend, 0);
    QStringList const cameras = PrlWebcamListManager::sharedWebcamListManager().availableWebcams();
    if (cameras.isEmpty() || !peer) {
        stepReport(viewed + QStringLiteral(",no-camera"), Outcome::CannotRun);
        return;
    }
    if (!peer->isOnline()) {  // no one to accept the invitation
        stepReport(viewed + QStringLiteral(",friend-offline"), Outcome::Failed);
        return;
    }
    QString const camera = cameras.first().startsWith(QLatin1String("Test pattern")) ? QStringLiteral(",virtual-camera") : QString();
    PrlWebcamManager& engine = PrlWebcamManager::sharedManager();
    auto* const sent = new SentPictures(*this, peer, [this, reached = viewed + QStringLiteral(",sent:%1") + camera](int count) {
        if (m_step == webcamStep)
            stepReport(reached.arg(count), count >= webcamFrames ? Outcome::Succeeded : Outcome::Pending);
    });
    m_afterSnapshot = [closeWindow = std::move(m_afterSnapshot), &engine, peer, sent = QPointer<SentPictures>(sent)] {
        closeWindow();
        engine.removeBroadcastViewDelegateForUser(peer);
        delete sent;
        engine.stopBroadcasting();
    };
    // Once the friend views the broadcast, each picture of the camera goes to it.
    auto const viewerAdded = [this, &engine, peer, sent](appframe::Notification const& posted) {
        PrlUserPtr const viewer = posted.object.value<PrlUserPtr>();
        if (m_step == webcamStep && viewer && viewer->isEqual(*peer))
            engine.addBroadcastViewDelegate(sent, peer);
    };
    appframe::NotificationCenter::defaultCenter().addObserver(this, kWebcamBroadcastViewerAdded, {}, viewerAdded);
    stepReport(viewed + QStringLiteral(",inviting") + camera, Outcome::Pending);
    dismissWebcamWarningWhenShown();
    if (engine.startBroadcastingAs(PrlAppUser::currentAppUser().currentUser(), peer) != 0)
        stepReport(viewed + QStringLiteral(",not-broadcast") + camera, Outcome::Failed);
}

// ---- the call: the friend called as Start Voice Conversation does, until it answers and its echo
// of the microphone reaches the speaker; then hung up from the call window, as the user would.

void PrlDemoRun::placeCall()
{
    PrlUserPtr const peer = PrlUserController::sharedController().userWithID(m_options.demoFriend, 0);
    if (!PrlCalls::shared() || !PrlMediaKitSession::shared() || !peer) {
        stepReport(QStringLiteral("no-voice-service"), Outcome::CannotRun);
        return;
    }
    m_callSound = chooseVirtualSoundWhereNoneIs() ? QStringLiteral(",virtual-sound") : QString();
    auto& center = appframe::NotificationCenter::defaultCenter();
    center.addObserver(this, PrlMediaCallDidStart, {}, [this](appframe::Notification const& posted) {
        callAnswered(posted.object.value<OrvMediaCallPtr>());
    });
    center.addObserver(this, PrlMediaCallDidEnd, {}, [this](appframe::Notification const&) {
        if (m_step != callStep)
            return;
        QString const reached = m_results[callStep].value;
        if (m_callEchoed)
            stepReport(reached, Outcome::Succeeded);
        else
            stepReport(reached == QLatin1String("calling") ? QStringLiteral("not-answered") : reached + QStringLiteral(",not-echoed"),
                       Outcome::Failed);
    });
    stepReport(QStringLiteral("calling"), Outcome::Pending);
    PrlCalls::shared()->callWithTargetIdentity(peer->identity(), true);
}

void PrlDemoRun::callAnswered(OrvMediaCallPtr const& call)
{
    if (m_step != callStep || !call)
        return;
    PrlMediaConversationWindowController* const window = callWindow(*call).first;
    stepReport(QStringLiteral("answered") + m_callSound, Outcome::Pending, window ? window->window() : nullptr);
    connect(call.get(), &OrvMediaCall::speakerLevelChanged, this, [this, weak = std::weak_ptr<OrvMediaCall>(call)] {
        OrvMediaCallPtr const heard = weak.lock();
        if (m_callEchoed || m_step != callStep || !heard || heard->speakerLevel() < echoLevel)
            return;
        m_callEchoed = true;
        stepReport(QStringLiteral("answered,echoed") + m_callSound, Outcome::Pending);
        if (PrlMediaConversationView* const view = callWindow(*heard).second)
            view->tryToPerform("endCall:", nullptr);
    });
}

// Where the machine has no sound device (no sound server, no card), the call's sound goes through
// the demo profile's virtual ones, chosen as the Calling preferences choose a device: a steady tone
// for the microphone, a WAVE file for the speaker. The device layer may have made them the
// defaults already. Whether the call's sound goes through a virtual device.
bool PrlDemoRun::chooseVirtualSoundWhereNoneIs()
{
    PrlAudioDevicesController& devices = PrlAudioDevicesController::sharedController();
    auto const isVirtual = [](OrvMediaDevicePtr const& device) { return device && device->deviceModelUID() == QLatin1String("virtual"); };
    if (devices.currentAudioInputDevice() && devices.currentAudioOutputDevice())
        return isVirtual(devices.currentAudioInputDevice()) || isVirtual(devices.currentAudioOutputDevice());
    auto const virtualOf = [&](OrvMediaDevices const& listed) -> OrvMediaDevicePtr {
        auto const found = std::find_if(listed.begin(), listed.end(), isVirtual);
        return found == listed.end() ? nullptr : *found;
    };
    OrvMediaDevicePtr const microphone = virtualOf(devices.inputDevices()), speaker = virtualOf(devices.outputDevices());
    if (!microphone || !speaker)
        return false;
    auto const stored = [](OrvMediaDevicePtr const& device) {
        return QVariantMap{{QStringLiteral("uid"), device->deviceUID()}, {QStringLiteral("muid"), device->deviceModelUID()}};
    };
    PrlPreferences& preferences = PrlAppUser::currentAppUser().preferences();
    preferences.setAudioInputDevice(stored(microphone));
    preferences.setAudioOutputDevice(stored(speaker));
    devices.synchronize();
    return true;
}

std::pair<PrlMediaConversationWindowController*, PrlMediaConversationView*> PrlDemoRun::callWindow(OrvMediaCall const& call)
{
    for (PrlMediaConversationWindowController* const window : PrlMediaWindowsController::defaultWindowsController().mediaWindows())
        for (PrlMediaConversationView* const view : window->mediaViews())
            if (view->call().get() == &call)
                return {window, view};
    return {};
}

// ---- the conference: every friend online invited, a line said once the friend has joined,
// until the friend repeats it.

void PrlDemoRun::holdConference()
{
    QList<PrlUserPtr> invitees;
    for (PrlUserPtr const& user : PrlUserController::sharedController().allFriends())
        if (user->isOnline())
            invitees << user;
    PrlUserPtr const self = PrlAppUser::currentAppUser().primaryUser();
    PrlConferencePtr const conference = PrlConferenceController::sharedController().createConferenceByInvitingUsers(
        invitees, PrlConferenceController::defaultTopic(), self);
    if (!conference) {
        stepReport(QStringLiteral("not-hosted"), Outcome::Failed);
        return;
    }
    if (PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared()) {
        windows->showDiscussion(*conference);
        windows->updateWindowTitleForDiscussion(*conference);
    }
    m_conference = conference;
    stepReport(QStringLiteral("invited"), Outcome::Pending, windowOf(conference));
    connect(conference.get(), &PrlDiscussion::participantsChanged, this, [this] { conferenceChanged(); });
    connect(conference.get(), &PrlDiscussion::historyChanged, this, [this] { conferenceChanged(); });
    conferenceChanged();
}

void PrlDemoRun::conferenceChanged()
{
    std::shared_ptr<PrlDiscussion> const conference = m_conference.lock();
    if (!conference || m_step != road.size() - 1)
        return;
    PrlUserPtr const peer = PrlUserController::sharedController().userWithID(m_options.demoFriend, 0);
    if (!conference->participants().contains(peer))
        return;
    bool said = false, repeated = false;
    for (PrlDiscussionMessagePtr const& message : conference->messages())
        if (message->sender() && message->plainText().contains(m_options.demoText))  // a received line keeps its formatting
            (message->sender() == peer ? repeated : said) = true;
    if (repeated) {
        stepReport(QStringLiteral("joined"), Outcome::Succeeded);
    } else if (!said && !m_conferenceLineSent) {
        m_conferenceLineSent = true;
        stepReport(QStringLiteral("joined"), Outcome::Pending);
        if (PrlDiscussionView* const view = m_views.viewForDiscussion(conference, false)) {
            view->setTextInputString(m_options.demoText);
            view->sendCurrentMessage();
        }
    }
}

QWidget* PrlDemoRun::windowOf(std::shared_ptr<PrlDiscussion> const& discussion) const
{
    PrlDiscussionView* const view = discussion ? m_views.viewForDiscussion(discussion, false) : nullptr;
    return view && view->windowController() ? view->windowController()->window() : nullptr;
}

int PrlDemoRun::writeSnapshots()
{
    m_snapshotsTaken = true;
    if (m_options.snapshotDir.isEmpty() || !QDir().mkpath(m_options.snapshotDir))
        return 0;
    QWidget* const list = m_friendList.window();
    return list ? appframe::saveSnapshot(list, QDir(m_options.snapshotDir).filePath(QStringLiteral("friend-list.png"))) : 0;
}

bool PrlDemoRun::succeeded() const
{
    if (m_account.isEmpty())
        return false;
    if (!m_options.hasDemoMessage())
        return true;
    return std::all_of(m_results.begin(), m_results.end(), [](StepResult const& result) {
        return result.outcome == Outcome::Succeeded || result.outcome == Outcome::CannotRun;
    });
}

QString PrlDemoRun::summary() const
{
    QList<PrlUserPtr> const friends = PrlUserController::sharedController().allFriends();
    qsizetype const online = std::count_if(friends.begin(), friends.end(), [](PrlUserPtr const& user) { return user->isOnline(); });
    QString steps = QStringLiteral("sent=%1 received=%2").arg(m_sent).arg(m_received);
    for (std::size_t i = 0; i < road.size(); ++i)
        if (road[i].field)
            steps += QStringLiteral(" %1=%2").arg(QString::fromLatin1(road[i].field),
                                                  m_results[i].value.isEmpty() ? QStringLiteral("none") : m_results[i].value);
    return QStringLiteral("parlane run: signed-in=%1 friends-online=%2/%3 %4 screenshots=%5 dir=%6")
        .arg(m_account.isEmpty() ? QStringLiteral("none") : m_account)
        .arg(online)
        .arg(friends.size())
        .arg(steps)
        .arg(m_snapshots)
        .arg(m_options.snapshotDir.isEmpty() ? QStringLiteral("none") : m_options.snapshotDir);
}

// Headless, or at the time limit: the pictures as they are, the line, and quit.
void PrlDemoRun::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_snapshotsTaken)
        m_snapshots += writeSnapshots();
    std::printf("%s\n", qPrintable(summary()));
    std::fflush(stdout);
    // A call window would ask whether to quit (a call that failed keeps its window with the error).
    for (PrlMediaConversationWindowController* const window : PrlMediaWindowsController::defaultWindowsController().mediaWindows())
        window->closeWithoutAsking();
    appframe::Application::shared().terminateNow();  // a run asks nothing, about calls neither
}
