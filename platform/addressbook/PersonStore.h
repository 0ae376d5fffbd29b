#pragma once
// The user's own address book: person records kept as one vCard 4.0 file per record in a folder
// (by default "$XDG_DATA_HOME/Parlane/AddressBook/"), looked up by unique ID or by search element.
// A record read from a file of several cards stays in that file: its card is rewritten or taken
// out there, the file's other cards kept byte for byte. A card that would take such a file past
// what the reader takes moves to a file of its own. A unique ID found in several places is one
// record, the first by file name: a save rewrites that one and takes out the others, a removal
// takes out all. A card under a unique ID already read but with other values is another person's:
// it is kept as a record of its own, under a unique ID made from its text.
// Saving writes the changed records and posts databaseChanged; edits of the files by other
// programs, noticed by a file watcher, post databaseChangedExternally. Both name the records
// under "ABInsertedRecords", "ABUpdatedRecords" and "ABDeletedRecords" (lists of unique IDs).
// Main thread only.

#include <QByteArray>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/addressbook/PersonRecord.h"
#include "platform/addressbook/SearchElement.h"

class QFileSystemWatcher;

namespace platform::addressbook {

extern QString const databaseChanged;
extern QString const databaseChangedExternally;
extern QString const insertedRecordsKey;
extern QString const updatedRecordsKey;
extern QString const deletedRecordsKey;

class PersonStore {
public:
    // Reads the folder's ".vcf" files; unreadable cards are skipped (see readErrors).
    explicit PersonStore(QString folder);
    ~PersonStore();
    PersonStore(PersonStore const&) = delete;
    PersonStore& operator=(PersonStore const&) = delete;

    static QString defaultFolder();
    // The store over the default folder, watching its files.
    static PersonStore& sharedAddressBook();

    QString folder() const { return m_folder; }
    PersonPtr recordForUniqueId(QString const& uniqueId) const;
    std::vector<PersonPtr> people() const;
    std::vector<PersonPtr> recordsMatching(SearchElement const& element) const;

    // Refused for none, a record of another store or a unique ID already held.
    bool addRecord(PersonPtr const& person);
    bool removeRecord(PersonPtr const& person);
    bool hasUnsavedChanges() const;
    // Writes every changed record and deletes the files of removed ones (or their cards from a
    // shared file), then posts databaseChanged with the records written and deleted; false when a
    // file could not be written or deleted (those records stay to be saved). A record whose file
    // is another's, or one the store could not read, is not written.
    bool save();

    // Adds the cards of a ".vcf" text as new records (a unique ID already held, or whose file is
    // taken, gets a new one); answers the records added. Save to keep them.
    std::vector<PersonPtr> importVCards(QByteArray const& text, QStringList* errors = nullptr);
    static QByteArray exportVCards(std::vector<PersonPtr> const& persons);

    // Reads the folder again and takes the other programs' edits: records with unsaved changes
    // of this store keep them. Posts databaseChangedExternally when anything changed.
    void reloadFromDisk();
    void setWatchingFiles(bool watching);
    // The reasons of the cards skipped by the last read of the folder, with their file names.
    QStringList readErrors() const { return m_readErrors; }

private:
    // Where a record's card lies: a file of its own, or one card of a file of several.
    struct Place {
        QString file;
        std::optional<QByteArray> card;  // as it stands in a file of several; none for a file of its own
    };

    std::map<QString, PersonPtr> readFolder();
    static PersonPtr recordForCard(std::map<QString, PersonPtr> const& records, PersonPtr const& read, QByteArray const& card);
    QString fileFor(QString const& uniqueId) const;
    bool fileTaken(QString const& uniqueId) const;
    bool writeRecord(QString const& uniqueId, Person const& person);
    bool writeOwnFile(QString const& uniqueId, QByteArray const& card);
    bool removePlaces(QString const& uniqueId, std::size_t from);
    // The places of a record change through these, which keep m_placeFiles.
    void addPlace(std::vector<Place>& places, std::size_t at, Place place);
    void erasePlace(std::vector<Place>& places, std::size_t at);
    void dropPlaces(QString const& uniqueId);
    std::optional<QByteArray> textWithCard(Place const& place, QString const& uniqueId, std::optional<QByteArray> const& card,
                                           bool findById) const;
    bool writeShared(Place& place, QByteArray const& text, std::optional<QByteArray> const& card);
    void post(QString const& name, QStringList const& inserted, QStringList const& updated,
              QStringList const& deleted) const;
    void watchFiles();

    QString m_folder;
    std::map<QString, PersonPtr> m_records;  // by unique ID
    std::set<QString> m_inserted;            // added since the last save
    std::set<QString> m_removed;             // removed since the last save
    // By unique ID: every place its card was read from or saved to, the record's own first.
    std::map<QString, std::vector<Place>> m_places;
    // The file of every place, once for each: whether a file holds a card of any record is looked
    // up here, not through every place (which made an import of many cards quadratic).
    std::multiset<QString> m_placeFiles;
    QStringList m_readErrors;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

} // namespace platform::addressbook
