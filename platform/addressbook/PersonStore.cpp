#include "platform/addressbook/PersonStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>

#include "platform/addressbook/VCard.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/FileReplacement.h"
#include "platform/appframe/NotificationCenter.h"

namespace platform::addressbook {

QString const databaseChanged APPFRAME_CONSTANT = QStringLiteral("PersonStoreChanged");
QString const databaseChangedExternally APPFRAME_CONSTANT = QStringLiteral("PersonStoreChangedExternally");
QString const insertedRecordsKey APPFRAME_CONSTANT = QStringLiteral("ABInsertedRecords");
QString const updatedRecordsKey APPFRAME_CONSTANT = QStringLiteral("ABUpdatedRecords");
QString const deletedRecordsKey APPFRAME_CONSTANT = QStringLiteral("ABDeletedRecords");

namespace {

// A card file is the user's alone; a failure is logged with its reason.
bool replaced(QString const& path, QByteArray const& text)
{
    std::optional<QString> const failure = appframe::replaceFile(path, text, QFile::ReadOwner | QFile::WriteOwner);
    if (failure)
        qWarning("address book: %s", qPrintable(*failure));
    return !failure;
}

QStringList sorted(std::set<QString> const& ids)
{
    return QStringList(ids.begin(), ids.end());
}

} // namespace

PersonStore::PersonStore(QString folder)
    : m_folder(std::move(folder))
{
    if (!m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
    m_records = readFolder();
    for (auto const& [id, person] : m_records)
        person->m_store = this;
}

PersonStore::~PersonStore()
{
    for (auto const& [id, person] : m_records)
        person->m_store = nullptr;
}

QString PersonStore::defaultFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Parlane/AddressBook/");
}

PersonStore& PersonStore::sharedAddressBook()
{
    static PersonStore* const shared = [] {
        auto* store = new PersonStore(defaultFolder());
        store->setWatchingFiles(true);
        return store;
    }();
    return *shared;
}

PersonPtr PersonStore::recordForUniqueId(QString const& uniqueId) const
{
    auto const found = m_records.find(uniqueId);
    return found == m_records.end() ? nullptr : found->second;
}

std::vector<PersonPtr> PersonStore::people() const
{
    std::vector<PersonPtr> all;
    for (auto const& [id, person] : m_records)
        all.push_back(person);
    return all;
}

std::vector<PersonPtr> PersonStore::recordsMatching(SearchElement const& element) const
{
    std::vector<PersonPtr> found;
    for (auto const& [id, person] : m_records)
        if (element.matchesRecord(*person))
            found.push_back(person);
    return found;
}

bool PersonStore::addRecord(PersonPtr const& person)
{
    if (!person || person->m_store || m_records.count(person->uniqueId()))
        return false;
    person->m_store = this;
    person->m_dirty = true;
    m_records.emplace(person->uniqueId(), person);
    m_inserted.insert(person->uniqueId());
    m_removed.erase(person->uniqueId());
    return true;
}

bool PersonStore::removeRecord(PersonPtr const& person)
{
    if (!person || person->m_store != this)
        return false;
    m_records.erase(person->uniqueId());
    person->m_store = nullptr;
    if (m_inserted.erase(person->uniqueId()) == 0)
        m_removed.insert(person->uniqueId());
    return true;
}

bool PersonStore::hasUnsavedChanges() const
{
    return !m_removed.empty() ||
           std::any_of(m_records.begin(), m_records.end(), [](auto const& entry) { return entry.second->isDirty(); });
}

// A plain unique ID names its file; any other is named by its SHA-1 in hex and a ".sha1" that no
// plain unique ID holds, so that the two forms never meet. A record read from a file of its own
// keeps that file, whatever its name (one of an earlier naming among them).
QString PersonStore::fileFor(QString const& uniqueId) const
{
    if (auto const stored = m_places.find(uniqueId); stored != m_places.end() && !stored->second.empty() && !stored->second.front().card)
        return stored->second.front().file;
    static QRegularExpression const plain(QStringLiteral("^[A-Za-z0-9_-]{1,100}$"));
    QString const name = plain.match(uniqueId).hasMatch()
                             ? uniqueId
                             : QString::fromLatin1(QCryptographicHash::hash(uniqueId.toUtf8(), QCryptographicHash::Sha1).toHex()) +
                                   QStringLiteral(".sha1");
    return m_folder + name + QStringLiteral(".vcf");
}

// The file is another record's, or one on disk this store did not read as the record's own.
bool PersonStore::fileTaken(QString const& uniqueId) const
{
    if (auto const stored = m_places.find(uniqueId); stored != m_places.end() && !stored->second.empty() && !stored->second.front().card)
        return false;
    QString const path = fileFor(uniqueId);
    return QFileInfo::exists(path) || m_placeFiles.count(path) != 0;
}

bool PersonStore::save()
{
    if (!QDir().mkpath(m_folder))
        return false;
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bool written = true;
    std::set<QString> inserted, updated, deleted;
    for (auto const& [id, person] : m_records) {
        if (!person->isDirty())
            continue;
        if (!writeRecord(id, *person)) {
            written = false;
            continue;
        }
        person->m_dirty = false;
        (m_inserted.count(id) ? inserted : updated).insert(id);
    }
    for (QString const& id : m_removed) {
        if (!removePlaces(id, 0)) {
            written = false;
            continue;
        }
        dropPlaces(id);
        deleted.insert(id);
    }
    for (QString const& id : inserted)
        m_inserted.erase(id);
    for (QString const& id : deleted)
        m_removed.erase(id);
    if (!inserted.empty() || !updated.empty() || !deleted.empty())
        post(databaseChanged, sorted(inserted), sorted(updated), sorted(deleted));
    if (m_watcher)
        watchFiles();
    return written;
}

// The card goes to the record's first place, and its other places are taken out. A card that
// the reader would refuse is not written; one that would take its file of several past that
// bound moves to a file of its own.
bool PersonStore::writeRecord(QString const& uniqueId, Person const& person)
{
    QByteArray const card = vcard::write(person);
    if (card.size() > vcard::largestCard)
        return false;
    std::vector<Place>& places = m_places[uniqueId];
    if (!places.empty() && places.front().card) {
        std::optional<QByteArray> const text = textWithCard(places.front(), uniqueId, card, true);
        if (!text)
            return false;
        if (text->size() <= vcard::largestCard) {
            if (!writeShared(places.front(), *text, card))
                return false;
            return removePlaces(uniqueId, 1);
        }
    }
    return writeOwnFile(uniqueId, card) && removePlaces(uniqueId, 1);
}

// Becomes the record's first place; its earlier first place, if another, follows it.
bool PersonStore::writeOwnFile(QString const& uniqueId, QByteArray const& card)
{
    QString const path = fileFor(uniqueId);
    if (fileTaken(uniqueId) || !replaced(path, card))
        return false;
    std::vector<Place>& places = m_places[uniqueId];
    if (places.empty() || places.front().card)
        addPlace(places, 0, Place{path, std::nullopt});
    return true;
}

// Takes the record's card out of its places from `from` on; those that could not be are kept.
// Only a record's own file is deleted: never one it would take from another.
bool PersonStore::removePlaces(QString const& uniqueId, std::size_t from)
{
    std::vector<Place>& places = m_places[uniqueId];
    if (places.empty() && from == 0) {
        QString const path = fileFor(uniqueId);
        return fileTaken(uniqueId) || !QFileInfo::exists(path) || QFile::remove(path);
    }
    bool removed = true;
    for (std::size_t at = from; at < places.size();) {
        Place& place = places[at];
        bool gone = false;
        if (!place.card) {
            gone = !QFileInfo::exists(place.file) || QFile::remove(place.file);
        } else if (std::optional<QByteArray> const text = textWithCard(place, uniqueId, std::nullopt, at == 0)) {
            gone = writeShared(place, *text, std::nullopt);
        }
        if (gone) {
            erasePlace(places, at);
        } else {
            removed = false;
            ++at;
        }
    }
    return removed;
}

void PersonStore::addPlace(std::vector<Place>& places, std::size_t at, Place place)
{
    m_placeFiles.insert(place.file);
    places.insert(places.begin() + std::ptrdiff_t(at), std::move(place));
}

void PersonStore::erasePlace(std::vector<Place>& places, std::size_t at)
{
    m_placeFiles.erase(m_placeFiles.find(places[at].file));
    places.erase(places.begin() + std::ptrdiff_t(at));
}

void PersonStore::dropPlaces(QString const& uniqueId)
{
    auto const found = m_places.find(uniqueId);
    if (found == m_places.end())
        return;
    while (!found->second.empty())
        erasePlace(found->second, found->second.size() - 1);
    m_places.erase(found);
}

// The text of the place's file with its card replaced (taken out for none); none when the file
// cannot be read. The card is found as it was read, else (for the record's first place) by its
// unique ID, as another program may have edited it; a card no longer there is removed already,
// and one to write is added at the end.
std::optional<QByteArray> PersonStore::textWithCard(Place const& place, QString const& uniqueId,
                                                    std::optional<QByteArray> const& card, bool findById) const
{
    QFile file(place.file);
    QByteArray text;
    if (file.exists()) {
        if (file.size() > vcard::largestCard || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        text = file.readAll();
    }
    std::vector<vcard::Card> const cards = vcard::cards(text);
    auto found = std::find_if(cards.begin(), cards.end(), [&](vcard::Card const& c) { return text.mid(c.from, c.size) == *place.card; });
    if (found == cards.end() && findById)
        found = std::find_if(cards.begin(), cards.end(), [&](vcard::Card const& c) { return c.person && c.person->uniqueId() == uniqueId; });
    if (found != cards.end())
        text.replace(found->from, found->size, card.value_or(QByteArray()));
    else if (card)
        text += (text.isEmpty() || text.endsWith('\n') ? QByteArray() : QByteArrayLiteral("\r\n")) + *card;
    return text;
}

// Writes the file of several cards; one left without any card is deleted.
bool PersonStore::writeShared(Place& place, QByteArray const& text, std::optional<QByteArray> const& card)
{
    if (vcard::cards(text).empty())
        return !QFileInfo::exists(place.file) || QFile::remove(place.file);
    if (!replaced(place.file, text))
        return false;
    if (card)
        place.card = *card;
    return true;
}

std::vector<PersonPtr> PersonStore::importVCards(QByteArray const& text, QStringList* errors)
{
    std::vector<PersonPtr> added;
    for (PersonPtr person : vcard::read(text, errors)) {
        if (m_records.count(person->uniqueId()) || fileTaken(person->uniqueId())) {
            PersonPtr renamed = Person::initSolitary();
            renamed->takeValuesOf(*person);
            person = renamed;
        }
        if (addRecord(person))
            added.push_back(person);
    }
    return added;
}

QByteArray PersonStore::exportVCards(std::vector<PersonPtr> const& persons)
{
    return vcard::write(persons);
}

// A card under a unique ID already read is the same record when it holds the same values. One
// with other values is another person's (a card file copied and edited by hand): it becomes a
// record of its own, under a unique ID made from its text, so that every read names it alike and
// a save of the other record never takes it out.
PersonPtr PersonStore::recordForCard(std::map<QString, PersonPtr> const& records, PersonPtr const& read, QByteArray const& card)
{
    auto const held = records.find(read->uniqueId());
    if (held == records.end() || held->second->sameValues(*read))
        return read;
    QString id = read->uniqueId() + QLatin1Char('-') +
                 QString::fromLatin1(QCryptographicHash::hash(card, QCryptographicHash::Sha1).toHex().left(12));
    for (auto copy = records.find(id); copy != records.end(); copy = records.find(id += QLatin1Char('-')))
        if (copy->second->sameValues(*read))
            return copy->second;
    PersonPtr const own = Person::initSolitary(id);
    own->takeValuesOf(*read);
    return own;
}

std::map<QString, PersonPtr> PersonStore::readFolder()
{
    m_readErrors.clear();
    m_places.clear();
    m_placeFiles.clear();
    std::map<QString, PersonPtr> records;
    QDir const dir(m_folder);
    for (QString const& name : dir.entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.size() > vcard::largestCard || !file.open(QIODevice::ReadOnly)) {
            m_readErrors << name + QStringLiteral(": unreadable or too large");
            continue;
        }
        QStringList errors;
        QByteArray const text = file.readAll();
        std::vector<vcard::Card> const cards = vcard::cards(text, &errors);
        // A file is a record's own only when it holds no other card, not even an unreadable one.
        // Every place of a unique ID is kept; the first card read of it is the record.
        for (vcard::Card const& card : cards) {
            if (!card.person)
                continue;
            QByteArray const bytes = text.mid(card.from, card.size);
            PersonPtr const person = recordForCard(records, card.person, bytes);
            records.emplace(person->uniqueId(), person);
            std::vector<Place>& places = m_places[person->uniqueId()];
            addPlace(places, places.size(), cards.size() == 1 ? Place{file.fileName(), std::nullopt} : Place{file.fileName(), bytes});
        }
        for (QString const& error : errors)
            m_readErrors << name + QStringLiteral(": ") + error;
    }
    for (auto& [id, person] : records)
        person->m_dirty = false;
    return records;
}

void PersonStore::reloadFromDisk()
{
    std::map<QString, PersonPtr> const onDisk = readFolder();
    QStringList inserted, updated, deleted;
    for (auto const& [id, read] : onDisk) {
        PersonPtr const held = recordForUniqueId(id);
        if (m_removed.count(id) || (held && held->isDirty()))
            continue;
        if (!held) {
            read->m_store = this;
            m_records.emplace(id, read);
            inserted << id;
        } else if (!held->sameValues(*read)) {
            held->takeValuesOf(*read);
            updated << id;
        }
    }
    for (auto it = m_records.begin(); it != m_records.end();) {
        PersonPtr const person = it->second;
        if (!onDisk.count(it->first) && !person->isDirty() && !m_inserted.count(it->first)) {
            person->m_store = nullptr;
            deleted << it->first;
            dropPlaces(it->first);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
    if (!inserted.isEmpty() || !updated.isEmpty() || !deleted.isEmpty())
        post(databaseChangedExternally, inserted, updated, deleted);
    if (m_watcher)
        watchFiles();
}

void PersonStore::post(QString const& name, QStringList const& inserted, QStringList const& updated,
                       QStringList const& deleted) const
{
    QVariantMap info;
    for (auto const& [key, ids] : {std::pair{insertedRecordsKey, inserted}, {updatedRecordsKey, updated}, {deletedRecordsKey, deleted}})
        if (!ids.isEmpty())
            info.insert(key, ids);
    appframe::NotificationCenter::defaultCenter().post(name, m_folder, info);
}

void PersonStore::setWatchingFiles(bool watching)
{
    if (!watching) {
        m_watcher.reset();
        return;
    }
    if (m_watcher)
        return;
    QDir().mkpath(m_folder);
    m_watcher = std::make_unique<QFileSystemWatcher>();
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, [this] { reloadFromDisk(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, [this] { reloadFromDisk(); });
    watchFiles();
}

void PersonStore::watchFiles()
{
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (m_watcher->directories().isEmpty())
        m_watcher->addPath(m_folder);
    QDir const dir(m_folder);
    QStringList files;
    for (QString const& name : dir.entryList({QStringLiteral("*.vcf")}, QDir::Files))
        files << dir.filePath(name);
    if (!files.isEmpty())
        m_watcher->addPaths(files);
}

} // namespace platform::addressbook
