#pragma once
// The program's desktop file and the handlers of URL schemes: the desktop files of the XDG data
// folders that list "x-scheme-handler/<scheme>" among their MIME types, the default handler as
// xdg-mime reports it, and making a desktop file the default (xdg-mime default).

#include <QString>
#include <QStringList>

#include "platform/desktop/DesktopEntry.h"

namespace platform::desktop {

inline QString const applicationDesktopFile = QStringLiteral("net.parlane.Parlane.desktop");
inline QString const applicationScheme = QStringLiteral("kalor");

// The program's desktop file for the program at the path, handling the application's scheme.
DesktopEntry applicationDesktopEntry(QString const& programPath);
// Writes it into the user's applications folder; its path, empty on failure.
QString installApplicationDesktopFile(QString const& programPath);

// The desktop file names of the scheme's handlers, the user's data folder first; each name once.
QStringList schemeHandlers(QString const& scheme);
// The desktop file name of the default handler; empty when there is none or xdg-mime failed.
QString defaultSchemeHandler(QString const& scheme);
bool setDefaultSchemeHandler(QString const& scheme, QString const& desktopFile);

} // namespace platform::desktop
