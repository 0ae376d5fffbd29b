/*
 * Runs the user's own webcam broadcast and keeps the streams of the contacts being watched. A
 * start call leads to the capture, then to the webcam service, and the invitation that came with
 * it waits in a queue until the service can send pictures. Reports from the service update the
 * state kept here, such as the viewer list, and are passed on as notifications. An invite
 * broadcast ends itself when its last viewer or invitation goes. The service is looked up anew for
 * each request and may be null, so its absence is checked before use.
 */
#include "app/Webcam/PrlWebcamManager.h"

#include "app/Alerts/PrlNotifier.h"
#include "app/Alerts/PrlNotifierManager.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/FriendList/PrlFriendListController.h"
#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "app/Webcam/PrlWebcamObservers.h"
#include "app/Webcam/PrlWebcamSession.h"
#include "app/Webcam/PrlWebcamViewStream.h"
#include "app/Webcam/PrlWebcamListManager.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogLogger.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/WindowController.h"

#include <algorithm>

// The object posted below is the manager for a start, a stop, a super mode or a P2P change, the
// new flag for a pause, and the user for viewers and single invitations.
QString const kWebcamStartedNotification APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamStartedNotification");
QString const kWebcamStoppedNotification APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamStoppedNotification");
QString const kWebcamPauseChanged APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamPauseChanged");
QString const kWebcamSuperModeChanged APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamSuperModeChanged");
QString const kWebcamP2PStatusChanged APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamP2PStatusChanged");
QString const kWebcamFrameRateChanged APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamFrameRateChanged");
QString const kWebcamImageSizeChanged APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamImageSizeChanged");
QString const kWebcamBroadcastViewerAdded APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamBroadcastViewerAdded");
QString const kWebcamBroadcastViewerRemoved APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamBroadcastViewerRemoved");
QString const kWebcamUserInviteAccepted APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamUserInviteAccepted");
QString const kWebcamUserInviteDeclined APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamUserInviteDeclined");
QString const kWebcamInviteRemoved APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamInviteRemoved");
QString const kWebcamSettingsChangedNotification APPFRAME_CONSTANT = QStringLiteral("PrlP_WebcamSettingsChangedNotification");

namespace {

// The window that shows a delegate's pictures: its own window, or the one of its view.
template <typename Delegate>
QWidget* windowShowing(Delegate* delegate)
{
    // A window that is not loaded counts as none, and a null delegate fails both casts and gives
    // null.
    if (auto* const controller = dynamic_cast<appframe::WindowController*>(delegate))
        return controller->isWindowLoaded() ? controller->window() : nullptr;
    auto* const view = dynamic_cast<QWidget*>(delegate);
    return view ? view->window() : nullptr;
}

bool holds(QList<PrlUserPtr> const& users, PrlUserPtr const& user)
{
    // Users are compared with isEqual, not by pointer, and a null user is never held.
    return user && std::any_of(users.cbegin(), users.cend(), [&](PrlUserPtr const& other) { return other && other->isEqual(*user); });
}

void removeFrom(QList<PrlUserPtr>& users, PrlUserPtr const& user)
{
    // A null user would empty the whole list, so callers check the user first; null entries are
    // dropped along the way.
    users.removeIf([&](PrlUserPtr const& other) { return !user || !other || other->isEqual(*user); });
}

NyxSharedPtr<KALOIdentity> kaloIdentity(PrlUserPtr const& user)
{
    return user ? user->KALOIdentity() : NyxSharedPtr<KALOIdentity>();
}

PrlUserPtr userOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? PrlUserController::sharedController().userWithKALOIdentity(identity) : PrlUserPtr();
}

PrlDiscussion* existingConversation(PrlUserPtr const& identity, PrlUserPtr const& user)
{
    return qobject_cast<PrlDiscussion*>(PrlConversationController::sharedController().existingConversation(identity, user));
}

void post(QString const& name, QVariant const& object = {})
{
    appframe::NotificationCenter::defaultCenter().post(name, object);
}

} // namespace

PrlWebcamManager& PrlWebcamManager::sharedManager()
{
    static PrlWebcamManager* const manager = new PrlWebcamManager;
    return *manager;
}

NyxSharedPtr<KALOWebcamService> PrlWebcamManager::webcamService() const
{
    PrlService* const bridge = m_surroundings.bridge();
    return bridge && bridge->modules() ? bridge->modules()->webcamService() : NyxSharedPtr<KALOWebcamService>();
}

NyxSharedPtr<KALOWebcamBroadcastObserver> PrlWebcamManager::webcamObserver() const
{
    PrlService* const bridge = m_surroundings.bridge();
    return bridge && bridge->modules() ? bridge->modules()->webcamObserver() : NyxSharedPtr<KALOWebcamBroadcastObserver>();
}

NyxSharedPtr<KALOWebcamService> PrlWebcamManager::service() const
{
    NyxSharedPtr<KALOWebcamService> const service = webcamService();
    // The warning is logged once, since even plain queries such as isBroadcasting come through
    // here and would repeat it.
    if (!service && !m_loggedNoService) {
        m_loggedNoService = true;
        NyxLog::rootLogger()->logFormat(NyxLogLevel::Warn, "Webcam: there is no webcam service; webcam requests do nothing");
    }
    return service;
}

QString PrlWebcamManager::localized(QString const& english, PrlUserPtr const& user)
{
    QString const text = appframe::Bundle::main().localizedString(english, QString());
    // The name goes in after the lookup, so a translation can put it where its grammar needs it;
    // without a user the text stays as it is.
    return user ? QString(text).replace(QStringLiteral("%@"), user->displayName()) : text;
}

WebcamBroadcastViewDelegate* PrlWebcamManager::friendListView()
{
    PrlFriendListController* const friendList = PrlFriendListController::sharedController();
    return friendList ? dynamic_cast<WebcamBroadcastViewDelegate*>(friendList->webcamView()) : nullptr;
}

// ---- broadcast

int PrlWebcamManager::startBroadcastAs(PrlUserPtr const& identity, WebcamBroadcastViewDelegate* delegate, bool shared,
                                       PrlUserPtr invitee)
{
    // The result is 0 on success and -1 on refusal. An invitee without the webcam capability is
    // turned down before the capture or the broadcaster is touched.
    if (invitee && !invitee->isCapableOf(kWebcamCapability))
        return -1;
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    if (!webcams || !identity)
        return -1;
    if (!isCapturing())
        startCaptureWithDelegate(delegate, invitee);
    m_surroundings.warnStartingUp(PrlWebcamWarning::Broadcast, windowShowing(delegate));
    // A first call starts the broadcaster; a later one joins the running broadcast and is refused
    // under another identity.
    if (!webcams->IsBroadcasting()) {
        // The observer is pointed at this manager before the start, so a report raised during the
        // start is not lost.
        QSizeF const size = m_dimensions;
        NyxSharedPtr<KALOWebcamBroadcastObserver> const observer = webcamObserver();
        // The reports of this broadcast come back to this engine.
        if (auto* const reporter = dynamic_cast<PrlWebcamBroadcastObserver*>(observer.get()))
            reporter->reportTo(this);
        // Here 0 means failure, the reverse of this method's own result. The height goes in before
        // the width: 320 by 240 is passed as 240, 320.
        if (webcams->StartBroadcaster(kaloIdentity(identity),
                                      NyxString::make(m_surroundings.preferences->webcamCameraSource().toUtf8().constData()),
                                      int(size.height()), int(size.width()), observer) == 0)
            return -1;
        m_isBroadcastStarting = true;
        m_broadcastIdentity = identity;
        // Not sent yet: onReadyToSendImages sends it once pictures can flow.
        if (invitee)
            m_queuedInvites.append(invitee);
    } else {
        if (!m_broadcastIdentity || !m_broadcastIdentity->isEqual(*identity))
            return -1;
        if (invitee) {
            webcams->AddInvitation(kaloIdentity(invitee));
            m_surroundings.bridge()->sendWebcamInvitationToUser(invitee, identity);
        }
    }
    if (shared) {
        // A shared view belongs to no single user, so it is added with an empty one;
        // stopSharedBroadcast removes it by the same empty user.
        m_isSharedBroadcast = true;
        invitee.reset();
    }
    addBroadcastViewDelegate(delegate, invitee);
    useWebcamStatus();
    post(kWebcamStartedNotification, QVariant::fromValue<QObject*>(this));
    return 0;
}

int PrlWebcamManager::startBroadcastingAs(PrlUserPtr const& identity, PrlUserPtr const& invitee)
{
    return startBroadcastAs(identity, friendListView(), false, invitee);
}

int PrlWebcamManager::startBroadcastingAs(PrlUserPtr const& identity, PrlUserPtr const& invitee,
                                          WebcamBroadcastViewDelegate* delegate)
{
    return startBroadcastAs(identity, delegate, false, invitee);
}

int PrlWebcamManager::startSharedBroadcastAs(PrlUserPtr const& identity)
{
    return startBroadcastAs(identity, friendListView(), true, {});
}

int PrlWebcamManager::startSharedBroadcastAs(PrlUserPtr const& identity, WebcamBroadcastViewDelegate* delegate)
{
    return startBroadcastAs(identity, delegate, true, {});
}

void PrlWebcamManager::stopBroadcasting()
{
    if (NyxSharedPtr<KALOWebcamService> const webcams = service())
        webcams->StopBroadcaster();
    m_isBroadcastStarting = false;
    m_broadcastIdentity.reset();
    m_viewerCount = 0;
    m_isSharedBroadcast = m_isSuper = m_isP2P = m_isPaused = false;
    // With no view left the capture is ended outright; otherwise the frame rate drops to the idle
    // one.
    if (!m_primaryViewDelegate && m_associatedViewDelegates.empty())
        killCapture();
    else
        setFrameRate(float(kPrlWebcamManagerIdleFrameRate), 0.0f);
    restoreUserStatus();
    cancelInvites();
    m_peerViewers.clear();
    stopCapture();
    post(kWebcamStoppedNotification, QVariant::fromValue<QObject*>(this));
}

void PrlWebcamManager::stopSharedBroadcast()
{
    m_isBroadcastStarting = false;
    m_isSharedBroadcast = false;
    if (m_primaryViewDelegate)
        removeBroadcastViewDelegateForUser({});
    // Viewers who have an associated view of their own stay and the others are thrown off: of two
    // viewers, one of them with such a view, one is thrown. This has to run before the viewer list
    // is cleared.
    if (!m_associatedViewDelegates.empty()) {
        NyxSharedPtr<KALOWebcamService> const webcams = service();
        for (PrlUserPtr const& viewer : std::as_const(m_peerViewers)) {
            bool const kept = std::any_of(m_associatedViewDelegates.cbegin(), m_associatedViewDelegates.cend(),
                                          [&](AssociatedDelegate const& entry) { return entry.user->isEqual(*viewer); });
            if (!kept && webcams)
                webcams->ThrowUser(kaloIdentity(viewer));
        }
    }
    restoreUserStatus();
    cancelInvites();
    m_peerViewers.clear();
    stopCapture();
    post(kWebcamStoppedNotification, QVariant::fromValue<QObject*>(this));
}

void PrlWebcamManager::stopInviteBroadcast()
{
    // An invite broadcast ends when nobody watches and nobody is still invited. With one viewer
    // and no invitations it goes on; when that viewer leaves, both counts are 0 and it stops. A
    // shared broadcast is exempt.
    if (!m_isSharedBroadcast && invitedUsersCount() == 0 && m_peerViewers.isEmpty())
        stopBroadcasting();
}

void PrlWebcamManager::stopBroadcastingTo(PrlUserPtr const& user)
{
    // The user is thrown only if listed as watching, and leaves the list first, so that
    // stopInviteBroadcast below counts without them.
    if (holds(m_peerViewers, user)) {
        removeFrom(m_peerViewers, user);
        if (NyxSharedPtr<KALOWebcamService> const webcams = service())
            webcams->ThrowUser(kaloIdentity(user));
    }
    stopInviteBroadcast();
}

void PrlWebcamManager::togglePause()
{
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    if (!webcams)
        return;
    // The flag flips only when there is a service to tell, so it stays in step with the requests
    // made to the broadcaster.
    m_isPaused = !m_isPaused;
    if (m_isPaused)
        webcams->PauseBroadcaster();
    else
        webcams->UnpauseBroadcaster();
    post(kWebcamPauseChanged, QVariant::fromValue(m_isPaused));
}

bool PrlWebcamManager::isBroadcasting()
{
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    return webcams && webcams->IsBroadcasting();
}

bool PrlWebcamManager::isBroadcastingToPeer(PrlUserPtr const& user) const { return holds(m_peerViewers, user); }

bool PrlWebcamManager::isCameraAvailable() const { return !PrlWebcamListManager::sharedWebcamListManager().availableWebcams().isEmpty(); }

// ---- invitations

int PrlWebcamManager::invitedUsersCount()
{
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    return webcams ? webcams->InvitationCount() : 0;
}

PrlUserPtr PrlWebcamManager::inviteUserAtIndex(int index)
{
    // This check also covers a missing service: the count is then 0 and every index is refused, so
    // the call below has a service. With two invitations, 0 and 1 pass.
    if (index < 0 || index >= invitedUsersCount())
        return {};
    return userOf(service()->InviteUserAtIndex(index));
}

bool PrlWebcamManager::isInvitingPeer(PrlUserPtr const& user)
{
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    return webcams && user && webcams->IsInvitingUser(kaloIdentity(user));
}

void PrlWebcamManager::removeInvite(PrlUserPtr const& user)
{
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    if (!webcams)
        return;
    webcams->RemoveInvitation(kaloIdentity(user));
    post(kWebcamInviteRemoved, QVariant::fromValue(user));
}

void PrlWebcamManager::cancelInvites()
{
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    if (!webcams)
        return;
    webcams->ForgetInvitations();
    // No user comes with this one, unlike in removeInvite: it stands for all invitations, and an
    // observer must cope with an empty object.
    post(kWebcamInviteRemoved);
}

// ---- permissions

PrlWebcamManager::PermissionAnswer PrlWebcamManager::permissionFor(PrlUserPtr const& user) const
{
    PrlPreferences& preferences = *m_surroundings.preferences;
    int const ignoreMode = preferences.ignoreMode();
    // Ignoring comes before the webcam permission mode. Ignore mode 1 refuses users on the ignore
    // list, mode 0 refuses all who are not friends, so an ignored user is refused even where the
    // webcam mode would grant. The user must not be null, which broadcastAskPermission checks.
    if ((ignoreMode == 1 && holds(preferences.ignoreList(), user)) || (ignoreMode == 0 && !user->isFriend()))
        return PermissionAnswer::Refuse;
    switch (preferences.webcamPermissionMode()) {
    case 1:
        return PermissionAnswer::Grant;
    case 2:
        if (holds(preferences.webcamAllowList(), user))
            return PermissionAnswer::Grant;
        // Off the allow list, a request is refused if the list is exclusive; else it is asked
        // about by alert, even when a conversation is open.
        return preferences.webcamAllowListOnly() ? PermissionAnswer::Refuse : PermissionAnswer::AskWithAlert;
    default:
        // Any other mode asks, inside the conversation if one exists.
        return existingConversation({}, user) ? PermissionAnswer::AskInConversation : PermissionAnswer::AskWithAlert;
    }
}

void PrlWebcamManager::broadcastAskPermission(PrlUserPtr const& user)
{
    if (!user)
        return;
    switch (permissionFor(user)) {
    case PermissionAnswer::Grant:
        return broadcastSendPermission(true, user);
    case PermissionAnswer::Refuse:
        return broadcastSendPermission(false, user);
    case PermissionAnswer::AskInConversation:
        // permissionFor is content with any PrlDiscussion, while this needs a PrlConversation;
        // when the cast fails the alert asks instead, so the request is not dropped.
        if (auto* const conversation = qobject_cast<PrlConversation*>(existingConversation({}, user)))
            return conversation->addWebcamPermission(user);
        [[fallthrough]];
    case PermissionAnswer::AskWithAlert:
        return askWithAlert(user);
    }
}

void PrlWebcamManager::askWithAlert(PrlUserPtr const& user)
{
    appframe::Alert* const alert = appframe::Alert::alertWithMessageText(
        localized(QStringLiteral("Webcam Permission Request")), localized(QStringLiteral("Accept")),
        localized(QStringLiteral("Decline")), QString(),
        localized(QStringLiteral("%@ is requesting permission to view your webcam"), user));
    alert->setObjectName(QStringLiteral("WebcamPermissionAlert"));
    // The callback holds its own copy of the user pointer, since the reference passed in may be
    // gone by the time the answer comes.
    alert->beginSheetModalForWindow(nullptr, [this, user](appframe::Alert&, int code) { permissionWindowEnded(code, user); });
}

void PrlWebcamManager::broadcastSendPermission(bool grant, PrlUserPtr const& user)
{
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    if (!webcams || !user)
        return;
    if (grant)
        webcams->GrantAccessForViewRequest(kaloIdentity(user));
    else
        webcams->DenyAccessForViewRequest(kaloIdentity(user));
}

void PrlWebcamManager::permissionWindowEnded(int returnCode, PrlUserPtr const& user)
{
    // Only the default button, Accept, grants; any other way of ending the alert counts as a
    // refusal.
    broadcastSendPermission(returnCode == appframe::AlertDefaultReturn, user);
}

// ---- webcam status

void PrlWebcamManager::useWebcamStatus()
{
    if (!m_surroundings.preferences->webcamUseCustomStatus())
        return;
    PrlAppUser& account = *m_surroundings.account;
    // Saved once: a second start during a broadcast finds the webcam status already set and must
    // not save that over the user's own. An account that was away is still restored to away.
    if (!m_webcamSavedStatus)
        m_webcamSavedStatus = account.status();
    account.modifyStatus(PrlStatus::webcamStatus());
}

void PrlWebcamManager::restoreUserStatus()
{
    PrlAppUser& account = *m_surroundings.account;
    // A status the user chose during the broadcast is kept; the saved one returns only if the
    // webcam status is still set, with code 0 when nothing was saved. The saved status is dropped
    // in either case, so the next broadcast saves afresh.
    if (account.status().isWebcam())
        account.modifyStatus(m_webcamSavedStatus.value_or(PrlStatus::statusWithCode(0)));
    m_webcamSavedStatus.reset();
}

// ---- events

void PrlWebcamManager::onSuperModeChanged(bool on)
{
    m_isSuper = on;
    post(kWebcamSuperModeChanged, QVariant::fromValue<QObject*>(this));
}

void PrlWebcamManager::onP2PStatusChanged(bool direct)
{
    m_isP2P = direct;
    post(kWebcamP2PStatusChanged, QVariant::fromValue<QObject*>(this));
}

void PrlWebcamManager::onReadyToSendImages()
{
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    // The queue is emptied before sending, so a second report does not invite anyone twice;
    // without a service the queued invitations are dropped.
    QList<PrlUserPtr> const queued = std::exchange(m_queuedInvites, {});
    if (!webcams)
        return;
    for (PrlUserPtr const& user : queued) {
        webcams->AddInvitation(kaloIdentity(user));
        m_surroundings.bridge()->sendWebcamInvitationToUser(user, m_broadcastIdentity);
    }
}

void PrlWebcamManager::notifyAbout(PrlUserPtr const& user, QString const& title, QString const& text, QString const& family,
                                   bool stoppedViewing)
{
    // An existing conversation between the broadcasting identity and the user gets the text, under
    // the general webcam family; the title and the family passed in matter only when the notifier
    // manager has to show it.
    if (PrlDiscussion* const conversation = existingConversation(m_broadcastIdentity, user)) {
        conversation->addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierWebcam, text));
        if (stoppedViewing)
            conversation->participantStoppedViewingWebcam(user);
        return;
    }
    PrlNotifierManager::sharedManager().addNotifier(PrlNotifier::notifierWithFamily(family, title, text));
}

void PrlWebcamManager::onBroadcastViewerAdded(PrlUserPtr const& user)
{
    // A repeated report for the same viewer is ignored, so the list holds no duplicates and the
    // user is told once.
    if (!user || holds(m_peerViewers, user))
        return;
    m_peerViewers.append(user);
    notifyAbout(user, localized(QStringLiteral("Webcam Broadcast")),
                localized(QStringLiteral("%@ has started viewing your webcam."), user), kPrlNotifierWebcam);
    post(kWebcamBroadcastViewerAdded, QVariant::fromValue(user));
}

void PrlWebcamManager::onBroadcastViewerRemoved(PrlUserPtr const& user)
{
    if (!user)
        return;
    // Order matters: the viewer leaves the list first, so stopInviteBroadcast can see it empty,
    // and the notice goes out before that call, because stopping resets the broadcast identity by
    // which notifyAbout finds the conversation. When this ends the broadcast, the stopped
    // notification is posted before the removal one.
    removeFrom(m_peerViewers, user);
    notifyAbout(user, localized(QStringLiteral("Webcam Broadcast")),
                localized(QStringLiteral("%@ has stopped viewing your webcam."), user), kPrlNotifierWebcam, true);
    stopInviteBroadcast();
    post(kWebcamBroadcastViewerRemoved, QVariant::fromValue(user));
}

void PrlWebcamManager::onInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const&)
{
    if (!user)
        return;
    // A declined invitation is taken back before the check, so that it no longer counts; if it was
    // the last reason to go on, the broadcast ends here. An accepted one changes nothing yet: the
    // viewer is listed by onBroadcastViewerAdded.
    if (!accepted) {
        if (NyxSharedPtr<KALOWebcamService> const webcams = service())
            webcams->RemoveInvitation(kaloIdentity(user));
        stopInviteBroadcast();
    }
    QString const title = localized(accepted ? QStringLiteral("Webcam Invite Accepted") : QStringLiteral("Webcam Invite Declined"));
    QString const text = localized(accepted ? QStringLiteral("%@ has accepted the invitation to view your webcam.")
                                            : QStringLiteral("%@ has declined to view your webcam."),
                                   user);
    // The family carries the user ID, so that the answers of different users are kept apart.
    notifyAbout(user, title, text, PrlNotifier::familyWithID(kPrlNotifierWebcam, user->userID()));
    post(accepted ? kWebcamUserInviteAccepted : kWebcamUserInviteDeclined, QVariant::fromValue(user));
}

// ---- watching contacts

std::shared_ptr<PrlWebcamViewStream> PrlWebcamManager::startViewerForFriend(PrlUserPtr const& user, PrlUserPtr const& identity,
                                                                            PrlWebcamViewerDelegate* delegate)
{
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    if (!webcams || !user)
        return {};
    m_surroundings.warnStartingUp(PrlWebcamWarning::View, windowShowing(delegate));
    // One stream per user: a second request gets the stream already held, and the service is not
    // asked again.
    if (std::shared_ptr<PrlWebcamViewStream> held = viewStreamForFriend(user))
        return held;
    auto stream = std::make_shared<PrlWebcamViewStream>(*this, user);
    // The delegate is in place before the service starts, so the first report finds it.
    stream->addViewerDelegate(delegate);
    webcams->StartViewerForUser(kaloIdentity(identity), kaloIdentity(user), stream->observer());
    m_viewers.push_back({user, stream});
    return stream;
}

std::shared_ptr<PrlWebcamViewStream> PrlWebcamManager::viewStreamForFriend(PrlUserPtr const& user) const
{
    auto const found = std::find_if(m_viewers.cbegin(), m_viewers.cend(),
                                    [&](Viewer const& viewer) { return user && viewer.user->isEqual(*user); });
    return found == m_viewers.cend() ? nullptr : found->stream;
}

void PrlWebcamManager::closeViewerForFriend(PrlUserPtr const& user)
{
    auto const found = std::find_if(m_viewers.begin(), m_viewers.end(),
                                    [&](Viewer const& viewer) { return user && viewer.user->isEqual(*user); });
    if (found == m_viewers.end())
        return;
    // The service is told first; erasing then drops just the manager's share, and the stream lives
    // on while others hold it.
    if (NyxSharedPtr<KALOWebcamService> const webcams = service())
        webcams->StopViewerForUser(kaloIdentity(user));
    m_viewers.erase(found);
}

// The pair's session, its window made by the webcam event's reactions (here when there are none),
// and the window views the peer.
void PrlWebcamManager::viewWebcamOf(PrlUserPtr const& identity, PrlUserPtr const& peer)
{
    if (!peer)
        return;
    std::shared_ptr<PrlWebcamSession> const session = PrlWebcamSessionController::sharedController().getSessionAs(identity, peer);
    if (PrlEventActions* const actions = PrlEventActions::shared())
        actions->webcamInviteForSession(session.get());
    session->createWebcamWindowController()->viewWebcamOfPeer();
}

void PrlWebcamManager::shutdownAll()
{
    stopCapture();
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    // The contacts' pictures end with the session: their windows say so rather than freeze. A
    // stream stays until its last viewer goes, which a window told of the end may do at once.
    std::vector<Viewer> const ended = m_viewers;
    // The loop runs over a copy, as closeViewerForFriend may erase from m_viewers meanwhile; the
    // copied pointers also keep each stream alive through its own call.
    for (Viewer const& viewer : ended) {
        if (webcams)
            webcams->StopViewerForUser(kaloIdentity(viewer.user));
        viewer.stream->viewerDisconnected(0);
    }
}
