#pragma once
// The address-book actions: a card's value handed to the program through its "kalor:" links,
// opened with the desktop's workspace. "Call with Parlane" for phone numbers (only the digits and
// "+" kept), "Send SMS with Parlane" for mobile numbers, and "Chat with Parlane" for IDs of the
// service's own network and of Windows Live (MSN). Values are percent-encoded, "&", "=" and "#"
// among them, so that no value adds to the link's parameters. Each action is also a module of
// its own, whose C entry answers the action; the program's windows offer them for the cards they
// show. The actions hold no state.

#include <QString>
#include <QUrl>

#include <vector>

#include "platform/addressbook/PersonRecord.h"

class ParlaneABAction {
public:
    virtual ~ParlaneABAction() = default;

    // The four actions, in the order the windows offer them.
    static std::vector<ParlaneABAction const*> const& all();

    // The person property whose values the action takes.
    QString actionProperty() const { return m_property; }
    // The menu title (localized; untranslated, the title itself).
    QString titleForPerson(platform::addressbook::Person const& person, QString const& identifier) const;
    virtual bool shouldEnableActionForPerson(platform::addressbook::Person const& person, QString const& identifier) const;
    // Opens the action's link for the value of that identifier; nothing for a value it cannot use.
    void performActionForPerson(platform::addressbook::Person const& person, QString const& identifier) const;
    // The link for a value (its format with the value in place of "%@"); invalid for no value.
    virtual QUrl urlForValue(QString const& value) const;

protected:
    ParlaneABAction(QString property, char const* title, QString format);

private:
    QString const m_property;
    char const* const m_title;
    QString const m_format;
};

// Keeps only the digits and "+" of the number.
class ParlaneCallABPlugin : public ParlaneABAction {
public:
    ParlaneCallABPlugin();
    QUrl urlForValue(QString const& value) const override;
};

// Only for a number labelled mobile.
class ParlaneSmsABPlugin : public ParlaneABAction {
public:
    ParlaneSmsABPlugin();
    bool shouldEnableActionForPerson(platform::addressbook::Person const& person, QString const& identifier) const override;
};

class ParlaneMsnABPlugin : public ParlaneABAction {
public:
    ParlaneMsnABPlugin();
};

class ParlaneOrvimABPlugin : public ParlaneABAction {
public:
    ParlaneOrvimABPlugin();
};

// The entry each action module exports.
extern "C" ParlaneABAction const* parlane_address_book_action(void);
