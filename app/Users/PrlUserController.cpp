/*
 * Holds the people known to a session in a map guarded by a mutex, and beside it the groups, the
 * display settings and the two visibility lists, which take no lock. Look-ups normalise an
 * identity, then find or create its entry; a friend is an entry whose mark is set, so one can stop
 * being a friend and still be found. Presence records and address-book data are written into the
 * user objects, and changes then mostly go out through selfSendNotification, which may hold them
 * back. The mutex is not recursive, so methods that call each other release it first. A network
 * logoff empties everything through clearAll.
 */
#include "app/Users/PrlUserController.h"

#include <algorithm>
#include <unordered_set>

#include "app/FriendList/PrlContactMenus.h"
#include "app/FriendList/PrlDisplayImage.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlAddressBook.h"
#include "app/Services/PrlDisplayImageArbitrator.h"
#include "app/Services/PrlServiceRequests.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

QString const kUC_FriendDataChanged APPFRAME_CONSTANT = QStringLiteral("UCFriendDataChanged");
QString const kUC_FriendIconChanged APPFRAME_CONSTANT = QStringLiteral("UCFriendIconChanged");
QString const kUC_VisibleToListChanged APPFRAME_CONSTANT = QStringLiteral("UCVisibleToListChanged");
QString const kUC_InvisibleToListChanged APPFRAME_CONSTANT = QStringLiteral("UCInvisibleToListChanged");
// The key in an announcement's user information under which the kind of change is given; the
// address-book update puts kNamesChanged there.
QString const kUC_FriendDataChangeInfo APPFRAME_CONSTANT = QStringLiteral("UCFriendDataChangeInfo");
QString const kPrlNetworkLogoffCompleted APPFRAME_CONSTANT = QStringLiteral("PrlNetworkLogoffCompleted");

using namespace Qt::StringLiterals;

namespace {

appframe::NotificationCenter& center()
{
    return appframe::NotificationCenter::defaultCenter();
}

// The value under the key when the record has it.
template <typename Apply>
void ifPresent(QVariantMap const& info, QString const& key, Apply apply)
{
    // One search serves both the test and the read. A key that is present with an invalid value
    // still counts as present, and apply then receives that value.
    auto const it = info.constFind(key);
    if (it != info.constEnd())
        apply(it.value());
}

// The change information of announcements that touch only names and pictures.
constexpr int kNamesChanged = 4;

} // namespace

PrlUserController& PrlUserController::sharedController()
{
    // Built on the first call and held by a pointer that is not deleted, so the shared registry's
    // destructor does not run at exit and late callers still find the object.
    static PrlUserController* const shared = new PrlUserController(PrlPreferences::sharedPreferences());
    return *shared;
}

PrlUserController::PrlUserController(PrlPreferences& preferences) : m_preferences(preferences)
{
    // The callback captures this, so the registration must not outlive the object; the destructor
    // takes it back.
    center().addObserver(this, kPrlNetworkLogoffCompleted, {}, [this](appframe::Notification const&) { clearAll(); });
}

PrlUserController::~PrlUserController()
{
    center().removeObserver(this);
}

// ---- users and friends

PrlUserPtr PrlUserController::userWithIdentity(PrlIdentityPtr const& identity)
{
    // The map is keyed by the normal form alone. Searching with the raw identity could miss an
    // existing entry and create a second user for the same person.
    PrlIdentityPtr const normalized = identity ? identity->normalizedIdentity() : nullptr;
    if (!normalized)
        return nullptr;
    std::lock_guard lock(m_lock);
    // The subscript adds an unmarked entry when there is none, so looking up a stranger registers
    // them without making them a friend. Search and creation share one lock, so two threads asking
    // at once get the same object. The user is built with the lock held and its construction must
    // not call back into the map.
    PrlUserPtr& user = m_users[normalized].user;
    if (!user)
        user = PrlUser::initWithIdentity(normalized);
    return user;
}

PrlUserPtr PrlUserController::userWithKALOIdentity(KALOIdentity const* identity)
{
    if (!identity)
        return nullptr;
    NyxSharedPtr<NyxString const> const name = identity->username();
    // The key only borrows the characters of the name, so name has to stay alive until the search
    // is over.
    NormalUserID const key{name ? name->utf8View() : std::string_view(), identity->cloud()};
    // The direct search is valid only for a name already in normal form, because hash and
    // comparison work on the characters as they stand. Other names, and users not yet known, take
    // the slower way below, which normalises and registers.
    if (PrlIdentity::isNormalUserID(key.userID, key.cloudType)) {
        std::lock_guard lock(m_lock);
        if (auto const it = m_users.find(key); it != m_users.end() && it->second.user)
            return it->second.user;
    }
    return userWithIdentity(PrlIdentity::identityWithKALOIdentity(NyxSharedPtr<KALOIdentity const>(identity)));
}

PrlUserPtr PrlUserController::userWithID(QString const& userID, int cloudType)
{
    return userWithIdentity(PrlIdentity::identityWithUserID(userID, cloudType));
}

PrlUserPtr PrlUserController::friendWithIdentity(PrlIdentityPtr const& identity) const
{
    PrlIdentityPtr const normalized = identity ? identity->normalizedIdentity() : nullptr;
    if (!normalized)
        return nullptr;
    std::lock_guard lock(m_lock);
    // Uses find and not the subscript, so asking about a friend adds no entry. A known user who is
    // not marked gives null, just like an unknown one.
    auto const it = m_users.find(normalized);
    return it == m_users.end() || !it->second.onFriendList ? nullptr : it->second.user;
}

PrlUserPtr PrlUserController::friendWithID(QString const& userID, int cloudType) const
{
    return friendWithIdentity(PrlIdentity::identityWithUserID(userID, cloudType));
}

bool PrlUserController::containsFriend(PrlUserPtr const& user) const
{
    if (!user)
        return false;
    std::lock_guard lock(m_lock);
    // Membership goes by identity, not by pointer: a different PrlUser object with an equal
    // identity also counts as the friend.
    auto const it = m_users.find(user->identity());
    return it != m_users.end() && it->second.onFriendList;
}

QList<PrlUserPtr> PrlUserController::allFriends() const
{
    QList<PrlUserPtr> friends;
    std::lock_guard lock(m_lock);
    for (auto const& [identity, entry] : m_users)
        if (entry.onFriendList)
            friends.append(entry.user);
    return friends;
}

void PrlUserController::addFriend(PrlUserPtr const& user)
{
    if (!user)
        return;
    // The user object is changed before the lock is taken, which keeps the calls into the user and
    // the arbitrator outside it. Nothing is announced here; that is left to the caller.
    user->setIsFriend(true);
    if (m_displayImageArbitrator)
        user->setDisplayImage(m_displayImageArbitrator->cachedDisplayImageForIdentity(user->identity()));
    std::lock_guard lock(m_lock);
    // Replaces the whole entry, so from now on look-ups return this object even if another one was
    // registered under the same identity.
    m_users[user->identity()] = {user, true};
}

void PrlUserController::removeFriend(PrlUserPtr const& user)
{
    if (!user)
        return;
    {
        std::lock_guard lock(m_lock);
        // Only the mark is cleared. The entry stays, so later look-ups still return the same
        // object to whoever holds it.
        if (auto const it = m_users.find(user->identity()); it != m_users.end())
            it->second.onFriendList = false;
    }
    user->setIsFriend(false);
    user->setIsOnline(false);
    user->setStatus(PrlStatus());
}

void PrlUserController::clearFriends()
{
    // Groups that are not editable keep their members here.
    for (PrlFriendGroupPtr const& group : std::as_const(m_groups))
        if (group->isEditable())
            group->removeAllUsers();
    // The friends are copied before the marks are cleared, since allFriends would find none
    // afterwards. The copy also lets the users be told without holding the lock.
    QList<PrlUserPtr> const friends = allFriends();
    {
        std::lock_guard lock(m_lock);
        for (auto& [identity, entry] : m_users)
            entry.onFriendList = false;
    }
    for (PrlUserPtr const& user : friends)
        user->setIsFriend(false);
    selfSendNotification(kUC_FriendDataChanged);
}

void PrlUserController::resetFriendsStatuses()
{
    for (PrlUserPtr const& user : allFriends())
        user->setIsOnline(false);
    selfSendNotification(kUC_FriendDataChanged);
}

void PrlUserController::updateInformation(QVariantMap const& info, PrlUserPtr const& user)
{
    if (!user)
        return;
    // The keys are applied in a deliberate order: "is_online" and "device_type" come before
    // "avatar_show_in_list", because updatePicture reads both from the user when it decides
    // whether to fetch a picture.
    ifPresent(info, u"away_status"_s, [&](QVariant const& value) {
        int const code = int(PrlPreferences::integerValue(value));
        // For any other code the message and link keys of the record are not read.
        if (code != PrlStatus::Custom) {
            user->setStatus(PrlStatus::statusWithCode(code));
            return;
        }
        PrlStatus status = PrlStatus::customStatusWithDndFlag(int(PrlPreferences::integerValue(info.value(u"custom_DND"_s))),
                                                              info.value(u"away_message"_s).toString(),
                                                              int(PrlPreferences::integerValue(info.value(u"custom_status_linktype"_s))));
        ifPresent(info, u"custom_status_linkdata"_s, [&](QVariant const& data) { status.setLinkData(data.toString()); });
        user->setStatus(status);
    });
    ifPresent(info, u"is_online"_s, [&](QVariant const& v) { user->setIsOnline(PrlPreferences::flagValue(v)); });
    ifPresent(info, u"is_unauth"_s, [&](QVariant const& v) { user->setIsUnauth(PrlPreferences::flagValue(v)); });
    ifPresent(info, u"idle_start_date"_s, [&](QVariant const& v) {
        // A value of another type is ignored and the earlier idle date stays.
        if (v.typeId() == QMetaType::QDateTime)
            user->setIdleStartDate(v.toDateTime());
    });
    ifPresent(info, u"capability_matrix"_s, [&](QVariant const& v) { user->setCapabilityMatrix(v.toULongLong()); });
    ifPresent(info, u"device_type"_s, [&](QVariant const& v) { user->setDeviceType(int(PrlPreferences::integerValue(v))); });
    ifPresent(info, u"avatar_show_in_list"_s, [&](QVariant const& v) {
        int const mode = int(PrlPreferences::integerValue(v));
        user->setUserImageDisplayMode(mode);
        updatePicture(info, user, mode);
    });
    // Only the presence of the key counts; its value is not read. This runs before the friend test
    // below, so a user who has just taken a friend's place is announced as a friend.
    if (info.contains(u"branding_id"_s))
        replaceBrandedFriend(user);
    if (containsFriend(user))
        selfSendNotification(kUC_FriendDataChanged, user);
}

void PrlUserController::updateUserInfoFromAddressBook(PrlAddressBook& book)
{
    // A copy of the links, so dropping one through the preferences inside the loop does not
    // disturb the iteration.
    QList<std::pair<PrlIdentityPtr, QString>> const links = m_preferences.addressBookIDs();
    QList<PrlAddressBook::Person> const people = book.people();
    std::vector<PrlUserPtr> named;
    named.reserve(size_t(people.size()));
    // Each card can give up to two users, one for each of its two IDs on networks 0 and 2. Empty
    // IDs and phone numbers are passed over.
    for (PrlAddressBook::Person const& person : people)
        for (auto const& [userID, cloudType] : {std::pair{person.orvaneID, 0}, std::pair{person.msnID, 2}}) {
            PrlIdentityPtr const identity = userID.isEmpty() ? nullptr : PrlIdentity::identityWithUserID(userID, cloudType);
            if (!identity || identity->isPhoneNumber())
                continue;
            if (PrlUserPtr const user = userWithIdentity(identity)) {
                named.push_back(user);
                // A link is dropped only when it belongs to this user and its record is gone from
                // the book; a link to an existing record stays.
                for (auto const& [linked, recordID] : links)
                    if (linked->isEqual(*user->identity()) && !book.hasRecord(recordID))
                        m_preferences.setAddressBookID(std::nullopt, user);
            }
        }
    auto const update = [&book](PrlUser& user) {
        user.setPrettyName(book.displayNameWithUser(user));
        user.setMobileUser(book.mobileUserWithUser(user));
    };
    // Two cards can name the same user, so named may hold duplicates; the set lets each user be
    // worked out once. The raw pointers stay valid because named, and later m_addressBookUsers,
    // owns the users.
    std::unordered_set<PrlUser const*> stillNamed;
    stillNamed.reserve(named.size());
    for (PrlUserPtr const& user : named)
        if (stillNamed.insert(user.get()).second)
            update(*user);
    // Covers users named last time but not now. If the last run named A and B and this one names B
    // and C, the loop above updates B and C, and this one updates A. The old list must therefore
    // be replaced only afterwards.
    for (PrlUserPtr const& user : m_addressBookUsers)
        if (!stillNamed.count(user.get()))
            update(*user);
    m_addressBookUsers = std::move(named);
    selfSendNotification(kUC_FriendDataChanged, nullptr, {{kUC_FriendDataChangeInfo, kNamesChanged}});
}

// 1 the avatar of "avatar_hash", 2 the picture of "icon_checksum" (cached or asked for), else
// none unless the contact prefers its card's picture or is an online computer user with a
// picture. The picture announcement is never held back; a fetched picture is announced as it
// arrives.
void PrlUserController::updatePicture(QVariantMap const& info, PrlUserPtr const& user, int mode)
{
    PrlDisplayImageArbitrator* const images = m_displayImageArbitrator;
    if (!images)
        return;
    auto const announce = [&user] {
        // Posts directly to the centre and not through selfSendNotification, so
        // setSendNotifications(false) has no effect on it.
        appframe::NotificationCenter::defaultCenter().post(kUC_FriendIconChanged, QVariant::fromValue(user));
    };
    QByteArray const checksum = info.value(u"icon_checksum"_s).toByteArray();
    if (mode == 1) {
        QString const hash = info.value(u"avatar_hash"_s).toString();
        auto const avatar = std::dynamic_pointer_cast<PrlDisplayImageAvatar>(
            hash.isEmpty() ? nullptr : images->displayImageAvatarWithHash(hash, user->identity()));
        // Without an avatar of the right type the user keeps the present picture and nothing is
        // announced.
        if (!avatar)
            return;
        if (QString const zoom = info.value(u"avatar_zoom"_s).toString(); !zoom.isEmpty())
            avatar->setZoom(zoom);
        if (QString const mood = info.value(u"avatar_mood"_s).toString(); !mood.isEmpty())
            avatar->setMood(mood);
        user->setDisplayImage(avatar);
        announce();
        return;
    }
    // The cached picture of the checksum is announced here; a fetched one when it arrives.
    auto const cachedOrFetched = [&] {
        if (PrlDisplayImagePtr const cached = images->cachedDisplayImageForChecksum(checksum)) {
            user->setDisplayImage(cached);
            return true;
        }
        // The result is false because the picture has only been asked for; the caller uses this to
        // leave out the announcement in mode 2.
        user->setDisplayImage(images->fetchDisplayImageWithChecksum({}, user->identity()));
        return false;
    };
    if (mode == 2) {
        if (cachedOrFetched())
            announce();
        return;
    }
    if (user->preferAddressBookImage())
        return;
    user->setDisplayImage(nullptr);
    // The order of the conditions matters: cachedOrFetched may start a fetch, so it is tested last
    // and runs only for another person who is online, has device type 0 and sent a checksum. The
    // display mode becomes 2 only when the picture was already cached.
    if (!user->isSelf() && user->isOnline() && user->deviceType() == 0 && !checksum.isEmpty() && cachedOrFetched())
        user->setUserImageDisplayMode(2);
    // Announced even when no picture was found, because the old one was removed above and views
    // have to drop it.
    announce();
}

// A branded partner's user stands in for the friend of the same user ID on the service's own
// network. When the updated user is that very friend the maps stay as they are.
void PrlUserController::replaceBrandedFriend(PrlUserPtr const& user)
{
    PrlUserPtr const own = userWithID(user->userID(), 0);
    if (!own || own == user || !containsFriend(own))
        return;
    // The groups must be changed while the old friend is still marked, since groupsForFriend
    // returns nothing for someone who is not a friend. The list is a separate copy of the group
    // pointers.
    for (PrlFriendGroupPtr const& group : groupsForFriend(own)) {
        group->removeUser(own);
        group->addUser(user);
    }
    {
        // The lock is released at the end of this block because addFriend takes it again. The
        // entry is erased rather than unmarked, so the old object is no longer found; own keeps it
        // alive until the method returns.
        std::lock_guard lock(m_lock);
        m_users.erase(own->identity());
    }
    addFriend(user);
}

// ---- menus

std::unique_ptr<appframe::Menu> PrlUserController::menuForUser(PrlUserPtr const& user, appframe::MenuValidation* sender) const
{
    return PrlContactMenus(PrlAppUser::currentAppUser()).menuForUser(user, sender);
}

std::unique_ptr<appframe::Menu> PrlUserController::phonesMenuForUser(PrlUserPtr const& user) const
{
    return PrlContactMenus(PrlAppUser::currentAppUser()).phonesMenuForUser(user);
}

// ---- sign-out

void PrlUserController::clearAll()
{
    // Swapping the map into a local leaves the registry empty at once, and other threads wait only
    // for the swap.
    UserMap dropped;
    {
        std::lock_guard lock(m_lock);
        dropped.swap(m_users);
    }
    // Outside the lock: a user clearing its discussions may look users up again.
    for (auto const& [identity, entry] : dropped)
        entry.user->clearDiscussions();
    dropped.clear();
    m_groups.clear();
    m_visibleList.clear();
    m_invisibleList.clear();
    // Open conversations still hold these user objects. Registering the same objects again, after
    // the map was emptied, makes later look-ups return them instead of creating a second user for
    // the same identity. Their new entries are unmarked, so they are no longer friends.
    if (m_conversationPeers)
        for (PrlUserPtr const& peer : m_conversationPeers())
            if (peer) {
                peer->setStatus(PrlStatus::statusWithCode(PrlStatus::Offline));
                peer->setIsOnline(false);
                registerUser(peer);
            }
    selfSendNotification(kUC_FriendDataChanged);
}

void PrlUserController::registerUser(PrlUserPtr const& user)
{
    std::lock_guard lock(m_lock);
    // Sets only the user and leaves an existing friend mark as it is, unlike addFriend, which
    // replaces the entry. The user must not be null.
    m_users[user->identity()].user = user;
}

void PrlUserController::loadLocalDataForUser(PrlUserPtr const&)
{
    clearAll();
}

// ---- announcements

void PrlUserController::selfSendNotification(QString const& name, PrlUserPtr const& user, QVariantMap const& userInfo)
{
    if (!m_sendNotifications) {
        // Name, user and information are not kept, only the fact that something changed. Five held
        // announcements therefore end as a single general one without a user.
        m_hasQueuedNotifications = true;
        return;
    }
    center().post(name, user ? QVariant::fromValue(user) : QVariant(), userInfo);
}

void PrlUserController::setSendNotifications(bool send)
{
    bool const resumed = send && !m_sendNotifications;
    // Both flags are updated before the post, so an observer that causes a new announcement in
    // reply has it sent at once and not held again.
    m_sendNotifications = send;
    if (resumed && m_hasQueuedNotifications) {
        m_hasQueuedNotifications = false;
        center().post(kUC_FriendDataChanged);
    }
}

// ---- friend groups and display order

PrlFriendGroupPtr PrlUserController::friendGroupWithName(QString const& name)
{
    // The ID is derived from the name and is the key of the map, so asking twice for one name
    // gives the same group. Only a newly made group is announced.
    QString const groupID = PrlFriendGroup::idForGroupWithName(name);
    if (PrlFriendGroupPtr const existing = m_groups.value(groupID))
        return existing;
    auto const group = std::make_shared<PrlFriendGroup>(m_preferences);
    group->setDisplayName(name);
    // The preferences store the collapsed state, the group its opposite.
    group->setExpanded(!m_preferences.groupCollapsed(groupID));
    m_groups.insert(groupID, group);
    selfSendNotification(kUC_FriendDataChanged);
    return group;
}

void PrlUserController::removeGroup(QString const& groupID)
{
    m_groups.remove(groupID);
    selfSendNotification(kUC_FriendDataChanged);
}

QString PrlUserController::renameFriendGroup(QString const& oldID, QString const& newName)
{
    // The group is taken out before the new ID is looked up. If the new name leads to the same ID,
    // the search below then finds nothing and the group is put back under its new display name;
    // otherwise it would be merged into itself.
    PrlFriendGroupPtr const group = m_groups.take(oldID);
    if (!group)
        return friendGroupWithName(newName)->uniqueID();
    QString const newID = PrlFriendGroup::idForGroupWithName(newName);
    if (PrlFriendGroupPtr const existing = m_groups.value(newID)) {
        // The members move to the group that already has the name, and the renamed group is not
        // put back into the map.
        for (PrlUserPtr const& member : group->members())
            existing->addUser(member);
        return newID;
    }
    group->setDisplayName(newName);
    m_groups.insert(newID, group);
    return newID;
}

void PrlUserController::addDynamicGroup(PrlFriendGroupPtr const& group)
{
    if (group)
        m_groups.insert(group->uniqueID(), group);
}

QList<PrlFriendGroupPtr> PrlUserController::groupsForFriend(PrlUserPtr const& user) const
{
    QList<PrlFriendGroupPtr> groups;
    // Someone who is not a friend gets an empty list, even if a group contains them.
    if (containsFriend(user))
        for (PrlFriendGroupPtr const& group : m_groups)
            if (group->containsUser(user))
                groups.append(group);
    return groups;
}

QList<PrlFriendGroupPtr> PrlUserController::allGroups() const
{
    QList<PrlFriendGroupPtr> groups = m_groups.values();
    QStringList const order = m_preferences.groupOrder();
    auto const position = [&](PrlFriendGroupPtr const& group) {
        qsizetype const index = order.indexOf(group->uniqueID());
        // A group missing from the stored order gets the position after the last one. With the
        // order A, B and the groups A, B, X the positions are 0, 1 and 2, so X comes last.
        return index < 0 ? order.size() : index;
    };
    std::ranges::stable_sort(groups, [&](PrlFriendGroupPtr const& a, PrlFriendGroupPtr const& b) {
        qsizetype const pa = position(a), pb = position(b);
        if (pa != pb)
            return pa < pb;
        // Names decide only between two groups without a place. For equal placed positions the
        // result is false, as a strict ordering requires.
        return pa == order.size() && a->caseInsensitiveCompare(*b) < 0;
    });
    return groups;
}

QList<PrlFriendGroupPtr> PrlUserController::editableGroups() const
{
    QList<PrlFriendGroupPtr> groups;
    for (PrlFriendGroupPtr const& group : m_groups)
        if (group->isEditable())
            groups.append(group);
    // Sorted by name alone; the stored group order is not used here.
    std::ranges::stable_sort(groups, [](PrlFriendGroupPtr const& a, PrlFriendGroupPtr const& b) { return a->caseInsensitiveCompare(*b) < 0; });
    return groups;
}

void PrlUserController::setGroupOrder(QList<PrlFriendGroupPtr> const& groups)
{
    QStringList order;
    for (PrlFriendGroupPtr const& group : groups)
        if (group)
            order.append(group->uniqueID());
    m_preferences.setGroupOrder(order);
}

// While groups are hidden an unchanged value changes nothing; while they are shown the settings
// reach every group even when the value stayed.
template <typename T>
void PrlUserController::changeDisplaySetting(T& field, T value)
{
    if (!m_showGroups && value == field)
        return;
    // The value is stored even while groups are hidden. displayList reads it directly then, and
    // setShowGroups passes it to the groups when they are shown again.
    field = value;
    if (m_showGroups)
        propagateDisplaySettingsToGroups();
}

void PrlUserController::setDisplayOrder(int order) { changeDisplaySetting(m_displayOrder, order); }
void PrlUserController::setShowOfflineFriends(bool show) { changeDisplaySetting(m_showOfflineUsers, show); }

void PrlUserController::setShowGroups(bool show)
{
    if (show == m_showGroups)
        return;
    m_showGroups = show;
    propagateDisplaySettingsToGroups();
}

void PrlUserController::propagateDisplaySettingsToGroups()
{
    for (PrlFriendGroupPtr const& group : std::as_const(m_groups)) {
        group->setDisplayOrder(m_displayOrder);
        group->setShowOfflineUsers(m_showOfflineUsers);
    }
}

QList<PrlUserController::DisplayEntry> PrlUserController::displayList() const
{
    QList<DisplayEntry> entries;
    if (m_showGroups) {
        for (PrlFriendGroupPtr const& group : m_groups) {
            entries.append(group);
            // The group itself applies order and offline filter here, using the settings
            // propagated to it. A user in two groups appears once under each.
            for (PrlUserPtr const& member : group->membersForDisplay())
                entries.append(member);
        }
    } else {
        // Without groups the filter and the sorting are done here. allFriends follows the order of
        // a hash map, so the sequence comes from the comparison alone.
        QList<PrlUserPtr> friends = allFriends();
        if (!m_showOfflineUsers)
            friends.removeIf([](PrlUserPtr const& user) { return !user->isOnline(); });
        std::ranges::stable_sort(friends, [this](PrlUserPtr const& a, PrlUserPtr const& b) {
            return (m_displayOrder == PrlFriendGroup::ByName ? a->nameCompare(*b) : a->statusAndNameCompare(*b)) < 0;
        });
        for (PrlUserPtr const& user : friends)
            entries.append(user);
    }
    return entries;
}

// ---- visible-to and invisible-to lists

bool PrlUserController::listContains(QList<PrlUserPtr> const& list, PrlUser const& user)
{
    // Entries are dereferenced without a test, which relies on the lists never holding null; both
    // ways of filling them leave null users out.
    return std::ranges::any_of(list, [&](PrlUserPtr const& entry) { return entry->isEqual(user); });
}

int PrlUserController::stealthFlag(PrlUser const& user) const
{
    // The visible-to list is checked first, so a user who is on both lists counts as 1. That can
    // happen because replaceStealthList does not look at the other list.
    return listContains(m_visibleList, user) ? 1 : (listContains(m_invisibleList, user) ? 2 : 0);
}

void PrlUserController::announceListMember(PrlUserPtr const& user, QString const& listChanged)
{
    if (containsFriend(user))
        selfSendNotification(kUC_FriendDataChanged, user);
    selfSendNotification(listChanged);
}

void PrlUserController::addToStealthList(QList<PrlUserPtr>& list, PrlUserPtr const& user, QString const& listChanged)
{
    // A user on either list is refused, not just one on this list, so single additions do not put
    // anyone on both.
    if (!user || stealthFlag(user) != 0)
        return;
    list.append(user);
    announceListMember(user, listChanged);
}

void PrlUserController::removeFromStealthList(QList<PrlUserPtr>& list, PrlUserPtr const& user, QString const& listChanged)
{
    if (!listContains(list, user))
        return;
    // Removes every equal entry, because a list set as a whole may contain a user more than once.
    list.removeIf([&](PrlUserPtr const& entry) { return entry->isEqual(*user); });
    announceListMember(user, listChanged);
}

void PrlUserController::replaceStealthList(QList<PrlUserPtr>& list, QList<PrlUserPtr> const& users, QString const& listChanged)
{
    list.clear();
    for (PrlUserPtr const& user : users)
        if (user)
            list.append(user);
    // The whole list changed, so this is announced without naming a user; friends who left the
    // list are affected as well as those who joined.
    selfSendNotification(kUC_FriendDataChanged);
    selfSendNotification(listChanged);
}

void PrlUserController::updateStealthFlag(int flag, QList<PrlUserPtr> const& users)
{
    if (flag < 0 || flag > 2)
        return;
    PrlServiceRequests::Users addInvisible, addVisible, removeInvisible, removeVisible;
    for (PrlUserPtr const& user : users) {
        // The overload for pointers returns 0 for null, so it may be called before the null test.
        // From 1 to 2 a user goes into both removeVisible and addInvisible; from 2 to 0 only into
        // removeInvisible. The local lists are not touched here.
        int const current = stealthFlag(user);
        if (!user || current == flag)
            continue;
        if (current == 1)
            removeVisible.append(user);
        if (current == 2)
            removeInvisible.append(user);
        if (flag == 1)
            addVisible.append(user);
        if (flag == 2)
            addInvisible.append(user);
    }
    PrlServiceRequests* const service = PrlServiceRequests::shared();
    if (!service)
        return;
    PrlUserPtr const identity = PrlAppUser::currentAppUser().currentUser();
    // Users are collected first so that each kind of change is one request for all of them, and an
    // empty kind sends none.
    if (!addInvisible.isEmpty())
        service->addUsersToInvisibleList(addInvisible, identity);
    if (!addVisible.isEmpty())
        service->addUsersToVisibleList(addVisible, identity);
    if (!removeInvisible.isEmpty())
        service->removeUsersFromInvisibleList(removeInvisible, identity);
    if (!removeVisible.isEmpty())
        service->removeUsersFromVisibleList(removeVisible, identity);
}
