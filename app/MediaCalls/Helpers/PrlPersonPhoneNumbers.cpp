/*
 * Translates a label index into the address book's own label and uses it to read or append phone
 * numbers. addNumberToContactCard builds on this: it finds the contact's card, appends to it and
 * submits the edit.
 */
#include "app/MediaCalls/Helpers/PrlPersonPhoneNumbers.h"

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlAddressBookAdditions.h"
#include "app/ContentFeeds/PrlAddressBookCache.h"

namespace PrlPersonPhoneNumbers {

QString phoneLabel(int index)
{
    switch (index) {
    case Home:
        return kABPhoneHomeLabel;
    case Work:
        return kABPhoneWorkLabel;
    case Mobile:
        return kABPhoneMobileLabel;
    }
    return {};
}

QString firstPhoneNumberWithLabel(ab::Person const& person, int index)
{
    // An unknown index ends here, so no lookup runs with an empty label.
    QString const label = phoneLabel(index);
    return label.isEmpty() ? QString() : PrlABPerson::firstValueWithLabel(person.multiValue(kABPhoneProperty), label).toString();
}

void addPhoneNumber(ab::Person& person, QString const& number, int index)
{
    ab::MultiValue phones = person.multiValue(kABPhoneProperty);
    if (QString const label = phoneLabel(index); !label.isEmpty())
        phones.add(number, label);
    person.setValue(kABPhoneProperty, phones);
}

void addNumberToContactCard(PrlUserPtr const& contact, PrlUser const& number, int index, PrlAddressBookCache* book)
{
    // The cast is unchecked: the cache registered as "addressbook" must be a PrlAddressBookCache.
    if (!book)
        book = static_cast<PrlAddressBookCache*>(OrvContentController::sharedController().cache(QStringLiteral("addressbook")));
    ab::PersonPtr const card = contact && book ? book->userWithPrlUser(*contact) : nullptr;
    if (!card)
        return;
    // The card has to hold the new number before it is submitted.
    addPhoneNumber(*card, number.userID(), index);
    book->submitEditForPerson(card);
}

} // namespace PrlPersonPhoneNumbers
