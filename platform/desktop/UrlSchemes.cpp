/*
 * Finds, installs and chooses the desktop files that open URL schemes. Lookups walk the data
 * folders, the user's first, and read the MimeType key of the entries there; the default handler
 * is asked for and set by running xdg-mime, which blocks the caller. A desktop file given by path
 * is first turned into an ID, being copied into the user's folder if it lies outside the
 * applications folders, and then takes the same way as a handler given by name.
 */
#include "platform/desktop/UrlSchemes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "platform/appframe/Constants.h"
#include "platform/appframe/FileReplacement.h"
#include "platform/desktop/DesktopEntry.h"

namespace platform::desktop {

QString const applicationDesktopFile APPFRAME_CONSTANT = QStringLiteral("net.parlane.Parlane.desktop");
QString const applicationScheme APPFRAME_CONSTANT = QStringLiteral("kalor");

namespace {

int const xdgMimeBound = 10000;  // ms
qint64 const largestCopied = 1024 * 1024;  // as large a desktop file as is read

QString dataHome()
{
    // Unset and empty are treated alike, here and for XDG_DATA_DIRS.
    QString const home = qEnvironmentVariable("XDG_DATA_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home;
}

QStringList dataFolders()
{
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    // The order is the precedence of all lookups. Empty parts are dropped: "/a::/b" gives the
    // user's folder, "/a" and "/b".
    return QStringList{dataHome()} + dirs.split(u':', Qt::SkipEmptyParts);
}

// Lower case because the result is compared exactly with the entries of MimeType: "Kalor" gives
// "x-scheme-handler/kalor".
QString mimeTypeOf(QString const& scheme) { return QStringLiteral("x-scheme-handler/") + scheme.toLower(); }

bool isSchemeName(QString const& scheme)
{
    static QRegularExpression const form(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return form.match(scheme).hasMatch();
}

// xdg-mime's output, or nullopt when it did not run to a good end within the bound.
std::optional<QString> xdgMime(QStringList const& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), arguments);
    // Also false when xdg-mime could not be started, so a desktop without it ends up here too.
    if (!process.waitForFinished(xdgMimeBound) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // Ends a process that outlived the bound and waits for it to go, so that the QProcess is
        // not destroyed with its program running. For one that has already ended both calls do
        // nothing.
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // An empty output is still a value: the program ran well but had nothing to report.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString userApplications() { return dataHome() + QStringLiteral("/applications"); }

// The desktop files of the applications folders, sub-folders included, by ID: the first of an
// ID counts, as the desktop reads them.
QList<std::pair<QString, QString>> desktopFiles()
{
    QList<std::pair<QString, QString>> files;
    QStringList ids;
    for (QString const& folder : dataFolders()) {
        QDir const applications(folder + QStringLiteral("/applications"));
        QStringList found;
        QDirIterator walk(applications.path(), {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext())
            found << walk.next();
        // The walk has no fixed order, and two files of one folder can share an ID:
        // "kde-chat.desktop" and "kde/chat.desktop" both give "kde-chat.desktop". Sorted, the
        // first of these wins each time, as "-" comes before "/".
        found.sort();
        for (QString const& path : found) {
            QString const id = applications.relativeFilePath(path).replace(u'/', u'-');
            if (!ids.contains(id)) {
                ids << id;
                files.append({id, path});
            }
        }
    }
    return files;
}

} // namespace

DesktopEntry applicationDesktopEntry(QString const& programPath)
{
    DesktopEntry entry;
    // " %U" is added after the quoting, since execQuoted() doubles each "%" and would turn the
    // field code into plain text.
    entry.values = {
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Parlane")},
        {QStringLiteral("Comment"), QStringLiteral("Instant messages and calls")},
        {QStringLiteral("Exec"), execQuoted(programPath) + QStringLiteral(" %U")},
        {QStringLiteral("Icon"), QStringLiteral("net.parlane.Parlane")},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("Categories"), QStringLiteral("Network;InstantMessaging;Chat;")},
        {QStringLiteral("MimeType"), mimeTypeOf(applicationScheme) + u';'},
    };
    return entry;
}

QString installApplicationDesktopFile(QString const& programPath)
{
    QString const folder = userApplications();
    QString const path = folder + u'/' + applicationDesktopFile;
    // mkpath() also succeeds when the folder exists; the path is returned only if the entry was
    // written as well.
    return QDir().mkpath(folder) && applicationDesktopEntry(programPath).write(path) ? path : QString();
}

QStringList schemeHandlers(QString const& scheme)
{
    QStringList handlers;
    QString const type = mimeTypeOf(scheme);
    for (QString const& folder : dataFolders()) {
        QDir const applications(folder + QStringLiteral("/applications"));
        for (QString const& name : applications.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            if (handlers.contains(name))
                continue;
            auto const entry = DesktopEntry::read(applications.filePath(name));
            if (entry && entry->list(QStringLiteral("MimeType")).contains(type))
                handlers << name;
        }
    }
    return handlers;
}

QStringList schemeHandlerFiles(QString const& scheme)
{
    QStringList handlers;
    QString const type = mimeTypeOf(scheme);
    // desktopFiles() has already settled which file counts for an ID, so a user's file without the
    // type hides a system file of the same ID that has it.
    for (auto const& [id, path] : desktopFiles()) {
        auto const entry = DesktopEntry::read(path);
        if (entry && entry->list(QStringLiteral("MimeType")).contains(type))
            handlers << path;
    }
    return handlers;
}

QString desktopFileID(QString const& path)
{
    QString const absolute = QFileInfo(path).absoluteFilePath();
    for (QString const& folder : dataFolders()) {
        // The closing slash keeps a sibling such as "/usr/share/applications-old" from passing as
        // inside "/usr/share/applications".
        QString const applications = QDir(folder + QStringLiteral("/applications")).absolutePath() + u'/';
        if (absolute.startsWith(applications) && absolute.endsWith(QLatin1String(".desktop")))
            return absolute.mid(applications.size()).replace(u'/', u'-');
    }
    return {};
}

QString desktopFilePath(QString const& id)
{
    // Not always the reverse of desktopFileID(): for a file hidden by an earlier one of the same
    // ID, this gives the earlier file's path.
    for (auto const& [known, path] : desktopFiles())
        if (known == id)
            return path;
    return {};
}

// A file from elsewhere is copied in whole (with its permissions) over an earlier copy of its
// name, and only then made the handler: until the copy is there, the links open what they opened.
bool setDefaultSchemeHandlerFile(QString const& scheme, QString const& path)
{
    QString id = desktopFileID(path);
    if (id.isEmpty()) {
        QFileInfo const file(path);
        QFile source(path);
        if (!file.isFile() || !file.fileName().endsWith(QLatin1String(".desktop")) || !source.open(QIODevice::ReadOnly))
            return false;
        // One byte over the limit is asked for, so that a file that is too large shows as such
        // without being read whole.
        QByteArray const content = source.read(largestCopied + 1);
        // The folder is made last, so a file refused for its size or content leaves nothing
        // behind.
        if (content.size() > largestCopied || !DesktopEntry::parse(content) || !QDir().mkpath(userApplications()))
            return false;
        QString const copy = userApplications() + u'/' + file.fileName();
        if (std::optional<QString> const failure = appframe::replaceFile(copy, content, file.permissions())) {
            qWarning("the desktop file is not copied in: %s", qPrintable(*failure));
            return false;
        }
        // The copy lies directly in the applications folder, so its file name is its ID.
        id = file.fileName();
    }
    return setDefaultSchemeHandler(scheme, id);
}

QString defaultSchemeHandler(QString const& scheme)
{
    if (!isSchemeName(scheme))
        return {};
    // A failed run and a scheme without a default both come back as an empty text.
    return xdgMime({QStringLiteral("query"), QStringLiteral("default"), mimeTypeOf(scheme)}).value_or(QString());
}

bool setDefaultSchemeHandler(QString const& scheme, QString const& desktopFile)
{
    // An ID holds no slash, so a path is refused here; callers with a path use
    // setDefaultSchemeHandlerFile().
    if (!isSchemeName(scheme) || !desktopFile.endsWith(QLatin1String(".desktop")) || desktopFile.contains(u'/'))
        return false;
    // Success is the exit code alone; what xdg-mime prints is ignored.
    return xdgMime({QStringLiteral("default"), desktopFile, mimeTypeOf(scheme)}).has_value();
}

} // namespace platform::desktop
