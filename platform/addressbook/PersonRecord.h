#pragma once
// Person records: single values (text or date) and multi values (entries with a label, a stable
// identifier and a value: text, date or a dictionary of texts), under property names whose types
// are registered process-wide. A record belongs to one store or to none (solitary).

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace platform::addressbook {

enum class PropertyType { Invalid, String, Date, MultiString, MultiDate, MultiDictionary };

// The standard property names.
namespace property {
extern QString const firstName;
extern QString const middleName;
extern QString const lastName;
extern QString const nickname;
extern QString const organization;
extern QString const jobTitle;
extern QString const note;
extern QString const homePage;
extern QString const birthday;
extern QString const email;
extern QString const phone;
extern QString const address;
extern QString const urls;
extern QString const otherDates;
extern QString const orvaneInstant;
extern QString const msnInstant;
extern QString const aimInstant;
extern QString const icqInstant;
extern QString const jabberInstant;
} // namespace property

// The standard labels and the keys of an address entry.
namespace label {
extern QString const home;
extern QString const work;
extern QString const other;
extern QString const mobile;
extern QString const pager;
extern QString const homeFax;
extern QString const homePage;
extern QString const anniversary;
} // namespace label
namespace addressKey {
extern QString const street;
extern QString const city;
extern QString const state;
extern QString const zip;
extern QString const country;
} // namespace addressKey

// The type of a property name; Invalid for a name never registered.
PropertyType propertyType(QString const& name);
// Registers custom properties; a name already registered keeps its first type. Answers how many
// were new.
int addPropertiesAndTypes(std::map<QString, PropertyType> const& properties);
bool isMultiType(PropertyType type);

// A multi value is a plain value: copies are independent (the mutable copy of the record's value).
class MultiValue {
public:
    struct Entry {
        QString identifier;
        QString label;
        QVariant value;  // QString, QDate or QVariantMap of texts
        bool operator==(Entry const&) const = default;
    };

    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    QVariant valueAt(int index) const;
    QString labelAt(int index) const;
    QString identifierAt(int index) const;
    // -1 for an identifier not held.
    int indexForIdentifier(QString const& identifier) const;
    // Empty when none is chosen.
    QString primaryIdentifier() const { return m_primary; }
    // The primary entry's index; -1 when none is chosen or it is gone.
    int primaryIndex() const { return indexForIdentifier(m_primary); }
    std::vector<Entry> const& entries() const& { return m_entries; }
    // Of a temporary (the record's copy in a range-for): the entries themselves.
    std::vector<Entry> entries() && { return std::move(m_entries); }

    // Room for this many entries in all, so that adding them up to it allocates nothing.
    void reserve(int count) { m_entries.reserve(size_t(std::max(count, 0))); }
    // Adds an entry under a new identifier (or the given one when it is free), and answers it. A
    // new identifier is one this multi value and those it was copied from never held.
    QString add(QVariant value, QString const& label, QString const& identifier = {});
    // Adds the entries in order, each as add would (its identifier kept when free), and answers
    // their identifiers: the check of each against those held costs the logarithm of their count,
    // where add looks through them all.
    QStringList addAll(std::vector<Entry> entries);
    bool setPrimaryIdentifier(QString const& identifier);
    bool replaceValueAt(int index, QVariant const& value);
    bool replaceLabelAt(int index, QString const& label);
    bool removeAt(int index);

    // The same entries and primary, however their identifiers were made.
    bool operator==(MultiValue const& other) const { return m_entries == other.m_entries && m_primary == other.m_primary; }

private:
    Entry const* entryAt(int index) const;  // null when out of range
    template <typename Held>
    QString freeIdentifier(QString id, Held const& held);

    std::vector<Entry> m_entries;
    QString m_primary;
    quint32 m_numbered = 0;  // how many identifiers add has made: the next one's number
};

class PersonStore;

class Person {
public:
    // A record that belongs to no store, under a new unique ID (or the given one).
    static std::shared_ptr<Person> initSolitary(QString const& uniqueId = {});
    static QString newUniqueId();

    QString uniqueId() const { return m_uniqueId; }
    PersonStore* store() const { return m_store; }

    // A single value (QString or QDate); invalid when absent or the property is multi-valued.
    QVariant value(QString const& property) const;
    QString text(QString const& property) const { return value(property).toString(); }
    // The record's multi value, valid until the record changes; empty when absent. Copy it to
    // edit it.
    MultiValue const& multiValue(QString const& property) const;
    bool hasValue(QString const& property) const;
    // The names of the record's values, in name order.
    QStringList properties() const;

    // Refused (false) for an unregistered property or a value of the wrong type. An invalid or
    // empty-text value removes the property.
    bool setValue(QString const& property, QVariant const& value);
    bool setValue(QString const& property, MultiValue value);
    void removeValue(QString const& property);

    // The record's picture as encoded image bytes (PNG, JPEG or GIF); empty for none.
    QByteArray imageData() const { return m_imageData; }
    void setImageData(QByteArray const& data);

    // Whether the record changed since the store last wrote or read it.
    bool isDirty() const { return m_dirty; }
    // The same values (the unique ID aside).
    bool sameValues(Person const& other) const;

private:
    friend class PersonStore;
    void changed() { m_dirty = true; }
    void takeValuesOf(Person const& other)
    {
        m_values = other.m_values;
        m_imageData = other.m_imageData;
    }

    using Value = std::variant<QVariant, MultiValue>;
    using Values = std::vector<std::pair<QString, Value>>;
    // The value of the property, or null.
    Value const* find(QString const& property) const;
    void store(QString const& property, Value value);

    QString m_uniqueId;
    PersonStore* m_store = nullptr;
    bool m_dirty = false;
    Values m_values;  // in the order first set, one each: a record's few values in one piece of memory
    QByteArray m_imageData;
};

using PersonPtr = std::shared_ptr<Person>;

} // namespace platform::addressbook
