#include "kalo/Modules/Conference/KALOConferenceModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Common/NyxTime.h"

using namespace kalo_modules;

namespace {

constexpr unsigned int KALO_FLD_OPAQUE_VALUE = 233;

void addBounded(KALOConferenceModule::IdentitySet& set, NyxSharedPtr<KALOIdentity> const& identity)
{
    if (set.size() < KALOConferenceModule::s_maxMembers)
        set.insert(identity);
}

// One invited identity per named piece of a comma list: "a,,b" and a trailing comma name
// nobody, rather than somebody without a name.
void addNamed(KALOConferenceModule::IdentitySet& set, NyxSharedPtr<NyxString const> const& names)
{
    for (NyxSharedPtr<NyxString> const& name : splitAtCommas(names))
        if (!name->isEmpty())
            addBounded(set, KALOIdentity::make(NyxSharedPtr<NyxString const>(name)));
}

void appendName(KALOMessage& message, unsigned int key, NyxSharedPtr<KALOIdentity> const& identity)
{
    appendText(message, key, NyxSharedPtr<KALOIdentity const>(identity)->username());
}

void appendNames(KALOMessage& message, unsigned int key, KALOConferenceModule::IdentitySet const& set)
{
    for (NyxSharedPtr<KALOIdentity> const& identity : set)
        appendName(message, key, identity);
}

}  // namespace

// The fields of one received conference packet: the last value of each single-valued key, and
// the identities of the list keys. The network field is read before any identity is made, so
// the other party carries it wherever it stands.
class KALOConferenceModule::Reading {
public:
    explicit Reading(KALOMessage const& message) : m_last(message), m_message(message)
    {
        addressee = KALOIdentity::make(m_last.textOrEmpty(KALO_FLD_CURRENT_ID));
        data.setRoomName(m_last.textOrEmpty(KALO_FLD_ROOM_NAME));
        opaque = m_last.text(KALO_FLD_OPAQUE_VALUE);
    }

    // The other party named by the key, with the packet's network; null when the key is absent.
    NyxSharedPtr<KALOIdentity> party(unsigned int key) const
    {
        return m_last.text(key) ? m_last.identity(key) : NyxSharedPtr<KALOIdentity>();
    }
    // Every value of the key added to the set, one identity each or, as a list, one per name.
    void collect(unsigned int key, IdentitySet& set, bool asList) const
    {
        for (unsigned int i = 0; i < m_message.fieldCount(); ++i) {
            if (m_message.getFieldTypeAt(i) != key)
                continue;
            NyxSharedPtr<NyxString const> value = m_message.getFieldValueAt(i);
            if (asList)
                addNamed(set, value);
            else
                addBounded(set, KALOIdentity::make(value));
        }
    }
    void readText(unsigned int key) { data.setText(m_last.textOrEmpty(key)); }
    bool hasRoomAndAddressee() const { return hasText(data.roomName()) && isIdentityValid(addressee); }

    NyxSharedPtr<KALOIdentity> addressee;
    KALOConferenceData data;
    NyxSharedPtr<NyxString const> opaque;

private:
    LastValues m_last;
    KALOMessage const& m_message;
};

KALOConferenceModule::KALOConferenceModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME), s_capabilities)
{
}

void KALOConferenceModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    std::int32_t const status = message->header.status;
    unsigned int const code = message->header.service;
    if (code < SVC_HOST_CONFERENCE || code > SVC_SAY_CONFERENCE)
        return;
    bool const notice = status == SVC_STATUS_NOTIFY;
    if (status == SVC_STATUS_NOT_AVAILABLE && code != SVC_DECLINE_CONFERENCE && code != SVC_LEAVE_CONFERENCE) {
        handleReceiveRemoval(*message, KALO_FLD_UNAVAILABLE_USER);
        return;
    }
    switch (code) {
    case SVC_HOST_CONFERENCE:
        if (notice)
            handleReceiveHostConference(*message);
        break;
    case SVC_JOIN_CONFERENCE:
        if (notice)
            handleReceiveJoinConference(*message);
        break;
    case SVC_DECLINE_CONFERENCE:
        if (notice)
            handleReceiveDeclineConference(*message);
        break;
    case SVC_LEAVE_CONFERENCE:
        if (notice)
            handleReceiveRemoval(*message, KALO_FLD_LEFT_USER);
        break;
    case SVC_INVITE_CONFERENCE:
        if (notice || status == SVC_STATUS_INVITED)
            handleReceiveInviteConference(*message);
        break;
    case SVC_SAY_CONFERENCE:
        if (notice)
            handleReceiveSayConference(*message);
        break;
    default:
        break;
    }
}

void KALOConferenceModule::onConnectionStateChanged(KALO_ConnectionState state)
{
    KALOModule::onConnectionStateChanged(state);
    if (state == PrlS_Offline || state == PrlS_LoggingOff)
        m_rooms.clear();
}

// Received packets.

void KALOConferenceModule::handleReceiveHostConference(KALOMessage const& message)
{
    Reading in(message);
    NyxSharedPtr<KALOIdentity> inviter = in.party(KALO_FLD_INVITOR_NAME);
    IdentitySet invited;
    in.collect(KALO_FLD_INVITED_USER, invited, false);
    in.data.setInvited(invited);
    in.readText(KALO_FLD_CONF_TOPIC);
    if (in.hasRoomAndAddressee() && isIdentityValid(inviter) && !invited.empty())
        onReceiveConferenceInvitation(in.addressee, inviter, in.data, in.opaque);
}

void KALOConferenceModule::handleReceiveInviteConference(KALOMessage const& message)
{
    Reading in(message);
    NyxSharedPtr<KALOIdentity> inviter = in.party(KALO_FLD_INVITOR_NAME);
    IdentitySet invited;
    IdentitySet joined;
    in.collect(KALO_FLD_INVITEE_NAME, invited, true);
    in.collect(KALO_FLD_INVITED_USER, invited, true);
    in.collect(KALO_FLD_JOINED_USER, joined, false);
    in.data.setInvited(invited);
    in.data.setUsers(joined);
    in.readText(KALO_FLD_CONF_TOPIC);
    if (!in.hasRoomAndAddressee() || !isIdentityValid(inviter))
        return;
    if (message.header.status == SVC_STATUS_NOTIFY)
        onReceiveConferenceInvitation(in.addressee, inviter, in.data, in.opaque);
    else if (!invited.empty())
        onAddUsersToConference(in.addressee, inviter, in.data);
}

void KALOConferenceModule::handleReceiveJoinConference(KALOMessage const& message)
{
    Reading in(message);
    NyxSharedPtr<KALOIdentity> joiner = in.party(KALO_FLD_JOINED_USER);
    if (!joiner || !in.hasRoomAndAddressee())
        return;
    in.data.addUser(joiner);
    onJoinConference(in.addressee, joiner, in.data);
}

// A leave (field 56) or the server's word that a member is not available (field 55): the
// member named there is the only one removed.
void KALOConferenceModule::handleReceiveRemoval(KALOMessage const& message, unsigned int userKey)
{
    Reading in(message);
    NyxSharedPtr<KALOIdentity> user = in.party(userKey);
    if (!user || !in.hasRoomAndAddressee())
        return;
    in.data.addUser(user);
    onRemoveUsersFromConference(in.addressee, in.data);
}

void KALOConferenceModule::handleReceiveDeclineConference(KALOMessage const& message)
{
    Reading in(message);
    NyxSharedPtr<KALOIdentity> decliner = in.party(KALO_FLD_DECLINED_USER);
    in.readText(KALO_FLD_MSG);
    if (!decliner || !in.hasRoomAndAddressee())
        return;
    in.data.addUser(decliner);
    onReceiveConferenceDecline(in.addressee, decliner, in.data);
}

void KALOConferenceModule::handleReceiveSayConference(KALOMessage const& message)
{
    Reading in(message);
    NyxSharedPtr<KALOIdentity> sender = in.party(KALO_FLD_USER_ID);
    in.readText(KALO_FLD_MSG);
    if (isIdentityValid(sender) && in.hasRoomAndAddressee())
        onReceiveConferenceMessage(in.addressee, sender, in.data);
}

// The steps that change the table and tell the observers.

void KALOConferenceModule::onReceiveConferenceInvitation(NyxSharedPtr<KALOIdentity> const& to,
                                                         NyxSharedPtr<KALOIdentity> const& from, KALOConferenceData& data,
                                                         NyxSharedPtr<NyxString const> const& opaque)
{
    if (!service() || isIgnored(from, 0))
        return;
    logRooms(NyxLogLevel::Debug, "KALOService::OnReceiveConferenceInvitation() [Enter]: ");
    NyxSharedPtr<NyxString const> room = data.roomName();
    if (MPCInfo* known = findRoom(room)) {
        if (from->compare(to) == 0) {
            known->hasJoined = 1;
            known->isHosting = 1;
            if (isObserved())
                fireEvent([&](KALOConferenceObserver& o) { o.onReceiveConferenceInvitation(to, from, room, data.text()); });
        }
    } else if (m_rooms.size() < s_maxRooms) {
        MPCInfo& record = m_rooms[copyOf(room)];
        record.invitor = from;
        record.joinedUsers.insert(from);
        record.opaqueValue = opaque;
        data.addUser(from);
        data.removeInvited(to);
        if (isObserved())
            fireEvent([&](KALOConferenceObserver& o) { o.onReceiveConferenceInvitation(to, from, room, data.text()); });
        onAddUsersToConference(to, from, data);
    }
    logRooms(NyxLogLevel::Debug, "KALOService::OnReceiveConferenceInvitation() [Exit]: ");
}

// More users invited, and the members the inviter lists. Only the host vouches for who is in
// the room; any other member may only invite.
void KALOConferenceModule::onAddUsersToConference(NyxSharedPtr<KALOIdentity> const& to,
                                                  NyxSharedPtr<KALOIdentity> const& from, KALOConferenceData const& data)
{
    if (!service() || isIgnored(from, 1))
        return;
    bool const observed = isObserved();
    NyxSharedPtr<NyxString const> room = data.roomName();
    logRooms(NyxLogLevel::Debug, "KALOService::OnAddUsersToConference() [Enter]: ");
    MPCInfo* record = findRoom(room);
    bool const fromHost = record && record->invitor->compare(from) == 0;
    if (record && (fromHost || record->joinedUsers.count(from))) {
        for (NyxSharedPtr<KALOIdentity> const& user : data.invited()) {
            addBounded(record->invitedUsers, user);
            if (observed)
                fireEvent([&](KALOConferenceObserver& o) { o.onAddUserToConference(to, from, room, user, 0); });
        }
        for (NyxSharedPtr<KALOIdentity> const& user : fromHost ? data.users() : IdentitySet()) {
            addBounded(record->joinedUsers, user);
            if (observed)
                fireEvent([&](KALOConferenceObserver& o) { o.onAddUserToConference(to, from, room, user, 1); });
            record->invitedUsers.erase(user);
        }
    }
    logRooms(NyxLogLevel::Debug, "KALOService::OnAddUsersToConference() [Exit]: ");
}

void KALOConferenceModule::onJoinConference(NyxSharedPtr<KALOIdentity> const& to, NyxSharedPtr<KALOIdentity> const& joiner,
                                            KALOConferenceData const& data)
{
    if (!service() || isIgnored(joiner, 1))
        return;
    NyxSharedPtr<NyxString const> room = data.roomName();
    logRooms(NyxLogLevel::Debug, "KALOService::OnAddUsersToConference() [Enter]: ");
    if (MPCInfo* record = findRoom(room)) {
        addBounded(record->joinedUsers, joiner);
        record->invitedUsers.erase(joiner);
        if (isObserved())
            fireEvent([&](KALOConferenceObserver& o) { o.onAddUserToConference(to, nullptr, room, joiner, 1); });
    }
    logRooms(NyxLogLevel::Debug, "KALOService::OnAddUsersToConference() [Exit]: ");
}

void KALOConferenceModule::onRemoveUsersFromConference(NyxSharedPtr<KALOIdentity> const& to, KALOConferenceData const& data)
{
    if (!service())
        return;
    bool const observed = isObserved();
    NyxSharedPtr<NyxString const> room = data.roomName();
    logRooms(NyxLogLevel::Debug, "KALOService::OnRemoveUsersFromConference() [Enter]: ");
    if (MPCInfo* record = findRoom(room)) {
        for (NyxSharedPtr<KALOIdentity> const& user : data.users()) {
            record->invitedUsers.erase(user);
            record->joinedUsers.erase(user);
            if (observed && !isIgnored(user, 1))
                fireEvent([&](KALOConferenceObserver& o) { o.onRemoveUserFromConference(to, room, user); });
        }
    }
    logRooms(NyxLogLevel::Debug, "KALOService::OnRemoveUsersFromConference() [Exit]: ");
}

void KALOConferenceModule::onReceiveConferenceDecline(NyxSharedPtr<KALOIdentity> const& to,
                                                      NyxSharedPtr<KALOIdentity> const& from,
                                                      KALOConferenceData const& data) const
{
    NyxSharedPtr<NyxString const> room = data.roomName();
    if (!service() || !isObserved() || isIgnored(from, 1) || !findRoom(room))
        return;
    fireEvent([&](KALOConferenceObserver& o) { o.onReceiveConferenceDecline(to, from, room, data.text()); });
}

void KALOConferenceModule::onReceiveConferenceMessage(NyxSharedPtr<KALOIdentity> const& to,
                                                      NyxSharedPtr<KALOIdentity> const& from,
                                                      KALOConferenceData const& data) const
{
    if (!service() || from->compare(to) == 0)
        return;
    NyxSharedPtr<NyxString const> room = data.roomName();
    MPCInfo const* record = findRoom(room);
    if (!record || !record->joinedUsers.count(from) || isIgnored(from, 1))
        return;
    NyxSharedPtr<KALOInstantMessage> im(new KALOInstantMessage);
    im->setMessageText(data.text());
    im->setTimestamp(static_cast<std::uint32_t>(NyxTime::now() / 1000000));
    if (isObserved())
        fireEvent([&](KALOConferenceObserver& o) { o.onReceiveConferenceMessage(to, from, room, im); });
}

// Requests.

NyxSharedPtr<NyxString> KALOConferenceModule::sendHostConference(NyxSharedPtr<KALOIdentity> identity,
                                                                 NyxSharedPtr<KALOIdentityList> invitees,
                                                                 NyxSharedPtr<NyxString const> topic)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner || !isOnline() || !isIdentityValid(identity) || !invitees)
        return {};
    NyxError error;
    NyxSharedPtr<NyxString> random = owner->createUUIDHash(error);
    if (!random || error != NyxError())
        return {};
    NyxSharedPtr<NyxString> room = copyOf(NyxSharedPtr<KALOIdentity const>(identity)->username());
    room->append(NyxString::make("-"));
    room->append(random);
    logRooms(NyxLogLevel::Debug, "KALOService::SendHostConference() [Enter]: ");
    bool const stored = !findRoom(room) && m_rooms.size() < s_maxRooms;
    if (stored) {
        MPCInfo& record = m_rooms[room];
        record.isHosting = 1;
        record.invitor = identity;
        KALOConferenceData data;
        data.setRoomName(room);
        for (unsigned int i = 0; i < invitees->numIdentities(); ++i)
            addBounded(record.invitedUsers, invitees->getIdentity(i));
        data.setInvited(record.invitedUsers);
        data.setText(topic ? topic : emptyString());
        data.setTextIsUTF8(1);
        sendHostConferenceHelper(identity, data);
    }
    logRooms(NyxLogLevel::Debug, "KALOService::SendHostConference() [Exit]: ");
    return stored ? room : NyxSharedPtr<NyxString>();
}

void KALOConferenceModule::sendConferenceInviteReply(NyxSharedPtr<KALOIdentity> identity,
                                                     NyxSharedPtr<NyxString const> room,
                                                     NyxSharedPtr<NyxString const> reason)
{
    MPCInfo const* record = findRoom(room);
    if (!identity || !record || !isOnline())
        return;
    KALOConferenceData data;
    data.setRoomName(room);
    data.setUsers(allMembers(*record));
    if (hasText(reason)) {
        data.setText(reason);
        data.setTextIsUTF8(1);
        sendDeclineConferenceHelper(identity, data);
        m_rooms.erase(room);
    } else {
        sendJoinConferenceHelper(identity, data);
    }
}

void KALOConferenceModule::sendLeaveConference(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString const> room)
{
    MPCInfo const* record = findRoom(room);
    if (!identity || !record || !isOnline())
        return;
    KALOConferenceData data;
    data.setRoomName(room);
    data.setUsers(allMembers(*record));
    sendLeaveConferenceHelper(identity, data);
    m_rooms.erase(room);
}

void KALOConferenceModule::sendConferenceInvitation(NyxSharedPtr<KALOIdentity> identity,
                                                    NyxSharedPtr<NyxString const> room,
                                                    NyxSharedPtr<NyxString const> invitees,
                                                    NyxSharedPtr<NyxString const> topic)
{
    MPCInfo const* record = findRoom(room);
    if (!identity || !record)
        return;
    KALOConferenceData data;
    data.setRoomName(room);
    data.setInvited(record->invitedUsers);
    data.setUsers(record->joinedUsers);
    data.setText(topic ? topic : emptyString());
    data.setTextIsUTF8(1);
    sendInviteConferenceHelper(identity, invitees, data, record->opaqueValue);
}

void KALOConferenceModule::sendConferenceMessage(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString const> room,
                                                 NyxSharedPtr<NyxString const> text)
{
    MPCInfo const* record = findRoom(room);
    if (!identity || !record)
        return;
    KALOConferenceData data;
    data.setRoomName(room);
    data.setUsers(record->joinedUsers);
    data.setText(text ? text : emptyString());
    data.setTextIsUTF8(1);
    sendSayConferenceHelper(identity, data);
}

// Packet builders.

namespace {

// A request of the service opened with the own user name and the room.
NyxSharedPtr<KALOMessage> conferencePacket(unsigned int code, NyxSharedPtr<KALOIdentity> const& identity,
                                           KALOConferenceData const& data)
{
    NyxSharedPtr<KALOMessage> message = newRequest(code);
    appendName(*message, KALO_FLD_CURRENT_ID, identity);
    appendText(*message, KALO_FLD_ROOM_NAME, data.roomName());
    return message;
}

void sendTo(NyxSharedPtr<KALOService> const& owner, NyxSharedPtr<KALOMessage> const& message)
{
    if (owner)
        owner->sendMessage(message);
}

}  // namespace

void KALOConferenceModule::sendHostConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, KALOConferenceData const& data)
{
    NyxSharedPtr<KALOMessage> message = conferencePacket(SVC_HOST_CONFERENCE, identity, data);
    appendNames(*message, KALO_FLD_INVITED_USER, data.invited());
    appendText(*message, KALO_FLD_CONF_TOPIC, data.text());
    message->appendFieldWithIntValue(KALO_FLD_UTF8_FLAG, 1);
    message->appendFieldWithIntValue(KALO_FLD_FLAG, data.isVoice() ? 1 : 0);
    sendTo(service(), message);
}

void KALOConferenceModule::sendJoinConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, KALOConferenceData const& data)
{
    NyxSharedPtr<KALOMessage> message = conferencePacket(SVC_JOIN_CONFERENCE, identity, data);
    appendNames(*message, KALO_FLD_USER_ID, data.users());
    sendTo(service(), message);
}

void KALOConferenceModule::sendDeclineConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity,
                                                       KALOConferenceData const& data)
{
    NyxSharedPtr<KALOMessage> message = conferencePacket(SVC_DECLINE_CONFERENCE, identity, data);
    appendNames(*message, KALO_FLD_USER_ID, data.users());
    appendText(*message, KALO_FLD_MSG, data.text());
    message->appendFieldWithIntValue(KALO_FLD_UTF8_FLAG, 1);
    sendTo(service(), message);
}

void KALOConferenceModule::sendLeaveConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, KALOConferenceData const& data)
{
    NyxSharedPtr<KALOMessage> message = conferencePacket(SVC_LEAVE_CONFERENCE, identity, data);
    appendNames(*message, KALO_FLD_USER_ID, data.users());
    sendTo(service(), message);
}

void KALOConferenceModule::sendInviteConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity,
                                                      NyxSharedPtr<NyxString const> const& invitees,
                                                      KALOConferenceData const& data,
                                                      NyxSharedPtr<NyxString const> const& opaque)
{
    NyxSharedPtr<KALOMessage> message = conferencePacket(SVC_INVITE_CONFERENCE, identity, data);
    appendText(*message, KALO_FLD_INVITEE_NAME, invitees);
    appendNames(*message, KALO_FLD_JOINED_USER, data.users());
    appendNames(*message, KALO_FLD_INVITED_USER, data.invited());
    appendText(*message, KALO_FLD_CONF_TOPIC, data.text());
    message->appendFieldWithIntValue(KALO_FLD_UTF8_FLAG, 1);
    message->appendFieldWithIntValue(KALO_FLD_FLAG, 0);
    if (opaque)
        appendText(*message, KALO_FLD_OPAQUE_VALUE, opaque);
    sendTo(service(), message);
}

void KALOConferenceModule::sendSayConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, KALOConferenceData const& data)
{
    NyxSharedPtr<KALOMessage> message = conferencePacket(SVC_SAY_CONFERENCE, identity, data);
    appendNames(*message, KALO_FLD_JOINED_USER, data.users());
    appendText(*message, KALO_FLD_MSG, data.text());
    message->appendFieldWithIntValue(KALO_FLD_UTF8_FLAG, 1);
    sendTo(service(), message);
}

// The table.

KALOConferenceModule::MPCInfo* KALOConferenceModule::findRoom(NyxSharedPtr<NyxString const> const& room)
{
    auto const found = room ? m_rooms.find(room) : m_rooms.end();
    return found == m_rooms.end() ? nullptr : &found->second;
}

KALOConferenceModule::MPCInfo const* KALOConferenceModule::findRoom(NyxSharedPtr<NyxString const> const& room) const
{
    return const_cast<KALOConferenceModule*>(this)->findRoom(room);
}

KALOConferenceModule::IdentitySet KALOConferenceModule::allMembers(MPCInfo const& record)
{
    IdentitySet members = record.joinedUsers;
    members.insert(record.invitedUsers.begin(), record.invitedUsers.end());
    return members;
}

bool KALOConferenceModule::isOnline() const
{
    NyxSharedPtr<KALOService> owner = service();
    return owner && owner->connectionState() == PrlS_Online;
}

bool KALOConferenceModule::isIgnored(NyxSharedPtr<KALOIdentity> const& identity, int ignoreListOnly) const
{
    NyxSharedPtr<KALOService> owner = service();
    return identity && owner && owner->isIgnored(identity, ignoreListOnly);
}

NyxSharedPtr<KALOIdentity> KALOConferenceModule::conferenceInvitor(NyxSharedPtr<NyxString const> room) const
{
    MPCInfo const* record = findRoom(room);
    return record ? record->invitor : NyxSharedPtr<KALOIdentity>();
}

void KALOConferenceModule::PrintMPCInfo(NyxSharedPtr<NyxString> text) const
{
    if (!text)
        return;
    std::string dump = "Multi-party conferences:\n";
    auto const users = [&dump](IdentitySet const& set) {
        for (NyxSharedPtr<KALOIdentity> const& user : set)
            dump += "        " + UTF8Text(NyxSharedPtr<KALOIdentity const>(user)->username()) + "\n";
    };
    for (auto const& [room, record] : m_rooms) {
        dump += "Room name: " + UTF8Text(room) + "\n";
        dump += std::string("    Are we hosting? ") + (record.isHosting ? "Yes" : "No") + "\n";
        dump += std::string("    Have we joined? ") + (record.hasJoined ? "Yes" : "No") + "\n";
        dump += "    Invitor: " + UTF8Text(NyxSharedPtr<KALOIdentity const>(record.invitor)->username()) + "\n";
        dump += "    Invited users:\n";
        users(record.invitedUsers);
        dump += "    Joined users:\n";
        users(record.joinedUsers);
    }
    text->append(NyxString::make(dump.c_str()));
}

void KALOConferenceModule::logRooms(NyxLogLevel level, char const* label) const
{
    NyxSharedPtr<NyxLogLogger> log = logger();
    if (!log || !log->isEnabledFor(level))
        return;
    NyxSharedPtr<NyxString> text = NyxString::make(label);
    PrintMPCInfo(text);
    log->log(level, text);
}
