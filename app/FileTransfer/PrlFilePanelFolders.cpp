/*
 * Picks the folder a file panel opens in and stores the one last used, under a separate preference
 * key for each kind of panel. A folder is checked to exist both when stored and when read back,
 * since it may vanish in between.
 */
#include "app/FileTransfer/PrlFilePanelFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/Preferences/PrlPreferences.h"
#include "platform/appframe/Panels.h"

namespace {

bool isFolder(QString const& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

} // namespace

QString PrlFilePanelFolders::key(Panel panel)
{
    return panel == Panel::SendFile ? QStringLiteral("FileTransferSendFolder") : QStringLiteral("FileTransferDestinationFolder");
}

QString PrlFilePanelFolders::startFolder(Panel panel) const
{
    QString const last = m_preferences.objectForKey(key(panel), m_preferences.appDomain()).toString();
    if (isFolder(last))
        return last;
    if (panel == Panel::Destination) {
        QString const downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (isFolder(downloads))
            return downloads;
    }
    return QDir::homePath();
}

void PrlFilePanelFolders::prepare(appframe::OpenPanel& panel, Panel kind) const { panel.setDirectory(startFolder(kind)); }

void PrlFilePanelFolders::remember(Panel panel, QStringList const& chosen)
{
    if (chosen.isEmpty())
        return;
    QFileInfo const first(chosen.first());
    // A destination is itself the folder, while a sent file counts by its parent: /a/b.txt stores
    // /a. Only the first choice is looked at.
    QString const folder = panel == Panel::Destination ? first.absoluteFilePath() : first.absolutePath();
    if (isFolder(folder))
        m_preferences.setObject(folder, key(panel), m_preferences.appDomain());
}
