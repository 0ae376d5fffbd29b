/*
 * Turns service callbacks into lines of text, so that a test can compare what was called, in which
 * order and with what, as plain strings. Each override hands its own name and its arguments, in
 * their declared order, to record(). That method lets the type of each argument choose a word()
 * overload, joins the results with spaces and appends one line to a shared list. A test triggers
 * some work, then reads the list or empties it with take(), so that the next step starts from
 * nothing.
 */
#pragma once
// Records each message of the callback handlers as its name and its arguments in words: users by
// ID ("-" for none), texts quoted, numbers as they are, records as "ref", lists in brackets.

#include <QStringList>

#include "app/Network/PrlServiceCallbackHandlers.h"

// The overrides differ only in their signatures. A changed signature in the base class is caught
// by override, but the name passed to record() is a separate literal that the compiler doesn't
// compare with the method, so a rename has to change both. The lines in a test's expectations
// follow the literal.
class RecordingCallbackHandlers : public PrlServiceCallbackHandlers {
public:
    // One entry for each call, oldest first. It is public, so a test can look at it without
    // clearing it. Nothing here locks it, so the callbacks and the test's reads must not run at
    // the same time on different threads.
    QStringList messages;
    // Hands over the lines gathered so far and leaves the list empty in one step. A second call
    // with no callback in between returns an empty list, which is a way to check that nothing more
    // arrived.
    QStringList take() { return std::exchange(messages, {}); }

    // With a primary user whose ID is demo and no identity, the line is: onLogin demo -. The
    // missing identity still takes its place, so later arguments never shift to the left.
    void onLogin(PrlUserPtr const& primary, PrlUserPtr const& identity) override { record("onLogin", primary, identity); }
    void onLoginError(NyxError const& error) override { record("onLoginError", error); }
    void onLogoff() override { record("onLogoff"); }
    // The two texts look different in the line: the error's comes without quotes, the message's
    // with them. An empty message still shows, as a pair of quotes.
    void onLogoffError(NyxError const& error, QString const& message) override { record("onLogoffError", error, message); }
    void onTokenAuthenticationNeededForUser(PrlUserPtr const& user, QString const& challenge) override { record("onTokenAuthenticationNeededForUser", user, challenge); }
    void onReceiveAddressBookChangedForUser(PrlUserPtr const& user, QString const& data, int flag) override { record("onReceiveAddressBookChangedForUser", user, data, flag); }
    void onPreferences(QMap<quint64, quint64> const& preferences) override { record("onPreferences", preferences); }
    void onSetMobilePhone(QString const& number) override { record("onSetMobilePhone", number); }
    void onUpdateMailCount(int count) override { record("onUpdateMailCount", count); }
    void onSetCookies(QStringList const& cookies) override { record("onSetCookies", cookies); }
    // A mode that is absent and a mode of zero stay apart: with checksum 7 the lines end in "none
    // 7" and "0 7".
    void onSetDisplayImageMode(std::optional<int> mode, qint64 checksum) override { record("onSetDisplayImageMode", mode, checksum); }
    void onSetCacheCryptoKey(QString const& key) override { record("onSetCacheCryptoKey", key); }
    void onSetProfiles(PrlUsers const& profiles) override { record("onSetProfiles", profiles); }
    // Only the presence of the info is recorded, so two calls with different contents give the
    // same line, such as: onUpdateUserInfo ref true. A test that cares about the fields of the
    // info can't learn them from here.
    void onUpdateUserInfo(NyxSharedPtr<KALOUserInfo> const& info, bool isInitial) override { record("onUpdateUserInfo", info, isInitial); }
    void onUpdateUserStatus(NyxSharedPtr<KALOUserInfo> const& info) override { record("onUpdateUserStatus", info); }
    void onUpdateMultipleUserInfo(KALOUserInfos const& infos) override { record("onUpdateMultipleUserInfo", infos); }
    void onInitialUserStatus(KALOUserInfos const& infos) override { record("onInitialUserStatus", infos); }
    void onUserStatusRefresh(KALOUserInfos const& infos) override { record("onUserStatusRefresh", infos); }
    void onUpdateUserCapability(NyxSharedPtr<KALOUserInfo> const& info) override { record("onUpdateUserCapability", info); }
    void onUpdateAvatarInfoFromUserInfo(NyxSharedPtr<KALOUserInfo> const& info) override { record("onUpdateAvatarInfoFromUserInfo", info); }
    void onUpdateAvatarInfo(NyxSharedPtr<KALOAvatarInfo> const& avatar, PrlUserPtr const& user) override { record("onUpdateAvatarInfo", avatar, user); }
    void onUpdateAvatarPrefsForUser(PrlUserPtr const& user, PrlUserPtr const& identity, int imageType) override { record("onUpdateAvatarPrefsForUser", user, identity, imageType); }
    void onSetUnauthBuddies(PrlUsers const& users) override { record("onSetUnauthBuddies", users); }
    void onUserGameStatusChanged(PrlUserPtr const& user, NyxSharedPtr<KALOGameData> const& game, int status) override { record("onUserGameStatusChanged", user, game, status); }
    void onSetFriendGroups(NyxSharedPtr<KALOGroupItemList> const& groups) override { record("onSetFriendGroups", groups); }
    void onSetIgnoreList(PrlUsers const& users) override { record("onSetIgnoreList", users); }
    void onSetInvisibleToList(PrlUsers const& users) override { record("onSetInvisibleToList", users); }
    void onSetVisibleToList(PrlUsers const& users) override { record("onSetVisibleToList", users); }
    void onAddRequestAcceptedByUser(PrlUserPtr const& user) override { record("onAddRequestAcceptedByUser", user); }
    void onAddRequestDeniedByUser(PrlUserPtr const& user, QString const& message) override { record("onAddRequestDeniedByUser", user, message); }
    void onAddRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& message, quint32 time, QString const& nickname, QString const& lastname) override { record("onAddRequestFromUser", user, identity, message, time, nickname, lastname); }
    void onAddBuddyConfirm(int code, NyxSharedPtr<KALOUserInfo> const& info, QString const& group) override { record("onAddBuddyConfirm", code, info, group); }
    void onRemoveBuddyConfirm(int code, PrlUserPtr const& user, QString const& group) override { record("onRemoveBuddyConfirm", code, user, group); }
    void onRenameGroupConfirm(int code, QString const& oldGroup, QString const& newGroup) override { record("onRenameGroupConfirm", code, oldGroup, newGroup); }
    // The moves are reduced to their number. Two moves for the identity demo give: onMoveBuddies 2
    // refs demo.
    void onMoveBuddies(std::vector<NyxSharedPtr<KALOMoveInfo>> const& moves, PrlUserPtr const& identity) override { record("onMoveBuddies", moves, identity); }
    void onModifyIgnoreListConfirm(int result, PrlUserPtr const& user, PrlUserPtr const& currentUser, int action) override { record("onModifyIgnoreListConfirm", result, user, currentUser, action); }
    void onEditInvisibleToList(int command, int state, PrlUsers const& users, int errorCode) override { record("onEditInvisibleToList", command, state, users, errorCode); }
    void onEditVisibleToList(int command, int state, PrlUsers const& users, int errorCode) override { record("onEditVisibleToList", command, state, users, errorCode); }
    void onReceiveInstantMessage(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user, PrlUserPtr const& identity) override { record("onReceiveInstantMessage", message, user, identity); }
    void onReceiveSystemMessage(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user, PrlUserPtr const& identity) override { record("onReceiveSystemMessage", message, user, identity); }
    void onReceiveSavedIM(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user, PrlUserPtr const& identity, bool moreComing) override { record("onReceiveSavedIM", message, user, identity, moreComing); }
    void onTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& identity) override { record("onTypingNotification", typing, user, identity); }
    void onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo> const& voxclip) override { record("onReceiveVoxclip", voxclip); }
    void onSendIMError(QString const& error, PrlUserPtr const& user) override { record("onSendIMError", error, user); }
    void onReceiveTextMessage(QString const& text, PrlUserPtr const& user, PrlUserPtr const& identity, QString const& carrierCode, QString const& screenName) override { record("onReceiveTextMessage", text, user, identity, carrierCode, screenName); }
    void onReceiveOfflineTextMessage(QString const& text, PrlUserPtr const& user, PrlUserPtr const& identity, QString const& carrierCode, quint32 time) override { record("onReceiveOfflineTextMessage", text, user, identity, carrierCode, time); }
    void onSendTextError(int code, PrlUserPtr const& user) override { record("onSendTextError", code, user); }
    void onSetLoginToMobilePreferenceFailed(unsigned int number) override { record("onSetLoginToMobilePreferenceFailed", number); }
    void onMobileNumberChanged(QString const& number) override { record("onMobileNumberChanged", number); }
    void onRefreshFilters() override { record("onRefreshFilters"); }
    // The room is an identity object here and comes out as the word room and its ID, unquoted. In
    // the chat room callbacks further down, the room is a text and comes out in quotes.
    void onReceiveConferenceInvitationFromUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity, QString const& topic) override { record("onReceiveConferenceInvitationFromUser", user, room, identity, topic); }
    void onAddUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity, bool hasJoined) override { record("onAddUser", user, room, identity, hasJoined); }
    void onRemoveUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity) override { record("onRemoveUser", user, room, identity); }
    void onReceiveConferenceMessage(NyxSharedPtr<KALOInstantMessage> const& message, PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity) override { record("onReceiveConferenceMessage", message, user, room, identity); }
    void onReceiveConferenceDeclineFromUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const& identity, QString const& message) override { record("onReceiveConferenceDeclineFromUser", user, room, identity, message); }
    void onReceiveChatMessage(QString const& text, int type, PrlUserPtr const& user, QString const& room) override { record("onReceiveChatMessage", text, type, user, room); }
    void onReceiveChatLoginWithIdentity(PrlUserPtr const& identity) override { record("onReceiveChatLoginWithIdentity", identity); }
    void onReceiveChatError(int code) override { record("onReceiveChatError", code); }
    void onReceiveChatLogoffWithIdentity(PrlUserPtr const& identity) override { record("onReceiveChatLogoffWithIdentity", identity); }
    void onReceiveChatLogoffError(int code) override { record("onReceiveChatLogoffError", code); }
    void onChatPartFromRoom(QString const& room) override { record("onChatPartFromRoom", room); }
    void onChatPartError(int code) override { record("onChatPartError", code); }
    void onRemoveUserFromChatRoom(PrlUserPtr const& user, QString const& room) override { record("onRemoveUserFromChatRoom", user, room); }
    void onReceiveChatInviteFromUser(PrlUserPtr const& user, QString const& room, unsigned int spaceID, PrlUserPtr const& identity, QString const& message) override { record("onReceiveChatInviteFromUser", user, room, spaceID, identity, message); }
    void onReceiveChatJoin(NyxSharedPtr<KALOChatData> const& data) override { record("onReceiveChatJoin", data); }
    void onReceiveChatJoinError(int code, QString const& similarRoom) override { record("onReceiveChatJoinError", code, similarRoom); }
    void onReceiveAlert(unsigned int kind, QString const& data, unsigned int time) override { record("onReceiveAlert", kind, data, time); }
    void onReceiveMailFrom(QString const& sender, QString const& email, QString const& subject, QString const& bizText, unsigned int number) override { record("onReceiveMailFrom", sender, email, subject, bizText, number); }
    void onReceiveCalendarReminder(QString const& reminder, QString const& url, unsigned int time) override { record("onReceiveCalendarReminder", reminder, url, time); }
    void onReceivePersonalsMessages(unsigned int number) override { record("onReceivePersonalsMessages", number); }
    // A null checksum ends the line with "no data", while an empty one that isn't null ends it
    // with a bare 0x.
    void onReceiveIconFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QByteArray const& checksum) override { record("onReceiveIconFromUser", user, identity, checksum); }
    void onReceiveIconDownloadRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity) override { record("onReceiveIconDownloadRequestFromUser", user, identity); }
    void onReceiveIconDownloadResponseFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& url, QByteArray const& checksum) override { record("onReceiveIconDownloadResponseFromUser", user, identity, url, checksum); }
    void onReceiveIconDownloadRefreshFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& url) override { record("onReceiveIconDownloadRefreshFromUser", user, identity, url); }
    void onReceiveFriendIconURL(QString const& url, PrlIdentityPtr const& identity, QString const& fileName, unsigned int expiration) override { record("onReceiveFriendIconURL", url, identity, fileName, expiration); }
    void onReceiveFriendIconFTError() override { record("onReceiveFriendIconFTError"); }
    void onReceiveFTInvitationFromUser(PrlUserPtr const& user, QString const& session, PrlUserPtr const& identity, QVariantMap const& files) override { record("onReceiveFTInvitationFromUser", user, session, identity, files); }
    // The spelling of the name is that of the overridden method, and the recorded line carries it
    // too, so an expected line must be spelled the same way.
    void onRecieveFTStatus(int status, QString const& session, PrlUserPtr const& user, PrlUserPtr const& identity) override { record("onRecieveFTStatus", status, session, user, identity); }
    void onReceiveFTFile(unsigned int transfer, QString const& session, QString const& path, unsigned int size) override { record("onReceiveFTFile", transfer, session, path, size); }
    void onSendFTFile(unsigned int transfer, QString const& session, QString const& path) override { record("onSendFTFile", transfer, session, path); }
    void onFileTransfer(unsigned int transfer, QString const& session, int status, unsigned int bytes, unsigned int total) override { record("onFileTransfer", transfer, session, status, bytes, total); }
    void onReceiveWebcamInviteForRoom(QString const& room, PrlUserPtr const& user, PrlUserPtr const& identity) override { record("onReceiveWebcamInviteForRoom", room, user, identity); }
    void onReceiveWebcamInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const& identity) override { record("onReceiveWebcamInviteResponse", accepted, user, identity); }
    void onEstablishedP2PConnection(PrlUserPtr const& user) override { record("onEstablishedP2PConnection", user); }
    void onFailedToEstablishP2PConnection(PrlUserPtr const& user) override { record("onFailedToEstablishP2PConnection", user); }
    void onLostP2PConnection(PrlUserPtr const& user) override { record("onLostP2PConnection", user); }

    // The word() overloads are public, static and free of side effects, so a test can also call
    // them to build an expected line. For null, this one avoids dereferencing the pointer and
    // gives a dash.
    static QString word(PrlUserPtr const& user) { return user ? user->userID() : QStringLiteral("-"); }
    // The prefix tells an identity from a plain user with the same ID: demo becomes "identity
    // demo". A null one is the same bare dash as a null user or room, so the dash doesn't reveal
    // which type was passed.
    static QString word(PrlIdentityPtr const& identity) { return identity ? "identity " + identity->userID() : QStringLiteral("-"); }
    static QString word(PrlRoomIdentityPtr const& room) { return room ? "room " + room->userID() : QStringLiteral("-"); }
    // Quotes make an empty text visible and show where a text with spaces ends. Quotes inside the
    // text are not escaped, and a null string looks the same as an empty one. A char const*
    // argument would not arrive here: its built-in conversion to bool ranks above the one to
    // QString, so it would be recorded as true.
    static QString word(QString const& text) { return '"' + text + '"'; }
    // Two lower-case hex digits for each byte, so the bytes 1 and 171 give 0x01ab. Null is tested
    // with isNull(), not isEmpty(), which keeps null and empty data apart.
    static QString word(QByteArray const& data) { return data.isNull() ? QStringLiteral("no data") : "0x" + QString::fromLatin1(data.toHex()); }
    static QString word(NyxError const& error) { return QString::fromUtf8(error.error()); }
    // A plain int doesn't come here, since the number template below matches it without a
    // conversion.
    static QString word(std::optional<int> value) { return value ? QString::number(*value) : QStringLiteral("none"); }
    // This must stay a non-template: bool is an arithmetic type too, and only the preference for a
    // non-template on an equal match keeps it from the number template, which would record 1 or 0.
    static QString word(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    // Covers the signed and unsigned widths that the callbacks use, in decimal. Without the
    // constraint, an argument that reaches its overload only through a conversion would match this
    // template exactly instead.
    template <class Number>
        requires std::is_arithmetic_v<Number>
    static QString word(Number value) { return QString::number(value); }
    // Null gives "null" here, not the dash used for users, identities and rooms. Where a pointer
    // type fits both this template and one of the overloads above equally well, the non-template
    // wins, and so its ID is recorded.
    template <class Record>
    static QString word(NyxSharedPtr<Record> const& record) { return record ? QStringLiteral("ref") : QStringLiteral("null"); }
    // Null entries count like the others, and an empty list gives "0 refs".
    template <class Record>
    static QString word(std::vector<NyxSharedPtr<Record>> const& records) { return QStringLiteral("%1 refs").arg(records.size()); }
    // Keeps the order of the list and any duplicates, so a test sees both. An empty list gives [].
    static QString word(PrlUsers const& users)
    {
        QStringList words;
        // Each entry goes through the overload for a single user, so a null one becomes a dash:
        // echo, null and demo give [echo,-,demo].
        for (PrlUserPtr const& user : users)
            words << word(user);
        return '[' + words.join(',') + ']';
    }
    // The texts are not quoted inside the brackets, unlike a text passed on its own. An empty list
    // and a list holding one empty text therefore both give [].
    static QString word(QStringList const& texts) { return "[" + texts.join(',') + ']'; }
    // QMap iterates in key order, so the line doesn't depend on the order of insertion. Keys
    // compare as text, which puts 10 before 2. A value that QVariant can't convert to a string
    // leaves nothing after its equals sign.
    static QString word(QVariantMap const& map)
    {
        QStringList words;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            words << it.key() + '=' + it.value().toString();
        return '{' + words.join(',') + '}';
    }
    // Here the keys compare as numbers: the entries 10 to 0 and 2 to 1, inserted in that order,
    // give {2=1,10=0}.
    static QString word(QMap<quint64, quint64> const& map)
    {
        QStringList words;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            words << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        return '{' + words.join(',') + '}';
    }

private:
    // Turns the arguments into text before it returns, so an object that changes after the
    // callback doesn't alter a line already recorded. An argument type that no word() overload
    // accepts stops the build, so a callback with a new type may need an overload of its own.
    template <class... Arguments>
    void record(char const* name, Arguments const&... arguments)
    {
        // The fold over the comma operator below runs strictly from left to right, which keeps the
        // words in argument order. With no arguments it does nothing, and the line is the name
        // alone, as for onLogoff.
        QStringList words{QString::fromLatin1(name)};
        (words.append(word(arguments)), ...);
        // Some words contain spaces themselves, such as "no data", "2 refs" or a quoted text, so
        // lines are meant to be compared whole and not split at spaces.
        messages << words.join(' ');
    }
};
