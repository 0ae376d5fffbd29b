#pragma once
// The application's bundle: its information dictionary ("Info.plist"), its resources and its
// ".strings" tables, looked up in the resource folder with an overlay folder in front of it (for
// tests, and for a user's own resources). Localised resources are searched in
// "<language>.lproj", then "en.lproj", then the folder itself.
//
// The resource folder is $PARLANE_RESOURCES when set, else "share/Parlane" beside the program's
// folder.

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QUrl;

#include <mutex>

namespace appframe {

class Bundle {
public:
    static Bundle& main();

    explicit Bundle(QString resourceFolder);

    QString resourceFolder() const { return m_resourceFolder; }
    // Resources found here hide those of the resource folder; an empty text removes the overlay.
    void setOverlayFolder(QString folder);

    QVariantMap infoDictionary() const;
    QVariant objectForInfoKey(QString const& key) const;
    // "CFBundleIdentifier" of the information dictionary: the application's preference domain.
    QString identifier() const;

    // The path of "<name>.<type>" (or "<name>" for an empty type) in the subfolder; empty when
    // there is none.
    QString pathForResource(QString const& name, QString const& type, QString const& folder = {}) const;
    // A property-list resource ("<name>.plist"); invalid when missing or unreadable.
    QVariant propertyListResource(QString const& name) const;

    // The text of the key in the table ("Localizable" for an empty name); the value, else the key,
    // when the table lacks it.
    QString localizedString(QString const& key, QString const& value = {}, QString const& table = {}) const;

private:
    QStringList searchFolders(QString const& folder) const;
    QHash<QString, QString> table(QString const& name) const;

    QString const m_resourceFolder;
    QString m_overlay;
    QString m_language;
    mutable std::mutex m_mutex;  // guards the caches
    mutable QHash<QString, QHash<QString, QString>> m_tables;
    mutable QVariantMap m_info;
    mutable bool m_infoLoaded = false;
};

// A ".strings" table: lines of "key" = "value"; with C comments and the escapes \" \\ \n \t \r
// and \Uxxxx; UTF-8, or UTF-16 with a byte-order mark. Entries after a syntax error are dropped;
// the reason goes to *error.
QHash<QString, QString> parseStringsTable(QByteArray const& bytes, QString* error = nullptr);

// The folders that the application names by their place under the user's "Library": "Logs",
// "Caches", "Application Support" and "Preferences", on their XDG counterparts.
QString libraryFolder(QString const& name);
QString homeFolder();

// The file below the folder that the URL's path names; empty when it names none: a "." or ".."
// segment (plain or percent-encoded), a NUL, or a path that leaves the folder through a link.
// The path is always read below the folder, never as an absolute one.
QString fileBelowFolder(QString const& folder, QUrl const& url);

} // namespace appframe
