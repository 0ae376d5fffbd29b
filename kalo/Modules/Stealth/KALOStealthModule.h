#pragma once
// Visibility: the account as a whole visible or invisible, and the two lists the server keeps
// of users who always see the user online (visible-to) or always offline (invisible-to). The
// module sends the edits and reports the server's confirmations; it keeps no copy of the lists.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Service/KALOModule.h"

#include <vector>

enum KALO_VisibilityCommand : int { KALO_VisibilityAdd = 1, KALO_VisibilityRemove = 2, KALO_VisibilityReset = 3 };
// The server's field 13 of a confirmation, passed on unchanged (1 when absent).
using KALO_VisibilityState = int;

class KALOStealthObserver : public virtual NyxObject {
public:
    virtual void onEditInvisibleToListConfirm(KALO_VisibilityCommand command, KALO_VisibilityState state,
                                              std::vector<NyxSharedPtr<KALOIdentity>> const& users, int error) = 0;
    virtual void onEditVisibleToListConfirm(KALO_VisibilityCommand command, KALO_VisibilityState state,
                                            std::vector<NyxSharedPtr<KALOIdentity>> const& users, int error) = 0;
};

class KALOStealthModule : public KALOModuleWithObserver<KALOStealthObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.stealth";
    using Users = std::vector<NyxSharedPtr<KALOIdentity>>;

    KALOStealthModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    // Visible or not to everybody but the lists' exceptions. Going invisible changes neither
    // list: the visible-to list is what lets chosen friends still see the user.
    void sendSetVisibility(int visible);
    // Service 185 or 186; any other sends nothing. A reset carries no users.
    void sendVisibilityListMessage(unsigned short service, NyxSharedPtr<KALOIdentity> own, KALO_VisibilityCommand command,
                                   Users const& users, int flag);

    void addToInvisibleToList(NyxSharedPtr<KALOIdentity> own, Users const& users, int flag);
    void addToInvisibleToList(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> user, int flag);
    void removeFromInvisibleToList(NyxSharedPtr<KALOIdentity> own, Users const& users, int flag);
    void removeFromInvisibleToList(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> user, int flag);
    void resetInvisibleToList(NyxSharedPtr<KALOIdentity> own, int flag);
    void addToVisibleToList(NyxSharedPtr<KALOIdentity> own, Users const& users, int flag);
    void addToVisibleToList(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> user, int flag);
    void removeFromVisibleToList(NyxSharedPtr<KALOIdentity> own, Users const& users, int flag);
    void removeFromVisibleToList(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> user, int flag);
    void resetVisibleToList(NyxSharedPtr<KALOIdentity> own, int flag);

private:
    void handleVisibilityListMessage(NyxSharedPtr<KALOMessage> const& message) const;
};
