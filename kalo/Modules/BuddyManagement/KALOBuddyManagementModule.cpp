#include "kalo/Modules/BuddyManagement/KALOBuddyManagementModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOLogging.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Common/NyxTime.h"

#include <algorithm>

using namespace kalo_modules;

namespace {

NyxSharedPtr<KALOIdentity> emptyIdentity()
{
    return NyxSharedPtr<KALOIdentity>(new KALOIdentity);
}

NyxSharedPtr<NyxString const> nameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? NyxSharedPtr<KALOIdentity const>(identity)->username() : nullptr;
}

NyxSharedPtr<KALOIdentity> copyOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return KALOIdentity::make(nameOf(identity), identity ? identity->cloud() : KALO_CloudOwn);
}

// Opens the list of type `type` before the fields appended next, with one record.
void openRecordList(KALOMessage& message, int type)
{
    message.appendFieldWithIntValue(KALO_FLD_START_OF_LIST, type);
    message.appendFieldWithIntValue(KALO_FLD_START_OF_RECORD, type);
}

void closeRecordList(KALOMessage& message, int type)
{
    message.appendFieldWithIntValue(KALO_FLD_END_OF_RECORD, type);
    message.appendFieldWithIntValue(KALO_FLD_END_OF_LIST, type);
}

// The list starting at index, when it is complete and ends before `limit`.
NyxSharedPtr<KALOMessageList> completeList(KALOMessage const& message, unsigned int index, int limit)
{
    NyxSharedPtr<KALOMessageList> list = message.getFieldList(index);
    return list->isValid() && list->end() < limit ? list : NyxSharedPtr<KALOMessageList>();
}

}  // namespace

KALOBuddyManagementModule::KALOBuddyManagementModule() : KALOModule(NyxString::make(KALO_MODULE_NAME)) {}

void KALOBuddyManagementModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    std::int32_t const status = message->header.status;
    if (message->header.service == SVC_BUDDY_LIST) {
        if (status == SVC_STATUS_OK)
            handleBuddyList(message);
        return;
    }
    if (message->header.service == SVC_BUDDY_AUTHORIZE && status == SVC_STATUS_NEW_BUDDYOF) {
        handleAddBuddyAuthorize_NewBuddyOf(message);
        return;
    }
    if (status != SVC_STATUS_NOTIFY)
        return;
    switch (message->header.service) {
    case SVC_UPDATE_IGNORE_LIST:
        fireEvent([](KALOBuddyManagementObserver& o) { o.onUpdateIgnoreList(); });
        break;
    case SVC_ADD_BUDDY: handleAddBuddy(message); break;
    case SVC_REMOVE_BUDDY: handleRemoveBuddy(message); break;
    case SVC_MODIFY_IGNORE_LIST: handleModifyIgnoreList(message); break;
    case SVC_RENAME_GROUP: handleRenameGroup(message); break;
    case SVC_BUDDY_AUTHORIZE: handleAddBuddyAuthorize_Notify(message); break;
    case SVC_ACCEPT_PRLN_INVITE: handleAcceptPrlnInvite(message); break;
    case SVC_BUDDY_MOVE: handleMoveBuddies(message); break;
    default: break;
    }
}

void KALOBuddyManagementModule::onConnectionStateChanged(KALO_ConnectionState state)
{
    KALOModule::onConnectionStateChanged(state);
    if (state == PrlS_LoggingIn) {
        StateLock hold(serviceStateLock(), false);
        m_contacts.forgetPresence();
    }
    if (state != PrlS_Offline)
        return;
    StateLock hold(serviceStateLock(), false);
    m_contacts.clear();
    m_ignored.clear();
    m_pendingAdds.clear();
}

void KALOBuddyManagementModule::setServiceAccess(NyxWeakPtr<IServiceAccess> access)
{
    if (NyxSharedPtr<IServiceAccess> owner = access.makeStrong())
        owner->setBuddyManager(NyxSharedPtr<IBuddyManager>(
            new BuddyManagerRelay(NyxWeakPtr<KALOBuddyManagementModule>(this))));
}

int KALOBuddyManagementModule::isBuddy(NyxSharedPtr<KALOIdentity> identity) const
{
    if (!identity)
        return 0;
    StateLock hold(serviceStateLock(), true);
    return m_contacts.isBuddy(KALOContactKey::of(identity)) ? 1 : 0;
}

int KALOBuddyManagementModule::isIgnored(NyxSharedPtr<KALOIdentity> identity, int ignoreListOnly) const
{
    {
        StateLock hold(serviceStateLock(), true);
        if (m_ignored.count(identity))
            return 1;
    }
    if (ignoreListOnly || !m_blockNonFriends)
        return 0;
    return isBuddy(identity) ? 0 : 1;
}

std::optional<KALOContactPresence> KALOBuddyManagementModule::presenceOf(NyxSharedPtr<KALOIdentity> const& identity) const
{
    StateLock hold(serviceStateLock(), true);
    return m_contacts.presenceOf(KALOContactKey::of(identity));
}

void KALOBuddyManagementModule::hearPresence(KALOContactTable::Heard const& heard, KALOPresenceNews news)
{
    StateLock hold(serviceStateLock(), false);
    m_contacts.hearPresence(heard, news);
}

// ---- the buddy list ----

void KALOBuddyManagementModule::handleBuddyList(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<KALOMessageList> groups;
    NyxSharedPtr<KALOMessageList> ignored;
    int const count = static_cast<int>(message->fieldCount());
    for (int i = 0; i < count;) {
        NyxSharedPtr<KALOMessageList> list = completeList(*message, static_cast<unsigned int>(i), count);
        if (!list)
            return;
        if (list->listType() == KALO_FLD_GROUPS_RECORD_LIST)
            groups = list;
        else if (list->listType() == KALO_FLD_IGNORED_BUDDIES_RECORD_LIST)
            ignored = list;
        i = list->end() + 1;
    }

    NyxSharedPtr<KALOBuddyListData> data(new KALOBuddyListData);
    std::size_t buddies = 0;
    std::size_t droppedBuddies = 0;
    std::size_t const groupCount = groups ? static_cast<std::size_t>(groups->numRecords()) : 0;
    for (std::size_t g = 0; g < std::min(groupCount, s_maxGroups); ++g)
        readGroup(*message, *groups->getRecord(static_cast<unsigned int>(g)), *data, buddies, droppedBuddies);
    std::size_t const ignoredCount = ignored ? static_cast<std::size_t>(ignored->numRecords()) : 0;
    for (std::size_t r = 0; r < std::min(ignoredCount, s_maxIgnored); ++r)
        readIgnored(*message, *ignored->getRecord(static_cast<unsigned int>(r)), *data);
    if (groupCount > s_maxGroups || droppedBuddies || ignoredCount > s_maxIgnored)
        KALOLogFormat(logger(), NyxLogLevel::Warn,
                      "Buddy list too long: left out %zu groups, %zu buddies and %zu ignored users",
                      groupCount - std::min(groupCount, s_maxGroups), droppedBuddies,
                      ignoredCount - std::min(ignoredCount, s_maxIgnored));

    // The new list replaces what the last one said; adds still awaiting consent stay pending.
    std::vector<std::pair<KALOContactKey, std::string>> members;
    KALOGroupItemList const& list = *data->buddyList();
    for (int g = 0; g < list.numItems(); ++g) {
        KALOGroupItem const& group = *list.getItem(static_cast<unsigned int>(g));
        std::string const groupName = UTF8Text(group.displayName());
        for (unsigned int u = 0; u < group.users()->numIdentities(); ++u)
            members.emplace_back(KALOContactKey::of(group.users()->getIdentity(u)), groupName);
    }
    IdentitySet ignoreSet;
    for (unsigned int u = 0; u < data->ignoreList()->numIdentities(); ++u)
        ignoreSet.insert(data->ignoreList()->getIdentity(u));
    {
        StateLock hold(serviceStateLock(), false);
        m_contacts.replaceGroups(members);
        m_ignored.swap(ignoreSet);
        for (unsigned int u = 0; u < data->unauthList()->numIdentities(); ++u) {
            NyxSharedPtr<KALOIdentity> const& buddy = data->unauthList()->getIdentity(u);
            if (KALOContactTable::GroupNames const* const groups = m_contacts.groupsOf(KALOContactKey::of(buddy)))
                m_pendingAdds.emplace(buddy, groups->first());
        }
    }
    fireEvent([&](KALOBuddyManagementObserver& o) { o.onBuddyList(data); });
}

// A group record: its name (field 65) and its buddies, in a nested list of any type read once.
void KALOBuddyManagementModule::readGroup(KALOMessage const& message, KALOMessageRecord const& record,
                                          KALOBuddyListData& data, std::size_t& buddies, std::size_t& dropped) const
{
    NyxSharedPtr<KALOGroupItem> group(new KALOGroupItem);
    data.buddyList()->pushBack(group);
    for (int i = record.begin(); i < record.end(); ++i) {
        unsigned int const key = message.getFieldTypeAt(static_cast<unsigned int>(i));
        if (key == KALO_FLD_BUDDY_GRP_NAME) {
            group->setDisplayName(message.getFieldValueAt(static_cast<unsigned int>(i)));
        } else if (key == KALO_FLD_START_OF_LIST) {
            NyxSharedPtr<KALOMessageList> list = completeList(message, static_cast<unsigned int>(i), record.end());
            if (!list)
                continue;
            for (int r = 0; r < list->numRecords(); ++r) {
                if (buddies == s_maxBuddies) {
                    ++dropped;
                    continue;
                }
                ++buddies;
                readBuddy(message, *list->getRecord(static_cast<unsigned int>(r)), data, *group);
            }
            i = list->end();
        }
    }
}

void KALOBuddyManagementModule::readBuddy(KALOMessage const& message, KALOMessageRecord const& record,
                                          KALOBuddyListData& data, KALOGroupItem& group) const
{
    NyxSharedPtr<KALOIdentity> buddy = emptyIdentity();
    group.users()->pushBack(buddy);
    for (int i = record.begin(); i < record.end(); ++i) {
        unsigned int const index = static_cast<unsigned int>(i);
        switch (message.getFieldTypeAt(index)) {
        case KALO_FLD_BUDDY: buddy->setUsername(message.getFieldValueAt(index)); break;
        case KALO_FLD_CLOUD_ID: buddy->setCloud(static_cast<KALO_CloudType>(numberAt(message, index))); break;
        case KALO_FLD_UNAUTH:
            if (numberAt(message, index) == 1)
                data.unauthList()->pushBack(buddy);
            break;
        case KALO_FLD_VISIBILITY_FLAG: {
            int const visibility = numberAt(message, index);
            if (visibility == 1 || visibility == 3)
                data.visibleToList()->pushBack(buddy);
            else if (visibility == 2)
                data.invisibleToList()->pushBack(buddy);
            break;
        }
        default: break;
        }
    }
}

void KALOBuddyManagementModule::readIgnored(KALOMessage const& message, KALOMessageRecord const& record,
                                            KALOBuddyListData& data) const
{
    NyxSharedPtr<KALOIdentity> user = emptyIdentity();
    data.ignoreList()->pushBack(user);
    for (int i = record.begin(); i < record.end(); ++i) {
        unsigned int const index = static_cast<unsigned int>(i);
        if (message.getFieldTypeAt(index) == KALO_FLD_BUDDY)
            user->setUsername(message.getFieldValueAt(index));
        else if (message.getFieldTypeAt(index) == KALO_FLD_CLOUD_ID)
            user->setCloud(static_cast<KALO_CloudType>(numberAt(message, index)));
    }
}

// ---- buddy and group operations ----

void KALOBuddyManagementModule::handleAddBuddy(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const answer(*message);
    NyxSharedPtr<NyxString> group = answer.text(KALO_FLD_BUDDY_GRP_NAME);
    NyxSharedPtr<KALOIdentity> account = answer.identity(KALO_FLD_CURRENT_ID, false);
    NyxSharedPtr<KALOUserInfo> buddy(new KALOUserInfo);
    buddy->setIdentity(answer.identity(KALO_FLD_BUDDY));
    buddy->setIsUnauth(answer.text(KALO_FLD_UNAUTH));
    int const error = answer.number(KALO_FLD_ERROR_CODE);
    // The answer about a buddy of another network may leave out the account.
    if (buddy->cloud() != KALO_CloudOwn && !hasText(account->username()))
        if (NyxSharedPtr<KALOService> owner = service())
            account->setUsername(nameOf(owner->identity()));
    if (!isIdentityValid(buddy->identity()) || !isIdentityValid(account) || !hasText(group) ||
        isIgnored(buddy->identity(), 1))
        return;
    if (error) {
        {
            StateLock hold(serviceStateLock(), false);
            m_pendingAdds.erase(buddy->identity());
        }
        fireEvent([&](KALOBuddyManagementObserver& o) { o.onBuddyAddError(account, buddy, group, error); });
    } else {
        fireEvent([&](KALOBuddyManagementObserver& o) { o.onBuddyAddConfirm(account, buddy, group); });
    }
}

void KALOBuddyManagementModule::handleRemoveBuddy(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const answer(*message);
    NyxSharedPtr<NyxString> group = answer.textOrEmpty(KALO_FLD_BUDDY_GRP_NAME);
    NyxSharedPtr<KALOIdentity> buddy = answer.identity(KALO_FLD_BUDDY);
    NyxSharedPtr<KALOIdentity> account = answer.identity(KALO_FLD_CURRENT_ID, false);
    int const error = answer.number(KALO_FLD_ERROR_CODE);
    if (!isIdentityValid(buddy) || !isIdentityValid(account) || !hasText(group))
        return;
    if (error) {
        fireEvent([&](KALOBuddyManagementObserver& o) { o.onBuddyRemoveError(account, buddy, group, error); });
        return;
    }
    {
        // Still a buddy while another group holds it.
        StateLock hold(serviceStateLock(), false);
        KALOContactKey const key = KALOContactKey::of(buddy);
        m_contacts.removeFromGroup(key, UTF8Text(group));
        if (!m_contacts.isBuddy(key))
            m_pendingAdds.erase(buddy);
    }
    fireEvent([&](KALOBuddyManagementObserver& o) { o.onBuddyRemoveConfirm(account, buddy, group); });
}

void KALOBuddyManagementModule::handleMoveBuddies(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<KALOIdentity> account = emptyIdentity();
    std::vector<NyxSharedPtr<KALOMoveInfo>> moves;
    int const count = static_cast<int>(message->fieldCount());
    for (int i = 0; i < count; ++i) {
        unsigned int const key = message->getFieldTypeAt(static_cast<unsigned int>(i));
        if (key == KALO_FLD_CURRENT_ID) {
            account->setUsername(message->getFieldValueAt(static_cast<unsigned int>(i)));
            continue;
        }
        if (key != KALO_FLD_START_OF_LIST)
            continue;
        NyxSharedPtr<KALOMessageList> list = completeList(*message, static_cast<unsigned int>(i), count);
        if (!list)
            continue;
        for (int r = 0; r < list->numRecords() && moves.size() < s_maxBuddies; ++r) {
            KALOMessageRecord const& record = *list->getRecord(static_cast<unsigned int>(r));
            NyxSharedPtr<KALOMoveInfo> move(new KALOMoveInfo);
            moves.push_back(move);
            for (int f = record.begin(); f < record.end(); ++f) {
                NyxSharedPtr<NyxString> value = message->getFieldValueAt(static_cast<unsigned int>(f));
                switch (message->getFieldTypeAt(static_cast<unsigned int>(f))) {
                case KALO_FLD_BUDDY: move->identity()->setUsername(value); break;
                case KALO_FLD_CLOUD_ID: move->identity()->setCloud(value); break;
                case KALO_FLD_GROUP: move->setSourceGroup(value); break;
                case KALO_FLD_TARGET_GROUP: move->setTargetGroup(value); break;
                case KALO_FLD_ERROR_CODE: move->setErrorCode(value); break;
                default: break;
                }
            }
        }
        i = list->end();
    }
    if (!isIdentityValid(account) || moves.empty())
        return;
    {
        // A move without an error takes the buddy from its source group to the target.
        StateLock hold(serviceStateLock(), false);
        for (auto const& move : moves)
            if (move->errorCode() == 0 || move->errorCode() == -1)
                m_contacts.moveBetweenGroups(KALOContactKey::of(move->identity()), UTF8Text(move->sourceGroup()),
                                             UTF8Text(move->targetGroup()));
    }
    fireEvent([&](KALOBuddyManagementObserver& o) { o.onMoveBuddiesConfirm(account, moves); });
}

void KALOBuddyManagementModule::handleRenameGroup(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const answer(*message);
    // The answer names the groups the other way round from the request.
    NyxSharedPtr<NyxString> oldName = answer.text(KALO_FLD_NEWBUDDYGRP_NAME);
    NyxSharedPtr<NyxString> newName = answer.text(KALO_FLD_BUDDY_GRP_NAME);
    NyxSharedPtr<KALOIdentity> account = answer.identity(KALO_FLD_CURRENT_ID, false);
    int const error = answer.number(KALO_FLD_ERROR_CODE);
    if (!isIdentityValid(account) || !hasText(oldName) || !hasText(newName))
        return;
    if (error) {
        fireEvent([&](KALOBuddyManagementObserver& o) { o.onRenameGroupError(account, oldName, newName, error); });
        return;
    }
    {
        StateLock hold(serviceStateLock(), false);
        std::string const from = UTF8Text(oldName);
        std::string const to = UTF8Text(newName);
        m_contacts.renameGroup(from, to);
        for (auto& [buddy, group] : m_pendingAdds)
            if (group == from)
                group = to;
    }
    fireEvent([&](KALOBuddyManagementObserver& o) { o.onRenameGroupConfirm(account, oldName, newName); });
}

// ---- authorization and the ignore list ----

bool KALOBuddyManagementModule::takePendingAdd(NyxSharedPtr<KALOIdentity> const& identity, std::string& group)
{
    auto const found = m_pendingAdds.find(identity);
    if (found == m_pendingAdds.end())
        return false;
    group = found->second;
    m_pendingAdds.erase(found);
    return true;
}

void KALOBuddyManagementModule::handleAddBuddyAuthorize_Notify(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const answer(*message);
    NyxSharedPtr<KALOIdentity> buddy = answer.identity(KALO_FLD_SENDER);
    NyxSharedPtr<KALOIdentity> account = answer.identity(KALO_FLD_TARGET_USER, false);
    NyxSharedPtr<NyxString> text = answer.textOrEmpty(KALO_FLD_MSG);
    int const action = answer.number(KALO_FLD_FLAG);
    if (!isIdentityValid(buddy) || !isIdentityValid(account) || (action != 1 && action != 2) || isIgnored(buddy, 1))
        return;
    bool pending;
    {
        // Only an add of ours can be granted or refused: an unasked grant adds nobody.
        StateLock hold(serviceStateLock(), false);
        std::string group;
        pending = takePendingAdd(buddy, group);
        if (pending && action == 1)
            m_contacts.addToGroup(KALOContactKey::of(buddy), group);
    }
    if (!pending)
        return;
    if (action == 1)
        fireEvent([&](KALOBuddyManagementObserver& o) { o.onBuddyAddAccepted(buddy); });
    else
        fireEvent([&](KALOBuddyManagementObserver& o) { o.onBuddyAddDenied(buddy, text); });
}

void KALOBuddyManagementModule::handleAddBuddyAuthorize_NewBuddyOf(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    LastValues const answer(*message);
    NyxSharedPtr<KALOIdentity> requester = answer.identity(KALO_FLD_SENDER);
    NyxSharedPtr<KALOIdentity> account = answer.identity(KALO_FLD_TARGET_USER, false);
    NyxSharedPtr<NyxString> text = answer.textOrEmpty(KALO_FLD_MSG);
    NyxSharedPtr<NyxString> firstName = answer.textOrEmpty(KALO_FLD_FIRSTNAME);
    NyxSharedPtr<NyxString> lastName = answer.textOrEmpty(KALO_FLD_LASTNAME);
    if (!isIdentityValid(requester) || !isIdentityValid(account) || isIgnored(requester, 1))
        return;
    std::int64_t const now = NyxTime::now();
    fireEvent([&](KALOBuddyManagementObserver& o) {
        o.onBuddyAddRequest(account, requester, text, now, firstName, lastName);
    });
}

void KALOBuddyManagementModule::handleAcceptPrlnInvite(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const answer(*message);
    NyxSharedPtr<KALOIdentity> account = answer.identity(KALO_FLD_TARGET_USER, false);
    NyxSharedPtr<KALOIdentity> buddy = answer.identity(KALO_FLD_INVITEE_NAME);
    NyxSharedPtr<NyxString> email = answer.text(KALO_FLD_FROM_EMAIL);
    NyxSharedPtr<NyxString> group = answer.text(KALO_FLD_BUDDY_GRP_NAME);
    NyxSharedPtr<NyxString> firstName = answer.text(KALO_FLD_FIRSTNAME);
    NyxSharedPtr<NyxString> lastName = answer.text(KALO_FLD_LASTNAME);
    if (!isIdentityValid(account) || !isIdentityValid(buddy) || !hasText(group) || !hasText(email) ||
        isIgnored(buddy, 1))
        return;
    {
        // Only somebody we invited (added by address or by name) joins the list this way.
        StateLock hold(serviceStateLock(), false);
        std::string pendingGroup;
        if (!takePendingAdd(KALOIdentity::make(NyxSharedPtr<NyxString const>(email)), pendingGroup) &&
            !takePendingAdd(buddy, pendingGroup))
            return;
        m_contacts.addToGroup(KALOContactKey::of(buddy), UTF8Text(group));
    }
    fireEvent([&](KALOBuddyManagementObserver& o) {
        o.onAcceptParlaneInvitation(account, buddy, email, group, firstName, lastName);
    });
}

void KALOBuddyManagementModule::handleModifyIgnoreList(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const answer(*message);
    // The answer names the user in field 0, where the request had field 7.
    NyxSharedPtr<KALOIdentity> user = answer.identity(KALO_FLD_USER_NAME);
    NyxSharedPtr<KALOIdentity> account = answer.identity(KALO_FLD_CURRENT_ID, false);
    int const action = answer.number(KALO_FLD_FLAG);
    int const error = answer.number(KALO_FLD_ERROR_CODE);
    if (!isIdentityValid(account) || !isIdentityValid(user) || !action)
        return;
    if (!error) {
        StateLock hold(serviceStateLock(), false);
        if (action == 1 && m_ignored.size() < s_maxIgnored)
            m_ignored.insert(user);
        else if (action == 2)
            m_ignored.erase(user);
    }
    fireEvent([&](KALOBuddyManagementObserver& o) { o.onModifyIgnoreListConfirm(account, user, action, error); });
}

// ---- requests ----

void KALOBuddyManagementModule::send(NyxSharedPtr<KALOMessage> const& message) const
{
    if (NyxSharedPtr<KALOService> owner = service())
        owner->sendMessage(message);
}

void KALOBuddyManagementModule::sendAddBuddy(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> buddy,
                                             NyxSharedPtr<NyxString> group, NyxSharedPtr<NyxString> text,
                                             NyxSharedPtr<NyxString> firstName, NyxSharedPtr<NyxString> lastName)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_ADD_BUDDY);
    appendText(*message, KALO_FLD_CURRENT_ID, nameOf(account));
    if (message->header.version >= 15) {
        openRecordList(*message, KALO_FLD_BUDDIES_RECORD_LIST);
        appendIdentity(*message, KALO_FLD_BUDDY, buddy);
        closeRecordList(*message, KALO_FLD_BUDDIES_RECORD_LIST);
        appendText(*message, KALO_FLD_BUDDY_GRP_NAME, group);
        appendText(*message, KALO_FLD_MSG, text);
        appendText(*message, KALO_FLD_FIRSTNAME, firstName);
        appendText(*message, KALO_FLD_LASTNAME, lastName);
        message->appendFieldWithIntValue(KALO_FLD_UTF8_FLAG, 1);
    } else {
        appendIdentity(*message, KALO_FLD_BUDDY, buddy);
        appendText(*message, KALO_FLD_MSG, text);
        appendText(*message, KALO_FLD_BUDDY_GRP_NAME, group);
    }
    if (!owner->sendMessage(message) || !isIdentityValid(buddy))
        return;
    StateLock hold(serviceStateLock(), false);
    if (m_pendingAdds.size() < s_maxBuddies)
        m_pendingAdds[copyOf(buddy)] = UTF8Text(group);
}

void KALOBuddyManagementModule::sendRemoveBuddy(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> buddy,
                                                NyxSharedPtr<NyxString> group)
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_REMOVE_BUDDY);
    appendText(*message, KALO_FLD_CURRENT_ID, nameOf(account));
    appendIdentity(*message, KALO_FLD_BUDDY, buddy);
    appendText(*message, KALO_FLD_BUDDY_GRP_NAME, group);
    send(message);
}

void KALOBuddyManagementModule::sendMoveBuddies(NyxSharedPtr<KALOIdentity> account,
                                                std::vector<NyxSharedPtr<KALOMoveInfo>> const& moves)
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_BUDDY_MOVE);
    appendText(*message, KALO_FLD_CURRENT_ID, nameOf(account));
    message->appendFieldWithIntValue(KALO_FLD_START_OF_LIST, static_cast<int>(KALO_FLD_CONTACT_INFO));
    for (auto const& move : moves) {
        if (!move)
            continue;
        message->appendFieldWithIntValue(KALO_FLD_START_OF_RECORD, static_cast<int>(KALO_FLD_CONTACT_INFO));
        appendIdentity(*message, KALO_FLD_BUDDY, move->identity());
        appendText(*message, KALO_FLD_GROUP, move->sourceGroup());
        appendText(*message, KALO_FLD_TARGET_GROUP, move->targetGroup());
        message->appendFieldWithIntValue(KALO_FLD_END_OF_RECORD, static_cast<int>(KALO_FLD_CONTACT_INFO));
    }
    message->appendFieldWithIntValue(KALO_FLD_END_OF_LIST, static_cast<int>(KALO_FLD_CONTACT_INFO));
    send(message);
}

void KALOBuddyManagementModule::sendRenameGroup(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> group,
                                                NyxSharedPtr<NyxString> newName)
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_RENAME_GROUP);
    appendText(*message, KALO_FLD_CURRENT_ID, nameOf(account));
    appendText(*message, KALO_FLD_BUDDY_GRP_NAME, group);
    appendText(*message, KALO_FLD_NEWBUDDYGRP_NAME, newName);
    send(message);
}

void KALOBuddyManagementModule::sendAcceptBuddy(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> requester)
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_BUDDY_AUTHORIZE);
    appendText(*message, KALO_FLD_CURRENT_ID, nameOf(account));
    appendIdentity(*message, KALO_FLD_TARGET_USER, requester);
    message->appendFieldWithIntValue(KALO_FLD_FLAG, 1);
    send(message);
}

void KALOBuddyManagementModule::sendDenyBuddy(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> requester,
                                              NyxSharedPtr<NyxString> text)
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_BUDDY_AUTHORIZE);
    appendText(*message, KALO_FLD_CURRENT_ID, nameOf(account));
    appendIdentity(*message, KALO_FLD_TARGET_USER, requester);
    message->appendFieldWithIntValue(KALO_FLD_FLAG, 2);
    appendText(*message, KALO_FLD_MSG, text);
    send(message);
}

void KALOBuddyManagementModule::sendModifyIgnoreList(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> user,
                                                     int action)
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_MODIFY_IGNORE_LIST);
    appendText(*message, KALO_FLD_CURRENT_ID, nameOf(account));
    message->appendFieldWithIntValue(KALO_FLD_FLAG, action);
    bool const listed = message->header.version >= 15;
    if (listed)
        openRecordList(*message, KALO_FLD_BUDDIES_RECORD_LIST);
    appendIdentity(*message, KALO_FLD_BUDDY, user);
    if (listed)
        closeRecordList(*message, KALO_FLD_BUDDIES_RECORD_LIST);
    send(message);
}

int BuddyManagerRelay::isBuddy(NyxSharedPtr<KALOIdentity> identity)
{
    NyxSharedPtr<KALOBuddyManagementModule> module = m_module.makeStrong();
    return module ? module->isBuddy(identity) : 0;
}

int BuddyManagerRelay::isIgnored(NyxSharedPtr<KALOIdentity> identity, int ignoreListOnly)
{
    NyxSharedPtr<KALOBuddyManagementModule> module = m_module.makeStrong();
    return module ? module->isIgnored(identity, ignoreListOnly) : 0;
}

std::optional<KALOContactPresence> BuddyManagerRelay::presenceOf(NyxSharedPtr<KALOIdentity> identity)
{
    NyxSharedPtr<KALOBuddyManagementModule> module = m_module.makeStrong();
    return module ? module->presenceOf(identity) : std::nullopt;
}

void BuddyManagerRelay::hearPresence(KALOContactTable::Heard const& heard, KALOPresenceNews news)
{
    if (NyxSharedPtr<KALOBuddyManagementModule> module = m_module.makeStrong())
        module->hearPresence(heard, news);
}
