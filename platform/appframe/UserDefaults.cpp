/*
 * Answers the typed reads through one search, object(), which stops at the first valid value it
 * meets. Values from the store pass through a map of converted results, where an entry counts only
 * while the store's generation still matches. Writes and removals meet in setObjectInDomain, which
 * posts the notification. The mutex covers the in-memory maps and the change counter alone; it is
 * not held while the store or the notification centre is called, so slow file work does not block
 * other readers.
 */
#include "platform/appframe/UserDefaults.h"

#include <QCoreApplication>

#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/PropertyList.h"

namespace appframe {

QString const UserDefaults::didChangeNotification APPFRAME_CONSTANT = QStringLiteral("UserDefaultsDidChange");
QString const UserDefaults::globalDomain APPFRAME_CONSTANT = QStringLiteral("Global");

namespace {

using platform::preferences::PreferenceStore;

// A program reads a few hundred keys; the bound guards against callers naming ever new ones.
constexpr std::size_t maximumReadValues = 4096;

} // namespace

qint64 leadingInteger(QString const& text)
{
    QString const trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+'))
        ++end;
    // isDigit also accepts the digits of other scripts, so the second test keeps the run to ASCII.
    // "-12px" stops at the p and gives -12. A lone sign, an empty text or a number beyond 64 bits
    // gives 0, which is what toLongLong returns when it fails.
    while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128)
        ++end;
    return trimmed.left(end).toLongLong();
}

bool boolValue(QVariant const& value)
{
    if (value.typeId() == QMetaType::QString) {
        QString const text = value.toString().trimmed();
        return text.compare(u"YES", Qt::CaseInsensitive) == 0 || text.compare(u"true", Qt::CaseInsensitive) == 0 ||
               leadingInteger(text) != 0;
    }
    // A byte array converts to double as well, so its type is ruled out by hand; otherwise data
    // that happens to hold digits would read as true.
    if (value.typeId() == QMetaType::Bool || value.canConvert<double>())
        return value.typeId() != QMetaType::QByteArray && value.toDouble() != 0;
    return false;
}

qint64 integerValue(QVariant const& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return leadingInteger(value.toString());
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        // The cast cuts the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<qint64>(value.toDouble());
    default:
        return 0;
    }
}

UserDefaults& UserDefaults::standard()
{
    // Made on the first call and never deleted, so the reference stays good while other statics
    // are destroyed. The program's arguments are picked up at that moment only: if no application
    // object exists yet, the argument domain stays empty until setArguments is called. mid(1)
    // drops the program's own name.
    static UserDefaults* const defaults = [] {
        auto* made = new UserDefaults(QString::fromStdString(PreferenceStore::applicationDomain()));
        if (QCoreApplication::instance())
            made->setArguments(QCoreApplication::arguments().mid(1));
        return made;
    }();
    return *defaults;
}

UserDefaults::UserDefaults(QString applicationDomain, PreferenceStore store)
    : m_applicationDomain(std::move(applicationDomain)), m_store(std::move(store))
{
}

QVariant UserDefaults::object(QString const& key) const
{
    if (QVariant value = argument(key); value.isValid())
        return value;
    for (QString const& domain : {m_applicationDomain, globalDomain})
        if (QVariant value = objectInDomain(key, domain); value.isValid())
            return value;
    // Locked only now, because argument() and objectInDomain() take the same non-recursive mutex
    // themselves.
    std::lock_guard lock(m_mutex);
    return m_registration.value(key);
}

QString UserDefaults::string(QString const& key) const
{
    QVariant const value = object(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool UserDefaults::boolean(QString const& key) const
{
    return boolValue(object(key));
}

qint64 UserDefaults::integer(QString const& key) const
{
    return integerValue(object(key));
}

double UserDefaults::real(QString const& key) const
{
    QVariant const value = object(key);
    // Just the part before the first space is converted: "12.5 pt" gives 12.5, while "12.5pt" does
    // not convert and gives 0.
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().section(u' ', 0, 0).toDouble();
    return value.typeId() == QMetaType::QByteArray ? 0 : value.toDouble();
}

QByteArray UserDefaults::data(QString const& key) const
{
    QVariant const value = object(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantList UserDefaults::array(QString const& key) const
{
    QVariant const value = object(key);
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionary(QString const& key) const
{
    QVariant const value = object(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

bool UserDefaults::setObject(QString const& key, QVariant const& value)
{
    return setObjectInDomain(key, value, m_applicationDomain);
}

bool UserDefaults::remove(QString const& key)
{
    return setObject(key, QVariant());
}

QVariant UserDefaults::objectInDomain(QString const& key, QString const& domain) const
{
    std::uint64_t const generation = m_store.generation();
    std::pair<QString, QString> place(domain, key);
    {
        std::lock_guard lock(m_mutex);
        if (auto const read = m_read.find(place); read != m_read.end() && read->second.generation == generation)
            return read->second.value;
    }
    // The value read now is at least as new as the generation taken before it: a change in
    // between gives the next read another generation.
    PlistNode const node(m_store.copyNode(domain.toStdString(), key.toStdString()));
    QVariant value = node ? plistValue(node.get()) : QVariant();
    // The lock was free during the store read, so two threads may have read the same key. The
    // later one overwrites the entry, and an entry left with an older generation fails the match
    // above and is read again.
    std::lock_guard lock(m_mutex);
    if (m_read.size() >= maximumReadValues)
        m_read.clear();
    // An absent key is kept too, as an invalid value, so asking for it again stays off the store
    // until the generation moves.
    m_read[std::move(place)] = {generation, value};
    return value;
}

UserDefaults::Generation UserDefaults::generation() const
{
    return withMemoryChanges(m_store.generation());
}

UserDefaults::Generation UserDefaults::recentGeneration() const
{
    return withMemoryChanges(m_store.recentGeneration());
}

UserDefaults::Generation UserDefaults::withMemoryChanges(std::uint64_t store) const
{
    std::lock_guard lock(m_mutex);
    return {store, m_memoryChanges};
}

bool UserDefaults::setObjectInDomain(QString const& key, QVariant const& value, QString const& domain)
{
    std::string const domainName = domain.toStdString(), keyName = key.toStdString();
    bool done = false;
    if (value.isValid()) {
        PlistNode const node = plistNode(value);
        done = node && m_store.setNode(domainName, keyName, node.get());
    } else {
        done = m_store.remove(domainName, keyName);
    }
    // Posted with no lock of this class held, so an observer may read the defaults at once. A
    // failed write shows only in the result.
    if (done)
        NotificationCenter::defaultCenter().post(didChangeNotification, key);
    return done;
}

void UserDefaults::registerDefaults(QVariantMap const& defaults)
{
    std::lock_guard lock(m_mutex);
    // Keys registered before take the new value and the others stay. The store has no part in
    // this, so the counter is what makes a Generation differ afterwards.
    m_registration.insert(defaults);
    ++m_memoryChanges;
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::lock_guard lock(m_mutex);
    return m_registration;
}

void UserDefaults::setArguments(QStringList const& arguments)
{
    QVariantMap parsed;
    // A key takes the next argument whatever it looks like, so "-Offset -5" stores "-5". An
    // argument starting with "--" is skipped alone, and the one after it is still tried as a key.
    // A last key without a value is ignored; a repeated key keeps its last value.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        QString const& argument = arguments[i];
        if (argument.size() < 2 || !argument.startsWith(u'-') || argument.startsWith(u"--"))
            continue;
        QString const& text = arguments[++i];
        QVariant const value = text.startsWith(u'<') ? parsePlist(text.toUtf8()) : QVariant();
        parsed.insert(argument.mid(1), value.isValid() ? value : QVariant(text));
    }
    std::lock_guard lock(m_mutex);
    // Replaces the earlier arguments as a whole, unlike the registration, which merges.
    m_arguments = std::move(parsed);
    ++m_memoryChanges;
}

QVariant UserDefaults::argument(QString const& key) const
{
    std::lock_guard lock(m_mutex);
    return m_arguments.value(key);
}

} // namespace appframe
