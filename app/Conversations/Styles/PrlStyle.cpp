/*
 * Finds the folders of web content that are message styles, looks up their files and keeps the
 * chosen styles. PrlStyle::initWithURL() decides for each folder whether it is a style; a style
 * then looks in its own folder first and in that of defaultStyle() second. The controller loads
 * its lists when they are first needed, picks from them by name and signals a changed choice.
 * Installing runs from openStyle() through copyFolderKeepingLinks() to installed(), which is
 * reached only after a whole copy. A mutex guards the default style; the controller's members have
 * no lock.
 */
#include "app/Conversations/Styles/PrlStyle.h"

#include <fcntl.h>
#include <stdio.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/UI/PrlAlert.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/WebView.h"

QString const kPrlStyleInstalled APPFRAME_CONSTANT = QStringLiteral("PrlStyleInstalled");
QString const kPrlStyleExtension APPFRAME_CONSTANT = QStringLiteral("prlStyle");

namespace fs = std::filesystem;

namespace {

QString const mainCss = QStringLiteral("main.css");
QString const mainJs = QStringLiteral("main.js");
QString const environmentPage = QStringLiteral("chatscape.html");

QString localized(QString const& english)
{
    return appframe::Bundle::main().localizedString(english);
}

bool isReadableFile(QString const& path)
{
    QFileInfo const info(path);
    return info.isFile() && info.isReadable();
}

// The styles of a folder's entries, in the order of its listing; entries that are no style are
// skipped.
QList<PrlStylePtr> stylesIn(QString const& folder)
{
    QList<PrlStylePtr> styles;
    QDir const dir(folder);
    for (QString const& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted))
        if (PrlStylePtr style = PrlStyle::initWithURL(dir.filePath(entry)))
            styles << std::move(style);
    return styles;
}

} // namespace

// Styles --------------------------------------------------------------------------------------

PrlStyle::PrlStyle(QString name, QString folder, bool simple) : m_name(std::move(name)), m_folder(std::move(folder)), m_isSimpleStyle(simple) {}

PrlStylePtr PrlStyle::defaultStyle()
{
    static std::mutex mutex;
    static PrlStylePtr style;
    QString const folder = appframe::Bundle::main().pathForResource(QStringLiteral("Default"), kPrlStyleExtension);
    std::lock_guard lock(mutex);
    // The folder is looked up at each call, so a bundle that resolves to another place gets a new
    // object, while holders of the old one keep it alive. A failed load leaves null, and the next
    // call tries again.
    if (!style || style->m_folder != folder)
        style = initWithURL(folder);
    return style;
}

bool PrlStyle::fileAtURLIsValidStyle(QString const& folder)
{
    // isDir() and isFile() follow links, so a link to a folder, or a linked main.css, counts too.
    return !folder.isEmpty() && QFileInfo(folder).isDir() && isReadableFile(QDir(folder).filePath(mainCss));
}

PrlStylePtr PrlStyle::initWithURL(QString const& folder)
{
    if (!fileAtURLIsValidStyle(folder))
        return nullptr;
    // Styles are compared by this path, so it is made absolute and cleaned:
    // "/s/x/../Foo.prlStyle/" becomes "/s/Foo.prlStyle". Links in it are not resolved.
    QString const path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Only the last suffix is cut: "My.Dark.prlStyle" is named "My.Dark". A folder called just
    // ".prlStyle" would have an empty name, so it keeps its whole file name.
    QString const name = QFileInfo(path).completeBaseName().isEmpty() ? QFileInfo(path).fileName() : QFileInfo(path).completeBaseName();
    // The constructor is private, which rules out make_shared. Whether the style is simple is
    // settled here; a main.js added later is not noticed by this object.
    return PrlStylePtr(new PrlStyle(name, path, !QFileInfo::exists(QDir(path).filePath(mainJs))));
}

QString PrlStyle::mainFileURL() const
{
    QString const own = QDir(m_folder).filePath(environmentPage);
    if (isReadableFile(own))
        return own;
    PrlStylePtr const fallback = defaultStyle();
    // For the default style a second look in the same folder would find nothing new. The folders
    // are compared as well as the pointers, because two objects can stand for one folder.
    if (!fallback || fallback.get() == this || fallback->m_folder == m_folder)
        return {};
    QString const page = QDir(fallback->m_folder).filePath(environmentPage);
    return isReadableFile(page) ? page : QString();
}

QString PrlStyle::description() const
{
    // The last arg() call fills its four places in one pass, so a "%2" inside a style's name is
    // left as it is.
    return QStringLiteral("<PrlStyle %1> [\n\t%2, \n\t%3, \n\tSimple:%4]")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), m_name, QUrl::fromLocalFile(m_folder).toString(),
             m_isSimpleStyle ? QStringLiteral("YES") : QStringLiteral("NO"));
}

QString PrlStyle::resourceFile(QString const& encodedPath) const
{
    QUrl url;
    // With the slash added, "images/a.png" and "/images/a.png" name the same file. StrictMode
    // rejects a malformed percent code such as "%zz" instead of repairing it, and isValid() then
    // reports the failure.
    url.setPath(encodedPath.startsWith(u'/') ? encodedPath : u'/' + encodedPath, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    QString const own = appframe::fileBelowFolder(m_folder, url);
    if (!own.isEmpty())
        return own;
    PrlStylePtr const fallback = defaultStyle();
    if (!fallback || fallback->m_folder == m_folder)
        return {};
    QString const found = appframe::fileBelowFolder(fallback->m_folder, url);
    // The default style's script would otherwise run in a style that has none. The file found is
    // compared, not the path asked for, since several paths can lead to one file.
    if (m_isSimpleStyle && found == QFileInfo(QDir(fallback->m_folder).filePath(mainJs)).canonicalFilePath())
        return {};
    return found;
}

// Places --------------------------------------------------------------------------------------

PrlStylePlaces PrlStylePlaces::standard()
{
    PrlStylePlaces places;
    places.builtInFolder = appframe::Bundle::main().pathForResource(QStringLiteral("Styles"), {});
    places.userFolder = appframe::libraryFolder(QStringLiteral("Styles"));
    places.installedFolders << places.userFolder;
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // These are the defaults of the XDG base directory specification, for a variable that is unset
    // or empty. The specification also has relative entries ignored, hence the test in the loop.
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (QString const& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            places.installedFolders << QDir(dir).filePath(QStringLiteral("Parlane/Styles"));
    return places;
}

// The registry --------------------------------------------------------------------------------

PrlStyleController& PrlStyleController::sharedController()
{
    // Made at the first call and never deleted, so it stays usable while other static objects are
    // destroyed at exit. The two themes are read once here; a later change of preference has to be
    // passed on through the setters.
    static PrlStyleController* const controller = [] {
        PrlPreferences& preferences = PrlPreferences::sharedPreferences();
        auto* const shared = new PrlStyleController(PrlStylePlaces::standard(), preferences.messageTheme(), preferences.conferenceTheme());
        shared->setMessagingPreferencesOpener([] {
            // Asked for at the time of an installation, not now, as the windows may not exist yet.
            if (PrlSecondaryWindows* const windows = PrlSecondaryWindows::shared())
                windows->showPreferencesPanelForKey(QStringLiteral("messaging"));
        });
        return shared;
    }();
    return *controller;
}

PrlStyleController::PrlStyleController(PrlStylePlaces places, QString const& messageTheme, QString const& conferenceTheme)
    : m_places(std::move(places))
{
    // m_places must be set before this, because finding a style by name can load both lists from
    // its folders. Signals sent from here reach nobody, as nothing can be connected yet.
    setCurrentStyleName(messageTheme);
    setConferenceStyleName(conferenceTheme);
}

void PrlStyleController::setCurrentStyle(PrlStylePtr style)
{
    // Pointers are compared, so another object for the same folder counts as a change.
    if (style == m_currentStyle)
        return;
    m_currentStyle = std::move(style);
    // Sent after the assignment, so that a slot reading the property gets the new style.
    emit currentStyleChanged();
}

QString PrlStyleController::currentStyleName() const
{
    return m_currentStyle ? m_currentStyle->name() : QString();
}

void PrlStyleController::setConferenceStyle(PrlStylePtr style)
{
    if (style == m_conferenceStyle)
        return;
    m_conferenceStyle = std::move(style);
    emit conferenceStyleChanged();
}

QString PrlStyleController::conferenceStyleName() const
{
    return m_conferenceStyle ? m_conferenceStyle->name() : QString();
}

PrlStylePtr PrlStyleController::archiveStyle()
{
    // Only built-in styles are searched, so an installed "Simple" does not take the place of the
    // bundle's.
    for (PrlStylePtr const& style : builtInStyles())
        if (style->name() == u"Simple")
            return style;
    return m_currentStyle;
}

QList<PrlStylePtr> const& PrlStyleController::builtInStyles()
{
    // The flag, not an empty list, marks the loading as done: a bundle without styles is read once
    // and not at each call.
    if (!m_builtInLoaded) {
        m_builtInLoaded = true;
        if (PrlStylePtr style = PrlStyle::defaultStyle())
            m_builtInStyles << style;
        if (!m_places.builtInFolder.isEmpty())
            m_builtInStyles << stylesIn(m_places.builtInFolder);
    }
    return m_builtInStyles;
}

QList<PrlStylePtr> const& PrlStyleController::userInstalledStyles()
{
    // Here emptiness means "not loaded": with no style installed, the folders are read at each
    // call. Once one is found the list stays, and later styles join it through installed().
    if (m_userInstalledStyles.isEmpty())
        for (QString const& folder : m_places.installedFolders)
            m_userInstalledStyles << stylesIn(folder);
    return m_userInstalledStyles;
}

PrlStylePtr PrlStyleController::styleForDiscussion()
{
    return styleWithName(PrlPreferences::sharedPreferences().messageTheme());
}

PrlStylePtr PrlStyleController::styleWithName(QString const& name)
{
    // Tested before the lists, so no other style named like the default one can replace it.
    PrlStylePtr const fallback = PrlStyle::defaultStyle();
    if (fallback && name == fallback->name())
        return fallback;
    PrlStylePtr found;
    // The search goes on after a match, and the later one wins: with "Simple" both built in and
    // installed, the installed one is returned. Both lists are loaded before the first comparison.
    for (QList<PrlStylePtr> const* list : {&builtInStyles(), &userInstalledStyles()})
        for (PrlStylePtr const& style : *list)
            if (style->name() == name)
                found = style;
    return found ? found : fallback;
}

bool PrlStyleController::openStyle(QString const& path)
{
    // Cleaning drops a trailing slash, without which the last section would be empty:
    // "/tmp/Foo.prlStyle/" gives "Foo.prlStyle".
    QString const name = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).section(u'/', -1);
    QString const copy = m_places.userFolder.isEmpty() ? QString() : QDir(m_places.userFolder).filePath(name);
    // This reason stands when there is no user folder or it cannot be made;
    // copyFolderKeepingLinks() overwrites it when the copy itself fails.
    QString reason = localized(QStringLiteral("The folder of your styles could not be made."));
    if (!copy.isEmpty() && QDir().mkpath(m_places.userFolder) && copyFolderKeepingLinks(path, copy, &reason))
        return installed(copy);
    QString const message = localized(QStringLiteral("The style \u201c%1\u201d could not be installed.")).arg(QFileInfo(name).completeBaseName());
    qWarning("%s (%s)", qPrintable(message), qPrintable(reason));
    if (m_failureNotice) {
        m_failureNotice(message, reason);
        return false;
    }
    PrlAlert* const alert = PrlAlert::alertWithMessageText(message, localized(QStringLiteral("OK")), {}, {}, reason);
    alert->beginSheetModalForWindow(nullptr, [](appframe::Alert&, int) {});
    return false;
}

// The copy is whole: when it is a style it is listed and announced.
bool PrlStyleController::installed(QString const& copy)
{
    PrlStylePtr const style = PrlStyle::initWithURL(copy);
    // The copy succeeded, so this is no failure; a folder that is no style stays on disk, unlisted
    // and unannounced.
    if (!style)
        return true;
    userInstalledStyles();  // a list loaded now already holds the copy
    // Folders are compared because the list may hold a different object for the same copy. Without
    // the test a list loaded just above would show the style twice.
    if (std::none_of(m_userInstalledStyles.begin(), m_userInstalledStyles.end(),
                     [&](PrlStylePtr const& each) { return each->baseURL() == style->baseURL(); }))
        m_userInstalledStyles << style;
    // Posted after the style is listed, so an observer that asks for the installed styles finds
    // it.
    appframe::NotificationCenter::defaultCenter().post(kPrlStyleInstalled, QVariant::fromValue(style));
    if (m_openMessagingPreferences)
        m_openMessagingPreferences();
    return true;
}

// Helpers -------------------------------------------------------------------------------------

int compareAllObjects(QVariantList const& list, QVariant const& other)
{
    if (other.typeId() != QMetaType::QVariantList && other.typeId() != QMetaType::QStringList)
        return 0;
    auto const sorted = [](QVariantList values) {
        std::sort(values.begin(), values.end(), [](QVariant const& a, QVariant const& b) {
            return QVariant::compare(a, b) == QPartialOrdering::Less;
        });
        return values;
    };
    // Sorting makes the order of the arguments irrelevant: [3, 1] and [1, 3] compare as equal,
    // while [2] against [5, 1] compares 2 with 1 and gives 1.
    QVariantList const mine = sorted(list);
    QVariantList const theirs = sorted(other.toList());
    for (qsizetype i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
        // A pair that has no order, neither less nor greater, decides nothing and the next pair is
        // tried.
        QPartialOrdering const order = QVariant::compare(mine[i], theirs[i]);
        if (order == QPartialOrdering::Less)
            return -1;
        if (order == QPartialOrdering::Greater)
            return 1;
    }
    return 0;
}

namespace {

bool copyFailed(QString* error, QString const& reason)
{
    // Callers may pass no place for the reason. The result is false, so a caller can report and
    // return in one statement.
    if (error)
        *error = reason;
    return false;
}

QString described(std::error_code const& error)
{
    return QString::fromStdString(error.message());
}

// Copies each entry of the source folder into the copy (which exists), links as links; the first
// failure's reason, none when all copied.
std::optional<QString> copyEntries(fs::path const& from, fs::path const& to)
{
    std::error_code error;
    fs::recursive_directory_iterator entries(from, error);
    // A folder comes before its contents, so its copy exists when they are written. The iterator
    // does not descend into linked folders, which keeps a link to a parent from looping.
    for (auto end = fs::recursive_directory_iterator(); !error && entries != end; entries.increment(error)) {
        // For "/s/Foo/images/a.png" below "/s/Foo" this is "images/a.png", the same place in the
        // copy.
        fs::path const relative = entries->path().lexically_relative(from);
        fs::path const target = to / relative;
        // symlink_status() describes the link itself; status() would describe its target and have
        // that copied instead.
        fs::file_status const status = entries->symlink_status(error);
        if (error)
            break;
        if (fs::is_symlink(status))
            fs::copy_symlink(entries->path(), target, error);
        else if (fs::is_directory(status))
            fs::create_directory(target, error);
        else if (fs::is_regular_file(status))
            fs::copy_file(entries->path(), target, error);
        // Failures to copy return here with the entry's name; those of reading the source leave
        // the loop and are reported below it.
        if (error)
            return QStringLiteral("%1 could not be copied: %2").arg(QString::fromStdString(relative.string()), described(error));
    }
    if (error)
        return QStringLiteral("the style could not be read: %1").arg(described(error));
    return std::nullopt;
}

// A new folder beside the destination, so that the rename stays on its file system, made as the
// destination would be (with the process's file mode); a dot keeps it out of the listings of
// styles. Empty when none could be made.
fs::path makePartialFolder(fs::path const& destination, std::error_code& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path const partial = destination.parent_path() / ("." + destination.filename().string() + ".partial-" +
                                                             QByteArray::number(QRandomGenerator::global()->generate(), 36).toStdString());
        // False without an error means that a folder of this name exists already. It may belong to
        // another copy, so a new random name is tried.
        if (fs::create_directory(partial, error))
            return partial;
        if (error)
            return {};
    }
    // create_directory() reported no error for the taken names, so one is set to give the caller a
    // reason.
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

} // namespace

bool copyFolderKeepingLinks(QString const& source, QString const& destination, QString* error)
{
    std::error_code failure;
    fs::path const from = source.toStdString();
    fs::path const to = fs::path(destination.toStdString()).lexically_normal();
    // status() follows links, so a link that names a folder is accepted as the source.
    if (!fs::is_directory(fs::status(from, failure)))
        return copyFailed(error, QStringLiteral("%1 is no folder").arg(source));
    // A link counts as present even when its target is gone, which exists() on the path itself
    // would miss.
    if (fs::exists(fs::symlink_status(to, failure)))
        return copyFailed(error, QStringLiteral("%1 is there already").arg(destination));
    fs::path const partial = makePartialFolder(to, failure);
    if (partial.empty())
        return copyFailed(error, QStringLiteral("no folder could be made beside %1: %2").arg(destination, described(failure)));
    std::optional<QString> reason = copyEntries(from, partial);
    // The earlier check cannot cover what appears during the copying. RENAME_NOREPLACE makes the
    // kernel refuse an existing destination, where a plain rename would replace an empty folder.
    if (!reason && ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        reason = QStringLiteral("the copy could not be moved to %1: %2").arg(destination, QString::fromLocal8Bit(std::strerror(errno)));
    if (!reason)
        return true;
    // Links in the partial copy are removed themselves, not what they point to. The reason is
    // already text, so reusing the error code here does not lose it.
    fs::remove_all(partial, failure);
    return copyFailed(error, *reason);
}
