#pragma once
// The application's one bridge to the protocol library. It builds the protocol session once
// (KALOServiceWrapper), signs in and off, and turns each request of the windows into one call of
// one module; what the library reports comes back through the observer adapter. Requests report
// nothing and change no model (confirmations arrive as callbacks), except changeStatus and
// setInvisibility, which answer whether the session took them. Main thread only.
//
// Optional texts are QStrings whose null value stands for none.

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "app/Alerts/PrlNotifier.h"
#include "app/Conversations/Model/PrlDiscussionMessage.h"
#include "app/Network/KALOServiceWrapper.h"
#include "app/Network/PrlInvitationQueue.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Network/PrlServiceCallbackHandlers.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Services/PrlServiceRequests.h"

class KALOConfigurationDatabaseMacOSX;
namespace appframe {
class Alert;
}
class PrlAppUser;
class PrlDisplayImageArbitrator;
class PrlGameStatusController;
class PrlPreferences;
class PrlUserController;

extern QString const kPrlMediaAccountUpdated;
extern QString const kPrlServiceFriendAdded;
extern QString const kPrlServiceFriendRemoved;
extern QString const kPrlFriendListRefresh;
extern QString const kIgnoreListChangedNotification;
// What the sign-in pane shows in place of a password while a saved token stands in for it.
extern QString const kPrlSavedTokenPlaceholder;
extern QString const kABC_AddressBookChangedGetDiffFromServer;
extern QString const kABC_AddressBookChangedUseAttachedData;
extern QString const kABC_AddressBookChangedGetFullDataFromServer;
extern QString const kWebcamUserInvited;
extern QString const kPrlAddMobileDeviceNotification;
extern QString const kPrlEditMobileDeviceNotification;
extern QString const kPrlDoAvatarWebsiteNotification;

class PrlService : public PrlServiceRequests, public PrlServiceCallbackHandlers, public PrlSignInService {
public:
    // The capability bits announced to the service.
    static constexpr quint64 kPrlCapabilityMatrix = 0xD8D1F;
    // The display-image cache index, under the home folder.
    static QString const displayImageCacheFile;

    // The process's bridge over the shared preferences, registry and account, made on first use;
    // it installs itself as the model's bridge and the secret store's keychain.
    static PrlService& sharedService();
    // A bridge over the given model; the configuration is made over the shared objects when null.
    PrlService(PrlPreferences& preferences, PrlUserController& users, PrlAppUser& account,
               NyxSharedPtr<KALOConfigurationDatabaseMacOSX> configuration = {});
    ~PrlService() override;
    PrlService(PrlService const&) = delete;
    PrlService& operator=(PrlService const&) = delete;

    // ---- lifecycle, logon and logoff
    KALOServiceWrapper* modules() const { return m_modules.get(); }
    NyxSharedPtr<KALOService> kaloServicePtr() const { return m_modules->service(); }
    PrlUserController& userController() const { return m_users; }
    PrlAppUser& account() const { return m_account; }
    PrlPreferences& preferences() const { return m_preferences; }
    // Null until setControllersForUsers made it (and while no subsystem provides one).
    PrlDisplayImageArbitrator* displayImageArbitrator() const { return m_displayImageArbitrator.get(); }
    // Makes the display-image arbitrator over the cache file; called once at launch.
    void setControllersForUsers();
    void initializeModules();
    // True when the service accepted the logon; the user is kept as the login identity either way.
    bool logonUser(PrlUserPtr const& user) override;
    PrlUserPtr loginIdentity() const { return m_loginIdentity; }
    void logoff(bool goMobile) override;
    // Logs off and runs the main loop until closeAndCleanup ran or the seconds (on the interval
    // clock) have passed; whether it ran. Nothing is closed when it did not.
    bool synchronousLogoffWithTimeout(double seconds, bool goMobile) override;
    void closeAndCleanup() override;
    bool isConnected() const;
    void setValueForPreference(unsigned int value, unsigned int preference);
    void addMobileDevice();
    void editMobileDevice();
    void doAvatarWebsite();

    // The sign-in state machine that the callbacks report to (not owned); none until set.
    PrlNetworkStatusHelper* networkStatus() const { return m_networkStatus; }
    void setNetworkStatusHelper(PrlNetworkStatusHelper* helper) { m_networkStatus = helper; }
    PrlGameStatusController& gameStatusController() const { return *m_gameStatus; }
    // Answers the service's token step in place of the token login while set (a stand-in for
    // the login server where none runs).
    void setTokenStep(std::function<void(PrlUserPtr const&)> step) { m_tokenStep = std::move(step); }

    // ---- the token login's outcome
    // The authenticator of the session, with the handler that reports to this bridge; made on
    // first use, against the "DefaultLoginServer" preference.
    NyxSharedPtr<TokenAuth> tokenAuthenticator();
    // Saves the new token when the account's information is to be saved, else removes the saved
    // one, and continues the logon with the cookies and the crumb.
    void onFinishAuthenticationForUser(PrlUserPtr const& user);
    // Tells the state machine the error and ends the logon with invalid login credentials.
    void onFinishAuthenticationFailedForUser(PrlUserPtr const& user, NyxError const& error);
    // The voice login's credentials completed with the cookies, the crumb hash of their
    // challenge and the token text; none while not connected.
    std::optional<QVariantMap> mediaControllerWillCompleteLoginWithCredentials(QVariantMap const& credentials);
    // Keeps the voice account on the signed-in account and tells the user of its balance and
    // numbers as the voice-account event's settings ask; posts kPrlMediaAccountUpdated.
    void mediaControllerUserAccountUpdate(PrlVoiceAccount const& account);
    // The voice sign-in is complete: the chosen audio devices go to the voice service.
    void mediaControllerDidCompleteLogin(QVariantMap const& credentials);
    // An incoming call of the voice service, handed to the call windows.
    void mediaControllerDidReceiveCall(QVariant const& call);
    // The report's sentences; empty for a zero balance and no numbers.
    static QString voiceAccountText(PrlVoiceAccount const& account);

    // ---- contacts, presence and privacy
    void addFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& asIdentity, QString const& message,
                   QString const& firstName, QString const& lastName);
    void removeFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& identity);
    void renameGroup(QString const& oldName, QString const& newName, PrlUserPtr const& identity);
    // Triples of a user, its group and the target group; an incomplete last triple is left out.
    void moveFriends(QVariantList const& triples, PrlUserPtr const& asIdentity);
    void sendAcceptAddIdentity(PrlUserPtr const& own, PrlUserPtr const& user);
    void sendDenyAddIdentity(PrlUserPtr const& own, PrlUserPtr const& user, QString const& message);
    void ignoreListAdd(PrlUserPtr const& user);
    void ignoreListRemove(PrlUserPtr const& user);
    void setBlockNonFriends(bool block);
    bool changeStatus(PrlStatus const& status) override;
    void sendAvatarPrefs(long preference);
    bool setInvisibility(bool invisible) override;
    void addUsersToVisibleList(Users const& users, PrlUserPtr const& asIdentity) override;
    void removeUsersFromVisibleList(Users const& users, PrlUserPtr const& asIdentity) override;
    void addUsersToInvisibleList(Users const& users, PrlUserPtr const& asIdentity) override;
    void removeUsersFromInvisibleList(Users const& users, PrlUserPtr const& asIdentity) override;
    void addToVisibleList(PrlUserPtr const& user, PrlUserPtr const& asIdentity) { addUsersToVisibleList({user}, asIdentity); }
    void removeFromVisibleList(PrlUserPtr const& user, PrlUserPtr const& asIdentity) { removeUsersFromVisibleList({user}, asIdentity); }
    void addToInvisibleList(PrlUserPtr const& user, PrlUserPtr const& asIdentity) { addUsersToInvisibleList({user}, asIdentity); }
    void removeFromInvisibleList(PrlUserPtr const& user, PrlUserPtr const& asIdentity) { removeUsersFromInvisibleList({user}, asIdentity); }
    void resetVisibleListAsIdentity(PrlUserPtr const& identity);
    void resetInvisibleListAsIdentity(PrlUserPtr const& identity);
    void activateProfile(PrlIdentityPtr const& profile);
    void deactivateProfile(PrlIdentityPtr const& profile);

    // ---- messages, texts, typing, voxclips and spam
    // An SMS when the recipient is a phone number, else an instant message. False when nothing
    // went out (no text, or a number that cannot be placed).
    bool sendIM(PrlDiscussionMessage const& message);
    // The user of a number as texts go to it and its answers come from it: normalized, with its
    // leading "+" (so that an answer comes to the conversation that texted); null for no number
    // and for one that cannot be normalized (a national number without a home country).
    PrlUserPtr userForTextingNumber(PrlUserPtr const& number) const;
    // Sends nothing to a number that cannot be normalized: no country code is guessed. False then.
    bool sendText(PrlDiscussionMessage const& message, QString const& phone, QString const& carrierCode,
                  QString const& screenName);
    // Never to a phone number.
    void sendTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& asIdentity);
    void sendVoxclip(PrlConversationMessage const& message);
    // Reports the discussion's messages (marking those of its first participant) as spam, then
    // asks to ignore that participant.
    void reportDiscussionWithSpam(PrlUserPtr const& identity, QList<PrlUserPtr> const& participants,
                                  QList<std::shared_ptr<PrlConversationMessage>> const& messages);
    void setFilters(NyxSharedPtr<NyxXMLNode> const& filters) override;
    void setLoginToMobileAutomatically(bool automatically);

    // ---- chat rooms and conferences
    void sendChatLogin(QString const& name, PrlUserPtr const& asIdentity);
    void sendChatLogoffAsIdentity(PrlUserPtr const& identity);
    void sendJoinChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity);
    void sendPartFromChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity);
    void sendChatGotoUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity);
    void sendChatMessage(PrlChatMessage const& message);
    void sendInviteToUser(PrlUserPtr const& user, PrlChatRoomIdentity const& room, QString const& message,
                          PrlUserPtr const& asIdentity);
    void sendCreateChatRoom(QString const& roomName, unsigned int category, unsigned int spaceID, QString const& topic,
                            bool allowVoice, bool inviteOnly, bool secret, PrlUserPtr const& asIdentity);
    PrlRoomIdentityPtr hostConferenceForUsers(QList<PrlUserPtr> const& users, QString const& topic, PrlUserPtr const& asIdentity);
    void inviteUsers(QList<PrlUserPtr> const& users, PrlRoomIdentityPtr const& room, QString const& topic,
                     PrlUserPtr const& asIdentity);
    void sendConferenceMessage(PrlConferenceMessage const& message);
    void leaveConferenceRoom(PrlRoomIdentityPtr const& room, PrlUserPtr const& asIdentity);
    // A null text joins, a text declines with it.
    void sendConferenceInvitationResponse(QString const& declineText, PrlRoomIdentityPtr const& room,
                                          PrlUserPtr const& asIdentity);
    PrlUserPtr inviterForConferenceRoom(PrlRoomIdentityPtr const& room);

    // ---- file transfer, display images and webcam
    // The transfer requests send nothing while their module's slot is empty.
    QString sendFTInvitationToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QStringList const& files);
    void sendFTInvitationResponse(bool accept, QString const& destination, QVariantMap const& fileNames,
                                  QString const& sessionID);
    TransferCancel cancelFileTransfer(QString const& session) override;  // a refusal is logged
    // The upload's lifetime, in seconds.
    static constexpr unsigned int uploadLifetime = 604800;
    void sendFriendIconFileTransferFromData(QByteArray const& data, PrlUserPtr const& user, QString const& fileName,
                                            PrlUserPtr const& asIdentity);
    void sendFriendIconFileTransfer(QString const& path, PrlUserPtr const& asIdentity);
    void sendFriendIconRequestForPersonalProfile(PrlUserPtr const& profile);
    void sendIconToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, quint32 checksum, bool applyToAll);
    void sendIconDownloadRequestToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity);
    void sendIconDownloadRefreshToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QString const& url);
    void sendIconDownloadResponseToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QString const& url,
                                        quint32 checksum);
    void sendWebcamInvitationToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity);
    void sendWebcamInvitationResponse(bool accept, PrlUserPtr const& user, PrlUserPtr const& asIdentity);
    void requestWebcamTokenForUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity);

    // ---- callback handlers: the session
    void onLogin(PrlUserPtr const& primary, PrlUserPtr const& identity) override;
    void onLoginError(NyxError const& error) override;
    void onLogoff() override;
    void onLogoffError(NyxError const& error, QString const& message) override;
    // The saved token, else the typed password, else the token kept in memory for this account;
    // with none of them the attempt fails at once.
    void onTokenAuthenticationNeededForUser(PrlUserPtr const& user, QString const& challenge) override;
    void onReceiveAddressBookChangedForUser(PrlUserPtr const& user, QString const& data, int flag) override;
    void onPreferences(QMap<quint64, quint64> const& preferences) override;
    void onSetMobilePhone(QString const& number) override;
    void onUpdateMailCount(int count) override;
    void onSetCookies(QStringList const& cookies) override;
    void onSetDisplayImageMode(std::optional<int> mode, qint64 checksum) override;
    void onSetCacheCryptoKey(QString const& key) override;
    void onSetProfiles(PrlUsers const& profiles) override;

    // ---- callback handlers: presence
    void onUpdateUserInfo(NyxSharedPtr<KALOUserInfo> const& info, bool isInitial) override;
    void onUpdateUserStatus(NyxSharedPtr<KALOUserInfo> const& info) override;
    void onUpdateMultipleUserInfo(KALOUserInfos const& infos) override;
    void onInitialUserStatus(KALOUserInfos const& infos) override;
    void onUserStatusRefresh(KALOUserInfos const& infos) override;
    void onUserLoggedIn(NyxSharedPtr<KALOUserInfo> const& info);
    void onUserLoggedOff(NyxSharedPtr<KALOUserInfo> const& info);
    void onUpdateUserCapability(NyxSharedPtr<KALOUserInfo> const& info) override;
    void onUpdateAvatarInfoFromUserInfo(NyxSharedPtr<KALOUserInfo> const& info) override;
    void onUpdateAvatarInfo(NyxSharedPtr<KALOAvatarInfo> const& avatar, PrlUserPtr const& user) override;
    void onUpdateAvatarPrefsForUser(PrlUserPtr const& user, PrlUserPtr const& identity, int imageType) override;
    void onSetUnauthBuddies(PrlUsers const& users) override;
    // Only the account's own games change its status.
    void onUserGameStatusChanged(PrlUserPtr const& user, NyxSharedPtr<KALOGameData> const& game, int status) override;

    // ---- callback handlers: the friend list
    void onSetFriendGroups(NyxSharedPtr<KALOGroupItemList> const& groups) override;
    void onSetIgnoreList(PrlUsers const& users) override;
    void onSetInvisibleToList(PrlUsers const& users) override;
    void onSetVisibleToList(PrlUsers const& users) override;
    void onAddRequestAcceptedByUser(PrlUserPtr const& user) override;
    void onAddRequestDeniedByUser(PrlUserPtr const& user, QString const& message) override;
    void onAddRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& message, quint32 time,
                              QString const& nickname, QString const& lastname) override;
    void onAddBuddyConfirm(int code, NyxSharedPtr<KALOUserInfo> const& info, QString const& group) override;
    void onRemoveBuddyConfirm(int code, PrlUserPtr const& user, QString const& group) override;
    void onRenameGroupConfirm(int code, QString const& oldGroup, QString const& newGroup) override;
    void onMoveBuddies(std::vector<NyxSharedPtr<KALOMoveInfo>> const& moves, PrlUserPtr const& identity) override;
    void onModifyIgnoreListConfirm(int result, PrlUserPtr const& user, PrlUserPtr const& currentUser, int action) override;
    void onEditInvisibleToList(int command, int state, PrlUsers const& users, int errorCode) override;
    void onEditVisibleToList(int command, int state, PrlUsers const& users, int errorCode) override;

    // ---- callback handlers: messages, texts and typing
    void onReceiveInstantMessage(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user,
                                 PrlUserPtr const& identity) override;
    void onReceiveSystemMessage(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user,
                                PrlUserPtr const& identity) override;
    // Each stored message on its own, as it arrives.
    void onReceiveSavedIM(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user,
                          PrlUserPtr const& identity, bool moreComing) override;
    // Never opens a conversation.
    void onTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& identity) override;
    void onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo> const& voxclip) override;
    void onSendIMError(QString const& error, PrlUserPtr const& user) override;
    void onReceiveTextMessage(QString const& text, PrlUserPtr const& user, PrlUserPtr const& identity,
                              QString const& carrierCode, QString const& screenName) override;
    void onReceiveOfflineTextMessage(QString const& text, PrlUserPtr const& user, PrlUserPtr const& identity,
                                     QString const& carrierCode, quint32 time) override;
    void onSendTextError(int code, PrlUserPtr const& user) override;
    void onSetLoginToMobilePreferenceFailed(unsigned int) override;
    void onMobileNumberChanged(QString const& number) override;
    void onRefreshFilters() override {}
    // A received message ("<ding>" exactly is a buzz), from a peer, delivered live or stored.
    static std::shared_ptr<PrlConversationMessage> createTextMessageForPrimitive(KALOInstantMessage const& message,
                                                                                 bool isOffline);
    static std::shared_ptr<PrlConversationMessage> createVoxclipMessage(KALOVoxclipInfo const& voxclip, bool isOffline);
    // The notifier text of a failed SMS by its code, before lookup.
    static QString sendTextErrorText(int code);

    // ---- callback handlers: conferences and chat rooms
    // Conference windows that invitations open at a time; the others wait as chat invitations do.
    static constexpr int conferenceInvitationsOpenAtOnce = 5;
    // An invitation opens the room's conference window, unless it comes from an ignored user; a
    // window's place is taken until its conference is closed.
    void onReceiveConferenceInvitationFromUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room,
                                               PrlUserPtr const& identity, QString const& topic) override;
    void onAddUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity, bool hasJoined) override;
    void onRemoveUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity) override;
    void onReceiveConferenceMessage(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user,
                                    PrlRoomIdentityPtr const& room, PrlUserPtr const& identity) override;
    void onReceiveConferenceDeclineFromUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity,
                                            QString const& message) override;
    void onReceiveChatMessage(QString const& text, int type, PrlUserPtr const& user, QString const& room) override;
    void onReceiveChatLoginWithIdentity(PrlUserPtr const& identity) override;
    void onReceiveChatError(int code) override;
    void onReceiveChatLogoffWithIdentity(PrlUserPtr const& identity) override;
    void onReceiveChatLogoffError(int code) override;
    void onChatPartFromRoom(QString const& room) override;
    void onChatPartError(int code) override;
    void onRemoveUserFromChatRoom(PrlUserPtr const& user, QString const& room) override;
    // Asked in an alert that nothing waits for, one invitation at a time: the others wait (a few
    // per sender, a cap in all), another to a room shown or waiting is dropped, and so are those of
    // ignored users.
    void onReceiveChatInviteFromUser(PrlUserPtr const& user, QString const& room, unsigned int spaceID,
                                     PrlUserPtr const& identity, QString const& message) override;
    void onReceiveChatJoin(NyxSharedPtr<KALOChatData> const& data) override;
    void onReceiveChatJoinError(int code, QString const& similarRoom) override;
    // The alert of a chat invitation while it is shown (the test answers it); null when none.
    appframe::Alert* chatInviteAlert(PrlChatRoomIdentity const& room) const;
    // The avatar address of a chat member without a picture of its own.
    static QUrl chatAvatarAddress(QString const& userID);

    // ---- callback handlers: alerts, display images, file transfers, webcams
    void onReceiveAlert(unsigned int kind, QString const& data, unsigned int time) override;
    void onReceiveMailFrom(QString const& sender, QString const& email, QString const& subject, QString const& bizText,
                           unsigned int number) override;
    void onReceiveCalendarReminder(QString const& reminder, QString const& url, unsigned int time) override;
    void onReceivePersonalsMessages(unsigned int number) override;
    void onReceiveIconFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QByteArray const& checksum) override;
    void onReceiveIconDownloadRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity) override;
    void onReceiveIconDownloadResponseFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& url,
                                               QByteArray const& checksum) override;
    void onReceiveIconDownloadRefreshFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& url) override;
    void onReceiveFriendIconURL(QString const& url, PrlIdentityPtr const& identity, QString const& fileName,
                                unsigned int expiration) override;
    void onReceiveFriendIconFTError() override;
    // The offer's file names reach the conversation as their last path component; empty names,
    // "." and ".." are dropped.
    void onReceiveFTInvitationFromUser(PrlUserPtr const& user, QString const& session, PrlUserPtr const& identity,
                                       QVariantMap const& files) override;
    void onRecieveFTStatus(int status, QString const& session, PrlUserPtr const& user, PrlUserPtr const& identity) override;
    void onReceiveFTFile(unsigned int transfer, QString const& session, QString const& path, unsigned int size) override;
    void onSendFTFile(unsigned int transfer, QString const& session, QString const& path) override;
    void onFileTransfer(unsigned int transfer, QString const& session, int status, unsigned int bytes,
                        unsigned int total) override;
    void onReceiveWebcamInviteForRoom(QString const& room, PrlUserPtr const& user, PrlUserPtr const& identity) override;
    void onReceiveWebcamInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const& identity) override;
    void onEstablishedP2PConnection(PrlUserPtr const&) override {}
    void onFailedToEstablishP2PConnection(PrlUserPtr const&) override {}
    void onLostP2PConnection(PrlUserPtr const&) override {}
    // The item status of a transfer's progress status.
    static int transferItemStatus(int progressStatus);
    // The page of an alert kind (1 mail, 2 calendar, 3 personals), and the web mail page.
    static QUrl alertPage(unsigned int kind);

    // The notifier texts of failed friend-list and ignore-list edits, by code, before lookup.
    static QString addBuddyFailureText(int code);
    static QString ignoreListFailureText(int code);

private:
    // The session has ended: its media and display-image state go.
    void cleanupSession();
    void updateBatch(KALOUserInfos const& records, bool isInitial);
    void announceFriendPresence(NyxSharedPtr<KALOUserInfo> const& record, bool signedIn);
    void dismissContactNotifiers(PrlUserPtr const& user);
    void editStealthList(int command, PrlUsers const& users, int errorCode, bool visible);
    // The protocol identity of the account's identity in use; empty while there is none.
    NyxSharedPtr<KALOIdentity> currentIdentity() const;
    void openWebForm(QUrl const& url, QString const& title);
    void launchWithLogin(QString const& defaultAddress);
    // The received message through the event actions and into the conversation.
    void receiveMessage(std::shared_ptr<PrlConversationMessage> const& message, PrlUserPtr const& identity,
                        PrlUserPtr const& user, bool addFirst);
    void addNotifier(QObject* discussion, PrlNotifierPtr const& notifier);
    // On the ignore list: the invitation of that kind is dropped (noted in the log).
    bool isIgnored(PrlUser const& user, char const* invitation) const;
    void updateChatMember(PrlUserPtr const& user, KALOChatUserInfo const& record, bool withPicture);

    PrlPreferences& m_preferences;
    PrlUserController& m_users;
    PrlAppUser& m_account;
    std::unique_ptr<KALOServiceWrapper> m_modules;
    std::unique_ptr<PrlDisplayImageArbitrator> m_displayImageArbitrator;
    PrlUserPtr m_loginIdentity;
    PrlNetworkStatusHelper* m_networkStatus = nullptr;
    std::function<void(PrlUserPtr const&)> m_tokenStep;
    std::unique_ptr<PrlGameStatusController> m_gameStatus;
    bool m_hasClosed = false;  // the session ended (reported, or the connection dropped)
    // The chat invitations being asked, by room: one alert at a time, the others waiting.
    QMap<QString, QPointer<appframe::Alert>> m_chatInvites;
    PrlInvitationQueue m_chatInviteQueue{QStringLiteral("chat"), 1};
    // The conferences that invitations opened, a few windows at a time.
    PrlInvitationQueue m_conferenceInviteQueue{QStringLiteral("conference"), conferenceInvitationsOpenAtOnce};
    QObject m_invitationContext;  // of the conferences' connections, which end with the bridge
};
