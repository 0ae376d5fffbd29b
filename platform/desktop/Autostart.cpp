/*
 * Keeps the programs started at login as .desktop files in one folder. Nothing is cached: queries,
 * additions and removals go through loginItems, which reads the folder afresh, so edits by other
 * programs show on the next call. Paths are compared as exact strings with the first argument of
 * Exec, so two spellings of one file count as two items.
 */
#include "platform/desktop/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/desktop/DesktopEntry.h"

namespace platform::desktop {
namespace {

QString const hideKey = QStringLiteral("X-Parlane-Hide");

QString autostartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

// A file name for a new entry of the program that no entry has yet.
QString newEntryFile(QString const& path)
{
    // Characters outside the set become '_', so the base holds no slash and no '%' that the second
    // arg() could take for a place marker. "/opt/My App.bin" gives parlane-login-My_App.desktop,
    // or parlane-login-My_App-2.desktop when that is taken.
    QString base = QFileInfo(path).completeBaseName();
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    QDir const folder(autostartFolder());
    QString name = QStringLiteral("parlane-login-%1.desktop").arg(base);
    for (int n = 2; folder.exists(name); ++n)
        name = QStringLiteral("parlane-login-%1-%2.desktop").arg(base).arg(n);
    return folder.filePath(name);
}

} // namespace

QList<LoginItem> loginItems()
{
    QList<LoginItem> items;
    QDir const folder(autostartFolder());
    for (QString const& name : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
        auto const entry = DesktopEntry::read(folder.filePath(name));
        QStringList const arguments = entry ? entry->execArguments() : QStringList();
        if (arguments.isEmpty())
            continue;
        // A missing hide key reads as an empty string and so as false.
        items.append({arguments.first(), entry->values.value(hideKey) == QLatin1String("true"), folder.filePath(name)});
    }
    return items;
}

bool isInLoginItems(QString const& path)
{
    auto const items = loginItems();
    return std::any_of(items.begin(), items.end(), [&](LoginItem const& item) { return item.path == path; });
}

bool addToLoginItems(QString const& path, bool hide)
{
    if (path.isEmpty())
        return false;
    if (isInLoginItems(path))
        return true;
    if (!QDir().mkpath(autostartFolder()))
        return false;
    DesktopEntry entry;
    entry.values = {
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QFileInfo(path).completeBaseName()},
        {QStringLiteral("Exec"), execQuoted(path)},
        {hideKey, hide ? QStringLiteral("true") : QStringLiteral("false")},
    };
    return entry.write(newEntryFile(path));
}

bool removeFromLoginItems(QString const& path)
{
    // Returns at the first match, whether or not its file could be deleted; a second entry keeps
    // the path listed.
    for (LoginItem const& item : loginItems())
        if (item.path == path)
            return QFile::remove(item.entryFile);
    return false;
}

} // namespace platform::desktop
