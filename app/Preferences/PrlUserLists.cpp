// The per-user collections of the store: recent searches, chat rooms and statuses, user lists,
// hidden display images and the links to Address Book records.

#include <algorithm>

#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"

namespace {

constexpr qsizetype kMaxChatRooms = 10;
constexpr qsizetype kMaxCustomStatuses = 5;

} // namespace

// Appends the user as the newest entry, at the end. One already listed, judged by isEqual, leaves
// the list untouched, so a repeated search does not move up.
void PrlPreferences::addRecentUserSearch(PrlUserPtr const& user)
{
    if (!user)
        return;
    QList<PrlUserPtr> searches = recentUserSearches();
    if (std::ranges::any_of(searches, [&](PrlUserPtr const& entry) { return entry->isEqual(*user); }))
        return;
    searches.append(user);
    // The oldest entries are at the front, so the surplus is cut from there: 12 entries with a
    // limit of 10 lose the first two.
    qsizetype const max = maxRecentUserSearches();
    if (searches.size() > max)
        searches.remove(0, searches.size() - max);
    setRecentUserSearches(searches);
}

void PrlPreferences::setLastChatRooms(std::optional<QStringList> const& rooms)
{
    setObject(rooms ? QVariant(*rooms) : QVariant(), kPrlPrefKey_LastChatRooms, appUserDomain());
}

// Keeps the newest room first. Removing the name before prepending it moves a known room to the
// front instead of listing it twice.
void PrlPreferences::addLastChatRoom(QString const& room)
{
    QStringList rooms = lastChatRooms();
    rooms.removeAll(room);
    rooms.prepend(room);
    // An eleventh room pushes out the last one, and its stored identity goes with it, so the
    // identity map does not gather rooms that have left the list.
    if (rooms.size() > kMaxChatRooms) {
        QString const oldest = rooms.last();
        rooms.removeAll(oldest);
        removeLastChatRoomIdentities(oldest);
    }
    setLastChatRooms(rooms);
}

// Entries that are not strings or give no user are skipped. The methods that change a single room
// write this filtered map back, so such entries leave the store then.
QMap<QString, PrlUserPtr> PrlPreferences::lastChatRoomIdentities()
{
    QMap<QString, PrlUserPtr> identities;
    QVariantMap const stored = mapValue(objectForKey(kPrlPrefKey_LastChatRoomIdentities));
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (it.value().typeId() == QMetaType::QString)
            if (PrlUserPtr const user = PrlUser::userWithIdentity(PrlIdentity::initWithString(it.value().toString())))
                identities.insert(it.key(), user);
    return identities;
}

void PrlPreferences::setLastChatRoomIdentities(std::optional<QMap<QString, PrlUserPtr>> const& identities)
{
    if (!identities) {
        setObject({}, kPrlPrefKey_LastChatRoomIdentities, appUserDomain());
        return;
    }
    QVariantMap stored;
    // A null user is left out, so calling setLastChatRoom with a null identity ends up removing
    // that room's entry.
    for (auto it = identities->begin(); it != identities->end(); ++it)
        if (it.value())
            stored.insert(it.key(), keyForUser(it.value()));
    setObject(stored, kPrlPrefKey_LastChatRoomIdentities, appUserDomain());
}

void PrlPreferences::setLastChatRoom(QString const& room, PrlUserPtr const& identity)
{
    QMap<QString, PrlUserPtr> identities = lastChatRoomIdentities();
    identities.insert(room, identity);
    setLastChatRoomIdentities(identities);
}

void PrlPreferences::removeLastChatRoomIdentities(QString const& room)
{
    QMap<QString, PrlUserPtr> identities = lastChatRoomIdentities();
    identities.remove(room);
    setLastChatRoomIdentities(identities);
}

// Falls back to the current user when nothing is stored or the stored identity gives no user.
PrlUserPtr PrlPreferences::lastChatProfile()
{
    QString const stored = stringForKey(kPrlPrefKey_LastChatProfile);
    PrlUserPtr const user = stored.isEmpty() ? nullptr : PrlUser::userWithIdentity(PrlIdentity::initWithString(stored));
    return user ? user : PrlAppUser::currentAppUser().currentUser();
}

// Newest last, the reverse of the chat rooms. Adding b to a, b, c gives a, c, b; a sixth distinct
// status drops the first.
void PrlPreferences::addRecentCustomStatusStorageString(QString const& storage)
{
    QStringList statuses = recentCustomStatusStorageStrings();
    statuses.removeAll(storage);
    statuses.append(storage);
    while (statuses.size() > kMaxCustomStatuses)
        statuses.removeFirst();
    setObject(statuses, kPrlPrefKey_CustomStatusList, appUserDomain());
}

void PrlPreferences::setLastStatusString(QString const& storage)
{
    setObject(storage, kPrlPrefKey_LastStatus, appUserDomain());
}

// The store lists the identities whose images are off, so one not listed, or a null one, counts as
// enabled.
bool PrlPreferences::enableDisplayImagesForIdentity(PrlIdentityPtr const& identity)
{
    return !identity || !textList(arrayForKey(kPrlPrefKey_DisableDisplayImageIdentities)).contains(identity->stringValue());
}

void PrlPreferences::setEnableDisplayImages(bool enable, PrlIdentityPtr const& identity)
{
    if (!identity)
        return;
    QVariantList const stored = arrayForKey(kPrlPrefKey_DisableDisplayImageIdentities);
    QStringList identities = textList(stored);
    QString const text = identity->stringValue();
    if (enable)
        identities.removeAll(text);
    else if (!identities.contains(text))
        identities.append(text);
    // A request that changes nothing leaves the sizes equal and skips the write: enabling an
    // identity that is not listed, for example.
    if (identities.size() != stored.size())
        setDisableDisplayImageIdentities(identities);
}

QList<std::pair<PrlIdentityPtr, QString>> PrlPreferences::addressBookIDs()
{
    QList<std::pair<PrlIdentityPtr, QString>> ids;
    QVariantMap const stored = mapValue(objectForKey(kPrlPrefKey_AddressBookIDs));
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (PrlIdentityPtr const identity = PrlIdentity::initWithString(it.key()); identity && it.value().typeId() == QMetaType::QString)
            ids.append({identity, it.value().toString()});
    return ids;
}

void PrlPreferences::setAddressBookIDs(QList<std::pair<PrlIdentityPtr, QString>> const& ids)
{
    QVariantMap stored;
    for (auto const& [identity, recordID] : ids)
        if (identity)
            stored.insert(identity->stringValue(), recordID);
    setObject(stored, kPrlPrefKey_AddressBookIDs, appUserDomain());
}

std::optional<QString> PrlPreferences::addressBookIDForUser(PrlUser const& user)
{
    if (!user.isOrvane())
        return std::nullopt;
    for (auto const& [identity, recordID] : addressBookIDs())
        if (identity->isEqual(*user.identity()))
            return recordID;
    return std::nullopt;
}

// Drops the user's old link before adding the new one, so the identity keeps a single record;
// without a recordID this just unlinks the user.
void PrlPreferences::setAddressBookID(std::optional<QString> const& recordID, PrlUserPtr const& user)
{
    if (!user)
        return;
    QList<std::pair<PrlIdentityPtr, QString>> ids = addressBookIDs();
    ids.removeIf([&](auto const& entry) { return entry.first->isEqual(*user->identity()); });
    if (recordID)
        ids.append({user->identity(), *recordID});
    setAddressBookIDs(ids);
}

// Stores false as an explicit entry rather than removing the record; the other records' flags are
// read and written back with it.
void PrlPreferences::setUseAddressBookPicture(bool use, QString const& recordID)
{
    QVariantMap flags = useAddressBookPictures();
    flags.insert(recordID, use);
    setUseAddressBookPictures(flags);
}
