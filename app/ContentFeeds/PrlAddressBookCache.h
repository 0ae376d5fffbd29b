#pragma once
// The "addressbook" feed: the signed-in user's server address book as person records that belong
// to no store, with tables by server contact id, own-network ID and MSN ID, the names and mobile
// users it gives friends, and the link from the user's own cards to the friends' server contacts.
// The address book as this client knows it (the download, with the cards made, changed and
// removed here since) is kept enciphered in "addressbook.<user ID>.cache". A new card has a
// temporary id of its own until the server names it, and stays until then. It answers the
// registry's address-book questions while it lives. Main thread only.

#include <QHash>
#include <QSet>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "app/ContentFeeds/PrlAddressBookAdditions.h"
#include "app/ContentFeeds/PrlContentCache.h"
#include "app/Services/PrlAddressBook.h"
#include "platform/appframe/NotificationCenter.h"

namespace platform::addressbook {
class PersonStore;
}
namespace platform::urlloading {
class UrlLoader;
}
class PrlPreferences;
class PrlUserController;

extern QString const kABC_AddressBookChangedAndLoaded;
extern QString const kContactDetailsChanged;

class PrlAddressBookCache : public PrlContentCache, public PrlAddressBook {
public:
    PrlAddressBookCache();
    ~PrlAddressBookCache() override;

    // ---- collaborators, the shared ones until set: the preferences (the address-book server,
    // the card links), the user registry, the loader of the requests, the user's own address book
    // and whether the client is signed in
    void configure(PrlPreferences& preferences, PrlUserController& registry, platform::urlloading::UrlLoader* loader);
    void setSystemAddressBook(ab::PersonStore* store) { m_systemAddressBook = store; }
    void setSignedInCheck(std::function<bool()> check) { m_isSignedIn = std::move(check); }

    // ---- the cache file and the feed
    QString cacheFilePath() const override;
    bool useCipher() const override { return true; }
    bool verifyCacheSignature() const override { return false; }
    bool loadFromCache() override;
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;
    bool updateCacheFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

    // ---- the tables
    void addPerson(ab::PersonPtr const& person);
    void removePerson(ab::PersonPtr const& person);
    void flushAddressBook();
    std::vector<ab::PersonPtr> const& sortedPeople();
    ab::PersonPtr userWithABUID(QString const& abuid) const;
    ab::PersonPtr userWithPrlUser(PrlUser const& user) const;

    // ---- names
    QString displayNameForPerson(ab::Person const& person, QString const& property) const;
    std::optional<QString> sortNameForPerson(ab::Person const& person) const;
    // peopleSortFunction: a before b.
    bool sortsBefore(ab::Person const& a, ab::Person const& b) const;

    // ---- the registry's questions
    QList<Person> people() override;
    QString displayNameWithUser(PrlUser const& user) override;
    PrlUserPtr mobileUserWithUser(PrlUser const& user) override;
    bool hasRecord(QString const& uniqueID) override;
    QString firstPhoneNumberWithLabel(PrlUser const& user, QString const& label) const override;
    QString emailAddressWithUser(PrlUser const& user) const override;
    QByteArray imageDataForRecord(QString const& uniqueID) override;

    void notifyUserInterface();

    // ---- changes
    void submitAddForPerson(ab::PersonPtr const& person);
    // Sends the persons' content (additions for those without a server id); overridable for tests.
    virtual void submitEditForPeople(std::vector<ab::PersonPtr> const& people);
    virtual void submitRemoveForPeople(std::vector<ab::PersonPtr> const& people);
    void submitEditForPerson(ab::PersonPtr const& person) { submitEditForPeople({person}); }
    void submitRemoveForPerson(ab::PersonPtr const& person) { submitRemoveForPeople({person}); }
    QString abuidForPreviousABUID(QString const& abuid) const;
    // The server's reply to a submitted request that carried these persons.
    void readSubmitReply(std::vector<ab::PersonPtr> const& people, QByteArray const& reply);

    // ---- the link from the user's own cards
    void onAddressChange(appframe::Notification const& notification);
    bool synchronizeAddressCardWithOrvaneCard(ab::Person const& card, ab::PersonPtr const& orvaneCard);
    static bool synchronizeOrvaneCardWithAddressCard(ab::Person const& orvaneCard, ab::Person& card);
    static bool synchronizeAddressCard(ab::Person const* source, ab::Person* destination);

    // The service's date form, "MM/dd/yyyy"; invalid for a text that is not a date.
    static QDate dateFromOrvaneText(QString const& text);
    static QString orvaneTextFromDate(QDate date);

private:
    // The own-network and MSN ID tables with their IM properties.
    std::array<std::pair<QString const*, QHash<QString, ab::PersonPtr>*>, 2> idTables();
    ab::PersonPtr personFromContact(NyxSharedPtr<NyxXMLNode> const& contact) const;
    ab::PersonStore& systemAddressBook() const;
    void reenter(ab::PersonPtr const& person);
    void storeRecords();
    // The end of a submitted request: its reply, or none when it failed.
    void submitAnswered(std::vector<ab::PersonPtr> const& people, QByteArray const* reply);
    void resendUnconfirmed();
    PrlPreferences& preferences() const;
    PrlUserController& registry() const;
    void post(QByteArray const& body, std::function<void(QByteArray const*)> finished);

    QHash<QString, ab::PersonPtr> m_records;      // by server contact id
    QHash<QString, ab::PersonPtr> m_orvaneUsers;  // by own-network ID
    QHash<QString, ab::PersonPtr> m_msnUsers;     // by MSN ID
    std::optional<std::vector<ab::PersonPtr>> m_recordCache;
    QHash<QString, QString> m_confirmedABUIDs;  // a new contact's temporary id to the one the server gave
    QString m_downloadDigest;                   // of the download the held contacts started from
    // New contacts whose addition is on its way, and those of them changed meanwhile.
    QSet<ab::Person const*> m_additionsInFlight;
    QSet<ab::Person const*> m_changedWhileAdding;
    ab::PersonStore* m_systemAddressBook = nullptr;
    PrlPreferences* m_preferences = nullptr;
    PrlUserController* m_registry = nullptr;
    platform::urlloading::UrlLoader* m_loader = nullptr;
    std::function<bool()> m_isSignedIn;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // the submit replies' check that the cache lives
};
