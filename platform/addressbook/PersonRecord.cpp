/*
 * Holds the values of address book people by property name and checks each value set against the
 * type registered for its name. Setting a value asks propertyType, which tries a per-thread memo
 * before the locked table, then tests the value with fitsType and hands it to store. Properties
 * with several entries use MultiValue, which keeps identifiers unique among the entries added to
 * it. The type table is shared by the whole process, so a property of one's own has to be
 * registered through addPropertiesAndTypes before it can be set.
 */
#include "platform/addressbook/PersonRecord.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "platform/appframe/Constants.h"

namespace platform::addressbook {

// The texts are literals that copies of these strings share, so a lookup with one of the constants
// can succeed on the address alone, as sameName and TypeMemo try to do.
QString const property::firstName APPFRAME_CONSTANT = QStringLiteral("First");
QString const property::middleName APPFRAME_CONSTANT = QStringLiteral("Middle");
QString const property::lastName APPFRAME_CONSTANT = QStringLiteral("Last");
QString const property::nickname APPFRAME_CONSTANT = QStringLiteral("Nickname");
QString const property::organization APPFRAME_CONSTANT = QStringLiteral("Organization");
QString const property::jobTitle APPFRAME_CONSTANT = QStringLiteral("JobTitle");
QString const property::note APPFRAME_CONSTANT = QStringLiteral("Note");
QString const property::homePage APPFRAME_CONSTANT = QStringLiteral("HomePage");
QString const property::birthday APPFRAME_CONSTANT = QStringLiteral("Birthday");
QString const property::email APPFRAME_CONSTANT = QStringLiteral("Email");
QString const property::phone APPFRAME_CONSTANT = QStringLiteral("Phone");
QString const property::address APPFRAME_CONSTANT = QStringLiteral("Address");
QString const property::urls APPFRAME_CONSTANT = QStringLiteral("URLs");
QString const property::otherDates APPFRAME_CONSTANT = QStringLiteral("OtherDates");
QString const property::orvaneInstant APPFRAME_CONSTANT = QStringLiteral("OrvaneInstant");
QString const property::msnInstant APPFRAME_CONSTANT = QStringLiteral("MSNInstant");
QString const property::aimInstant APPFRAME_CONSTANT = QStringLiteral("AIMInstant");
QString const property::icqInstant APPFRAME_CONSTANT = QStringLiteral("ICQInstant");
QString const property::jabberInstant APPFRAME_CONSTANT = QStringLiteral("JabberInstant");
// The markers are part of the stored label, so a plain "Home" does not compare equal to this one.
QString const label::home APPFRAME_CONSTANT = QStringLiteral("_$!<Home>!$_");
QString const label::work APPFRAME_CONSTANT = QStringLiteral("_$!<Work>!$_");
QString const label::other APPFRAME_CONSTANT = QStringLiteral("_$!<Other>!$_");
QString const label::mobile APPFRAME_CONSTANT = QStringLiteral("_$!<Mobile>!$_");
QString const label::pager APPFRAME_CONSTANT = QStringLiteral("_$!<Pager>!$_");
QString const label::homeFax APPFRAME_CONSTANT = QStringLiteral("_$!<HomeFAX>!$_");
QString const label::homePage APPFRAME_CONSTANT = QStringLiteral("_$!<HomePage>!$_");
QString const label::anniversary APPFRAME_CONSTANT = QStringLiteral("_$!<Anniversary>!$_");
// Keys for the map that an address entry holds. fitsType checks that the entry is a map, not which
// keys it has.
QString const addressKey::street APPFRAME_CONSTANT = QStringLiteral("Street");
QString const addressKey::city APPFRAME_CONSTANT = QStringLiteral("City");
QString const addressKey::state APPFRAME_CONSTANT = QStringLiteral("State");
QString const addressKey::zip APPFRAME_CONSTANT = QStringLiteral("ZIP");
QString const addressKey::country APPFRAME_CONSTANT = QStringLiteral("Country");

namespace {

// Guards the table that types() returns; propertyType and addPropertiesAndTypes hold it while they
// use the table.
std::mutex typesMutex;

// Hands out a reference to shared data, so the caller must hold typesMutex for as long as it uses
// it.
QHash<QString, PropertyType>& types()
{
    static QHash<QString, PropertyType> table = {
        {property::firstName, PropertyType::String},      {property::middleName, PropertyType::String},
        {property::lastName, PropertyType::String},       {property::nickname, PropertyType::String},
        {property::organization, PropertyType::String},   {property::jobTitle, PropertyType::String},
        {property::note, PropertyType::String},           {property::homePage, PropertyType::String},
        {property::birthday, PropertyType::Date},         {property::email, PropertyType::MultiString},
        {property::phone, PropertyType::MultiString},     {property::address, PropertyType::MultiDictionary},
        {property::urls, PropertyType::MultiString},      {property::otherDates, PropertyType::MultiDate},
        {property::orvaneInstant, PropertyType::MultiString}, {property::msnInstant, PropertyType::MultiString},
        {property::aimInstant, PropertyType::MultiString},    {property::icqInstant, PropertyType::MultiString},
        {property::jabberInstant, PropertyType::MultiString},
    };
    return table;
}

// Wants the exact type and converts nothing: the number 5 is refused for a String property. For
// the multi types, value is that of a single entry.
bool fitsType(QVariant const& value, PropertyType type)
{
    switch (type) {
    case PropertyType::String:
    case PropertyType::MultiString:
        return value.typeId() == QMetaType::QString;
    case PropertyType::Date:
    case PropertyType::MultiDate:
        // A QDate can hold no real date, so the type alone is not enough.
        return value.typeId() == QMetaType::QDate && value.toDate().isValid();
    case PropertyType::MultiDictionary:
        return value.typeId() == QMetaType::QVariantMap;
    case PropertyType::Invalid:
        break;
    }
    return false;
}

// Entry identifiers need only be unique within their multi value: a process-wide prefix and the
// entry's number among those the multi value numbered, in base 36. The first numbers' texts are
// made once and shared, so that adding an entry allocates no text.
QString const& identifierPrefix()
{
    // Eight hexadecimal digits of a fresh UUID and a hyphen, chosen once per process, so
    // identifiers saved by an earlier run will normally not look like this run's.
    static QString const prefix = Person::newUniqueId().left(8) + QLatin1Char('-');
    return prefix;
}

QString entryIdentifier(quint32 number)
{
    auto const make = [](quint32 number) {
        QString const& prefix = identifierPrefix();
        // Seven digits are enough for the largest quint32, as 36^7 is above 78 billion, so eight
        // places cannot overflow.
        char16_t digits[8];  // the number in base 36, lowest digit first
        qsizetype count = 0;
        // The loop runs at least once, so that 0 is written as "0" and not as nothing.
        do {
            digits[count++] = u"0123456789abcdefghijklmnopqrstuvwxyz"[number % 36];
            number /= 36;
        } while (number);
        QString identifier(prefix.size() + count, Qt::Uninitialized);
        std::copy(prefix.begin(), prefix.end(), identifier.begin());
        // 40 yields "4" and then "1"; reversed, it reads "14", that is 36 + 4.
        std::reverse_copy(digits, digits + count, identifier.begin() + prefix.size());
        return identifier;
    };
    static std::array<QString, 16> const shared = [&] {
        std::array<QString, 16> texts;
        for (quint32 i = 0; i < texts.size(); ++i)
            texts[i] = make(i);
        return texts;
    }();
    // Numbers 0 to 15 return a copy that shares its text; from 16 on the text is made anew.
    return number < shared.size() ? shared[number] : make(number);
}

// The number of an identifier that entryIdentifier made (in this process); none for another.
std::optional<quint32> entryNumber(QString const& identifier)
{
    if (!identifier.startsWith(identifierPrefix()))
        return std::nullopt;
    bool read = false;
    quint32 const number = QStringView(identifier).mid(identifierPrefix().size()).toUInt(&read, 36);
    // Parsing alone would also take "A" or "0a" for 10. Making the text again and comparing admits
    // just the spelling entryIdentifier uses, and digits too large for 32 bits fail the parse.
    return read && entryIdentifier(number) == identifier ? std::optional(number) : std::nullopt;
}

// A record's values are few and kept in the order they were first set, so that setting one appends
// it: a look compares the names' texts (the same text, as the property constants are, at once),
// and most names differ from the one asked for in length.
bool sameName(QString const& a, QString const& b)
{
    // Sizes are compared first because that is cheap and settles the usual case of a different
    // name.
    if (a.size() != b.size())
        return false;
    auto const units = [](QString const& text) { return std::u16string_view(QStringView(text).utf16(), size_t(text.size())); };
    return a.constData() == b.constData() || units(a) == units(b);
}

// A template so that const and non-const callers each get a fitting iterator; it is end() when the
// name is absent.
template <typename Values>
auto findValue(Values& values, QString const& property)
{
    return std::find_if(values.begin(), values.end(), [&](auto const& entry) { return sameName(entry.first, property); });
}

// The types of the registered names last asked for on this thread, which every value set asks for.
// A name is found by the address of its text and checked against the memo's own copy, so that a
// hit takes neither the lock nor a hash; a registered name never changes type.
class TypeMemo {
public:
    std::optional<PropertyType> find(QString const& name) const
    {
        Known const& known = m_known[slot(name)];
        // Both tests are needed: memory may be reused for another name, so an equal address does
        // not prove equal text. The same name at another address simply misses and goes to the
        // table.
        if (known.address == name.constData() && QStringView(known.name) == QStringView(name))
            return known.type;
        return std::nullopt;
    }
    void keep(QString const& name, PropertyType type)
    {
        // Overwrites whatever the slot held. Names that share a slot push each other out, which
        // costs a table lookup but not a wrong answer.
        m_known[slot(name)] = {QString(name.constData(), name.size()), name.constData(), type};
    }

private:
    struct Known {
        QString name;  // a copy of its own: the asker's text may change or go
        QChar const* address = nullptr;
        PropertyType type = PropertyType::Invalid;
    };
    static constexpr size_t kSlots = 64;
    // Drops the low three bits, which vary little between aligned texts. Address 0x1008 gives 513
    // % 64 = 1; 0x1000 and 0x1200 both give slot 0.
    static size_t slot(QString const& name) { return (reinterpret_cast<quintptr>(name.constData()) >> 3) % kSlots; }
    std::array<Known, kSlots> m_known;
};

} // namespace

// Gives Invalid for a name that is not registered, which the setters take as a refusal.
PropertyType propertyType(QString const& name)
{
    // One memo per thread, which is why it can be read and written without the lock.
    thread_local TypeMemo memo;
    if (std::optional<PropertyType> const known = memo.find(name))
        return *known;
    PropertyType type;
    {
        std::lock_guard lock(typesMutex);
        type = types().value(name, PropertyType::Invalid);
    }
    // Invalid is not remembered, because the name may be registered later and a remembered miss
    // would hide that from this thread.
    if (type != PropertyType::Invalid)
        memo.keep(name, type);
    return type;
}

// Returns how many names were new. A name already in the table keeps its first type, and this must
// stay so: the memos of other threads are not told of changes and would go on giving the old type.
int addPropertiesAndTypes(std::map<QString, PropertyType> const& properties)
{
    std::lock_guard lock(typesMutex);
    int added = 0;
    for (auto const& [name, type] : properties)
        if (type != PropertyType::Invalid && !name.isEmpty() && !types().contains(name)) {
            types().insert(name, type);
            ++added;
        }
    return added;
}

// False for Invalid too, so the MultiValue setter rejects unknown names with this one test.
bool isMultiType(PropertyType type)
{
    return type == PropertyType::MultiString || type == PropertyType::MultiDate || type == PropertyType::MultiDictionary;
}

// The pointer leads into the vector, so it holds only until entries are added or removed.
MultiValue::Entry const* MultiValue::entryAt(int index) const
{
    return index >= 0 && index < count() ? &m_entries[size_t(index)] : nullptr;
}

// An index out of range gives an invalid QVariant, which callers can tell from a stored value by
// isValid.
QVariant MultiValue::valueAt(int index) const
{
    Entry const* entry = entryAt(index);
    return entry ? entry->value : QVariant();
}

QString MultiValue::labelAt(int index) const
{
    Entry const* entry = entryAt(index);
    return entry ? entry->label : QString();
}

QString MultiValue::identifierAt(int index) const
{
    Entry const* entry = entryAt(index);
    return entry ? entry->identifier : QString();
}

int MultiValue::indexForIdentifier(QString const& identifier) const
{
    // An empty identifier means "none given" throughout, so it is not searched for.
    if (identifier.isEmpty())
        return -1;
    for (int i = 0; i < count(); ++i)
        if (m_entries[size_t(i)].identifier == identifier)
            return i;
    return -1;
}

// The identifier an entry asking for `id` is added under: that one when it is free, else the next
// new one that is; `held` answers whether the multi value holds an identifier.
template <typename Held>
QString MultiValue::freeIdentifier(QString id, Held const& held)
{
    // Asks whether there is a number at all, so number 0 counts as well. An entry that brings in
    // number 7 of this process moves m_numbered to 8, and later new identifiers start beyond it.
    if (std::optional<quint32> const number = id.isEmpty() ? std::nullopt : entryNumber(id))
        m_numbered = std::max(m_numbered, *number + 1);  // held now, so never made afresh
    // Runs for an empty or a taken identifier. m_numbered grows on each round, so the loop moves
    // past any numbers that are held.
    while (id.isEmpty() || held(id))
        id = entryIdentifier(m_numbered++);
    return id;
}

// Returns the identifier really used, which differs from the one asked for when that was empty or
// taken; callers should keep the returned one.
QString MultiValue::add(QVariant value, QString const& label, QString const& identifier)
{
    QString const id = freeIdentifier(identifier, [&](QString const& id) { return indexForIdentifier(id) >= 0; });
    m_entries.push_back({id, label, std::move(value)});
    return id;
}

QStringList MultiValue::addAll(std::vector<Entry> entries)
{
    // Collected once for the whole batch, so that each new entry needs a set lookup instead of a
    // walk over the entries as in add.
    std::set<QString> held;
    for (Entry const& entry : m_entries)
        held.insert(entry.identifier);
    QStringList identifiers;
    identifiers.reserve(qsizetype(entries.size()));
    m_entries.reserve(m_entries.size() + entries.size());
    for (Entry& entry : entries) {
        entry.identifier = freeIdentifier(std::move(entry.identifier), [&](QString const& id) { return held.count(id) != 0; });
        // Entered at once so that duplicates inside the batch are seen: of two entries asking for
        // "x", the first gets it and the second a new one.
        held.insert(entry.identifier);
        // Has to be copied before the move below empties the entry.
        identifiers << entry.identifier;
        m_entries.push_back(std::move(entry));
    }
    return identifiers;
}

bool MultiValue::setPrimaryIdentifier(QString const& identifier)
{
    if (indexForIdentifier(identifier) < 0)
        return false;
    // Kept as an identifier rather than an index, so that removing an earlier entry does not shift
    // it to a neighbour.
    m_primary = identifier;
    return true;
}

// The value's type is not checked here, as a MultiValue does not know its property;
// Person::setValue checks the entries when the whole is stored.
bool MultiValue::replaceValueAt(int index, QVariant const& value)
{
    if (!entryAt(index))
        return false;
    m_entries[size_t(index)].value = value;
    return true;
}

bool MultiValue::replaceLabelAt(int index, QString const& label)
{
    if (!entryAt(index))
        return false;
    m_entries[size_t(index)].label = label;
    return true;
}

// Later entries move down by one while their identifiers stay. Remove several by index from the
// highest down, or find them again by identifier.
bool MultiValue::removeAt(int index)
{
    if (index < 0 || index >= count())
        return false;
    m_entries.erase(m_entries.begin() + index);
    return true;
}

// A given identifier is taken as it is; an empty one asks for a new UUID.
std::shared_ptr<Person> Person::initSolitary(QString const& uniqueId)
{
    auto person = std::make_shared<Person>();
    person->m_uniqueId = uniqueId.isEmpty() ? newUniqueId() : uniqueId;
    return person;
}

// A random (version 4) UUID from the process's generator, which the system seeds: a UUID of the
// system's own source costs a system call each, and a large address book makes thousands.
QString Person::newUniqueId()
{
    quint64 words[2];
    QRandomGenerator::global()->fillRange(words);
    unsigned char bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    // The upper half of byte 6 is the version: 0xa7 becomes 0x47.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    // The top two bits of byte 8 are the variant, binary 10: 0xff becomes 0xbf, so this digit is
    // 8, 9, A or B.
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    // Written as upper-case hexadecimal in groups of 4, 2, 2, 2 and 6 bytes.
    QString id(36, Qt::Uninitialized);
    // The 36 characters start uninitialized and the loop fills them exactly: 32 digits and 4
    // hyphens.
    QChar* out = id.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = u'-';
        *out++ = QLatin1Char("0123456789ABCDEF"[bytes[i] >> 4]);
        *out++ = QLatin1Char("0123456789ABCDEF"[bytes[i] & 0xf]);
    }
    return id;
}

// Points into m_values, so the result must not be kept across a set or a removal.
Person::Value const* Person::find(QString const& property) const
{
    auto const at = findValue(m_values, property);
    return at != m_values.end() ? &at->second : nullptr;
}

// The order in which values were set does not matter, and the unique identifier is not compared.
// Names occur once in a record, so equal counts and a match for each of ours leave no extra value
// on the other side.
bool Person::sameValues(Person const& other) const
{
    return m_imageData == other.m_imageData && m_values.size() == other.m_values.size() &&
           std::ranges::all_of(m_values, [&](auto const& entry) {
               Value const* theirs = other.find(entry.first);
               return theirs && *theirs == entry.second;
           });
}

// Does not check the type; both setters do that before they call it. Setting a value equal to the
// old one still counts as a change.
void Person::store(QString const& property, Value value)
{
    // A contact's usual values in one piece of memory, no larger than the 1 KB that the
    // allocator's per-thread cache serves without a search of its bins.
    if (m_values.empty())
        m_values.reserve(1024 / sizeof(Values::value_type));
    // A replaced value keeps its place, so the order of first setting is preserved.
    if (auto const at = findValue(m_values, property); at != m_values.end())
        at->second = std::move(value);
    else
        m_values.emplace_back(property, std::move(value));
    changed();
}

// Gives an invalid QVariant both for a missing property and for one that holds a MultiValue.
QVariant Person::value(QString const& property) const
{
    Value const* found = find(property);
    QVariant const* single = found ? std::get_if<QVariant>(found) : nullptr;
    return single ? *single : QVariant();
}

MultiValue const& Person::multiValue(QString const& property) const
{
    // A reference needs an object to refer to, so absent and single-valued properties share this
    // empty one.
    static MultiValue const none;
    Value const* found = find(property);
    MultiValue const* multi = found ? std::get_if<MultiValue>(found) : nullptr;
    return multi ? *multi : none;
}

bool Person::hasValue(QString const& property) const
{
    return find(property) != nullptr;
}

QStringList Person::properties() const
{
    QStringList names;
    names.reserve(qsizetype(m_values.size()));
    for (auto const& entry : m_values)
        names << entry.first;
    // Sorted so that the result does not depend on the order in which the values were set.
    names.sort();
    return names;
}

bool Person::setValue(QString const& property, QVariant const& value)
{
    PropertyType const type = propertyType(property);
    if (type == PropertyType::Invalid || isMultiType(type))
        return false;
    // Clearing a property is done by setting it to nothing. This has to come before the type
    // check, which would refuse an invalid QVariant; an empty string clears a Date property in the
    // same way.
    if (!value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty())) {
        removeValue(property);
        return true;
    }
    if (!fitsType(value, type))
        return false;
    store(property, value);
    return true;
}

bool Person::setValue(QString const& property, MultiValue value)
{
    PropertyType const type = propertyType(property);
    if (!isMultiType(type))
        return false;
    // Entries are checked before anything is stored, so one of the wrong type leaves the old value
    // untouched. A MultiValue without entries passes and is stored, and hasValue then answers
    // true.
    for (auto const& entry : value.entries())
        if (!fitsType(entry.value, type))
            return false;
    store(property, std::move(value));
    return true;
}

void Person::removeValue(QString const& property)
{
    auto const at = findValue(m_values, property);
    // Removing what is not there returns early and is not reported as a change.
    if (at == m_values.end())
        return;
    m_values.erase(at);
    changed();
}

void Person::setImageData(QByteArray const& data)
{
    // Equal data returns before changed(), so setting the same image again does not mark the
    // record.
    if (data == m_imageData)
        return;
    m_imageData = data;
    changed();
}

} // namespace platform::addressbook
