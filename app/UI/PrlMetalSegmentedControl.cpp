#include "app/UI/PrlMetalSegmentedControl.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "app/UI/PrlSmoothButtons.h"
#include "platform/appframe/Drawing.h"

namespace {

QColor const shadeStart(0, 0, 0, 179);  // black at 0.7
QColor const shadeEnd(0, 0, 0, 0);

qreal const endAllowance = 3.0;
qreal const padding = 8.0;

} // namespace

void PrlMetalSegmentedControlCell::layOutSegments(QRectF const& frame)
{
    int const n = segmentCount();
    qreal start = 0, sum = 0;
    for (int i = 0; i < n; ++i) {
        qreal const width = widthForSegment(i) != 0 ? widthForSegment(i) : autosizeWidthForSegment(i);
        sum += width + (i == 0 || i == n - 1 ? endAllowance : 0);
        qreal const end = sum + i;  // half a point past the divider after the segment
        setFrameForSegment(QRectF(std::trunc(frame.x() + start), std::trunc(frame.y()), std::trunc(end - start),
                                  std::trunc(frame.height())),
                           i);
        start = end;
    }
    setDesiredWidth(start);
}

std::vector<qreal> PrlMetalSegmentedControlCell::dividerPositions() const
{
    std::vector<qreal> positions;
    qreal sum = 0;
    int const n = segmentCount();
    for (int i = 0; i + 1 < n; ++i) {
        sum += widthForSegment(i) + (i == 0 ? endAllowance : 0);
        positions.push_back(sum + i - 0.5);
    }
    return positions;
}

void PrlMetalSegmentedControlCell::drawBackground(QPainter& painter, QRectF const& frame) const
{
    qreal const x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    drawMetalSlices(painter, QRectF(x, y + 1.0, w, h), appframe::imageNamed(QStringLiteral("metal_button")));
    painter.save();
    painter.setClipPath(appframe::roundedRectPath(frame, 5.0), Qt::IntersectClip);
    qreal const v = appframe::appKitVersionNumber > 824 ? 1.0 : 0.0;
    int const n = segmentCount(), selected = selectedSegment();
    painter.setPen(QPen(QColor::fromRgbF(0.1f, 0.1f, 0.1f), 0.5));
    qreal sum = 0, previous = 0;
    for (int i = 0; i < n; ++i) {
        qreal const span = widthForSegment(i) + (i == 0 || i == n - 1 ? endAllowance : 0);
        sum += span;
        qreal const divider = sum + i - 0.5;
        bool const last = i == n - 1;
        if (!last)
            painter.drawLine(QPointF(divider, v), QPointF(divider, h - 1.0));
        if (i == selected) {
            // Flipped: the top band darkens from its top edge, the side band from its left edge.
            appframe::fillGradient(painter, QRectF(previous - 1.5, 1.0, span + 2.0, 5.0), shadeStart, shadeEnd, 270);
            if (i > 0)
                appframe::fillGradient(painter, QRectF(previous - 0.5, 1.0, 5.0, h - 2.0), shadeStart, shadeEnd, 0);
        }
        if (!last)
            previous = divider;
    }
    painter.restore();
}

QImage PrlMetalSegmentedControlCell::darkenedImage(QImage const& image)
{
    QImage shade = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&shade);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shade.rect(), QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.7f));
    }
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.drawImage(0, 0, shade);
    return copy;
}

QPointF PrlMetalSegmentedControlCell::imageOrigin(int segment, QRectF const& frame, QSizeF imageSize) const
{
    QRectF const r = frame.adjusted((frame.width() - imageSize.width()) / 2, (frame.height() - imageSize.height()) / 2,
                                    -(frame.width() - imageSize.width()) / 2, -(frame.height() - imageSize.height()) / 2);
    qreal const px = r.x() + 2.0 + (segmentCount() == 2 && segment == 1 ? 1.5 : 0);
    qreal const py = r.y() + r.height() + (appframe::appKitVersionNumber > 824 ? 1.0 : 0);
    // The point is the image's lower-left corner in the flipped control.
    return {std::ceil(px), std::floor(py) - imageSize.height()};
}

void PrlMetalSegmentedControlCell::drawSegment(QPainter& painter, int segment, QRectF const& frame)
{
    QImage image = imageForSegment(segment);
    QString const label = labelForSegment(segment);
    bool const enabled = isEnabledForSegment(segment);
    if (segment == selectedSegment() && !image.isNull())
        image = darkenedImage(image);
    painter.save();
    // A missing label counts as not empty: only an empty one makes an image-only segment.
    if (image.isNull() || label.isNull() || !label.isEmpty()) {
        QFontMetricsF const metrics(painter.font());
        qreal const textWidth = label.isEmpty() ? 0 : metrics.horizontalAdvance(label);
        qreal const gap = !image.isNull() && textWidth > 0 ? 3.0 : 0;
        qreal x = frame.x() + (frame.width() - image.width() - gap - textWidth) / 2;
        if (!enabled)
            painter.setOpacity(0.6);
        if (!image.isNull()) {
            painter.drawImage(QPointF(x, frame.y() + (frame.height() - image.height()) / 2), image);
            x += image.width() + gap;
        }
        if (textWidth > 0)
            painter.drawText(QRectF(x, frame.y(), textWidth + 1, frame.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    } else {
        painter.setOpacity(enabled ? 1.0 : 0.6);
        painter.drawImage(imageOrigin(segment, frame, QSizeF(image.size())), image);
    }
    painter.restore();
}

qreal PrlMetalSegmentedControlCell::autosizeWidthForSegment(int segment) const
{
    QString const label = labelForSegment(segment);
    QImage const image = imageForSegment(segment);
    qreal const text = label.isEmpty() ? 0 : QFontMetricsF(QFont()).horizontalAdvance(label);
    return text + image.width() + (text > 0 && !image.isNull() ? 3.0 : 0) + 2 * padding;
}

PrlMetalSegmentedControl::PrlMetalSegmentedControl(QWidget* parent) : GenericSegmentedControl(parent)
{
    setCell(std::make_unique<PrlMetalSegmentedControlCell>());
    cell().setTrackingMode(2);
}

void PrlMetalSegmentedControl::setToolTip(QString const& text, int segment)
{
    cell().setToolTip(text, segment);
    resetCursorRects();
}

void PrlMetalSegmentedControl::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        metalCell().drawBackground(painter, rect());
    }
    GenericSegmentedControl::paintEvent(event);
}

bool PrlMetalSegmentedControl::openMenu(QPointF point)
{
    cell().calcDrawInfo(rect());
    int segment = -1;
    for (int i = 0; i < cell().segmentCount(); ++i) {
        if (GenericSegmentedCell::frameHolds(cell().frameForSegment(i), point))
            segment = i;  // the highest index wins where rectangles overlap
    }
    QMenu* const menu = cell().menuForSegment(segment);
    if (!menu || !cell().isEnabledForSegment(segment))
        return false;
    cell().setTrackingMode(0);
    cell().setSelectedSegment(segment);
    cell().setSelected(true, segment);
    update();
    QPointer<PrlMetalSegmentedControl> const self(this);
    connect(menu, &QMenu::aboutToHide, this, [self] {
        if (self)
            self->cell().setTrackingMode(2);
    }, Qt::SingleShotConnection);
    menu->popup(mapToGlobal(cell().frameForSegment(segment).topLeft().toPoint()));
    return true;
}

void PrlMetalSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    bool const menuButton = event->button() == Qt::LeftButton || event->button() == Qt::RightButton;
    if (menuButton && openMenu(event->position()))
        return;
    GenericSegmentedControl::mousePressEvent(event);
}

void PrlMetalSegmentedControl::followPointer(QPointF point)
{
    int hover = -1;
    for (int i = 0; i < cell().segmentCount(); ++i) {
        if (GenericSegmentedCell::frameHolds(cell().frameForSegment(i), point) && cell().isEnabledForSegment(i))
            hover = i;
    }
    if (std::exchange(m_hoverSegment, hover) != hover)
        update();
}

void PrlMetalSegmentedControl::mouseMoveEvent(QMouseEvent* event)
{
    followPointer(event->position());
    GenericSegmentedControl::mouseMoveEvent(event);
}

void PrlMetalSegmentedControl::leaveEvent(QEvent* event)
{
    followPointer({-1, -1});
    GenericSegmentedControl::leaveEvent(event);
}
