#pragma once
// Presence: which contacts are online and how (status, custom message, idle time, network,
// device, capability bits, avatar settings), and the user's own status and display-image
// preference. Only buddies and the user's own profiles are reported; the module keeps nothing
// between packets.

#include "kalo/Records/KALOUserInfo.h"
#include "kalo/Service/KALOModule.h"

#include <cstdint>
#include <vector>

// The display-image preference, carried as the number the application chose.
enum KALODisplayImageType : std::int32_t { KALO_DisplayImageUnset = -1 };

class KALOPresenceObserver : public virtual NyxObject {
public:
    virtual void onUserChangeStatus(NyxSharedPtr<KALOUserInfo> user) = 0;
    virtual void onUserLoggedOff(NyxSharedPtr<KALOUserInfo> user) = 0;
    virtual void onAvatarChanged(NyxSharedPtr<KALOUserInfo> user) = 0;
    virtual void onAvatarPrefs(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> target,
                               KALODisplayImageType preference) = 0;
    // A presence list: at sign-in, an update, and a refresh.
    virtual void onInitialUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& users) = 0;
    virtual void onUpdateUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& users) = 0;
    virtual void onUserStatusRefresh(std::vector<NyxSharedPtr<KALOUserInfo>> const& users) = 0;
    virtual void onUpdateCapability(NyxSharedPtr<KALOUserInfo> user) = 0;
};

class KALOPresenceModule : public KALOModuleWithObserver<KALOPresenceObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.presence";
    // AVATARS.
    static constexpr unsigned int s_capabilities = 0x800;
    // What one packet may report; the excess is logged and left out.
    static constexpr std::size_t s_maxContacts = 20000;

    KALOPresenceModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    // A standard status: 0 to 9 or 999; others are refused.
    void setStatus(KALO_UserAwayStatus status, int noIdleTime);
    void sendSetAwayStatus(KALO_UserAwayStatus status, int noIdleTime);
    void setCustomStatus(KALO_CustomDNDStatus busy, KALO_CustomStatusLinkType linkType, NyxSharedPtr<NyxString> text,
                         int noIdleTime, NyxSharedPtr<NyxString> linkData);
    void sendSetAwayStatus_Custom(NyxSharedPtr<NyxString> text, KALO_CustomDNDStatus busy, NyxSharedPtr<NyxString> linkData,
                                  int noIdleTime, KALO_CustomStatusLinkType linkType);
    void sendAvatarPrefs(NyxSharedPtr<KALOIdentity> identity, int preference);

    // The readers of contact fields: each stores the fields of its own column of the field table.
    enum Reader { BuddyRecord, SignIn, StatusChange, SignOut, AvatarChange };

private:
    using Contacts = std::vector<NyxSharedPtr<KALOUserInfo>>;

    void handleBuddyInfo(NyxSharedPtr<KALOMessage> const& message) const;
    void handleUserLogin(NyxSharedPtr<KALOMessage> const& message) const;
    void handleSetAwayStatus_Notify(NyxSharedPtr<KALOMessage> const& message) const;
    void handleUserLogoff(NyxSharedPtr<KALOMessage> const& message) const;
    // Service 6 (first of 1 and 4) and 223 (first 7): the contact's capability bits.
    void handleCapability(NyxSharedPtr<KALOMessage> const& message, bool fromMessage) const;
    void handleAvatarPrefs(NyxSharedPtr<KALOMessage> const& message) const;
    void handleAvatarPrefsGeneral(NyxSharedPtr<KALOMessage> const& message) const;
    void handleAvatarPrefsChanged(NyxSharedPtr<KALOMessage> const& message) const;

    // Stores the field at index when the reader stores that key.
    void store(KALOUserInfo& contact, KALOMessage const& message, unsigned int index, Reader reader) const;
    // A buddy of the user or one of its own profiles; nobody without a service.
    bool isReported(NyxSharedPtr<KALOIdentity> const& identity) const;
    Contacts reported(Contacts const& contacts) const;
    void logExcess(char const* what, std::size_t count) const;
    void send(NyxSharedPtr<KALOMessage> const& message) const;
};
