#pragma once
// The one object through which the application broadcasts its camera and watches other users'
// webcams. Every broadcast and viewing first gets a webcam token through the signalling module,
// one request at a time in the order they were asked for; with it a broadcast client or a viewer
// client goes to the webcam server. When the server offers a direct link the frames move to it,
// over the service's listener or a connection it opens. Everything runs on the main thread.

#include "kalo/Modules/PeerToPeer/KALOConnectionListener.h"
#include "kalo/Modules/WebCam/KALOWebcamBroadcastClient.h"
#include "kalo/Modules/WebCam/KALOWebcamObservers.h"
#include "kalo/Modules/WebCam/KALOWebcamSignalingModule.h"
#include "kalo/Modules/WebCam/KALOWebcamViewerClient.h"
#include "nyx/Events/NyxTimer.h"

#include <deque>
#include <map>
#include <vector>

class KALOService;
class KALOWebcamService_BroadcastClientObserverImp;
class KALOWebcamService_BroadcastPeerClientObserverImp;

class KALOWebcamService : public NyxEventListener {
public:
    // The webcam server used when a token answer names none.
    static char const* const s_builtInWebcamServer;
    static constexpr double s_P2PConnectionWaitTimeout = 15.0;
    static char const* const s_waitTimerEvent;  // "WCS_TIMER"
    static constexpr int s_largestFrame = KALOWebcamTransport::s_maxPayload;

    struct PendingWebcamOperation {
        NyxSharedPtr<KALOIdentity> user;
        NyxSharedPtr<KALOWebcamViewerObserver> viewerObserver;  // none for a broadcast
        NyxSharedPtr<KALOIdentity> target;
    };
    struct UserViewerInfo {
        NyxSharedPtr<KALOWebcamViewerClient> viewerClient;
        NyxSharedPtr<KALOWebcamViewerPeerClient> viewerPeerClient;
        NyxSharedPtr<KALOWebcamViewerObserver> viewerObserver;
        NyxSharedPtr<NyxString> broadcasterAddress;  // the direct link's far end the server named
    };

    class KALOWebcamService_WebcamEventObserverImp : public KALOWebcamSignalingObserver {
    public:
        void onReceiveWebcamToken(NyxSharedPtr<NyxString> token, NyxSharedPtr<KALOIdentity> user,
                                  NyxSharedPtr<NyxString> farm) override;
        void onReceiveWebcamInvite(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
        void onReceiveWebcamInviteResponse(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, int) override {}
        void initialize(NyxWeakPtr<KALOWebcamService> service) { m_service = service; }

    private:
        NyxWeakPtr<KALOWebcamService> m_service;
    };

    explicit KALOWebcamService(int appId);
    ~KALOWebcamService() override;

    // The wait timer: a listener that no expected peer reached within the wait is closed, and the
    // broadcast or viewing goes on over the server.
    void processEvent(NyxSharedPtr<NyxEvent> event) override;
    virtual void OnReceiveWebcamToken(NyxSharedPtr<NyxString> token, NyxSharedPtr<KALOIdentity> user,
                                      NyxSharedPtr<NyxString> farm);

    void Initialize(NyxSharedPtr<KALOService> protocolService);

    // 0 while broadcasting; otherwise the broadcast waits for its token and 1.
    int StartBroadcaster(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> cameraName, int frameHeight,
                         int frameWidth, NyxSharedPtr<KALOWebcamBroadcastObserver> observer);
    void StopBroadcaster();
    void ResetBroadcaster();
    int IsBroadcasting() const { return m_broadcasting; }
    void PauseBroadcaster();
    void UnpauseBroadcaster();
    // A frame larger than a record can carry is dropped with a log line.
    void SendVideoFrame(NyxSharedPtr<NyxBufferDataSource> frame, int height, int width);

    // 0 when the user is watched already; otherwise the viewing waits for its token and 1.
    int StartViewerForUser(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<KALOIdentity> target,
                           NyxSharedPtr<KALOWebcamViewerObserver> observer);
    void StopViewerForUser(NyxSharedPtr<KALOIdentity> target);
    NyxSharedPtr<KALOWebcamViewerObserver> GetViewMaster(unsigned int viewId) const;

    // Who may watch, and the broadcast's rates and super mode.
    void SetWebcamPermissionMode(int mode) { m_permissionMode = mode; }
    void SetIgnoreOtherRequests(int flag) { m_ignoreOtherRequests = flag; }
    void GrantAccessForViewRequest(NyxSharedPtr<KALOIdentity> user);
    void DenyAccessForViewRequest(NyxSharedPtr<KALOIdentity> user);
    void ThrowUser(NyxSharedPtr<KALOIdentity> user);
    void AddAllowed(NyxSharedPtr<KALOIdentity> user) { m_allowed.push_back(user); }
    void RemoveAllowed(NyxSharedPtr<KALOIdentity> user);
    void ForgetAllowed() { m_allowed.clear(); }
    void AddInvitation(NyxSharedPtr<KALOIdentity> user);
    void RemoveInvitation(NyxSharedPtr<KALOIdentity> user);
    int IsInvitingUser(NyxSharedPtr<KALOIdentity> user) const;
    int InvitationCount() const { return static_cast<int>(m_invitations.size()); }
    NyxSharedPtr<KALOIdentity> InviteUserAtIndex(int index) const;
    void ForgetInvitations() { m_invitations.clear(); }
    void BroadcastSetQuality(int quality);
    void BroadcastChangeFrameSize(int height, int width);
    void BroadcastSetSuper(int on);
    int TryForSuper(int on);
    void RecalculateBroadcastRates();

    // What the broadcast clients report (through the service's observers of them).
    void OnBroadcasterConnectionStateChanged(int state);
    void OnBroadcasterReadyToStreamData(NyxSharedPtr<KALOWebcamUplCfgJ2K> config);
    void OnBroadcasterDisconnect();
    void OnBroadcasterAccessRequest(NyxSharedPtr<KALOIdentity> user);
    void OnBroadcasterViewerCountChanged(int count);
    void OnBroadcasterAddViewer(NyxSharedPtr<KALOIdentity> user);
    void OnBroadcasterRemoveViewer(NyxSharedPtr<KALOIdentity> user);
    void OnBroadcasterEnablePeerAccess(NyxSharedPtr<NyxString> address);
    void OnBroadcasterUploadToPeerAddress();
    void OnPeerBroadcasterViewerISP(int connectionClass);
    void OnPeerBroadcasterDisconnect();

    // The viewer clients' callbacks.
    using Self = NyxWeakPtr<KALOWebcamService>;
    static void ViewerCallback_OnDisconnect(unsigned int viewId, Self service, int reason);
    static void ViewerCallback_OnConnectionStateChanged(unsigned int viewId, Self service, int state);
    static void ViewerCallback_OnReceiveImage(unsigned int viewId, Self service, char const* bytes, int length, int imageType);
    static void ViewerCallback_SuperModeChanged(unsigned int viewId, Self service, int on);
    static void ViewerCallback_EnablePeer2Peer(unsigned int viewId, Self service, NyxSharedPtr<NyxString> address);
    static void ViewerPeerCallback_OnDisconnect(unsigned int viewId, Self service, int reason);
    static void ViewerPeerCallback_OnConnectionStateChanged(unsigned int viewId, Self service, int state);
    static void ViewerPeerCallback_OnReceiveImage(unsigned int viewId, Self service, char const* bytes, int length);
    static void ViewerCallback_ListenerAcceptor(NyxSharedPtr<NyxNetworkConnection> accepted, NyxWeakPtr<NyxObject> context);

    void FinishStartBroadcaster(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> token,
                                NyxSharedPtr<NyxString> host, unsigned int port);
    int FinishStartViewerForUser(NyxSharedPtr<KALOIdentity> target, NyxSharedPtr<KALOIdentity> user,
                                 NyxSharedPtr<NyxString> token, NyxSharedPtr<NyxString> host, int port,
                                 NyxSharedPtr<KALOWebcamViewerObserver> observer);
    void StartP2PViewerForSession(unsigned int viewId, NyxSharedPtr<NyxString> address);

    // Settings the application (and the tests) may change before starting.
    void setWebcamServer(NyxSharedPtr<NyxString> host) { m_webcamServer = std::move(host); }
    void setServerPort(int port) { m_serverPort = port; }
    void setPeerPort(int port) { m_peerPort = port; }
    void setConnectionClass(int connectionClass) { m_connectionClass = connectionClass; }
    // The listener of direct links: 0 nobody waits on it, 1 the broadcast, else a viewing's id.
    int peerListenerOwner() const { return m_peerListenerOwner; }
    NyxSharedPtr<KALOConnectionListener> peerListener() const { return m_peerListener; }
    int viewerCount() const { return m_viewerCount; }
    // The broadcast's viewer on the direct link has told its class.
    int peerViewerConnected() const { return m_peerViewerConnected; }
    int superMode() const { return m_superMode; }
    int quality() const { return m_quality; }

private:
    void requestNextToken();
    UserViewerInfo* viewerInfo(unsigned int viewId);
    void listenForPeer(int owner, int port);
    void closeListener();
    void waitTimerExpired();
    // Whether the accepted connection comes from the address the server named for the waiting link.
    bool fromExpectedPeer(NyxSharedPtr<NyxNetworkConnection> const& accepted) const;
    void acceptPeer(NyxSharedPtr<NyxNetworkConnection> const& accepted);

    NyxSharedPtr<KALOWebcamService_BroadcastClientObserverImp> m_broadcastClientObserver;
    NyxSharedPtr<KALOWebcamService_BroadcastPeerClientObserverImp> m_broadcastPeerClientObserver;
    NyxSharedPtr<KALOWebcamService_WebcamEventObserverImp> m_signalingObserver;
    NyxSharedPtr<KALOWebcamSignalingModule> m_signalingModule;
    NyxSharedPtr<KALOService> m_protocolService;
    NyxSharedPtr<KALOConnectionListener> m_peerListener;
    int m_peerListenerOwner = 0;
    NyxSharedPtr<NyxTimer> m_peerWaitTimer;
    std::deque<PendingWebcamOperation> m_pendingOperations;
    int m_tokenRequestPending = 0;
    NyxSharedPtr<KALOWebcamBroadcastClient> m_broadcastClient;
    NyxSharedPtr<KALOWebcamBroadcastPeerClient> m_broadcastPeerClient;
    NyxSharedPtr<KALOWebcamUplCfgJ2K> m_uploadConfig;
    int m_broadcasting = 0;
    std::vector<NyxSharedPtr<KALOIdentity>> m_invitations;
    NyxSharedPtr<KALOWebcamBroadcastObserver> m_broadcastObserver;
    unsigned int m_lastViewId = 2;
    KALOWebcamViewerCallbacks m_viewerCallbacks;
    KALOWebcamViewerPeerCallbacks m_viewerPeerCallbacks;
    std::map<NyxSharedPtr<KALOIdentity const>, unsigned int, KALOIdentity::less> m_viewIds;
    std::map<unsigned int, UserViewerInfo> m_viewers;
    int m_age = 21;
    int m_connectionClass = 2;
    int m_appId;
    NyxSharedPtr<NyxString> m_countryCode;
    NyxSharedPtr<NyxString> m_extraText;
    NyxSharedPtr<NyxString> m_cameraName;
    NyxSharedPtr<NyxString> m_webcamServer;
    int m_serverPort = 5100;
    int m_peerPort = 5100;
    int m_permissionMode = 0;
    int m_ignoreOtherRequests = 0;
    std::vector<NyxSharedPtr<KALOIdentity>> m_allowed;
    int m_peerViewerClass = 0;
    int m_superMode = 0;
    int m_peerActive = 0;
    int m_peerViewerConnected = 0;
    int m_quality = 0;
    int m_frameHeight = 240;
    int m_frameWidth = 320;
    long long m_broadcastStart = 0;
    int m_viewerCount = 0;
    NyxSharedPtr<NyxString> m_peerAddress;
};
