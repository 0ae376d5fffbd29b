/*
 * Declares the boundary between the source of protocol events and the code that reacts to them, as
 * one purely abstract class. It stores nothing and offers no default behaviour, so a receiver must
 * implement even the reports it wants to ignore. Some messages bring state unasked, such as
 * presence or incoming messages; others answer an earlier request and carry a numeric result, with
 * the user or group concerned, so that the receiver can match it without keeping a request of its
 * own. Larger lists arrive whole in one call.
 */
#pragma once
// What the observer adapter tells the service bridge: one message per report of the protocol
// library, with the library's identities already turned into registry users and its strings into
// texts. Records the handler reads while the message runs (user information, group lists, move
// records, messages) are passed as the library's own shared references. Main thread only.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

#include "app/Conversations/Model/PrlRoomIdentity.h"
#include "app/Users/PrlUser.h"
#include "kalo/Modules/ChatRoom/KALOChatModule.h"
#include "kalo/Modules/Messaging/KALOMessagingModule.h"
#include "kalo/Modules/PlayBeacon/KALOGameData.h"
#include "kalo/Modules/Stealth/KALOStealthModule.h"
#include "kalo/Records/KALOBuddyListData.h"
#include "kalo/Records/KALOUserInfo.h"

using PrlUsers = QList<PrlUserPtr>;
using KALOUserInfos = std::vector<NyxSharedPtr<KALOUserInfo>>;

// The handlers return nothing, so a receiver cannot refuse a report or hand an error back through
// this interface. Adding a method here obliges each concrete receiver to implement it.
class PrlServiceCallbackHandlers {
public:
    // Virtual so that a receiver deleted through a pointer to this interface runs its own
    // destructor.
    virtual ~PrlServiceCallbackHandlers() = default;

    // ---- the session: sign-in, authentication and account data
    virtual void onLogin(PrlUserPtr const& primary, PrlUserPtr const& identity) = 0;
    // Reports a sign-in that failed; nothing from onLogin() is to be expected for the attempt in
    // question.
    virtual void onLoginError(NyxError const& error) = 0;
    virtual void onLogoff() = 0;
    // The session is over from the receiver's point of view here too; the bridge performs the same
    // teardown as for onLogoff().
    virtual void onLogoffError(NyxError const& error, QString const& message) = 0;
    // Sign-in pauses at this point. The receiver has to obtain a token and then either continue
    // the logon or report the token login as failed to the library.
    virtual void onTokenAuthenticationNeededForUser(PrlUserPtr const& user, QString const& challenge) = 0;
    virtual void onReceiveAddressBookChangedForUser(PrlUserPtr const& user, QString const& data, int flag) = 0;
    // Preference number to value.
    virtual void onPreferences(QMap<quint64, quint64> const& preferences) = 0;
    virtual void onSetMobilePhone(QString const& number) = 0;
    virtual void onUpdateMailCount(int count) = 0;
    // Carries the session cookies only; the bridge adds the service's own two before it stores
    // them.
    virtual void onSetCookies(QStringList const& cookies) = 0;
    // The mode is optional, so a report without a mode can be told apart from one with mode 0.
    virtual void onSetDisplayImageMode(std::optional<int> mode, qint64 checksum) = 0;
    virtual void onSetCacheCryptoKey(QString const& key) = 0;
    // The account's own identities. Later reports are compared with them to decide whether they
    // concern the account, for instance add requests and game status.
    virtual void onSetProfiles(PrlUsers const& profiles) = 0;

    // ---- presence and contact information
    virtual void onUpdateUserInfo(NyxSharedPtr<KALOUserInfo> const& info, bool isInitial) = 0;
    // Covers the status alone; the record's other fields are not to be relied on, and the bridge
    // does not read its avatar or session entries.
    virtual void onUpdateUserStatus(NyxSharedPtr<KALOUserInfo> const& info) = 0;
    // For changes during the session: contacts that are not mentioned keep their state, in
    // contrast to onUserStatusRefresh().
    virtual void onUpdateMultipleUserInfo(KALOUserInfos const& infos) = 0;
    // The state found at the start of a session. Contacts that are online here have not just
    // signed in, so nothing should be announced for them.
    virtual void onInitialUserStatus(KALOUserInfos const& infos) = 0;
    // A full snapshot: a friend absent from the list counts as offline. Passing a partial list
    // would sign off the others.
    virtual void onUserStatusRefresh(KALOUserInfos const& infos) = 0;
    virtual void onUpdateUserCapability(NyxSharedPtr<KALOUserInfo> const& info) = 0;
    virtual void onUpdateAvatarInfoFromUserInfo(NyxSharedPtr<KALOUserInfo> const& info) = 0;
    // The user must be resolved beforehand, as the avatar record by itself is not used to find
    // one; neither argument may be null.
    virtual void onUpdateAvatarInfo(NyxSharedPtr<KALOAvatarInfo> const& avatar, PrlUserPtr const& user) = 0;
    virtual void onUpdateAvatarPrefsForUser(PrlUserPtr const& user, PrlUserPtr const& identity, int imageType) = 0;
    virtual void onSetUnauthBuddies(PrlUsers const& users) = 0;
    // Arrives for friends as well as for the account's own identities, so the receiver has to tell
    // them apart. The game record must not be null.
    virtual void onUserGameStatusChanged(PrlUserPtr const& user, NyxSharedPtr<KALOGameData> const& game, int status) = 0;

    // ---- the friend list and the privacy lists
    virtual void onSetFriendGroups(NyxSharedPtr<KALOGroupItemList> const& groups) = 0;
    // The complete list, not a change to it; single changes are confirmed through
    // onModifyIgnoreListConfirm().
    virtual void onSetIgnoreList(PrlUsers const& users) = 0;
    virtual void onSetInvisibleToList(PrlUsers const& users) = 0;
    virtual void onSetVisibleToList(PrlUsers const& users) = 0;
    virtual void onAddRequestAcceptedByUser(PrlUserPtr const& user) = 0;
    virtual void onAddRequestDeniedByUser(PrlUserPtr const& user, QString const& message) = 0;
    // The identity is the account's side of the request, the user is the one asking.
    virtual void onAddRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& message,
                                      quint32 time, QString const& nickname, QString const& lastname) = 0;
    // The code is 0 on success. The record is read in both cases, since the failure text names the
    // contact, and therefore must not be null.
    virtual void onAddBuddyConfirm(int code, NyxSharedPtr<KALOUserInfo> const& info, QString const& group) = 0;
    // The group is the one the contact was removed from; the contact may still be in others.
    virtual void onRemoveBuddyConfirm(int code, PrlUserPtr const& user, QString const& group) = 0;
    virtual void onRenameGroupConfirm(int code, QString const& oldGroup, QString const& newGroup) = 0;
    // There is no overall result: each record has its own error code, 0 for a completed move. Null
    // records are tolerated.
    virtual void onMoveBuddies(std::vector<NyxSharedPtr<KALOMoveInfo>> const& moves, PrlUserPtr const& identity) = 0;
    // The result is 0 on success. Action 1 or 3 adds the user to the list, action 2 takes the user
    // off it.
    virtual void onModifyIgnoreListConfirm(int result, PrlUserPtr const& user, PrlUserPtr const& currentUser, int action) = 0;
    // The command is 1 to add, 2 to remove and 3 to reset; for a successful reset the users are
    // irrelevant. An error code of 0 means the change was accepted.
    virtual void onEditInvisibleToList(int command, int state, PrlUsers const& users, int errorCode) = 0;
    virtual void onEditVisibleToList(int command, int state, PrlUsers const& users, int errorCode) = 0;

    // ---- messages, texts and typing
    virtual void onReceiveInstantMessage(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user,
                                         PrlUserPtr const& identity) = 0;
    virtual void onReceiveSystemMessage(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user,
                                        PrlUserPtr const& identity) = 0;
    virtual void onReceiveSavedIM(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user,
                                  PrlUserPtr const& identity, bool moreComing) = 0;
    virtual void onTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& identity) = 0;
    virtual void onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo> const& voxclip) = 0;
    virtual void onSendIMError(QString const& error, PrlUserPtr const& user) = 0;
    virtual void onReceiveTextMessage(QString const& text, PrlUserPtr const& user, PrlUserPtr const& identity,
                                      QString const& carrierCode, QString const& screenName) = 0;
    virtual void onReceiveOfflineTextMessage(QString const& text, PrlUserPtr const& user, PrlUserPtr const& identity,
                                             QString const& carrierCode, quint32 time) = 0;
    virtual void onSendTextError(int code, PrlUserPtr const& user) = 0;
    virtual void onSetLoginToMobilePreferenceFailed(unsigned int number) = 0;
    virtual void onMobileNumberChanged(QString const& number) = 0;
    virtual void onRefreshFilters() = 0;

    // ---- conferences and chat rooms
    virtual void onReceiveConferenceInvitationFromUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room,
                                                       PrlUserPtr const& identity, QString const& topic) = 0;
    // The last flag tells a member who has joined from one who is only listed for the room.
    virtual void onAddUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity,
                           bool hasJoined) = 0;
    virtual void onRemoveUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity) = 0;
    virtual void onReceiveConferenceMessage(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user,
                                            PrlRoomIdentityPtr const& room, PrlUserPtr const& identity) = 0;
    virtual void onReceiveConferenceDeclineFromUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room,
                                                    PrlUserPtr const& identity, QString const& message) = 0;
    virtual void onReceiveChatMessage(QString const& text, int type, PrlUserPtr const& user, QString const& room) = 0;
    virtual void onReceiveChatLoginWithIdentity(PrlUserPtr const& identity) = 0;
    virtual void onReceiveChatError(int code) = 0;
    virtual void onReceiveChatLogoffWithIdentity(PrlUserPtr const& identity) = 0;
    virtual void onReceiveChatLogoffError(int code) = 0;
    virtual void onChatPartFromRoom(QString const& room) = 0;
    virtual void onChatPartError(int code) = 0;
    virtual void onRemoveUserFromChatRoom(PrlUserPtr const& user, QString const& room) = 0;
    // Either user may be null.
    virtual void onReceiveChatInviteFromUser(PrlUserPtr const& user, QString const& room, unsigned int spaceID,
                                             PrlUserPtr const& identity, QString const& message) = 0;
    virtual void onReceiveChatJoin(NyxSharedPtr<KALOChatData> const& data) = 0;
    // Carries the name of a similar room next to the code, so an alternative can be offered.
    virtual void onReceiveChatJoinError(int code, QString const& similarRoom) = 0;

    // ---- alerts, display images, file transfers, webcams and peer connections
    virtual void onReceiveAlert(unsigned int kind, QString const& data, unsigned int time) = 0;
    virtual void onReceiveMailFrom(QString const& sender, QString const& email, QString const& subject,
                                   QString const& bizText, unsigned int number) = 0;
    virtual void onReceiveCalendarReminder(QString const& reminder, QString const& url, unsigned int time) = 0;
    virtual void onReceivePersonalsMessages(unsigned int number) = 0;
    virtual void onReceiveIconFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QByteArray const& checksum) = 0;
    virtual void onReceiveIconDownloadRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity) = 0;
    // A null checksum for none.
    virtual void onReceiveIconDownloadResponseFromUser(PrlUserPtr const& user, PrlUserPtr const& identity,
                                                       QString const& url, QByteArray const& checksum) = 0;
    virtual void onReceiveIconDownloadRefreshFromUser(PrlUserPtr const& user, PrlUserPtr const& identity,
                                                      QString const& url) = 0;
    virtual void onReceiveFriendIconURL(QString const& url, PrlIdentityPtr const& identity, QString const& fileName,
                                        unsigned int expiration) = 0;
    virtual void onReceiveFriendIconFTError() = 0;
    // File name to size.
    virtual void onReceiveFTInvitationFromUser(PrlUserPtr const& user, QString const& session, PrlUserPtr const& identity,
                                               QVariantMap const& files) = 0;
    // 0 accepted, 1 declined, 2 cancelled, 3 failed, 4 anything else.
    virtual void onRecieveFTStatus(int status, QString const& session, PrlUserPtr const& user, PrlUserPtr const& identity) = 0;
    virtual void onReceiveFTFile(unsigned int transfer, QString const& session, QString const& path, unsigned int size) = 0;
    virtual void onSendFTFile(unsigned int transfer, QString const& session, QString const& path) = 0;
    // Status and progress come in one message. Both counts are unsigned int, which with 32 bits
    // ends at 4,294,967,295 bytes.
    virtual void onFileTransfer(unsigned int transfer, QString const& session, int status, unsigned int bytes,
                                unsigned int total) = 0;
    virtual void onReceiveWebcamInviteForRoom(QString const& room, PrlUserPtr const& user, PrlUserPtr const& identity) = 0;
    // One message serves both answers; the flag is false for a refusal.
    virtual void onReceiveWebcamInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const& identity) = 0;
    // This and the two that follow identify the connection by the user alone. Failure means it
    // never came up, loss that an established one ended.
    virtual void onEstablishedP2PConnection(PrlUserPtr const& user) = 0;
    virtual void onFailedToEstablishP2PConnection(PrlUserPtr const& user) = 0;
    virtual void onLostP2PConnection(PrlUserPtr const& user) = 0;
};
