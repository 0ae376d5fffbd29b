#pragma once
// A run that shows the program working and says how it went. Given a friend and a text, once
// signed in it walks a road of steps with that friend, one after the other, each within a time of
// its own, each ending in a picture of its window:
//   message     the conversation opened through the "im" link, the text sent as the user would,
//               until the answer comes (conversation.png)
//   file        a small file offered to the friend as Send File offers it, until the friend has
//               taken it and offered it back, and the user has accepted it into the download
//               folder, the same bytes: "sent,received" (file-transfers.png); "offline" for a
//               friend offline, whom the offer would wait for
//   webcam      the wanderer's webcam viewed as View Webcam… does, until its window has drawn three
//               frames; then the friend invited to view the user's webcam, until it does:
//               "frames:N,sent" (webcam.png), ",virtual-camera" after it when the camera is the
//               profile's virtual one; the window and the broadcast end after the picture
//   call        the friend called, until it answers and its echo of the microphone is heard, then
//               hung up from the call window: "answered,echoed" (call.png); where the machine has
//               no sound device, through the profile's virtual ones: "answered,echoed,virtual-sound"
//   conference  the friends online invited to a new conference, a line said there once the
//               friend has joined, until the friend repeats it (conference.png)
// A step that cannot run here says so in its field and does not count as failed; a step that
// does not end within its time has failed, and the road goes on. A picture of the
// friend list is taken too. Headless (no display, or a time limit given) it quits after the road,
// or when the time (120 s unless given) runs out, printing one line:
//   parlane run: signed-in=ACCOUNT friends-online=N/M sent=S received=R file=… webcam=… call=…
//                conference=… screenshots=K dir=DIR
// and the program's status is 0 only when it signed in and every step that could run succeeded.

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class PrlFriendListHost;
class PrlDiscussionWindowsController;
class PrlDiscussion;
class PrlNotifier;
class QTemporaryDir;
class QWidget;
class OrvMediaCall;
class PrlMediaConversationView;
class PrlMediaConversationWindowController;

// The options of such a run, as the command line gives them (PrlLaunchOptions reads and checks
// them).
struct PrlDemoOptions {
    QString snapshotDir;             // --snapshot-dir DIR, absolute
    std::optional<int> quitAfter;    // --quit-after SECONDS
    QString demoFriend, demoText;    // --demo-message FRIEND:TEXT

    bool hasDemoMessage() const { return !demoFriend.isEmpty(); }
    // Whether any of them is given: a run without them is an ordinary one.
    bool isActive() const { return !snapshotDir.isEmpty() || quitAfter || hasDemoMessage(); }
};

class PrlDemoRun : public QObject {
public:
    // Headless: neither DISPLAY nor WAYLAND_DISPLAY is set, or a time limit is given.
    static bool isHeadless(PrlDemoOptions const& options);

    PrlDemoRun(PrlDemoOptions options, PrlFriendListHost& friendList, PrlDiscussionWindowsController& views);
    ~PrlDemoRun() override;

    // 0 when signed in and every step that could run succeeded; else 1.
    int exitStatus() const { return succeeded() ? 0 : 1; }
    QString summary() const;

private:
    enum class Outcome { Pending, Succeeded, Failed, CannotRun };
    // One step of the road: its field in the summary line (none: the step words its own), how it
    // starts, its picture. A step ends through stepReport with a final outcome, or at its time.
    struct Step {
        char const* field;
        void (PrlDemoRun::*start)();
        char const* snapshot;
    };
    struct StepResult {
        QString value;
        Outcome outcome = Outcome::Pending;
        QPointer<QWidget> window;  // what its picture shows
    };
    static std::array<Step, 5> const road;

    void signedIn();
    void startStep(std::size_t index);
    // The current step's value and outcome so far; a final outcome ends it and starts the next.
    void stepReport(QString const& value, Outcome outcome, QWidget* window = nullptr);
    void finishOrWait();

    void sendMessage();
    void messageHistoryChanged();
    void exchangeFile();
    void fileOffered(std::shared_ptr<PrlNotifier> const& notifier);
    void fileTransfersChanged();
    static void chooseFolderInOpenPanel(QString const& folder);
    void dismissWebcamWarningWhenShown();
    void viewWebcam();
    void inviteToViewMyWebcam();
    void placeCall();
    void callAnswered(std::shared_ptr<OrvMediaCall> const& call);
    static bool chooseVirtualSoundWhereNoneIs();
    // The call's window and its view there, or nulls.
    static std::pair<PrlMediaConversationWindowController*, PrlMediaConversationView*> callWindow(OrvMediaCall const& call);
    void holdConference();
    void conferenceChanged();
    QWidget* windowOf(std::shared_ptr<PrlDiscussion> const& discussion) const;

    int writeSnapshots();
    void finish();
    bool succeeded() const;
    QString signedInAccount() const;

    PrlDemoOptions const m_options;
    bool const m_headless;
    PrlFriendListHost& m_friendList;
    PrlDiscussionWindowsController& m_views;
    std::weak_ptr<PrlDiscussion> m_conversation;
    std::weak_ptr<PrlDiscussion> m_conference;
    QString m_account;  // empty until signed in
    int m_sent = 0;
    int m_received = 0;
    std::array<StepResult, road.size()> m_results;
    static constexpr std::size_t noStep = SIZE_MAX;
    static constexpr std::size_t fileStep = 1;
    static constexpr std::size_t webcamStep = 2;
    static constexpr std::size_t callStep = 3;
    std::size_t m_step = noStep;  // the step under way
    int m_snapshots = 0;
    bool m_roadStarted = false;
    bool m_conferenceLineSent = false;
    std::unique_ptr<QTemporaryDir> m_fileFolder;  // where the file sent lives, for the run
    QString m_sentFile;
    bool m_callEchoed = false;
    int m_webcamFrames = 0;  // drawn in the webcam window
    QString m_callSound;  // ",virtual-sound" when the call's sound goes through the virtual devices
    std::function<void()> m_afterSnapshot;  // what the step that ended does once its picture is taken
    bool m_snapshotsTaken = false;
    bool m_finished = false;
};
