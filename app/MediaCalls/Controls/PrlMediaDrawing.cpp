#include "app/MediaCalls/Controls/PrlMediaDrawing.h"

#include "platform/appframe/Drawing.h"

namespace prlmedia {

void fillPressedShade(QPainter& painter, QRectF const& rect, qreal angle)
{
    // Angles as a flipped view reads them: 90 runs from the top edge down, 0 from left to right.
    appframe::fillGradient(painter, rect, Qt::black, QColor(0, 0, 0, 0), -angle);
}

void fillTopDown(QPainter& painter, QRectF const& rect, PrlMediaGradient const& gradient)
{
    appframe::fillGradient(painter, rect, gradient.begin, gradient.end, -90);
}

void drawBezel(QPainter& painter, QRectF const& bezel, PrlMediaGradient const& gradient, QColor const& color)
{
    fillTopDown(painter, bezel, gradient);
    QPen pen(color, 0.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    qreal const y = bezel.y() + 2.5;
    painter.drawLine(QPointF(bezel.x() + 1, y), QPointF(bezel.right() - 1, y));
}

} // namespace prlmedia
