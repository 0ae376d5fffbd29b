/*
 * Paints a webcam picture with its veil, and saves or shrinks it for use elsewhere. The veil is
 * laid on at drawing time and the image itself is left as it was, so unfading needs just a
 * repaint, and a snapshot is saved without the veil.
 */
#include "app/Webcam/PrlWebcamImageView.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>

#include "app/UI/PrlImageAdditions.h"
#include "app/UI/PrlTestReport.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/FileReplacement.h"

PrlWebcamImageView::PrlWebcamImageView(QWidget* parent) : PrlNSImageView(parent) {}

void PrlWebcamImageView::setFaded(bool faded)
{
    m_faded = faded;
    update();
}

void PrlWebcamImageView::paintEvent(QPaintEvent* event)
{
    // Each painter here is a temporary that ends with its statement, because a widget takes one
    // active painter at a time and the base class may open its own.
    QPainter(this).fillRect(rect(), Qt::black);
    PrlNSImageView::paintEvent(event);
    if (m_faded)
        QPainter(this).fillRect(rect(), veilColor());
    // The cache key changes with the image's content, so a repaint of the same picture is not
    // counted again.
    if (PrlTestReport::enabled() && image().cacheKey() != m_lastDrawn) {
        m_lastDrawn = image().cacheKey();
        PrlTestReport::text("pictures", window()->windowTitle(), QString::number(++m_drawn));
    }
}

QString PrlWebcamImageView::desktopFolder()
{
    QString const desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? QDir::homePath() + QStringLiteral("/Desktop") : desktop;
}

QString PrlWebcamImageView::fileNameComponent(QString userID)
{
    // For example "../x" becomes ".._x" and then "_._x".
    userID.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
    if (userID.startsWith(QLatin1Char('.')))
        userID[0] = QLatin1Char('_');
    return userID;
}

void PrlWebcamImageView::takeSnapshot(QString const& userID)
{
    QByteArray const data = appframe::pngData(image());
    QString const pattern = appframe::Bundle::main().localizedString(QStringLiteral("%@'s Webcam %d.png"), QString());
    QString const user = fileNameComponent(userID);
    QDir const folder(desktopFolder());
    QString path;
    // Gaps are filled: with 1 and 3 taken, the new file gets 2.
    for (int n = 1;; ++n) {
        // The number first, so that a "%d" in the user ID stays as it is.
        path = folder.filePath(QString(pattern).replace(QStringLiteral("%d"), QString::number(n)).replace(QStringLiteral("%@"), user));
        if (!QFile::exists(path))
            break;
    }
    if (std::optional<QString> const failure = appframe::replaceFile(path, data))
        qWarning("the webcam snapshot is not saved: %s", qPrintable(*failure));
}

QImage PrlWebcamImageView::dockImage() const
{
    // The veil goes onto a converted copy, so the shown image keeps its pixels; a null image
    // cannot be painted on.
    QImage copy = image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_faded && !copy.isNull())
        QPainter(&copy).fillRect(copy.rect(), veilColor());
    return thumbnail(copy, 128);
}
