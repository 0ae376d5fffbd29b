#include "platform/desktop/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

namespace platform::desktop {
namespace {

Workspace::UnopenedHandler& unopenedHandler()
{
    static Workspace::UnopenedHandler handler;
    return handler;
}

class DesktopWorkspace final : public Workspace {
public:
    explicit DesktopWorkspace(QString opener = QStringLiteral("xdg-open")) : m_opener(std::move(opener)) {}

    bool openUrl(QUrl const& url) override { return url.isValid() && !url.scheme().isEmpty() && open(url); }

    bool openFile(QString const& path) override
    {
        return QFileInfo::exists(path) && open(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }

    bool moveToTrash(QString const& path, QString* error) override
    {
        QFile file(path);
        if (file.moveToTrash())
            return true;
        if (error)
            *error = QStringLiteral("%1 could not be moved to the trash: %2").arg(path, file.errorString());
        return false;
    }

    bool showInFileManager(QString const& path) override
    {
        QFileInfo const file(path);
        if (!file.exists())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
        if (QDBusConnection::sessionBus().call(call, QDBus::Block, fileManagerTimeout).type() == QDBusMessage::ReplyMessage)
            return true;
        return open(QUrl::fromLocalFile(file.absolutePath()));
    }

    QIcon iconForFile(QString const& path) override { return iconOf(QMimeDatabase().mimeTypeForFile(path)); }

    QIcon iconForFileType(QString const& extension) override
    {
        return iconOf(extension.isEmpty() ? QMimeType() : QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension));
    }

private:
    // A file manager that is started by the call (bus activation) may take a moment.
    static constexpr int fileManagerTimeout = 5000;

    // The type's own icon, else its generic one, else the generic document's.
    static QIcon iconOf(QMimeType const& type)
    {
        for (QString const& name : {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")})
            if (!name.isEmpty() && QIcon::hasThemeIcon(name))
                return QIcon::fromTheme(name);
        return {};
    }

    // xdg-open takes one argument, never read by a shell; "--" is not needed as a URL here always
    // has a scheme and a file URL starts with "file:". It ends once the program it found took the
    // address (a browser may stay in it until closed); its lines of the programs it tried in vain
    // are no news for the console. False when it could not start (reported as well). An opener
    // still running when the application ends goes with it.
    bool open(QUrl const& url) const
    {
        auto* const opener = new QProcess(QCoreApplication::instance());
        opener->setStandardOutputFile(QProcess::nullDevice());
        opener->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(opener, &QProcess::finished, opener, [opener, url](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || code != 0)
                reportUnopened(url);
            opener->deleteLater();
        });
        opener->start(m_opener, {url.toString(QUrl::FullyEncoded)});
        if (opener->waitForStarted())
            return true;
        delete opener;
        reportUnopened(url);
        return false;
    }

    QString const m_opener;
};

Workspace* replacement = nullptr;

} // namespace

bool Workspace::isWebPage(QUrl const& url)
{
    QString const scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https");
}

Workspace& Workspace::shared()
{
    static DesktopWorkspace desktop;
    return replacement ? *replacement : desktop;
}

void Workspace::setShared(Workspace* workspace) { replacement = workspace; }

std::unique_ptr<Workspace> Workspace::desktop(QString const& opener) { return std::make_unique<DesktopWorkspace>(opener); }

void Workspace::setUnopenedHandler(UnopenedHandler handler) { unopenedHandler() = std::move(handler); }

void Workspace::reportUnopened(QUrl const& url)
{
    // An opener ended with the program (a browser that kept it running) leaves no window to say so in.
    if (QCoreApplication::closingDown())
        return;
    if (unopenedHandler())
        unopenedHandler()(url);
    else
        qWarning("no program opened %s", qPrintable(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
}

} // namespace platform::desktop
