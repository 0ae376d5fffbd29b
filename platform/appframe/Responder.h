#pragma once
// Action methods by selector, and the responder chain that passes an action on until an object
// performs it.
//
// An action method takes the sender (the control, menu item or notifier that sent it; may be
// null) and is registered under its full selector text in its class's action table, so that menus,
// toolbars and notifiers name it by that text:
//
//     class FriendList : public appframe::Responder {
//     public:
//         void addFriend(QObject* sender);
//         static inline appframe::ActionTable<FriendList> const actions{{"addFriend:", &FriendList::addFriend}};
//         appframe::ActionTableBase const* actionTable() const override { return &actions; }
//     };
//
// A subclass's table names its base class's table as its parent, so inherited actions answer too.

#include <QObject>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace appframe {

using Sender = QObject*;
class Responder;

class ActionTableBase {
public:
    virtual ~ActionTableBase() = default;
    virtual bool contains(std::string_view selector) const = 0;
    // Performs the action on the object, which is of the table's class; false when none.
    virtual bool perform(Responder& self, std::string_view selector, Sender sender) const = 0;
};

// Looks selectors up by their text without making a string of a string_view.
struct SelectorHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view selector) const { return std::hash<std::string_view>{}(selector); }
};

template <class T>
class ActionTable final : public ActionTableBase {
public:
    using Method = void (T::*)(Sender);

    ActionTable(std::initializer_list<std::pair<char const*, Method>> actions, ActionTableBase const* parent = nullptr)
        : m_parent(parent)
    {
        for (auto const& [selector, method] : actions)
            m_actions.emplace(selector, method);
    }

    bool contains(std::string_view selector) const override
    {
        return m_actions.find(selector) != m_actions.end() || (m_parent && m_parent->contains(selector));
    }

    bool perform(Responder& self, std::string_view selector, Sender sender) const override
    {
        auto const found = m_actions.find(selector);
        if (found == m_actions.end())
            return m_parent && m_parent->perform(self, selector, sender);
        (static_cast<T&>(self).*(found->second))(sender);
        return true;
    }

private:
    std::unordered_map<std::string, Method, SelectorHash, std::equal_to<>> m_actions;
    ActionTableBase const* const m_parent;
};

class Responder {
public:
    virtual ~Responder() = default;

    // The next responder of the chain; not retained, so whoever sets it keeps it alive (a window
    // sets its own views' and controllers' links).
    Responder* nextResponder() const { return m_next; }
    void setNextResponder(Responder* next) { m_next = next; }

    // The class's actions; null for none. A table does not change once made.
    ActionTableBase const* actions() const { return actionTable(); }

    bool respondsToSelector(std::string_view selector) const
    {
        ActionTableBase const* const table = actionTable();
        return table && table->contains(selector);
    }
    // Performs the action here only.
    bool performAction(std::string_view selector, Sender sender)
    {
        ActionTableBase const* const table = actionTable();
        return table && table->perform(*this, selector, sender);
    }
    // The first responder along the chain from this one that has the action performs it; false
    // when none has. A chain that loops back is walked once round.
    bool tryToPerform(std::string_view selector, Sender sender)
    {
        Responder* responder = this;
        do {
            if (responder->performAction(selector, sender))
                return true;
            responder = responder->nextResponder();
        } while (responder && responder != this);
        return false;
    }

protected:
    virtual ActionTableBase const* actionTable() const { return nullptr; }

private:
    Responder* m_next = nullptr;
};

} // namespace appframe
