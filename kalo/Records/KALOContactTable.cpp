#include "kalo/Records/KALOContactTable.h"

#include <algorithm>

void KALOContactTable::GroupNames::insert(std::string name)
{
    auto const at = std::lower_bound(m_names.begin(), m_names.end(), name);
    if (at == m_names.end() || *at != name)
        m_names.insert(at, std::move(name));
}

bool KALOContactTable::GroupNames::erase(std::string const& name)
{
    auto const at = std::lower_bound(m_names.begin(), m_names.end(), name);
    if (at == m_names.end() || *at != name)
        return false;
    m_names.erase(at);
    return true;
}

KALOContactTable::GroupNames const* KALOContactTable::groupsOf(KALOContactKey const& contact) const
{
    auto const found = m_contacts.find(contact);
    return found == m_contacts.end() || found->second.groups.empty() ? nullptr : &found->second.groups;
}

void KALOContactTable::addToGroup(KALOContactKey const& contact, std::string group)
{
    m_contacts[contact].groups.insert(std::move(group));
}

void KALOContactTable::removeFromGroup(KALOContactKey const& contact, std::string const& group)
{
    auto const found = m_contacts.find(contact);
    if (found == m_contacts.end())
        return;
    found->second.groups.erase(group);
    dropIfEmpty(found);
}

void KALOContactTable::moveBetweenGroups(KALOContactKey const& contact, std::string const& from, std::string to)
{
    auto const found = m_contacts.find(contact);
    if (found == m_contacts.end() || found->second.groups.empty())
        return;
    found->second.groups.erase(from);
    found->second.groups.insert(std::move(to));
}

void KALOContactTable::renameGroup(std::string const& from, std::string const& to)
{
    for (auto& [contact, record] : m_contacts)
        if (record.groups.erase(from))
            record.groups.insert(to);
}

void KALOContactTable::replaceGroups(std::vector<std::pair<KALOContactKey, std::string>> const& memberships)
{
    for (auto& [contact, record] : m_contacts)
        record.groups = {};
    for (auto const& [contact, group] : memberships)
        addToGroup(contact, group);
    std::erase_if(m_contacts, [](auto const& entry) { return saysNothing(entry.second); });
}

std::optional<KALOContactPresence> KALOContactTable::presenceOf(KALOContactKey const& contact) const
{
    auto const found = m_contacts.find(contact);
    return found == m_contacts.end() ? std::nullopt : found->second.presence;
}

void KALOContactTable::hearPresence(Heard const& heard, KALOPresenceNews news)
{
    for (auto const& [contact, presence] : heard) {
        if (news == KALOPresenceNews::SignInList || news == KALOPresenceNews::Update) {
            std::optional<KALOContactPresence>& known = m_contacts[contact].presence;
            if (!known || news == KALOPresenceNews::Update)
                known = presence;
            continue;
        }
        auto const found = m_contacts.find(contact);
        if (found == m_contacts.end() || !found->second.presence)
            continue;
        KALOContactPresence& known = *found->second.presence;
        if (news == KALOPresenceNews::Capabilities)
            known.capabilities = presence.capabilities;
        else
            known = {known.capabilities, presence.online, presence.inParlane};
    }
}

void KALOContactTable::forgetPresence()
{
    for (auto& [contact, record] : m_contacts)
        record.presence.reset();
    std::erase_if(m_contacts, [](auto const& entry) { return saysNothing(entry.second); });
}

void KALOContactTable::dropIfEmpty(Contacts::iterator at)
{
    if (saysNothing(at->second))
        m_contacts.erase(at);
}
