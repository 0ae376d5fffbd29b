#pragma once
// The target and action that controls and menu items send, with the tag, state and represented
// object they carry.

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <string>

#include "platform/appframe/Responder.h"

namespace appframe {

enum class ControlState { Off = 0, On = 1, Mixed = -1 };

// The target and action of a control or a menu item. The target is not retained: one that is a
// QObject is guarded and reads as null once deleted; another is cleared by its owner.
class TargetAction {
public:
    std::string const& action() const { return m_action; }
    void setAction(std::string action)
    {
        m_action = std::move(action);
        ++m_actionChanges;
    }
    // Counts the calls of setAction, so that whoever remembers something about the action can
    // tell cheaply whether it still holds.
    quint64 actionChanges() const { return m_actionChanges; }
    // Null sends to the first responder.
    Responder* target() const { return m_targetIsObject && !m_targetObject ? nullptr : m_target; }
    void setTarget(Responder* target);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(QVariant object) { m_representedObject = std::move(object); }

    // Sends the action with the sender; false when there is none or no one performed it.
    bool sendAction(Sender sender) const;

private:
    std::string m_action;
    quint64 m_actionChanges = 0;
    Responder* m_target = nullptr;
    QPointer<QObject> m_targetObject;
    bool m_targetIsObject = false;
    int m_tag = 0;
    QVariant m_representedObject;
};

} // namespace appframe
