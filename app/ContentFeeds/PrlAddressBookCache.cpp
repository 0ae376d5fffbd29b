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
QString const kABC_AddressBookChangeRefused APPFRAME_CONSTANT = QStringLiteral("AddressBookChangeRefused");
QString const kABC_AddressBookCacheNotKept APPFRAME_CONSTANT = QStringLiteral("AddressBookCacheNotKept");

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

// Every field's text, in the fields' order: what a card sends, and how one is told from another.
QStringList fieldTexts(ABPerson const& person)
{
    QStringList texts;
    texts.reserve(qsizetype(std::size(fields)));
    for (Field const& field : fields)
        texts << fieldText(person, field);
    return texts;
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

// The ID as the registry files its user: its identity's normal form on the network, so that
// "Echo" and "echo" are one friend's.
QString normalizedID(QString const& id, int cloudType)
{
    // Most IDs are short ASCII in their normal form already: seen so, without a copy on the heap.
    char ascii[128];
    bool plain = id.size() <= qsizetype(sizeof ascii);
    for (qsizetype at = 0; plain && at < id.size(); ++at) {
        char16_t const c = id[at].unicode();
        plain = c < 0x80;
        ascii[at] = char(c);
    }
    if (plain && PrlIdentity::isNormalUserID(std::string_view(ascii, size_t(id.size())), cloudType))
        return id;
    PrlIdentityPtr const identity = PrlIdentity::identityWithUserID(id, cloudType);
    PrlIdentityPtr const normal = identity ? identity->normalizedIdentity() : nullptr;
    return normal ? normal->userID() : id;
}

// The text of the element's "Error" child: the server's reason for refusing a change.
QString errorReason(NyxSharedPtr<NyxXMLNode> const& root)
{
    NyxSharedPtr<NyxXMLNode> const error = root->findFirstChildWithName(name("Error"));
    NyxSharedPtr<NyxString const> const value(error.get() ? error->getValue() : NyxSharedPtr<NyxString>());
    std::string_view const text = value.get() ? value->utf8View() : std::string_view();
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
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
    appframe::cancelPreviousPerformRequests(this);
    if (m_storeScheduled)
        storeRecords();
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

bool PrlAddressBookCache::isSignedIn() const
{
    return m_isSignedIn ? m_isSignedIn() : PrlNetworkStatusHelper::sharedHelper().isConnected();
}

// ---- the cache file and the feed

QString PrlAddressBookCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("addressbook.%1.cache").arg(accountUserID());
}

void PrlAddressBookCache::cacheFileNotKept(QString const& reason)
{
    if (!std::exchange(m_cacheNotKeptAnnounced, true))
        appframe::NotificationCenter::defaultCenter().post(kABC_AddressBookCacheNotKept, QVariant::fromValue(static_cast<PrlContentCache*>(this)),
                                                           {{QStringLiteral("reason"), reason}});
}

bool PrlAddressBookCache::loadFromCache()
{
    QString const plain = pathForCacheFiles() + QStringLiteral("addressbook.%1.xml").arg(accountUserID());
    if (QFile::exists(plain))
        QFile::remove(plain);
    if (m_storeScheduled)
        storeRecords();
    // Another account's contacts never stay, also when this account has no cache file yet. The
    // changes on their way to the server stay so: their answers find them by contact id.
    QHash<QString, PendingChange> const before = std::exchange(m_pending, {});
    flushAddressBook();
    m_downloadDigest.clear();
    m_readingCacheFile = true;
    bool const loaded = PrlContentCache::loadFromCache();
    m_readingCacheFile = false;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (auto const old = before.find(it.key()); old != before.end() && old->sending >= 0) {
            it->revision = old->revision;
            it->sending = old->sending;
            it->addition = old->addition;
        }
    sendUnconfirmedChanges();
    return loaded;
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
// address book cannot hold them yet. The changes not yet confirmed stand over what the server
// sent. The cache file names them: a contact with "pending", a "removed" element with its id
// (and a contact made here is always one); a "sent" element holds the fields a new card's
// addition went with while no answer has said what the server made.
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
    for (NyxSharedPtr<NyxXMLNode> const& child : contacts) {
        if (!hasAttribute(child, "id"))
            continue;
        if (isNamed(child, "contact")) {
            PersonPtr const person = personFromContact(child);
            addPerson(person);
            QString const abuid = person->text(kOrvaneABUIDProperty);
            if (m_readingCacheFile && (hasAttribute(child, "pending") || isTemporaryABUID(abuid)))
                m_pending.insert(abuid, {person, false, 1});
        } else if (m_readingCacheFile && isNamed(child, "removed")) {
            PersonPtr const removed = ABPerson::initSolitary();
            removed->setValue(kOrvaneABUIDProperty, attribute(child, "id"));
            m_pending.insert(attribute(child, "id"), {removed, true, 1});
        } else if (m_readingCacheFile && isNamed(child, "sent")) {
            if (auto const change = m_pending.find(attribute(child, "id")); change != m_pending.end())
                change->addition = fieldTexts(*personFromContact(child));
        }
    }
    for (PersonPtr const& person : unconfirmed)
        if (!m_records.contains(person->text(kOrvaneABUIDProperty)))
            addPerson(person);
    applyPendingChanges();
    notifyUserInterface();
    return true;
}

void PrlAddressBookCache::applyPendingChanges()
{
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (!it->removal)
            addPerson(it->person);
        else if (PersonPtr const held = m_records.value(it.key()))
            removePerson(held);
    }
}

// The file is written once: the download with what was changed here over it.
bool PrlAddressBookCache::updateCacheFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text)
{
    if (!isSignedIn())
        return false;
    if (element.get() && isAddressBook(element))
        settleUnansweredAdditions(element);
    // The same download as the one the held contacts started from changes nothing: what was
    // changed here since stays.
    QString const digest = QString::fromLatin1(PrlData::sha1Hash(text.toUtf8()).toHex());
    QString cached;
    bool const same = digest == m_downloadDigest || (decodeUtf8(readFile(), cached) && !cached.isNull() && cached == text);
    bool const updated = !same && element.get() && loadFromXML(element, text);
    if (updated) {
        m_downloadDigest = digest;
        setTimeStamp(attribute(element, "time"));
        storeRecords();
    }
    sendUnconfirmedChanges();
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

// The ID tables hold every person under each of its IDs, the one entered last found first: a
// person that leaves them leaves another of the same ID found.
void PrlAddressBookCache::addPerson(PersonPtr const& person)
{
    if (!person)
        return;
    QString const id = person->text(kOrvaneABUIDProperty);
    PersonPtr const replaced = m_records.value(id);
    if (replaced == person)
        return;
    if (replaced)
        removePerson(replaced);
    m_records.insert(id, person);
    m_recordCache.reset();
    for (auto const& [property, cloudType, table] : idTables())
        for (auto const& entry : person->multiValue(*property).entries())
            table->insert(normalizedID(entry.value.toString(), cloudType), person);
}

std::array<PrlAddressBookCache::IDTable, 2> PrlAddressBookCache::idTables()
{
    return {{{&kABOrvaneInstantProperty, 0, &m_orvaneUsers}, {&kABMSNInstantProperty, 2, &m_msnUsers}}};
}

void PrlAddressBookCache::removePerson(PersonPtr const& person)
{
    if (!person)
        return;
    // Another person held under the same id stays: only this one leaves.
    if (QString const id = person->text(kOrvaneABUIDProperty); m_records.value(id) == person)
        m_records.remove(id);
    m_recordCache.reset();
    for (auto const& [property, cloudType, table] : idTables())
        for (auto const& entry : person->multiValue(*property).entries())
            table->remove(normalizedID(entry.value.toString(), cloudType), person);
}

void PrlAddressBookCache::flushAddressBook()
{
    m_records.clear();
    m_orvaneUsers.clear();
    m_msnUsers.clear();
    m_recordCache.reset();
}

namespace {

// The order of the list: by sort name (case aside), persons without one last; where that leaves
// two alike, by the name shown, then by contact id: one order, whatever the tables' order.
struct SortKey {
    QString sortName;  // empty: the card has none, and sorts after those that have one
    QString shown;
    QString abuid;
    bool operator<(SortKey const& other) const
    {
        if (sortName.isEmpty() != other.sortName.isEmpty())
            return !sortName.isEmpty();
        if (int const order = sortName.compare(other.sortName, Qt::CaseInsensitive); order != 0)
            return order < 0;
        if (int const order = shown.compare(other.shown, Qt::CaseInsensitive); order != 0)
            return order < 0;
        return abuid < other.abuid;
    }
};

SortKey sortKeyOf(PrlAddressBookCache const& cache, ABPerson const& person)
{
    return SortKey{cache.sortNameForPerson(person).value_or(QString()), cache.displayNameForPerson(person, kABOrvaneInstantProperty),
                   person.text(kOrvaneABUIDProperty)};
}

} // namespace

bool PrlAddressBookCache::sortsBefore(ABPerson const& a, ABPerson const& b) const
{
    return sortKeyOf(*this, a) < sortKeyOf(*this, b);
}

std::vector<PersonPtr> const& PrlAddressBookCache::sortedPeople()
{
    if (!m_recordCache) {
        // The keys once per person, not once per comparison; the order is sortsBefore's.
        std::vector<std::pair<SortKey, PersonPtr>> keyed;
        keyed.reserve(size_t(m_records.size()));
        for (PersonPtr const& person : std::as_const(m_records))
            keyed.emplace_back(sortKeyOf(*this, *person), person);
        std::sort(keyed.begin(), keyed.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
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
    // The registry's users have their IDs in normal form: a key as they stand, else normalised.
    auto const find = [&user](QMultiHash<QString, PersonPtr> const& table, int cloudType) {
        auto const found = table.constFind(user.userID());
        return found != table.cend() ? *found : table.value(normalizedID(user.userID(), cloudType));
    };
    if (user.isOrvane())
        return find(m_orvaneUsers, 0);
    if (user.isMSN())
        return find(m_msnUsers, 2);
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
// after another never take each other's place. It is sent with its first edit.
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

// An addition (a card the server has not named) or an edit, with every field. An addition also
// gives the card's "uid", by which a download shows the card that the addition made, whatever was
// changed on it since (see settleUnansweredAdditions).
NyxSharedPtr<NyxXMLNode> editContact(ABPerson const& person)
{
    NyxSharedPtr<NyxXMLNode> contact(new NyxXMLNode("contact"));
    QString const abuid = person.text(kOrvaneABUIDProperty);
    if (abuid.isEmpty() || isTemporaryABUID(abuid)) {
        contact->setAttribute(name("add"), nyx(QStringLiteral("1")));
        if (QString const uid = uidOfTemporaryABUID(abuid); !uid.isEmpty())
            contact->setAttribute(name("uid"), nyx(uid));
    } else {
        contact->setAttribute(name("edit"), nyx(QStringLiteral("1")));
        contact->setAttribute(name("id"), nyx(abuid));
    }
    for (Field const& field : fields)
        contact->setAttribute(name(field.tag), nyx(fieldText(person, field)));
    return contact;
}

NyxSharedPtr<NyxXMLNode> removalContact(QString const& abuid)
{
    NyxSharedPtr<NyxXMLNode> contact(new NyxXMLNode("contact"));
    contact->setAttribute(name("delete"), nyx(QStringLiteral("1")));
    contact->setAttribute(name("id"), nyx(abuid));
    return contact;
}

// What the server's reply says: "Error" refuses the change; a reply that is no address book
// (a page of a proxy in the way, say) is no answer, and the change is sent again later.
PrlAddressBookCache::Answer answerOf(bool answered, QByteArray const& reply, NyxSharedPtr<NyxXMLNode>& root)
{
    root = answered ? parseUtf8(reply) : NyxSharedPtr<NyxXMLNode>();
    if (!isNamed(root, "addressbook"))
        return PrlAddressBookCache::Answer::Failed;
    return root->findFirstChildWithName(name("Error")).get() ? PrlAddressBookCache::Answer::Refused
                                                              : PrlAddressBookCache::Answer::Accepted;
}

// Changes on their way to the server at once, at most.
constexpr int sendingAtOnce = 8;

} // namespace

void PrlAddressBookCache::post(QByteArray const& body, bool once, std::function<void(bool, QByteArray const&)> finished)
{
    platform::urlloading::UrlRequest request;
    request.url = PrlRequest::urlWithFormat(QStringLiteral("http://%@/orvab/us?v=XM&prog=kalor&useutf8=1&sync=1&tags=long&noclear=1"),
                                            preferences().defaultAddressBookServer());
    request.method = "POST";
    request.cachePolicy = platform::urlloading::CachePolicy::ReloadIgnoringCache;
    request.body = body;
    request.bodyLimit = OrvContentController::largestReply;
    request.sentOnce = once;
    PrlRequest::configureOrvaneCookies(request, PrlAppUser::currentAppUser());
    if (!finished)
        finished = [](bool, QByteArray const&) {};
    if (!m_loader || !request.url.isValid() || request.url.host().isEmpty()) {
        finished(false, {});
        return;
    }
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    auto reply = std::make_shared<Reply>();
    platform::urlloading::UrlLoadCallbacks callbacks;
    callbacks.response = [reply](platform::urlloading::UrlResponse const& response) { reply->status = response.status; };
    callbacks.data = [reply](QByteArray const& piece) { reply->body.append(piece); };
    callbacks.finished = [reply, finished] { finished(reply->status == 200, reply->body); };
    callbacks.failed = [finished](platform::urlloading::UrlLoadError const&) { finished(false, {}); };
    m_loader->load(request, std::move(callbacks));
}

// A change is filed under the card's contact id, and a later one of the same card joins it. A
// removal of a card the server never had leaves nothing to send, unless its addition went and
// no answer has said what the server made: the removal then follows the card under the id the
// server gives, or the one a download shows (see settleUnansweredAdditions).
void PrlAddressBookCache::noteChange(PersonPtr const& person, bool removal)
{
    QString const abuid = person->text(kOrvaneABUIDProperty);
    auto it = m_pending.find(abuid);
    if (removal && (abuid.isEmpty() || isTemporaryABUID(abuid)) &&
        (it == m_pending.end() || (it->sending < 0 && it->addition.isEmpty()))) {
        m_pending.remove(abuid);
        return;
    }
    if (it == m_pending.end())
        it = m_pending.insert(abuid, {person});
    it->person = person;
    it->removal = removal;
    ++it->revision;
}

void PrlAddressBookCache::submitEditForPeople(std::vector<PersonPtr> const& people)
{
    if (people.empty()) {
        post(bodyOf(requestRoot(0)), false, {});
        return;
    }
    for (PersonPtr const& person : people) {
        if (!person)
            continue;
        // A card that never had an id is a new one.
        if (person->text(kOrvaneABUIDProperty).isEmpty()) {
            person->setValue(kOrvaneABUIDProperty, temporaryABUIDForPerson(*person));
            addPerson(person);
        }
        reenter(person);
        noteChange(person, false);
    }
    storeRecords();
    sendUnconfirmedChanges();
    notifyUserInterface();
}

void PrlAddressBookCache::submitRemoveForPeople(std::vector<PersonPtr> const& people)
{
    if (people.empty()) {
        post(bodyOf(requestRoot(0)), false, {});
        return;
    }
    for (PersonPtr const& person : people) {
        if (!person)
            continue;
        removePerson(person);
        noteChange(person, true);
    }
    storeRecords();
    sendUnconfirmedChanges();
    notifyUserInterface();
}

// One card a request, each at most once at a time: a change made while its card's last one is on
// its way goes once that one is answered, under the id the server gave. A card whose addition
// went unanswered waits for a download to show whether the server made it (see retryLater).
void PrlAddressBookCache::sendUnconfirmedChanges()
{
    if (!isSignedIn())
        return;
    QStringList ready;
    int sending = 0;
    bool unanswered = false;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it->sending >= 0)
            ++sending;
        else if (it->unanswered())
            unanswered = true;
        else
            ready << it.key();
    }
    if (unanswered)
        retryLater();
    for (QString const& abuid : std::as_const(ready)) {
        if (sending >= sendingAtOnce)
            break;
        if (auto const it = m_pending.find(abuid); it != m_pending.end() && it->sending < 0) {
            send(abuid, *it);
            ++sending;
        }
    }
}

// An addition goes at most once a send: were the transport to send it again by itself after a
// lost answer, the server could make the card twice. The fields it goes with are in the cache
// file before any answer can be lost.
void PrlAddressBookCache::send(QString const& abuid, PendingChange& change)
{
    change.sending = change.revision;
    bool const addition = !change.removal && isTemporaryABUID(abuid);
    if (addition) {
        change.addition = fieldTexts(*change.person);
        storeSoon();
    }
    NyxSharedPtr<NyxXMLNode> const root = requestRoot(1);
    root->appendChild(change.removal ? removalContact(abuid) : editContact(*change.person));
    post(bodyOf(root), addition, [this, abuid, revision = change.revision, alive = std::weak_ptr<int>(m_alive)](bool answered, QByteArray const& reply) {
        if (alive.lock())
            changeAnswered(abuid, revision, answered, reply);
    });
}

void PrlAddressBookCache::readSubmitReply(std::vector<PersonPtr> const& people, QByteArray const& reply)
{
    if (people.size() != 1 || !people.front())
        return;
    QString const abuid = people.front()->text(kOrvaneABUIDProperty);
    auto it = m_pending.find(abuid);
    if (it == m_pending.end())
        it = m_pending.insert(abuid, {people.front(), false, 1});
    if (it->sending < 0)
        it->sending = it->revision;
    changeAnswered(abuid, it->sending, true, reply);
}

// The answer to the change of that revision (one that a later load of the file no longer holds
// is passed over). A confirmed change is done unless the card changed again meanwhile; a new
// card takes the id the server gave (the last one of the reply), and so does what waits for it.
// A failed addition keeps the fields it went with: the server may have made the card.
void PrlAddressBookCache::changeAnswered(QString const& abuid, int revision, bool answered, QByteArray const& reply)
{
    auto it = m_pending.find(abuid);
    if (it == m_pending.end() || it->sending != revision)
        return;
    it->sending = -1;
    NyxSharedPtr<NyxXMLNode> root;
    Answer const answer = answerOf(answered, reply, root);
    if (answer == Answer::Failed) {
        retryLater();
        return;
    }
    m_retryDelay = {};
    it->addition.clear();
    if (answer == Answer::Refused) {
        refuse(m_pending.take(abuid), errorReason(root));
        sendUnconfirmedChanges();
        return;
    }
    PersonPtr const person = it->person;
    if (it->revision == revision)
        m_pending.erase(it);
    QString confirmed;
    if (isTemporaryABUID(abuid))
        for (NyxSharedPtr<NyxXMLNode> const& child : root->childElements())
            if (isNamed(child, "contact") && hasAttribute(child, "id"))
                confirmed = attribute(child, "id");
    if (!confirmed.isEmpty()) {
        rename(person, abuid, confirmed);
        notifyUserInterface();
    }
    storeSoon();
    sendUnconfirmedChanges();
}

bool PrlAddressBookCache::hasUnansweredAdditions() const
{
    return std::any_of(m_pending.cbegin(), m_pending.cend(), [](PendingChange const& change) { return change.unanswered(); });
}

// A download shows what the server made of the additions that went unanswered: a contact the
// client holds under no id that keeps the addition's "uid" is that card, whatever was changed on
// it since; from a server that keeps no uid, one with the fields the addition went with. One
// found is done (what changed here since goes as an edit, a removal as the removal of that card);
// one not found is sent again, and a removal of one not found has nothing left to do. No book
// finds none.
void PrlAddressBookCache::settleUnansweredAdditions(NyxSharedPtr<NyxXMLNode> const& book)
{
    QStringList unanswered;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (it->unanswered())
            unanswered << it.key();
    if (unanswered.isEmpty())
        return;
    // The ids of the download's contacts the client holds under none: by their uid, and those
    // without one by their fields.
    QHash<QString, QString> byUID;
    QMultiHash<QStringList, QString> byFields;
    if (book.get())
        for (NyxSharedPtr<NyxXMLNode> const& child : book->childElements())
            if (QString const id = attribute(child, "id");
                isNamed(child, "contact") && !id.isEmpty() && !m_records.contains(id) && !m_pending.contains(id)) {
                if (QString const uid = attribute(child, "uid"); !uid.isEmpty())
                    byUID.insert(uid, id);
                else
                    byFields.insert(fieldTexts(*personFromContact(child)), id);
            }
    for (QString const& abuid : std::as_const(unanswered)) {
        PendingChange& change = m_pending[abuid];
        QStringList const sent = std::exchange(change.addition, {});
        QString id = byUID.take(uidOfTemporaryABUID(abuid));
        if (auto const made = byFields.find(sent); id.isEmpty() && made != byFields.end()) {
            id = made.value();
            byFields.erase(made);
        }
        if (id.isEmpty()) {
            if (change.removal)
                m_pending.remove(abuid);
            continue;
        }
        PersonPtr const person = change.person;
        bool const done = !change.removal && fieldTexts(*person) == sent;
        rename(person, abuid, id);
        if (done)
            m_pending.remove(id);
    }
    storeSoon();
}

void PrlAddressBookCache::rename(PersonPtr const& person, QString const& from, QString const& to)
{
    bool const held = m_records.value(from) == person;
    if (held)
        removePerson(person);
    person->setValue(kOrvaneABUIDProperty, to);
    m_confirmedABUIDs[from] = to;
    if (held)
        addPerson(person);
    if (auto const waiting = m_pending.find(from); waiting != m_pending.end()) {
        PendingChange const change = *waiting;
        m_pending.erase(waiting);
        m_pending.insert(to, change);
    }
}

// A refused new card is gone (the server has none); a refused edit or removal gives way to the
// card as the server has it, which the next download brings.
void PrlAddressBookCache::refuse(PendingChange const& change, QString const& reason)
{
    QString const abuid = change.person->text(kOrvaneABUIDProperty);
    QString shown = displayNameForPerson(*change.person, kABOrvaneInstantProperty);
    if (shown.isEmpty())
        shown = displayNameForPerson(*change.person, kABMSNInstantProperty);
    if (isTemporaryABUID(abuid))
        removePerson(change.person);
    m_downloadDigest.clear();
    storeRecords();
    notifyUserInterface();
    appframe::NotificationCenter::defaultCenter().post(kABC_AddressBookChangeRefused, QVariant::fromValue(static_cast<PrlContentCache*>(this)),
                                                       {{QStringLiteral("reason"), reason}, {QStringLiteral("name"), shown}});
    if (!isTemporaryABUID(abuid) && m_requestDownload)
        m_requestDownload();
}

// While the server cannot be reached, the changes wait twice as long each time, up to a bound;
// a confirmation starts again from the first wait.
void PrlAddressBookCache::retryLater()
{
    if (m_retryScheduled)
        return;
    m_retryDelay = m_retryDelay == appframe::Duration{} ? firstRetry : std::min(m_retryDelay * 2, longestRetry);
    m_retryScheduled = true;
    appframe::performAfterDelay(this, QStringLiteral("retry"), m_retryDelay, [this] {
        m_retryScheduled = false;
        // The additions that went unanswered are looked up in a download, asked for until one
        // comes; without a way to download, none is found.
        if (hasUnansweredAdditions() && m_requestDownload)
            m_requestDownload();
        else
            settleUnansweredAdditions({});
        sendUnconfirmedChanges();
    });
}

void PrlAddressBookCache::storeSoon()
{
    if (m_storeScheduled)
        return;
    m_storeScheduled = true;
    appframe::performAfterDelay(this, QStringLiteral("store"), appframe::Duration{}, [this] { storeRecords(); });
}

// The held contacts in the feed's form become the cache file, with the changes not yet confirmed
// (see loadFromXML): what was made, changed or removed here is there at the next start, also
// before the server has it. The root names the download they started from ("download", its
// SHA-1), so that the same download again changes nothing.
void PrlAddressBookCache::storeRecords()
{
    if (std::exchange(m_storeScheduled, false))
        appframe::cancelPreviousPerformRequests(this, QStringLiteral("store"));
    // Every "&" as its entity: the import decodes entities, and gives back the text as it was.
    auto const feedText = [](QString text) { return nyx(text.replace(QLatin1Char('&'), QLatin1String("&amp;"))); };
    NyxSharedPtr<NyxXMLNode> const root(new NyxXMLNode("addressbook"));
    root->setAttribute(name("time"), nyx(timeStamp()));
    root->setAttribute(name("download"), nyx(m_downloadDigest));
    for (PersonPtr const& person : std::as_const(m_records)) {
        NyxSharedPtr<NyxXMLNode> contact(new NyxXMLNode("contact"));
        QString const abuid = person->text(kOrvaneABUIDProperty);
        contact->setAttribute(name("id"), feedText(abuid));
        if (auto const change = m_pending.constFind(abuid); change != m_pending.cend() && !change->removal)
            contact->setAttribute(name("pending"), nyx(QStringLiteral("1")));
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
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (it->removal && (!isTemporaryABUID(it.key()) || !it->addition.isEmpty())) {
            NyxSharedPtr<NyxXMLNode> removed(new NyxXMLNode("removed"));
            removed->setAttribute(name("id"), feedText(it.key()));
            root->appendChild(removed);
        }
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (!it->addition.isEmpty()) {
            NyxSharedPtr<NyxXMLNode> sent(new NyxXMLNode("sent"));
            sent->setAttribute(name("id"), feedText(it.key()));
            for (size_t at = 0; at < std::size(fields); ++at)
                if (QString const& text = it->addition[qsizetype(at)]; !text.isEmpty())
                    sent->setAttribute(name(fields[at].tag), feedText(text));
            root->appendChild(sent);
        }
    store(root, QString::fromUtf8(bodyOf(root)));
}

// An edit may have changed the person's IDs: the ID tables take them as they stand now.
void PrlAddressBookCache::reenter(PersonPtr const& person)
{
    if (!person || m_records.value(person->text(kOrvaneABUIDProperty)) != person)
        return;
    for (auto const& [property, cloudType, table] : idTables())
        table->removeIf([&](auto const& entry) { return entry.value() == person; });
    m_records.remove(person->text(kOrvaneABUIDProperty));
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
