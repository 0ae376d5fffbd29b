/*
 * Maps a fixed list of editor rows to the fields of one person in the address-book cache, for
 * reading and for writing. A row names a property and, where the property holds several values,
 * the label of the entry and perhaps a key within it. Both directions look the person up by ABUID
 * on each call and find the entry by its label; a write then submits the person to the cache as an
 * edit. Dates cross this boundary as text in both directions.
 */
#include "app/AddressBook/PrlAddressBookEditDataSource.h"

#include <array>

#include "app/ContentFeeds/PrlAddressBookCache.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"

// A column with this identifier shows the field's name; any other identifier is answered with the
// field's value.
QString const PrlAddressBookEditDataSource::nameColumn APPFRAME_CONSTANT = QStringLiteral("name");

using ab::MultiValue;
using ab::PropertyType;
using Row = PrlAddressBookEditDataSource::Row;

namespace {

// Stands in a row for a label or key that the field does not use.
QString const none;

// The fields a request carries, under the property, label and key from which the request reads
// each ("Company website" among them: the URL labelled other, which is what "work-url" sends).
std::array<Row, PrlAddressBookEditDataSource::rowCount> const rows{{
    {"Orvane! ID", kABOrvaneInstantProperty, kABOtherLabel, none},
    {"First Name", kABFirstNameProperty, none, none},
    {"Middle Name", kABMiddleNameProperty, none, none},
    {"Last Name", kABLastNameProperty, none, none},
    {"Nickname", kABNicknameProperty, none, none},
    {"Work email", kABEmailProperty, kABEmailWorkLabel, none},
    {"Home email", kABEmailProperty, kABEmailHomeLabel, none},
    {"Other email", kABEmailProperty, kABOtherLabel, none},
    {"Category", kOrvaneABCategoryProperty, none, none},
    {"Home phone", kABPhoneProperty, kABPhoneHomeLabel, none},
    {"Work phone", kABPhoneProperty, kABPhoneWorkLabel, none},
    {"Mobile phone", kABPhoneProperty, kABPhoneMobileLabel, none},
    {"Other phone", kABPhoneProperty, kABOtherLabel, none},
    {"Pager number", kABPhoneProperty, kABPhonePagerLabel, none},
    {"Fax number", kABPhoneProperty, kABPhoneHomeFAXLabel, none},
    {"Orvane! mailbox", kABPhoneProperty, kOrvaneABOrvanePhoneLabel, none},
    {"Home address", kABAddressProperty, kABAddressHomeLabel, kABAddressStreetKey},
    {" City", kABAddressProperty, kABAddressHomeLabel, kABAddressCityKey},
    {" State", kABAddressProperty, kABAddressHomeLabel, kABAddressStateKey},
    {" Zip", kABAddressProperty, kABAddressHomeLabel, kABAddressZIPKey},
    {" Country", kABAddressProperty, kABAddressHomeLabel, kABAddressCountryKey},
    {"Personal website", kABURLsProperty, kABHomePageLabel, none},
    {"Company", kABOrganizationProperty, none, none},
    {"Job title", kABJobTitleProperty, none, none},
    {"Work address", kABAddressProperty, kABAddressWorkLabel, kABAddressStreetKey},
    {" City", kABAddressProperty, kABAddressWorkLabel, kABAddressCityKey},
    {" State", kABAddressProperty, kABAddressWorkLabel, kABAddressStateKey},
    {" Zip", kABAddressProperty, kABAddressWorkLabel, kABAddressZIPKey},
    {" Country", kABAddressProperty, kABAddressWorkLabel, kABAddressCountryKey},
    {"Company website", kABURLsProperty, kABOtherLabel, none},
    {"Birthday", kABBirthdayProperty, none, none},
    {"Anniversary", kABOtherDatesProperty, kABAnniversaryLabel, none},
    {"Note", kABNoteProperty, none, none},
    {"Custom 1", kOrvaneABCustom1Property, none, none},
    {"Custom 2", kOrvaneABCustom2Property, none, none},
    {"Custom 3", kOrvaneABCustom3Property, none, none},
    {"Custom 4", kOrvaneABCustom4Property, none, none},
}};

// The first match counts. If a card has two entries labelled alike, such as two work emails, the
// second is neither shown nor changed by its row.
int firstIndexWithLabel(MultiValue const& values, QString const& label)
{
    for (int index = 0; index < values.count(); ++index)
        if (values.labelAt(index) == label)
            return index;
    return -1;
}

// The entry a row's placeholder starts with, for a multi value of the type.
QVariant placeholderEntry(PropertyType type)
{
    // The placeholder has the type of the property's entries, so a new entry is well formed before
    // the typed value goes in. Today's date does not reach the card: setValueForRow has a valid
    // date in hand by then and replaces it.
    switch (type) {
    case PropertyType::MultiString: return QString();
    case PropertyType::MultiDate: return QDate::currentDate();
    case PropertyType::MultiDictionary: return QVariantMap();
    default: return {};
    }
}

} // namespace

Row const& PrlAddressBookEditDataSource::row(int index)
{
    // at() throws for an index outside the table, including a negative one, which becomes a huge
    // number in the cast. The callers in this class check the range first.
    return rows.at(std::size_t(index));
}

PrlAddressBookEditDataSource::PrlAddressBookEditDataSource(PrlAddressBookCache& cache, QString abuid)
    : m_cache(cache), m_abuid(std::move(abuid))
{
    // Done at construction, ahead of valueForRow and setValueForRow, which both choose their path
    // by ab::propertyType.
    registerOrvaneABProperties();
}

QVariant PrlAddressBookEditDataSource::objectValueForTableColumn(QString const& column, int index)
{
    if (index < 0 || index >= rowCount)
        return {};
    if (column == nameColumn) {
        // The name in the table doubles as the localization key. The leading space in names like "
        // City" is part of that key, and the home and work address rows share it.
        QString const key = QString::fromUtf8(row(index).displayName);
        return appframe::Bundle::main().localizedString(key, QString());
    }
    // Dates are shown, and so edited, as the text the edits are read in.
    QVariant const value = valueForRow(index);
    return value.typeId() == QMetaType::QDate ? QVariant(PrlAddressBookCache::orvaneTextFromDate(value.toDate())) : value;
}

bool PrlAddressBookEditDataSource::setObjectValue(QVariant const& value, QString const&, int index)
{
    // The column is not consulted; a write applies to the row's value whichever column it names.
    return setValueForRow(value, index);
}

QVariant PrlAddressBookEditDataSource::valueForRow(int index) const
{
    // Fetched anew each time, so the current card is read even after the cache has changed. A card
    // that is gone gives empty cells.
    ab::PersonPtr const person = m_cache.userWithABUID(m_abuid);
    if (!person || index < 0 || index >= rowCount)
        return {};
    Row const& field = row(index);
    // Properties with a single value have no labels to search, so their value is returned
    // directly.
    if (!ab::isMultiType(ab::propertyType(field.property)))
        return person->value(field.property);
    MultiValue const values = person->multiValue(field.property);
    int const entry = firstIndexWithLabel(values, field.label);
    // A missing entry reads as an empty cell. Reading adds nothing to the card; setValueForRow
    // creates the entry when a value is typed.
    if (entry < 0)
        return {};
    QVariant const value = values.valueAt(entry);
    // An address entry is a map and each of its rows shows one key: the home " Zip" row finds the
    // entry labelled home and takes the ZIP key from it. A key not yet set gives an empty value.
    if (value.typeId() == QMetaType::QVariantMap && !field.subKey.isEmpty())
        return value.toMap().value(field.subKey);
    return value;
}

bool PrlAddressBookEditDataSource::setValueForRow(QVariant const& value, int index)
{
    ab::PersonPtr const person = m_cache.userWithABUID(m_abuid);
    if (!person || index < 0 || index >= rowCount)
        return false;
    Row const& field = row(index);
    PropertyType const type = ab::propertyType(field.property);
    // A date is read before anything changes: text that is no date leaves the contact as it was
    // and sends nothing (a placeholder date would otherwise stand for the day of the edit).
    bool const isDate = type == PropertyType::Date || type == PropertyType::MultiDate;
    QDate const date = isDate ? PrlAddressBookCache::dateFromOrvaneText(value.toString()) : QDate();
    if (isDate && !date.isValid())
        return false;
    // Whatever is not a date is stored as text, whatever type the view handed over.
    QVariant const applied = isDate ? QVariant(date) : QVariant(value.toString());

    switch (type) {
    case PropertyType::String:
    case PropertyType::Date:
        person->setValue(field.property, applied);
        break;
    case PropertyType::MultiString:
    case PropertyType::MultiDate:
    case PropertyType::MultiDictionary: {
        // Asked before an entry is added, since it decides whether the new one becomes primary.
        bool const had = person->hasValue(field.property);
        MultiValue values = person->multiValue(field.property);
        int entry = firstIndexWithLabel(values, field.label);
        if (entry < 0) {
            // Typing a mobile number on a card without phones adds an entry labelled mobile, makes
            // it primary and then replaces its placeholder. On a card that already has a home
            // phone, the entry is added but the primary stays as it was.
            QString const identifier = values.add(placeholderEntry(type), field.label);
            if (!had)
                values.setPrimaryIdentifier(identifier);
            // The position is looked up by identifier, so nothing depends on where add() puts the
            // entry.
            entry = values.indexForIdentifier(identifier);
        }
        if (type == PropertyType::MultiDictionary) {
            if (value.isValid() && !field.subKey.isEmpty()) {
                // The whole map is taken out, one key set and the map put back, so changing the
                // zip keeps the street and city already there.
                QVariantMap address = values.valueAt(entry).toMap();
                address.insert(field.subKey, applied);
                values.replaceValueAt(entry, address);
            }
        } else {
            values.replaceValueAt(entry, applied);
        }
        // The changes above were made on the local list; the person gets them with this call.
        person->setValue(field.property, values);
        break;
    }
    default:
        // A property of any other type is refused before anything is set or submitted.
        return false;
    }
    // Submitted after the property is set, so the edit carries the new value. Every refusal above
    // has returned false before this point.
    m_cache.submitEditForPerson(person);
    return true;
}
