#pragma once
// The "addressbook" feed: the signed-in user's server address book as person records that belong
// to no store, with tables by server contact id, own-network ID and MSN ID, the names and mobile
// users it gives friends, and the link from the user's own cards to the friends' server contacts.
// The address book as this client knows it (the download, with the cards made, changed and
// removed here since) is kept enciphered in "addressbook.<user ID>.cache". A new card has a
// temporary id of its own until the server names it, and stays until then. Friends' IDs are filed
// and looked up in their identity's normal form. It answers the registry's address-book questions
// while it lives. Main thread only.
//
// A change made here (an addition, edit or removal) is kept, in the cache file too, until the
// server confirms it: it is sent at sign-in, after every download and, while it fails, again on a
// timer that waits longer each time; no download undoes it. One the server refuses is dropped,
// announced (kABC_AddressBookChangeRefused, its reason under "reason") and the address book read
// again from the server. A new card's addition goes at most once a send; when no answer comes,
// the server may have made the card, and a download shows whether it did before the addition
// goes again (or, for a card removed meanwhile, before the removal goes, or nothing does).

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "app/ContentFeeds/PrlAddressBookAdditions.h"
#include "app/ContentFeeds/PrlContentCache.h"
#include "app/Services/PrlAddressBook.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"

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
extern QString const kABC_AddressBookChangeRefused;
extern QString const kABC_AddressBookCacheNotKept;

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
    // How to ask the server for the address book again (the feed client's download).
    void setDownloadRequest(std::function<void()> request) { m_requestDownload = std::move(request); }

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
    // Sends the changes the server has not confirmed and that are not on their way.
    void sendUnconfirmedChanges();
    bool hasUnconfirmedChanges() const { return !m_pending.isEmpty(); }
    bool isSendingChanges() const
    {
        return std::any_of(m_pending.cbegin(), m_pending.cend(), [](PendingChange const& change) { return change.sending >= 0; });
    }
    // The first wait before a failed change is sent again, and the longest.
    static constexpr appframe::Duration firstRetry = std::chrono::seconds(5);
    static constexpr appframe::Duration longestRetry = std::chrono::minutes(10);
    // What the server made of a change: not reached (or no address book in reply), refused, done.
    enum class Answer { Failed, Refused, Accepted };

    // ---- the link from the user's own cards
    void onAddressChange(appframe::Notification const& notification);
    bool synchronizeAddressCardWithOrvaneCard(ab::Person const& card, ab::PersonPtr const& orvaneCard);
    static bool synchronizeOrvaneCardWithAddressCard(ab::Person const& orvaneCard, ab::Person& card);
    static bool synchronizeAddressCard(ab::Person const* source, ab::Person* destination);

    // The service's date form, "MM/dd/yyyy"; invalid for a text that is not a date.
    static QDate dateFromOrvaneText(QString const& text);
    static QString orvaneTextFromDate(QDate date);

protected:
    // The cache file could not be written: kABC_AddressBookCacheNotKept (the reason under
    // "reason") is announced, once.
    void cacheFileNotKept(QString const& reason) override;

private:
    // The own-network and MSN ID tables with their IM properties.
    struct IDTable {
        QString const* property;
        int cloudType;
        QMultiHash<QString, ab::PersonPtr>* table;
    };
    std::array<IDTable, 2> idTables();
    ab::PersonPtr personFromContact(NyxSharedPtr<NyxXMLNode> const& contact) const;
    ab::PersonStore& systemAddressBook() const;
    void reenter(ab::PersonPtr const& person);
    void storeRecords();
    // Writes the cache file once the present work is over: many answers, one write.
    void storeSoon();
    PrlPreferences& preferences() const;
    PrlUserController& registry() const;
    bool isSignedIn() const;

    // A change not yet confirmed, filed under the card's contact id.
    struct PendingChange {
        ab::PersonPtr person;  // the card as changed here (for a removal, as it was removed)
        bool removal = false;
        int revision = 0;   // changes made to it here
        int sending = -1;   // the revision on its way to the server; -1 when none is
        // A new card's fields as its addition last went, until an answer says what the server
        // made: while none has come, the server may hold the card.
        QStringList addition{};
        bool unanswered() const { return sending < 0 && !addition.isEmpty(); }
    };
    void noteChange(ab::PersonPtr const& person, bool removal);
    void send(QString const& abuid, PendingChange& change);
    void changeAnswered(QString const& abuid, int revision, bool answered, QByteArray const& reply);
    bool hasUnansweredAdditions() const;
    void settleUnansweredAdditions(NyxSharedPtr<NyxXMLNode> const& book);
    void refuse(PendingChange const& change, QString const& reason);
    // A new card's id as the server gave it, in the tables and in the changes.
    void rename(ab::PersonPtr const& person, QString const& from, QString const& to);
    void retryLater();
    void applyPendingChanges();
    // Posts the body, at most once when `once`; `finished` gets the reply with whether the server
    // was reached and answered 200.
    void post(QByteArray const& body, bool once, std::function<void(bool answered, QByteArray const& reply)> finished);

    QHash<QString, ab::PersonPtr> m_records;           // by server contact id
    QMultiHash<QString, ab::PersonPtr> m_orvaneUsers;  // by normal own-network ID, the last entered first
    QMultiHash<QString, ab::PersonPtr> m_msnUsers;     // by normal MSN ID
    std::optional<std::vector<ab::PersonPtr>> m_recordCache;
    QHash<QString, QString> m_confirmedABUIDs;  // a new contact's temporary id to the one the server gave
    QString m_downloadDigest;                   // of the download the held contacts started from
    QHash<QString, PendingChange> m_pending;    // by contact id
    appframe::Duration m_retryDelay{};          // the next wait after a failure; none after a success
    bool m_storeScheduled = false;
    bool m_retryScheduled = false;
    bool m_readingCacheFile = false;            // the import reads the changes it holds
    bool m_cacheNotKeptAnnounced = false;
    std::function<void()> m_requestDownload;
    ab::PersonStore* m_systemAddressBook = nullptr;
    PrlPreferences* m_preferences = nullptr;
    PrlUserController* m_registry = nullptr;
    platform::urlloading::UrlLoader* m_loader = nullptr;
    std::function<bool()> m_isSignedIn;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // the submit replies' check that the cache lives
};
