#include "app/MediaCalls/Controls/PrlMediaBox.h"

#include <QPainter>

#include "platform/appframe/Drawing.h"

void PrlMediaBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF const strip(0, 0, width(), stripHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(appframe::roundedRectPath(strip, 4));
    // From the strip's lower edge (50, 50, 55) up to its top (10, 10, 10).
    appframe::fillGradient(painter, strip, QColor(50, 50, 55), QColor(10, 10, 10), 90);
    // The black line along the strip's lower edge: its inner half (the clip takes the other) is
    // the strip's last row of pixels.
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPointF(3, stripHeight), QPointF(width() - 3, stripHeight));
    painter.restore();
}
