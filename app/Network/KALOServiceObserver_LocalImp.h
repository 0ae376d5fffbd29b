/*
 * Gathers the reports of sixteen observer interfaces in one object that inherits them all, so the
 * service and each observed module can share a single target. KALOServiceWrapper creates it before
 * the modules, gives each observed module a weak pointer to the matching base, and releases its
 * own reference after that of the service. A report enters through one of the overrides, finds
 * people through userOf and usersOf, and leaves through the bridge pointer. The two pointers set
 * at construction are the only data members.
 */
#pragma once
// The observer adapter: the one object that observes the protocol service and every module of
// the session for the service bridge, on the main thread. Each report becomes one message (or a
// fixed sequence) to the bridge's callback handlers, with identities turned into the registry's
// users and strings into texts; it keeps nothing between calls. An identity that resolves to no
// user skips its operation, and lists never hold a missing user.

#include "kalo/Modules/Alerts/KALOAlertsModule.h"
#include "kalo/Modules/BuddyManagement/KALOBuddyManagementModule.h"
#include "kalo/Modules/ChatRoom/KALOChatModule.h"
#include "kalo/Modules/Conference/KALOConferenceModule.h"
#include "kalo/Modules/FileTransfer/KALOFileTransferModule.h"
#include "kalo/Modules/Filters/KALOFilteringModule.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconModule.h"
#include "kalo/Modules/Messaging/KALOMessagingModule.h"
#include "kalo/Modules/PeerToPeer/KALOP2PModule.h"
#include "kalo/Modules/PlayBeacon/KALOPlayBeaconModule.h"
#include "kalo/Modules/Presence/KALOPresenceModule.h"
#include "kalo/Modules/Profiles/KALOProfilesModule.h"
#include "kalo/Modules/SMS/KALOSMSModule.h"
#include "kalo/Modules/Stealth/KALOStealthModule.h"
#include "kalo/Modules/WebCam/KALOWebcamSignalingModule.h"
#include "app/Users/PrlUser.h"
#include "kalo/Service/KALOServiceObserver.h"

#include <map>
#include <string>

// A forward declaration is enough, because the class only stores and returns a pointer to the
// bridge's handlers. PrlUser.h is included in full because PrlUserPtr is returned by value and is
// the element type of PrlUsers.
class PrlServiceCallbackHandlers;
using PrlUsers = QList<PrlUserPtr>;
class PrlUserController;

// The bases are public because KALOServiceWrapper::observed() converts the adapter's pointer to
// the interface a module expects, which would not compile with a private base. Taking reports from
// a further module needs three steps: its interface here, its overrides below and an observed()
// call in the wrapper. Without the last step the code builds, but the wrapper never connects the
// new callbacks.
class KALOServiceObserver_LocalImp : public KALOServiceObserver,
                                     public KALOBuddyManagementObserver,
                                     public KALOMessagingObserver,
                                     public KALOPresenceObserver,
                                     public KALOConferenceObserver,
                                     public KALOChatObserver,
                                     public KALOStealthObserver,
                                     public KALOAlertsObserver,
                                     public KALOFriendIconObserver,
                                     public KALOProfilesObserver,
                                     public KALOPlayBeaconObserver,
                                     public KALOSMSObserver,
                                     public KALOFilteringObserver,
                                     public KALOFileTransferObserver,
                                     public KALOWebcamSignalingObserver,
                                     public KALOP2PObserver {
public:
    // Neither is owned.
    KALOServiceObserver_LocalImp(PrlServiceCallbackHandlers* service, PrlUserController* userController)
        : m_service(service), m_userController(userController)
    {
    }

    // The result is borrowed: the caller must not delete it, and it is valid only while the bridge
    // itself lives.
    PrlServiceCallbackHandlers* service() const { return m_service; }
    PrlUserController* userController() const { return m_userController; }

    // KALOServiceObserver
    void onCsPortSelected(short) override;
    // The callbacks are marked override so that a signature that drifts from its interface stops
    // the build. Without the mark it would become a new method that hides the inherited one and is
    // never reached through the interface.
    void onPreloginData(NyxSharedPtr<KALOPreloginData>) override;
    // Both parameters have the same type and carry no names, so the compiler cannot notice an
    // exchange. Their meaning is fixed by the base interface; check it there before changing what
    // is done with either.
    void onLogin(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override;
    // The error comes by const reference, so it is sure to exist only until the call returns; work
    // put off until later needs its own copy. The same holds for the preference lists and the
    // vectors below.
    void onLoginFailure(NyxError const&) override;
    void onLogoff() override;
    void onLogoffError(NyxError const&, NyxSharedPtr<NyxString>) override;
    void onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override;
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override;
    void onNewUser() override;
    void onMessageSent(NyxSharedPtr<KALOMessage>) override;
    void onMessageFailed(NyxSharedPtr<KALOMessage>, NyxError const&) override;
    void onPreferenceFailed(KALOPreferenceList const&) override;
    // Takes the same list type as onPreferenceFailed, so only the method called tells the two
    // outcomes apart.
    void onPreferences(KALOPreferenceList const&) override;
    // KALOBuddyManagementObserver
    void onBuddyList(NyxSharedPtr<KALOBuddyListData>) override;
    void onBuddyAddAccepted(NyxSharedPtr<KALOIdentity>) override;
    void onBuddyAddDenied(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override;
    void onBuddyAddRequest(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, std::int64_t, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override;
    void onBuddyAddConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOUserInfo>, NyxSharedPtr<NyxString>) override;
    // Has the arguments of onBuddyAddConfirm plus an int. The remove and rename pairs below follow
    // the same pattern, so a change in how a confirmation reads its arguments usually has to be
    // made in its error twin too.
    void onBuddyAddError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOUserInfo>, NyxSharedPtr<NyxString>, int) override;
    void onBuddyRemoveConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override;
    void onBuddyRemoveError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override;
    void onRenameGroupConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override;
    void onRenameGroupError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, int) override;
    // One call can carry several moves, and a vector can also be empty, so the handling has to
    // work for zero entries as well as for many.
    void onMoveBuddiesConfirm(NyxSharedPtr<KALOIdentity>, std::vector<NyxSharedPtr<KALOMoveInfo>> const&) override;
    void onAcceptParlaneInvitation(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override;
    void onModifyIgnoreListConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, int, int) override;
    // Brings no identity and no list, so there is nothing to resolve through userOf; the call
    // itself is the whole report.
    void onUpdateIgnoreList() override;
    // KALOMessagingObserver
    void onReceiveInstantMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOInstantMessage>) override;
    void onReceiveSystemMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOInstantMessage>, int) override;
    void onReceiveSavedIM(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOInstantMessage>, int) override;
    void onTypingNotification(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, int) override;
    void onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo>) override;
    // The string comes first and the identity second, the reverse of onTypingNotification and the
    // receiving callbacks that lead with identities.
    void onSendIMError(NyxSharedPtr<NyxString>, NyxSharedPtr<KALOIdentity>) override;
    // KALOPresenceObserver
    void onUserChangeStatus(NyxSharedPtr<KALOUserInfo>) override;
    void onUserLoggedOff(NyxSharedPtr<KALOUserInfo>) override;
    void onAvatarChanged(NyxSharedPtr<KALOUserInfo>) override;
    void onAvatarPrefs(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, KALODisplayImageType) override;
    void onInitialUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const&) override;
    void onUpdateUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const&) override;
    // Shares its parameter type with onInitialUserStatus and onUpdateUserStatus. The data does not
    // say which of the three reports it belongs to, so that has to be kept by the method that
    // handles it.
    void onUserStatusRefresh(std::vector<NyxSharedPtr<KALOUserInfo>> const&) override;
    void onUpdateCapability(NyxSharedPtr<KALOUserInfo>) override;
    // KALOConferenceObserver
    void onReceiveConferenceInvitation(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const>, NyxSharedPtr<NyxString const>) override;
    // The const inside NyxSharedPtr<NyxString const> is part of the signature in the conference
    // callbacks. Dropping it gives a different parameter type, and the method would no longer
    // override the base.
    void onAddUserToConference(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const>, NyxSharedPtr<KALOIdentity>, int) override;
    void onRemoveUserFromConference(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const>, NyxSharedPtr<KALOIdentity>) override;
    void onReceiveConferenceMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const>, NyxSharedPtr<KALOInstantMessage>) override;
    void onReceiveConferenceDecline(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const>, NyxSharedPtr<NyxString const>) override;
    // KALOChatObserver
    void onChatMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, KALO_ChatMessageType) override;
    void onChatLoginConfirm(NyxSharedPtr<KALOIdentity>) override;
    // The chat errors arrive as a bare int without an identity, so they cannot be tied to a user.
    // onChatJoinError differs only in bringing a string as well.
    void onChatLoginError(int) override;
    void onChatLogoffConfirm(NyxSharedPtr<KALOIdentity>) override;
    void onChatLogoffError(int) override;
    void onChatPartConfirm(NyxSharedPtr<NyxString>) override;
    void onChatPartError(int) override;
    void onChatPart(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override;
    void onChatInviteReceive(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, unsigned int, NyxSharedPtr<NyxString>) override;
    void onChatInviteConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, unsigned int) override;
    void onChatInviteError(int) override;
    void onChatJoinConfirm(NyxSharedPtr<KALOChatData>) override;
    void onChatJoinError(int, NyxSharedPtr<NyxString>) override;
    // Takes the same argument type as onChatJoinConfirm, so the difference between the two reports
    // lies only in which method runs.
    void onChatJoin(NyxSharedPtr<KALOChatData>) override;
    void onChatGotoError(int) override;
    void onChatMessageError(int) override;
    // KALOStealthObserver
    void onEditInvisibleToListConfirm(KALO_VisibilityCommand, KALO_VisibilityState, std::vector<NyxSharedPtr<KALOIdentity>> const&, int) override;
    // Has the same parameter list as onEditInvisibleToListConfirm. Which list was edited is known
    // only from the method called, so exchanging the two bodies would still compile and would mix
    // up the lists.
    void onEditVisibleToListConfirm(KALO_VisibilityCommand, KALO_VisibilityState, std::vector<NyxSharedPtr<KALOIdentity>> const&, int) override;
    // KALOAlertsObserver
    void onReceiveAlert(std::uint32_t, std::uint32_t, NyxSharedPtr<NyxString>) override;
    void onReceiveMailAlert(std::uint32_t, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override;
    void onReceiveCalendarAlert(NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, std::uint32_t) override;
    void onReceiveCalendarChanged() override;
    void onReceivePersonalsAlert(std::uint32_t) override;
    void onReceiveNewsAlert(NyxSharedPtr<KALONewsAlertData>) override;
    void onReceiveAuctionAlert(NyxSharedPtr<NyxString>, std::uint32_t, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override;
    // KALOFriendIconObserver
    void onReceiveIcon(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOBuffer>) override;
    void onReceiveIconDownloadRequest(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override;
    // Of the three download callbacks, only this one brings a KALOBuffer; the request has just the
    // two identities, and the refresh adds a string to them.
    void onReceiveIconDownloadResponse(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxSharedPtr<KALOBuffer>) override;
    void onReceiveIconDownloadRefresh(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override;
    void onReceiveFriendIconFT(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, unsigned int) override;
    // Has no arguments, so a failure cannot be matched to a particular transfer from the call
    // alone.
    void onReceiveFriendIconFTError() override;
    // KALOProfilesObserver
    void onProfileList(NyxSharedPtr<KALOIdentityList>, NyxSharedPtr<KALOIdentityList>) override;
    void onConfirmActivateProfile(NyxSharedPtr<KALOIdentity>) override;
    void onConfirmDeactivateProfile(NyxSharedPtr<KALOIdentity>) override;
    // KALOPlayBeaconObserver
    void onUserGameStatusChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOGameData>, KALOGameData::GameStatus) override;
    // KALOSMSObserver
    void onReceiveTextMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override;
    // Differs from onReceiveTextMessage only in the last argument, a 64-bit integer in place of a
    // string.
    void onReceiveOfflineTextMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, std::int64_t) override;
    void onSendTextError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override;
    void onMobilePreferenceFailed(unsigned int) override;
    void onMobileNumberChanged(NyxSharedPtr<NyxString const>) override;
    // KALOFilteringObserver
    void onRefreshFilters() override;

    // KALOFileTransferObserver: the session states 0 invited, 1 accepted, 2 declined, 3 cancelled,
    // 4 failed.
    void onReceiveFTInvitation(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity> sender,
                               NyxSharedPtr<KALOIdentity> own, FileSizes const& files,
                               NyxSharedPtr<NyxString const> thumbnail) override;
    // The peer comes before the own identity, as the sender does in onReceiveFTInvitation, while
    // the webcam callbacks below pass the own identity first. Both have the same type, so code
    // copied from one group to the other can exchange the users without a compiler error.
    void onFTStateChange(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity> peer,
                         NyxSharedPtr<KALOIdentity> own, OrvFTSessionState state) override;
    // From here to the progress report, a file is known only by its session string and transfer
    // number. No identity is passed, so these three callbacks have nothing to give to userOf.
    void onFTReceiveFile(NyxSharedPtr<NyxString> session, unsigned int transfer, NyxSharedPtr<NyxString> path,
                         unsigned int size) override;
    void onFTSendFile(NyxSharedPtr<NyxString> session, unsigned int transfer, NyxSharedPtr<NyxString> path) override;
    // The byte counts are unsigned 32-bit values on macOS, so they reach at most 4,294,967,295,
    // and arithmetic on them wraps. A percentage worked out as bytes * 100 in this type would wrap
    // from 42,949,673 bytes on, so widen the value before multiplying.
    void onFileTransferProgressUpdate(NyxSharedPtr<NyxString> session, unsigned int transfer, int status,
                                      unsigned int bytes, unsigned int total) override;
    // The status the bridge receives for a session state.
    static int fileTransferStatus(int state);
    // KALOWebcamSignalingObserver (the tokens go to the webcam service, which observes the module too)
    void onReceiveWebcamToken(NyxSharedPtr<NyxString>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void onReceiveWebcamInvite(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> inviter,
                               NyxSharedPtr<NyxString> room) override;
    void onReceiveWebcamInviteResponse(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> responder,
                                       int accepted) override;
    // KALOP2PObserver
    void onEstablishedP2PConnection(NyxSharedPtr<KALOIdentity> identity) override;
    // The wrapper connects the three peer-to-peer reports only when it creates the KALOP2PModule,
    // which depends on the preferences at construction. Nothing may therefore wait for one of them
    // to arrive in every session.
    void onFailedToEstablishP2PConnection(NyxSharedPtr<KALOIdentity> identity) override;
    void onLostP2PConnection(NyxSharedPtr<KALOIdentity> identity) override;

private:
    // Null for a missing identity, or one that normalises to nothing.
    PrlUserPtr userOf(NyxSharedPtr<KALOIdentity> const& identity) const;
    // The result can be shorter than the input, because identities without a user are left out:
    // three identities, one of them unknown, give two users. Do not pair the two lists by index,
    // and expect an empty result even from a list that has entries.
    PrlUsers usersOf(NyxSharedPtr<KALOIdentityList> const& list) const;

    // The pointer itself is const, so the adapter stays with one bridge for life and cannot be
    // copy-assigned. The bridge must outlive the adapter, whose life can extend past the wrapper's
    // if someone keeps the reference returned by KALOServiceWrapper::observer().
    PrlServiceCallbackHandlers* const m_service;
    // The wrapper passes the address of a controller it received by reference, so this is not null
    // for an adapter built there. The controller must outlive the adapter as well.
    PrlUserController* const m_userController;
};
