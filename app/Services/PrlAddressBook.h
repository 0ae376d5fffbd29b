#pragma once
// What the registry reads of the system address book: each person's primary instant-messaging
// IDs, the display names and mobile numbers the address-book cache derives for a user, and
// whether a record still exists, and a record's picture. The address-book subsystem provides and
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
    // The encoded picture of the record; empty when it has none or does not exist.
    virtual QByteArray imageDataForRecord(QString const& uniqueID)
    {
        (void)uniqueID;
        return {};
    }
};
