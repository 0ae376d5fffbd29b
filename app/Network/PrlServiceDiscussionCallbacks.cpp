// The service bridge's callback handlers of one-to-one messages, conferences and chat rooms: each
// finds or opens its discussion, runs the event actions and adds what arrived. A room's events
// reach only its own discussion: a conference already known (only an invitation makes one), and
// the joined chat when it is in that room, so that a late or stray event never moves the chat.

#include "app/Network/PrlService.h"

#include <QDateTime>

#include "app/Network/PrlCallbackTexts.h"
#include "app/Users/PrlAppUser.h"
#include "app/Services/PrlDisplayImageArbitrator.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Alert.h"

using namespace prl_callbacks;

namespace {

// These lookups can return null, so the handlers ask again at each event and test the pointer.
// Work that runs later, such as a queued invitation, must also fetch it afresh and not capture it.
PrlConversations* conversations() { return PrlConversations::shared(); }
PrlEventActions* eventActions() { return PrlEventActions::shared(); }

// The default avatar lookup; an address of the strings table "URLs".
QString const chatAvatarLookup = QStringLiteral("https://avatars.parlane.invalid/images?orvid=%@&size=medium&type=png");

} // namespace

// ---- messages

std::shared_ptr<PrlConversationMessage> PrlService::createTextMessageForPrimitive(KALOInstantMessage const& primitive,
                                                                                  bool isOffline)
{
    // The whole body must equal "<ding>", case included, to become a buzz; "<ding> hello" stays a
    // text message. The body is set as the text in either case. No sender is set here:
    // receiveMessage fills it in from the conversation, while onReceiveSystemMessage sets its own.
    QString const body = text(primitive.messageText());
    auto const message = PrlConversationMessage::conversationMessageOfType(
        body == QStringLiteral("<ding>") ? PrlConversationMessage::BuzzMessage : PrlConversationMessage::TextMessage,
        primitive.timestamp());
    message->setSource(PrlDiscussionMessage::RemoteSource);
    message->setStatus(isOffline ? PrlConversationMessage::OfflineStatus : PrlConversationMessage::DeliveredStatus);
    message->setText(body);
    message->setMessageHash(text(primitive.hash()));
    return message;
}

std::shared_ptr<PrlConversationMessage> PrlService::createVoxclipMessage(KALOVoxclipInfo const& voxclip, bool isOffline)
{
    // Built like a text message, but the factory gets no timestamp here. The clip's ID and hash
    // are carried along with its text, and the sender is again left for receiveMessage to fill in.
    auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::VoxclipMessage);
    message->setSource(PrlDiscussionMessage::RemoteSource);
    message->setStatus(isOffline ? PrlConversationMessage::OfflineStatus : PrlConversationMessage::DeliveredStatus);
    message->setVoxclipID(text(voxclip.voxclipID()));
    message->setVoxclipHash(text(voxclip.hash()));
    message->setText(text(voxclip.text()));
    return message;
}

void PrlService::receiveMessage(std::shared_ptr<PrlConversationMessage> const& message, PrlUserPtr const& identity,
                                PrlUserPtr const& user, bool addFirst)
{
    // The common path of incoming one-to-one messages. It completes the message from the
    // conversation, then adds it and runs the event actions in the order that addFirst selects. If
    // no conversation can be had, the message is dropped before either step.
    PrlConversations* const discussions = conversations();
    QObject* const conversation = discussions ? discussions->getConversation(identity, user) : nullptr;
    if (!conversation)
        return;
    // A sender set by the caller is kept, as the two text message handlers do; otherwise the
    // conversation's target user becomes the sender. Both ends must be filled in before the
    // message reaches the event actions or the conversation.
    if (!message->hasSender())
        message->setSender(discussions->targetUser(conversation));
    message->setRecipient(discussions->identity(conversation));
    // The two tests of addFirst are exclusive, so the message is added exactly once. Saved and
    // text messages are in the conversation before their event actions run; live instant messages
    // and voxclips are added afterwards.
    if (addFirst)
        discussions->addNewIncomingMessage(conversation, message);
    if (PrlEventActions* const actions = eventActions()) {
        actions->instantMessage(message, conversation);
        actions->incrementDockIconForDiscussion(conversation);
    }
    if (!addFirst)
        discussions->addNewIncomingMessage(conversation, message);
}

void PrlService::onReceiveInstantMessage(NyxSharedPtr<KALOInstantMessage> const& primitive, PrlUserPtr const& user,
                                         PrlUserPtr const& identity)
{
    if (primitive)
        receiveMessage(createTextMessageForPrimitive(*primitive, false), identity, user, false);
}

void PrlService::onReceiveSavedIM(NyxSharedPtr<KALOInstantMessage> const& primitive, PrlUserPtr const& user,
                                  PrlUserPtr const& identity, bool)
{
    // The first true marks the message as offline, the last one adds it ahead of its event
    // actions. A live message passes false for both.
    if (primitive)
        receiveMessage(createTextMessageForPrimitive(*primitive, true), identity, user, true);
}

void PrlService::onReceiveSystemMessage(NyxSharedPtr<KALOInstantMessage> const& primitive, PrlUserPtr const& user,
                                        PrlUserPtr const& identity)
{
    PrlConversations* const discussions = conversations();
    // The primitive is tested together with the manager, so a conversation found here also proves
    // that the primitive can be dereferenced below.
    QObject* const conversation = discussions && primitive ? discussions->getConversation(identity, user) : nullptr;
    if (!conversation)
        return;
    auto const message = createTextMessageForPrimitive(*primitive, false);
    // This replaces the remote source set by createTextMessageForPrimitive. System messages bypass
    // receiveMessage because they take sender and recipient from the callback, run a different
    // event action and leave the dock icon count alone.
    message->setSource(PrlDiscussionMessage::SystemSource);
    message->setSender(user);
    message->setRecipient(identity);
    discussions->addNewIncomingMessage(conversation, message);
    if (PrlEventActions* const actions = eventActions())
        actions->systemMessage(message, conversation);
}

void PrlService::onTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& identity)
{
    // This uses existingConversation where the message handlers use getConversation: a typing
    // notice updates a conversation that is already there, and is dropped if there is none.
    if (PrlConversations* const discussions = conversations())
        if (QObject* const conversation = discussions->existingConversation(identity, user))
            discussions->setPeerTypingStatus(conversation, typing);
}

void PrlService::onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo> const& voxclip)
{
    if (!voxclip)
        return;
    // The record names both parties by protocol identity, so they are first mapped to user
    // objects. A clip whose sender can't be mapped is dropped; the recipient isn't tested and is
    // passed on as the identity even when null.
    PrlUserPtr const recipient = m_users.userWithKALOIdentity(voxclip->recipient());
    PrlUserPtr const sender = m_users.userWithKALOIdentity(voxclip->sender());
    if (sender)
        receiveMessage(createVoxclipMessage(*voxclip, false), recipient, sender, false);
}

void PrlService::onReceiveTextMessage(QString const& body, PrlUserPtr const& user, PrlUserPtr const& identity, QString const&,
                                      QString const&)
{
    auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
    message->setSource(PrlDiscussionMessage::RemoteSource);
    message->setText(body);
    // Setting the sender here keeps receiveMessage from replacing it with the conversation's
    // target user.
    message->setSender(user);
    receiveMessage(message, identity, user, true);
}

void PrlService::onReceiveOfflineTextMessage(QString const& body, PrlUserPtr const& user, PrlUserPtr const& identity,
                                             QString const&, quint32 time)
{
    auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
    message->setSource(PrlDiscussionMessage::RemoteSource);
    message->setStatus(PrlConversationMessage::OfflineStatus);
    message->setText(body);
    message->setSender(user);
    // The time comes from the callback, so the message keeps the moment reported by the service
    // and not that of its delivery after sign-in.
    message->setTimestamp(time);
    receiveMessage(message, identity, user, true);
}

void PrlService::addNotifier(QObject* discussion, PrlNotifierPtr const& notifier)
{
    // Notifiers go to the discussion's own manager when it has one, and otherwise to the shared
    // manager. A null discussion is therefore allowed, and callers needn't check whether they
    // found one before reporting an error.
    PrlConversations* const discussions = conversations();
    PrlNotifierManager* const bar = discussion && discussions ? discussions->notifierManager(discussion) : nullptr;
    (bar ? *bar : PrlNotifierManager::sharedManager()).addNotifier(notifier);
}

void PrlService::onSendIMError(QString const& error, PrlUserPtr const& user)
{
    if (!user)
        return;
    // The error callback doesn't say which of the account's identities sent the message, so null
    // is passed for it. The user ID in the notifier family keeps errors about different users
    // apart.
    QObject* const conversation = conversations() ? conversations()->getConversation(nullptr, user) : nullptr;
    addNotifier(conversation, PrlNotifier::notifierWithFamily(PrlNotifier::familyWithID(kPrlNotifierAlert, user->userID()),
                                                              localized("Error sending Instant Message"), error));
}

QString PrlService::sendTextErrorText(int code)
{
    // The results are lookup keys, not finished text: onSendTextError localizes them and supplies
    // the user ID for "%@". Code 16 shares the text of 15, while 17, 18 and 19 have no
    // placeholder. Codes not listed, such as 20, get the default text.
    switch (code) {
    case 15:
    case 16: return "Phone number %@ cannot receive text messages at this time.";
    case 17: return "You cannot use the text messaging feature at this time. Please try again later.";
    case 18: return "Your text message could not be delivered at this time. Please try again later.";
    case 19: return "The recipient must respond to one of your messages before you can send more.";
    case 22: return "%@ is an invalid number. It may be on an unsupported carrier or formatted incorrectly. Please try again.";
    default: return "An unknown error has occured and your message could not be delivered to %@.";
    }
}

void PrlService::onSendTextError(int code, PrlUserPtr const& user)
{
    if (!user)
        return;
    PrlConversations* const discussions = conversations();
    QObject* const conversation = discussions ? discussions->getConversation(nullptr, user) : nullptr;
    // The title names the peer by display name when a conversation gives one, and falls back to a
    // title without a name. The message body uses the user ID instead, which is known even without
    // a conversation.
    PrlUserPtr const peer = conversation ? discussions->targetUser(conversation) : nullptr;
    QString const title = peer ? localized("The message was not delivered to %@", peer->displayName())
                               : localized("The message was not delivered");
    addNotifier(conversation, PrlNotifier::notifierWithFamily(PrlNotifier::familyWithID(kPrlNotifierAlert, user->userID()),
                                                              title, localized(sendTextErrorText(code), user->userID())));
}

// ---- conferences

void PrlService::onReceiveConferenceInvitationFromUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room,
                                                       PrlUserPtr const& identity, QString const& topic)
{
    if (!conversations() || !room || !user || isIgnored(*user, "conference"))
        return;
    // Lets the queue find out whether a room still has its conference. It looks the room up at
    // each call, so it holds no pointer to a conference that may have been destroyed.
    auto const stillOpen = [room] { return conversations() && conversations()->conference(room); };
    // The sender and the room identify the offer, and the work is passed as a closure because it
    // may have to wait for its turn. Everything it needs is captured by value, since the
    // callback's arguments may be gone by then.
    m_conferenceInviteQueue.offer(user->identity()->stringValue(), room->stringValue(), [this, user, room, identity, topic] {
        PrlConversations* const discussions = conversations();
        // The conference is created here and not when the invitation arrives. Until this runs, the
        // other conference handlers find nothing for a new room and drop its events.
        QObject* const conference = discussions ? discussions->createConference(room) : nullptr;
        if (!conference) {
            // With no conference there is no destroyed signal to free the place later, so it has
            // to be given back here. Otherwise this entry could hold up the invitations behind it.
            m_conferenceInviteQueue.close(room->stringValue());
            return;
        }
        // Its window's place frees when the conference goes.
        QObject::connect(conference, &QObject::destroyed, conference, [this] {
            // The destroyed signal is sent while the object is still being torn down. Queuing the
            // call lets the destructor finish first, so that closeGone runs from the event loop
            // when the conference is really gone.
            QMetaObject::invokeMethod(&m_invitationContext, [this] { m_conferenceInviteQueue.closeGone(); }, Qt::QueuedConnection);
        });
        if (PrlEventActions* const actions = eventActions())
            actions->chatInviteForConversation(conference);
        discussions->receiveConferenceInvitation(conference, user, topic, identity);
        if (PrlDiscussionViews* const views = PrlDiscussionViews::shared())
            views->updateWindowTitle(conference);
    }, stillOpen);
}

void PrlService::onAddUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const&, bool hasJoined)
{
    PrlConversations* const discussions = conversations();
    // One callback covers two states: hasJoined true means the user is in the conference, false
    // means the user has only been invited. An unknown room is ignored and doesn't create a
    // conference.
    if (QObject* const conference = discussions && room ? discussions->conference(room) : nullptr)
        hasJoined ? discussions->userJoined(conference, user) : discussions->userInvited(conference, user);
}

void PrlService::onRemoveUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const&)
{
    PrlConversations* const discussions = conversations();
    if (QObject* const conference = discussions && room ? discussions->conference(room) : nullptr)
        discussions->userLeft(conference, user);
}

void PrlService::onReceiveConferenceMessage(NyxSharedPtr<KALOInstantMessage> const& primitive, PrlUserPtr const& user,
                                            PrlRoomIdentityPtr const& room, PrlUserPtr const&)
{
    PrlConversations* const discussions = conversations();
    // All conditions collapse into one null test, so the primitive and the room are known to be
    // present once a conference is found.
    QObject* const conference = discussions && room && primitive ? discussions->conference(room) : nullptr;
    if (!conference)
        return;
    auto const message = PrlConferenceMessage::conferenceMessage();
    message->setSource(PrlDiscussionMessage::RemoteSource);
    message->setTimestamp(primitive->timestamp());
    message->setText(text(primitive->messageText()));
    message->setSender(user);
    // The recipient is the conference's own room identity, not the object passed to the callback.
    // The event actions run before the message is added here, as for live instant messages.
    message->setRecipientIdentity(discussions->targetRoomIdentity(conference));
    if (PrlEventActions* const actions = eventActions()) {
        actions->chatMessage(message, conference);
        actions->incrementDockIconForDiscussion(conference);
    }
    discussions->addNewIncomingMessage(conference, message);
}

void PrlService::onReceiveConferenceDeclineFromUser(PrlUserPtr const& user, PrlRoomIdentityPtr const& room, PrlUserPtr const&,
                                                    QString const& body)
{
    PrlConversations* const discussions = conversations();
    QObject* const conference = discussions && room ? discussions->conference(room) : nullptr;
    if (!conference)
        return;
    auto const message = PrlConferenceMessage::conferenceMessage();
    message->setSource(PrlDiscussionMessage::RemoteSource);
    // A decline brings no time of its own, so the local clock in seconds since the epoch is used.
    // The rest is built like an ordinary conference message, with the decline's text as its body.
    message->setTimestamp(QDateTime::currentSecsSinceEpoch());
    message->setText(body);
    message->setSender(user);
    message->setRecipientIdentity(discussions->targetRoomIdentity(conference));
    discussions->addNewIncomingMessage(conference, message);
    if (PrlEventActions* const actions = eventActions()) {
        actions->chatMessage(message, conference);
        actions->incrementDockIconForDiscussion(conference);
    }
    // The decline is recorded last, after its message has been added and the event actions have
    // run, so those steps still see the conference as it was before the decline.
    discussions->userDeclinedInvite(conference, user);
}

// ---- chat rooms

void PrlService::onReceiveChatMessage(QString const& body, int type, PrlUserPtr const& user, QString const& roomName)
{
    PrlChatRooms* const rooms = PrlChatRooms::shared();
    // This callback gives a room name but no space ID, so 0 is passed; the invitation and join
    // handlers have a space ID to pass. An unusable name or a room that isn't joined ends in the
    // same null chat.
    PrlChatRoomIdentityPtr const room = PrlChatRoomIdentity::identityWithJoinName(roomName, 0);
    QObject* const chat = rooms && room ? rooms->joinedChatForRoom(room) : nullptr;
    if (!chat || !conversations())
        return;
    auto const message = PrlChatMessage::chatMessageOfType(type);
    message->setSource(PrlDiscussionMessage::RemoteSource);
    message->setText(body);
    message->setSender(user);
    message->setRecipientIdentity(room);
    // In a chat room the message is added before its event actions run, the reverse of the order
    // for conference messages.
    conversations()->addNewIncomingMessage(chat, message);
    if (PrlEventActions* const actions = eventActions()) {
        actions->chatMessage(message, chat);
        actions->incrementDockIconForDiscussion(chat);
    }
}

void PrlService::onReceiveChatLoginWithIdentity(PrlUserPtr const& identity)
{
    if (PrlChatRooms* const rooms = PrlChatRooms::shared())
        rooms->onLoginWithIdentity(identity);
}

void PrlService::onReceiveChatError(int code)
{
    // Codes are negative and matched exactly; for example -11 gives "User not online." and -12
    // falls through to "Unknown error." The strings are keys that are localized when the notifier
    // is made.
    QString const message = code == -15 ? "Invalid user name."
                          : code == -11 ? "User not online."
                          : code == -5  ? "Invalid room name."
                          : code == -4  ? "You've been refused access"
                                        : "Unknown error.";
    notify(PrlNotifier::familyWithID(kPrlNotifierAlert, QStringLiteral("orvaneChatError")), localized("Orvane! chat error"),
           localized(message));
}

void PrlService::onReceiveChatLogoffWithIdentity(PrlUserPtr const&)
{
    // Success and failure of a logoff both end in onLogoffSucceeded, told apart by its flag, so
    // the room manager hears the outcome either way. Leaving a room works the same through
    // onPartSucceeded.
    if (PrlChatRooms* const rooms = PrlChatRooms::shared())
        rooms->onLogoffSucceeded(true);
}

void PrlService::onReceiveChatLogoffError(int)
{
    if (PrlChatRooms* const rooms = PrlChatRooms::shared())
        rooms->onLogoffSucceeded(false);
}

void PrlService::onChatPartFromRoom(QString const&)
{
    if (PrlChatRooms* const rooms = PrlChatRooms::shared())
        rooms->onPartSucceeded(true);
}

void PrlService::onChatPartError(int)
{
    if (PrlChatRooms* const rooms = PrlChatRooms::shared())
        rooms->onPartSucceeded(false);
}

void PrlService::onRemoveUserFromChatRoom(PrlUserPtr const& user, QString const& roomName)
{
    PrlChatRooms* const rooms = PrlChatRooms::shared();
    if (!rooms || !user)
        return;
    // The account's own removal is handled as a completed part, since the room has to be left and
    // not just a member taken off its list. This test comes before the room lookup, so it doesn't
    // depend on the room name.
    if (PrlUserPtr const own = rooms->loginIdentity(); own && own->isEqual(*user)) {
        rooms->onPartSucceeded(true);
        return;
    }
    PrlChatRoomIdentityPtr const room = PrlChatRoomIdentity::identityWithJoinName(roomName, 0);
    if (QObject* const chat = room ? rooms->joinedChatForRoom(room) : nullptr; chat && conversations())
        conversations()->userLeft(chat, user);
}

appframe::Alert* PrlService::chatInviteAlert(PrlChatRoomIdentity const& room) const
{
    // The key must be lowercased exactly as in onReceiveChatInviteFromUser, or an open alert
    // wouldn't be found. A room without one gives null.
    return m_chatInvites.value(room.stringValue().toLower()).data();
}

void PrlService::onReceiveChatInviteFromUser(PrlUserPtr const& user, QString const& roomName, unsigned int spaceID,
                                             PrlUserPtr const& identity, QString const& message)
{
    PrlChatRooms* const rooms = PrlChatRooms::shared();
    PrlChatRoomIdentityPtr const room = PrlChatRoomIdentity::identityWithJoinName(roomName, spaceID);
    if (!rooms || !room || !user || isIgnored(*user, "chat"))
        return;
    // An invitation to the room the account is already in is dropped, but only if it is addressed
    // to the same identity. One for another identity still gets asked about. Just the first chat
    // is compared.
    if (QList<QObject*> const chats = rooms->chats(); !chats.isEmpty() && conversations()) {
        PrlRoomIdentityPtr const inRoom = conversations()->targetRoomIdentity(chats.first());
        PrlUserPtr const as = conversations()->identity(chats.first());
        if (inRoom && inRoom->isEqual(*room) && as && identity && as->isEqual(*identity))
            return;
    }
    // The same key serves the queue and the map of open alerts. Lowercasing makes "Lobby" and
    // "lobby" count as one room.
    QString const key = room->stringValue().toLower();
    m_chatInviteQueue.offer(user->identity()->stringValue(), key, [this, user, roomName, key, room, identity, message] {
        QString const name = user->prettyNameWithUserID();
        QString const question = message.isEmpty()
            ? localized("The user %@ has invited you to the chat room \"%@\".")
            : localized("The user %@ has invited you to the chat room \"%@\" with the message: \"%@\".");
        // The fillers are put in one pass, so that a "%@" inside them stays as it stands.
        QStringList const fillers{name, roomName, message};
        // Splitting at "%@" leaves the fixed text between the fillers. The short question gives
        // three pieces: "The user " is taken first, then the loop appends name and second piece,
        // room name and third piece. Its two rounds never reach the message. A translation must
        // keep the fillers in this order, as they are matched by position.
        QStringList pieces = question.split(QStringLiteral("%@"));
        QString informative = pieces.takeFirst();
        for (int i = 0; i < pieces.size(); ++i)
            informative += fillers.value(i) + pieces.at(i);
        appframe::Alert* const alert = appframe::Alert::alertWithMessageText(localized("Orvane! Chat Invite"), localized("Join Room"),
                                                                             localized("Cancel"), QString(), informative);
        // The alert is entered before the sheet begins, so that the answer's handler finds an
        // entry to remove.
        m_chatInvites.insert(key, alert);
        // Asked without holding up the protocol: the join follows the answer, then the next invitation shows.
        alert->beginSheetModalForWindow(nullptr, [this, key, room, identity](appframe::Alert&, int code) {
            // The entry goes first, so that chatInviteAlert no longer reports an answered alert
            // while the join is under way.
            m_chatInvites.remove(key);
            if (PrlChatRooms* const chatRooms = PrlChatRooms::shared(); chatRooms && code == appframe::AlertDefaultReturn)
                chatRooms->chatWithRoom(room, identity);
            // Reached for either answer. Without it a declined invitation would keep its place in
            // the queue.
            m_chatInviteQueue.close(key);
        });
    });
}

bool PrlService::isIgnored(PrlUser const& user, char const* invitation) const
{
    // Both invitation handlers ask this before they offer anything to a queue. The log line tells
    // the kind of invitation but not who sent it.
    if (!m_account.userIsInMyIgnoreList(user))
        return false;
    qInfo("dropped a %s invitation of an ignored user", invitation);
    return true;
}

QUrl PrlService::chatAvatarAddress(QString const& userID)
{
    // The user ID is percent-encoded before it goes into the query, so "a&b" becomes "a%26b" and
    // can't end the value or start another parameter.
    return QUrl(address(chatAvatarLookup).replace(QStringLiteral("%@"), QString::fromUtf8(QUrl::toPercentEncoding(userID))));
}

void PrlService::updateChatMember(PrlUserPtr const& user, KALOChatUserInfo const& record, bool withPicture)
{
    // Copies a room's record onto the shared user object, so a friend's details are updated too.
    // The two sex flags are set separately from two fields and may both be false.
    user->setNickname(text(record.nickname()));
    user->setAge(record.age());
    user->setIsMale(record.isMale() != 0);
    user->setIsFemale(record.isFemale() != 0);
    user->setLocation(text(record.location()));
    user->setIsBroadcastingWebcam(record.isWebcam() != 0);
    bool const stranger = !user->isSelf(m_account) && !user->isFriend();
    // The flag is only set here, not cleared: the account itself and its friends keep whatever
    // value they had.
    if (stranger)
        user->setIsChatUser(true);
    if (withPicture && m_displayImageArbitrator)
        m_displayImageArbitrator->fetchDisplayImageWithChecksum({}, user->identity(), chatAvatarAddress(user->userID()));
}

void PrlService::onReceiveChatJoin(NyxSharedPtr<KALOChatData> const& data)
{
    PrlChatRooms* const rooms = PrlChatRooms::shared();
    PrlConversations* const discussions = conversations();
    PrlChatRoomIdentityPtr const room = data ? PrlChatRoomIdentity::identityWithJoinName(text(data->roomName()), data->spaceID()) : nullptr;
    if (!rooms || !discussions || !room)
        return;
    bool const first = data->isFirstJoin() != 0;
    // The room manager is told of the join before chatWithRoom is asked for the chat.
    if (first)
        rooms->onJoinSucceeded(room);
    // The account's own join moves the chat to the room; a member's arrival reaches only the
    // chat of that room.
    QObject* chat = first ? rooms->chatWithRoom(room) : rooms->joinedChatForRoom(room);
    if (!first) {
        // A later arrival must carry exactly one user. An empty or longer list is ignored, as is
        // an arrival for a room that isn't joined.
        if (data->users().size() != 1 || !chat)
            return;
        PrlUserPtr const member = m_users.userWithKALOIdentity(data->users().front()->identity());
        if (!member)
            return;
        // A single arrival asks for the picture whoever the member is, while the list of a first
        // join below asks only for strangers.
        updateChatMember(member, *data->users().front(), true);
        discussions->userJoined(chat, member);
        return;
    }
    // On a first join the room manager may have no chat to give yet; one is then added under the
    // identity that logged in to chat.
    if (!chat)
        chat = rooms->addChat(rooms->loginIdentity(), room);
    if (!chat)
        return;
    QList<PrlUserPtr> participants;
    for (NyxSharedPtr<KALOChatUserInfo> const& record : data->users()) {
        PrlUserPtr const member = record ? m_users.userWithKALOIdentity(record->identity()) : nullptr;
        // Records that are missing or can't be mapped to a user are skipped, so one bad entry
        // doesn't lose the other participants.
        if (!member)
            continue;
        updateChatMember(member, *record, !member->isSelf(m_account) && !member->isFriend());
        participants.append(member);
    }
    // The participants are handed over as one list, and before the join's event action, so that
    // the action runs on a filled room.
    discussions->setParticipants(chat, participants);
    if (PrlEventActions* const actions = eventActions())
        actions->chatRoomForJoin(chat);
    discussions->setTopic(chat, text(data->topic()));
}

void PrlService::onReceiveChatJoinError(int code, QString const&)
{
    PrlChatRooms* const rooms = PrlChatRooms::shared();
    PrlNotifierPtr const notifier = PrlNotifier::notifierWithFamily(
        PrlNotifier::familyWithID(kPrlNotifierAlert, QStringLiteral("chatJoinError")), localized("Error joining chat room"));
    notifier->setAlternateActionText(localized("Leave Room"));
    notifier->setAlternateAction("leaveRoom:");
    // Only -35 offers to rejoin the same room. Every other code, -34 included, offers to choose
    // another one.
    bool const full = code == -35;
    notifier->setDefaultActionText(localized(full ? "Rejoin Room" : "Join Another Room"));
    notifier->setDefaultAction(full ? "rejoinRoom:" : "selectNewRoom:");
    QString const message = code == -36 ? "Too many join attempts."
                          : code == -35 ? "This room is currently full, please try again."
                          : code == -34 ? "This room is full."
                          : code == -33 ? "This is a private room."
                          : code == -32 ? "Join attempt refused."
                          : code == -13 ? "Room name length is too long."
                          : code == -5  ? "You joined an invalid room."
                                        : "Unknown error.";
    notifier->setMessage(localized(message));
    QObject* const joined = rooms ? rooms->joinedChatRoom() : nullptr;
    // The actions are given by name, and the view of the joined room becomes the delegate. Without
    // a joined room no delegate is set, and addNotifier falls back to the shared manager.
    if (PrlDiscussionViews* const views = PrlDiscussionViews::shared(); views && joined)
        notifier->setDelegate(views->chatView(joined));
    addNotifier(joined, notifier);
    if (rooms && rooms->isLoggedIn() && rooms->chats().isEmpty())
        rooms->logoff();  // a chat login that got into no room ends
}
