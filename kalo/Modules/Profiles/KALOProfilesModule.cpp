#include "kalo/Modules/Profiles/KALOProfilesModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"

#include <vector>

using namespace kalo_modules;

namespace {

template <typename Set>
NyxSharedPtr<KALOIdentityList> listOf(Set const& set)
{
    return NyxSharedPtr<KALOIdentityList>(
        new KALOIdentityList(std::vector<NyxSharedPtr<KALOIdentity>>(set.begin(), set.end())));
}

// The identity named by the last field 3 of a notice, of the default network.
NyxSharedPtr<KALOIdentity> noticeIdentity(KALOMessage const& message)
{
    return LastValues(message).identity(KALO_FLD_USER_ID, false);
}

}  // namespace

KALOProfilesModule::KALOProfilesModule() : KALOModule(NyxString::make(KALO_MODULE_NAME)), m_setLock(new NyxSharedMutex) {}

void KALOProfilesModule::setServiceAccess(NyxWeakPtr<IServiceAccess> access)
{
    if (NyxSharedPtr<IServiceAccess> strong = access.makeStrong())
        strong->setProfileManager(NyxSharedPtr<IProfileManager>(new ProfileManagerRelay(NyxWeakPtr<KALOProfilesModule>(this))));
}

void KALOProfilesModule::onConnectionStateChanged(KALO_ConnectionState state)
{
    KALOModule::onConnectionStateChanged(state);
    if (state == PrlS_Offline || state == PrlS_LoggingOff) {
        NyxSharedMutex::NyxLock hold(m_setLock, 0);
        m_profileSet.clear();
    }
}

int KALOProfilesModule::isMyProfile(NyxSharedPtr<KALOIdentity> identity) const
{
    NyxSharedMutex::NyxLock hold(m_setLock, 1);
    return identity && m_profileSet.count(identity);
}

int KALOProfilesModule::isActiveProfile(NyxSharedPtr<KALOIdentity> identity) const
{
    NyxSharedMutex::NyxLock hold(m_setLock, 1);
    return identity && m_activeSet.count(identity);
}

NyxSharedPtr<KALOIdentityList> KALOProfilesModule::activeProfiles() const
{
    NyxSharedMutex::NyxLock hold(m_setLock, 1);
    return listOf(m_activeSet);
}

void KALOProfilesModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    std::int32_t const status = message->header.status;
    switch (message->header.service) {
    case SVC_PRELOGIN_DATA:
        if (status == SVC_STATUS_OK)
            handlePreloginData(message);
        break;
    case SVC_ACTIVATE_ID:
        if (status == SVC_STATUS_NOTIFY)
            handleProfileNotice(message, true);
        break;
    case SVC_DEACTIVATE_ID:
        if (status == SVC_STATUS_NOTIFY)
            handleProfileNotice(message, false);
        break;
    default: break;
    }
}

// Every field 89 names profiles as a comma list; the lists add up, and empty pieces name nobody.
void KALOProfilesModule::handlePreloginData(NyxSharedPtr<KALOMessage> const& message)
{
    if (!service())
        return;
    NyxSharedPtr<KALOIdentityList> profiles;
    NyxSharedPtr<KALOIdentityList> active;
    {
        NyxSharedMutex::NyxLock hold(m_setLock, 0);
        m_profileSet.clear();
        for (unsigned int i = 0; i < message->fieldCount(); ++i)
            if (message->getFieldTypeAt(i) == KALO_FLD_IDENTITY_LIST)
                for (NyxSharedPtr<NyxString> const& piece : splitAtCommas(message->getFieldValueAt(i)))
                    if (!piece->isEmpty())
                        m_profileSet.insert(KALOIdentity::make(piece));
        std::erase_if(m_activeSet, [&](NyxSharedPtr<KALOIdentity> const& profile) { return !m_profileSet.count(profile); });
        if (isObserved()) {
            profiles = listOf(m_profileSet);
            active = listOf(m_activeSet);
        }
    }
    if (profiles)
        fireEvent([&](KALOProfilesObserver& o) { o.onProfileList(profiles, active); });
}

void KALOProfilesModule::handleProfileNotice(NyxSharedPtr<KALOMessage> const& message, bool activated)
{
    NyxSharedPtr<KALOIdentity> identity = noticeIdentity(*message);
    if (!isIdentityValid(identity))
        return;
    {
        NyxSharedMutex::NyxLock hold(m_setLock, 0);
        if (activated)
            m_activeSet.insert(identity);
        else
            m_activeSet.erase(identity);
    }
    if (activated)
        fireEvent([&](KALOProfilesObserver& o) { o.onConfirmActivateProfile(identity); });
    else
        fireEvent([&](KALOProfilesObserver& o) { o.onConfirmDeactivateProfile(identity); });
}

void KALOProfilesModule::activateProfile(NyxSharedPtr<KALOIdentity> identity)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner || !identity)
        return;
    if (owner->connectionState() == PrlS_Offline) {
        NyxSharedMutex::NyxLock hold(m_setLock, 0);
        m_activeSet.insert(identity);
        return;
    }
    if (owner->connectionState() != PrlS_Online)
        return;
    NyxSharedPtr<KALOIdentity const> account = owner->identity();
    NyxSharedPtr<KALOIdentity const> asked = identity;
    if (account && account->username()->compare(asked->username()) == 0)
        return;
    sendProfileRequest(SVC_ACTIVATE_ID, identity);
}

void KALOProfilesModule::deactivateProfile(NyxSharedPtr<KALOIdentity> identity)
{
    if (identity && service())
        sendProfileRequest(SVC_DEACTIVATE_ID, identity);
}

// Sent at every protocol version: a request skipped unseen would leave the application waiting
// for a confirmation that never comes.
void KALOProfilesModule::sendProfileRequest(unsigned int code, NyxSharedPtr<KALOIdentity> const& identity) const
{
    NyxSharedPtr<KALOMessage> message = newRequest(code);
    appendText(*message, KALO_FLD_USER_ID, NyxSharedPtr<KALOIdentity const>(identity)->username());
    if (NyxSharedPtr<KALOService> owner = service())
        owner->sendMessage(message);
}

int ProfileManagerRelay::isMyProfile(NyxSharedPtr<KALOIdentity> identity) const
{
    NyxSharedPtr<KALOProfilesModule> module = m_module.makeStrong();
    return module ? module->isMyProfile(identity) : 0;
}

NyxSharedPtr<KALOIdentityList> ProfileManagerRelay::activeProfiles() const
{
    NyxSharedPtr<KALOProfilesModule> module = m_module.makeStrong();
    return module ? module->activeProfiles() : NyxSharedPtr<KALOIdentityList>();
}
