/*
 * Finds resource files, parses property lists and string tables out of them, and keeps what it has
 * parsed. Resource lookups go through pathForResource, which takes the first hit in the folders
 * that searchFolders lists. infoDictionary and table keep their results behind one mutex until
 * setOverlayFolder drops them. That mutex is not recursive, so a method must let go of it before
 * it calls another that looks up a path.
 */
#include "platform/appframe/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QUrl>

#include "platform/appframe/PropertyList.h"
#include "platform/preferences/PreferenceStore.h"

namespace appframe {
namespace {

QString defaultResourceFolder()
{
    QByteArray const configured = qgetenv("PARLANE_RESOURCES");
    if (!configured.isEmpty())
        return QString::fromLocal8Bit(configured);
    // applicationDirPath needs an application object, so before there is one the working folder
    // stands in. A program in /opt/app/bin gives /opt/app/bin/../share/Parlane.
    QString const programFolder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(programFolder).absoluteFilePath(QStringLiteral("../share/Parlane"));
}

QString environmentFolder(char const* variable, QString const& fallbackUnderHome)
{
    // An unset or relative value falls back to the folder under home: XDG_CACHE_HOME=cache gives
    // ~/.cache, not a folder below the working one.
    QString const value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir(homeFolder()).filePath(fallbackUnderHome);
}

// A reader of the ".strings" syntax over decoded text.
class StringsParser {
public:
    explicit StringsParser(QString text) : m_text(std::move(text)) {}

    // The offset reported on an error is where reading stopped, counted in the decoded text and
    // not in the file's bytes. A key that comes twice keeps its later value.
    QHash<QString, QString> parse(QString* error)
    {
        QHash<QString, QString> entries;
        while (skipSpace(), m_at < m_text.size()) {
            QString key, value;
            if (!quoted(key) || !(skipSpace(), expect(u'=')) || !(skipSpace(), quoted(value)) ||
                !(skipSpace(), expect(u';'))) {
                if (error)
                    *error = QStringLiteral("strings table: syntax error at offset %1").arg(m_at);
                break;
            }
            entries.insert(key, value);
        }
        return entries;
    }

private:
    void skipSpace()
    {
        for (;;) {
            while (m_at < m_text.size() && m_text[m_at].isSpace())
                ++m_at;
            if (m_text.mid(m_at, 2) == u"/*") {
                qsizetype const end = m_text.indexOf(u"*/", m_at + 2);
                m_at = end < 0 ? m_text.size() : end + 2;
            } else if (m_text.mid(m_at, 2) == u"//") {
                qsizetype const end = m_text.indexOf(u'\n', m_at);
                m_at = end < 0 ? m_text.size() : end + 1;
            } else {
                return;
            }
        }
    }

    bool expect(QChar c)
    {
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    bool quoted(QString& out)
    {
        if (!expect(u'"'))
            return false;
        while (m_at < m_text.size()) {
            QChar const c = m_text[m_at++];
            if (c == u'"')
                return true;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            QChar const escaped = m_text[m_at++];
            switch (escaped.unicode()) {
            case 'n': out += u'\n'; break;
            case 't': out += u'\t'; break;
            case 'r': out += u'\r'; break;
            case 'U':
            case 'u': {
                bool ok = false;
                // Four hex digits give one UTF-16 unit: \U00e9 is é. A character beyond U+FFFF
                // takes two escapes, one for each surrogate. The size check refuses an escape cut
                // short by the end of the text.
                char16_t const unit = static_cast<char16_t>(m_text.mid(m_at, 4).toUShort(&ok, 16));
                if (!ok || m_text.mid(m_at, 4).size() != 4)
                    return false;
                out += QChar(unit);
                m_at += 4;
                break;
            }
            default: out += escaped; break;
            }
        }
        return false;
    }

    QString const m_text;
    qsizetype m_at = 0;
};

} // namespace

QHash<QString, QString> parseStringsTable(QByteArray const& bytes, QString* error)
{
    bool const utf16 = bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
    QStringDecoder decoder(utf16 ? QStringDecoder::Utf16 : QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return StringsParser(std::move(text)).parse(error);
}

QString homeFolder()
{
    return QDir::homePath();
}

QString libraryFolder(QString const& name)
{
    if (name == u"Logs")
        return environmentFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Parlane/Logs");
    if (name == u"Caches")
        return environmentFolder("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/Parlane");
    if (name == u"Preferences")
        return QString::fromStdString(platform::preferences::PreferenceStore::defaultDirectory().string());
    // Other names become a subfolder: "Application Support" gives
    // ~/.local/share/Parlane/Application Support by default.
    return environmentFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Parlane/") + name;
}

Bundle& Bundle::main()
{
    // Not deleted, so it can still be used while statics are destroyed at exit. Its resource
    // folder is settled by the first call.
    static Bundle* const bundle = new Bundle(defaultResourceFolder());
    return *bundle;
}

// The language is the part before the underscore, "de" of "de_DE". It is read once, so a later
// change of the default locale does not reach this bundle.
Bundle::Bundle(QString resourceFolder)
    : m_resourceFolder(std::move(resourceFolder)), m_language(QLocale().name().section(u'_', 0, 0))
{
}

void Bundle::setOverlayFolder(QString folder)
{
    // The caches go under the same lock as the overlay changes, since what they hold was found
    // through the old folders.
    std::lock_guard lock(m_mutex);
    m_overlay = std::move(folder);
    m_tables.clear();
    m_infoLoaded = false;
}

// With the language de and an overlay, the order is de.lproj, en.lproj and the top of the overlay,
// then the same three of the resource folder. An English file in the overlay thus hides a German
// one in the resource folder.
QStringList Bundle::searchFolders(QString const& folder) const
{
    QStringList roots;
    {
        std::lock_guard lock(m_mutex);
        if (!m_overlay.isEmpty())
            roots << m_overlay;
    }
    roots << m_resourceFolder;
    QStringList folders;
    for (QString const& root : roots) {
        QDir const top(QDir(root).filePath(folder));
        for (QString const& localized : {m_language + QStringLiteral(".lproj"), QStringLiteral("en.lproj")})
            folders << top.filePath(localized);
        folders << top.path();
    }
    return folders;
}

QVariantMap Bundle::infoDictionary() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_infoLoaded)
            return m_info;
    }
    // Read without the lock, because searchFolders takes it further down. Two threads may
    // therefore both read the file on first use.
    QVariantMap const info = propertyListResource(QStringLiteral("Info")).toMap();
    std::lock_guard lock(m_mutex);
    m_info = info;
    m_infoLoaded = true;
    return m_info;
}

QVariant Bundle::objectForInfoKey(QString const& key) const
{
    return infoDictionary().value(key);
}

QString Bundle::identifier() const
{
    return objectForInfoKey(QStringLiteral("CFBundleIdentifier")).toString();
}

QString Bundle::pathForResource(QString const& name, QString const& type, QString const& folder) const
{
    if (name.isEmpty() || name.contains(u"..") || type.contains(u'/') || folder.contains(u".."))
        return {};
    QString const file = type.isEmpty() ? name : name + u'.' + type;
    for (QString const& candidate : searchFolders(folder)) {
        QFileInfo const info(QDir(candidate).filePath(file));
        if (info.exists())
            return info.filePath();
    }
    return {};
}

QVariant Bundle::propertyListResource(QString const& name) const
{
    QString const path = pathForResource(name, QStringLiteral("plist"));
    return path.isEmpty() ? QVariant() : readPlistFile(path);
}

QHash<QString, QString> Bundle::table(QString const& name) const
{
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_tables.constFind(name); found != m_tables.cend())
            return *found;
    }
    // A missing table is kept as an empty one, so that its keys do not search the disk each time.
    // A file added later is seen after setOverlayFolder has cleared the tables.
    QHash<QString, QString> entries;
    QString const path = pathForResource(name, QStringLiteral("strings"));
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
        entries = parseStringsTable(readAtMost(file, PlistLimits().maximumBytes));
    std::lock_guard lock(m_mutex);
    return *m_tables.insert(name, std::move(entries));
}

QString Bundle::localizedString(QString const& key, QString const& value, QString const& table) const
{
    QHash<QString, QString> const entries = this->table(table.isEmpty() ? QStringLiteral("Localizable") : table);
    // An entry with an empty text counts as found; the fallback is for an absent key.
    if (auto found = entries.constFind(key); found != entries.cend())
        return *found;
    return value.isEmpty() ? key : value;
}

QString fileBelowFolder(QString const& folder, QUrl const& url)
{
    // Every segment is read fully decoded, so "%2e%2e" and "%2f" are caught as what they mean.
    QString const path = url.path(QUrl::FullyDecoded);
    if (path.contains(QChar(0)) || folder.isEmpty())
        return {};
    QStringList segments;
    for (QString const& segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"." || segment == u"..")
            return {};
        segments << segment;
    }
    if (segments.isEmpty())
        return {};
    // canonicalFilePath resolves links and gives an empty text for a missing file. The slash after
    // the base matters in the comparison: below /srv/a, the file /srv/ab/x must not match.
    QString const base = QFileInfo(folder).canonicalFilePath();
    QString const file = QFileInfo(base + u'/' + segments.join(u'/')).canonicalFilePath();
    if (base.isEmpty() || !file.startsWith(base + u'/') || !QFileInfo(file).isFile())
        return {};
    return file;
}

} // namespace appframe
