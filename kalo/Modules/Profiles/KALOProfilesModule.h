#pragma once
// Profiles: the alias identities an account owns besides its own. The module keeps every profile
// the server names for the account in its prelogin data, and the ones that are active; it tells
// the service which identities are the user's, asks the server to activate or deactivate a
// profile and reports the server's notices.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Service/KALOModule.h"
#include "kalo/Service/KALOServiceHooks.h"

#include <set>

class KALOProfilesObserver : public virtual NyxObject {
public:
    virtual void onProfileList(NyxSharedPtr<KALOIdentityList> profiles, NyxSharedPtr<KALOIdentityList> active) = 0;
    virtual void onConfirmActivateProfile(NyxSharedPtr<KALOIdentity> identity) = 0;
    virtual void onConfirmDeactivateProfile(NyxSharedPtr<KALOIdentity> identity) = 0;
};

class KALOProfilesModule : public KALOModuleWithObserver<KALOProfilesObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.profiles";

    KALOProfilesModule();

    void onConnectionStateChanged(KALO_ConnectionState state) override;
    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    // Installs the module as the service's profile manager.
    void setServiceAccess(NyxWeakPtr<IServiceAccess> access) override;

    int isMyProfile(NyxSharedPtr<KALOIdentity> identity) const;
    int isActiveProfile(NyxSharedPtr<KALOIdentity> identity) const;
    // Never null.
    NyxSharedPtr<KALOIdentityList> activeProfiles() const;

    // Offline the profile is marked active in advance; online the server is asked, unless the
    // identity is the signed-in account itself.
    void activateProfile(NyxSharedPtr<KALOIdentity> identity);
    // Only the server's notice changes the active set.
    void deactivateProfile(NyxSharedPtr<KALOIdentity> identity);

private:
    using IdentitySet = std::set<NyxSharedPtr<KALOIdentity>, KALOIdentity::less>;

    void handlePreloginData(NyxSharedPtr<KALOMessage> const& message);
    // The server's activation or deactivation notice.
    void handleProfileNotice(NyxSharedPtr<KALOMessage> const& message, bool activated);
    void sendProfileRequest(unsigned int code, NyxSharedPtr<KALOIdentity> const& identity) const;

    IdentitySet m_profileSet;
    IdentitySet m_activeSet;
    NyxSharedPtr<NyxSharedMutex> m_setLock;
};

// What the service holds: the module, weakly.
class ProfileManagerRelay : public IProfileManager {
public:
    explicit ProfileManagerRelay(NyxWeakPtr<KALOProfilesModule> module) : m_module(std::move(module)) {}
    int isMyProfile(NyxSharedPtr<KALOIdentity> identity) const override;
    NyxSharedPtr<KALOIdentityList> activeProfiles() const override;

private:
    NyxWeakPtr<KALOProfilesModule> m_module;
};
