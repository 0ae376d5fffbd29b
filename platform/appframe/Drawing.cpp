#include "platform/appframe/Drawing.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QWidget>

#include <cmath>
#include <mutex>

#include "platform/appframe/Bundle.h"

namespace appframe {

QPointF flipped(QPointF point, qreal height, bool viewIsFlipped)
{
    return viewIsFlipped ? point : QPointF(point.x(), height - point.y());
}

QRectF flipped(QRectF const& rect, qreal height, bool viewIsFlipped)
{
    QRectF const normal = rect.normalized();
    return viewIsFlipped ? rect : QRectF(normal.x(), height - normal.y() - normal.height(), normal.width(), normal.height());
}

void useYUpCoordinates(QPainter& painter, qreal height)
{
    painter.translate(0, height);
    painter.scale(1, -1);
}

void appendArc(QPainterPath& path, QPointF corner, QPointF towards, qreal radius)
{
    QPointF const from = path.currentPosition();
    QPointF const in = from - corner, out = towards - corner;
    qreal const inLength = std::hypot(in.x(), in.y()), outLength = std::hypot(out.x(), out.y());
    if (radius <= 0 || inLength == 0 || outLength == 0) {
        path.lineTo(corner);
        return;
    }
    QPointF const u = in / inLength, v = out / outLength;
    qreal const cosine = std::clamp(u.x() * v.x() + u.y() * v.y(), -1.0, 1.0);
    qreal const between = std::acos(cosine);  // the angle at the corner
    if (between < 1e-9 || std::abs(between - M_PI) < 1e-9) {
        path.lineTo(corner);
        return;
    }
    qreal const reach = radius / std::tan(between / 2);  // corner to each touching point
    QPointF const start = corner + u * reach, end = corner + v * reach;
    // The arc turns by (pi - between); a cubic whose handles lie along the tangents.
    qreal const handle = 4.0 / 3.0 * std::tan((M_PI - between) / 4) * radius;
    path.lineTo(start);
    path.cubicTo(start - u * handle, end - v * handle, end);
}

QPainterPath roundedRectPath(QRectF const& rect, qreal radius)
{
    qreal const x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    QPainterPath path;
    path.moveTo(x + radius, y);
    appendArc(path, {x + w, y}, {x + w, y + radius}, radius);
    appendArc(path, {x + w, y + h}, {x + w - radius, y + h}, radius);
    appendArc(path, {x, y + h}, {x, y + h - radius}, radius);
    appendArc(path, {x, y}, {x + radius, y}, radius);
    path.closeSubpath();
    return path;
}

QLinearGradient linearGradient(QRectF const& rect, QColor const& start, QColor const& end, qreal angle)
{
    // The line through the centre along the angle, long enough to reach the rectangle's corners.
    qreal const radians = angle * M_PI / 180;
    QPointF const direction(std::cos(radians), -std::sin(radians));  // y-up angle on y-down axes
    qreal const half = (std::abs(direction.x()) * rect.width() + std::abs(direction.y()) * rect.height()) / 2;
    QLinearGradient gradient(rect.center() - direction * half, rect.center() + direction * half);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    return gradient;
}

void fillGradient(QPainter& painter, QRectF const& rect, QColor const& start, QColor const& end, qreal angle)
{
    painter.fillRect(rect, linearGradient(rect, start, end, angle));
}

Shadow engravedTextShadow()
{
    return {{0, -1.0}, 1.5, QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f)};
}

QImage imageNamed(QString const& name)
{
    static std::mutex mutex;
    static QHash<QString, QImage> cache;
    std::lock_guard const lock(mutex);
    if (auto const found = cache.constFind(name); found != cache.constEnd())
        return *found;
    QString path = Bundle::main().pathForResource(name, {});
    for (QByteArray const& format : QImageReader::supportedImageFormats()) {
        if (!path.isEmpty())
            break;
        path = Bundle::main().pathForResource(name, QString::fromLatin1(format));
    }
    QImage const image = path.isEmpty() ? QImage() : QImage(path);
    if (!image.isNull())
        cache.insert(name, image);
    return image;
}

QImage blankImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void drawImage(QImage& target, QImage const& source, QPointF yUpOrigin, QSizeF size, qreal opacity,
               QPainter::CompositionMode mode)
{
    QSizeF const drawn = size.isEmpty() ? QSizeF(source.size()) : size;
    QRectF const place = flipped(QRectF(yUpOrigin, drawn), target.height());
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    painter.setCompositionMode(mode);
    painter.drawImage(place, source);
}

QImage copyRect(QImage const& image, QRectF const& yUpRect)
{
    QImage copy = blankImage(yUpRect.size().toSize());
    drawImage(copy, image, -yUpRect.topLeft());
    return copy;
}

QByteArray pngData(QImage const& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

QByteArray snapshot(QWidget* window)
{
    return window ? pngData(window->grab().toImage()) : QByteArray();
}

bool saveSnapshot(QWidget* window, QString const& path)
{
    QByteArray const bytes = snapshot(window);
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace appframe
