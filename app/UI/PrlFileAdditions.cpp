/*
 * Independent helpers for files and windows: size texts, cascading a window away from others,
 * moving to the trash, creating directory chains and hashing a file. They share no state. The file
 * helpers report failure through false or an empty string.
 */
#include "app/UI/PrlFileAdditions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QWidget>

#include "app/UI/PrlWindowAdditions.h"
#include "platform/appframe/WindowController.h"
#include "platform/desktop/Workspace.h"

namespace PrlAdditions {

// Units are powers of 1024, tried from the largest: 1536 gives 1.5K with a point as separator, and
// 1023 stays "1023 bytes". The float rounds large counts, so 1073741823 already reads as 1.0GB.
QString bytesAsString(std::uint64_t bytes)
{
    float const b = float(bytes);
    // The locale's decimal separator, no digit grouping ("1024.0K").
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    struct Unit {
        float size;
        char const* word;
    };
    for (Unit const unit : {Unit{1 << 30, "GB"}, Unit{1 << 20, "MB"}, Unit{1 << 10, "K"}}) {
        if (b / unit.size >= 1)
            return locale.toString(double(b / unit.size), 'f', 1) + QLatin1String(unit.word);
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}

void cascadeWithControllers(appframe::WindowController& receiver, QList<appframe::WindowController*> const& controllers,
                            std::function<QPoint(QPoint)> const& step)
{
    QWidget* const window = receiver.window();
    if (!window)
        return;
    // The corners of the windows' contents: windows of one kind wear the same frame, and a window
    // that the window manager has not framed yet has no frame to compare.
    auto const corner = [](QWidget const* each) { return each->geometry().topLeft(); };
    // Caps the passes at one more than the number of other entries, so a step that doesn't move
    // the window can't loop forever.
    qsizetype const others = controllers.size() - controllers.count(&receiver);
    for (qsizetype pass = 0; pass <= others; ++pass) {
        // The start corner stays fixed during a pass: two windows sitting there move the receiver
        // two steps. The next pass checks whether its new corner is taken as well.
        QPoint const start = corner(window);
        QPoint current = start;
        bool moved = false;
        for (appframe::WindowController* const controller : controllers) {
            if (!controller || controller == &receiver || !controller->window())
                continue;
            if (corner(controller->window()) != start)
                continue;
            // The step from the current corner, then the window placed there.
            QPoint const next = step ? step(current) : receiver.cascadeTopLeftFromPoint(current);
            receiver.cascadeTopLeftFromPoint(next);
            current = corner(window);
            moved = true;
        }
        if (!moved)
            return;
    }
}

bool moveFileToTrash(QString const& path)
{
    QFileInfo const info(path);
    // exists() follows links and would report on the target, so links are refused by a test of
    // their own.
    if (path.isEmpty() || info.isSymLink() || !info.exists())
        return false;
    return platform::desktop::Workspace::shared().moveToTrash(info.absoluteFilePath());
}

// Climbs to the nearest existing directory, then creates the levels on the way back: with only /x
// present, /x/y/z makes /x/y first. A link met on the climb fails even if it points to a
// directory. Parents already made remain if a later level fails.
bool recursivelyCreateDirectory(QString const& path)
{
    if (path.isEmpty())
        return false;
    QFileInfo const info(path);
    if (info.isSymLink())
        return false;
    if (info.exists())
        return info.isDir();
    // cleanPath drops a trailing slash; otherwise the parent of "a/b/" would be "a/b", and the
    // mkdir below would fail on a directory just created.
    QString const parent = QFileInfo(QDir::cleanPath(path)).path();
    bool const atRoot = parent.isEmpty() || parent == QLatin1String("/") || parent == QLatin1String(".");
    if (!atRoot && !recursivelyCreateDirectory(parent))
        return false;
    return QDir().mkdir(path);
}

// An empty string means that opening or reading failed. An empty file still gives a 40-digit hash.
QString sha1HashForFile(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace PrlAdditions
