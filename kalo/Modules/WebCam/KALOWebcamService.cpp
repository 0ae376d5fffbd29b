/*
 * Runs one local webcam broadcast and several viewings for the application. A start call queues an
 * operation; each token from the signaling module finishes the one at the front by configuring and
 * connecting a client. The clients then report back through weak references, the broadcast's by
 * observer objects and the viewings' by static callbacks carrying a view id. Broadcast and
 * viewings share one listener and wait timer for direct links, and m_peerListenerOwner names the
 * holder: 0 nobody, 1 the broadcast, otherwise a view id, which has to be above 1. Initialize
 * comes first, since it creates the observers, the listener and the timer.
 */
#include "kalo/Modules/WebCam/KALOWebcamService.h"

#include "kalo/Modules/WebCam/KALOWebcamBroadcastPolicy.h"
#include "kalo/Service/KALOService.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Network/NyxTCPConnection.h"

#include <algorithm>

char const* const KALOWebcamService::s_builtInWebcamServer = "webcam.orvane.com";
// Both the name the wait timer is created with and the event code that processEvent looks for.
char const* const KALOWebcamService::s_waitTimerEvent = "WCS_TIMER";

// The service's observers of the broadcast clients: each passes what it hears on while the
// service lives.
class KALOWebcamService_BroadcastClientObserverImp : public KALOWebcamBroadcastClientObserver {
public:
    void initialize(NyxWeakPtr<KALOWebcamService> service) { m_service = service; }
    void OnBroadcasterConnect() override {}
    void OnBroadcasterDisconnect(int) override { call([](auto& s) { s.OnBroadcasterDisconnect(); }); }
    void OnBroadcasterReadyToStreamData(NyxSharedPtr<KALOWebcamUplCfgJ2K> config) override
    {
        call([&](auto& s) { s.OnBroadcasterReadyToStreamData(config); });
    }
    void OnBroadcasterConnectionStateChanged(int state) override
    {
        call([&](auto& s) { s.OnBroadcasterConnectionStateChanged(state); });
    }
    void OnBroadcasterAccessRequest(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString>) override
    {
        call([&](auto& s) { s.OnBroadcasterAccessRequest(user); });
    }
    void OnBroadcasterViewerCountChanged(int count) override { call([&](auto& s) { s.OnBroadcasterViewerCountChanged(count); }); }
    void OnBroadcasterAddViewer(NyxSharedPtr<KALOIdentity> user) override { call([&](auto& s) { s.OnBroadcasterAddViewer(user); }); }
    void OnBroadcasterRemoveViewer(NyxSharedPtr<KALOIdentity> user) override
    {
        call([&](auto& s) { s.OnBroadcasterRemoveViewer(user); });
    }
    void OnBroadcasterEnablePeerAccess(NyxSharedPtr<NyxString> address) override
    {
        call([&](auto& s) { s.OnBroadcasterEnablePeerAccess(address); });
    }
    void OnBroadcasterUploadToPeerAddress() override { call([](auto& s) { s.OnBroadcasterUploadToPeerAddress(); }); }

private:
    // Holds the service strongly for the whole call, so it cannot be destroyed while it handles
    // the report; a report that comes after its end is dropped.
    template <class Call>
    void call(Call&& c)
    {
        if (NyxSharedPtr<KALOWebcamService> service = m_service.makeStrong())
            c(*service);
    }
    NyxWeakPtr<KALOWebcamService> m_service;
};

class KALOWebcamService_BroadcastPeerClientObserverImp : public KALOWebcamBroadcastPeerClientObserver {
public:
    void initialize(NyxWeakPtr<KALOWebcamService> service) { m_service = service; }
    void OnPeerBroadcasterViewerISP(int connectionClass) override
    {
        if (NyxSharedPtr<KALOWebcamService> service = m_service.makeStrong())
            service->OnPeerBroadcasterViewerISP(connectionClass);
    }
    void OnPeerBroadcasterDisconnect(int) override
    {
        if (NyxSharedPtr<KALOWebcamService> service = m_service.makeStrong())
            service->OnPeerBroadcasterDisconnect();
    }
    void OnPeerBroadcasterConnectionStateChanged(int) override {}

private:
    NyxWeakPtr<KALOWebcamService> m_service;
};

void KALOWebcamService::KALOWebcamService_WebcamEventObserverImp::onReceiveWebcamToken(NyxSharedPtr<NyxString> token,
                                                                                      NyxSharedPtr<KALOIdentity> user,
                                                                                      NyxSharedPtr<NyxString> farm)
{
    if (NyxSharedPtr<KALOWebcamService> service = m_service.makeStrong())
        service->OnReceiveWebcamToken(token, user, farm);
}

namespace {

// Matches users by compare and not by pointer, so a second identity object for the same user is
// found too. An empty user is in no list.
bool contains(std::vector<NyxSharedPtr<KALOIdentity>> const& list, NyxSharedPtr<KALOIdentity> const& user)
{
    return user && std::any_of(list.begin(), list.end(), [&](auto const& entry) { return entry->compare(user) == 0; });
}

void removeFirst(std::vector<NyxSharedPtr<KALOIdentity>>& list, NyxSharedPtr<KALOIdentity> const& user)
{
    auto const found = std::find_if(list.begin(), list.end(), [&](auto const& entry) { return user && entry->compare(user) == 0; });
    if (found != list.end())
        list.erase(found);
}

NyxSharedPtr<NyxString> connectionString(NyxSharedPtr<NyxString> const& host, int port)
{
    return NyxTCPConnection::createConnectionString(host, static_cast<unsigned short>(port & 0xFFFF));
}

long long nowSeconds() { return NyxTime::now() / 1000000; }

}  // namespace

KALOWebcamService::KALOWebcamService(int appId)
    : m_appId(appId), m_countryCode(NyxString::make("US")), m_extraText(NyxString::make("")),
      m_webcamServer(NyxString::make(s_builtInWebcamServer)), m_peerAddress(NyxString::make(""))
{
}

KALOWebcamService::~KALOWebcamService()
{
    if (m_peerListener)
        m_peerListener->shutdown();
    if (m_peerWaitTimer)
        m_peerWaitTimer->stop();
}

void KALOWebcamService::Initialize(NyxSharedPtr<KALOService> protocolService)
{
    m_protocolService = protocolService;
    Self const self(this);
    m_signalingObserver = NyxSharedPtr<KALOWebcamService_WebcamEventObserverImp>(new KALOWebcamService_WebcamEventObserverImp);
    m_signalingObserver->initialize(self);
    // A signaling module that is already registered is shared; only when there is none of the
    // right type does the service create and register its own.
    if (protocolService)
        m_signalingModule = protocolService->getModule(NyxString::make(KALOWebcamSignalingModule::KALO_MODULE_NAME))
                                .dynamicCast<KALOWebcamSignalingModule>();
    if (!m_signalingModule) {
        m_signalingModule = NyxSharedPtr<KALOWebcamSignalingModule>(new KALOWebcamSignalingModule);
        if (protocolService)
            protocolService->registerModule(m_signalingModule);
    }
    // The module gets only a weak pointer, so the m_signalingObserver member is what keeps the
    // observer alive. The same holds for the two broadcast observers, which are handed to their
    // clients weakly later.
    m_signalingModule->addObserver(NyxWeakPtr<KALOWebcamSignalingObserver>(m_signalingObserver.get()));
    m_broadcastPeerClientObserver =
        NyxSharedPtr<KALOWebcamService_BroadcastPeerClientObserverImp>(new KALOWebcamService_BroadcastPeerClientObserverImp);
    m_broadcastPeerClientObserver->initialize(self);
    m_broadcastClientObserver = NyxSharedPtr<KALOWebcamService_BroadcastClientObserverImp>(new KALOWebcamService_BroadcastClientObserverImp);
    m_broadcastClientObserver->initialize(self);
    // The entries go by position in the callback table. The fourth is left null, so no function of
    // the service is attached there.
    m_viewerCallbacks = {&ViewerCallback_OnDisconnect, &ViewerCallback_OnConnectionStateChanged,
                         &ViewerCallback_OnReceiveImage, nullptr, &ViewerCallback_SuperModeChanged,
                         &ViewerCallback_EnablePeer2Peer};
    m_viewerPeerCallbacks = {&ViewerPeerCallback_OnDisconnect, &ViewerPeerCallback_OnConnectionStateChanged,
                             &ViewerPeerCallback_OnReceiveImage};
    NyxSharedPtr<NyxLogLogger> const logger = protocolService ? protocolService->logger() : NyxSharedPtr<NyxLogLogger>();
    m_broadcastClient = NyxSharedPtr<KALOWebcamBroadcastClient>(new KALOWebcamBroadcastClient(logger));
    m_peerListener = NyxSharedPtr<KALOConnectionListener>(new KALOConnectionListener);
    m_peerWaitTimer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), s_waitTimerEvent, 0));
}

// ---- The token queue

int KALOWebcamService::StartBroadcaster(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> cameraName,
                                        int frameHeight, int frameWidth, NyxSharedPtr<KALOWebcamBroadcastObserver> observer)
{
    if (m_broadcasting)
        return 0;
    m_cameraName = cameraName;
    m_broadcastObserver = observer;
    // With neither observer nor target: OnReceiveWebcamToken recognises a broadcast by the missing
    // viewer observer.
    m_pendingOperations.push_back({user, nullptr, nullptr});
    m_frameHeight = frameHeight;
    m_frameWidth = frameWidth;
    if (!m_tokenRequestPending)
        requestNextToken();
    return 1;
}

// Refuses an empty target and one that is already watched. A target still waiting in the queue is
// not looked for here; FinishStartViewerForUser tests again when the token comes.
int KALOWebcamService::StartViewerForUser(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<KALOIdentity> target,
                                          NyxSharedPtr<KALOWebcamViewerObserver> observer)
{
    if (!target || m_viewIds.count(target))
        return 0;
    m_pendingOperations.push_back({user, observer, target});
    if (!m_tokenRequestPending)
        requestNextToken();
    return 1;
}

// Asks for one token at a time, because an answer is matched to its operation by queue order
// alone. For a broadcast the target sent along is empty.
void KALOWebcamService::requestNextToken()
{
    if (m_pendingOperations.empty() || !m_signalingModule)
        return;
    PendingWebcamOperation const& next = m_pendingOperations.front();
    m_signalingModule->sendRequestWebcamToken(next.user, next.target);
    m_tokenRequestPending = 1;
}

void KALOWebcamService::OnReceiveWebcamToken(NyxSharedPtr<NyxString> token, NyxSharedPtr<KALOIdentity> user,
                                             NyxSharedPtr<NyxString> farm)
{
    if (!m_pendingOperations.empty()) {
        PendingWebcamOperation const operation = m_pendingOperations.front();
        m_pendingOperations.pop_front();
        // The host sent with the token goes before m_webcamServer, which serves when the farm is
        // missing or empty.
        NyxSharedPtr<NyxString> const host = farm && !farm->isEmpty() ? farm : m_webcamServer;
        // The viewer observer alone tells the two kinds apart, so a viewing has to be started with
        // one.
        if (operation.viewerObserver)
            FinishStartViewerForUser(operation.target, user, token, host, m_serverPort, operation.viewerObserver);
        else
            FinishStartBroadcaster(user, token, host, static_cast<unsigned int>(m_serverPort));
    }
    // The flag stays set through the finishing step, so a start made meanwhile only queues.
    // Whether the step succeeded or not, the next operation gets its turn.
    m_tokenRequestPending = 0;
    requestNextToken();
}

void KALOWebcamService::FinishStartBroadcaster(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> token,
                                               NyxSharedPtr<NyxString> host, unsigned int port)
{
    if (!m_broadcastClient)
        return;
    m_broadcastClient->SetObserver(NyxWeakPtr<KALOWebcamBroadcastClientObserver>(m_broadcastClientObserver.get()));
    if (m_broadcastClient->SetConfiguration(m_appId, m_countryCode, user, m_extraText, token, m_cameraName, m_connectionClass))
        m_broadcastClient->Connect(connectionString(host, static_cast<int>(port)));
}

int KALOWebcamService::FinishStartViewerForUser(NyxSharedPtr<KALOIdentity> target, NyxSharedPtr<KALOIdentity> user,
                                                NyxSharedPtr<NyxString> token, NyxSharedPtr<NyxString> host, int port,
                                                NyxSharedPtr<KALOWebcamViewerObserver> observer)
{
    // Tested again, since two viewings of one target can both be queued before either is in
    // m_viewIds.
    if (!target || m_viewIds.count(target))
        return 0;
    NyxSharedPtr<NyxLogLogger> const logger = m_protocolService ? m_protocolService->logger() : NyxSharedPtr<NyxLogLogger>();
    NyxSharedPtr<KALOWebcamViewerClient> client(new KALOWebcamViewerClient(logger));
    unsigned int const viewId = ++m_lastViewId;
    if (!client->SetConfiguration(m_appId, m_countryCode, target, m_extraText, user, token, m_connectionClass, m_age))
        return 0;
    client->SetCallbacks(viewId, Self(this), m_viewerCallbacks);
    // The viewing is entered in both maps before Connect: a report carries only the view id, and
    // without an entry it would be ignored.
    m_viewIds[target] = viewId;
    m_viewers[viewId] = UserViewerInfo{client, nullptr, observer, nullptr};
    return client->Connect(connectionString(host, port)) ? 1 : 0;
}

// ---- Ending

void KALOWebcamService::StopViewerForUser(NyxSharedPtr<KALOIdentity> target)
{
    auto const id = target ? m_viewIds.find(target) : m_viewIds.end();
    if (id == m_viewIds.end())
        return;
    auto const entry = m_viewers.find(id->second);
    if (entry != m_viewers.end()) {
        // The copy keeps the clients alive while the entry goes first. Reports that Disconnect
        // causes then find no viewing, so the observer gets no OnDisconnect for an end the
        // application asked for.
        UserViewerInfo const info = entry->second;
        m_viewers.erase(entry);
        if (info.viewerPeerClient)
            info.viewerPeerClient->Disconnect();
        info.viewerClient->Disconnect();
    }
    m_viewIds.erase(id);
}

void KALOWebcamService::StopBroadcaster()
{
    if (m_broadcastClient)
        m_broadcastClient->Disconnect();
    // The direct client leaves the member before it is disconnected, so a report sent back
    // meanwhile cannot drop the last reference to it; the local pointer keeps it until the block
    // ends.
    if (NyxSharedPtr<KALOWebcamBroadcastPeerClient> const peer = std::move(m_broadcastPeerClient)) {
        m_broadcastPeerClient.reset();
        peer->Disconnect();
    }
    m_broadcasting = 0;
    ResetBroadcaster();
}

// Clears what belongs to one broadcast: invitations, counts and the state of the direct link. The
// allowed users, the permission mode and the quality stay for the next one.
void KALOWebcamService::ResetBroadcaster()
{
    m_invitations.clear();
    // A listener that a viewing holds must keep waiting, so only the broadcast's own is closed.
    if (m_peerListenerOwner == 1)
        closeListener();
    m_viewerCount = m_peerViewerClass = m_superMode = m_peerActive = m_peerViewerConnected = 0;
    m_peerAddress = NyxString::make("");
}

void KALOWebcamService::PauseBroadcaster()
{
    if (m_broadcasting)
        m_broadcastClient->SendPause(1);
}

void KALOWebcamService::UnpauseBroadcaster()
{
    if (m_broadcasting)
        m_broadcastClient->SendPause(0);
}

// Empty for an unknown id, which is how reports for an ended viewing are dropped.
NyxSharedPtr<KALOWebcamViewerObserver> KALOWebcamService::GetViewMaster(unsigned int viewId) const
{
    auto const entry = m_viewers.find(viewId);
    return entry == m_viewers.end() ? NyxSharedPtr<KALOWebcamViewerObserver>() : entry->second.viewerObserver;
}

// ---- Frames

void KALOWebcamService::SendVideoFrame(NyxSharedPtr<NyxBufferDataSource> frame, int height, int width)
{
    if (!m_broadcasting || !frame)
        return;
    if (frame->GetSize() > s_largestFrame) {
        if (m_protocolService && m_protocolService->logger())
            m_protocolService->logger()->logFormat(NyxLogLevel::Warn, "SendVideoFrame(): a frame of %lld bytes is dropped\n",
                                                   static_cast<long long>(frame->GetSize()));
        return;
    }
    BroadcastChangeFrameSize(height, width);
    // The direct link reaches one viewer only, so it is used just while the server counts exactly
    // one viewer and the link is up. When the count goes from 1 to 2, the next frame moves back to
    // the server.
    int const peerState = m_viewerCount == 1 && m_peerViewerConnected && m_broadcastPeerClient ? 1 : 0;
    if (peerState != m_peerActive && m_broadcastObserver) {
        m_broadcastObserver->OnP2PStatusChanged(peerState);
        m_peerActive = peerState;
        // Reads m_peerActive, so the new state has to be stored first.
        RecalculateBroadcastRates();
    }
    // Whole seconds since the server's configuration arrived, so the times of a broadcast start
    // near 0.
    auto const seconds = static_cast<unsigned int>(nowSeconds() - m_broadcastStart);
    if (peerState)
        m_broadcastPeerClient->SendImage(frame, seconds);
    else
        m_broadcastClient->SendImage(frame, seconds);
    // Needed when there is no observer: the block above is then skipped and the change would
    // otherwise go unrecorded.
    m_peerActive = peerState;
}

// ---- The broadcast client's reports

void KALOWebcamService::OnBroadcasterConnectionStateChanged(int state)
{
    if (m_broadcastObserver)
        m_broadcastObserver->OnConnectionStateChanged(state);
}

// The running flag and the configuration are stored first because RecalculateBroadcastRates does
// nothing without both. The observer thus learns the rates, if the tables give any, before it is
// told that it may send.
void KALOWebcamService::OnBroadcasterReadyToStreamData(NyxSharedPtr<KALOWebcamUplCfgJ2K> config)
{
    m_broadcasting = 1;
    m_uploadConfig = config;
    m_broadcastStart = nowSeconds();
    RecalculateBroadcastRates();
    if (m_broadcastObserver)
        m_broadcastObserver->OnReadyToSendImages();
}

// With m_broadcasting at 0, frames, pauses and access answers are ignored until a new
// configuration arrives.
void KALOWebcamService::OnBroadcasterDisconnect()
{
    m_uploadConfig.reset();
    m_broadcasting = 0;
}

void KALOWebcamService::OnBroadcasterViewerCountChanged(int count)
{
    // The count is only stored and passed on here: a switch between server and direct link waits
    // for the next frame in SendVideoFrame.
    m_viewerCount = count;
    if (m_broadcastObserver)
        m_broadcastObserver->OnViewerCountChanged(count);
}

// ---- Who may watch

void KALOWebcamService::OnBroadcasterAccessRequest(NyxSharedPtr<KALOIdentity> user)
{
    // An invitation is good for one request. It is spent here, so a second request from the same
    // user goes by the permission mode.
    bool const invited = contains(m_invitations, user);
    if (invited)
        removeFirst(m_invitations, user);
    kalo_webcam::AccessRequest const request{invited, m_permissionMode, contains(m_allowed, user),
                                             m_ignoreOtherRequests != 0, static_cast<bool>(m_broadcastObserver)};
    switch (kalo_webcam::decideAccess(request)) {
    case kalo_webcam::Access::Grant: GrantAccessForViewRequest(user); break;
    case kalo_webcam::Access::Refuse: DenyAccessForViewRequest(user); break;
    // The observer is used unchecked, so this relies on decideAccess giving Ask only when canAsk
    // was true.
    case kalo_webcam::Access::Ask: m_broadcastObserver->OnBroadcastAskPermission(user); break;
    }
}

// Also the way the application answers OnBroadcastAskPermission; an answer after the broadcast's
// end is dropped.
void KALOWebcamService::GrantAccessForViewRequest(NyxSharedPtr<KALOIdentity> user)
{
    if (m_broadcasting)
        m_broadcastClient->SendPermissionForUser(user, 1);
}

void KALOWebcamService::DenyAccessForViewRequest(NyxSharedPtr<KALOIdentity> user)
{
    if (m_broadcasting)
        m_broadcastClient->SendPermissionForUser(user, 0);
}

void KALOWebcamService::ThrowUser(NyxSharedPtr<KALOIdentity> user)
{
    if (m_broadcasting)
        m_broadcastClient->SendThrowUser(user);
}

void KALOWebcamService::RemoveAllowed(NyxSharedPtr<KALOIdentity> user) { removeFirst(m_allowed, user); }

void KALOWebcamService::AddInvitation(NyxSharedPtr<KALOIdentity> user)
{
    // Keeps the list free of empty and repeated users, so removing one entry removes the user.
    if (user && !contains(m_invitations, user))
        m_invitations.push_back(user);
}

void KALOWebcamService::RemoveInvitation(NyxSharedPtr<KALOIdentity> user) { removeFirst(m_invitations, user); }

int KALOWebcamService::IsInvitingUser(NyxSharedPtr<KALOIdentity> user) const { return contains(m_invitations, user); }

NyxSharedPtr<KALOIdentity> KALOWebcamService::InviteUserAtIndex(int index) const
{
    return index >= 0 && index < InvitationCount() ? m_invitations[static_cast<std::size_t>(index)] : NyxSharedPtr<KALOIdentity>();
}

void KALOWebcamService::OnBroadcasterAddViewer(NyxSharedPtr<KALOIdentity> user)
{
    if (!m_broadcastObserver)
        return;
    m_broadcastObserver->OnViewerAdded(user);
    // Only sends the wish through the broadcast client; m_superMode is not touched here but in
    // TryForSuper.
    BroadcastSetSuper(1);
}

void KALOWebcamService::OnBroadcasterRemoveViewer(NyxSharedPtr<KALOIdentity> user)
{
    if (m_broadcastObserver)
        m_broadcastObserver->OnViewerRemoved(user);
}

// ---- Rates and super mode

void KALOWebcamService::BroadcastSetQuality(int quality)
{
    if (quality == m_quality)
        return;
    m_quality = kalo_webcam::clampQuality(quality);
    RecalculateBroadcastRates();
}

void KALOWebcamService::BroadcastChangeFrameSize(int height, int width)
{
    // Runs for each frame that is to be sent, hence the early return. A change of height alone
    // also recalculates, though only the width enters the rates.
    if (height == m_frameHeight && width == m_frameWidth)
        return;
    m_frameHeight = height;
    m_frameWidth = width;
    RecalculateBroadcastRates();
}

void KALOWebcamService::BroadcastSetSuper(int on)
{
    if (m_broadcasting)
        m_broadcastClient->SendSuper(on);
}

int KALOWebcamService::TryForSuper(int on)
{
    if (m_superMode == on)
        return 1;
    if (on && m_peerViewerConnected && m_uploadConfig && m_uploadConfig->superAllowed && m_viewerCount == 1 &&
        std::min(m_connectionClass, kalo_webcam::clampConnectionClass(m_peerViewerClass)) > 0)
        return 0;
    // The order counts: the rates read m_superMode, and the observer hears of the new rates before
    // the mode.
    m_superMode = on;
    RecalculateBroadcastRates();
    if (m_broadcastObserver)
        m_broadcastObserver->OnSuperModeChanged(m_superMode);
    return 1;
}

void KALOWebcamService::RecalculateBroadcastRates()
{
    if (!m_broadcasting || !m_uploadConfig)
        return;
    kalo_webcam::RateInputs const inputs{m_frameWidth, m_quality, m_superMode != 0, m_peerActive != 0, m_connectionClass,
                                         m_peerViewerClass};
    std::optional<kalo_webcam::BroadcastRates> const rates = kalo_webcam::broadcastRates(*m_uploadConfig, inputs);
    if (rates && m_broadcastObserver)
        m_broadcastObserver->OnBroadcastRateChanged(rates->framesPerSecond, rates->bytesPerFrame);
}

// ---- The direct link of the broadcast

void KALOWebcamService::OnPeerBroadcasterViewerISP(int connectionClass)
{
    // Both fields are set first because TryForSuper reads them. Classes 1 and 2 ask for super
    // mode, 0 asks for it to be off.
    m_peerViewerConnected = 1;
    m_peerViewerClass = kalo_webcam::clampConnectionClass(connectionClass);
    TryForSuper(m_peerViewerClass >= 1 ? 1 : 0);
}

void KALOWebcamService::OnPeerBroadcasterDisconnect()
{
    // With the flag and the client gone, the next frame in SendVideoFrame goes to the server
    // again.
    m_peerViewerConnected = 0;
    m_broadcastPeerClient.reset();
    TryForSuper(0);
}

void KALOWebcamService::OnBroadcasterEnablePeerAccess(NyxSharedPtr<NyxString> address)
{
    if (!m_broadcasting)
        return;
    // Stored even when the listener is taken, since fromExpectedPeer and a later
    // OnBroadcasterUploadToPeerAddress use it.
    m_peerAddress = address ? address : NyxString::make("");
    if (m_peerListenerOwner != 0)
        return;
    listenForPeer(1, m_peerPort);
}

// Turns the direct link round: instead of waiting for the viewer, this side gives up its own
// listener and dials the address stored by OnBroadcasterEnablePeerAccess. An existing direct
// client or a missing address ends it there.
void KALOWebcamService::OnBroadcasterUploadToPeerAddress()
{
    if (m_peerListenerOwner == 1)
        closeListener();
    if (!m_broadcasting || m_broadcastPeerClient || !m_peerAddress || m_peerAddress->isEmpty())
        return;
    m_broadcastPeerClient = NyxSharedPtr<KALOWebcamBroadcastPeerClient>(new KALOWebcamBroadcastPeerClient);
    m_broadcastPeerClient->SetObserver(NyxWeakPtr<KALOWebcamBroadcastPeerClientObserver>(m_broadcastPeerClientObserver.get()));
    m_broadcastPeerClient->Connect(connectionString(m_peerAddress, m_peerPort));
}

// ---- The listener

void KALOWebcamService::listenForPeer(int owner, int port)
{
    // The owner is set before startup, since acceptPeer closes any connection that comes while it
    // is 0. The callers first make sure that nobody holds the listener.
    m_peerListenerOwner = owner;
    m_peerListener->setAcceptorCallback(&ViewerCallback_ListenerAcceptor, NyxWeakPtr<NyxObject>(this));
    m_peerListener->startup(port);
    m_peerWaitTimer->setIntervalSeconds(s_P2PConnectionWaitTimeout);
    m_peerWaitTimer->start();
}

void KALOWebcamService::closeListener()
{
    m_peerListener->shutdown();
    m_peerListenerOwner = 0;
    m_peerWaitTimer->stop();
}

void KALOWebcamService::processEvent(NyxSharedPtr<NyxEvent> event)
{
    // A timer event that arrives after the listener was closed finds owner 0 and does nothing.
    if (event->eventCode() == s_waitTimerEvent && m_peerListenerOwner != 0)
        closeListener();
}

// Takes the expected address from the broadcast or from the viewing that owns the listener and
// compares it as text with the remote one. Anything missing, such as a viewing that has ended, an
// unset address or an unknown remote, counts as no match.
bool KALOWebcamService::fromExpectedPeer(NyxSharedPtr<NyxNetworkConnection> const& accepted) const
{
    NyxSharedPtr<NyxString> expected = m_peerAddress;
    if (m_peerListenerOwner != 1) {
        auto const entry = m_viewers.find(static_cast<unsigned int>(m_peerListenerOwner));
        expected = entry == m_viewers.end() ? nullptr : entry->second.broadcasterAddress;
    }
    NyxError error;
    NyxSharedPtr<NyxIPAddress> const remote = accepted ? accepted->remoteAddress(error) : NyxSharedPtr<NyxIPAddress>();
    NyxSharedPtr<NyxString> const host = remote ? remote->asString(0) : NyxSharedPtr<NyxString>();
    return expected && host && !expected->isEmpty() && host->compare(expected) == 0;
}

void KALOWebcamService::ViewerCallback_ListenerAcceptor(NyxSharedPtr<NyxNetworkConnection> accepted, NyxWeakPtr<NyxObject> context)
{
    NyxSharedPtr<KALOWebcamService> const service = context.makeStrong().dynamicCast<KALOWebcamService>();
    if (service && accepted)
        service->acceptPeer(accepted);
}

// Only the peer that the server named gets the link; anyone else is closed and the wait goes on.
void KALOWebcamService::acceptPeer(NyxSharedPtr<NyxNetworkConnection> const& accepted)
{
    if (m_peerListenerOwner == 0 || !fromExpectedPeer(accepted)) {
        accepted->shutdown();
        return;
    }
    if (m_peerListenerOwner != 1) {
        if (UserViewerInfo* const info = viewerInfo(static_cast<unsigned int>(m_peerListenerOwner))) {
            // The link is already up, so Connect gets an empty string and no address to dial.
            // Callbacks and the entry are set before it so that its reports find the viewing.
            NyxSharedPtr<KALOWebcamViewerPeerClient> peer(new KALOWebcamViewerPeerClient(accepted));
            peer->SetCallbacks(static_cast<unsigned int>(m_peerListenerOwner), Self(this), m_viewerPeerCallbacks);
            info->viewerPeerClient = peer;
            peer->Connect(NyxString::make(""), m_connectionClass);
        }
    } else if (!m_broadcastPeerClient) {
        m_broadcastPeerClient = NyxSharedPtr<KALOWebcamBroadcastPeerClient>(new KALOWebcamBroadcastPeerClient(accepted));
        m_broadcastPeerClient->SetObserver(NyxWeakPtr<KALOWebcamBroadcastPeerClientObserver>(m_broadcastPeerClientObserver.get()));
        m_broadcastPeerClient->Connect(NyxString::make(""));
    }
    // One peer is enough. Giving the listener back lets the broadcast or another viewing wait for
    // theirs.
    closeListener();
}

// ---- Viewings

KALOWebcamService::UserViewerInfo* KALOWebcamService::viewerInfo(unsigned int viewId)
{
    auto const entry = m_viewers.find(viewId);
    return entry == m_viewers.end() ? nullptr : &entry->second;
}

void KALOWebcamService::StartP2PViewerForSession(unsigned int viewId, NyxSharedPtr<NyxString> address)
{
    UserViewerInfo* const info = viewerInfo(viewId);
    if (!info || info->viewerPeerClient)
        return;
    // Kept for the case that the direct link fails and the broadcaster connects here instead:
    // fromExpectedPeer then checks against it.
    info->broadcasterAddress = address;
    NyxSharedPtr<KALOWebcamViewerPeerClient> peer(new KALOWebcamViewerPeerClient);
    peer->SetCallbacks(viewId, Self(this), m_viewerPeerCallbacks);
    info->viewerPeerClient = peer;
    peer->Connect(connectionString(address, m_peerPort), m_connectionClass);
}

namespace {

// The observer of the view id while the service lives and watches it, else none.
template <class Call>
void withViewer(unsigned int viewId, KALOWebcamService::Self const& service, Call&& call)
{
    NyxSharedPtr<KALOWebcamService> const strong = service.makeStrong();
    if (NyxSharedPtr<KALOWebcamViewerObserver> const observer = strong ? strong->GetViewMaster(viewId) : nullptr)
        call(*observer);
}

}  // namespace

void KALOWebcamService::ViewerCallback_OnConnectionStateChanged(unsigned int viewId, Self service, int state)
{
    withViewer(viewId, service, [&](KALOWebcamViewerObserver& o) { o.OnConnectionStateChanged(state); });
}

void KALOWebcamService::ViewerCallback_OnReceiveImage(unsigned int viewId, Self service, char const* bytes, int length,
                                                      int imageType)
{
    withViewer(viewId, service, [&](KALOWebcamViewerObserver& o) { o.OnReceiveImage(bytes, length, imageType, 0); });
}

void KALOWebcamService::ViewerCallback_SuperModeChanged(unsigned int viewId, Self service, int on)
{
    withViewer(viewId, service, [&](KALOWebcamViewerObserver& o) { o.OnUpdateSuperState(on); });
}

void KALOWebcamService::ViewerCallback_OnDisconnect(unsigned int viewId, Self service, int reason)
{
    NyxSharedPtr<KALOWebcamService> const self = service.makeStrong();
    UserViewerInfo* const info = self ? self->viewerInfo(viewId) : nullptr;
    if (!info)
        return;
    // The viewing leaves both maps before anything else is called. A late report or the peer
    // client's own disconnect then finds nothing, and the observer may start watching the same
    // target again from OnDisconnect.
    UserViewerInfo const ended = *info;
    self->m_viewers.erase(viewId);
    auto const id = std::find_if(self->m_viewIds.begin(), self->m_viewIds.end(), [&](auto const& e) { return e.second == viewId; });
    if (id != self->m_viewIds.end())
        self->m_viewIds.erase(id);
    // A wait held for this viewing would otherwise block the listener until the timer ends it.
    if (self->m_peerListenerOwner == static_cast<int>(viewId))
        self->closeListener();
    if (ended.viewerPeerClient)
        ended.viewerPeerClient->Disconnect();
    ended.viewerObserver->OnDisconnect(reason);
}

void KALOWebcamService::ViewerCallback_EnablePeer2Peer(unsigned int viewId, Self service, NyxSharedPtr<NyxString> address)
{
    NyxSharedPtr<KALOWebcamService> const self = service.makeStrong();
    if (!self)
        return;
    self->StartP2PViewerForSession(viewId, address);
    withViewer(viewId, service, [](KALOWebcamViewerObserver& o) { o.OnUpdateP2PStatus(2); });
}

void KALOWebcamService::ViewerPeerCallback_OnConnectionStateChanged(unsigned int viewId, Self service, int state)
{
    // Only the moment the link comes up is passed on; failure and end arrive through
    // ViewerPeerCallback_OnDisconnect.
    if (state == webcam_viewer::PeerLinkUp)
        withViewer(viewId, service, [](KALOWebcamViewerObserver& o) { o.OnUpdateP2PStatus(1); });
}

void KALOWebcamService::ViewerPeerCallback_OnReceiveImage(unsigned int viewId, Self service, char const* bytes, int length)
{
    withViewer(viewId, service, [&](KALOWebcamViewerObserver& o) { o.OnReceiveImage(bytes, length, 1, 1); });
}

// A direct link that never came up is tried the other way: this side listens on the server port
// and the server asks the broadcaster to connect to it.
void KALOWebcamService::ViewerPeerCallback_OnDisconnect(unsigned int viewId, Self service, int reason)
{
    NyxSharedPtr<KALOWebcamService> const self = service.makeStrong();
    UserViewerInfo* const info = self ? self->viewerInfo(viewId) : nullptr;
    if (!info)
        return;
    // Emptying the member makes room for an accepted link or a new try, as
    // StartP2PViewerForSession refuses while a client is set.
    if (NyxSharedPtr<KALOWebcamViewerPeerClient> const peer = std::move(info->viewerPeerClient)) {
        info->viewerPeerClient.reset();
        peer->Disconnect();
    }
    // Only a link that never came up is retried, and only while the listener is free; one that was
    // up and broke is just reported.
    if (reason == webcam_viewer::PeerNeverConnected && self->m_peerListenerOwner == 0) {
        self->listenForPeer(static_cast<int>(viewId), self->m_serverPort);
        // Sent after listening has begun, so that the broadcaster finds someone to connect to.
        info->viewerClient->SendUploadP2P();
    }
    // Status 3 goes out even when the other way is being tried; if that succeeds, a 1 follows.
    withViewer(viewId, service, [](KALOWebcamViewerObserver& o) { o.OnUpdateP2PStatus(3); });
}
