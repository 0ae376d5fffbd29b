#pragma once
// Desktop entry files as the freedesktop Desktop Entry form writes them: the keys of the
// "[Desktop Entry]" group (other groups and comments are not kept), with the escapes of string
// values undone on reading and made on writing, and the quoting rules of the Exec key.

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform::desktop {

struct DesktopEntry {
    QMap<QString, QString> values;  // unescaped

    // Nullopt when the file does not read, is over 1 MiB or has no "[Desktop Entry]" group.
    static std::optional<DesktopEntry> read(QString const& path);
    static std::optional<DesktopEntry> parse(QByteArray const& content);
    // Written atomically.
    bool write(QString const& path) const;
    QString text() const;

    QStringList list(QString const& key) const;  // a ";"-separated value
    // The Exec key split into its arguments, quotes undone; field codes ("%u") stay as they are.
    QStringList execArguments() const;
};

// One Exec argument quoted as the Desktop Entry form requires: in double quotes with `"`, "`",
// "$" and "\" escaped where it holds a reserved character, "%" doubled.
QString execQuoted(QString const& argument);

} // namespace platform::desktop
