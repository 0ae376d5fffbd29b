#include "kalo/Modules/FindAndShare/KALOFindAndShareModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"

using namespace kalo_modules;

namespace {

constexpr int s_recipientList = KALO_FLD_TARGET_USER;
constexpr int s_detailList = KALO_FLD_BUDDY_DETAIL;
constexpr int s_accountList = KALO_FLD_USER_ID;

NyxSharedPtr<NyxString const> usernameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? NyxSharedPtr<KALOIdentity const>(identity)->username() : nullptr;
}

// A list of the type holding one field of the key per identity.
void appendNameList(KALOMessage& message, int type, unsigned int key, KALOFindAndShareModule::Identities const& ids)
{
    message.appendFieldWithIntValue(KALO_FLD_START_OF_LIST, type);
    for (NyxSharedPtr<KALOIdentity> const& id : ids)
        appendText(message, key, usernameOf(id));
    message.appendFieldWithIntValue(KALO_FLD_END_OF_LIST, type);
}

// The records of a list up to its end-of-list field, as (id, value) pairs of the two keys: a
// record lacking either is skipped, and a later record for a name replaces an earlier one.
template <typename Map, typename Read>
void readRecords(KALOMessage::FieldIterator& it, unsigned int idKey, unsigned int valueKey, Map& into, Read read)
{
    NyxSharedPtr<NyxString> id, value;
    for (; !it.atEnd(); it.advance()) {
        unsigned int const key = it.currentFieldType();
        if (key == KALO_FLD_END_OF_LIST)
            return;
        if (key == KALO_FLD_START_OF_RECORD) {
            id = value = nullptr;
        } else if (key == idKey) {
            id = it.currentFieldValue();
        } else if (key == valueKey) {
            value = it.currentFieldValue();
        } else if (key == KALO_FLD_END_OF_RECORD) {
            if (id && value)
                into[KALOIdentity::make(id)] = read(value);
            id = value = nullptr;
        }
    }
}

}  // namespace

KALOFindAndShareModule::KALOFindAndShareModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME))
{
}

void KALOFindAndShareModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message || message->header.status != SVC_STATUS_NOTIFY)
        return;
    if (message->header.service == SVC_SHARE_CONTACTS)
        handleShareContacts(message);
    else if (message->header.service == SVC_PRLN_USAGE)
        handlePrlnUsage(message);
}

NyxSharedPtr<KALOMessage> KALOFindAndShareModule::createSendShareContactsMessage(NyxSharedPtr<KALOIdentity> const& from,
                                                                                Identities const& to, int kind) const
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_SHARE_CONTACTS);
    appendText(*message, KALO_FLD_CURRENT_ID, usernameOf(from));
    message->appendFieldWithIntValue(KALO_FLD_FLAG, kind);
    appendNameList(*message, s_recipientList, KALO_FLD_TARGET_USER, to);
    return message;
}

void KALOFindAndShareModule::send(NyxSharedPtr<KALOMessage> const& message) const
{
    if (NyxSharedPtr<KALOService> owner = service())
        owner->sendMessage(message);
}

void KALOFindAndShareModule::sendShareContactsRequest(NyxSharedPtr<KALOIdentity> from, Identities const& to)
{
    if (service())
        send(createSendShareContactsMessage(from, to, ShareRequest));
}

void KALOFindAndShareModule::sendShareMyContacts(NyxSharedPtr<KALOIdentity> from, Identities const& to,
                                                 NyxSharedPtr<NyxString> details, int askBack)
{
    if (!service())
        return;
    NyxSharedPtr<KALOMessage> message = createSendShareContactsMessage(from, to, askBack ? ShareRequest : MyContacts);
    appendText(*message, KALO_FLD_BUDDY_DETAIL, details);
    send(message);
}

void KALOFindAndShareModule::sendShareOtherContacts(NyxSharedPtr<KALOIdentity> from, Identities const& to,
                                                    Details const& details)
{
    if (!service())
        return;
    NyxSharedPtr<KALOMessage> message = createSendShareContactsMessage(from, to, OtherContacts);
    message->appendFieldWithIntValue(KALO_FLD_START_OF_LIST, s_detailList);
    for (auto const& [contact, text] : details) {
        message->appendFieldWithIntValue(KALO_FLD_START_OF_RECORD, s_detailList);
        appendText(*message, KALO_FLD_TARGET_USER, usernameOf(contact));
        appendText(*message, KALO_FLD_BUDDY_DETAIL, text);
        message->appendFieldWithIntValue(KALO_FLD_END_OF_RECORD, s_detailList);
    }
    message->appendFieldWithIntValue(KALO_FLD_END_OF_LIST, s_detailList);
    send(message);
}

void KALOFindAndShareModule::sendParlaneUsageRequest(Identities const& ids)
{
    if (!service())
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_PRLN_USAGE);
    appendNameList(*message, s_accountList, KALO_FLD_USER_ID, ids);
    send(message);
}

void KALOFindAndShareModule::handleShareContacts(NyxSharedPtr<KALOMessage const> const& message) const
{
    NyxSharedPtr<KALOService> owner = service();
    if (!isObserved() || !owner)
        return;
    NyxSharedPtr<KALOIdentity> recipient(new KALOIdentity);
    NyxSharedPtr<KALOIdentity> sender(new KALOIdentity);
    NyxSharedPtr<NyxString> detailText;
    int kind = -1;
    Details details;
    for (KALOMessage::FieldIterator it(message); !it.atEnd(); it.advance()) {
        switch (it.currentFieldType()) {
        case KALO_FLD_TARGET_USER: recipient = KALOIdentity::make(it.currentFieldValue()); break;
        case KALO_FLD_USER_NAME:
        case KALO_FLD_SENDER: sender->setUsername(it.currentFieldValue()); break;
        case KALO_FLD_BUDDY_DETAIL: detailText = it.currentFieldValue(); break;
        case KALO_FLD_FLAG: kind = StrToIntegerValue(it.currentFieldValue()); break;
        case KALO_FLD_START_OF_LIST: {
            int const type = StrToIntegerValue(it.currentFieldValue());
            if (type == s_recipientList) {
                it.advance();
                recipient = chooseLocalRecipientIdFromList(it);
            } else if (type == s_detailList) {
                it.advance();
                readBuddyDetail(it, details);
            }
            break;
        }
        default: break;
        }
    }
    if (!isIdentityValid(recipient) || !isIdentityValid(sender) || owner->isIgnored(sender, 0))
        return;
    switch (kind) {
    case MyContacts:
        if (hasText(detailText))
            fireEvent([&](KALOFindAndShareObserver& o) { o.onShareMyContacts(recipient, sender, detailText, 0); });
        break;
    case ShareRequest: fireEvent([&](KALOFindAndShareObserver& o) { o.onShareContactsRequest(recipient, sender); }); break;
    case OtherContacts:
        if (!details.empty())
            fireEvent([&](KALOFindAndShareObserver& o) { o.onShareOtherContacts(recipient, sender, details); });
        break;
    default: break;
    }
}

// The last of the user's own profiles in the list; none when it names none of them.
NyxSharedPtr<KALOIdentity> KALOFindAndShareModule::chooseLocalRecipientIdFromList(KALOMessage::FieldIterator& it) const
{
    NyxSharedPtr<KALOIdentity> chosen;
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return chosen;
    for (; !it.atEnd() && it.currentFieldType() != KALO_FLD_END_OF_LIST; it.advance()) {
        if (it.currentFieldType() != KALO_FLD_TARGET_USER)
            continue;
        NyxSharedPtr<KALOIdentity> candidate = KALOIdentity::make(it.currentFieldValue());
        if (owner->isMyProfile(candidate))
            chosen = candidate;
    }
    return chosen;
}

void KALOFindAndShareModule::readBuddyDetail(KALOMessage::FieldIterator& it, Details& details) const
{
    readRecords(it, KALO_FLD_TARGET_USER, KALO_FLD_BUDDY_DETAIL, details,
                [](NyxSharedPtr<NyxString> const& text) { return text; });
}

void KALOFindAndShareModule::readParlaneUsageInfo(KALOMessage::FieldIterator& it, Usage& usage) const
{
    readRecords(it, KALO_FLD_USER_ID, KALO_FLD_FLAG, usage,
                [](NyxSharedPtr<NyxString> const& text) { return static_cast<std::int32_t>(StrToIntegerValue(text)); });
}

void KALOFindAndShareModule::handlePrlnUsage(NyxSharedPtr<KALOMessage const> const& message) const
{
    if (!isObserved())
        return;
    Usage usage;
    for (KALOMessage::FieldIterator it(message); !it.atEnd(); it.advance()) {
        if (it.currentFieldType() == KALO_FLD_START_OF_LIST) {
            it.advance();
            readParlaneUsageInfo(it, usage);
        }
    }
    if (!usage.empty())
        fireEvent([&](KALOFindAndShareObserver& o) { o.onParlaneUsage(usage); });
}
