#pragma once
// The friend outline's data source over the registry's display list: groups at the top with
// their members below them, or the listed friends alone when groups are hidden. Items are the
// registry's own group and user pointers, so a friend keeps its item across refreshes.

#include <QHash>
#include <QList>
#include <QVariant>

#include <utility>
#include <vector>

#include "app/Users/PrlUserController.h"
#include "platform/appframe/ItemViews.h"

extern QString const PrlFriendListGroupPboardType;
extern QString const PrlFriendListBuddiesPboardType;

class PrlFriendListOutline : public appframe::OutlineDataSource {
public:
    static QString const nameColumn;
    static QString const statusColumn;

    explicit PrlFriendListOutline(PrlUserController& users);

    // Reads the registry's display list again, to be applied next; true when its rows differ
    // (places or members) from those shown, false when every item stands where it stood.
    bool readDisplayList();
    void applyDisplayList();
    // Whether a change of the user leaves every row where it is: it is shown in groups only, and
    // each of them would show the same members in the same order.
    bool showsUserInPlace(PrlUserPtr const& user) const;
    void refresh()
    {
        readDisplayList();
        applyDisplayList();
    }
    // Groups without a member to show are left out unless asked for; read at the next
    // readDisplayList.
    void setShowEmptyGroups(bool show) { m_showEmptyGroups = show; }
    QList<PrlFriendGroupPtr> groups() const;
    // Whether any friend is among the rows applied.
    bool showsFriends() const { return !m_groupRowsOfUser.empty() || m_rows.size() > groups().size(); }
    // The group a member row belongs to; null at the top level.
    PrlFriendGroupPtr groupOf(PrlUserPtr const& user) const;

    int numberOfChildrenOfItem(QVariant const& item) override;
    QVariant child(int index, QVariant const& item) override;
    bool isItemExpandable(QVariant const& item) override;
    // Names and status messages as plain text.
    QVariant objectValueForTableColumn(QString const& column, QVariant const& item) override;
    // Groups by their ID, friends by their identity's text form.
    QVariant persistentObjectForItem(QVariant const& item) override;
    QVariant itemForPersistentObject(QVariant const& object) override;
    // Groups as their display names; friends as the identities' text forms with their groups.
    bool writeItems(QVariantList const& items, appframe::Pasteboard& pasteboard) override;

private:
    struct Row {
        QVariant item;
        QVariantList children;
    };
    QVariantList const& childrenOf(QVariant const& item) const;

    PrlUserController& m_users;
    QList<Row> m_rows;
    QList<Row> m_next;
    QVariantList m_topItems;
    // The rows of the groups that show each member, as (member, row) pairs sorted by member: one
    // flat table for the whole list instead of a list for each friend.
    using GroupRow = std::pair<PrlUser const*, qsizetype>;
    std::vector<GroupRow> m_groupRowsOfUser;
    bool m_showEmptyGroups = true;
};
