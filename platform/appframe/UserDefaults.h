#pragma once
// User defaults over the preference store (platform/preferences): property-list values by key,
// searched in the argument domain (the program's "-Key value" arguments), the application's
// domain, the global domain and the registration domain, in that order. Writes show at once
// and reach the domain file soon after, atomically; synchronize() waits until they have, and so
// does the end of a UserDefaults (a profile written for another process is on disk).
//
// Any thread may read and write: the store serialises its files, and the in-memory domains are
// guarded by a lock of their own. Each write or removal posts didChangeNotification (object: the
// key) on the writing thread.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <mutex>
#include <utility>

#include "platform/preferences/PreferenceStore.h"

namespace appframe {

class UserDefaults {
public:
    static QString const didChangeNotification;
    static QString const globalDomain;

    // The process's defaults, on the store's application domain.
    static UserDefaults& standard();

    explicit UserDefaults(QString applicationDomain, platform::preferences::PreferenceStore store = {});
    ~UserDefaults() { synchronize(); }

    QString applicationDomain() const { return m_applicationDomain; }

    // The first value found along the search list; invalid when none.
    QVariant object(QString const& key) const;
    // Typed reads: a value of another kind reads as the kind's empty value (a text holding a
    // number reads as that number; "YES", "true" and non-zero numbers read as true).
    QString string(QString const& key) const;
    bool boolean(QString const& key) const;
    qint64 integer(QString const& key) const;
    double real(QString const& key) const;
    QByteArray data(QString const& key) const;
    QVariantList array(QString const& key) const;
    QVariantMap dictionary(QString const& key) const;

    // Stores in the application's domain; an invalid value removes the key. False when the value
    // has no property-list form (nothing changes). A domain file that cannot be read is left as it
    // is, the change waiting in memory until it can be written (synchronize() is false till then).
    bool setObject(QString const& key, QVariant const& value);
    bool remove(QString const& key);

    // Values of a named domain only (the application's per-user domains); the same rules.
    QVariant objectInDomain(QString const& key, QString const& domain) const;
    bool setObjectInDomain(QString const& key, QVariant const& value, QString const& domain);

    // The registration domain: values that apply while nothing else gives one; merged in.
    void registerDefaults(QVariantMap const& defaults);
    QVariantMap registeredDefaults() const;
    // The argument domain from a program's arguments: each "-Key value" pair, the value read as a
    // property list when it is one ("<true/>", "(a, b)" is not), else as text.
    void setArguments(QStringList const& arguments);
    // The argument domain's value alone; invalid when the arguments do not set the key.
    QVariant argument(QString const& key) const;

    bool synchronize() const { return platform::preferences::PreferenceStore::synchronize(); }

    // Stays the same while every read gives what it gave, and changes with any domain file, the
    // arguments or the registration; for callers that keep values derived from reads.
    struct Generation {
        std::uint64_t store = 0;
        std::uint64_t memory = 0;
        bool operator==(Generation const&) const = default;
    };
    Generation generation() const;
    // The same, but a change of a domain file from outside the process may show up to a
    // millisecond late (see PreferenceStore::recentGeneration), for callers on busy paths.
    Generation recentGeneration() const;

private:
    Generation withMemoryChanges(std::uint64_t store) const;

    // A domain's value as last read and converted, with the store's generation then; a read
    // under another generation reads the store again.
    struct ReadValue {
        std::uint64_t generation = 0;
        QVariant value;
    };

    mutable std::mutex m_mutex;  // guards the two in-memory domains and the values read
    mutable std::map<std::pair<QString, QString>, ReadValue> m_read;  // by domain and key
    std::uint64_t m_memoryChanges = 0;  // counts the changes of the two in-memory domains
    QString const m_applicationDomain;
    platform::preferences::PreferenceStore m_store;
    QVariantMap m_registration;
    QVariantMap m_arguments;
};

// The conversions of the typed reads, for values that come from elsewhere.
bool boolValue(QVariant const& value);
qint64 integerValue(QVariant const& value);
// The leading integer of a text as C's atoi reads it (blanks, a sign, digits); 0 without digits.
qint64 leadingInteger(QString const& text);

} // namespace appframe
