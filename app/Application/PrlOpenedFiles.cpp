/*
 * Picks the window call by the text after the path's last dot, so "a.b.orvchat" counts as a
 * conversation, while a path without a suffix gives false.
 */
#include "app/Application/PrlOpenedFiles.h"

#include <QFileInfo>

bool PrlOpenedFiles::openFile(QString const& path, PrlDocumentWindows& windows)
{
    QString const extension = QFileInfo(path).suffix();
    if (extension == u"orvchat")
        return windows.openArchivedConversation(path);
    if (extension == u"prlStyle")
        return windows.openStyle(path);
    return false;
}

bool PrlOpenedFiles::openFiles(QStringList const& paths, PrlDocumentWindows& windows)
{
    return !paths.isEmpty() && openFile(paths.first(), windows);
}
