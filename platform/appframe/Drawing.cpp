/*
 * Flips coordinates, builds paths and gradients, and loads and composites images for drawing code
 * that measures y upwards. A request to imageNamed goes through a file search, a decode that may
 * recolour SVG lines for a dark palette, and a possible swap for the icon theme's picture before
 * it is cached. One mutex guards that cache and the set of missing names.
 */
#include "platform/appframe/Drawing.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <mutex>

#include "platform/appframe/Bundle.h"

namespace appframe {

QPointF flipped(QPointF point, qreal height, bool viewIsFlipped)
{
    return viewIsFlipped ? point : QPointF(point.x(), height - point.y());
}

// The edge at y + height becomes the new origin edge: in a height of 100, y 10 with height 20
// gives y 70, and flipping again gives 10. Normalizing first copes with negative sizes; a flipped
// view gets its rectangle back as it was.
QRectF flipped(QRectF const& rect, qreal height, bool viewIsFlipped)
{
    QRectF const normal = rect.normalized();
    return viewIsFlipped ? rect : QRectF(normal.x(), height - normal.y() - normal.height(), normal.width(), normal.height());
}

void useYUpCoordinates(QPainter& painter, qreal height)
{
    // The order matters: on a device 100 high, y 10 is negated to -10, then moved to 90. Scaling
    // first would put the drawing off the device.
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
    // Rounding can carry the dot product just past 1, where acos would give NaN.
    qreal const cosine = std::clamp(u.x() * v.x() + u.y() * v.y(), -1.0, 1.0);
    qreal const between = std::acos(cosine);  // the angle at the corner
    // Legs that coincide would divide by tan(0) below, and legs in one straight line have no
    // corner to round.
    if (between < 1e-9 || std::abs(between - M_PI) < 1e-9) {
        path.lineTo(corner);
        return;
    }
    // At a right angle tan(45°) is 1, so the arc touches each leg one radius from the corner; a
    // sharper corner pushes the points further out.
    qreal const reach = radius / std::tan(between / 2);  // corner to each touching point
    QPointF const start = corner + u * reach, end = corner + v * reach;
    // The arc turns by (pi - between); a cubic whose handles lie along the tangents.
    qreal const handle = 4.0 / 3.0 * std::tan((M_PI - between) / 4) * radius;
    path.lineTo(start);
    // u and v point away from the corner, so subtracting them aims both handles back at it. For a
    // right angle the handle is about 0.552 of the radius.
    path.cubicTo(start - u * handle, end - v * handle, end);
}

QPainterPath roundedRectPath(QRectF const& rect, qreal radius)
{
    qreal const x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    QPainterPath path;
    // appendArc takes its first leg from the current position, so the path must begin here and go
    // round in order; the last arc ends at this same point.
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
    // Half the rectangle's extent along the direction: 100 by 50 gives 50 at angle 0, and 25 at
    // angle 90, where the line runs from the bottom edge to the top.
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

namespace {

// The file of the bundle's image: the name as it stands, else with each extension Qt reads (a
// name's own image extension, such as ".tiff", may stand for any of them).
QString imagePath(QString const& name)
{
    if (QString const path = Bundle::main().pathForResource(name, {}); !path.isEmpty())
        return path;
    QString base = name;
    // A leading dot does not start an extension, and an unknown ending stays part of the name:
    // "icon.tiff" can find icon.png, while "icon.v2" is tried as icon.v2.png.
    if (qsizetype const dot = name.lastIndexOf(u'.'); dot > 0) {
        QByteArray const extension = name.mid(dot + 1).toLower().toLatin1();
        if (extension == "tiff" || extension == "tif" || QImageReader::supportedImageFormats().contains(extension))
            base = name.left(dot);
    }
    for (QByteArray const& format : QImageReader::supportedImageFormats())
        if (QString const path = Bundle::main().pathForResource(base, QString::fromLatin1(format)); !path.isEmpty())
            return path;
    return {};
}

// The highest pixel ratio of the screens, at which vector images are drawn.
qreal screenPixelRatio()
{
    qreal ratio = 1.0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (QScreen const* screen : QGuiApplication::screens())
            ratio = std::max(ratio, screen->devicePixelRatio());
    return ratio;
}

// The bundle's vector pictures draw their lines in one dark ink. On a dark palette the ink would
// vanish into the window: there the lines take the palette's text colour. None on a light palette.
QColor const bundleInk(0x3c, 0x46, 0x50);

// An invalid colour means that nothing is recoloured; readImage and imageNamed both test for it.
QColor paletteInk()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QPalette const palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? palette.color(QPalette::WindowText) : QColor();
}

QImage readImage(QString const& path, QColor const& ink)
{
    QFile file(path);
    QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QByteArray const format = QImageReader::imageFormat(path);
    bool const vector = format == "svg" || format == "svgz";
    // The ink is replaced as text, "#3c4650" in lower case, so other spellings of the colour stay
    // as they are. An svgz file is compressed and keeps its own ink.
    if (format == "svg" && ink.isValid())
        data.replace(bundleInk.name().toLatin1(), ink.name().toLatin1());
    QBuffer buffer(&data);
    QImageReader reader(&buffer, format);
    qreal const ratio = vector ? screenPixelRatio() : 1.0;
    // At ratio 2 a 24 by 24 vector picture is drawn as 48 by 48 pixels, and the ratio set on the
    // image keeps its laid-out size at 24 by 24.
    if (ratio != 1.0 && reader.size().isValid())
        reader.setScaledSize(reader.size() * ratio);
    QImage image = reader.read();
    image.setDevicePixelRatio(ratio);
    return image;
}

// The icon theme's picture for the image, at the image's size, when the bundle's table of theme
// names ("ThemeIcons") names one and the theme has it.
QImage themeImage(QString const& name, QImage const& own)
{
    static QHash<QString, QString> const names = [] {
        QHash<QString, QString> table;
        QVariantMap const map = Bundle::main().propertyListResource(QStringLiteral("ThemeIcons")).toMap();
        for (auto each = map.cbegin(); each != map.cend(); ++each)
            table.insert(each.key(), each.value().toString());
        return table;
    }();
    QString const themeName = names.value(name);
    // A null bundle image gives no size to ask for, so a theme picture never stands in for a
    // missing file.
    if (themeName.isEmpty() || own.isNull() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        !QIcon::hasThemeIcon(themeName))
        return {};
    QSize const size = own.deviceIndependentSize().toSize();
    QPixmap const pixmap = QIcon::fromTheme(themeName).pixmap(size, own.devicePixelRatio());
    return pixmap.isNull() ? QImage() : pixmap.toImage();
}

Q_LOGGING_CATEGORY(imagesLog, "parlane.images", QtWarningMsg)

std::mutex s_imagesMutex;
QSet<QString> s_missingImages;

} // namespace

QImage imageNamed(QString const& name)
{
    static QHash<QString, QImage> cache;
    QColor const ink = paletteInk();
    QString const key = ink.isValid() ? name + u'\n' + ink.name() : name;  // a palette changed to dark draws anew
    // Held through the load as well as the lookup, so two threads asking for one name do not both
    // read it.
    std::lock_guard const lock(s_imagesMutex);
    if (auto const found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QString const path = imagePath(name);
    QImage image = path.isEmpty() ? QImage() : readImage(path, ink);
    if (QImage const themed = themeImage(name, image); !themed.isNull())
        image = themed;
    // A failure is not cached, so each later request searches and logs again. A file that cannot
    // be decoded lands here too.
    if (image.isNull()) {
        qCWarning(imagesLog, "no image named \"%s\" in the bundle", qPrintable(name));
        s_missingImages.insert(name);
    } else {
        cache.insert(key, image);
    }
    return image;
}

QSet<QString> missingImages()
{
    std::lock_guard const lock(s_imagesMutex);
    return s_missingImages;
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
    // For a rectangle at (10, 20) the image is placed at (-10, -20), which brings that point to
    // the copy's bottom-left corner.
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
    // An empty snapshot stops the chain before the file is opened, so an existing file is not
    // truncated for it.
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace appframe
