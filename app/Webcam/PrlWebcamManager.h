#pragma once
// The webcam engine: one per process. It broadcasts the user's camera under one of his identities
// (to the contacts he invites, or shared with everybody he permits), keeps the invitations and
// the contacts who watch, answers view requests from the preferences or by asking the user, puts
// the webcam status in place while a broadcast runs, and opens and closes the view streams of the
// contacts the user watches. The protocol work is the webcam service's, held by the protocol
// service wrapper; with no wrapper every operation that needs the service does nothing.
//
// The frame half: the camera delivers each frame on the main thread; the frame goes to the
// preview delegates and, while sending is enabled, to the compression thread, which codes it as
// JPEG 2000 within the service's byte budget; the main thread then sends the coded bytes. The
// condition lock hands the frame buffer over: 1 while a frame waits for the coder, 0 otherwise.
//
// Everything but the compression thread runs on the main thread.

#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Users/PrlStatus.h"
#include "app/Users/PrlUser.h"
#include "app/Webcam/PrlConditionLock.h"
#include "app/Webcam/PrlWebcamWarningController.h"
#include "kalo/Modules/WebCam/KALOWebcamService.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class CDib;
class CJ2KCompress;
class PrlAppUser;
class PrlPreferences;
class PrlService;
class PrlVideoMungController;
class PrlWebcamManager;
class PrlWebcamViewStream;
class PrlWebcamViewerDelegate;

extern QString const kWebcamStartedNotification;
extern QString const kWebcamStoppedNotification;
extern QString const kWebcamPauseChanged;
extern QString const kWebcamSuperModeChanged;
extern QString const kWebcamP2PStatusChanged;
extern QString const kWebcamFrameRateChanged;
extern QString const kWebcamImageSizeChanged;
extern QString const kWebcamBroadcastViewerAdded;
extern QString const kWebcamBroadcastViewerRemoved;
extern QString const kWebcamUserInviteAccepted;
extern QString const kWebcamUserInviteDeclined;
extern QString const kWebcamInviteRemoved;
extern QString const kWebcamSettingsChangedNotification;

// A view that shows the user's own picture; the frame is valid during the call only.
class WebcamBroadcastViewDelegate {
public:
    virtual ~WebcamBroadcastViewDelegate() = default;
    virtual void broadcasterVideoFrame(PrlWebcamManager& broadcaster, QImage const& frame) = 0;
};

class PrlWebcamManager : public QObject, public PrlWebcamEngine {
    Q_OBJECT
public:
    static constexpr double kPrlWebcamManagerIdleFrameRate = 20.0;
    static constexpr quint64 kWebcamCapability = 0x100;

    // What the engine works with; each that is not given is the program's shared one.
    struct Surroundings {
        std::function<PrlService*()> bridge;  // may answer none
        PrlPreferences* preferences = nullptr;
        PrlAppUser* account = nullptr;
        // The once-a-run webcam warnings, over the window they are about (none when unknown).
        std::function<void(PrlWebcamWarning, QWidget* about)> warnStartingUp;
    };

    static PrlWebcamManager& sharedManager();
    PrlWebcamManager();
    explicit PrlWebcamManager(Surroundings surroundings);
    ~PrlWebcamManager() override;

    // The service bridge the engine works through; may be none.
    PrlService* bridge() const { return m_surroundings.bridge(); }
    NyxSharedPtr<KALOWebcamService> webcamService() const;
    NyxSharedPtr<KALOWebcamBroadcastObserver> webcamObserver() const;

    // ---- broadcast: 0 when it runs (or already ran under the identity), -1 when refused
    int startBroadcastAs(PrlUserPtr const& identity, WebcamBroadcastViewDelegate* delegate, bool shared,
                         PrlUserPtr invitee);
    int startBroadcastingAs(PrlUserPtr const& identity, PrlUserPtr const& invitee) override;
    int startBroadcastingAs(PrlUserPtr const& identity, PrlUserPtr const& invitee, WebcamBroadcastViewDelegate* delegate);
    int startSharedBroadcastAs(PrlUserPtr const& identity) override;
    int startSharedBroadcastAs(PrlUserPtr const& identity, WebcamBroadcastViewDelegate* delegate);
    void stopBroadcasting();
    void stopSharedBroadcast();
    // Ends an invite broadcast that nobody watches and nobody is invited to.
    void stopInviteBroadcast();
    void stopBroadcastingTo(PrlUserPtr const& user) override;
    void togglePause();

    bool isBroadcasting() override;
    bool isBroadcastStarting() override { return m_isBroadcastStarting; }
    bool isBroadcastShared() const { return m_isSharedBroadcast; }
    bool isPaused() const { return m_isPaused; }
    bool isSuper() const { return m_isSuper; }
    bool isP2P() const { return m_isP2P; }
    QList<PrlUserPtr> const& broadcastViewers() const { return m_peerViewers; }
    bool isBroadcastingToPeer(PrlUserPtr const& user) const;
    bool isCameraAvailable() const;
    // The own identity the running broadcast was started under; null when none.
    PrlUserPtr broadcastIdentity() const { return m_broadcastIdentity; }

    // ---- invitations
    int invitedUsersCount();
    PrlUserPtr inviteUserAtIndex(int index);
    bool isInvitingPeer(PrlUserPtr const& user);
    void removeInvite(PrlUserPtr const& user);
    void cancelInvites();

    // ---- permissions
    enum class PermissionAnswer { Grant, Refuse, AskInConversation, AskWithAlert };
    // What the preferences say to the user's request to watch, by the first rule that applies.
    PermissionAnswer permissionFor(PrlUserPtr const& user) const;
    void broadcastAskPermission(PrlUserPtr const& user);
    void broadcastSendPermission(bool grant, PrlUserPtr const& user) override;
    void permissionWindowEnded(int returnCode, PrlUserPtr const& user);

    // ---- webcam status
    void useWebcamStatus();
    void restoreUserStatus();

    // ---- events of the broadcast observer and the service bridge
    void onConnectionStateChanged(int) {}
    void setViewerCount(int count) { m_viewerCount = count; }
    void onSuperModeChanged(bool on);
    void onP2PStatusChanged(bool direct);
    void onReadyToSendImages();
    void onBroadcastViewerAdded(PrlUserPtr const& user);
    void onBroadcastViewerRemoved(PrlUserPtr const& user);
    void onInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const& identity);

    // ---- watching contacts
    std::shared_ptr<PrlWebcamViewStream> startViewerForFriend(PrlUserPtr const& user, PrlUserPtr const& identity,
                                                              PrlWebcamViewerDelegate* delegate);
    std::shared_ptr<PrlWebcamViewStream> viewStreamForFriend(PrlUserPtr const& user) const;
    void closeViewerForFriend(PrlUserPtr const& user);
    void viewWebcamOf(PrlUserPtr const& identity, PrlUserPtr const& peer) override;

    void onLogoffCompleted() { shutdownAll(); }
    // Stops the camera and every contact's picture, whose windows are told that the view ended.
    void shutdownAll();

    // ---- the frame path
    int startCaptureWithDelegate(WebcamBroadcastViewDelegate* delegate, PrlUserPtr const& user);
    void stopCapture();
    bool isCapturing() const;
    void addBroadcastViewDelegate(WebcamBroadcastViewDelegate* delegate, PrlUserPtr const& user);
    void removeBroadcastViewDelegateForUser(PrlUserPtr const& user);
    void setFrameRate(float framesPerSecond, float bytesPerFrame);
    double frameRate() const { return m_frameRate; }
    double dataRate() const { return m_dataRate.load(); }
    void setBroadcastQuality(float quality);
    void loadSettingsFromPrefs();
    QSizeF dimensions() const { return m_dimensions; }
    void onVideoFrameCapture();
    void sendVideoFrame();
    // The preview picture of a frame buffer: red, green and blue whatever the buffer's pixel width.
    static QImage previewOf(CDib const& buffer);
    PrlVideoMungController& videoCapture() const { return *m_videoCapture; }

private:
    // Logs once per run that there is no service.
    NyxSharedPtr<KALOWebcamService> service() const;
    // The text of the key with the user's display name for its placeholder.
    static QString localized(QString const& english, PrlUserPtr const& user = {});
    // The notifier in the conversation with the user, else in the notifier centre.
    void notifyAbout(PrlUserPtr const& user, QString const& title, QString const& text, QString const& family,
                     bool stoppedViewing = false);
    void askWithAlert(PrlUserPtr const& user);
    static WebcamBroadcastViewDelegate* friendListView();
    void compressVideo();
    void killCapture();

    struct AssociatedDelegate {
        PrlUserPtr user;
        WebcamBroadcastViewDelegate* delegate;
    };
    struct Viewer {
        PrlUserPtr user;
        std::shared_ptr<PrlWebcamViewStream> stream;
    };

    Surroundings m_surroundings;
    std::vector<Viewer> m_viewers;
    std::unique_ptr<CDib> m_videoBuffer;
    std::unique_ptr<PrlVideoMungController> m_videoCapture;
    std::unique_ptr<CJ2KCompress> m_videoCompressor;
    QSizeF m_dimensions;
    double m_frameRate = kPrlWebcamManagerIdleFrameRate;
    std::atomic<double> m_dataRate{0.0};
    PrlConditionLock m_compressLock{0};
    std::atomic<bool> m_compressThreadRunning{true};
    std::thread m_compressThread;
    bool m_isBroadcastStarting = false;
    int m_viewerCount = 0;
    std::optional<PrlStatus> m_webcamSavedStatus;
    WebcamBroadcastViewDelegate* m_primaryViewDelegate = nullptr;
    std::vector<AssociatedDelegate> m_associatedViewDelegates;
    bool m_isSharedBroadcast = false;
    PrlUserPtr m_broadcastIdentity;
    QList<PrlUserPtr> m_peerViewers;
    QList<PrlUserPtr> m_queuedInvites;
    bool m_isSuper = false;
    bool m_isP2P = false;
    bool m_isPaused = false;
    mutable bool m_loggedNoService = false;
    // The frames coded for an engine that has gone are not sent.
    QPointer<PrlWebcamManager> const m_self;
};
