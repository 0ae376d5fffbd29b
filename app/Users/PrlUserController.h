#pragma once
// The registry of the people the application knows while an account is signed in: exactly one
// PrlUser per normalised identity, the friend list, the friend groups with their display order,
// and the mirror of the server's visible-to and invisible-to lists. Every change is announced on
// the default notification centre; announcements can be held back during a batch and then stand
// as one "UCFriendDataChanged".
//
// Only the user map, which also marks the friends, is shared between threads (look-ups come from
// any thread) and takes the lock; everything else is used on the main thread.

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "app/Users/PrlFriendGroup.h"
#include "app/Users/PrlUser.h"

namespace appframe {
class Menu;
class MenuValidation;
}
class PrlAddressBook;
class PrlDisplayImageArbitrator;
class PrlPreferences;
using PrlFriendGroupPtr = std::shared_ptr<PrlFriendGroup>;

extern QString const kUC_FriendDataChanged;
extern QString const kUC_FriendIconChanged;
extern QString const kUC_VisibleToListChanged;
extern QString const kUC_InvisibleToListChanged;
extern QString const kUC_FriendDataChangeInfo;
extern QString const kPrlNetworkLogoffCompleted;

class PrlUserController {
public:
    static PrlUserController& sharedController();
    // A registry over the given preferences (tests make their own).
    explicit PrlUserController(PrlPreferences& preferences);
    ~PrlUserController();
    PrlUserController(PrlUserController const&) = delete;
    PrlUserController& operator=(PrlUserController const&) = delete;

    // ---- users and friends
    // Null when the identity normalises to nothing.
    PrlUserPtr userWithIdentity(PrlIdentityPtr const& identity);
    PrlUserPtr userWithID(QString const& userID, int cloudType);
    // The user of a protocol identity; null for an empty reference or an empty user name. A user
    // already known by a name in its normal form is found without making an identity.
    PrlUserPtr userWithKALOIdentity(KALOIdentity const* identity);
    template <typename Identity>
    PrlUserPtr userWithKALOIdentity(NyxSharedPtr<Identity> const& identity)
    {
        return userWithKALOIdentity(identity.get());
    }
    PrlUserPtr friendWithIdentity(PrlIdentityPtr const& identity) const;
    PrlUserPtr friendWithID(QString const& userID, int cloudType) const;
    bool containsFriend(PrlUserPtr const& user) const;
    QList<PrlUserPtr> allFriends() const;
    void addFriend(PrlUserPtr const& user);
    void removeFriend(PrlUserPtr const& user);
    void clearFriends();
    void resetFriendsStatuses();
    // Applies a presence record of the protocol callbacks: "away_status" (99 a custom status of
    // "custom_DND", "away_message", "custom_status_linktype" and "custom_status_linkdata"),
    // "is_online", "is_unauth", "idle_start_date", "capability_matrix", "device_type",
    // "avatar_show_in_list" (the picture by "avatar_hash", "avatar_zoom", "avatar_mood" and
    // "icon_checksum") and "branding_id". Absent keys leave their field alone.
    void updateInformation(QVariantMap const& info, PrlUserPtr const& user);
    // Gives the address-book contacts their names and mobile users (registering them), drops the
    // links to records that no longer exist, and announces names-only changes. A user named from
    // the book before and no longer in it is worked out again too: its card is gone.
    void updateUserInfoFromAddressBook(PrlAddressBook& book);

    // ---- pictures and menus
    // The arbitrator that gives users their pictures; it sets itself while it lives.
    PrlDisplayImageArbitrator* displayImageArbitrator() const { return m_displayImageArbitrator; }
    void setDisplayImageArbitrator(PrlDisplayImageArbitrator* arbitrator) { m_displayImageArbitrator = arbitrator; }
    // The contact menu of the user; the sender, when there is one, validates the instant-message item.
    std::unique_ptr<appframe::Menu> menuForUser(PrlUserPtr const& user, appframe::MenuValidation* sender = nullptr) const;
    std::unique_ptr<appframe::Menu> phonesMenuForUser(PrlUserPtr const& user) const;

    // ---- sign-out: only the peers of open one-to-one conversations stay, offline
    void clearAll();
    void loadLocalDataForUser(PrlUserPtr const& user);
    // The peers of the open one-to-one conversations; the conversation controller installs it.
    void setConversationPeers(std::function<QList<PrlUserPtr>()> peers) { m_conversationPeers = std::move(peers); }

    // ---- announcements
    void selfSendNotification(QString const& name, PrlUserPtr const& user = nullptr, QVariantMap const& userInfo = {});
    void setSendNotifications(bool send);

    // ---- friend groups and display order
    PrlFriendGroupPtr friendGroupWithName(QString const& name);
    PrlFriendGroupPtr groupWithID(QString const& groupID) const { return m_groups.value(groupID); }
    bool containsGroup(QString const& name) const { return m_groups.contains(PrlFriendGroup::idForGroupWithName(name)); }
    bool isValidGroupName(QString const& name) const { return !containsGroup(name); }
    void removeGroup(QString const& groupID);
    // The group's new ID. A group that already holds the new name takes the renamed group's
    // members, so no group is lost.
    QString renameFriendGroup(QString const& oldID, QString const& newName);
    void addDynamicGroup(PrlFriendGroupPtr const& group);
    QList<PrlFriendGroupPtr> groupsForFriend(PrlUserPtr const& user) const;
    // Placed groups first in the stored order, then the others by name ignoring case.
    QList<PrlFriendGroupPtr> allGroups() const;
    QList<PrlFriendGroupPtr> editableGroups() const;
    void setGroupOrder(QList<PrlFriendGroupPtr> const& groups);
    int displayOrder() const { return m_displayOrder; }
    void setDisplayOrder(int order);
    void setShowOfflineFriends(bool show);
    void setShowGroups(bool show);
    void propagateDisplaySettingsToGroups();
    // Groups each followed by their members, or the listed friends when groups are hidden; made
    // anew on each call, so that no copy of a long list stays between reads.
    using DisplayEntry = std::variant<PrlFriendGroupPtr, PrlUserPtr>;
    QList<DisplayEntry> displayList() const;

    // ---- visible-to and invisible-to lists, as the server reports them
    void addToVisibleList(PrlUserPtr const& user) { addToStealthList(m_visibleList, user, kUC_VisibleToListChanged); }
    void removeFromVisibleList(PrlUserPtr const& user) { removeFromStealthList(m_visibleList, user, kUC_VisibleToListChanged); }
    void resetVisibleList() { setVisibleToList({}); }
    void setVisibleToList(QList<PrlUserPtr> const& users) { replaceStealthList(m_visibleList, users, kUC_VisibleToListChanged); }
    bool visibleListContains(PrlUserPtr const& user) const { return listContains(m_visibleList, user); }
    QList<PrlUserPtr> visibleToList() const { return m_visibleList; }
    void addToInvisibleList(PrlUserPtr const& user) { addToStealthList(m_invisibleList, user, kUC_InvisibleToListChanged); }
    void removeFromInvisibleList(PrlUserPtr const& user) { removeFromStealthList(m_invisibleList, user, kUC_InvisibleToListChanged); }
    void resetInvisibleList() { setInvisibleToList({}); }
    void setInvisibleToList(QList<PrlUserPtr> const& users) { replaceStealthList(m_invisibleList, users, kUC_InvisibleToListChanged); }
    bool invisibleListContains(PrlUserPtr const& user) const { return listContains(m_invisibleList, user); }
    QList<PrlUserPtr> invisibleToList() const { return m_invisibleList; }
    // 1 on the visible-to list, 2 on the invisible-to list, else 0.
    int stealthFlag(PrlUser const& user) const;
    int stealthFlag(PrlUserPtr const& user) const { return user ? stealthFlag(*user) : 0; }
    // Asks the server to give the users that flag; the mirror follows its confirmations.
    void updateStealthFlag(int flag, QList<PrlUserPtr> const& users);
    void updateStealthFlag(int flag, PrlUserPtr const& user) { updateStealthFlag(flag, QList<PrlUserPtr>{user}); }

private:
    // A user ID in UTF-8 that PrlIdentity::isNormalUserID accepts, with its network: a key the
    // user map is searched by as by the identity it stands for.
    struct NormalUserID {
        std::string_view userID;
        int cloudType = 0;
    };
    struct IdentityHash {
        using is_transparent = void;
        size_t operator()(PrlIdentityPtr const& identity) const { return identity->hash(); }
        size_t operator()(NormalUserID const& id) const { return PrlIdentity::hash(id.userID, id.cloudType); }
    };
    struct IdentityEqual {
        using is_transparent = void;
        bool operator()(PrlIdentityPtr const& a, PrlIdentityPtr const& b) const { return a->isEqual(*b); }
        bool operator()(NormalUserID const& a, PrlIdentityPtr const& b) const { return b->isEqual(a.userID, a.cloudType); }
        bool operator()(PrlIdentityPtr const& a, NormalUserID const& b) const { return a->isEqual(b.userID, b.cloudType); }
    };
    // One entry for each user the registry knows, marked when the user is on the friend list.
    struct Entry {
        PrlUserPtr user;
        bool onFriendList = false;
    };
    using UserMap = std::unordered_map<PrlIdentityPtr, Entry, IdentityHash, IdentityEqual>;

    static bool listContains(QList<PrlUserPtr> const& list, PrlUser const& user);
    static bool listContains(QList<PrlUserPtr> const& list, PrlUserPtr const& user) { return user && listContains(list, *user); }
    void addToStealthList(QList<PrlUserPtr>& list, PrlUserPtr const& user, QString const& listChanged);
    void removeFromStealthList(QList<PrlUserPtr>& list, PrlUserPtr const& user, QString const& listChanged);
    void replaceStealthList(QList<PrlUserPtr>& list, QList<PrlUserPtr> const& users, QString const& listChanged);
    void announceListMember(PrlUserPtr const& user, QString const& listChanged);
    void replaceBrandedFriend(PrlUserPtr const& user);
    void updatePicture(QVariantMap const& info, PrlUserPtr const& user, int mode);
    template <typename T>
    void changeDisplaySetting(T& field, T value);
    void registerUser(PrlUserPtr const& user);

    PrlPreferences& m_preferences;
    mutable std::mutex m_lock;  // guards m_users
    UserMap m_users;
    QMap<QString, PrlFriendGroupPtr> m_groups;
    QList<PrlUserPtr> m_visibleList;
    QList<PrlUserPtr> m_invisibleList;
    int m_displayOrder = PrlFriendGroup::ByName;
    bool m_showOfflineUsers = true;
    bool m_showGroups = true;
    bool m_sendNotifications = true;
    bool m_hasQueuedNotifications = false;
    std::function<QList<PrlUserPtr>()> m_conversationPeers;
    PrlDisplayImageArbitrator* m_displayImageArbitrator = nullptr;
    std::vector<PrlUserPtr> m_addressBookUsers;  // those named from the address book last time
};
