/*
 * Draws the control in two layers: paintEvent has the cell work out its segment frames, paints the
 * bezel, separators and shade from them, then hands over to the base class for the rest. The cell
 * holds the selection, the pressed segment and the tracking mode, so the control's setters write
 * to the cell and schedule a repaint.
 */
#include "app/MediaCalls/Controls/PrlMediaSegmentedControl.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/MediaCalls/Controls/PrlMediaDrawing.h"
#include "platform/appframe/Drawing.h"

void PrlMediaSegmentedControlCell::drawBackground(QPainter& painter, QRectF const& bounds) const
{
    // The bezel has a fixed height, whatever the height of the bounds.
    QRectF const bezel(bounds.x(), bounds.y(), bounds.width(), prlmedia::bezelHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(appframe::roundedRectPath(bezel, prlmedia::bezelRadius));
    prlmedia::drawBezel(painter, bezel, prlmedia::normalGradient, prlmedia::normalColor);
    // The strips and shades below have straight edges and are drawn without smoothing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    int const shaded = shadedSegment();
    for (int i = 0; i < segmentCount(); ++i) {
        QRectF const frame = frameForSegment(i);
        if (i + 1 < segmentCount()) {
            // The separator straddles the boundary: a frame ending at x = 50 gets a strip from 49
            // to 51 with the black line at 50.
            QRectF const separator(frame.right() - 1, bezel.y(), 2, prlmedia::bezelHeight);
            prlmedia::fillTopDown(painter, separator, {{48, 48, 48}, Qt::black});
            painter.setPen(Qt::black);
            painter.drawLine(QPointF(separator.center().x(), separator.top()), QPointF(separator.center().x(), separator.bottom()));
        }
        if (i == shaded) {
            prlmedia::fillPressedShade(painter, QRectF(frame.x(), bezel.y(), frame.width() + 1.5, 5));
            // The left edge is shaded only where a separator stands beside it, which the first
            // segment lacks.
            if (i > 0)
                prlmedia::fillPressedShade(painter, QRectF(frame.x(), bezel.y(), 5, prlmedia::bezelHeight), 0);
        }
    }
    painter.restore();
}

int PrlMediaSegmentedControlCell::shadedSegment() const
{
    // Segment 0 counts as pressed, hence the comparison with 0; a press wins over the selection in
    // both modes.
    if (pressedSegment() >= 0)
        return pressedSegment();
    return trackingMode() == trackingSelectOne ? selectedSegment() : -1;
}

void PrlMediaSegmentedControlCell::drawSegment(QPainter& painter, int segment, QRectF const& frame)
{
    QImage const image = imageForSegment(segment);
    if (image.isNull())
        return;
    painter.save();
    painter.setOpacity(isEnabledForSegment(segment) ? 1.0 : 0.3);
    painter.drawImage(frame.topLeft() + QPointF(5, 3), image);
    painter.restore();
}

qreal PrlMediaSegmentedControlCell::autosizeWidthForSegment(int segment) const
{
    QImage const image = imageForSegment(segment);
    // The added 10 leaves 5 points on either side, matching the offset in drawSegment. A 40-pixel
    // image at device ratio 2 counts as 20 and gives 30.
    if (!image.isNull())
        return image.deviceIndependentSize().width() + 10;
    return QFontMetricsF(QFont()).horizontalAdvance(labelForSegment(segment)) + 10;
}

PrlMediaSegmentedControl::PrlMediaSegmentedControl(QWidget* parent) : GenericSegmentedControl(parent)
{
    // mediaCell() casts without a check, so the cell set here must stay of this class.
    setCell(std::make_unique<PrlMediaSegmentedControlCell>());
    setFocusPolicy(Qt::NoFocus);
}

void PrlMediaSegmentedControl::setSelectedSegment(int segment)
{
    cell().setSelectedSegment(segment);
    update();
}

void PrlMediaSegmentedControl::setTrackingMode(int mode)
{
    cell().setTrackingMode(mode);
    update();
}

void PrlMediaSegmentedControl::setEnabled(bool enabled, int segment)
{
    cell().setEnabled(enabled, segment);
    update();
}

void PrlMediaSegmentedControl::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base class paints, because a widget takes
        // only one active painter at a time.
        QPainter painter(this);
        cell().calcDrawInfo(rect());
        mediaCell().drawBackground(painter, rect());
    }
    GenericSegmentedControl::paintEvent(event);
}
