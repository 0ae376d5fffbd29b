#include "kalo/Modules/Presence/KALOPresenceModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOLogging.h"

#include <algorithm>

using namespace kalo_modules;

namespace {

using Reader = KALOPresenceModule::Reader;

constexpr unsigned bit(Reader reader)
{
    return 1u << reader;
}
constexpr unsigned R = bit(KALOPresenceModule::BuddyRecord);
constexpr unsigned L = bit(KALOPresenceModule::SignIn);
constexpr unsigned A = bit(KALOPresenceModule::StatusChange);
constexpr unsigned O = bit(KALOPresenceModule::SignOut);
constexpr unsigned V = bit(KALOPresenceModule::AvatarChange);

// Which readers store a key. The user name fields of the sign-in list and of avatar changes,
// and the away status, are told apart in store().
unsigned readersOf(unsigned int key)
{
    switch (key) {
    case KALO_FLD_BUDDY: return R | A | O;
    case KALO_FLD_AWAY_STATUS:
    case KALO_FLD_FLAG:
    case KALO_FLD_AWAY_MSG: return R | L | A | O;
    case KALO_FLD_SESSION_ID:
    case KALO_FLD_CLOUD_ID: return R | L | A | O | V;
    case KALO_FLD_PORT:
    case KALO_FLD_CUSTOM_DND_STATUS:
    case KALO_FLD_IDLE_TIME:
    case KALO_FLD_STATUS_DATA:
    case KALO_FLD_STATUS_LINK_TYPE: return R | L | A;
    case KALO_FLD_DEVICE_TYPE: return R | L | O;
    case KALO_FLD_NO_IDLE_TIME: return A;
    case KALO_FLD_AVATAR_MOOD_ID: return R | L | V;
    case KALO_FLD_ICON_CHECKSUM:
    case KALO_FLD_AVATAR_HASH:
    case KALO_FLD_AVATAR_USER:
    case KALO_FLD_AVATAR_ZOOM:
    case KALO_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE: return R | L | V;
    case KALO_FLD_AVATAR_DEFMOOD:
    case KALO_FLD_SENDER:
    case KALO_FLD_TARGET_USER: return V;
    case KALO_FLD_CAPABILITY_MATRIX:
    case KALO_FLD_IS_RELOGIN: return R;
    default: return 0;
    }
}

// A contact with a status and an avatar record of their own.
NyxSharedPtr<KALOUserInfo> fullContact(int online)
{
    NyxSharedPtr<KALOUserInfo> contact(new KALOUserInfo);
    contact->setStatusInfo(NyxSharedPtr<KALOUserStatusInfo>(new KALOUserStatusInfo));
    contact->setAvatarInfo(NyxSharedPtr<KALOAvatarInfo>(new KALOAvatarInfo));
    contact->setIsOnline(online);
    return contact;
}

}  // namespace

KALOPresenceModule::KALOPresenceModule() : KALOModule(NyxString::make(KALO_MODULE_NAME), s_capabilities) {}

void KALOPresenceModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message || !isObserved())
        return;
    std::int32_t const status = message->header.status;
    bool const notice = status == SVC_STATUS_NOTIFY;
    switch (message->header.service) {
    case SVC_USER_LOGIN:
        if (notice)
            handleUserLogin(message);
        break;
    case SVC_USER_LOGOFF:
        if (notice)
            handleUserLogoff(message);
        break;
    case SVC_USER_HAS_MSG:
        if (notice)
            handleCapability(message, true);
        break;
    case SVC_SET_AWAY_STATUS:
        if (notice)
            handleSetAwayStatus_Notify(message);
        break;
    case SVC_DISPLAY_IMAGE_PREFS:
        if (notice || status == SVC_STATUS_OK)
            handleAvatarPrefs(message);
        break;
    case SVC_UPDATE_CAPABILITY:
        if (notice)
            handleCapability(message, false);
        break;
    case SVC_BUDDY_INFO:
        if (notice || status == SVC_STATUS_OK || status == 100)
            handleBuddyInfo(message);
        break;
    default:
        break;
    }
}

bool KALOPresenceModule::isReported(NyxSharedPtr<KALOIdentity> const& identity) const
{
    NyxSharedPtr<KALOService> owner = service();
    return owner && (owner->isBuddy(identity) || owner->isMyProfile(identity));
}

KALOPresenceModule::Contacts KALOPresenceModule::reported(Contacts const& contacts) const
{
    Contacts out;
    std::copy_if(contacts.begin(), contacts.end(), std::back_inserter(out),
                 [&](NyxSharedPtr<KALOUserInfo> const& contact) { return isReported(contact->identity()); });
    return out;
}

void KALOPresenceModule::logExcess(char const* what, std::size_t count) const
{
    KALOLogFormat(logger(), NyxLogLevel::Warn, "%s too long: left out %zu contacts", what, count);
}

void KALOPresenceModule::store(KALOUserInfo& contact, KALOMessage const& message, unsigned int index, Reader reader) const
{
    unsigned int const key = message.getFieldTypeAt(index);
    if (!(readersOf(key) & bit(reader)))
        return;
    NyxSharedPtr<NyxString> value = message.getFieldValueAt(index);
    KALOUserStatusInfo& status = *contact.statusInfo();
    KALOAvatarInfo& avatar = *contact.avatarInfo();
    bool const changeNotice = message.header.status == SVC_STATUS_NOTIFY;
    switch (key) {
    case KALO_FLD_BUDDY: contact.setUsername(value); break;
    case KALO_FLD_SENDER:
        if (changeNotice)
            contact.setUsername(value);
        break;
    case KALO_FLD_TARGET_USER:
        if (message.header.status == SVC_STATUS_OK)
            contact.setUsername(value);
        break;
    case KALO_FLD_AWAY_STATUS:
        // A status that is no number says nothing of the contact's being online.
        if (!isNumber(value)) {
            status.setAwayStatus(KALO_StatusSignedOut);
            contact.setIsOnline(0);
        } else if (reader == BuddyRecord) {
            status.setAwayStatus(static_cast<KALO_UserAwayStatus>(StrToIntegerValue(value)));
            contact.setIsOnline(status.awayStatus() != KALO_StatusSignedOut);
        } else {
            status.setAwayStatus(value);
        }
        break;
    case KALO_FLD_SESSION_ID: contact.setSessionID(value); break;
    case KALO_FLD_FLAG: contact.setLocation(value); break;
    case KALO_FLD_PORT: contact.setPort(value); break;
    case KALO_FLD_AWAY_MSG: status.setCustomMessage(value); break;
    case KALO_FLD_CUSTOM_DND_STATUS: status.setCustomDNDStatus(value); break;
    case KALO_FLD_DEVICE_TYPE: contact.setDeviceType(value); break;
    case KALO_FLD_IDLE_TIME: contact.setIdleTime(value); break;
    case KALO_FLD_NO_IDLE_TIME: contact.setNoIdleTimeFlag(value); break;
    case KALO_FLD_STATUS_DATA: status.setLinkData(value); break;
    case KALO_FLD_STATUS_LINK_TYPE: status.setCustomStatusLinkType(value); break;
    case KALO_FLD_AVATAR_MOOD_ID:
        if (reader != AvatarChange || changeNotice)
            avatar.setAvatarMood(value);
        break;
    case KALO_FLD_AVATAR_DEFMOOD: avatar.setAvatarMood(value); break;
    case KALO_FLD_ICON_CHECKSUM: contact.setIconChecksum(message.getFieldDataAt(index)); break;
    case KALO_FLD_AVATAR_HASH: avatar.setAvatarHash(value); break;
    case KALO_FLD_AVATAR_USER: avatar.setSystemId(value); break;
    case KALO_FLD_AVATAR_ZOOM: avatar.setAvatarZoom(value); break;
    case KALO_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE: avatar.setShowAvatarInList(value); break;
    case KALO_FLD_CLOUD_ID: contact.setCloud(value); break;
    case KALO_FLD_CAPABILITY_MATRIX: contact.setCapabilityMatrix(StrTo64BitValue(value)); break;
    case KALO_FLD_IS_RELOGIN: contact.setIsRelogin(value); break;
    default: break;
    }
}

// Every complete list holds buddy records; a list is read once, nested lists with it.
void KALOPresenceModule::handleBuddyInfo(NyxSharedPtr<KALOMessage> const& message) const
{
    Contacts contacts;
    std::size_t excess = 0;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        if (message->getFieldTypeAt(i) != KALO_FLD_START_OF_LIST)
            continue;
        NyxSharedPtr<KALOMessageList> list = message->getFieldList(i);
        if (!list->isValid())
            continue;
        for (int r = 0; r < list->numRecords(); ++r) {
            if (contacts.size() == s_maxContacts) {
                ++excess;
                continue;
            }
            KALOMessageRecord const& record = *list->getRecord(static_cast<unsigned int>(r));
            NyxSharedPtr<KALOUserInfo> contact = fullContact(0);
            contacts.push_back(contact);
            for (int f = record.begin(); f < record.end(); ++f)
                store(*contact, *message, static_cast<unsigned int>(f), BuddyRecord);
        }
        i = static_cast<unsigned int>(list->end());
    }
    if (excess)
        logExcess("Presence list", excess);
    Contacts const users = reported(contacts);
    switch (message->header.status) {
    case SVC_STATUS_OK: fireEvent([&](KALOPresenceObserver& o) { o.onInitialUserStatus(users); }); break;
    case 100: fireEvent([&](KALOPresenceObserver& o) { o.onUserStatusRefresh(users); }); break;
    default: fireEvent([&](KALOPresenceObserver& o) { o.onUpdateUserStatus(users); }); break;
    }
}

// Each field 7 starts the next contact; fields before the first belong to none.
void KALOPresenceModule::handleUserLogin(NyxSharedPtr<KALOMessage> const& message) const
{
    Contacts contacts;
    NyxSharedPtr<KALOUserInfo> current;
    std::size_t excess = 0;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        if (message->getFieldTypeAt(i) == KALO_FLD_BUDDY) {
            current.reset();
            if (contacts.size() == s_maxContacts) {
                ++excess;
                continue;
            }
            current = fullContact(1);
            current->setUsername(message->getFieldValueAt(i));
            contacts.push_back(current);
        } else if (current) {
            store(*current, *message, i, SignIn);
        }
    }
    if (excess)
        logExcess("Sign-in list", excess);
    Contacts const users = reported(contacts);
    if (!users.empty())
        fireEvent([&](KALOPresenceObserver& o) { o.onUpdateUserStatus(users); });
}

void KALOPresenceModule::handleSetAwayStatus_Notify(NyxSharedPtr<KALOMessage> const& message) const
{
    NyxSharedPtr<KALOUserInfo> contact = fullContact(1);
    for (unsigned int i = 0; i < message->fieldCount(); ++i)
        store(*contact, *message, i, StatusChange);
    if (!isIdentityValid(contact->identity()) || contact->statusInfo()->awayStatus() == KALO_StatusUnknown ||
        !isReported(contact->identity()))
        return;
    fireEvent([&](KALOPresenceObserver& o) { o.onUserChangeStatus(contact); });
}

void KALOPresenceModule::handleUserLogoff(NyxSharedPtr<KALOMessage> const& message) const
{
    NyxSharedPtr<KALOUserInfo> contact = fullContact(0);
    for (unsigned int i = 0; i < message->fieldCount(); ++i)
        store(*contact, *message, i, SignOut);
    contact->setIsOnline(0);
    if (isIdentityValid(contact->identity()) && isReported(contact->identity()))
        fireEvent([&](KALOPresenceObserver& o) { o.onUserLoggedOff(contact); });
}

// The first of each field counts: the name, the network and the capability matrix.
void KALOPresenceModule::handleCapability(NyxSharedPtr<KALOMessage> const& message, bool fromMessage) const
{
    // Most instant messages carry no capabilities: nothing to read then.
    bool carriesMatrix = false;
    for (unsigned int i = 0; i < message->fieldCount() && !carriesMatrix; ++i)
        carriesMatrix = message->getFieldTypeAt(i) == KALO_FLD_CAPABILITY_MATRIX;
    if (!carriesMatrix)
        return;
    NyxSharedPtr<KALOUserInfo> contact(new KALOUserInfo);
    bool named = false;
    bool networked = false;
    bool capable = false;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        bool const isName = fromMessage ? key == KALO_FLD_SENDER || key == KALO_FLD_CURRENT_ID : key == KALO_FLD_BUDDY;
        if (isName && !named) {
            contact->setUsername(message->getFieldValueAt(i));
            named = true;
        } else if (key == KALO_FLD_CLOUD_ID && !networked) {
            contact->setCloud(message->getFieldValueAt(i));
            networked = true;
        } else if (key == KALO_FLD_CAPABILITY_MATRIX && !capable) {
            contact->setCapabilityMatrix(StrTo64BitValue(message->getFieldValueAt(i)));
            capable = true;
        }
    }
    if (!named || !networked || !capable || !isIdentityValid(contact->identity()) || !contact->capabilityMatrix() ||
        !isReported(contact->identity()))
        return;
    fireEvent([&](KALOPresenceObserver& o) { o.onUpdateCapability(contact); });
}

void KALOPresenceModule::handleAvatarPrefs(NyxSharedPtr<KALOMessage> const& message) const
{
    bool hash = false;
    bool shown = false;
    for (unsigned int i = 0; i < message->fieldCount() && !(hash && shown); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key == KALO_FLD_AVATAR_HASH)
            hash = true;
        else if (key == KALO_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE)
            shown = StrToIntegerValue(message->getFieldValueAt(i)) == 1;
    }
    handleAvatarPrefsGeneral(message);
    if (hash && shown)
        handleAvatarPrefsChanged(message);
}

void KALOPresenceModule::handleAvatarPrefsGeneral(NyxSharedPtr<KALOMessage> const& message) const
{
    LastValues const fields(*message);
    NyxSharedPtr<KALOIdentity> sender = fields.identity(KALO_FLD_SENDER);
    NyxSharedPtr<KALOIdentity> target = fields.identity(KALO_FLD_TARGET_USER, false);
    NyxSharedPtr<NyxString> preferenceText = fields.text(KALO_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE);
    int const preference = preferenceText ? StrToIntegerValue(preferenceText) : -1;
    if (!isIdentityValid(sender))
        sender = target;
    if (!isIdentityValid(sender) || !isIdentityValid(target) || preference == -1 || !isReported(sender))
        return;
    fireEvent([&](KALOPresenceObserver& o) {
        o.onAvatarPrefs(sender, target, static_cast<KALODisplayImageType>(preference));
    });
}

// The avatar's settings changed; the contact's status stays as the presence packets said.
void KALOPresenceModule::handleAvatarPrefsChanged(NyxSharedPtr<KALOMessage> const& message) const
{
    NyxSharedPtr<KALOUserInfo> contact = fullContact(1);
    for (unsigned int i = 0; i < message->fieldCount(); ++i)
        store(*contact, *message, i, AvatarChange);
    NyxSharedPtr<KALOService> owner = service();
    if (!owner || !isIdentityValid(contact->identity()) || owner->isIgnored(contact->identity(), 0) ||
        !isReported(contact->identity()))
        return;
    fireEvent([&](KALOPresenceObserver& o) { o.onAvatarChanged(contact); });
}

// ---- the user's own status ----

void KALOPresenceModule::send(NyxSharedPtr<KALOMessage> const& message) const
{
    if (NyxSharedPtr<KALOService> owner = service())
        owner->sendMessage(message);
}

void KALOPresenceModule::setStatus(KALO_UserAwayStatus status, int noIdleTime)
{
    if ((status >= 0 && status <= 9) || status == KALO_StatusIdle)
        sendSetAwayStatus(status, noIdleTime);
}

void KALOPresenceModule::sendSetAwayStatus(KALO_UserAwayStatus status, int noIdleTime)
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_SET_AWAY_STATUS);
    message->appendFieldWithIntValue(KALO_FLD_AWAY_STATUS, static_cast<int>(status));
    if ((status >= 1 && status <= 9) || status == KALO_StatusCustom)
        message->appendFieldWithIntValue(KALO_FLD_CUSTOM_DND_STATUS, 0);
    message->appendFieldWithIntValue(KALO_FLD_NO_IDLE_TIME, noIdleTime ? 1 : 0);
    send(message);
}

void KALOPresenceModule::setCustomStatus(KALO_CustomDNDStatus busy, KALO_CustomStatusLinkType linkType,
                                         NyxSharedPtr<NyxString> text, int noIdleTime, NyxSharedPtr<NyxString> linkData)
{
    sendSetAwayStatus_Custom(text, busy, linkData, noIdleTime, linkType);
}

void KALOPresenceModule::sendSetAwayStatus_Custom(NyxSharedPtr<NyxString> text, KALO_CustomDNDStatus busy,
                                                  NyxSharedPtr<NyxString> linkData, int noIdleTime,
                                                  KALO_CustomStatusLinkType linkType)
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_SET_AWAY_STATUS);
    message->appendFieldWithIntValue(KALO_FLD_AWAY_STATUS, static_cast<int>(KALO_StatusCustom));
    message->appendFieldWithIntValue(KALO_FLD_CUSTOM_DND_STATUS, static_cast<int>(busy));
    appendText(*message, KALO_FLD_AWAY_MSG, text);
    message->appendFieldWithIntValue(KALO_FLD_UTF8_FLAG, 1);
    message->appendFieldWithIntValue(KALO_FLD_STATUS_LINK_TYPE, static_cast<int>(linkType));
    if (hasText(linkData))
        appendText(*message, KALO_FLD_STATUS_DATA, linkData);
    if (noIdleTime)
        message->appendFieldWithIntValue(KALO_FLD_NO_IDLE_TIME, 1);
    send(message);
}

void KALOPresenceModule::sendAvatarPrefs(NyxSharedPtr<KALOIdentity> identity, int preference)
{
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_DISPLAY_IMAGE_PREFS);
    appendText(*message, KALO_FLD_USER_ID, identity ? NyxSharedPtr<KALOIdentity const>(identity)->username() : nullptr);
    message->appendFieldWithIntValue(KALO_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE, preference);
    send(message);
}
