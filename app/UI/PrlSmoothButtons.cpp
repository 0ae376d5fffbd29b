/*
 * Paints push buttons in two layers: a bezel stretched from image pieces, then the label drawn by
 * the widget style. Each paint handler reads the pressed state afresh, and the smooth button also
 * reads the tint, so a repaint is enough to show a change. The slice functions share one layout:
 * drawMetalSlices cuts its single image into three and passes them to drawThreeSlices.
 */
#include "app/UI/PrlSmoothButtons.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "platform/appframe/Drawing.h"

PrlControlTint currentControlTint()
{
    QColor const highlight = QApplication::palette().color(QPalette::Highlight);
    return highlight.hsvSaturationF() < 0.1 ? PrlControlTint::Graphite : PrlControlTint::Blue;
}

void drawThreeSlices(QPainter& painter, QRectF const& rect, QImage const& left, QImage const& middle, QImage const& right)
{
    // The left cap takes its width first and the right cap gets what remains. With 4-wide caps in
    // a rectangle 5 wide, the left gets 4, the right 1 and the middle 0.
    qreal const leftWidth = std::min<qreal>(left.width(), rect.width());
    qreal const rightWidth = std::min<qreal>(right.width(), rect.width() - leftWidth);
    QRectF const leftSlice(rect.x(), rect.y(), leftWidth, rect.height());
    QRectF const rightSlice(rect.right() - rightWidth, rect.y(), rightWidth, rect.height());
    QRectF const middleSlice(leftSlice.right(), rect.y(), rect.width() - leftWidth - rightWidth, rect.height());
    for (auto const& [image, slice] : {std::pair{&left, leftSlice}, std::pair{&right, rightSlice}, std::pair{&middle, middleSlice}}) {
        // A missing image or an empty slice is skipped, so the other pieces still draw.
        if (!image->isNull() && !slice.isEmpty())
            painter.drawImage(slice, *image);
    }
}

void drawMetalSlices(QPainter& painter, QRectF const& rect, QImage const& image)
{
    // The left cap and the middle strip together need columns 0 to 7.
    if (image.isNull() || image.width() < 8)
        return;
    int const w = image.width(), h = image.height();
    // An image 20 wide gives columns 0 to 3, 4 to 7 and 16 to 19. At the minimum width of 8 the
    // middle and right pieces are the same columns.
    drawThreeSlices(painter, rect, image.copy(0, 0, 4, h), image.copy(4, 0, 4, h), image.copy(w - 4, 0, 4, h));
}

void PrlBezelButton::drawTitleAndImage(QPoint offset)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    // Fills in the button's text, icon and state. Only the label element is drawn from it, so the
    // style adds no bezel over the one already painted.
    initStyleOption(&option);
    option.rect.translate(offset);
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
}

QRectF PrlSmoothButton::bezelRect(QRectF const& frame)
{
    QRectF const inset = frame.adjusted(6, 6, -6, -6);
    // The height is fixed and ignores the frame's: a frame 100 by 32 at the origin gives x = 6, y
    // = 4, width 88, height 22.
    return {inset.x(), inset.y() - 2.0, inset.width(), 22.0};
}

QStringList PrlSmoothButton::imageNames(bool pressed, PrlControlTint tint)
{
    // The tint matters only while pressed. The %1 left in the name takes the piece's letter below.
    QString const set = !pressed ? QStringLiteral("smoothButton_%1")
        : tint == PrlControlTint::Graphite ? QStringLiteral("smoothButton_graphite_%1")
                                           : QStringLiteral("smoothButton_aqua_%1");
    return {set.arg(QLatin1String("l")), set.arg(QLatin1String("c")), set.arg(QLatin1String("r"))};
}

void PrlSmoothButton::paintEvent(QPaintEvent*)
{
    QStringList const names = imageNames(isDown(), currentControlTint());
    {
        // The block ends this painter before drawTitleAndImage opens its own, because a widget can
        // have only one active painter at a time.
        QPainter painter(this);
        drawThreeSlices(painter, bezelRect(rect()), appframe::imageNamed(names[0]), appframe::imageNamed(names[1]),
                        appframe::imageNamed(names[2]));
    }
    drawTitleAndImage();
}

QRectF PrlMetalSmoothButton::bezelRect(QRectF const& frame)
{
    return appframe::appKitVersionNumber > 824 ? frame.translated(0, 1.0) : frame;
}

void PrlMetalSmoothButton::drawPressedShade(QPainter& painter, QRectF const& frame)
{
    painter.save();
    // Intersecting keeps any clip the caller has already set; the restore below brings that clip
    // back.
    painter.setClipPath(appframe::roundedRectPath(frame, 5.0), Qt::IntersectClip);
    // The button is flipped: the band's top edge (y = 1) starts dark.
    appframe::fillGradient(painter, QRectF(frame.x(), 1.0, frame.width(), 5.0), QColor(0, 0, 0, 179), QColor(0, 0, 0, 0), 270);
    painter.restore();
}

void PrlMetalSmoothButton::paintEvent(QPaintEvent*)
{
    {
        // Scoped for the same reason as in PrlSmoothButton: the label needs a painter of its own.
        QPainter painter(this);
        drawMetalSlices(painter, bezelRect(rect()), appframe::imageNamed(QStringLiteral("metal_button")));
        if (isDown())
            drawPressedShade(painter, rect());
    }
    // With an icon, the whole label, title included, moves 1 right and 2 down; without one it
    // stays in place.
    drawTitleAndImage(icon().isNull() ? QPoint() : QPoint(1, 2));
}
