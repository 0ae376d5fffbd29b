#pragma once
// The program's desktop file and the handlers of URL schemes: the desktop files of the XDG data
// folders that list "x-scheme-handler/<scheme>" among their MIME types, the default handler as
// xdg-mime reports it, and making a desktop file the default (xdg-mime default).

#include <QString>
#include <QStringList>

#include "platform/desktop/DesktopEntry.h"

namespace platform::desktop {

extern QString const applicationDesktopFile;
extern QString const applicationScheme;

// The program's desktop file for the program at the path, handling the application's scheme.
DesktopEntry applicationDesktopEntry(QString const& programPath);
// Writes it into the user's applications folder; its path, empty on failure.
QString installApplicationDesktopFile(QString const& programPath);

// The desktop file names of the scheme's handlers, the user's data folder first; each name once.
QStringList schemeHandlers(QString const& scheme);
// The desktop file name of the default handler; empty when there is none or xdg-mime failed.
QString defaultSchemeHandler(QString const& scheme);
bool setDefaultSchemeHandler(QString const& scheme, QString const& desktopFile);

// The same by file: the desktop files that handle the scheme, sub-folders of the applications
// folders included, one for each desktop file ID (the user's data folder first), by path.
QStringList schemeHandlerFiles(QString const& scheme);
// The ID of a desktop file inside an applications folder ("kde/chat.desktop" is
// "kde-chat.desktop"); empty for a file outside them.
QString desktopFileID(QString const& path);
// The file of a desktop file ID, found as the desktop finds it; empty when there is none.
QString desktopFilePath(QString const& id);
// Makes the desktop file the scheme's default handler; one outside the applications folders is
// copied into the user's first.
bool setDefaultSchemeHandlerFile(QString const& scheme, QString const& path);

} // namespace platform::desktop
