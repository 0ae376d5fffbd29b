#pragma once
// The drawing vocabulary of the application's views: coordinates that grow upwards, paths with
// tangent arcs and rounded rectangles, linear gradients, shadows, images by name and the image
// steps that the application's own image operations are made of, and window snapshots.
//
// Coordinates: the application's drawing code measures from the bottom-left corner with y
// growing upwards; Qt measures from the top-left with y growing downwards. A view that the
// application calls flipped uses Qt's direction already and converts nothing.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSet>
#include <QString>

class QWidget;

namespace appframe {

// The platform version that the application's appearance code tests: above 824, so its branches
// for the newer platform run.
inline constexpr double appKitVersionNumber = 949.0;

// Converts between y-up and y-down in a view (or image) of the height; the same call goes both
// ways. A flipped view keeps its coordinates.
QPointF flipped(QPointF point, qreal height, bool viewIsFlipped = false);
QRectF flipped(QRectF const& rect, qreal height, bool viewIsFlipped = false);

// Sets the painter up to take y-up coordinates on a device of the height. Text and images drawn
// this way come out upside down: draw those through drawImage (below) or after restoring.
void useYUpCoordinates(QPainter& painter, qreal height);

// Appends a line from the path's current point towards `corner` and an arc of the radius that
// turns there towards `towards`, touching both lines; a straight line to `corner` when the three
// points lie on one line or the radius is not positive.
void appendArc(QPainterPath& path, QPointF corner, QPointF towards, qreal radius);
// A closed rectangle whose four corners are rounded by the radius, built of four such arcs from
// (x + r, y); the radius is not limited to half a side.
QPainterPath roundedRectPath(QRectF const& rect, qreal radius);

// Fills the rectangle (Qt's coordinates) with a linear gradient from `start` to `end` along the
// angle in y-up degrees: 0 from left to right, 90 from bottom to top.
void fillGradient(QPainter& painter, QRectF const& rect, QColor const& start, QColor const& end, qreal angle = 0);
QLinearGradient linearGradient(QRectF const& rect, QColor const& start, QColor const& end, qreal angle = 0);

// A shadow as the application gives it: the offset in y-up coordinates (a negative y is below).
struct Shadow {
    QPointF offset;
    qreal blurRadius = 0;
    QColor color;
    // The offset in Qt's coordinates.
    QPointF qtOffset() const { return {offset.x(), -offset.y()}; }
};
// The engraved look of titles: a light edge one point below the text.
Shadow engravedTextShadow();

// An image of the bundle's resources by name ("name", "name.png", or another extension Qt
// reads; "name.tiff" may be any of them), cached; a null image when there is none, which is
// logged and kept among the missing images. Vector images are drawn at the screens' highest
// pixel ratio. Where the bundle's "ThemeIcons" table gives the name a freedesktop icon name that
// the user's icon theme has, the theme's picture at the bundle image's size stands in for it.
QImage imageNamed(QString const& name);
// The names asked of imageNamed that the bundle does not hold, in this process.
QSet<QString> missingImages();
// A transparent image of the size, for drawing into.
QImage blankImage(QSize size);
// Draws `source` into `target` with its bottom-left corner at the y-up point, scaled to `size`
// (its own size when empty), at the opacity and in the composition mode, smoothly.
void drawImage(QImage& target, QImage const& source, QPointF yUpOrigin, QSizeF size = {}, qreal opacity = 1.0,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);
// The y-up rectangle of the image, as a new image of that size (parts outside are transparent).
QImage copyRect(QImage const& image, QRectF const& yUpRect);
QByteArray pngData(QImage const& image);

// A picture of the window (or any widget) as it is drawn; PNG data, or a file.
QByteArray snapshot(QWidget* window);
bool saveSnapshot(QWidget* window, QString const& path);

} // namespace appframe
