// Which contacts can take sequenced messages: presence heard in the presence and buddy-list
// messages the receive path sees, kept in the record of each contact that the buddy manager holds.

#include "kalo/ReliableMessaging/KALOReliableMessaging.h"

#include "kalo/Service/KALOService.h"

namespace {

// A record of the fields the engine reads, for the moment of one packet: the engine keeps only the
// few facts of each contact that its answers read.
NyxSharedPtr<KALOUserInfo> newRecord()
{
    return NyxSharedPtr<KALOUserInfo>(new KALOUserInfo);
}

// Stores one contact field the engine reads into a record and leaves the others.
void storeField(KALOUserInfo& record, unsigned int key, KALOMessage const& message, unsigned int index, bool awayAsNumber)
{
    switch (key) {
    case KALO_FLD_BUDDY: record.setUsername(message.getFieldValueAt(index)); break;
    case 10:
        if (awayAsNumber)
            record.setIsOnline(StrToIntegerValue(message.getFieldValueAt(index)) != -1 ? 1 : 0);
        break;
    case 13: record.setLocation(message.getFieldValueAt(index)); break;
    case KALO_FLD_CLOUD_ID: record.setCloud(message.getFieldValueAt(index)); break;
    case KALO_FLD_CAPABILITY_MATRIX: record.setCapabilityMatrix(message.getFieldValueAt(index)); break;
    default: break;
    }
}

}  // namespace

void KALOReliableMessaging::processPresenceMessage(NyxSharedPtr<KALOMessage> const& message)
{
    int const status = message->header.status;
    switch (message->header.service) {
    case SVC_USER_LOGIN:
        if (status == 1)
            handleUserLogin(message);
        break;
    case SVC_USER_LOGOFF:
        if (status == 1)
            handleUserLogoff(message);
        break;
    case SVC_USER_HAS_MSG:
    case SVC_UPDATE_CAPABILITY:
        if (status == 1)
            handleCapabilityOf(message, message->header.service == SVC_USER_HAS_MSG);
        break;
    case SVC_BUDDY_INFO:
        if (status == 0 || status == 1 || status == 100)
            handleBuddyInfo(message);
        break;
    default:
        break;
    }
}

void KALOReliableMessaging::handleBuddyInfo(NyxSharedPtr<KALOMessage> const& message)
{
    std::vector<NyxSharedPtr<KALOUserInfo>> records;
    KALOMessage const& m = *message;
    KALOListsRead read;
    for (unsigned int i = 0; i < m.fieldCount(); ++i) {
        if (m.getFieldTypeAt(i) != KALO_FLD_START_OF_LIST)
            continue;
        NyxSharedPtr<KALOMessageList> const list = m.getFieldList(i);
        if (!list || !list->isValid() || !read.first(*list))
            continue;
        for (int r = 0; r < list->numRecords(); ++r) {
            NyxSharedPtr<KALOMessageRecord> const range = list->getRecord(static_cast<unsigned int>(r));
            NyxSharedPtr<KALOUserInfo> const record = newRecord();
            records.push_back(record);
            for (int f = range->begin(); f >= 0 && f < range->end() && static_cast<unsigned int>(f) < m.fieldCount(); ++f)
                storeField(*record, m.getFieldTypeAt(static_cast<unsigned int>(f)), m, static_cast<unsigned int>(f), true);
        }
    }
    if (m.header.status == 0)
        onInitialUserStatus(records);
    else
        onUpdateUserStatus(records);
}

void KALOReliableMessaging::handleUserLogin(NyxSharedPtr<KALOMessage> const& message)
{
    std::vector<NyxSharedPtr<KALOUserInfo>> records;
    KALOMessage const& m = *message;
    for (unsigned int i = 0; i < m.fieldCount(); ++i) {
        unsigned int const key = m.getFieldTypeAt(i);
        if (key == KALO_FLD_BUDDY) {
            records.push_back(newRecord());
            records.back()->setUsername(m.getFieldValueAt(i));
            records.back()->setIsOnline(1);
        } else if (!records.empty() && key != KALO_FLD_CAPABILITY_MATRIX && key != 283) {
            storeField(*records.back(), key, m, i, false);
        }
    }
    if (!records.empty())
        onUpdateUserStatus(records);
}

void KALOReliableMessaging::handleUserLogoff(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<KALOUserInfo> const record = newRecord();
    record->setIsOnline(0);
    KALOMessage const& m = *message;
    for (unsigned int i = 0; i < m.fieldCount(); ++i)
        storeField(*record, m.getFieldTypeAt(i), m, i, false);
    if (!rmText(record->username()).empty())
        onUserLoggedOff(record);
}

void KALOReliableMessaging::handleCapabilityOf(NyxSharedPtr<KALOMessage> const& message, bool senderOfMessage)
{
    bool hasMatrix = false;
    rmFieldBytes(*message, KALO_FLD_CAPABILITY_MATRIX, &hasMatrix);
    if (!hasMatrix)
        return;
    NyxSharedPtr<KALOUserInfo> const record(new KALOUserInfo);
    bool haveName = false;
    bool haveCloud = false;
    bool haveMatrix = false;
    KALOMessage const& m = *message;
    for (unsigned int i = 0; i < m.fieldCount(); ++i) {
        unsigned int const key = m.getFieldTypeAt(i);
        bool const nameKey = senderOfMessage ? key == KALO_FLD_SENDER || key == KALO_FLD_CURRENT_ID : key == KALO_FLD_BUDDY;
        if (nameKey && !haveName) {
            record->setUsername(m.getFieldValueAt(i));
            haveName = true;
        } else if (key == KALO_FLD_CLOUD_ID && !haveCloud) {
            record->setCloud(m.getFieldValueAt(i));
            haveCloud = true;
        } else if (key == KALO_FLD_CAPABILITY_MATRIX && !haveMatrix) {
            record->setCapabilityMatrix(m.getFieldValueAt(i));
            haveMatrix = true;
        }
    }
    if (haveName && haveCloud && haveMatrix && !rmText(record->username()).empty() && record->capabilityMatrix() != 0)
        onUpdateCapability(record);
}

void KALOReliableMessaging::hearPresence(std::vector<NyxSharedPtr<KALOUserInfo>> const& records, KALOPresenceNews news) const
{
    NyxSharedPtr<KALOService> const owner = strongService();
    if (!owner)
        return;
    KALOContactTable::Heard heard;
    heard.reserve(records.size());
    for (auto const& record : records)
        if (record)
            heard.emplace_back(KALOContactKey::of(record->identity()),
                               KALOContactPresence{record->capabilityMatrix(), record->isOnline() != 0, record->inParlane() != 0});
    owner->hearPresence(heard, news);
}

// The first record of a contact counts at sign-in; later ones replace it.
void KALOReliableMessaging::onInitialUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& records)
{
    hearPresence(records, KALOPresenceNews::SignInList);
}

void KALOReliableMessaging::onUpdateUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& records)
{
    hearPresence(records, KALOPresenceNews::Update);
}

void KALOReliableMessaging::onUpdateCapability(NyxSharedPtr<KALOUserInfo> const& record)
{
    hearPresence({record}, KALOPresenceNews::Capabilities);
}

// A contact signing off keeps the capabilities known of them.
void KALOReliableMessaging::onUserLoggedOff(NyxSharedPtr<KALOUserInfo> const& record)
{
    hearPresence({record}, KALOPresenceNews::SignOff);
}

int KALOReliableMessaging::isUserReliableMessagingCapable(NyxSharedPtr<KALOIdentity> const& identity) const
{
    if (!identity || rmText(identity->username()).empty() || identity->cloud() != KALO_CloudOwn)
        return 0;
    NyxSharedPtr<KALOService> const owner = strongService();
    if (!owner || !owner->isBuddy(identity))
        return 0;
    std::optional<KALOContactPresence> const record = owner->contactPresence(identity);
    return record && (record->capabilities & s_capabilityBit) ? 1 : 0;
}

int KALOReliableMessaging::isUserReliableMessagingCapable(std::string const& name, KALO_CloudType cloud) const
{
    if (name.empty() || cloud != KALO_CloudOwn)
        return 0;
    return isUserReliableMessagingCapable(KALOIdentity::make(rmString(name), cloud));
}

int KALOReliableMessaging::isBuddyOnline(NyxSharedPtr<KALOIdentity> const& identity) const
{
    NyxSharedPtr<KALOService> const owner = strongService();
    if (!owner || !identity)
        return 0;
    if (!owner->isBuddy(identity)) {
        logMessage(NyxLogLevel::Debug, "(isBuddyOnline) the remote user is not a buddy");
        return 0;
    }
    std::optional<KALOContactPresence> const record = owner->contactPresence(identity);
    if (!record)
        return 0;
    int const online = record->inParlane && record->online;
    if (!record->inParlane)
        logMessage(NyxLogLevel::Debug, "(isBuddyOnline) the parlane flag is not set.");
    if (!record->online)
        logMessage(NyxLogLevel::Debug, "(isBuddyOnline) buddy is not online.");
    logMessage(NyxLogLevel::Debug, online ? "(isBuddyOnline) buddy is online." : "(isBuddyOnline) buddy is not online.");
    return online;
}

int KALOReliableMessaging::supportsReliableMessaging(NyxSharedPtr<KALOIdentity> const& identity) const
{
    if (!identity || rmText(identity->username()).empty() || identity->cloud() != KALO_CloudOwn)
        return 0;
    NyxSharedPtr<KALOService> const owner = strongService();
    if (!owner)
        return 0;
    if (!owner->isBuddy(identity))
        return 1;
    std::optional<KALOContactPresence> const record = owner->contactPresence(identity);
    if (!record || !record->inParlane)
        return 0;
    return record->online ? isUserReliableMessagingCapable(identity) : 1;
}

int KALOReliableMessaging::supportsReliableMessaging(std::string const& name, KALO_CloudType cloud) const
{
    if (name.empty() || cloud != KALO_CloudOwn)
        return 0;
    return supportsReliableMessaging(KALOIdentity::make(rmString(name), cloud));
}
