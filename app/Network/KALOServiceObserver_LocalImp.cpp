#include "app/Network/KALOServiceObserver_LocalImp.h"

#include "app/Network/PrlServiceCallbackHandlers.h"
#include "app/UI/NyxAdditions.h"
#include "app/Users/PrlUserController.h"

namespace {

QString textOf(NyxSharedPtr<NyxString const> const& string)
{
    return NyxAdditions::stringWithNyxString(string);
}

QByteArray dataOf(NyxSharedPtr<KALOBuffer> const& buffer)
{
    if (!buffer || !buffer->buffer())
        return QByteArray("");  // empty, not null
    return QByteArray(reinterpret_cast<char const*>(buffer->buffer()), static_cast<qsizetype>(buffer->length()));
}

template <typename... Users>
bool all(Users const&... users)
{
    return (... && bool(users));
}

// Integer flags that are booleans travel as their low byte; 64-bit times as their low 32 bits.
bool flagOf(int value)
{
    return static_cast<unsigned char>(value) != 0;
}

quint32 timeOf(std::int64_t time)
{
    return static_cast<quint32>(static_cast<std::uint64_t>(time));
}

} // namespace

PrlUserPtr KALOServiceObserver_LocalImp::userOf(NyxSharedPtr<KALOIdentity> const& identity) const
{
    return m_userController->userWithKALOIdentity(identity);
}

PrlUsers KALOServiceObserver_LocalImp::usersOf(NyxSharedPtr<KALOIdentityList> const& list) const
{
    PrlUsers users;
    if (!list)
        return users;
    users.reserve(static_cast<qsizetype>(list->numIdentities()));
    for (unsigned int i = 0; i < list->numIdentities(); ++i)
        if (PrlUserPtr const user = userOf(list->getIdentity(i)))
            users.append(user);
    return users;
}

// ---- the service

void KALOServiceObserver_LocalImp::onCsPortSelected(short) {}

void KALOServiceObserver_LocalImp::onPreloginData(NyxSharedPtr<KALOPreloginData> data)
{
    if (!data)
        return;
    m_service->onSetMobilePhone(textOf(data->smsPhone()));
    m_service->onUpdateMailCount(data->hasMail() != 0 ? 1 : 0);
    QStringList cookies;
    if (NyxSharedPtr<KALOStringList> const& list = data->cookieList())
        for (int i = 0; i < list->numStrings(); ++i)
            cookies.append(textOf(list->getString(static_cast<unsigned int>(i))));
    m_service->onSetCookies(cookies);
    // The two lists are parallel; a longer one's extra entries have no partner and are left out.
    std::size_t const avatars = std::min(data->avatarInfoList().size(), data->avatarIdList().size());
    for (std::size_t i = 0; i < avatars; ++i) {
        NyxSharedPtr<KALOAvatarInfo> const avatar = data->avatarInfoList()[i];
        PrlUserPtr const user = userOf(data->avatarIdList()[i]);
        if (!avatar || !user)
            continue;
        m_service->onUpdateAvatarInfo(avatar, user);
        m_service->onUpdateAvatarPrefsForUser(user, user, avatar->showAvatarInList());
    }
    for (NyxSharedPtr<KALOUserInfo> const& info : data->attributedBuddies())
        if (info)
            m_service->onUpdateUserInfo(info, true);
    m_service->onSetDisplayImageMode(data->showAvatarInList(), data->iconChecksum() ? data->iconChecksum()->asInteger() : 0);
    m_service->onSetCacheCryptoKey(textOf(data->cacheCryptoKey()));
}

void KALOServiceObserver_LocalImp::onLogin(NyxSharedPtr<KALOIdentity> primary, NyxSharedPtr<KALOIdentity> identity)
{
    PrlUserPtr const p = userOf(primary), i = userOf(identity);
    if (all(p, i))
        m_service->onLogin(p, i);
}

void KALOServiceObserver_LocalImp::onLoginFailure(NyxError const& error) { m_service->onLoginError(error); }
void KALOServiceObserver_LocalImp::onLogoff() { m_service->onLogoff(); }

void KALOServiceObserver_LocalImp::onLogoffError(NyxError const& error, NyxSharedPtr<NyxString> message)
{
    m_service->onLogoffError(error, message ? textOf(message) : QString(""));
}

void KALOServiceObserver_LocalImp::onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity> identity,
                                                               NyxSharedPtr<NyxString> challenge)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onTokenAuthenticationNeededForUser(user, textOf(challenge));
}

void KALOServiceObserver_LocalImp::onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity> identity,
                                                               NyxSharedPtr<NyxString> data, int flag)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onReceiveAddressBookChangedForUser(user, textOf(data), flag);
}

void KALOServiceObserver_LocalImp::onNewUser() {}
void KALOServiceObserver_LocalImp::onMessageSent(NyxSharedPtr<KALOMessage>) {}
void KALOServiceObserver_LocalImp::onMessageFailed(NyxSharedPtr<KALOMessage>, NyxError const&) {}
void KALOServiceObserver_LocalImp::onPreferenceFailed(KALOPreferenceList const&) {}

void KALOServiceObserver_LocalImp::onPreferences(KALOPreferenceList const& preferences)
{
    QMap<quint64, quint64> pairs;
    for (auto const& [key, value] : preferences)
        pairs.insert(key, value);
    m_service->onPreferences(pairs);
}

// ---- buddy management

void KALOServiceObserver_LocalImp::onBuddyList(NyxSharedPtr<KALOBuddyListData> data)
{
    if (!data)
        return;
    m_service->onSetFriendGroups(data->buddyList());
    m_service->onSetIgnoreList(usersOf(data->ignoreList()));
    m_service->onSetUnauthBuddies(usersOf(data->unauthList()));
    m_service->onSetInvisibleToList(usersOf(data->invisibleToList()));
    m_service->onSetVisibleToList(usersOf(data->visibleToList()));
}

void KALOServiceObserver_LocalImp::onBuddyAddAccepted(NyxSharedPtr<KALOIdentity> identity)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onAddRequestAcceptedByUser(user);
}

void KALOServiceObserver_LocalImp::onBuddyAddDenied(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> message)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onAddRequestDeniedByUser(user, textOf(message));
}

void KALOServiceObserver_LocalImp::onBuddyAddRequest(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> requester,
                                                     NyxSharedPtr<NyxString> message, std::int64_t time,
                                                     NyxSharedPtr<NyxString> nickname, NyxSharedPtr<NyxString> lastName)
{
    PrlUserPtr const user = userOf(requester), identity = userOf(own);
    if (all(user, identity))
        m_service->onAddRequestFromUser(user, identity, textOf(message), timeOf(time), textOf(nickname), textOf(lastName));
}

void KALOServiceObserver_LocalImp::onBuddyAddConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOUserInfo> info,
                                                     NyxSharedPtr<NyxString> group)
{
    if (info)
        m_service->onAddBuddyConfirm(0, info, textOf(group));
}

void KALOServiceObserver_LocalImp::onBuddyAddError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOUserInfo> info,
                                                   NyxSharedPtr<NyxString> group, int code)
{
    if (info)
        m_service->onAddBuddyConfirm(code, info, textOf(group));
}

void KALOServiceObserver_LocalImp::onBuddyRemoveConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> buddy,
                                                        NyxSharedPtr<NyxString> group)
{
    if (PrlUserPtr const user = userOf(buddy))
        m_service->onRemoveBuddyConfirm(0, user, textOf(group));
}

void KALOServiceObserver_LocalImp::onBuddyRemoveError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> buddy,
                                                      NyxSharedPtr<NyxString> group, int code)
{
    if (PrlUserPtr const user = userOf(buddy))
        m_service->onRemoveBuddyConfirm(code, user, textOf(group));
}

void KALOServiceObserver_LocalImp::onRenameGroupConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> oldName,
                                                        NyxSharedPtr<NyxString> newName)
{
    m_service->onRenameGroupConfirm(0, textOf(oldName), textOf(newName));
}

void KALOServiceObserver_LocalImp::onRenameGroupError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> oldName,
                                                      NyxSharedPtr<NyxString> newName, int code)
{
    m_service->onRenameGroupConfirm(code, textOf(oldName), textOf(newName));
}

void KALOServiceObserver_LocalImp::onMoveBuddiesConfirm(NyxSharedPtr<KALOIdentity> identity,
                                                        std::vector<NyxSharedPtr<KALOMoveInfo>> const& moves)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onMoveBuddies(moves, user);
}

void KALOServiceObserver_LocalImp::onAcceptParlaneInvitation(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>,
                                                             NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>,
                                                             NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>)
{
}

void KALOServiceObserver_LocalImp::onModifyIgnoreListConfirm(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> buddy,
                                                             int action, int result)
{
    PrlUserPtr const user = userOf(buddy), current = userOf(own);
    if (all(user, current))
        m_service->onModifyIgnoreListConfirm(result, user, current, action);
}

void KALOServiceObserver_LocalImp::onUpdateIgnoreList() {}

// ---- messaging

void KALOServiceObserver_LocalImp::onReceiveInstantMessage(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> sender,
                                                           NyxSharedPtr<KALOInstantMessage> message)
{
    PrlUserPtr const user = userOf(sender), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveInstantMessage(message, user, identity);
}

void KALOServiceObserver_LocalImp::onReceiveSystemMessage(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> sender,
                                                          NyxSharedPtr<KALOInstantMessage> message, int)
{
    PrlUserPtr const user = userOf(sender), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveSystemMessage(message, user, identity);
}

void KALOServiceObserver_LocalImp::onReceiveSavedIM(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> sender,
                                                    NyxSharedPtr<KALOInstantMessage> message, int moreComing)
{
    PrlUserPtr const user = userOf(sender), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveSavedIM(message, user, identity, flagOf(moreComing));
}

void KALOServiceObserver_LocalImp::onTypingNotification(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> sender,
                                                        int typing)
{
    PrlUserPtr const user = userOf(sender), identity = userOf(own);
    if (all(user, identity))
        m_service->onTypingNotification(flagOf(typing), user, identity);
}

void KALOServiceObserver_LocalImp::onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo> voxclip)
{
    if (voxclip)
        m_service->onReceiveVoxclip(voxclip);
}

void KALOServiceObserver_LocalImp::onSendIMError(NyxSharedPtr<NyxString> error, NyxSharedPtr<KALOIdentity> identity)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onSendIMError(textOf(error), user);
}

// ---- presence

void KALOServiceObserver_LocalImp::onUserChangeStatus(NyxSharedPtr<KALOUserInfo> info)
{
    if (info)
        m_service->onUpdateUserStatus(info);
}

void KALOServiceObserver_LocalImp::onUserLoggedOff(NyxSharedPtr<KALOUserInfo> info)
{
    if (info)
        m_service->onUpdateUserInfo(info, false);
}

void KALOServiceObserver_LocalImp::onAvatarChanged(NyxSharedPtr<KALOUserInfo> info)
{
    if (info)
        m_service->onUpdateAvatarInfoFromUserInfo(info);
}

void KALOServiceObserver_LocalImp::onAvatarPrefs(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<KALOIdentity> own,
                                                 KALODisplayImageType type)
{
    PrlUserPtr const user = userOf(buddy), identity = userOf(own);
    if (all(user, identity))
        m_service->onUpdateAvatarPrefsForUser(user, identity, static_cast<int>(type));
}

void KALOServiceObserver_LocalImp::onInitialUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& infos)
{
    m_service->onInitialUserStatus(infos);
}

void KALOServiceObserver_LocalImp::onUpdateUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& infos)
{
    m_service->onUpdateMultipleUserInfo(infos);
}

void KALOServiceObserver_LocalImp::onUserStatusRefresh(std::vector<NyxSharedPtr<KALOUserInfo>> const& infos)
{
    m_service->onUserStatusRefresh(infos);
}

void KALOServiceObserver_LocalImp::onUpdateCapability(NyxSharedPtr<KALOUserInfo> info)
{
    if (info)
        m_service->onUpdateUserCapability(info);
}

// ---- conferences

void KALOServiceObserver_LocalImp::onReceiveConferenceInvitation(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> inviter,
                                                                 NyxSharedPtr<NyxString const> room,
                                                                 NyxSharedPtr<NyxString const> topic)
{
    PrlUserPtr const user = userOf(inviter), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveConferenceInvitationFromUser(user, PrlRoomIdentity::identityWithRoomName(textOf(room)), identity,
                                                         textOf(topic));
}

void KALOServiceObserver_LocalImp::onAddUserToConference(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity>,
                                                         NyxSharedPtr<NyxString const> room, NyxSharedPtr<KALOIdentity> joining,
                                                         int joined)
{
    PrlUserPtr const user = userOf(joining), identity = userOf(own);
    if (all(user, identity))
        m_service->onAddUser(user, PrlRoomIdentity::identityWithRoomName(textOf(room)), identity, flagOf(joined));
}

void KALOServiceObserver_LocalImp::onRemoveUserFromConference(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<NyxString const> room,
                                                              NyxSharedPtr<KALOIdentity> leaving)
{
    PrlUserPtr const user = userOf(leaving), identity = userOf(own);
    if (all(user, identity))
        m_service->onRemoveUser(user, PrlRoomIdentity::identityWithRoomName(textOf(room)), identity);
}

void KALOServiceObserver_LocalImp::onReceiveConferenceMessage(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> sender,
                                                              NyxSharedPtr<NyxString const> room,
                                                              NyxSharedPtr<KALOInstantMessage> message)
{
    PrlUserPtr const user = userOf(sender), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveConferenceMessage(message, user, PrlRoomIdentity::identityWithRoomName(textOf(room)), identity);
}

void KALOServiceObserver_LocalImp::onReceiveConferenceDecline(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> decliner,
                                                              NyxSharedPtr<NyxString const> room,
                                                              NyxSharedPtr<NyxString const> message)
{
    PrlUserPtr const user = userOf(decliner), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveConferenceDeclineFromUser(user, PrlRoomIdentity::identityWithRoomName(textOf(room)), identity,
                                                      textOf(message));
}

// ---- chat rooms

void KALOServiceObserver_LocalImp::onChatMessage(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<NyxString> room,
                                                 NyxSharedPtr<NyxString> text, KALO_ChatMessageType type)
{
    if (PrlUserPtr const user = userOf(sender))
        m_service->onReceiveChatMessage(textOf(text), static_cast<int>(type), user, textOf(room));
}

void KALOServiceObserver_LocalImp::onChatLoginConfirm(NyxSharedPtr<KALOIdentity> identity)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onReceiveChatLoginWithIdentity(user);
}

void KALOServiceObserver_LocalImp::onChatLoginError(int code) { m_service->onReceiveChatError(code); }

void KALOServiceObserver_LocalImp::onChatLogoffConfirm(NyxSharedPtr<KALOIdentity> identity)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onReceiveChatLogoffWithIdentity(user);
}

void KALOServiceObserver_LocalImp::onChatLogoffError(int code) { m_service->onReceiveChatLogoffError(code); }
void KALOServiceObserver_LocalImp::onChatPartConfirm(NyxSharedPtr<NyxString> room) { m_service->onChatPartFromRoom(textOf(room)); }
void KALOServiceObserver_LocalImp::onChatPartError(int code) { m_service->onChatPartError(code); }

void KALOServiceObserver_LocalImp::onChatPart(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onRemoveUserFromChatRoom(user, textOf(room));
}

void KALOServiceObserver_LocalImp::onChatInviteReceive(NyxSharedPtr<KALOIdentity> inviter, NyxSharedPtr<KALOIdentity> own,
                                                       NyxSharedPtr<NyxString> room, unsigned int spaceID,
                                                       NyxSharedPtr<NyxString> message)
{
    m_service->onReceiveChatInviteFromUser(userOf(inviter), textOf(room), spaceID, userOf(own), textOf(message));
}

void KALOServiceObserver_LocalImp::onChatInviteConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, unsigned int) {}
void KALOServiceObserver_LocalImp::onChatInviteError(int) {}

void KALOServiceObserver_LocalImp::onChatJoinConfirm(NyxSharedPtr<KALOChatData> data)
{
    if (data)
        m_service->onReceiveChatJoin(data);
}

void KALOServiceObserver_LocalImp::onChatJoinError(int code, NyxSharedPtr<NyxString> similarRoom)
{
    m_service->onReceiveChatJoinError(code, textOf(similarRoom));
}

void KALOServiceObserver_LocalImp::onChatJoin(NyxSharedPtr<KALOChatData> data) { onChatJoinConfirm(std::move(data)); }
void KALOServiceObserver_LocalImp::onChatGotoError(int) {}
void KALOServiceObserver_LocalImp::onChatMessageError(int) {}

// ---- visibility lists

void KALOServiceObserver_LocalImp::onEditInvisibleToListConfirm(KALO_VisibilityCommand command, KALO_VisibilityState state,
                                                                std::vector<NyxSharedPtr<KALOIdentity>> const& identities,
                                                                int code)
{
    NyxSharedPtr<KALOIdentityList> const list(new KALOIdentityList(identities));
    m_service->onEditInvisibleToList(static_cast<int>(command), state, usersOf(list), code);
}

void KALOServiceObserver_LocalImp::onEditVisibleToListConfirm(KALO_VisibilityCommand command, KALO_VisibilityState state,
                                                              std::vector<NyxSharedPtr<KALOIdentity>> const& identities,
                                                              int code)
{
    NyxSharedPtr<KALOIdentityList> const list(new KALOIdentityList(identities));
    m_service->onEditVisibleToList(static_cast<int>(command), state, usersOf(list), code);
}

// ---- alerts

void KALOServiceObserver_LocalImp::onReceiveAlert(std::uint32_t kind, std::uint32_t time, NyxSharedPtr<NyxString> data)
{
    m_service->onReceiveAlert(kind, textOf(data), time);
}

void KALOServiceObserver_LocalImp::onReceiveMailAlert(std::uint32_t number, NyxSharedPtr<NyxString> sender,
                                                      NyxSharedPtr<NyxString> address, NyxSharedPtr<NyxString> subject,
                                                      NyxSharedPtr<NyxString> bizText)
{
    m_service->onReceiveMailFrom(textOf(sender), textOf(address), textOf(subject), textOf(bizText), number);
}

void KALOServiceObserver_LocalImp::onReceiveCalendarAlert(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> reminder,
                                                          std::uint32_t time)
{
    m_service->onReceiveCalendarReminder(textOf(reminder), textOf(url), time);
}

void KALOServiceObserver_LocalImp::onReceiveCalendarChanged() {}
void KALOServiceObserver_LocalImp::onReceivePersonalsAlert(std::uint32_t number) { m_service->onReceivePersonalsMessages(number); }
void KALOServiceObserver_LocalImp::onReceiveNewsAlert(NyxSharedPtr<KALONewsAlertData>) {}
void KALOServiceObserver_LocalImp::onReceiveAuctionAlert(NyxSharedPtr<NyxString>, std::uint32_t, NyxSharedPtr<NyxString>,
                                                         NyxSharedPtr<NyxString>)
{
}

// ---- friend icons

void KALOServiceObserver_LocalImp::onReceiveIcon(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<KALOIdentity> own,
                                                 NyxSharedPtr<KALOBuffer> checksum)
{
    PrlUserPtr const user = userOf(buddy), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveIconFromUser(user, identity, dataOf(checksum));
}

void KALOServiceObserver_LocalImp::onReceiveIconDownloadRequest(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<KALOIdentity> own)
{
    PrlUserPtr const user = userOf(buddy), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveIconDownloadRequestFromUser(user, identity);
}

void KALOServiceObserver_LocalImp::onReceiveIconDownloadResponse(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<KALOIdentity> own,
                                                                 NyxSharedPtr<NyxString> url, NyxSharedPtr<KALOBuffer> checksum)
{
    PrlUserPtr const user = userOf(buddy), identity = userOf(own);
    if (!all(user, identity))
        return;
    QByteArray const data = dataOf(checksum);
    m_service->onReceiveIconDownloadResponseFromUser(user, identity, textOf(url), data.isEmpty() ? QByteArray() : data);
}

void KALOServiceObserver_LocalImp::onReceiveIconDownloadRefresh(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<KALOIdentity> own,
                                                                NyxSharedPtr<NyxString> url)
{
    PrlUserPtr const user = userOf(buddy), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveIconDownloadRefreshFromUser(user, identity, textOf(url));
}

void KALOServiceObserver_LocalImp::onReceiveFriendIconFT(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> fileName,
                                                         NyxSharedPtr<NyxString> url, unsigned int expiration)
{
    if (PrlIdentityPtr const own = PrlIdentity::identityWithKALOIdentity(identity))
        m_service->onReceiveFriendIconURL(textOf(url), own, textOf(fileName), expiration);
}

void KALOServiceObserver_LocalImp::onReceiveFriendIconFTError() { m_service->onReceiveFriendIconFTError(); }

// ---- profiles, games, texts and filters

void KALOServiceObserver_LocalImp::onProfileList(NyxSharedPtr<KALOIdentityList> profiles, NyxSharedPtr<KALOIdentityList>)
{
    m_service->onSetProfiles(usersOf(profiles));
}

void KALOServiceObserver_LocalImp::onConfirmActivateProfile(NyxSharedPtr<KALOIdentity>) {}
void KALOServiceObserver_LocalImp::onConfirmDeactivateProfile(NyxSharedPtr<KALOIdentity>) {}

void KALOServiceObserver_LocalImp::onUserGameStatusChanged(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<KALOGameData> game,
                                                           KALOGameData::GameStatus status)
{
    PrlUserPtr const user = userOf(identity);
    if (user && game)
        m_service->onUserGameStatusChanged(user, game, static_cast<int>(status));
}

namespace {

// The user of a phone number, which always carries its leading "+".
PrlUserPtr phoneUser(PrlUserController& users, NyxSharedPtr<NyxString> const& number, QString const& carrierCode)
{
    QString phone = textOf(number);
    if (!phone.startsWith(u'+'))
        phone = QStringLiteral("+%1").arg(phone);
    return users.userWithIdentity(PrlIdentity::identityWithPhoneNumber(phone, carrierCode));
}

} // namespace

void KALOServiceObserver_LocalImp::onReceiveTextMessage(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<NyxString> number,
                                                        NyxSharedPtr<NyxString> carrier, NyxSharedPtr<NyxString> text,
                                                        NyxSharedPtr<NyxString> screenName)
{
    QString const carrierCode = textOf(carrier);
    PrlUserPtr const user = phoneUser(*m_userController, number, carrierCode), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveTextMessage(textOf(text), user, identity, carrierCode, textOf(screenName));
}

void KALOServiceObserver_LocalImp::onReceiveOfflineTextMessage(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<NyxString> number,
                                                               NyxSharedPtr<NyxString> carrier, NyxSharedPtr<NyxString> text,
                                                               std::int64_t time)
{
    QString const carrierCode = textOf(carrier);
    PrlUserPtr const user = phoneUser(*m_userController, number, carrierCode), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveOfflineTextMessage(textOf(text), user, identity, carrierCode, timeOf(time));
}

void KALOServiceObserver_LocalImp::onSendTextError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> number, int code,
                                                   NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>)
{
    if (PrlUserPtr const user = phoneUser(*m_userController, number, QString()))
        m_service->onSendTextError(code, user);
}

void KALOServiceObserver_LocalImp::onMobilePreferenceFailed(unsigned int number)
{
    m_service->onSetLoginToMobilePreferenceFailed(number);
}

void KALOServiceObserver_LocalImp::onMobileNumberChanged(NyxSharedPtr<NyxString const> number)
{
    m_service->onMobileNumberChanged(textOf(number));
}

void KALOServiceObserver_LocalImp::onRefreshFilters() { m_service->onRefreshFilters(); }

// ---- file transfers, webcam invitations and peer connections

int KALOServiceObserver_LocalImp::fileTransferStatus(int state)
{
    switch (state) {
    case 1: return 0;  // accepted
    case 2: return 1;  // declined
    case 3: return 2;  // cancelled
    case 4: return 3;  // failed
    default: return 4;
    }
}

void KALOServiceObserver_LocalImp::onReceiveFTInvitation(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity> sender,
                                                         NyxSharedPtr<KALOIdentity> own, FileSizes const& files,
                                                         NyxSharedPtr<NyxString const>)
{
    PrlUserPtr const user = userOf(sender), identity = userOf(own);
    if (!all(user, identity))
        return;
    QVariantMap sizes;
    for (auto const& [name, size] : files)
        sizes.insert(textOf(name), QVariant::fromValue(size));
    m_service->onReceiveFTInvitationFromUser(user, textOf(session), identity, sizes);
}

void KALOServiceObserver_LocalImp::onFTStateChange(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity> peer,
                                                   NyxSharedPtr<KALOIdentity> own, OrvFTSessionState state)
{
    PrlUserPtr const user = userOf(peer), identity = userOf(own);
    if (all(user, identity))
        m_service->onRecieveFTStatus(fileTransferStatus(state), textOf(session), user, identity);
}

void KALOServiceObserver_LocalImp::onFTReceiveFile(NyxSharedPtr<NyxString> session, unsigned int transfer,
                                                   NyxSharedPtr<NyxString> path, unsigned int size)
{
    m_service->onReceiveFTFile(transfer, textOf(session), textOf(path), size);
}

void KALOServiceObserver_LocalImp::onFTSendFile(NyxSharedPtr<NyxString> session, unsigned int transfer, NyxSharedPtr<NyxString> path)
{
    m_service->onSendFTFile(transfer, textOf(session), textOf(path));
}

void KALOServiceObserver_LocalImp::onFileTransferProgressUpdate(NyxSharedPtr<NyxString> session, unsigned int transfer, int status,
                                                                unsigned int bytes, unsigned int total)
{
    m_service->onFileTransfer(transfer, textOf(session), status, bytes, total);
}

void KALOServiceObserver_LocalImp::onReceiveWebcamInvite(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> inviter,
                                                         NyxSharedPtr<NyxString> room)
{
    PrlUserPtr const user = userOf(inviter), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveWebcamInviteForRoom(textOf(room), user, identity);
}

void KALOServiceObserver_LocalImp::onReceiveWebcamInviteResponse(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> responder,
                                                                 int accepted)
{
    PrlUserPtr const user = userOf(responder), identity = userOf(own);
    if (all(user, identity))
        m_service->onReceiveWebcamInviteResponse(flagOf(accepted), user, identity);
}

void KALOServiceObserver_LocalImp::onEstablishedP2PConnection(NyxSharedPtr<KALOIdentity> identity)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onEstablishedP2PConnection(user);
}

void KALOServiceObserver_LocalImp::onFailedToEstablishP2PConnection(NyxSharedPtr<KALOIdentity> identity)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onFailedToEstablishP2PConnection(user);
}

void KALOServiceObserver_LocalImp::onLostP2PConnection(NyxSharedPtr<KALOIdentity> identity)
{
    if (PrlUserPtr const user = userOf(identity))
        m_service->onLostP2PConnection(user);
}
