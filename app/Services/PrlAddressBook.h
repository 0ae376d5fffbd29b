#pragma once
// What the registry and the contact commands read of the address books: each person's primary
// instant-messaging IDs, the display names, mobile numbers, phone numbers and e-mail addresses the
// address-book cache derives for a user from the user's server card, whether a record of the
// user's own address book still exists, and its picture. The address-book subsystem provides and
// installs it.

#include <QByteArray>
#include <QList>
#include <QString>

#include "app/Services/PrlSessionCollaborators.h"
#include "app/Users/PrlUser.h"

class PrlAddressBook : public PrlInstalled<PrlAddressBook> {
public:
    struct Person {
        QString orvaneID;  // the primary ID on the service's own network; empty for none
        QString msnID;     // the primary Windows Live ID; empty for none
    };
    virtual ~PrlAddressBook() = default;
    virtual QList<Person> people() = 0;
    virtual QString displayNameWithUser(PrlUser const& user) = 0;
    virtual PrlUserPtr mobileUserWithUser(PrlUser const& user) = 0;
    virtual bool hasRecord(QString const& uniqueID) = 0;
    // The first number of the user's card under that label; empty without card or number.
    virtual QString firstPhoneNumberWithLabel(PrlUser const& user, QString const& label) const
    {
        (void)user, (void)label;
        return {};
    }
    // The primary e-mail address of the user's card; empty without card or address.
    virtual QString emailAddressWithUser(PrlUser const& user) const
    {
        (void)user;
        return {};
    }
    // The encoded picture of the record; empty when it has none or does not exist.
    virtual QByteArray imageDataForRecord(QString const& uniqueID)
    {
        (void)uniqueID;
        return {};
    }
};
