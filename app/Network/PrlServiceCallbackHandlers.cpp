// The service bridge's callback handlers of the sign-in road, presence and the friend list.

#include "app/Network/PrlService.h"

#include "app/Network/PrlCallbackTexts.h"

#include <QDateTime>

#include "app/Alerts/PrlNotifier.h"
#include "app/Alerts/PrlNotifierManager.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlDisplayImageArbitrator.h"
#include "app/Services/PrlEventActionManager.h"
#include "app/Services/PrlGameStatusController.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/UI/NyxAdditions.h"
#include "tokenauth/TokenAuthErrors.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlFriendGroup.h"
#include "app/Users/PrlUserController.h"
#include "kalo/Core/KALOErrors.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"

using namespace Qt::StringLiterals;
using namespace prl_callbacks;

namespace {

// The entries of a contact that has not accepted the account's add request.
void addPendingStatus(QVariantMap& info)
{
    // These are the same keys the other status branches fill, so a pending contact gets a complete
    // set with link type and DND at zero instead of entries that are simply absent.
    info.insert("away_status", 99);
    info.insert("away_message", localized("Add request pending"));
    info.insert("custom_status_linktype", 0);
    info.insert("custom_DND", 0);
}

// Wraps the shared user pointer in a variant so that it can travel as the payload of a posted
// notification.
QVariant userVariant(PrlUserPtr const& user)
{
    return QVariant::fromValue(user);
}

} // namespace

// ---- sign-in and authentication

void PrlService::onTokenAuthenticationNeededForUser(PrlUserPtr const& user, QString const&)
{
    // An installed token step replaces the whole procedure below: neither saved tokens nor the
    // password field are consulted, and starting the authentication is left to the step.
    if (m_tokenStep) {
        m_tokenStep(user);
        return;
    }
    // Credentials are looked up in order: the token in the preferences, then a password typed into
    // the sign-in pane, then the token held by the network status helper.
    QString token = m_preferences.tokenForUser(user);
    PrlFriendListWindow* const pane = PrlFriendListWindow::shared();
    QString const password = pane ? pane->password() : QString();
    // A field that still holds the saved-token placeholder counts as untyped. Without this
    // comparison the placeholder text itself would be submitted as the password.
    bool const typed = !password.isEmpty() && password != kPrlSavedTokenPlaceholder;
    // This token was handed over by onFinishAuthenticationForUser, which does so even when the
    // preferences may not keep it, so an account that saves nothing can still authenticate again
    // without a new password.
    if (token.isEmpty() && !typed)
        token = m_networkStatus ? m_networkStatus->tokenForUser(user) : QString();
    NyxSharedPtr<TokenAuth> const tokenAuth = tokenAuthenticator();
    // The proxy has to be set before authenticate() is called, because that call starts the run.
    m_modules->applyProxyTo(*tokenAuth);
    if (token.isEmpty() && !typed) {
        // Nothing to authenticate with: the run would never start, so the attempt ends here.
        onFinishAuthenticationFailedForUser(user, NyxError(TokenAuthErrors::TokenAuth_InvalidPassword));
        return;
    }
    // A default-constructed NyxError stands for no error; authenticate() fills the variable only
    // to report that the run could not start. The token form is used whenever a token was found,
    // the user ID and password form otherwise.
    NyxError error;
    if (!token.isEmpty())
        tokenAuth->authenticate(NyxAdditions::NyxString(token), error);
    else
        tokenAuth->authenticate(NyxAdditions::NyxString(user->userID()), NyxAdditions::NyxString(password), error);
    // The failure is passed on by hand here, since otherwise the protocol library would keep
    // waiting for an answer to its token request.
    if (error != NyxError())  // refused to start: no result event will come
        onFinishAuthenticationFailedForUser(user, error);
}

// Second half of the token step: takes the result from the authenticator, stores the token where
// the preferences permit, and resumes the suspended logon.
void PrlService::onFinishAuthenticationForUser(PrlUserPtr const& user)
{
    // Only an existing authenticator is asked for. Without one there is no token, cookie or crumb
    // to continue with, so the report is dropped.
    NyxSharedPtr<TokenAuth> const tokenAuth = m_modules->tokenAuth();
    if (!tokenAuth)
        return;
    QString const token = NyxAdditions::stringWithNyxString(tokenAuth->token());
    // The password is wiped from the pane only once a token has been stored in its place. If the
    // account is not to be remembered, nullopt is written instead, so no token from an earlier
    // sign-in stays in the preferences.
    if (m_preferences.saveAccountInfoForUser(user)) {
        m_preferences.setToken(token, user);
        if (PrlFriendListWindow* const pane = PrlFriendListWindow::shared())
            pane->clearPassword();
    } else {
        m_preferences.setToken(std::nullopt, user);
    }
    // Handed over regardless of the save setting; onTokenAuthenticationNeededForUser falls back to
    // this copy when the preferences have no token.
    if (m_networkStatus)
        m_networkStatus->setToken(token, user);
    // The logon waits in the library until this call or tokenLoginFailed() answers it, so a path
    // that has a result must end in one of the two.
    kaloServicePtr()->continueLogon(tokenAuth->orvCookie(), tokenAuth->tCookie(), tokenAuth->crumb());
}

// Splits the failure in two: the network status helper receives the actual error for display,
// while the protocol library is told KALO_InvalidLoginCredentials whatever the cause. Also called
// directly from the token step when no run could start.
void PrlService::onFinishAuthenticationFailedForUser(PrlUserPtr const&, NyxError const& error)
{
    if (m_networkStatus)
        m_networkStatus->authenticationFailed(error);
    kaloServicePtr()->tokenLoginFailed(NyxError(KALO_InvalidLoginCredentials));
}

// The two users may differ: the account records the primary user, while the media session signs in
// with the user ID of the identity that logged in.
void PrlService::onLogin(PrlUserPtr const& primary, PrlUserPtr const& identity)
{
    m_account.setPrimaryUser(primary);
    PrlMediaSession* const media = PrlMediaSession::shared();
    if (media)
        media->setLoginCredentials({{"username", identity->userID()}});
    if (m_networkStatus)
        m_networkStatus->loginSucceeded();
    // Comes after the credentials were set above, as the server request is made on behalf of that
    // user.
    if (media)
        media->refreshSettingsFromServer();
}

// Builds up to two sentences from balance and phone numbers. A balance shown as "$5.00" and the
// numbers A and B give "You have a balance of $5.00. You have 2 phone numbers: A, B"; a zero
// balance and no numbers give an empty text.
QString PrlService::voiceAccountText(PrlVoiceAccount const& voice)
{
    QString text;
    // The numeric balance only decides whether the sentence appears; the text shown is the
    // preformatted balanceString.
    if (voice.balance != 0.0f)
        text += localized("You have a balance of %@.", voice.balanceString);
    if (!voice.phoneNumbers.isEmpty()) {
        if (!text.isEmpty())
            text += u' ';
        // The count is put in after translation, so a translated string has to keep the literal
        // %d. The numbers are appended outside the translated part.
        if (voice.phoneNumbers.size() > 1)
            text += localized("You have %d phone numbers: ").replace("%d", QString::number(voice.phoneNumbers.size())) +
                    voice.phoneNumbers.join(", ");
        else
            text += localized("You have a phone number: %@", voice.phoneNumbers.first());
    }
    return text;
}

// Stores the new voice account, then raises sound, attention request and notifier as the
// preferences for this event type allow. The three reactions are independent of one another.
void PrlService::mediaControllerUserAccountUpdate(PrlVoiceAccount const& voice)
{
    constexpr int voiceAccountEvent = 14;
    // Stored before the notification at the end is posted, so that its receivers already read the
    // new account.
    m_account.setMediaAccount(voice.account);
    QString const message = voiceAccountText(voice);
    // An account with neither balance nor numbers causes no alert, yet the update is still posted
    // below.
    if (!message.isEmpty()) {
        if (QString const sound = m_preferences.soundToPlayForEventType(voiceAccountEvent); !sound.isEmpty())
            PrlEventReactions::desktop().playSound(sound);
        if (m_preferences.sysAlertForEventType(voiceAccountEvent))
            appframe::Application::shared().requestUserAttention();
        if (m_preferences.orvAlertForEventType(voiceAccountEvent))
            notify(kPrlNotifierMedia, localized("Voice Account Update"), message);
    }
    // The payload is a pointer to the bridge's own account member, not a snapshot; receivers see
    // whatever the account holds when they read it.
    post(kPrlMediaAccountUpdated, QVariant::fromValue(&m_account));
}

void PrlService::mediaControllerDidCompleteLogin(QVariantMap const&)
{
    if (PrlAudioDevices* const devices = PrlAudioDevices::shared())
        devices->synchronize();
}

void PrlService::mediaControllerDidReceiveCall(QVariant const& call)
{
    if (PrlCalls* const calls = PrlCalls::shared())
        calls->addIncomingCall(call);
}

void PrlService::onLoginError(NyxError const& error)
{
    if (m_networkStatus)
        m_networkStatus->loginFailed(error);
}

// Common teardown of onLogoff and onLogoffError. Both call it before they report to the network
// status helper, so the media session has been told to shut down by the time the outcome is shown.
void PrlService::cleanupSession()
{
    m_hasClosed = true;  // ends a synchronous logoff's wait
    if (m_displayImageArbitrator)
        m_displayImageArbitrator->cleanupForLogout();
    if (PrlMediaSession* const media = PrlMediaSession::shared())
        media->shutdown();
}

void PrlService::onLogoff()
{
    cleanupSession();
    if (m_networkStatus)
        m_networkStatus->logoffSucceded();
}

void PrlService::onLogoffError(NyxError const& error, QString const& message)
{
    // A logoff that ended in an error still ends the session locally; only the message to the
    // network status helper differs from a normal logoff.
    cleanupSession();
    if (m_networkStatus)
        m_networkStatus->logoffFailed(error, message);
}

// Merges the reported cookies with the two service cookies and replaces the account's cookie list
// with the result. The service cookies are read at this moment, so the list reflects the service's
// state when the report arrives.
void PrlService::onSetCookies(QStringList const& cookies)
{
    QVariantList all;
    for (QString const& cookie : cookies)
        all.append(cookie);
    for (NyxSharedPtr<NyxString> const& serviceCookie : {kaloServicePtr()->tCookie(), kaloServicePtr()->orvCookie()}) {
        QString cookie = text(serviceCookie);
        if (cookie.isEmpty())
            continue;
        // One trailing comma is cut, so "abc," is stored as "abc". A cookie made up of a lone
        // comma would be stored as an empty string, because the emptiness test comes first.
        if (cookie.endsWith(u','))
            cookie.chop(1);
        all.append(cookie);
    }
    m_account.setCookies(all);
}

// The number set at sign-in and a later change end in the same account field, so the last report
// wins.
void PrlService::onSetMobilePhone(QString const& number) { m_account.setMobilePhone(number); }
void PrlService::onMobileNumberChanged(QString const& number) { m_account.setMobilePhone(number); }
void PrlService::onSetCacheCryptoKey(QString const& key) { m_account.setCacheCryptoKey(key); }
void PrlService::onSetProfiles(PrlUsers const& profiles) { m_account.setProfiles(profiles); }

// Only preference number 1 is used. If the report does not contain it, the flag keeps its previous
// value instead of falling back to false.
void PrlService::onPreferences(QMap<quint64, quint64> const& preferences)
{
    if (preferences.contains(1))
        m_account.setGoMobileOnExitFlag(static_cast<unsigned char>(preferences.value(1)) != 0);
}

// The interface requires a handler for this report, which is accepted and has no effect here.
void PrlService::onUpdateMailCount(int) {}
void PrlService::onSetLoginToMobilePreferenceFailed(unsigned int) {}

// ---- presence

void PrlService::onUpdateUserInfo(NyxSharedPtr<KALOUserInfo> const& record, bool isInitial)
{
    // A record whose identity the registry cannot resolve is ignored as a whole; nothing is
    // announced or stored for it.
    PrlUserPtr const user = m_users.userWithIdentity(PrlIdentity::identityWithKALOIdentity(record->identity()));
    if (!user)
        return;
    bool const online = record->isOnline() != 0;
    QVariantMap info{{u"is_online"_s, online}, {u"is_unauth"_s, record->isUnauth() != 0}};
    // The record is compared with the state stored in the user, so this has to run before
    // updateInformation() below overwrites is_online. An initial report is the starting state
    // rather than a change, and so announces nobody.
    if (!isInitial && online != user->isOnline()) {
        if (online)
            onUserLoggedIn(record);
        else
            onUserLoggedOff(record);
    }
    // Exactly one status source is used, in this order: pending request, branding, status record.
    // A pending contact that also has a status record still shows the pending text, and a branded
    // one gets no away entries at all.
    if (record->isUnauth()) {
        addPendingStatus(info);
    } else if (record->brandingID() > 0) {
        info.insert(u"branding_id"_s, record->brandingID());
    } else if (NyxSharedPtr<KALOUserStatusInfo> const status = record->statusInfo()) {
        info.insert(u"away_status"_s, static_cast<int>(status->awayStatus()));
        // Optional strings are added only when present. An absent key tells the registry nothing
        // was reported, which differs from an empty message.
        if (status->customMessage())
            info.insert(u"away_message"_s, text(status->customMessage()));
        info.insert(u"custom_status_linktype"_s, static_cast<int>(status->customStatusLinkType()));
        info.insert(u"custom_DND"_s, static_cast<int>(status->customDNDStatus()));
        if (status->linkData())
            info.insert(u"custom_status_linkdata"_s, text(status->linkData()));
    }
    info.insert(u"session_id"_s, record->sessionID());
    info.insert(u"port"_s, record->port());
    info.insert(u"location"_s, record->inParlane() != 0);
    info.insert(u"device_type"_s, static_cast<int>(record->deviceType()));
    // The record carries a duration in seconds, the registry a point in time. An idle time of 300
    // received at 12:00:00 becomes 11:55:00 UTC; zero becomes the current time. The cast to a
    // signed type comes before the negation, which would wrap around on an unsigned value.
    info.insert(u"idle_start_date"_s, QDateTime::currentDateTimeUtc().addSecs(-static_cast<qint64>(record->idleTime())));
    if (NyxSharedPtr<KALOAvatarInfo> const avatar = record->avatarInfo()) {
        info.insert(u"avatar_system_id"_s, avatar->systemId());
        // The list flag of an offline contact is taken over only from an initial report; later
        // offline records leave the key out.
        if (isInitial || online)
            info.insert(u"avatar_show_in_list"_s, avatar->showAvatarInList());
        if (avatar->avatarHash())
            info.insert(u"avatar_hash"_s, text(avatar->avatarHash()));
        if (avatar->avatarZoom())
            info.insert(u"avatar_zoom"_s, text(avatar->avatarZoom()));
        if (avatar->avatarMood())
            info.insert(u"avatar_mood"_s, text(avatar->avatarMood()));
    }
    // This QByteArray constructor copies the bytes, so the entry does not depend on the lifetime
    // of the library's buffer.
    if (NyxSharedPtr<KALOBuffer> const checksum = record->iconChecksum(); checksum && checksum->length() > 0)
        info.insert(u"icon_checksum"_s, QByteArray(reinterpret_cast<char const*>(checksum->buffer()),
                                                static_cast<qsizetype>(checksum->length())));
    // Zero is treated as "not reported" and left out, the same rule onUpdateUserCapability
    // follows.
    if (record->capabilityMatrix() != 0)
        info.insert(u"capability_matrix"_s, QVariant::fromValue<quint64>(record->capabilityMatrix()));
    m_users.updateInformation(info, user);
}

void PrlService::onUpdateUserStatus(NyxSharedPtr<KALOUserInfo> const& record)
{
    // Looked up by user name and cloud, unlike onUpdateUserInfo, which resolves the record's
    // identity.
    PrlUserPtr const user = m_users.userWithID(text(record->username()), record->cloud());
    if (!user)
        return;
    if (!user->isOnline())
        onUserLoggedIn(record);
    // A narrower update than onUpdateUserInfo: session, device, avatar, icon and capability
    // entries are not touched, and no pending or branding case is considered.
    QVariantMap info{{u"is_online"_s, record->isOnline() != 0},
                     {u"location"_s, record->inParlane() != 0},
                     {u"idle_start_date"_s, QDateTime::currentDateTimeUtc().addSecs(-static_cast<qint64>(record->idleTime()))}};
    if (NyxSharedPtr<KALOUserStatusInfo> const status = record->statusInfo()) {
        info.insert(u"away_status"_s, static_cast<int>(status->awayStatus()));
        if (status->customMessage())
            info.insert(u"away_message"_s, text(status->customMessage()));
        info.insert(u"custom_status_linktype"_s, static_cast<int>(status->customStatusLinkType()));
        info.insert(u"custom_DND"_s, static_cast<int>(status->customDNDStatus()));
        if (status->linkData())
            info.insert(u"custom_status_linkdata"_s, text(status->linkData()));
    }
    m_users.updateInformation(info, user);
}

// Applies many records with the registry's notifications switched off, so that a long list does
// not set off a notification per contact. The switch is a plain flag set back at the end; an early
// return added between the two calls would leave notifications off.
void PrlService::updateBatch(KALOUserInfos const& records, bool isInitial)
{
    m_users.setSendNotifications(false);
    for (NyxSharedPtr<KALOUserInfo> const& record : records)
        if (record)
            onUpdateUserInfo(record, isInitial);
    m_users.setSendNotifications(true);
}

// The two reports differ only in isInitial: later batches announce sign-ins and sign-offs, the
// first one after sign-in does not.
void PrlService::onUpdateMultipleUserInfo(KALOUserInfos const& records) { updateBatch(records, false); }
void PrlService::onInitialUserStatus(KALOUserInfos const& records) { updateBatch(records, true); }

// Treats the records as a complete picture of who is present: friends that do not appear in it are
// set offline. With friends A, B and C and records for A and C, B receives an offline record. An
// empty report therefore sets the whole friend list offline.
void PrlService::onUserStatusRefresh(KALOUserInfos const& records)
{
    m_users.setSendNotifications(false);
    // Works on a local list of friends still unaccounted for; entries are struck out as their
    // records turn up.
    QList<PrlUserPtr> rest = m_users.allFriends();
    for (NyxSharedPtr<KALOUserInfo> const& record : records) {
        if (!record)
            continue;
        if (PrlUserPtr const seen = m_users.userWithKALOIdentity(record->identity()))
            rest.removeIf([&](PrlUserPtr const& user) { return user->isEqual(*seen); });
        onUpdateUserInfo(record, false);
    }
    for (PrlUserPtr const& missing : rest) {
        // A minimal record is built so that a missing friend goes through the same update path as
        // a reported one. The library keeps the online state as a string, hence "0".
        NyxSharedPtr<KALOUserInfo> const offline(new KALOUserInfo);
        offline->setIdentity(missing->identity()->KALOIdentity());
        offline->setIsOnline(NyxString::make("0"));
        onUpdateUserInfo(offline, false);
    }
    m_users.setSendNotifications(true);
}

// Runs the event actions for a friend's sign-in or sign-off, once per conversation concerned. The
// lookup covers friends only, so other known users change state silently.
void PrlService::announceFriendPresence(NyxSharedPtr<KALOUserInfo> const& record, bool signedIn)
{
    PrlEventActions* const actions = PrlEventActions::shared();
    PrlUserPtr const user = m_users.friendWithID(text(record->username()), record->cloud());
    if (!actions || !user)
        return;
    PrlConversations* const conversations = PrlConversations::shared();
    QList<QObject*> targets = conversations ? conversations->conferencesWithUser(user) : QList<QObject*>();
    // Appended even when null, so the actions run at least once for a friend without any open
    // conversation. Two conferences with the friend thus lead to three calls, the last for the
    // one-to-one conversation or null.
    targets.append(conversations ? conversations->lastConversationWithUser(user) : nullptr);
    for (QObject* const conversation : targets) {
        if (signedIn)
            actions->friendLoggedIn(user, conversation);
        else
            actions->friendLoggedOff(user, conversation);
    }
}

void PrlService::onUserLoggedIn(NyxSharedPtr<KALOUserInfo> const& record) { announceFriendPresence(record, true); }
void PrlService::onUserLoggedOff(NyxSharedPtr<KALOUserInfo> const& record) { announceFriendPresence(record, false); }

void PrlService::onUpdateUserCapability(NyxSharedPtr<KALOUserInfo> const& record)
{
    PrlUserPtr const user = m_users.userWithIdentity(PrlIdentity::identityWithKALOIdentity(record->identity()));
    // A zero matrix leaves the stored capabilities as they are instead of erasing them.
    if (user && record->capabilityMatrix() != 0)
        m_users.updateInformation({{"capability_matrix", QVariant::fromValue<quint64>(record->capabilityMatrix())}}, user);
}

// Resolves the record to a registry user and passes its avatar part to onUpdateAvatarInfo; a
// record without avatar information, or for an unknown user, has no effect.
void PrlService::onUpdateAvatarInfoFromUserInfo(NyxSharedPtr<KALOUserInfo> const& record)
{
    PrlUserPtr const user = m_users.userWithKALOIdentity(record->identity());
    if (user && record->avatarInfo())
        onUpdateAvatarInfo(record->avatarInfo(), user);
}

// Goes to the display image arbitrator instead of the user registry, although the keys match those
// of onUpdateUserInfo. Both arguments are dereferenced and must not be null.
void PrlService::onUpdateAvatarInfo(NyxSharedPtr<KALOAvatarInfo> const& avatar, PrlUserPtr const& user)
{
    if (!m_displayImageArbitrator)
        return;
    QVariantMap info{{"avatar_system_id", avatar->systemId()}};
    if (avatar->avatarHash())
        info.insert("avatar_hash", text(avatar->avatarHash()));
    if (avatar->avatarZoom())
        info.insert("avatar_zoom", text(avatar->avatarZoom()));
    if (avatar->avatarMood())
        info.insert("avatar_mood", text(avatar->avatarMood()));
    m_displayImageArbitrator->updateAvatarForUserWithIdentity(user->identity(), info);
}


// Marks the given contacts as offline and pending, the same state a record with isUnauth produces,
// within one silent batch.
void PrlService::onSetUnauthBuddies(PrlUsers const& users)
{
    m_users.setSendNotifications(false);
    for (PrlUserPtr const& user : users) {
        QVariantMap info{{"is_online", false}, {"is_unauth", true}};
        addPendingStatus(info);
        m_users.updateInformation(info, user);
    }
    m_users.setSendNotifications(true);
}

void PrlService::onUserGameStatusChanged(PrlUserPtr const& user, NyxSharedPtr<KALOGameData> const& game, int status)
{
    // A friend's game is not the account's.
    QList<PrlUserPtr> own = m_account.profiles();
    // The list is a local copy, so adding the primary user does not alter the account's profiles.
    // There may be no primary user yet, which is why the comparison below tests for null.
    own.append(m_account.primaryUser());
    if (std::any_of(own.cbegin(), own.cend(), [&](PrlUserPtr const& identity) { return identity && identity->isEqual(*user); }))
        m_gameStatus->setGameLinkData(text(game->gameText), static_cast<unsigned int>(status));
}

// ---- the friend list

void PrlService::onSetFriendGroups(NyxSharedPtr<KALOGroupItemList> const& groups)
{
    m_users.setSendNotifications(false);
    // The report replaces the friend list rather than adding to it. A null list therefore leaves
    // the account without friends.
    m_users.clearFriends();
    for (int i = 0; groups && i < groups->numItems(); ++i) {
        NyxSharedPtr<KALOGroupItem> const& item = groups->getItem(static_cast<unsigned int>(i));
        PrlFriendGroupPtr const group = m_users.friendGroupWithName(text(item->displayName()));
        NyxSharedPtr<KALOIdentityList> const& members = item->users();
        // A contact listed in several groups is added to each of them, and addFriend() is then
        // called once per membership. Contacts that cannot be resolved are passed over without
        // affecting the rest of the group.
        for (unsigned int j = 0; members && j < members->numIdentities(); ++j) {
            PrlUserPtr const user = m_users.userWithKALOIdentity(members->getIdentity(j));
            if (!user || !group)
                continue;
            group->addUser(user);
            m_users.addFriend(user);
        }
    }
    m_users.setSendNotifications(true);
    // The list's packets and the records built on the way are garbage once the list is shown.
    appframe::releaseFreedMemorySoon();
}

// The list is kept twice, in the account for this session and in the preferences for later ones;
// onModifyIgnoreListConfirm has to edit both.
void PrlService::onSetIgnoreList(PrlUsers const& users)
{
    m_account.setIgnoredUsers(users);
    m_preferences.setIgnoreList(users);
}

void PrlService::onSetInvisibleToList(PrlUsers const& users) { m_users.setInvisibleToList(users); }
void PrlService::onSetVisibleToList(PrlUsers const& users) { m_users.setVisibleToList(users); }

// Maps a result code to an untranslated format. The caller passes it to localized() with the user
// ID, so these strings double as translation keys and must match the translation table when
// reworded.
QString PrlService::addBuddyFailureText(int code)
{
    switch (code) {
    case 2: return "%@ is already in your friend list.";
    case 3:
    case 42: return "%@ is an invalid User ID";
    case 5: return "Try again.";
    case 6: return "You have reached the maximum friend list size.";
    case 11: return "%@ is a reserved Orvane! ID.";
    case 40: return "Timeout error.";
    default: return "Unknown failure.";
    }
}

// Withdraws contact notifiers in two places: the shared manager and, if a user is given, the
// manager belonging to the conversation with that user. A null user limits it to the shared one.
void PrlService::dismissContactNotifiers(PrlUserPtr const& user)
{
    PrlNotifierManager::sharedManager().dismissNotifierFamily(kPrlNotifierContact);
    if (PrlConversations* const conversations = user ? PrlConversations::shared() : nullptr)
        if (PrlNotifierManager* const manager = conversations->notifierManager(conversations->getConversation(nullptr, user)))
            manager->dismissNotifierFamily(kPrlNotifierContact);
}

// Code 0 means the contact was added; other codes produce only a notifier and leave friend list
// and groups unchanged.
void PrlService::onAddBuddyConfirm(int code, NyxSharedPtr<KALOUserInfo> const& record, QString const& groupName)
{
    PrlUserPtr const user = m_users.userWithKALOIdentity(record->identity());
    if (!user)
        return;
    if (code != 0) {
        notify(kPrlNotifierContact, localized("Failed to add %@", user->userID()),
               localized(addBuddyFailureText(code), user->userID()));
        return;
    }
    // The online state is what the registry already knows, not what the record says; from the
    // record only the pending mark is taken.
    QVariantMap info{{"is_online", user->isOnline()}, {"is_unauth", record->isUnauth() != 0}};
    if (record->isUnauth()) {
        addPendingStatus(info);
    } else {
        // Writes the user's current status back together with is_unauth, so that the map is as
        // complete as in the pending case.
        PrlStatus const status = user->status();
        info.insert("away_status", status.statusCode());
        if (!status.message().isEmpty())
            info.insert("away_message", status.message());
        info.insert("custom_status_linktype", status.linkType());
        info.insert("custom_DND", status.dndFlag());
        if (!status.linkData().isEmpty())
            info.insert("custom_status_linkdata", status.linkData());
    }
    // The membership test keeps a repeated confirmation from entering the contact twice in the
    // same group.
    if (PrlFriendGroupPtr const group = m_users.friendGroupWithName(groupName); group && !group->containsUser(user))
        group->addUser(user);
    m_users.addFriend(user);
    m_users.updateInformation(info, user);
    dismissContactNotifiers(user);
}

// Removal is per group: the contact leaves the named group and stops being a friend only if that
// was the last one.
void PrlService::onRemoveBuddyConfirm(int code, PrlUserPtr const& user, QString const& groupName)
{
    if (code != 0) {
        QString const failure = code == 3 ? "%@ is not in your friend list." : code == 5 ? "Try again." : "Unknown failure.";
        notify(kPrlNotifierContact, localized("Failed to remove %@ from your friend list", user->userID()),
               localized(failure, user->userID()));
        return;
    }
    // Taken before the removal below, so the count still includes the group being left. A contact
    // in two groups gives 2 and remains a friend; one in a single group gives 1 and is removed
    // entirely.
    QList<PrlFriendGroupPtr> const groups = m_users.groupsForFriend(user);
    if (PrlFriendGroupPtr const group = m_users.friendGroupWithName(groupName))
        group->removeUser(user);
    if (groups.size() == 1) {
        m_users.removeFriend(user);
        post(kPrlServiceFriendRemoved, userVariant(user));
    }
    // Posted in both cases, since the list looks different even when the contact remains a friend
    // through another group.
    post(kPrlFriendListRefresh);
    PrlNotifierManager::sharedManager().dismissNotifierFamily(kPrlNotifierContact);
}

void PrlService::onRenameGroupConfirm(int code, QString const& oldGroup, QString const& newGroup)
{
    if (code != 0) {
        QString const failure = code == 5 ? "Try again." : code == 8 ? "The group already exists." : "Unknown failure.";
        notify(kPrlNotifierContact, localized("Failed to rename group"), localized(failure));
        return;
    }
    // The registry is addressed by group ID, which is derived from the old name; the new name is
    // only the value to set.
    m_users.renameFriendGroup(PrlFriendGroup::idForGroupWithName(oldGroup), newGroup);
    post(kPrlFriendListRefresh);
    PrlNotifierManager::sharedManager().dismissNotifierFamily(kPrlNotifierContact);
}

// Each move has its own error code, so one report can succeed for some contacts and fail for
// others. Successful moves are applied at once, failures are gathered into a single notifier.
void PrlService::onMoveBuddies(std::vector<NyxSharedPtr<KALOMoveInfo>> const& moves, PrlUserPtr const&)
{
    QStringList failures;
    m_users.setSendNotifications(false);
    for (NyxSharedPtr<KALOMoveInfo> const& move : moves) {
        PrlUserPtr const user = move ? m_users.userWithKALOIdentity(move->identity()) : nullptr;
        if (!user)
            continue;
        QString failure;
        switch (move->errorCode()) {
        case 0: {
            PrlFriendGroupPtr const source = m_users.friendGroupWithName(text(move->sourceGroup()));
            PrlFriendGroupPtr const target = m_users.friendGroupWithName(text(move->targetGroup()));
            // Both groups must be found before anything changes; otherwise the contact could leave
            // its old group without entering a new one.
            if (source && target) {
                source->removeUser(user);
                target->addUser(user);
            }
            break;
        }
        case 1: failure = localized("Failed to move %@ to a different group.", user->userID()); break;
        case 3: failure = localized("The user %@ does not exist.", user->userID()); break;
        case 7: failure = localized("Max groups reached."); break;
        case 32: failure = localized("Bad group name."); break;
        // Codes outside this table add no text, so such a move neither takes effect here nor
        // appears in the notifier.
        default: break;
        }
        // Identical texts are shown once: five contacts failing with code 7 give a single "Max
        // groups reached." line.
        if (!failure.isEmpty() && !failures.contains(failure))
            failures.append(failure);
    }
    m_users.setSendNotifications(true);
    // Sent after notifications are back on and also when moves failed, standing in for the
    // individual notifications held back during the loop.
    post(kUC_FriendDataChanged);
    if (failures.isEmpty())
        return;
    // Keeps the notifier readable: 12 different failures show the first 10 lines followed by
    // "...", while exactly 10 show no dots.
    constexpr int shown = 10;
    QString message = failures.mid(0, shown).join(u'\n');
    if (failures.size() > shown)
        message += QStringLiteral("\n...");
    notify(kPrlNotifierContact, localized("Could Not Move Friend"), message);
}

void PrlService::onAddRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& message, quint32,
                                      QString const& nickname, QString const& lastname)
{
    bool const own = std::any_of(m_account.profiles().cbegin(), m_account.profiles().cend(),
                                 [&](PrlUserPtr const& profile) { return profile->isEqual(*identity); });
    // A request addressed to an identity outside the account's profiles is dropped, as is one that
    // arrives while there is no friend list window to show it.
    if (PrlFriendListWindow* const window = PrlFriendListWindow::shared(); own && window)
        window->addRequestFromUser(user, identity, message, nickname, lastname);
}

void PrlService::onAddRequestAcceptedByUser(PrlUserPtr const& user)
{
    if (PrlAddressBookSync* const book = PrlAddressBookSync::shared())
        book->addNewBuddyWithUser(user);
    // Set before the post, so receivers of the notification already see the user as a friend.
    user->setIsFriend(true);
    post(kPrlServiceFriendAdded, userVariant(user));
    // Clears the pending mark that addPendingStatus went along with. This is done here only for a
    // user who is offline.
    if (!user->isOnline())
        m_users.updateInformation({{"is_online", false}, {"is_unauth", false}}, user);
}

// Unlike onRemoveBuddyConfirm, a denial takes the contact out of all its groups and always out of
// the friend list.
void PrlService::onAddRequestDeniedByUser(PrlUserPtr const& user, QString const& message)
{
    // With a reason the text reads "Ann: No thanks"; without one the standard sentence is used.
    // The two-argument arg() fills both places in one pass, so a %1 inside the message is not
    // replaced.
    QString const shown = message.isEmpty() ? localized("%@ has denied your add request.", user->displayName())
                                            : QStringLiteral("%1: %2").arg(user->displayName(), message);
    notify(kPrlNotifierAlert, localized("Add Request Denied"), shown);
    for (PrlFriendGroupPtr const& group : m_users.groupsForFriend(user))
        group->removeUser(user);
    m_users.removeFriend(user);
    post(kPrlServiceFriendRemoved, userVariant(user));
    post(kPrlFriendListRefresh);
}

// Works like addBuddyFailureText, but the codes are those of the ignore list: 2 and 3, for
// instance, have other texts here.
QString PrlService::ignoreListFailureText(int code)
{
    switch (code) {
    case 2: return "%@ is already in your ignore list.";
    case 3: return "User %@ does not exist";
    case 5: return "Try again.";
    case 10: return "You have reached the maximum ignore list size.";
    case 11: return "%@ is a reserved Orvane! ID.";
    case 33: return "You cannot add buddies in your friend list to the ignore list.";
    default: return "Unknown failure.";
    }
}

void PrlService::onModifyIgnoreListConfirm(int result, PrlUserPtr const& user, PrlUserPtr const&, int action)
{
    if (result == 0) {
        // Account and preferences are edited as separate copies, because their contents may
        // differ; each is checked for the user on its own and written back afterwards.
        QList<PrlUserPtr> ignored = m_account.ignoredUsers();
        QList<PrlUserPtr> stored = m_preferences.ignoreList();
        auto const same = [&](PrlUserPtr const& other) { return other && other->isEqual(*user); };
        // Actions 1 and 3 add the user unless already present, action 2 removes. With another
        // action both lists are written back unchanged.
        if (action == 1 || action == 3) {
            if (std::none_of(ignored.cbegin(), ignored.cend(), same))
                ignored.append(user);
            if (std::none_of(stored.cbegin(), stored.cend(), same))
                stored.append(user);
        } else if (action == 2) {
            ignored.removeIf(same);
            stored.removeIf(same);
        }
        m_account.setIgnoredUsers(ignored);
        m_preferences.setIgnoreList(stored);
    }
    // Posted on failure as well, so that views can go back to the list that is actually stored.
    post(kIgnoreListChangedNotification);
    if (result == 0) {
        PrlNotifierManager::sharedManager().dismissNotifierFamily(kPrlNotifierContact);
        return;
    }
    QString const title = action == 1 ? "Failed to add %@ to your ignore list" : "Failed to remove %@ from your ignore list";
    notify(kPrlNotifierContact, localized(title, user->userID()), localized(ignoreListFailureText(result), user->userID()));
}

// Shared by the visible and invisible lists; the last argument selects which one. Command 1 adds
// the users, 2 removes them and 3 resets the list.
void PrlService::editStealthList(int command, PrlUsers const& users, int errorCode, bool visible)
{
    if (errorCode == 0) {
        if (command == 3) {
            // One reset empties the list, whoever the confirmation names.
            visible ? m_users.resetVisibleList() : m_users.resetInvisibleList();
            return;
        }
        for (PrlUserPtr const& user : users) {
            if (command == 1)
                visible ? m_users.addToVisibleList(user) : m_users.addToInvisibleList(user);
            else if (command == 2)
                visible ? m_users.removeFromVisibleList(user) : m_users.removeFromInvisibleList(user);
        }
        return;
    }
    // From here on the change was refused: the registry's lists stay as they are and only the
    // message is put together.
    QStringList names;
    for (PrlUserPtr const& user : users)
        names.append(user->prettyName().isEmpty() ? user->userID() : user->prettyName());
    // The first index is the visible flag, the second the command less one. Visible with command 2
    // selects row 1, column 1: "Failed to stop making %@ always see you online."
    static QString const messages[2][3] = {
        {"Failed to make %@ always see you as offline.", "Failed to stop making %@ always see you as offline.",
         "Failed to reset offline status for all users."},
        {"Failed to make %@ always see you online.", "Failed to stop making %@ always see you online.",
         "Failed to reset online status for all users."}};
    // The range test guards the table index. For a command outside 1 to 3 the notifier appears
    // with its title and an empty message.
    QString const message = command >= 1 && command <= 3 ? localized(messages[visible][command - 1], names.join(", ")) : QString();
    notify(kPrlNotifierAlert, localized("Stealth Settings Error"), message);
}

void PrlService::onEditVisibleToList(int command, int, PrlUsers const& users, int errorCode)
{
    editStealthList(command, users, errorCode, true);
}

void PrlService::onEditInvisibleToList(int command, int, PrlUsers const& users, int errorCode)
{
    editStealthList(command, users, errorCode, false);
}
