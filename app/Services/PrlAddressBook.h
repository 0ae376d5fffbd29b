#pragma once
// What the registry reads of the system address book: each person's primary instant-messaging
// IDs, the display names and mobile numbers the address-book cache derives for a user, and
// whether a record still exists. The address-book subsystem provides it.

#include <QList>
#include <QString>

#include "app/Users/PrlUser.h"

class PrlAddressBook {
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
};
