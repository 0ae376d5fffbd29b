#pragma once
// The signed-in account's buddy list: the list the server sends after login, the buddy and
// group operations with their answers, authorization requests and the ignore list. The module
// keeps the table of contacts (who is a buddy, in which groups, and the presence the
// reliable-messaging engine hears), who is ignored and which adds await the other side's consent;
// the service asks it through the buddy manager it installs.

#include "kalo/Records/KALOBuddyListData.h"
#include "kalo/Records/KALOContactTable.h"
#include "kalo/Records/KALOUserInfo.h"
#include "kalo/Service/KALOModule.h"
#include "kalo/Service/KALOServiceHooks.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class KALOBuddyManagementObserver : public virtual NyxObject {
public:
    virtual void onBuddyList(NyxSharedPtr<KALOBuddyListData> data) = 0;
    virtual void onBuddyAddAccepted(NyxSharedPtr<KALOIdentity> buddy) = 0;
    virtual void onBuddyAddDenied(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxString> text) = 0;
    // time: of reception, microseconds since 1970.
    virtual void onBuddyAddRequest(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> requester,
                                   NyxSharedPtr<NyxString> text, std::int64_t time, NyxSharedPtr<NyxString> firstName,
                                   NyxSharedPtr<NyxString> lastName) = 0;
    virtual void onBuddyAddConfirm(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOUserInfo> buddy,
                                   NyxSharedPtr<NyxString> group) = 0;
    virtual void onBuddyAddError(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOUserInfo> buddy,
                                 NyxSharedPtr<NyxString> group, int error) = 0;
    virtual void onBuddyRemoveConfirm(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> buddy,
                                      NyxSharedPtr<NyxString> group) = 0;
    virtual void onBuddyRemoveError(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> buddy,
                                    NyxSharedPtr<NyxString> group, int error) = 0;
    virtual void onRenameGroupConfirm(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> oldName,
                                      NyxSharedPtr<NyxString> newName) = 0;
    virtual void onRenameGroupError(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> oldName,
                                    NyxSharedPtr<NyxString> newName, int error) = 0;
    virtual void onMoveBuddiesConfirm(NyxSharedPtr<KALOIdentity> account,
                                      std::vector<NyxSharedPtr<KALOMoveInfo>> const& moves) = 0;
    virtual void onAcceptParlaneInvitation(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> buddy,
                                           NyxSharedPtr<NyxString> email, NyxSharedPtr<NyxString> group,
                                           NyxSharedPtr<NyxString> firstName, NyxSharedPtr<NyxString> lastName) = 0;
    // action: 1 added to the ignore list, 2 removed.
    virtual void onModifyIgnoreListConfirm(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> user,
                                           int action, int error) = 0;
    virtual void onUpdateIgnoreList() = 0;
};

class KALOBuddyManagementModule : public KALOModuleWithObserver<KALOBuddyManagementObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.buddymanagement";
    // What one buddy list may hold; the excess is logged and left out.
    static constexpr std::size_t s_maxGroups = 1000;
    static constexpr std::size_t s_maxBuddies = 20000;
    static constexpr std::size_t s_maxIgnored = 5000;

    KALOBuddyManagementModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    // Going offline forgets buddies, ignored users and pending adds.
    void onConnectionStateChanged(KALO_ConnectionState state) override;
    // Installs the buddy manager that answers the service's isBuddy and isIgnored.
    void setServiceAccess(NyxWeakPtr<IServiceAccess> access) override;

    int getBlockNonFriends() const { return m_blockNonFriends; }
    void setBlockNonFriends(int block) { m_blockNonFriends = block; }
    int isBuddy(NyxSharedPtr<KALOIdentity> identity) const;
    // On the ignore list; unless ignoreListOnly, also a non-buddy while non-friends are blocked.
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int ignoreListOnly) const;
    // What the reliable-messaging engine heard of contacts' presence, kept in the contacts' records.
    std::optional<KALOContactPresence> presenceOf(NyxSharedPtr<KALOIdentity> const& identity) const;
    void hearPresence(KALOContactTable::Heard const& heard, KALOPresenceNews news);

    // The add awaits the buddy's consent (or, for an e-mail address, the invitee's joining).
    void sendAddBuddy(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxString> group,
                      NyxSharedPtr<NyxString> text, NyxSharedPtr<NyxString> firstName, NyxSharedPtr<NyxString> lastName);
    void sendRemoveBuddy(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxString> group);
    void sendMoveBuddies(NyxSharedPtr<KALOIdentity> account, std::vector<NyxSharedPtr<KALOMoveInfo>> const& moves);
    void sendRenameGroup(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> group, NyxSharedPtr<NyxString> newName);
    void sendAcceptBuddy(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> requester);
    void sendDenyBuddy(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> requester, NyxSharedPtr<NyxString> text);
    // action: 1 adds to the ignore list, 2 removes.
    void sendModifyIgnoreList(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<KALOIdentity> user, int action);

private:
    using IdentitySet = std::set<NyxSharedPtr<KALOIdentity>, KALOIdentity::less>;
    // Each add awaiting consent, with the group it goes to.
    using PendingAdds = std::map<NyxSharedPtr<KALOIdentity>, std::string, KALOIdentity::less>;

    void handleBuddyList(NyxSharedPtr<KALOMessage> const& message);
    void readGroup(KALOMessage const& message, KALOMessageRecord const& record, KALOBuddyListData& data,
                   std::size_t& buddies, std::size_t& dropped) const;
    void readBuddy(KALOMessage const& message, KALOMessageRecord const& record, KALOBuddyListData& data,
                   KALOGroupItem& group) const;
    void readIgnored(KALOMessage const& message, KALOMessageRecord const& record, KALOBuddyListData& data) const;
    void handleAddBuddy(NyxSharedPtr<KALOMessage> const& message);
    void handleRemoveBuddy(NyxSharedPtr<KALOMessage> const& message);
    void handleMoveBuddies(NyxSharedPtr<KALOMessage> const& message);
    void handleRenameGroup(NyxSharedPtr<KALOMessage> const& message);
    void handleAddBuddyAuthorize_Notify(NyxSharedPtr<KALOMessage> const& message);
    void handleAddBuddyAuthorize_NewBuddyOf(NyxSharedPtr<KALOMessage> const& message) const;
    void handleAcceptPrlnInvite(NyxSharedPtr<KALOMessage> const& message);
    void handleModifyIgnoreList(NyxSharedPtr<KALOMessage> const& message);

    // The group of a pending add of that identity, or of an invitation sent to that address;
    // taken off the pending adds. False when no such add is pending.
    bool takePendingAdd(NyxSharedPtr<KALOIdentity> const& identity, std::string& group);
    void send(NyxSharedPtr<KALOMessage> const& message) const;

    KALOContactTable m_contacts;
    IdentitySet m_ignored;
    PendingAdds m_pendingAdds;
    int m_blockNonFriends = 0;
};

// What the service holds of the module: answers while the module lives, false afterwards.
class BuddyManagerRelay : public IBuddyManager {
public:
    explicit BuddyManagerRelay(NyxWeakPtr<KALOBuddyManagementModule> module) : m_module(std::move(module)) {}
    int isBuddy(NyxSharedPtr<KALOIdentity> identity) override;
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int ignoreListOnly) override;
    std::optional<KALOContactPresence> presenceOf(NyxSharedPtr<KALOIdentity> identity) override;
    void hearPresence(KALOContactTable::Heard const& heard, KALOPresenceNews news) override;

private:
    NyxWeakPtr<KALOBuddyManagementModule> m_module;
};
