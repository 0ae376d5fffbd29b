#pragma once
// A person's phone numbers by the three labels that the application uses (home, work, mobile).
// A person that belongs to no store is the store's own Person::initSolitary.

#include <QString>

#include "app/Users/PrlUser.h"
#include "platform/addressbook/PersonRecord.h"

class PrlAddressBookCache;

namespace PrlPersonPhoneNumbers {

enum PhoneLabel { Home = 0, Work = 1, Mobile = 2 };

// The store's label of the index; empty outside 0 to 2.
QString phoneLabel(int index);
// The first phone number under the index's label; empty when there is none or the index is not
// a label's.
QString firstPhoneNumberWithLabel(platform::addressbook::Person const& person, int index);
// Appends the number under the index's label; another index appends nothing, and the phone
// numbers are stored back as they were.
void addPhoneNumber(platform::addressbook::Person& person, QString const& number, int index);
// Adds the number's user ID under the index's label to the contact's card in the online address
// book (the content controller's, or the given one) and submits the edit; nothing when there is
// no contact, book or card.
void addNumberToContactCard(PrlUserPtr const& contact, PrlUser const& number, int index, PrlAddressBookCache* book = nullptr);

} // namespace PrlPersonPhoneNumbers
