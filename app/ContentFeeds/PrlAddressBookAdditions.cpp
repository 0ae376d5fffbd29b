/*
 * Names the address-book cache's own person properties, makes and reads the temporary ids of new
 * contacts, and edits a person's names, primary e-mail and IM IDs. The property names must be
 * registered with the person store, which the cache does in its constructor. The setters compare
 * first and write only a difference. Their bool result lets a caller such as
 * synchronizeAddressCard submit an edit only when something changed.
 */
#include "app/ContentFeeds/PrlAddressBookAdditions.h"

#include "platform/addressbook/SearchElement.h"
#include "platform/appframe/Constants.h"

// Holds the contact id under which the cache files its records and pending changes.
QString const kOrvaneABUIDProperty APPFRAME_CONSTANT = QStringLiteral("com.orvane.addressbook.id");
QString const kOrvaneABCategoryProperty APPFRAME_CONSTANT = QStringLiteral("com.orvane.addressbook.category");
QString const kOrvaneABCustom1Property APPFRAME_CONSTANT = QStringLiteral("com.orvane.addressbook.custom1");
QString const kOrvaneABCustom2Property APPFRAME_CONSTANT = QStringLiteral("com.orvane.addressbook.custom2");
QString const kOrvaneABCustom3Property APPFRAME_CONSTANT = QStringLiteral("com.orvane.addressbook.custom3");
QString const kOrvaneABCustom4Property APPFRAME_CONSTANT = QStringLiteral("com.orvane.addressbook.custom4");
QString const kOrvaneABCustomURLProperty APPFRAME_CONSTANT = QStringLiteral("com.orvane.addressbook.customURL");
// A label for entries of the phone multi value, not a property, so registerOrvaneABProperties
// leaves it out.
QString const kOrvaneABOrvanePhoneLabel APPFRAME_CONSTANT = QStringLiteral("com.orvane.addressbook.orvanephone");
QString const kTemporaryABUID APPFRAME_CONSTANT = QStringLiteral("temporary-add-key");

QString temporaryABUIDForPerson(ab::Person const& person)
{
    // The unique ID keeps contacts made one after another apart; under the bare key, each would
    // replace the last in the cache's table.
    return kTemporaryABUID + QLatin1Char(':') + person.uniqueId();
}

bool isTemporaryABUID(QString const& abuid)
{
    // The size test comes first, so the bare key never indexes past its end. "temporary-add-key:7"
    // passes, "temporary-add-keys" does not.
    return abuid.startsWith(kTemporaryABUID) && (abuid.size() == kTemporaryABUID.size() || abuid[kTemporaryABUID.size()] == u':');
}

QString uidOfTemporaryABUID(QString const& abuid)
{
    // Skips the 17 characters of the key and the colon: "temporary-add-key:7" gives "7". For the
    // bare key the start lies past the end, and mid gives an empty string.
    return isTemporaryABUID(abuid) ? abuid.mid(kTemporaryABUID.size() + 1) : QString();
}

void registerOrvaneABProperties()
{
    std::map<QString, ab::PropertyType> properties;
    for (QString const& name : {kOrvaneABUIDProperty, kOrvaneABCategoryProperty, kOrvaneABCustom1Property, kOrvaneABCustom2Property,
                                kOrvaneABCustom3Property, kOrvaneABCustom4Property, kOrvaneABCustomURLProperty})
        properties.emplace(name, ab::PropertyType::String);
    ab::addPropertiesAndTypes(properties);
}

namespace PrlABPerson {

QVariant firstValueWithLabel(ab::MultiValue const& values, QString const& label)
{
    for (auto const& entry : values.entries())
        if (entry.label == label)
            return entry.value;
    return {};
}

QVariant primaryValue(ab::MultiValue const& values)
{
    return values.valueAt(values.primaryIndex());
}

QString firstName(ab::Person const& person)
{
    return person.text(kABFirstNameProperty);
}

QString lastName(ab::Person const& person)
{
    return person.text(kABLastNameProperty);
}

QString primaryEmail(ab::Person const& person)
{
    return primaryValue(person.multiValue(kABEmailProperty)).toString();
}

namespace {

bool setName(ab::Person& person, QString const& property, QString const& name)
{
    // QString's == treats null and empty as equal, so clearing a name that is not there reports no
    // change.
    if (name == person.text(property))
        return false;
    person.setValue(property, name);
    return true;
}

// The index of the first entry equal to the ID, ignoring case; -1 for none.
int indexOfID(ab::MultiValue const& values, QString const& userID)
{
    for (int i = 0; i < values.count(); ++i)
        if (values.valueAt(i).toString().compare(userID, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool holdsID(ab::Person const& person, QString const& property, QString const& userID)
{
    return ab::SearchElement::compare(property, userID, ab::Comparison::EqualCaseInsensitive)->matchesRecord(person);
}

} // namespace

bool setFirstName(ab::Person& person, QString const& name)
{
    return setName(person, kABFirstNameProperty, name);
}

bool setLastName(ab::Person& person, QString const& name)
{
    return setName(person, kABLastNameProperty, name);
}

bool setPrimaryEmail(ab::Person& person, QString const& address)
{
    // A person without a primary address reads as empty here, so an empty address returns at once
    // and none is added.
    if (address == primaryEmail(person))
        return false;
    ab::MultiValue emails = person.multiValue(kABEmailProperty);
    int const primary = emails.primaryIndex();
    if (primary >= 0) {
        // An empty address removes the primary entry rather than leaving a blank one.
        if (address.isEmpty())
            emails.removeAt(primary);
        else
            emails.replaceValueAt(primary, address);
    } else if (!address.isNull()) {
        QString const id = emails.add(address, kABEmailHomeLabel);
        // A primary already named keeps its place.
        if (emails.primaryIdentifier().isEmpty())
            emails.setPrimaryIdentifier(id);
    }
    person.setValue(kABEmailProperty, emails);
    return true;
}

QString instantPropertyForUser(PrlUser const& user)
{
    if (user.isOrvane())
        return kABOrvaneInstantProperty;
    if (user.isMSN())
        return kABMSNInstantProperty;
    return {};
}

bool addIDForUser(ab::Person& person, PrlUser const& user)
{
    QString const property = instantPropertyForUser(user);
    // Case is ignored: with "Echo" on the card, adding "echo" changes nothing. Users of other
    // networks have no property and stop here too.
    if (property.isEmpty() || holdsID(person, property, user.userID()))
        return false;
    ab::MultiValue ids = person.multiValue(property);
    QString const id = ids.add(user.userID(), kABOtherLabel);
    // The first ID becomes primary because the cache's people() and displayNameForPerson read only
    // the primary value.
    if (ids.primaryIdentifier().isEmpty())
        ids.setPrimaryIdentifier(id);
    person.setValue(property, ids);
    return true;
}

bool removeIDForUser(ab::Person& person, PrlUser const& user)
{
    QString const property = instantPropertyForUser(user);
    if (property.isEmpty() || !holdsID(person, property, user.userID()))
        return false;
    ab::MultiValue ids = person.multiValue(property);
    // holdsID has just found the ID, also ignoring case, so the index is expected not to be -1.
    // One entry goes per call.
    ids.removeAt(indexOfID(ids, user.userID()));
    person.setValue(property, ids);
    return true;
}

} // namespace PrlABPerson
