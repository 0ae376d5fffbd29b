#pragma once
// Additions the windows share: byte counts as short text, cascading a window away from the
// windows of other controllers, and file operations (the trash, folders with their parents, file
// hashes), which run on the calling thread.

#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>

namespace appframe {
class WindowController;
}

namespace PrlAdditions {

// "1023 bytes", "1.5K", "1.0MB", "4.0GB": one decimal in the user's locale, fixed unit words.
QString bytesAsString(std::uint64_t bytes);

// Moves the controller's window one cascade step for every other controller's window whose
// top-left point (of its contents, as the saved frames keep it) equals its own, pass after pass until a pass moves nothing; at most one pass
// more than there are other windows, so a screen on which every step lands on a taken corner
// cannot keep it going. The step answers the next corner from a corner (the controller's cascade
// step when empty).
void cascadeWithControllers(appframe::WindowController& receiver, QList<appframe::WindowController*> const& controllers,
                            std::function<QPoint(QPoint)> const& step = {});

// Moves the file (or folder) into the desktop's trash; false for a missing path, a symbolic link
// or a refused move.
bool moveFileToTrash(QString const& path);
// True when a folder exists at the path afterwards, made with its missing parents; false over a
// file or a symbolic link, or when a level cannot be made (the levels made stay).
bool recursivelyCreateDirectory(QString const& path);
// The SHA-1 of the file's contents as 40 lower-case hexadecimal digits, read in pieces; empty
// (null) for a missing or unreadable file.
QString sha1HashForFile(QString const& path);

} // namespace PrlAdditions
