#pragma once
// The protocol library's one record of each contact it hears of: the buddy-list groups that hold
// the contact (a buddy is a contact that a group holds) and the presence that the reliable-messaging
// engine reads. The buddy-management module keeps the table; the engine reaches it through the
// buddy manager that the module installs at the service. The table takes no lock: its keeper does.

#include "kalo/Records/KALOIdentity.h"

#include <boost/container/small_vector.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the reliable-messaging engine reads of a contact's presence.
struct KALOContactPresence {
    unsigned long long capabilities = 0;
    bool online = false;
    bool inParlane = false;
};

// How a presence record changes what is known of its contact.
enum class KALOPresenceNews {
    SignInList,    // the list at sign-in: the first record of a contact counts
    Update,        // replaces what was known
    Capabilities,  // the capability bits alone, of a contact heard of before
    SignOff,       // a contact heard of before signs off and keeps its capability bits
};

class KALOContactTable {
public:
    // The names of the groups that hold one contact, in order; one name, the common case, takes no
    // allocation of its own.
    class GroupNames {
    public:
        bool empty() const { return m_names.empty(); }
        std::string const& first() const { return m_names.front(); }
        void insert(std::string name);
        // Whether the name was there.
        bool erase(std::string const& name);

    private:
        boost::container::small_vector<std::string, 1> m_names;
    };
    using Heard = std::vector<std::pair<KALOContactKey, KALOContactPresence>>;

    bool isBuddy(KALOContactKey const& contact) const { return groupsOf(contact) != nullptr; }
    // The groups that hold a buddy; null for any other contact.
    GroupNames const* groupsOf(KALOContactKey const& contact) const;
    void addToGroup(KALOContactKey const& contact, std::string group);
    void removeFromGroup(KALOContactKey const& contact, std::string const& group);
    void moveBetweenGroups(KALOContactKey const& contact, std::string const& from, std::string to);
    void renameGroup(std::string const& from, std::string const& to);
    // A new buddy list: the groups of each (contact, group) pair, and of no other contact. What was
    // heard of the contacts' presence stays.
    void replaceGroups(std::vector<std::pair<KALOContactKey, std::string>> const& memberships);

    // What was heard last of a contact's presence, buddy or not.
    std::optional<KALOContactPresence> presenceOf(KALOContactKey const& contact) const;
    void hearPresence(Heard const& heard, KALOPresenceNews news);
    // A new sign-in hears presence anew.
    void forgetPresence();
    void clear() { m_contacts.clear(); }

private:
    struct Contact {
        GroupNames groups;
        std::optional<KALOContactPresence> presence;
    };
    using Contacts = std::map<KALOContactKey, Contact>;

    static bool saysNothing(Contact const& record) { return record.groups.empty() && !record.presence; }
    void dropIfEmpty(Contacts::iterator at);

    Contacts m_contacts;
};
