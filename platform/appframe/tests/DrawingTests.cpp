#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>

#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;

namespace {

// The image as rows of '#' (opaque), '+' (partly covered) and '.' (transparent), top row first.
QStringList picture(QImage const& image)
{
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QString row;
        for (int x = 0; x < image.width(); ++x) {
            int const alpha = qAlpha(image.pixel(x, y));
            row += alpha == 255 ? u'#' : alpha == 0 ? u'.' : u'+';
        }
        rows << row;
    }
    return rows;
}

QImage filled(QPainterPath const& path, QSize size, bool yUp = false)
{
    QImage image = blankImage(size);
    QPainter painter(&image);
    if (yUp)
        useYUpCoordinates(painter, size.height());
    painter.fillPath(path, Qt::black);
    return image;
}

QImage solid(QSize size, QColor color)
{
    QImage image = blankImage(size);
    image.fill(color);
    return image;
}

} // namespace

TEST(Drawing, ConvertsBetweenUpwardAndDownwardCoordinates)
{
    EXPECT_EQ(flipped(QRectF(10, 20, 30, 40), 100), QRectF(10, 40, 30, 40));
    EXPECT_EQ(flipped(flipped(QRectF(10, 20, 30, 40), 100), 100), QRectF(10, 20, 30, 40));
    EXPECT_EQ(flipped(QRectF(10, 20, 30, 40), 100, true), QRectF(10, 20, 30, 40));
    EXPECT_EQ(flipped(QPointF(5, 0), 100), QPointF(5, 100));
    EXPECT_GT(appKitVersionNumber, 824);
}

// Shapes only: the rounded rectangle covers what Qt's own rounded rectangle of the radius covers,
// pixel for pixel, in either direction of y (the shape is symmetric).
TEST(Drawing, RoundedRectanglesAreDrawnPixelForPixel)
{
    QPainterPath reference;
    reference.addRoundedRect(QRectF(1, 1, 18, 12), 5, 5);
    QStringList const expected = picture(filled(reference, {20, 14}));
    QPainterPath const path = roundedRectPath(QRectF(1, 1, 18, 12), 5);
    EXPECT_EQ(picture(filled(path, {20, 14})), expected);
    EXPECT_EQ(picture(filled(path, {20, 14}, true)), expected);
    EXPECT_EQ(expected.value(1).left(4), "....");  // the corner is cut
    // A radius of 0 is a plain rectangle; the path starts at (x + r, y) and is closed.
    EXPECT_EQ(picture(filled(roundedRectPath(QRectF(1, 1, 3, 2), 0), {5, 4})),
              (QStringList{".....", ".###.", ".###.", "....."}));
}

TEST(Drawing, ArcsTouchBothLinesOrFallBackToACorner)
{
    QPainterPath path;
    path.moveTo(0, 0);
    appendArc(path, {10, 0}, {10, 10}, 4);
    EXPECT_EQ(path.currentPosition(), QPointF(10, 4));
    EXPECT_EQ(path.elementAt(1), QPointF(6, 0));  // the line ends where the arc begins

    for (qreal const radius : {0.0, -1.0}) {
        QPainterPath corner;
        corner.moveTo(0, 0);
        appendArc(corner, {10, 0}, {10, 10}, radius);
        EXPECT_EQ(corner.currentPosition(), QPointF(10, 0));
    }
    QPainterPath straight;  // three points on one line
    straight.moveTo(0, 0);
    appendArc(straight, {10, 0}, {20, 0}, 4);
    EXPECT_EQ(straight.currentPosition(), QPointF(10, 0));
}

TEST(Drawing, GradientsRunAlongTheUpwardAngle)
{
    struct Case {
        qreal angle;
        QPoint startPixel, endPixel;  // Qt's coordinates in a 10 x 10 image
    };
    Case const cases[] = {{0, {0, 5}, {9, 5}}, {90, {5, 9}, {5, 0}}, {180, {9, 5}, {0, 5}}, {270, {5, 0}, {5, 9}}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.angle);
        QImage image = blankImage({10, 10});
        QPainter painter(&image);
        fillGradient(painter, QRectF(0, 0, 10, 10), Qt::red, Qt::blue, c.angle);
        painter.end();
        QColor const start = image.pixelColor(c.startPixel), end = image.pixelColor(c.endPixel);
        EXPECT_GT(start.red(), 230);
        EXPECT_LT(start.blue(), 25);
        EXPECT_GT(end.blue(), 230);
        EXPECT_LT(end.red(), 25);
    }
}

TEST(Drawing, ImagesArePlacedAndCutInUpwardCoordinates)
{
    QImage canvas = blankImage({4, 4});
    drawImage(canvas, solid({2, 2}, Qt::black), {0, 0});  // the bottom-left corner
    drawImage(canvas, solid({1, 1}, Qt::black), {3, 2}, {1, 2});  // scaled up to 1 x 2
    EXPECT_EQ(picture(canvas), (QStringList{"...#", "...#", "##..", "##.."}));

    QImage faded = blankImage({1, 1});
    drawImage(faded, solid({1, 1}, Qt::black), {0, 0}, {}, 0.5);
    EXPECT_NEAR(qAlpha(faded.pixel(0, 0)), 128, 1);

    // The y-up rectangle at (1, 0) of 2 x 3: the bottom three rows, less the first column.
    QImage const cut = copyRect(canvas, QRectF(1, 0, 2, 3));
    EXPECT_EQ(picture(cut), (QStringList{"..", "#.", "#."}));
}

TEST(Drawing, PngDataSnapshotsAndImagesByName)
{
    QImage const original = solid({3, 2}, QColor(10, 200, 30));
    QImage const back = QImage::fromData(pngData(original), "PNG");
    EXPECT_EQ(back.convertToFormat(original.format()), original);
    EXPECT_TRUE(pngData(QImage()).isEmpty());

    ScratchFolder scratch;
    QWidget window;
    window.resize(40, 30);
    window.setStyleSheet("background: rgb(0, 128, 0)");
    ASSERT_TRUE(saveSnapshot(&window, scratch.path("window.png")));
    QImage const shot(scratch.path("window.png"));
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(40, 30));
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(0, 128, 0));
    EXPECT_FALSE(saveSnapshot(&window, scratch.path("missing/folder/window.png")));

    ASSERT_TRUE(original.save(scratch.path("badge_mail.png")));
    Bundle::main().setOverlayFolder(scratch.path());
    EXPECT_EQ(imageNamed("badge_mail").size(), QSize(3, 2));
    EXPECT_TRUE(imageNamed("no_such_image").isNull());
    Bundle::main().setOverlayFolder({});
}
