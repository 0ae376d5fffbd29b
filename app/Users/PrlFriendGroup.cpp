/*
 * Keeps a group's members in the order they were added, without duplicates by the users' isEqual,
 * and builds a sorted, filtered copy for display. The group's ID is derived from its display name
 * at the moment of use. The collapsed state is stored under that ID, so the name has to be set
 * before the expanded state is.
 */
#include "app/Users/PrlFriendGroup.h"

#include "app/Preferences/PrlPreferences.h"

#include <algorithm>

PrlFriendGroup::PrlFriendGroup() : PrlFriendGroup(PrlPreferences::sharedPreferences()) {}

QString PrlFriendGroup::idForGroupWithName(QString const& name)
{
    return QStringLiteral("sgrp:") + name.toLower();
}

void PrlFriendGroup::setExpanded(bool expanded)
{
    // A rename does not move a state stored earlier; call this again to store it under the new ID.
    m_expanded = expanded;
    m_preferences.setGroupCollapsed(uniqueID(), !expanded);
}

bool PrlFriendGroup::containsUser(PrlUserPtr const& user) const
{
    return user && std::ranges::any_of(m_members, [&](PrlUserPtr const& member) { return member->isEqual(*user); });
}

void PrlFriendGroup::addUser(PrlUserPtr const& user)
{
    if (user && !containsUser(user))
        m_members.append(user);
}

void PrlFriendGroup::removeUser(PrlUserPtr const& user)
{
    if (user)
        m_members.removeIf([&](PrlUserPtr const& member) { return member->isEqual(*user); });
}

void PrlFriendGroup::removeAllUsers()
{
    m_members.clear();
}

QList<PrlUserPtr> PrlFriendGroup::membersForDisplay() const
{
    // Built on each call: the members' states change under the group, so a cached order would go
    // stale.
    QList<PrlUserPtr> members;
    for (PrlUserPtr const& member : m_members)
        if (m_showOfflineUsers || member->isOnline())
            members.append(member);
    // Stable, so members that compare equal keep the order in which they were added.
    std::ranges::stable_sort(members, [this](PrlUserPtr const& a, PrlUserPtr const& b) {
        return (m_displayOrder == ByAvailability ? a->statusAndNameCompare(*b) : a->nameCompare(*b)) < 0;
    });
    return members;
}

int PrlFriendGroup::caseInsensitiveCompare(PrlFriendGroup const& other) const
{
    int const order = m_displayName.compare(other.m_displayName, Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
