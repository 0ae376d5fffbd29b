#include "app/ContentFeeds/PrlAddressBookCache.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlDataAdditions.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "app/Utility/PrlStringAdditions.h"
#include "platform/addressbook/PersonStore.h"
#include "platform/appframe/Constants.h"
#include "platform/urlloading/UrlLoader.h"

QString const kABC_AddressBookChangedAndLoaded APPFRAME_CONSTANT = QStringLiteral("AddressBookChangedAndLoaded");
QString const kContactDetailsChanged APPFRAME_CONSTANT = QStringLiteral("Prl_ContactDetailsChanged");

using namespace PrlContent;
using namespace PrlABPerson;
using ab::MultiValue;
using ABPerson = ab::Person;
using ab::PersonPtr;

namespace {

// The fields of a contact in the feed and in requests, in the feed's order. A field is a single
// text (no label), or the first value of a multi value with the label (and, for addresses, the
// key); the import's own rules for primaries and dates are in personFromContact.
struct Field {
    char const* tag;
    QString const& property;
    QString const* label = nullptr;
    QString const* key = nullptr;
};
constexpr Field fields[] = {
    {"first-name", kABFirstNameProperty},
    {"middle-name", kABMiddleNameProperty},
    {"last-name", kABLastNameProperty},
    {"category", kOrvaneABCategoryProperty},
    {"nickname", kABNicknameProperty},
    {"orvane-id", kABOrvaneInstantProperty, &kABOtherLabel},
    {"msnid", kABMSNInstantProperty, &kABOtherLabel},
    {"aimid", kABAIMInstantProperty, &kABOtherLabel},
    {"icqid", kABICQInstantProperty, &kABOtherLabel},
    {"googid", kABJabberInstantProperty, &kABOtherLabel},
    {"email", kABEmailProperty, &kABEmailWorkLabel},
    {"alt-email1", kABEmailProperty, &kABEmailHomeLabel},
    {"alt-email2", kABEmailProperty, &kABOtherLabel},
    {"home-phone", kABPhoneProperty, &kABPhoneHomeLabel},
    {"work-phone", kABPhoneProperty, &kABPhoneWorkLabel},
    {"mobile", kABPhoneProperty, &kABPhoneMobileLabel},
    {"pager", kABPhoneProperty, &kABPhonePagerLabel},
    {"fax", kABPhoneProperty, &kABPhoneHomeFAXLabel},
    {"other", kABPhoneProperty, &kABOtherLabel},
    {"orvphone", kABPhoneProperty, &kOrvaneABOrvanePhoneLabel},
    {"home-address", kABAddressProperty, &kABAddressHomeLabel, &kABAddressStreetKey},
    {"home-city", kABAddressProperty, &kABAddressHomeLabel, &kABAddressCityKey},
    {"home-state", kABAddressProperty, &kABAddressHomeLabel, &kABAddressStateKey},
    {"home-zip", kABAddressProperty, &kABAddressHomeLabel, &kABAddressZIPKey},
    {"home-country", kABAddressProperty, &kABAddressHomeLabel, &kABAddressCountryKey},
    {"work-address", kABAddressProperty, &kABAddressWorkLabel, &kABAddressStreetKey},
    {"work-city", kABAddressProperty, &kABAddressWorkLabel, &kABAddressCityKey},
    {"work-state", kABAddressProperty, &kABAddressWorkLabel, &kABAddressStateKey},
    {"work-zip", kABAddressProperty, &kABAddressWorkLabel, &kABAddressZIPKey},
    {"work-country", kABAddressProperty, &kABAddressWorkLabel, &kABAddressCountryKey},
    {"personal-url", kABURLsProperty, &kABHomePageLabel},
    {"work-url", kABURLsProperty, &kABOtherLabel},
    {"title", kABJobTitleProperty},
    {"company", kABOrganizationProperty},
    {"birthday", kABBirthdayProperty},
    {"anniversary", kABOtherDatesProperty, &kABAnniversaryLabel},
    {"comments", kABNoteProperty},
    {"custom1", kOrvaneABCustom1Property},
    {"custom2", kOrvaneABCustom2Property},
    {"custom3", kOrvaneABCustom3Property},
    {"custom4", kOrvaneABCustom4Property},
};
static_assert(std::size(fields) == 41);

// The attributes a contact may have: the fields' tags, then these.
constexpr char const* ownTags[] = {"id", "primary"};
constexpr size_t tagCount = std::size(fields) + std::size(ownTags);

consteval size_t tagIndex(std::string_view tag)
{
    for (size_t i = 0; i < std::size(fields); ++i)
        if (tag == fields[i].tag)
            return i;
    for (size_t i = 0; i < std::size(ownTags); ++i)
        if (tag == ownTags[i])
            return std::size(fields) + i;
    throw "not an attribute of a contact";  // a compile-time error
}

// An attribute of a contact by its place among the tags, found as the code is compiled.
class Tag {
public:
    consteval Tag(char const* tag) : m_index(tagIndex(tag)) {}
    Tag(Field const& field) : m_index(size_t(&field - fields)) {}
    size_t index() const { return m_index; }

private:
    size_t m_index;
};

// The place of each tag, found from a hash of the name's length and three of its bytes in a table
// made as the code is compiled: a name costs one look, rarely a few.
class TagTable {
public:
    consteval TagTable()
    {
        for (size_t i = 0; i < tagCount; ++i) {
            std::string_view const tag = i < std::size(fields) ? fields[i].tag : ownTags[i - std::size(fields)];
            size_t at = hash(tag);
            while (!m_entries[at].tag.empty())
                at = (at + 1) % kSize;
            m_entries[at] = {tag, i};
        }
    }
    std::optional<size_t> find(std::string_view name) const
    {
        for (size_t at = hash(name);; at = (at + 1) % kSize) {
            if (m_entries[at].tag.empty())
                return std::nullopt;
            if (m_entries[at].tag == name)
                return m_entries[at].index;
        }
    }

private:
    static constexpr size_t kSize = 128;  // well above tagCount: places stay free
    static_assert(tagCount < kSize / 2);
    static constexpr size_t hash(std::string_view name)
    {
        auto const byte = [&](size_t at) { return size_t(static_cast<unsigned char>(name[at])); };
        return name.empty() ? 0 : (name.size() * 37 + byte(0) * 7 + byte(name.size() / 2) * 3 + byte(name.size() - 1)) % kSize;
    }
    struct Entry {
        std::string_view tag;
        size_t index = 0;
    };
    std::array<Entry, kSize> m_entries{};
};
constexpr TagTable tagTable;

// The fields that hold one of the person's multi values in the import, with how they count.
struct Entry {
    Tag tag;
    QString const& label;
    bool primary;
};

// A contact's attributes, gathered in one pass over the element into a place for each tag, so
// that each field costs no search.
class ContactAttributes {
public:
    explicit ContactAttributes(NyxXMLNode const& contact)
    {
        contact.forEachAttribute([this](std::string_view name, std::string_view value) {
            if (std::optional<size_t> const index = tagTable.find(name))
                m_attributes[*index] = value;
        });
    }
    std::optional<std::string_view> find(Tag tag) const { return m_attributes[tag.index()]; }
    // The attribute's text with its entities decoded; nothing when the contact lacks it.
    std::optional<QString> text(Tag tag) const
    {
        std::optional<std::string_view> const value = find(tag);
        if (!value)
            return std::nullopt;
        if (value->find('&') == std::string_view::npos)
            return qText(*value);
        return qText(PrlStringAdditions::utf8ByDecodingHTMLEntities(*value));
    }

private:
    std::array<std::optional<std::string_view>, tagCount> m_attributes;
};

NyxSharedPtr<NyxString const> nyx(QString const& text)
{
    QByteArray const bytes = text.toUtf8();
    return NyxSharedPtr<NyxString const>(NyxString::make(bytes.constData(), unsigned(bytes.size())));
}

// The text of a field on the person, for requests: empty when it lacks it.
QString fieldText(ABPerson const& person, Field const& field)
{
    if (!field.label) {
        QVariant const value = person.value(field.property);
        return value.typeId() == QMetaType::QDate ? PrlAddressBookCache::orvaneTextFromDate(value.toDate()) : value.toString();
    }
    QVariant const value = firstValueWithLabel(person.multiValue(field.property), *field.label);
    if (field.key)
        return value.toMap().value(*field.key).toString();
    return value.typeId() == QMetaType::QDate ? PrlAddressBookCache::orvaneTextFromDate(value.toDate()) : value.toString();
}

bool decodeUtf8(QByteArray const& bytes, QString& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder.decode(bytes);
    return !decoder.hasError();
}

bool isAddressBook(NyxSharedPtr<NyxXMLNode> const& root)
{
    return isNamed(root, "addressbook") && !root->findFirstChildWithName(name("Error")).get();
}

QString accountUserID()
{
    PrlUserPtr const primary = PrlAppUser::currentAppUser().primaryUser();
    return primary ? primary->userID() : QString();
}

} // namespace

PrlAddressBookCache::PrlAddressBookCache()
{
    registerOrvaneABProperties();
    auto& center = appframe::NotificationCenter::defaultCenter();
    for (QString const& name : {ab::databaseChanged, ab::databaseChangedExternally})
        center.addObserver(this, name, {}, [this](appframe::Notification const& n) { onAddressChange(n); });
    if (!PrlAddressBook::shared())
        PrlAddressBook::setShared(this);
}

PrlAddressBookCache::~PrlAddressBookCache()
{
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    if (PrlAddressBook::shared() == this)
        PrlAddressBook::setShared(nullptr);
}

void PrlAddressBookCache::configure(PrlPreferences& preferences, PrlUserController& registry,
                                    platform::urlloading::UrlLoader* loader)
{
    m_preferences = &preferences;
    m_registry = &registry;
    m_loader = loader;
}

ab::PersonStore& PrlAddressBookCache::systemAddressBook() const
{
    return m_systemAddressBook ? *m_systemAddressBook : ab::PersonStore::sharedAddressBook();
}

PrlPreferences& PrlAddressBookCache::preferences() const
{
    return m_preferences ? *m_preferences : PrlPreferences::sharedPreferences();
}

PrlUserController& PrlAddressBookCache::registry() const
{
    return m_registry ? *m_registry : PrlUserController::sharedController();
}

// ---- the cache file and the feed

QString PrlAddressBookCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("addressbook.%1.cache").arg(accountUserID());
}

bool PrlAddressBookCache::loadFromCache()
{
    QString const plain = pathForCacheFiles() + QStringLiteral("addressbook.%1.xml").arg(accountUserID());
    if (QFile::exists(plain))
        QFile::remove(plain);
    // Another account's contacts never stay, also when this account has no cache file yet.
    flushAddressBook();
    m_downloadDigest.clear();
    return PrlContentCache::loadFromCache();
}

// "M/d/yyyy": month and day of one or two digits, a four-digit year.
QDate PrlAddressBookCache::dateFromOrvaneText(QString const& text)
{
    QStringView const date = QStringView(text).trimmed();
    int fields[3] = {};
    int field = 0;
    int digits = 0;
    for (QChar const c : date) {
        if (c == u'/' && field < 2 && digits > 0 && digits <= 2) {
            ++field;
            digits = 0;
        } else if (c >= u'0' && c <= u'9' && digits < 4) {
            fields[field] = fields[field] * 10 + (c.unicode() - u'0');
            ++digits;
        } else {
            return {};
        }
    }
    if (field != 2 || digits != 4)
        return {};
    return QDate(fields[2], fields[0], fields[1]);
}

QString PrlAddressBookCache::orvaneTextFromDate(QDate date)
{
    return date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

PersonPtr PrlAddressBookCache::personFromContact(NyxSharedPtr<NyxXMLNode> const& element) const
{
    ContactAttributes const contact(*element);
    PersonPtr person = ABPerson::initSolitary();
    person->setValue(kOrvaneABUIDProperty, contact.text("id").value_or(QString()));
    auto const addEntries = [&](QString const& property, std::initializer_list<Entry> entries) {
        MultiValue values;
        values.reserve(int(std::count_if(entries.begin(), entries.end(), [&](Entry const& entry) { return contact.find(entry.tag).has_value(); })));
        for (Entry const& entry : entries)
            if (std::optional<QString> text = contact.text(entry.tag)) {
                QString const id = values.add(std::move(*text), entry.label);
                if (entry.primary)
                    values.setPrimaryIdentifier(id);
            }
        if (!values.isEmpty())
            person->setValue(property, std::move(values));
    };
    for (Field const& field : fields)
        if (!field.label && field.property != kABBirthdayProperty)
            if (std::optional<QString> const text = contact.text(field))
                person->setValue(field.property, *text);
    addEntries(kABOrvaneInstantProperty, {{"orvane-id", kABOtherLabel, true}});
    addEntries(kABMSNInstantProperty, {{"msnid", kABOtherLabel, true}});
    addEntries(kABAIMInstantProperty, {{"aimid", kABOtherLabel, false}});
    addEntries(kABICQInstantProperty, {{"icqid", kABOtherLabel, false}});
    addEntries(kABJabberInstantProperty, {{"googid", kABOtherLabel, false}});
    addEntries(kABEmailProperty, {{"email", kABEmailWorkLabel, true}, {"alt-email1", kABEmailHomeLabel, true},
                                  {"alt-email2", kABOtherLabel, false}});
    int const primaryPhone = leadingInteger(qText(contact.find("primary").value_or(std::string_view())));
    addEntries(kABPhoneProperty, {{"home-phone", kABPhoneHomeLabel, primaryPhone == 0},
                                  {"work-phone", kABPhoneWorkLabel, primaryPhone == 1},
                                  {"mobile", kABPhoneMobileLabel, primaryPhone == 2},
                                  {"pager", kABPhonePagerLabel, false},
                                  {"fax", kABPhoneHomeFAXLabel, false},
                                  {"other", kABOtherLabel, false},
                                  {"orvphone", kOrvaneABOrvanePhoneLabel, false}});
    MultiValue addresses;
    for (QString const* label : {&kABAddressHomeLabel, &kABAddressWorkLabel}) {
        QVariantMap entry;
        for (Field const& field : fields)
            if (field.key && field.label == label)
                if (std::optional<QString> const text = contact.text(field))
                    entry.insert(*field.key, *text);
        if (entry.isEmpty())
            continue;
        QString const id = addresses.add(std::move(entry), *label);
        if (label == &kABAddressHomeLabel)
            addresses.setPrimaryIdentifier(id);
    }
    person->setValue(kABAddressProperty, std::move(addresses));
    MultiValue urls;
    for (auto const& [tag, label] : {std::pair{Tag("personal-url"), &kABHomePageLabel}, std::pair{Tag("work-url"), &kABOtherLabel}})
        if (std::optional<QString> const text = contact.text(tag)) {
            QString const id = urls.add(*text, *label);
            if (urls.primaryIdentifier().isEmpty())
                urls.setPrimaryIdentifier(id);
        }
    if (!urls.isEmpty())
        person->setValue(kABURLsProperty, std::move(urls));
    if (QDate const birthday = dateFromOrvaneText(contact.text("birthday").value_or(QString())); birthday.isValid())
        person->setValue(kABBirthdayProperty, birthday);
    if (std::optional<QString> const text = contact.text("anniversary")) {
        MultiValue dates;
        if (QDate const anniversary = dateFromOrvaneText(*text); anniversary.isValid())
            dates.setPrimaryIdentifier(dates.add(anniversary, kABAnniversaryLabel));
        person->setValue(kABOtherDatesProperty, std::move(dates));
    }
    return person;
}

// Contacts made here that the server has not named yet stay through every import: the server's
// address book cannot hold them yet.
bool PrlAddressBookCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!element.get() || !isAddressBook(element))
        return false;
    std::vector<PersonPtr> unconfirmed;
    for (PersonPtr const& person : std::as_const(m_records))
        if (isTemporaryABUID(person->text(kOrvaneABUIDProperty)))
            unconfirmed.push_back(person);
    flushAddressBook();
    m_downloadDigest = attribute(element, "download");
    auto const contacts = element->childElements();
    m_records.reserve(qsizetype(contacts.size()));
    m_orvaneUsers.reserve(qsizetype(contacts.size()));
    for (NyxSharedPtr<NyxXMLNode> const& child : contacts)
        if (isNamed(child, "contact") && hasAttribute(child, "id"))
            addPerson(personFromContact(child));
    for (PersonPtr const& person : unconfirmed)
        if (!m_records.contains(person->text(kOrvaneABUIDProperty)))
            addPerson(person);
    notifyUserInterface();
    return true;
}

bool PrlAddressBookCache::updateCacheFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text)
{
    bool const signedIn = m_isSignedIn ? m_isSignedIn() : PrlNetworkStatusHelper::sharedHelper().isConnected();
    if (!signedIn)
        return false;
    // The same download as the one the held contacts started from changes nothing: what was
    // changed here since stays.
    QString const digest = QString::fromLatin1(PrlData::sha1Hash(text.toUtf8()).toHex());
    QString cached;
    bool const same = digest == m_downloadDigest || (decodeUtf8(readFile(), cached) && !cached.isNull() && cached == text);
    bool const updated = !same && PrlContentCache::updateCacheFromXML(element, text);
    if (updated) {
        m_downloadDigest = digest;
        if (std::any_of(m_records.cbegin(), m_records.cend(), [](PersonPtr const& p) { return isTemporaryABUID(p->text(kOrvaneABUIDProperty)); }))
            storeRecords();
        resendUnconfirmed();
    }
    PrlUserPtr const account = PrlAppUser::currentAppUser().primaryUser();
    if (account && !userWithPrlUser(*account)) {
        PersonPtr own = ABPerson::initSolitary();
        MultiValue ids;
        ids.setPrimaryIdentifier(ids.add(account->userID(), kABOtherLabel));
        own->setValue(kABOrvaneInstantProperty, ids);
        submitAddForPerson(own);
        submitEditForPerson(own);
    }
    return updated;
}

// ---- the tables

void PrlAddressBookCache::addPerson(PersonPtr const& person)
{
    if (!person)
        return;
    // A person replaced under its contact id leaves the ID tables too, so that they follow the
    // record table; entries that a later person took stay with it.
    QString const id = person->text(kOrvaneABUIDProperty);
    if (PersonPtr const replaced = m_records.value(id); replaced && replaced != person)
        for (auto const& [property, table] : idTables())
            for (auto const& entry : replaced->multiValue(*property).entries())
                if (table->value(entry.value.toString()) == replaced)
                    table->remove(entry.value.toString());
    m_records.insert(id, person);
    m_recordCache.reset();
    for (auto const& [property, table] : idTables())
        for (auto const& entry : person->multiValue(*property).entries())
            table->insert(entry.value.toString(), person);
}

std::array<std::pair<QString const*, QHash<QString, PersonPtr>*>, 2> PrlAddressBookCache::idTables()
{
    return {{{&kABOrvaneInstantProperty, &m_orvaneUsers}, {&kABMSNInstantProperty, &m_msnUsers}}};
}

void PrlAddressBookCache::removePerson(PersonPtr const& person)
{
    if (!person)
        return;
    // Another person held under the same id stays: only this one leaves.
    if (QString const id = person->text(kOrvaneABUIDProperty); m_records.value(id) == person)
        m_records.remove(id);
    m_recordCache.reset();
    for (auto const& [property, table] : idTables())
        for (auto const& entry : person->multiValue(*property).entries())
            table->remove(entry.value.toString());
}

void PrlAddressBookCache::flushAddressBook()
{
    m_records.clear();
    m_orvaneUsers.clear();
    m_msnUsers.clear();
    m_recordCache.reset();
}

namespace {

// Persons without a sort name come last, among themselves by unique ID: a consistent order.
bool sortKeyBefore(std::optional<QString> const& left, QString const& leftID, std::optional<QString> const& right,
                   QString const& rightID)
{
    if (left.has_value() != right.has_value())
        return left.has_value();
    int const order = left ? left->compare(*right, Qt::CaseInsensitive) : 0;
    return order != 0 ? order < 0 : leftID < rightID;
}

} // namespace

bool PrlAddressBookCache::sortsBefore(ABPerson const& a, ABPerson const& b) const
{
    return sortKeyBefore(sortNameForPerson(a), a.uniqueId(), sortNameForPerson(b), b.uniqueId());
}

std::vector<PersonPtr> const& PrlAddressBookCache::sortedPeople()
{
    if (!m_recordCache) {
        // The sort names once per person, not once per comparison; the order is sortsBefore's.
        std::vector<std::pair<std::optional<QString>, PersonPtr>> keyed;
        keyed.reserve(size_t(m_records.size()));
        for (PersonPtr const& person : m_records)
            keyed.emplace_back(sortNameForPerson(*person), person);
        std::sort(keyed.begin(), keyed.end(), [](auto const& a, auto const& b) {
            return sortKeyBefore(a.first, a.second->uniqueId(), b.first, b.second->uniqueId());
        });
        m_recordCache.emplace();
        m_recordCache->reserve(keyed.size());
        for (auto& entry : keyed)
            m_recordCache->push_back(std::move(entry.second));
    }
    return *m_recordCache;
}

PersonPtr PrlAddressBookCache::userWithABUID(QString const& abuid) const
{
    return m_records.value(abuid);
}

PersonPtr PrlAddressBookCache::userWithPrlUser(PrlUser const& user) const
{
    if (user.isSMS())
        return nullptr;
    if (user.isOrvane())
        return m_orvaneUsers.value(user.userID());
    if (user.isMSN())
        return m_msnUsers.value(user.userID());
    return nullptr;
}

// ---- names

namespace {

// "first last", "last first" or the one present; empty when neither is.
QString joinedNames(QString const& one, QString const& two)
{
    if (!one.isEmpty() && !two.isEmpty())
        return one + QLatin1Char(' ') + two;
    return one.isEmpty() ? two : one;
}

} // namespace

QString PrlAddressBookCache::displayNameForPerson(ABPerson const& person, QString const& property) const
{
    QString const names = joinedNames(firstName(person), lastName(person));
    if (!names.isEmpty())
        return names;
    return primaryValue(person.multiValue(property)).toString();
}

std::optional<QString> PrlAddressBookCache::sortNameForPerson(ABPerson const& person) const
{
    QString const names = joinedNames(lastName(person), firstName(person));
    if (!names.isEmpty())
        return names;
    for (QString const* property : {&kABOrvaneInstantProperty, &kABMSNInstantProperty}) {
        MultiValue const ids = person.multiValue(*property);
        if (!ids.isEmpty())
            return primaryValue(ids).toString();
    }
    return std::nullopt;
}

// ---- the registry's questions

// In no particular order: what the registry takes of each depends on the user alone.
QList<PrlAddressBook::Person> PrlAddressBookCache::people()
{
    QList<PrlAddressBook::Person> list;
    list.reserve(m_records.size());
    for (PersonPtr const& person : std::as_const(m_records))
        list.append({primaryValue(person->multiValue(kABOrvaneInstantProperty)).toString(),
                     primaryValue(person->multiValue(kABMSNInstantProperty)).toString()});
    return list;
}

QString PrlAddressBookCache::displayNameWithUser(PrlUser const& user)
{
    QString const property = instantPropertyForUser(user);
    PersonPtr const person = property.isEmpty() ? nullptr : userWithPrlUser(user);
    QString const name = person ? displayNameForPerson(*person, property) : QString();
    return name.isEmpty() ? user.userID() : name;
}

PrlUserPtr PrlAddressBookCache::mobileUserWithUser(PrlUser const& user)
{
    QString const number = firstPhoneNumberWithLabel(user, kABPhoneMobileLabel);
    PrlIdentityPtr const identity = number.isEmpty() ? nullptr : PrlIdentity::initWithString(number);
    PrlIdentityPtr const normalized = identity ? identity->normalizedIdentity() : nullptr;
    if (!normalized || !normalized->isSMS())
        return nullptr;
    return registry().userWithIdentity(normalized);
}

QString PrlAddressBookCache::firstPhoneNumberWithLabel(PrlUser const& user, QString const& label) const
{
    PersonPtr const person = userWithPrlUser(user);
    return person ? firstValueWithLabel(person->multiValue(kABPhoneProperty), label).toString() : QString();
}

QString PrlAddressBookCache::emailAddressWithUser(PrlUser const& user) const
{
    PersonPtr const person = userWithPrlUser(user);
    if (!person)
        return {};
    ab::MultiValue const emails = person->multiValue(kABEmailProperty);
    return emails.valueAt(emails.primaryIndex() >= 0 ? emails.primaryIndex() : 0).toString();
}

bool PrlAddressBookCache::hasRecord(QString const& uniqueID)
{
    return systemAddressBook().recordForUniqueId(uniqueID) != nullptr;
}

QByteArray PrlAddressBookCache::imageDataForRecord(QString const& uniqueID)
{
    PersonPtr const record = systemAddressBook().recordForUniqueId(uniqueID);
    return record ? record->imageData() : QByteArray();
}

void PrlAddressBookCache::notifyUserInterface()
{
    registry().updateUserInfoFromAddressBook(*this);
    appframe::NotificationCenter::defaultCenter().post(kABC_AddressBookChangedAndLoaded,
                                                       QVariant::fromValue(static_cast<PrlContentCache*>(this)));
}

// ---- changes

// Each new contact has a temporary id of its own until the server names it: contacts made one
// after another never take each other's place.
void PrlAddressBookCache::submitAddForPerson(PersonPtr const& person)
{
    if (!person)
        return;
    person->setValue(kOrvaneABUIDProperty, temporaryABUIDForPerson(*person));
    addPerson(person);
    storeRecords();
    notifyUserInterface();
}

QString PrlAddressBookCache::abuidForPreviousABUID(QString const& abuid) const
{
    if (isTemporaryABUID(abuid) && !m_records.contains(abuid))
        return m_confirmedABUIDs.value(abuid, abuid);
    return abuid;
}

void PrlAddressBookCache::readSubmitReply(std::vector<PersonPtr> const& people, QByteArray const& reply)
{
    if (people.size() != 1 || !people.front() || !isTemporaryABUID(people.front()->text(kOrvaneABUIDProperty)))
        return;
    QString text;
    if (!decodeUtf8(reply, text))
        return;
    NyxSharedPtr<NyxXMLNode> const root = parseUtf8(reply);
    if (!isAddressBook(root))
        return;
    PersonPtr const person = people.front();
    QString const temporary = person->text(kOrvaneABUIDProperty);
    bool const held = m_records.value(temporary) == person;  // else removed meanwhile
    removePerson(person);
    for (NyxSharedPtr<NyxXMLNode> const& child : root->childElements())
        if (isNamed(child, "contact") && hasAttribute(child, "id"))
            person->setValue(kOrvaneABUIDProperty, m_confirmedABUIDs[temporary] = attribute(child, "id"));
    if (!held) {
        // The server made the contact that was removed here before it answered: it goes there too.
        if (!isTemporaryABUID(person->text(kOrvaneABUIDProperty)))
            submitRemoveForPerson(person);
        return;
    }
    addPerson(person);
    storeRecords();
    notifyUserInterface();
}

void PrlAddressBookCache::submitAnswered(std::vector<PersonPtr> const& people, QByteArray const* reply)
{
    if (reply)
        readSubmitReply(people, *reply);
    if (people.size() != 1 || !people.front() || !m_additionsInFlight.remove(people.front().get()))
        return;
    PersonPtr const person = people.front();
    if (m_changedWhileAdding.remove(person.get()) && m_records.value(person->text(kOrvaneABUIDProperty)) == person)
        submitEditForPerson(person);
}

void PrlAddressBookCache::resendUnconfirmed()
{
    std::vector<PersonPtr> unconfirmed;
    for (PersonPtr const& person : std::as_const(m_records))
        if (isTemporaryABUID(person->text(kOrvaneABUIDProperty)) && !m_additionsInFlight.contains(person.get()))
            unconfirmed.push_back(person);
    for (PersonPtr const& person : unconfirmed)
        submitEditForPerson(person);
}

void PrlAddressBookCache::post(QByteArray const& body, std::function<void(QByteArray const*)> finished)
{
    platform::urlloading::UrlRequest request;
    request.url = PrlRequest::urlWithFormat(QStringLiteral("http://%@/orvab/us?v=XM&prog=kalor&useutf8=1&sync=1&tags=long&noclear=1"),
                                            preferences().defaultAddressBookServer());
    request.method = "POST";
    request.cachePolicy = platform::urlloading::CachePolicy::ReloadIgnoringCache;
    request.body = body;
    request.bodyLimit = OrvContentController::largestReply;
    PrlRequest::configureOrvaneCookies(request, PrlAppUser::currentAppUser());
    if (!m_loader || !request.url.isValid() || request.url.host().isEmpty()) {
        if (finished)
            finished(nullptr);
        return;
    }
    auto reply = std::make_shared<QByteArray>();
    platform::urlloading::UrlLoadCallbacks callbacks;
    callbacks.data = [reply](QByteArray const& piece) { reply->append(piece); };
    callbacks.finished = [reply, finished] {
        if (finished)
            finished(reply.get());
    };
    callbacks.failed = [finished](platform::urlloading::UrlLoadError const&) {
        if (finished)
            finished(nullptr);
    };
    m_loader->load(request, std::move(callbacks));
}

namespace {

NyxSharedPtr<NyxXMLNode> requestRoot(std::size_t count)
{
    NyxSharedPtr<NyxXMLNode> root(new NyxXMLNode("addressbook"));
    root->setAttribute(name("key"), nyx(accountUserID()));
    root->setAttribute(name("contact-count"), nyx(QString::number(count)));
    return root;
}

QByteArray bodyOf(NyxSharedPtr<NyxXMLNode> const& root)
{
    std::string out;
    root->outerXMLUtf8(out, 0, 0);
    return QByteArray::fromStdString(out);
}

} // namespace

void PrlAddressBookCache::submitEditForPeople(std::vector<PersonPtr> const& people)
{
    for (PersonPtr const& person : people)
        reenter(person);
    // While the server makes a new contact, what changes goes once it has answered, as an edit of
    // the contact it named: the server never makes it twice.
    PersonPtr const adding =
        people.size() == 1 && people.front() && isTemporaryABUID(people.front()->text(kOrvaneABUIDProperty)) ? people.front() : nullptr;
    if (adding && m_additionsInFlight.contains(adding.get())) {
        m_changedWhileAdding.insert(adding.get());
        storeRecords();
        notifyUserInterface();
        return;
    }
    NyxSharedPtr<NyxXMLNode> const root = requestRoot(people.size());
    for (PersonPtr const& person : people) {
        NyxSharedPtr<NyxXMLNode> contact(new NyxXMLNode("contact"));
        QString const abuid = person ? person->text(kOrvaneABUIDProperty) : QString();
        if (abuid.isEmpty() || isTemporaryABUID(abuid)) {
            contact->setAttribute(name("add"), nyx(QStringLiteral("1")));
        } else {
            contact->setAttribute(name("edit"), nyx(QStringLiteral("1")));
            contact->setAttribute(name("id"), nyx(abuid));
        }
        for (Field const& field : fields)
            contact->setAttribute(name(field.tag), nyx(person ? fieldText(*person, field) : QString()));
        root->appendChild(contact);
    }
    if (adding)
        m_additionsInFlight.insert(adding.get());
    // The reply handler holds the persons, not the cache's records: it reads them only while the
    // cache lives.
    post(bodyOf(root), [this, people, alive = std::weak_ptr<int>(m_alive)](QByteArray const* reply) {
        if (alive.lock())
            submitAnswered(people, reply);
    });
    storeRecords();
    notifyUserInterface();
}

// A card the server has not named yet is not asked of it: the server never had it, and one whose
// addition is on its way is removed there once it is named (readSubmitReply).
void PrlAddressBookCache::submitRemoveForPeople(std::vector<PersonPtr> const& people)
{
    std::vector<PersonPtr> known;
    for (PersonPtr const& person : people) {
        if (!person || !isTemporaryABUID(person->text(kOrvaneABUIDProperty)))
            known.push_back(person);
        removePerson(person);
    }
    if (people.empty() || !known.empty()) {
        NyxSharedPtr<NyxXMLNode> const root = requestRoot(known.size());
        for (PersonPtr const& person : known) {
            NyxSharedPtr<NyxXMLNode> contact(new NyxXMLNode("contact"));
            contact->setAttribute(name("delete"), nyx(QStringLiteral("1")));
            contact->setAttribute(name("id"), nyx(person ? person->text(kOrvaneABUIDProperty) : QString()));
            root->appendChild(contact);
        }
        post(bodyOf(root), {});
    }
    storeRecords();
    notifyUserInterface();
}

// The held contacts in the feed's form become the cache file: what was made, changed or removed
// here is there at the next start, also before the server has it. The root names the download
// they started from ("download", its SHA-1), so that the same download again changes nothing.
void PrlAddressBookCache::storeRecords()
{
    // Every "&" as its entity: the import decodes entities, and gives back the text as it was.
    auto const feedText = [](QString text) { return nyx(text.replace(QLatin1Char('&'), QLatin1String("&amp;"))); };
    NyxSharedPtr<NyxXMLNode> const root(new NyxXMLNode("addressbook"));
    root->setAttribute(name("time"), nyx(timeStamp()));
    root->setAttribute(name("download"), nyx(m_downloadDigest));
    for (PersonPtr const& person : std::as_const(m_records)) {
        NyxSharedPtr<NyxXMLNode> contact(new NyxXMLNode("contact"));
        contact->setAttribute(name("id"), feedText(person->text(kOrvaneABUIDProperty)));
        for (Field const& field : fields)
            if (QString const text = fieldText(*person, field); !text.isEmpty())
                contact->setAttribute(name(field.tag), feedText(text));
        ab::MultiValue const phones = person->multiValue(kABPhoneProperty);
        QString const primaryPhone = phones.labelAt(phones.primaryIndex());
        for (auto const& [label, index] : {std::pair{&kABPhoneHomeLabel, "0"}, {&kABPhoneWorkLabel, "1"}, {&kABPhoneMobileLabel, "2"}})
            if (primaryPhone == *label)
                contact->setAttribute(name("primary"), nyx(QString::fromLatin1(index)));
        root->appendChild(contact);
    }
    store(root, QString::fromUtf8(bodyOf(root)));
}

// An edit may have changed the person's IDs: the ID tables take them as they stand now.
void PrlAddressBookCache::reenter(PersonPtr const& person)
{
    if (!person || m_records.value(person->text(kOrvaneABUIDProperty)) != person)
        return;
    for (auto const& [property, table] : idTables())
        table->removeIf([&](auto const& entry) { return entry.value() == person; });
    addPerson(person);
}

// ---- the link from the user's own cards

bool PrlAddressBookCache::synchronizeAddressCard(ABPerson const* source, ABPerson* destination)
{
    if (!source || !destination)
        return false;
    bool changed = setFirstName(*destination, firstName(*source));
    changed = setLastName(*destination, lastName(*source)) || changed;
    changed = setPrimaryEmail(*destination, primaryEmail(*source)) || changed;
    return changed;
}

bool PrlAddressBookCache::synchronizeAddressCardWithOrvaneCard(ABPerson const& card, PersonPtr const& orvaneCard)
{
    if (!synchronizeAddressCard(&card, orvaneCard.get()))
        return false;
    submitEditForPerson(orvaneCard);
    return true;
}

bool PrlAddressBookCache::synchronizeOrvaneCardWithAddressCard(ABPerson const& orvaneCard, ABPerson& card)
{
    return synchronizeAddressCard(&orvaneCard, &card);
}

void PrlAddressBookCache::onAddressChange(appframe::Notification const& notification)
{
    if (!notification.userInfo.contains(ab::updatedRecordsKey))
        return;
    QStringList const changed = notification.userInfo.value(ab::updatedRecordsKey).toStringList();
    QList<std::pair<PrlIdentityPtr, QString>> const links = preferences().addressBookIDs();
    for (QString const& uniqueID : changed) {
        QList<PrlIdentityPtr> identities;
        for (auto const& [identity, recordID] : links)
            if (recordID == uniqueID)
                identities << identity;
        if (identities.isEmpty())
            continue;
        PersonPtr const card = systemAddressBook().recordForUniqueId(uniqueID);
        for (PrlIdentityPtr const& identity : identities) {
            PrlUserPtr const user = registry().userWithIdentity(identity);
            if (!user)
                continue;
            PersonPtr const orvaneCard = userWithPrlUser(*user);
            if (card && orvaneCard)
                synchronizeAddressCardWithOrvaneCard(*card, orvaneCard);
            appframe::NotificationCenter::defaultCenter().post(kContactDetailsChanged, QVariant::fromValue(user));
        }
    }
}
