#pragma once
// A group of the friend list. The friend-list subsystem that owns groups is not built yet; this
// is the least of it that the model needs: names and IDs, membership, the members in display
// order and the expanded state, whose opposite the account's settings keep for the group's ID.

#include <QList>
#include <QString>

#include "app/Users/PrlUser.h"

class PrlPreferences;

class PrlFriendGroup {
public:
    enum DisplayOrder { ByName = 1, ByAvailability = 2 };

    // The collapsed state goes to the shared preferences, or to the given ones.
    PrlFriendGroup();
    explicit PrlFriendGroup(PrlPreferences& preferences) : m_preferences(preferences) {}

    // "sgrp:" and the name in lower case.
    static QString idForGroupWithName(QString const& name);

    QString displayName() const { return m_displayName; }
    void setDisplayName(QString const& name) { m_displayName = name; }
    QString uniqueID() const { return idForGroupWithName(m_displayName); }
    bool isEditable() const { return true; }
    bool isExpanded() const { return m_expanded; }
    // Also stores the collapsed state for the group's current ID.
    void setExpanded(bool expanded);

    QList<PrlUserPtr> members() const { return m_members; }
    bool containsUser(PrlUserPtr const& user) const;
    void addUser(PrlUserPtr const& user);
    void removeUser(PrlUserPtr const& user);
    void removeAllUsers();

    // Sorted by availability (display order 2) or by name, offline members left out unless shown.
    QList<PrlUserPtr> membersForDisplay() const;
    void setDisplayOrder(int order) { m_displayOrder = order; }
    void setShowOfflineUsers(bool show) { m_showOfflineUsers = show; }
    int caseInsensitiveCompare(PrlFriendGroup const& other) const;

private:
    PrlPreferences& m_preferences;
    QString m_displayName;
    QList<PrlUserPtr> m_members;
    bool m_expanded = true;
    int m_displayOrder = ByName;
    bool m_showOfflineUsers = true;
};
