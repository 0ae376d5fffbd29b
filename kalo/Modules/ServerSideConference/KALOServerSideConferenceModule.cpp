#include "kalo/Modules/ServerSideConference/KALOServerSideConferenceModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOLogging.h"

using namespace kalo_modules;

namespace {

enum : unsigned int {
    SVC_CONF_CREATE = 300,
    SVC_CONF_JOIN = 301,
    SVC_CONF_LEAVE = 302,
    SVC_CONF_DELETE = 303,
    SVC_CONF_GET_ATTR = 304,
    SVC_CONF_SET_ATTR = 305,
    SVC_CONF_SAY = 306,
};

enum : unsigned int {
    FLD_NAME = 350,
    FLD_EXTRA = 351,
    FLD_VALUE_352 = 352,
    FLD_VALUE_353 = 353,  // in a member record: the member's flags
    FLD_CONFERENCE = 354,
    FLD_VALUE_355 = 355,
    FLD_VALUE_356 = 356,
    FLD_TEXT_357 = 357,
    FLD_TEXT_358 = 358,
    FLD_TEXT_359 = 359,
    FLD_MEMBER = 360,
    FLD_MEMBER_TYPE = 361,
    FLD_MEMBER_AGE = 362,
    FLD_MEMBER_LOCATION = 363,
    FLD_MEMBER_GENDER = 364,
    FLD_MEMBER_TIME = 365,
    LIST_INVITEES = 366,
    FLD_INVITEE = 367,
    LIST_MEMBERS = 368,
    FLD_LINE = 369,
    FLD_VALUE_370 = 370,
    FLD_VALUE_371 = 371,
    LIST_ATTRIBUTES = 372,
};

constexpr int s_firstAttribute = 1;
constexpr int s_lastAttribute = 7;

int errorOf(LastValues const& in)
{
    return in.text(KALO_FLD_ERROR_CODE) ? in.number(KALO_FLD_ERROR_CODE) : -1;
}

// Sets the member's value of a member-record field; false for other keys.
bool setMemberField(KALOConferenceUser& member, unsigned int key, NyxSharedPtr<NyxString> const& value)
{
    switch (key) {
    case FLD_MEMBER_TYPE: member.setUserType(StrToIntegerValue(value)); return true;
    case FLD_MEMBER_AGE: member.setUserAge(StrToIntegerValue(value)); return true;
    case FLD_MEMBER_LOCATION: member.setUserLocation(value); return true;
    case FLD_MEMBER_GENDER: member.setUserGender(value); return true;
    case FLD_MEMBER_TIME: member.setUserTimeStamp(static_cast<unsigned long long>(StrTo64BitValue(value))); return true;
    default: return false;
    }
}

bool isMarker(KALOMessage const& message, unsigned int index, unsigned int key, unsigned int type)
{
    return message.getFieldTypeAt(index) == key && static_cast<unsigned int>(numberAt(message, index)) == type;
}

// Observers meet only members with a name: a nameless member is dropped, and logged.
void logNameless(NyxSharedPtr<NyxLogLogger> const& log, char const* what)
{
    KALOLogFormat(log, NyxLogLevel::Warn, "Conference %s without a member name dropped", what);
}

// Reads a member list from index up to its end marker (303) or the packet's end; the index is
// left on the marker. A record's fields before its user name are lost with the record they began.
NyxSharedPtr<KALOConferenceUserList> getConferenceUser(KALOMessage const& message, unsigned int& index,
                                                       NyxSharedPtr<NyxLogLogger> const& log)
{
    NyxSharedPtr<KALOConferenceUserList> list(new KALOConferenceUserList);
    NyxSharedPtr<KALOConferenceUser> current;
    for (; index < message.fieldCount() && message.getFieldTypeAt(index) != KALO_FLD_END_OF_LIST; ++index) {
        unsigned int const key = message.getFieldTypeAt(index);
        NyxSharedPtr<NyxString> value = message.getFieldValueAt(index);
        if (isMarker(message, index, KALO_FLD_START_OF_RECORD, LIST_MEMBERS)) {
            current = NyxSharedPtr<KALOConferenceUser>(new KALOConferenceUser);
        } else if (!current) {
            continue;
        } else if (key == FLD_MEMBER) {
            current = NyxSharedPtr<KALOConferenceUser>(new KALOConferenceUser);
            if (hasText(value))
                current->setUser(KALOIdentity::make(NyxSharedPtr<NyxString const>(value)));
        } else if (key == FLD_VALUE_353) {
            current->setUserFlags(static_cast<unsigned long long>(StrTo64BitValue(value)));
        } else if (isMarker(message, index, KALO_FLD_END_OF_RECORD, LIST_MEMBERS)) {
            if (!current->user())
                logNameless(log, "member record");
            else if (list->numIdentities() < KALOServerSideConferenceModule::s_maxMembers)
                list->pushBack(current);
            current = nullptr;
        } else {
            setMemberField(*current, key, value);
        }
    }
    return list;
}

NyxSharedPtr<NyxString> getConferenceInviteeList(KALOMessage const& message, unsigned int& index)
{
    std::vector<NyxSharedPtr<NyxString const>> names;
    for (; index < message.fieldCount() && message.getFieldTypeAt(index) != KALO_FLD_END_OF_LIST; ++index)
        if (message.getFieldTypeAt(index) == FLD_INVITEE &&
            names.size() < static_cast<std::size_t>(KALOServerSideConferenceModule::s_maxMembers))
            names.push_back(message.getFieldValueAt(index));
    return joinWithCommas(names);
}

NyxSharedPtr<KALOConferenceDataList> getConferenceDataList(KALOMessage const& message, unsigned int& index)
{
    NyxSharedPtr<KALOConferenceDataList> list(new KALOConferenceDataList);
    for (; index < message.fieldCount() && message.getFieldTypeAt(index) != KALO_FLD_END_OF_LIST; ++index) {
        unsigned int const key = message.getFieldTypeAt(index);
        if (key >= s_firstAttribute && key <= s_lastAttribute)
            list->SetStringData(static_cast<int>(key), message.getFieldValueAt(index));
    }
    return list;
}

}  // namespace

KALOServerSideConferenceModule::KALOServerSideConferenceModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME), s_capabilities)
{
}

void KALOServerSideConferenceModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message || message->header.service < SVC_CONF_CREATE || message->header.service > SVC_CONF_SAY)
        return;
    KALOMessage const& m = *message;
    unsigned int const code = m.header.service;
    if (m.header.status == SVC_STATUS_NOTIFY) {
        if (code == SVC_CONF_JOIN)
            handleJoinAnnounceConference(m);
        else if (code == SVC_CONF_LEAVE)
            handleLeaveAnnounceConference(m);
        return;
    }
    if (m.header.status != SVC_STATUS_OK)
        return;
    LastValues const in(m);
    int const error = errorOf(in);
    NyxSharedPtr<NyxString> conference = in.textOrEmpty(FLD_CONFERENCE);
    switch (code) {
    case SVC_CONF_CREATE: fireEvent([&](auto& o) { o.onCreateConference(conference, error); }); break;
    case SVC_CONF_JOIN: handleJoinConference(m); break;
    case SVC_CONF_LEAVE: fireEvent([&](auto& o) { o.onLeaveConference(conference, error); }); break;
    case SVC_CONF_DELETE: fireEvent([&](auto& o) { o.onDeleteConference(error); }); break;
    case SVC_CONF_GET_ATTR: handleGetAttrConference(m); break;
    case SVC_CONF_SET_ATTR: fireEvent([&](auto& o) { o.onSetAttrConference(error); }); break;
    case SVC_CONF_SAY: handleReceiveMsgConference(m); break;
    default: break;
    }
}

void KALOServerSideConferenceModule::handleJoinConference(KALOMessage const& message) const
{
    LastValues const in(message);
    NyxSharedPtr<KALOConferenceUserList> members(new KALOConferenceUserList);
    NyxSharedPtr<NyxString> invitees = NyxString::make("");
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        if (message.getFieldTypeAt(i) != KALO_FLD_START_OF_LIST)
            continue;
        unsigned int const type = static_cast<unsigned int>(numberAt(message, i));
        if (type == LIST_MEMBERS)
            members = getConferenceUser(message, ++i, logger());
        else if (type == LIST_INVITEES)
            invitees = getConferenceInviteeList(message, ++i);
    }
    fireEvent([&](KALOServerSideConferenceObserver& o) {
        o.onJoinConference(in.textOrEmpty(FLD_CONFERENCE), in.textOrEmpty(KALO_FLD_CONF_TOPIC), in.textOrEmpty(FLD_TEXT_357),
                           in.textOrEmpty(FLD_TEXT_358), in.textOrEmpty(FLD_TEXT_359), members, invitees, errorOf(in));
    });
}

// A member who arrived. An announcement that names nobody is dropped.
void KALOServerSideConferenceModule::handleJoinAnnounceConference(KALOMessage const& message) const
{
    LastValues const in(message);
    NyxSharedPtr<NyxString> name = in.text(FLD_MEMBER);
    if (!hasText(name)) {
        logNameless(logger(), "announcement");
        return;
    }
    NyxSharedPtr<KALOConferenceUser> member(new KALOConferenceUser);
    member->setUser(KALOIdentity::make(NyxSharedPtr<NyxString const>(name)));
    for (unsigned int key : {FLD_MEMBER_TYPE, FLD_MEMBER_AGE, FLD_MEMBER_LOCATION, FLD_MEMBER_GENDER, FLD_MEMBER_TIME})
        if (NyxSharedPtr<NyxString> value = in.text(key))
            setMemberField(*member, key, value);
    member->setUserFlags(static_cast<unsigned long long>(static_cast<long long>(in.number(FLD_VALUE_353))));
    if (isIgnored(member->user(), 0))
        return;
    fireEvent([&](KALOServerSideConferenceObserver& o) {
        o.onJoinAnnounceConference(in.textOrEmpty(FLD_CONFERENCE), in.textOrEmpty(KALO_FLD_CONF_TOPIC), member, errorOf(in));
    });
}

void KALOServerSideConferenceModule::handleLeaveAnnounceConference(KALOMessage const& message) const
{
    LastValues const in(message);
    NyxSharedPtr<NyxString> name = in.text(FLD_MEMBER);
    if (!hasText(name)) {
        logNameless(logger(), "announcement");
        return;
    }
    NyxSharedPtr<KALOIdentity> member = KALOIdentity::make(NyxSharedPtr<NyxString const>(name));
    if (isIgnored(member, 0))
        return;
    fireEvent([&](KALOServerSideConferenceObserver& o) {
        o.onLeaveAnnounceConference(in.textOrEmpty(FLD_CONFERENCE), member, errorOf(in));
    });
}

// A member's line; one without a sender or without its text is dropped.
void KALOServerSideConferenceModule::handleReceiveMsgConference(KALOMessage const& message) const
{
    LastValues const in(message);
    NyxSharedPtr<NyxString> name = in.text(FLD_MEMBER);
    NyxSharedPtr<NyxString> text = in.text(FLD_LINE);
    int tags = 0;
    for (unsigned int i = 0; i < message.fieldCount(); ++i)
        if (message.getFieldTypeAt(i) == KALO_FLD_CONTAINS_TAGS && numberAt(message, i) != 0)
            tags = 1;
    NyxSharedPtr<KALOIdentity> sender = name ? KALOIdentity::make(NyxSharedPtr<NyxString const>(name)) : nullptr;
    if (!sender || !text || isIgnored(sender, 0))
        return;
    fireEvent([&](KALOServerSideConferenceObserver& o) {
        o.onReceiveMsgConference(in.text(FLD_CONFERENCE), sender, text, tags);
    });
}

void KALOServerSideConferenceModule::handleGetAttrConference(KALOMessage const& message) const
{
    LastValues const in(message);
    NyxSharedPtr<KALOConferenceDataList> attributes;
    for (unsigned int i = 0; i < message.fieldCount(); ++i)
        if (isMarker(message, i, KALO_FLD_START_OF_LIST, LIST_ATTRIBUTES))
            attributes = getConferenceDataList(message, ++i);
    unsigned long long const value = static_cast<unsigned long long>(StrTo64BitValue(in.text(FLD_VALUE_370)));
    fireEvent([&](KALOServerSideConferenceObserver& o) { o.onGetAttrConference(value, attributes); });
}

bool KALOServerSideConferenceModule::isIgnored(NyxSharedPtr<KALOIdentity> const& identity, int ignoreListOnly) const
{
    NyxSharedPtr<KALOService> owner = service();
    return owner && owner->isIgnored(identity, ignoreListOnly);
}

// Requests.

NyxSharedPtr<KALOMessage> KALOServerSideConferenceModule::request(unsigned int code,
                                                                  NyxSharedPtr<KALOIdentity> const& account,
                                                                  NyxSharedPtr<NyxString> const& conference) const
{
    if (!isIdentityValid(account) || !hasText(conference) || !service())
        return {};
    NyxSharedPtr<KALOMessage> message = newRequest(code);
    appendText(*message, KALO_FLD_CURRENT_ID, NyxSharedPtr<KALOIdentity const>(account)->username());
    appendText(*message, code == SVC_CONF_CREATE ? FLD_NAME : FLD_CONFERENCE, conference);
    return message;
}

void KALOServerSideConferenceModule::send(NyxSharedPtr<KALOMessage> const& message) const
{
    if (NyxSharedPtr<KALOService> owner = service())
        owner->sendMessage(message);
}

void KALOServerSideConferenceModule::createConference(NyxSharedPtr<NyxString> name, NyxSharedPtr<KALOIdentity> account,
                                                      NyxSharedPtr<NyxString> topic, unsigned long long value352,
                                                      unsigned long long value353, NyxSharedPtr<NyxString> extra)
{
    NyxSharedPtr<KALOMessage> message = hasText(topic) ? request(SVC_CONF_CREATE, account, name) : nullptr;
    if (!message)
        return;
    appendText(*message, KALO_FLD_CONF_TOPIC, topic);
    if (hasText(extra))
        appendText(*message, FLD_EXTRA, extra);
    appendText(*message, FLD_VALUE_352, NyxString::make(value352));
    appendText(*message, FLD_VALUE_353, NyxString::make(value353));
    send(message);
}

void KALOServerSideConferenceModule::joinConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> account,
                                                    int value355, unsigned long long value353)
{
    if (NyxSharedPtr<KALOMessage> message = request(SVC_CONF_JOIN, account, conference)) {
        message->appendFieldWithIntValue(FLD_VALUE_355, value355);
        appendText(*message, FLD_VALUE_353, NyxString::make(value353));
        send(message);
    }
}

void KALOServerSideConferenceModule::leaveConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> account)
{
    if (NyxSharedPtr<KALOMessage> message = request(SVC_CONF_LEAVE, account, conference))
        send(message);
}

void KALOServerSideConferenceModule::deleteConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> account)
{
    if (NyxSharedPtr<KALOMessage> message = request(SVC_CONF_DELETE, account, conference))
        send(message);
}

void KALOServerSideConferenceModule::sendMsgConference(NyxSharedPtr<NyxString> conference,
                                                       NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> text,
                                                       int tags)
{
    if (NyxSharedPtr<KALOMessage> message = request(SVC_CONF_SAY, account, conference)) {
        appendText(*message, FLD_LINE, text);
        message->appendFieldWithIntValue(KALO_FLD_CONTAINS_TAGS, tags ? 1 : 0);
        send(message);
    }
}

void KALOServerSideConferenceModule::getAttrConference(NyxSharedPtr<NyxString> conference,
                                                       NyxSharedPtr<KALOIdentity> account, unsigned long long value352,
                                                       unsigned long long value371)
{
    if (NyxSharedPtr<KALOMessage> message = request(SVC_CONF_GET_ATTR, account, conference)) {
        appendText(*message, FLD_VALUE_352, NyxString::make(value352));
        appendText(*message, FLD_VALUE_371, NyxString::make(value371));
        send(message);
    }
}

void KALOServerSideConferenceModule::setAttrConference(NyxSharedPtr<NyxString> conference,
                                                       NyxSharedPtr<KALOIdentity> account,
                                                       NyxSharedPtr<KALOConferenceDataList> attributes)
{
    NyxSharedPtr<KALOMessage> message = request(SVC_CONF_SET_ATTR, account, conference);
    if (!message)
        return;
    if (attributes && attributes->numberData() > 0) {
        message->appendFieldWithIntValue(KALO_FLD_START_OF_LIST, LIST_ATTRIBUTES);
        for (int i = 0; i < attributes->numberData(); ++i) {
            int key = 0;
            NyxSharedPtr<NyxString> value = attributes->stringDataIndex(i, key);
            appendText(*message, static_cast<unsigned int>(key), value);
        }
        message->appendFieldWithIntValue(KALO_FLD_END_OF_LIST, LIST_ATTRIBUTES);
    }
    send(message);
}
