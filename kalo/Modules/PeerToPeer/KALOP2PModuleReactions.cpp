// The peer-to-peer module's reactions to presence and privacy notices: a contact that signs out,
// is removed or ignored loses its link; a reset visible-to list ends every link; a contact that
// signs in again starts from a clean state.
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Modules/PeerToPeer/KALOP2PModule.h"

#include <algorithm>

using namespace kalo_modules;

namespace {

// The default replaces only a null value. A field that is present but empty is passed on as it
// stands, so each caller's default decides what an absent field counts as.
NyxSharedPtr<NyxString> valueOr(LastValues const& fields, unsigned int key, char const* otherwise)
{
    NyxSharedPtr<NyxString> const value = fields.text(key);
    return value ? value : NyxString::make(otherwise);
}

}  // namespace

void KALOP2PModule::endLinkOf(NyxSharedPtr<KALOIdentity> const& contact, int lost, int keep)
{
    // A contact without a link needs no action, so the handlers can call this for any name a
    // notice carries.
    if (NyxSharedPtr<KALOPeerClient> const link = getConnectionForUser(contact))
        onInvalidateP2PConnection(link, lost, keep);
}

void KALOP2PModule::handleUserLoggedOff(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const fields(*message);
    // A notice without a contact name is ignored, since there would be nobody to look up.
    if (hasText(fields.text(KALO_FLD_BUDDY)))
        endLinkOf(fields.identity(KALO_FLD_BUDDY), 1, 1);
}

void KALOP2PModule::handleBuddyRemoveConfirm(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const fields(*message);
    // The link ends only on a confirmed removal: contact, current id and group must all be named
    // and the error code must be 0. A refused removal leaves the link up.
    if (hasText(fields.text(KALO_FLD_BUDDY)) && hasText(fields.text(KALO_FLD_CURRENT_ID)) &&
        hasText(fields.text(KALO_FLD_BUDDY_GRP_NAME)) && fields.number(KALO_FLD_ERROR_CODE) == 0)
        endLinkOf(fields.identity(KALO_FLD_BUDDY), 1, 1);
}

void KALOP2PModule::handleModifyIgnoreListConfirm(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const fields(*message);
    // Flag 1 is the only value that ends the link. A confirmation with another flag, or with an
    // error, changes nothing.
    if (hasText(fields.text(KALO_FLD_USER_NAME)) && hasText(fields.text(KALO_FLD_CURRENT_ID)) &&
        fields.number(KALO_FLD_FLAG) == 1 && fields.number(KALO_FLD_ERROR_CODE) == 0)
        endLinkOf(fields.identity(KALO_FLD_USER_NAME), 1, 1);
}

void KALOP2PModule::handleVisibilityListMessage(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const fields(*message);
    // Absent command and flag fields count as matching, but an absent error code counts as a
    // failure. A notice carrying only error code 0 reads as 3, 1, 0 and resets; an empty one reads
    // as 3, 1, -1 and does not.
    int const command = StrToIntegerValue(valueOr(fields, KALO_FLD_COMMAND, "3"));
    int const flag = StrToIntegerValue(valueOr(fields, KALO_FLD_FLAG, "1"));
    int const error = StrToIntegerValue(valueOr(fields, KALO_FLD_ERROR_CODE, "-1"));
    if (command == 3 && flag == 1 && error == 0)
        resetVisible();
}

void KALOP2PModule::handleBuddyInfo(NyxSharedPtr<KALOMessage> const& message)
{
    if (message->header.status != SVC_STATUS_NOTIFY)
        return;
    // Contacts are gathered from all the lists first and acted on afterwards, so no link is ended
    // while the message is still being read.
    std::vector<NyxSharedPtr<KALOUserInfo>> users;
    KALOListsRead read;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        if (message->getFieldTypeAt(i) != KALO_FLD_START_OF_LIST)
            continue;
        NyxSharedPtr<KALOMessageList> const list = message->getFieldList(i);
        if (!list || !list->isValid() || !read.first(*list))
            continue;
        for (int r = 0; r < list->numRecords(); ++r)
            handleBuddyInfo_BuddyRecord(message, list->getRecord(static_cast<unsigned int>(r)), users);
    }
    for (auto const& user : users)
        if (user->isOnline())
            onContactSignedIn(user->identity());
}

void KALOP2PModule::handleBuddyInfo_BuddyRecord(NyxSharedPtr<KALOMessage> const& message,
                                                NyxSharedPtr<KALOMessageRecord> const& record,
                                                std::vector<NyxSharedPtr<KALOUserInfo>>& users) const
{
    if (!record)
        return;
    NyxSharedPtr<KALOUserInfo> user(new KALOUserInfo);
    // The record's end is inclusive, and both bounds are clamped to the message: with 6 fields, a
    // record from -1 to 9 visits fields 0 to 5.
    for (int i = std::max(record->begin(), 0); i <= record->end() && i < static_cast<int>(message->fieldCount()); ++i) {
        NyxSharedPtr<NyxString> const value = message->getFieldValueAt(static_cast<unsigned int>(i));
        switch (message->getFieldTypeAt(static_cast<unsigned int>(i))) {
        case KALO_FLD_BUDDY: user->setUsername(value); break;
        case KALO_FLD_CLOUD_ID: user->setCloud(value); break;
        // Only -1 means offline; every other status, away ones included, counts as signed in.
        case KALO_FLD_AWAY_STATUS: user->setIsOnline(StrToIntegerValue(value) != -1); break;
        default: break;
        }
    }
    users.push_back(user);
}

void KALOP2PModule::onContactSignedIn(NyxSharedPtr<KALOIdentity> const& contact)
{
    m_peerFailures.erase(contact);
    auto const dead = std::find_if(m_deadPeerClients.begin(), m_deadPeerClients.end(), [&](auto const& link) {
        // A dead link may have no remote identity, so that is checked before comparing.
        return link->remoteIdentity() && link->remoteIdentity()->compare(NyxSharedPtr<KALOIdentity const>(contact)) == 0;
    });
    if (dead != m_deadPeerClients.end())
        m_deadPeerClients.erase(dead);
    // Runs after the old failure and dead entry are cleared. Here keep is 0, whereas the sign-out,
    // removal and ignore handlers pass 1.
    endLinkOf(contact, 1, 0);
}
