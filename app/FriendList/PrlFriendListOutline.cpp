/*
 * Turns the controller's flat display list into the two-level rows of an outline view and answers
 * the view's questions about them. Refreshing takes two steps: readDisplayList builds the new rows
 * beside the current ones and tells whether they differ, then applyDisplayList makes them current
 * and rebuilds the lookups derived from them. Until the second step the data-source methods still
 * answer from the old rows. Items travel as variants holding a group or user pointer, and are
 * matched by that pointer rather than by content. Keys for saved state and drags are derived from
 * the same rows.
 */
#include "app/FriendList/PrlFriendListOutline.h"

#include "platform/appframe/Constants.h"
#include "platform/appframe/Pasteboard.h"

#include <algorithm>

QString const PrlFriendListGroupPboardType APPFRAME_CONSTANT = QStringLiteral("PrlFriendListGroupPboardType");
QString const PrlFriendListBuddiesPboardType APPFRAME_CONSTANT = QStringLiteral("PrlFriendListBuddiesPboardType");
QString const PrlFriendListOutline::nameColumn APPFRAME_CONSTANT = QStringLiteral("name");
QString const PrlFriendListOutline::statusColumn APPFRAME_CONSTANT = QStringLiteral("status");

namespace {

// Null when the item holds anything but a group; the methods below rely on this to tell groups
// from friends.
PrlFriendGroupPtr asGroup(QVariant const& item)
{
    return item.value<PrlFriendGroupPtr>();
}

PrlUserPtr asUser(QVariant const& item)
{
    return item.value<PrlUserPtr>();
}

// The user a row holds, without a copy of its pointer; null for a group.
PrlUser const* userIn(QVariant const& item)
{
    // Points into the variant's own storage and takes no reference, so the result is good only
    // while something else keeps the user alive.
    return item.metaType() == QMetaType::fromType<PrlUserPtr>() ? static_cast<PrlUserPtr const*>(item.constData())->get() : nullptr;
}

} // namespace

PrlFriendListOutline::PrlFriendListOutline(PrlUserController& users) : m_users(users)
{
    appframe::registerItemClass<PrlFriendGroup>();
    appframe::registerItemClass<PrlUser>();
    refresh();
}

bool PrlFriendListOutline::readDisplayList()
{
    QList<Row> rows;
    for (PrlUserController::DisplayEntry const& entry : m_users.displayList()) {
        // A user goes under the latest group, and stands at the top level only before the first
        // one: entries A, G, B, C, H become the rows A, G with B and C, and H without children.
        if (auto const* group = std::get_if<PrlFriendGroupPtr>(&entry))
            rows.append({QVariant::fromValue(*group), {}});
        else if (PrlUserPtr const& user = std::get<PrlUserPtr>(entry); !rows.isEmpty() && asGroup(rows.last().item))
            rows.last().children.append(QVariant::fromValue(user));
        else
            rows.append({QVariant::fromValue(user), {}});
    }
    // Only possible once the whole list is read, since a group's members follow it. Top-level
    // friends have no children either, hence the check for a group.
    if (!m_showEmptyGroups)
        rows.removeIf([](Row const& row) { return asGroup(row.item) && row.children.isEmpty(); });
    for (Row& row : rows)
        row.children.squeeze();  // held until the next read: without the room that appending left
    // Compares pointers, so a friend whose name or status changed still counts as the same row;
    // only added, removed, moved or replaced items make the lists differ.
    auto const same = [](QVariant const& a, QVariant const& b) {
        return a.constData() && b.constData() && a.metaType() == b.metaType() &&
               (asGroup(a) ? asGroup(a) == asGroup(b) : asUser(a) == asUser(b));
    };
    auto const sameList = [&](QVariantList const& a, QVariantList const& b) {
        return std::ranges::equal(a, b, same);
    };
    bool const changed = !std::ranges::equal(m_rows, rows, [&](Row const& a, Row const& b) {
        return same(a.item, b.item) && sameList(a.children, b.children);
    });
    // Kept even when nothing changed, so a later applyDisplayList takes the rows of the latest
    // read.
    m_next = std::move(rows);
    return changed;
}

void PrlFriendListOutline::applyDisplayList()
{
    m_rows = m_next;
    m_topItems.clear();
    // One entry for each group a friend is shown in: with the rows A, G (B, C) and H (B), B gets
    // the entries 1 and 2. A, at the top level, gets none.
    m_groupRowsOfUser.clear();
    for (qsizetype at = 0; at < m_rows.size(); ++at) {
        Row const& row = m_rows[at];
        m_topItems.append(row.item);
        for (QVariant const& member : row.children)
            m_groupRowsOfUser.emplace_back(userIn(member), at);
    }
    // showsUserInPlace does a binary search by user pointer and needs this order. The raw pointers
    // stay valid because m_rows holds the users, so both must be rebuilt together.
    std::ranges::sort(m_groupRowsOfUser);
    m_groupRowsOfUser.shrink_to_fit();
}

// The rows that show the user are its groups' (a friend hidden or at the top level asks for a
// full read); each must show the members it would show now, in the same order.
bool PrlFriendListOutline::showsUserInPlace(PrlUserPtr const& user) const
{
    struct ByUser {
        bool operator()(GroupRow const& place, PrlUser const* user) const { return place.first < user; }
        bool operator()(PrlUser const* user, GroupRow const& place) const { return user < place.first; }
    };
    // An empty range means no group shows the user, which answers false.
    auto const [first, last] = std::equal_range(m_groupRowsOfUser.begin(), m_groupRowsOfUser.end(), user.get(), ByUser{});
    return first != last && std::all_of(first, last, [this](GroupRow const& place) {
        Row const& row = m_rows[place.second];
        // Asks the group afresh: if it showed B, C and a change of C now sorts it first, the order
        // C, B no longer matches and the answer is false.
        QList<PrlUserPtr> const members = asGroup(row.item)->membersForDisplay();
        return std::ranges::equal(members, row.children,
                                  [](PrlUserPtr const& member, QVariant const& child) { return userIn(child) == member.get(); });
    });
}

QList<PrlFriendGroupPtr> PrlFriendListOutline::groups() const
{
    QList<PrlFriendGroupPtr> groups;
    for (Row const& row : m_rows)
        if (PrlFriendGroupPtr const group = asGroup(row.item))
            groups.append(group);
    return groups;
}

// Finds the first group in row order that shows the user, so a friend in several groups yields the
// topmost one; null for a friend at the top level or not shown.
PrlFriendGroupPtr PrlFriendListOutline::groupOf(PrlUserPtr const& user) const
{
    for (Row const& row : m_rows)
        for (QVariant const& member : row.children)
            if (asUser(member) == user)
                return asGroup(row.item);
    return nullptr;
}

// An invalid item stands for the root; a friend, or a group no longer in the rows, has no
// children. The reference points into the current rows, so don't hold it across applyDisplayList.
QVariantList const& PrlFriendListOutline::childrenOf(QVariant const& item) const
{
    static QVariantList const none;
    if (!item.isValid())
        return m_topItems;
    if (PrlFriendGroupPtr const group = asGroup(item))
        for (Row const& row : m_rows)
            if (asGroup(row.item) == group)
                return row.children;
    return none;
}

int PrlFriendListOutline::numberOfChildrenOfItem(QVariant const& item)
{
    return static_cast<int>(childrenOf(item).size());
}

QVariant PrlFriendListOutline::child(int index, QVariant const& item)
{
    QVariantList const& children = childrenOf(item);
    // An index out of range gives an invalid item, which childrenOf would take for the root if
    // passed back.
    return index >= 0 && index < children.size() ? children[index] : QVariant();
}

bool PrlFriendListOutline::isItemExpandable(QVariant const& item)
{
    return asGroup(item) != nullptr;
}

QVariant PrlFriendListOutline::objectValueForTableColumn(QString const& column, QVariant const& item)
{
    if (PrlFriendGroupPtr const group = asGroup(item))
        return column == nameColumn ? group->displayName() : QString();
    PrlUserPtr const user = asUser(item);
    if (!user)
        return {};
    // Any column other than the status column gets the name.
    return column == statusColumn ? user->stateDisplayString() : user->displayName();
}

QVariant PrlFriendListOutline::persistentObjectForItem(QVariant const& item)
{
    if (PrlFriendGroupPtr const group = asGroup(item))
        return group->uniqueID();
    PrlUserPtr const user = asUser(item);
    return user ? QVariant(user->identity()->stringValue()) : QVariant();
}

// The reverse of persistentObjectForItem, comparing keys as strings. The first match from the top
// wins, with a group tested before its members; a key that no current row has gives an invalid
// item.
QVariant PrlFriendListOutline::itemForPersistentObject(QVariant const& object)
{
    QString const key = object.toString();
    // Iterating as const keeps the list, whose data may be shared with m_next, from detaching into
    // a copy.
    for (Row const& row : std::as_const(m_rows)) {
        if (persistentObjectForItem(row.item).toString() == key)
            return row.item;
        for (QVariant const& member : row.children)
            if (persistentObjectForItem(member).toString() == key)
                return member;
    }
    return {};
}

bool PrlFriendListOutline::writeItems(QVariantList const& items, appframe::Pasteboard& pasteboard)
{
    QStringList groupNames;
    QVariantList identities;
    QVariantList memberGroups;
    for (QVariant const& item : items) {
        if (PrlFriendGroupPtr const group = asGroup(item)) {
            groupNames << group->displayName();
        } else if (PrlUserPtr const user = asUser(item)) {
            identities << user->identity()->stringValue();
            PrlFriendGroupPtr const group = groupOf(user);
            // Appended even without a group, as an empty string, so that both lists stay parallel:
            // entry i of the groups belongs to entry i of the identities.
            memberGroups << (group ? group->displayName() : QString());
        }
    }
    // Groups take precedence: in a mixed selection of a group and two friends, only the group's
    // name is written.
    if (!groupNames.isEmpty())
        return pasteboard.setPropertyList(PrlFriendListGroupPboardType, groupNames);
    if (identities.isEmpty())
        return false;
    return pasteboard.setPropertyList(PrlFriendListBuddiesPboardType,
                                      QVariantMap{{QStringLiteral("UserIdentities"), identities},
                                                  {QStringLiteral("UserGroups"), memberGroups}});
}
