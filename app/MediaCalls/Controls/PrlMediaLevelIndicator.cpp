/*
 * The cell computes and draws the meter, and the widget repaints it on changes and turns clicks
 * into an action. The bar is worked out with y upwards and flipped to Qt's coordinates just before
 * it is filled.
 */
#include "app/MediaCalls/Controls/PrlMediaLevelIndicator.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "platform/appframe/Drawing.h"

QRectF PrlMediaLevelIndicatorCell::barRect(QRectF const& frame) const
{
    if (m_ignoresUpdates)
        return {};
    QRectF const inner = frame.adjusted(1, 1, -1, -1);
    // A maximum of zero or less counts as level 0, which avoids the division. For a frame 42 high,
    // value 0.25 and maximum 0.5, the bar is 40 × 0.5 = 20 high.
    double const level = m_maxValue > 0 ? std::clamp(m_value / m_maxValue, 0.0, 1.0) : 0.0;
    return {inner.x() + inner.width() - 3, inner.y(), 3, inner.height() * level};
}

void PrlMediaLevelIndicatorCell::drawWithFrame(QPainter& painter, QRectF const& frame, qreal viewHeight) const
{
    painter.save();
    QRectF const bar = barRect(frame);
    if (!bar.isEmpty())
        painter.fillRect(appframe::flipped(bar, viewHeight), barColor);
    if (!m_image.isNull()) {
        QRectF const inner = frame.adjusted(1, 1, -1, -1);
        QSizeF const size = m_image.deviceIndependentSize();
        QPointF const topLeft = appframe::flipped(QPointF(inner.x(), inner.y() + size.height()), viewHeight);
        // Adds the image's colours to what is already painted, so the bar shows through; the image
        // must therefore follow the bar.
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.drawImage(topLeft, m_image);
    }
    painter.restore();
}

PrlMediaLevelIndicator::PrlMediaLevelIndicator(QWidget* parent) : QWidget(parent) {}

void PrlMediaLevelIndicator::setDoubleValue(double value)
{
    m_cell.setDoubleValue(value);
    // The value is stored even while updates are ignored, so ending that state redraws with the
    // latest level.
    if (!m_cell.ignoresUpdates())
        update();
}

void PrlMediaLevelIndicator::setMaxValue(double value)
{
    m_cell.setMaxValue(value);
    update();
}

void PrlMediaLevelIndicator::setImage(QImage const& image)
{
    m_cell.setImage(image);
    update();
}

void PrlMediaLevelIndicator::setIgnoresUpdates(bool ignores)
{
    m_cell.setIgnoresUpdates(ignores);
    update();
}

void PrlMediaLevelIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_cell.drawWithFrame(painter, rect(), height());
}

void PrlMediaLevelIndicator::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from the parent and brings the release to this widget.
    event->accept();
}

void PrlMediaLevelIndicator::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        sendAction(this);
}
