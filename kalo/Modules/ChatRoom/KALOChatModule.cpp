#include "kalo/Modules/ChatRoom/KALOChatModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Records/KALOUserLogin2Info.h"
#include "kalo/Service/KALOService.h"
#include "nyx/Common/NyxTime.h"

#include <algorithm>

using namespace kalo_modules;

char const KALO_CHAT_PING_TIMER[] = "KALO_CHAT_PING_TIMER";

namespace {

// The chat login's password field carries this text for every identity; packet dumps mask it.
constexpr char const* s_chatPassword = "mulgo";
constexpr unsigned int s_voiceFlag = 0x10000;
constexpr unsigned int s_inviteOnlyFlag = 0x4;
constexpr unsigned int s_secretFlag = 0x2;

NyxSharedPtr<KALOIdentity> named(NyxSharedPtr<NyxString const> const& name)
{
    return KALOIdentity::make(name ? name : NyxSharedPtr<NyxString const>(NyxString::make("")));
}

bool sameMember(NyxSharedPtr<KALOChatUserInfo> const& member, NyxSharedPtr<KALOIdentity> const& identity)
{
    return member->identity()->compare(identity) == 0;
}

}  // namespace

KALOChatModule::KALOChatModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME))
    , m_pingInterval(NyxTime::secondsToInterval(s_pingSeconds))
    , m_lastPing(NyxTime::intervalNow())
{
}

KALOChatModule::~KALOChatModule()
{
    stopPings();
}

void KALOChatModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    unsigned int const code = message->header.service;
    std::int32_t const status = message->header.status;
    switch (code) {
    case SVC_CHAT_PRLN_USER_LOGIN:
    case SVC_CHAT_GOTO_USER:
    case SVC_CHAT_ROOM_JOIN:
    case SVC_CHAT_ROOM_PART:
    case SVC_CHAT_ROOM_INVITE:
    case SVC_CHAT_PRLN_USER_LOGOFF:
    case SVC_CHAT_PUBLIC_MSG:
        break;
    default:
        return;
    }
    if (status == SVC_STATUS_ERR) {
        handleReceiveChatError(*message);
        return;
    }
    if (status != SVC_STATUS_NOTIFY)
        return;
    switch (code) {
    case SVC_CHAT_PRLN_USER_LOGIN: handleReceiveChatLogin(*message); break;
    case SVC_CHAT_ROOM_JOIN: handleReceiveChatJoin(*message); break;
    case SVC_CHAT_ROOM_PART: handleReceiveChatPart(*message); break;
    case SVC_CHAT_ROOM_INVITE: handleReceiveChatInvite(*message); break;
    case SVC_CHAT_PRLN_USER_LOGOFF: handleReceiveChatLogoff(*message); break;
    case SVC_CHAT_PUBLIC_MSG: handleReceiveChatMessage(*message); break;
    default: break;
    }
}

// The ping rule: at the first tick an hour or more after the last ping, while logged in to chat.
// The difference is taken modulo 2^32, so the interval clock may wrap.
void KALOChatModule::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (!event || event->eventCode() != KALO_CHAT_PING_TIMER || !m_chatIdentity)
        return;
    std::uint32_t const now = NyxTime::intervalNow();
    if (static_cast<std::uint32_t>(now - m_lastPing) < m_pingInterval)
        return;
    sendChatPing();
    m_lastPing = now;
}

void KALOChatModule::onConnectionStateChanged(KALO_ConnectionState state)
{
    KALOModule::onConnectionStateChanged(state);
    // The ticks start with the chat login: until then they could send nothing.
    if (state == PrlS_Online) {
        m_lastPing = NyxTime::intervalNow();
    } else if (state == PrlS_Offline || state == PrlS_LoggingOff) {
        stopPings();
        forgetRooms(true);
        m_pendingJoins.clear();
        m_pendingGotos = 0;
        m_chatIdentity.reset();
    }
}

// Requests.

NyxSharedPtr<KALOMessage> KALOChatModule::request(unsigned int code, NyxSharedPtr<KALOIdentity> const& identity) const
{
    if (!identity || !service())
        return {};
    NyxSharedPtr<KALOMessage> message = newRequest(code);
    appendText(*message, KALO_FLD_CURRENT_ID, NyxSharedPtr<KALOIdentity const>(identity)->username());
    return message;
}

void KALOChatModule::send(NyxSharedPtr<KALOMessage> const& message) const
{
    if (NyxSharedPtr<KALOService> owner = service())
        owner->sendMessage(message);
}

void KALOChatModule::sendChatLogin(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> chatName)
{
    NyxSharedPtr<KALOMessage> message = request(SVC_CHAT_PRLN_USER_LOGIN, identity);
    if (!message)
        return;
    appendText(*message, KALO_FLD_CHAT_ROOM_USER_NAME, chatName);
    appendText(*message, KALO_FLD_PASSWORD, NyxString::make(s_chatPassword));
    NyxSharedPtr<KALOConfigurationDatabase> configuration = service()->configuration();
    if (NyxSharedPtr<KALOUserLogin2Info> login = configuration ? configuration->getLoginInfo() : nullptr) {
        NyxSharedPtr<KALOVersionInfo const> version = login->versionInfo();
        appendText(*message, KALO_FLD_VERSION, version ? version->getAsString(1) : nullptr);
        appendText(*message, KALO_FLD_COUNTRY_CODE, login->countryCode());
    }
    send(message);
}

void KALOChatModule::sendChatLogoff(NyxSharedPtr<KALOIdentity> identity)
{
    stopPings();
    if (NyxSharedPtr<KALOMessage> message = request(SVC_CHAT_PRLN_USER_LOGOFF, identity))
        send(message);
}

void KALOChatModule::sendChatJoin(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room, unsigned int spaceID,
                                  int webcam)
{
    if (!hasText(room) || isJoined(room))
        return;
    NyxSharedPtr<KALOMessage> message = request(SVC_CHAT_ROOM_JOIN, identity);
    if (!message)
        return;
    appendText(*message, KALO_FLD_CHAT_ROOM_NAME, room);
    message->appendFieldWithIntValue(KALO_FLD_CHAT_ROOM_SPACEID, spaceID);
    message->appendFieldWithIntValue(KALO_FLD_WEBCAM_STATUS, webcam ? 1 : 2);
    if (m_pendingJoins.size() < s_maxRooms)
        m_pendingJoins.insert(copyOf(room));
    send(message);
}

void KALOChatModule::sendChatPart(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room)
{
    NyxSharedPtr<KALOMessage> message = isJoined(room) ? request(SVC_CHAT_ROOM_PART, identity) : nullptr;
    if (!message)
        return;
    appendText(*message, KALO_FLD_CHAT_ROOM_NAME, room);
    send(message);
}

void KALOChatModule::sendChatMessage(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room,
                                     NyxSharedPtr<NyxString> text, KALO_ChatMessageType type)
{
    NyxSharedPtr<KALOMessage> message = isJoined(room) ? request(SVC_CHAT_PUBLIC_MSG, identity) : nullptr;
    if (!message)
        return;
    appendText(*message, KALO_FLD_CHAT_ROOM_NAME, room);
    appendText(*message, KALO_FLD_CHAT_MSG, text);
    message->appendFieldWithIntValue(KALO_FLD_CHAT_MSG_TYPE, static_cast<int>(type));
    send(message);
}

void KALOChatModule::sendChatInvite(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<KALOIdentity> invitee,
                                    NyxSharedPtr<NyxString> room, unsigned int spaceID, NyxSharedPtr<NyxString> text)
{
    NyxSharedPtr<KALOMessage> message = isJoined(room) && invitee ? request(SVC_CHAT_ROOM_INVITE, identity) : nullptr;
    if (!message)
        return;
    appendText(*message, KALO_FLD_CHAT_INVITED_USER, NyxSharedPtr<KALOIdentity const>(invitee)->username());
    appendText(*message, KALO_FLD_CHAT_ROOM_NAME, room);
    message->appendFieldWithIntValue(KALO_FLD_CHAT_ROOM_SPACEID, spaceID);
    appendText(*message, KALO_FLD_CHAT_MSG, text);
    send(message);
}

void KALOChatModule::sendChatGoto(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<KALOIdentity> target)
{
    NyxSharedPtr<KALOMessage> message = target ? request(SVC_CHAT_GOTO_USER, identity) : nullptr;
    if (!message)
        return;
    appendText(*message, KALO_FLD_CHAT_ROOM_USER_NAME, NyxSharedPtr<KALOIdentity const>(target)->username());
    m_pendingGotos = std::min<unsigned int>(m_pendingGotos + 1, s_maxRooms);
    send(message);
}

// A room of that name must not be joined already: the server answers a creation by joining it.
void KALOChatModule::sendChatRoomCreate(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room,
                                        unsigned int categoryID, unsigned int spaceID, NyxSharedPtr<NyxString> topic,
                                        int allowVoice, int inviteOnly, int secret)
{
    if (!hasText(room) || isJoined(room))
        return;
    NyxSharedPtr<KALOMessage> message = request(SVC_CHAT_ROOM_CREATE, identity);
    if (!message)
        return;
    message->appendFieldWithIntValue(KALO_FLD_CHAT_ROOM_CATEGORY, categoryID);
    appendText(*message, KALO_FLD_CHAT_ROOM_NAME, room);
    message->appendFieldWithIntValue(KALO_FLD_CHAT_ROOM_SPACEID, spaceID);
    if (topic)
        appendText(*message, KALO_FLD_CHAT_ROOM_TOPIC, topic);
    unsigned int const flags =
        (allowVoice ? s_voiceFlag : 0) | (inviteOnly ? s_inviteOnlyFlag : 0) | (secret ? s_secretFlag : 0);
    message->appendFieldWithIntValue(KALO_FLD_CHAT_FLG, flags);
    if (m_pendingJoins.size() < s_maxRooms)
        m_pendingJoins.insert(copyOf(room));
    send(message);
}

void KALOChatModule::sendChatPing()
{
    send(newRequest(SVC_CHAT_PING));
}

// Received packets.

void KALOChatModule::handleReceiveChatLogin(KALOMessage const& message)
{
    NyxSharedPtr<KALOIdentity> identity = named(LastValues(message).text(KALO_FLD_CURRENT_ID));
    if (!isIdentityValid(identity))
        return;
    forgetRooms(false);
    m_chatIdentity = identity;
    // The ticks run while an identity is logged in to chat, also after a logoff on the same connection.
    startPings();
    fireEvent([&](KALOChatObserver& o) { o.onChatLoginConfirm(identity); });
}

void KALOChatModule::handleReceiveChatLogoff(KALOMessage const& message)
{
    NyxSharedPtr<KALOIdentity> identity = named(LastValues(message).text(KALO_FLD_CURRENT_ID));
    if (!isIdentityValid(identity))
        return;
    forgetRooms(false);
    m_chatIdentity.reset();
    stopPings();
    fireEvent([&](KALOChatObserver& o) { o.onChatLogoffConfirm(identity); });
}

void KALOChatModule::handleReceiveChatJoin(KALOMessage const& message)
{
    NyxSharedPtr<KALOChatData> data(new KALOChatData);
    NyxSharedPtr<KALOChatUserInfo> member;
    int count = -1;
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        NyxSharedPtr<NyxString> value = message.getFieldValueAt(i);
        switch (message.getFieldTypeAt(i)) {
        case KALO_FLD_CHAT_ROOM_NAME: data->setRoomName(value); break;
        case KALO_FLD_CHAT_ROOM_TOPIC: data->setTopic(value); break;
        case KALO_FLD_FLAG: data->setIsFirstJoin(value); break;
        case KALO_FLD_CHAT_ROOM_CATEGORY: data->setCategoryID(value); break;
        case KALO_FLD_CHAT_ROOM_SPACEID: data->setSpaceID(value); break;
        case KALO_FLD_CHAT_NUM_USERS: count = StrToIntegerValue(value); break;
        case KALO_FLD_CHAT_ROOM_USER_NAME: {
            // A member listed twice is one member; the list is bounded.
            NyxSharedPtr<KALOIdentity> identity = named(value);
            auto const& users = data->users();
            auto const known = std::find_if(users.begin(), users.end(),
                                            [&](auto const& user) { return sameMember(user, identity); });
            if (known != users.end()) {
                member = *known;
            } else if (users.size() < s_maxMembers) {
                member = NyxSharedPtr<KALOChatUserInfo>(new KALOChatUserInfo);
                member->setIdentity(identity);
                data->addUser(member);
            } else {
                member.reset();
            }
            break;
        }
        case KALO_FLD_CHAT_ROOM_USER_AGE: if (member) member->setAge(value); break;
        case KALO_FLD_CHAT_ROOM_USER_TIMESTAMP: if (member) member->setTimestamp(value); break;
        case KALO_FLD_CHAT_ROOM_USER_FLAG: if (member) member->setFlag(value); break;
        case KALO_FLD_CHAT_USER_NICKNAME: if (member) member->setNickname(value); break;
        case KALO_FLD_CHAT_USER_LOCATION: if (member) member->setLocation(value); break;
        default: break;
        }
    }
    NyxSharedPtr<NyxString const> name = data->roomName();
    if (name->isEmpty() || count < 1)
        return;
    if (data->isFirstJoin()) {
        bool const replaces = isJoined(name);
        if (!takePendingJoin(name) || (!replaces && m_rooms.size() >= s_maxRooms))
            return;
        m_rooms[copyOf(name)] = data;
        fireEvent([&](KALOChatObserver& o) { o.onChatJoinConfirm(data); });
        return;
    }
    NyxSharedPtr<KALOChatData> stored = room(name);
    if (!stored || data->users().size() != 1)
        return;
    NyxSharedPtr<KALOChatUserInfo> const& joiner = data->users().front();
    auto const& members = stored->users();
    bool const present = std::any_of(members.begin(), members.end(),
                                     [&](auto const& user) { return sameMember(user, joiner->identity()); });
    if (present || members.size() >= s_maxMembers)
        return;
    stored->addUser(joiner);
    fireEvent([&](KALOChatObserver& o) { o.onChatJoin(data); });
}

void KALOChatModule::handleReceiveChatPart(KALOMessage const& message)
{
    LastValues const in(message);
    NyxSharedPtr<NyxString> name = in.text(KALO_FLD_CHAT_ROOM_NAME);
    NyxSharedPtr<KALOIdentity> user = named(in.text(KALO_FLD_CHAT_ROOM_USER_NAME));
    NyxSharedPtr<KALOChatData> stored = hasText(name) ? room(name) : nullptr;
    if (!isIdentityValid(user) || !stored)
        return;
    if (m_chatIdentity && m_chatIdentity->compare(user) == 0) {
        m_rooms.erase(name);
        fireEvent([&](KALOChatObserver& o) { o.onChatPartConfirm(name); });
        return;
    }
    std::vector<NyxSharedPtr<KALOChatUserInfo>> members = stored->users();
    auto const found =
        std::find_if(members.begin(), members.end(), [&](auto const& member) { return sameMember(member, user); });
    if (found == members.end())
        return;
    members.erase(found);
    stored->setUsers(members);
    fireEvent([&](KALOChatObserver& o) { o.onChatPart(user, name); });
}

void KALOChatModule::handleReceiveChatMessage(KALOMessage const& message) const
{
    if (!isObserved())
        return;
    LastValues const in(message);
    NyxSharedPtr<KALOIdentity> sender = named(in.text(KALO_FLD_CHAT_ROOM_USER_NAME));
    NyxSharedPtr<NyxString> name = in.text(KALO_FLD_CHAT_ROOM_NAME);
    NyxSharedPtr<NyxString> text = in.text(KALO_FLD_CHAT_MSG);
    NyxSharedPtr<NyxString> type = in.text(KALO_FLD_CHAT_MSG_TYPE);
    if (isIgnored(sender) || !name || !isJoined(name) || !type || !text)
        return;
    fireEvent([&](KALOChatObserver& o) { o.onChatMessage(sender, name, text, StrToIntegerValue(type)); });
}

void KALOChatModule::handleReceiveChatInvite(KALOMessage const& message) const
{
    if (!isObserved())
        return;
    LastValues const in(message);
    NyxSharedPtr<NyxString> name = in.text(KALO_FLD_CHAT_ROOM_NAME);
    NyxSharedPtr<NyxString> text = in.textOrEmpty(KALO_FLD_CHAT_MSG);
    NyxSharedPtr<KALOIdentity> invitee = named(in.text(KALO_FLD_CHAT_INVITED_USER));
    NyxSharedPtr<KALOIdentity> inviter = named(in.text(KALO_FLD_CHAT_INVITER));
    int const kind = in.text(KALO_FLD_CHAT_FLG) ? in.number(KALO_FLD_CHAT_FLG) : -1;
    unsigned int const spaceID = static_cast<unsigned int>(in.number(KALO_FLD_CHAT_ROOM_SPACEID));
    if (!hasText(name))
        return;
    if (kind == 0) {
        fireEvent([&](KALOChatObserver& o) { o.onChatInviteConfirm(nullptr, name, spaceID); });
    } else if (kind == 1 && isIdentityValid(inviter) && !isIgnored(inviter) && isIdentityValid(invitee)) {
        fireEvent([&](KALOChatObserver& o) { o.onChatInviteReceive(inviter, invitee, name, spaceID, text); });
    }
}

void KALOChatModule::handleReceiveChatError(KALOMessage const& message) const
{
    if (!isObserved())
        return;
    int error = 0;
    NyxSharedPtr<NyxString> similar;
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        unsigned int const key = message.getFieldTypeAt(i);
        if (key == KALO_FLD_CHAT_ERR_NO || key == KALO_FLD_CHAT_LOGOFF_MSG)
            error = StrToIntegerValue(message.getFieldValueAt(i));
        else if (key == KALO_FLD_CHAT_SIMILAR_ROOM)
            similar = message.getFieldValueAt(i);
    }
    if (error == 0)
        return;
    switch (message.header.service) {
    case SVC_CHAT_PRLN_USER_LOGIN: fireEvent([&](KALOChatObserver& o) { o.onChatLoginError(error); }); break;
    case SVC_CHAT_GOTO_USER: fireEvent([&](KALOChatObserver& o) { o.onChatGotoError(error); }); break;
    case SVC_CHAT_ROOM_JOIN: fireEvent([&](KALOChatObserver& o) { o.onChatJoinError(error, similar); }); break;
    case SVC_CHAT_ROOM_PART: fireEvent([&](KALOChatObserver& o) { o.onChatPartError(error); }); break;
    case SVC_CHAT_ROOM_INVITE: fireEvent([&](KALOChatObserver& o) { o.onChatInviteError(error); }); break;
    case SVC_CHAT_PRLN_USER_LOGOFF: fireEvent([&](KALOChatObserver& o) { o.onChatLogoffError(error); }); break;
    case SVC_CHAT_PUBLIC_MSG: fireEvent([&](KALOChatObserver& o) { o.onChatMessageError(error); }); break;
    default: break;
    }
}

// The table and the timer.

NyxSharedPtr<KALOChatData> KALOChatModule::room(NyxSharedPtr<NyxString const> const& name) const
{
    auto const found = name ? m_rooms.find(name) : m_rooms.end();
    return found == m_rooms.end() ? NyxSharedPtr<KALOChatData>() : found->second;
}

bool KALOChatModule::isJoined(NyxSharedPtr<NyxString const> const& name) const
{
    return name && m_rooms.count(name);
}

bool KALOChatModule::isIgnored(NyxSharedPtr<KALOIdentity> const& identity) const
{
    NyxSharedPtr<KALOService> owner = service();
    return owner && owner->isIgnored(identity, 1);
}

bool KALOChatModule::takePendingJoin(NyxSharedPtr<NyxString const> const& name)
{
    if (m_pendingJoins.erase(name))
        return true;
    if (m_pendingGotos == 0)
        return false;
    --m_pendingGotos;
    return true;
}

void KALOChatModule::forgetRooms(bool tell)
{
    RoomTable gone;
    gone.swap(m_rooms);
    if (tell)
        for (auto const& [name, data] : gone)
            fireEvent([data = data](KALOChatObserver& o) { o.onChatPartConfirm(data->roomName()); });
}

void KALOChatModule::startPings()
{
    if (!m_pingTimer) {
        m_pingTimer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(listener().get()),
                                                          KALO_CHAT_PING_TIMER, 1));
        m_pingTimer->setIntervalSeconds(s_tickSeconds);
    }
    m_pingTimer->start();
}

void KALOChatModule::stopPings()
{
    if (m_pingTimer)
        m_pingTimer->stop();
}
