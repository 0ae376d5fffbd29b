#include "platform/desktop/Workspace.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace platform::desktop {
namespace {

class DesktopWorkspace final : public Workspace {
public:
    bool openUrl(QUrl const& url) override
    {
        return url.isValid() && !url.scheme().isEmpty() && open(url.toString(QUrl::FullyEncoded));
    }

    bool openFile(QString const& path) override
    {
        return QFileInfo::exists(path) && open(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString());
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

private:
    // xdg-open takes one argument, never read by a shell; "--" is not needed as a URL here always
    // has a scheme and a file URL starts with "file:".
    static bool open(QString const& target) { return QProcess::startDetached(QStringLiteral("xdg-open"), {target}); }
};

Workspace* replacement = nullptr;

} // namespace

Workspace& Workspace::shared()
{
    static DesktopWorkspace desktop;
    return replacement ? *replacement : desktop;
}

void Workspace::setShared(Workspace* workspace) { replacement = workspace; }

} // namespace platform::desktop
