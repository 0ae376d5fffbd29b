/*
 * Measures and paints tabs from plain descriptions of them, without knowing the widget. The width
 * functions and the rectangle functions share the same insets, fonts and close-button size, so the
 * width asked for a tab matches what is later drawn in it. Painting runs from drawTabBar through
 * the background to each visible cell's outline, and from there to its interior. drawTabBar also
 * stores the orientation that the cell outlines read, so a cell drawn on its own uses the
 * orientation of the last bar drawn.
 */
#include "app/Conversations/Windows/PrlTabStyle.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "platform/appframe/Drawing.h"

namespace {

QColor const kOutline = Qt::darkGray;
QColor const kHighlightWash(0, 0, 0, 26);
QColor const kCounterFill = QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.6f);
QColor const kCounterText = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.85f);
constexpr qreal kInset = 6;
constexpr qreal kGap = 4;
constexpr qreal kIndicatorSide = 16;
// The indicator's 16 and one gap of 4.
constexpr qreal kIndicatorRoom = 20;
constexpr qreal kCounterHeight = 14;
constexpr qreal kCounterLeast = 20;
constexpr qreal kMinimumTitleRoom = 30;

QColor titleColor()
{
    QColor color = Qt::black;
    color.setAlphaF(0.75f);
    return color;
}

} // namespace

PrlTabStyle::PrlTabStyle()
    : m_closeButton(appframe::imageNamed(QStringLiteral("TabClose_Front"))),
      m_closeButtonDown(appframe::imageNamed(QStringLiteral("TabClose_Front_Pressed"))),
      m_closeButtonOver(appframe::imageNamed(QStringLiteral("TabClose_Front_Rollover"))),
      m_closeDirtyButton(appframe::imageNamed(QStringLiteral("TabClose_Dirty"))),
      m_closeDirtyButtonDown(appframe::imageNamed(QStringLiteral("TabClose_Dirty_Pressed"))),
      m_closeDirtyButtonOver(appframe::imageNamed(QStringLiteral("TabClose_Dirty_Rollover"))),
      m_addTabButton(appframe::imageNamed(QStringLiteral("TabNewMetal"))),
      m_addTabButtonPressed(appframe::imageNamed(QStringLiteral("TabNewMetalPressed"))),
      m_addTabButtonRollover(appframe::imageNamed(QStringLiteral("TabNewMetalRollover")))
{
}

QImage const& PrlTabStyle::closeButtonImageFor(PrlTabCell const& cell) const
{
    // Pressed is tested before rollover because both flags are set while the pointer rests on a
    // pressed button.
    if (cell.closeButtonPressed)
        return cell.edited ? m_closeDirtyButtonDown : m_closeButtonDown;
    if (cell.closeButtonOver)
        return cell.edited ? m_closeDirtyButtonOver : m_closeButtonOver;
    return cell.edited ? m_closeDirtyButton : m_closeButton;
}

// ---- the parts of a tab

QRectF PrlTabStyle::dragRect(PrlTabCell const& cell, int orientation) const
{
    // For a frame of 100 by 22 at the origin, a horizontal bar gives 101 by 22, or 101 by 20 for
    // the selected tab. A vertical bar moves an unselected tab to x = -1, and turns the selected
    // one into x = 2, y = -1, 98 by 23.
    QRectF rect = cell.frame;
    rect.setWidth(rect.width() + 1);
    if (cell.tabState & PrlTabCell::selectedBit) {
        if (orientation == 0)
            rect.setHeight(rect.height() - 2);
        else
            rect = QRectF(rect.x() + 2, rect.y() - 1, rect.width() - 3, rect.height() + 1);
    } else if (orientation == 1) {
        rect.moveLeft(rect.x() - 1);
    }
    return rect;
}

QRectF PrlTabStyle::proposedCloseButtonRect(PrlTabCell const& cell, QRectF const& frame) const
{
    // The button lies 5 below the frame's top, or 4 on the selected tab. Its size is taken from
    // the plain front image whatever the state, so the clickable area does not change when another
    // image is shown.
    qreal const y = frame.y() + 3 + 2 - (cell.selected ? 1 : 0);
    return QRectF(QPointF(frame.x() + kInset, y), QSizeF(m_closeButton.size()));
}

QRectF PrlTabStyle::closeButtonRect(PrlTabCell const& cell, QRectF const& frame) const
{
    // An empty rectangle contains no point, so a hit test on a tab without a close button fails by
    // itself.
    return cell.hasCloseButton ? proposedCloseButtonRect(cell, frame) : QRectF();
}

QRectF PrlTabStyle::iconRect(PrlTabCell const& cell) const
{
    // The icon sits where the close button would.
    return cell.icon.isNull() ? QRectF() : proposedCloseButtonRect(cell, cell.frame);
}

QRectF PrlTabStyle::indicatorRect(PrlTabCell const& cell) const
{
    if (!cell.indicatorVisible)
        return {};
    QRectF const& f = cell.frame;
    // QRectF's right() is x plus width, without QRect's off-by-one: a frame ending at 200 puts the
    // indicator at 200 - 6 - 16 = 178.
    return QRectF(f.right() - kInset - kIndicatorSide, f.y() + 3 - (cell.selected ? 1 : 0), kIndicatorSide, kIndicatorSide);
}

qreal PrlTabStyle::counterWidthForTextWidth(qreal textWidth)
{
    // Short numbers share one pill width: text 9 wide would give 17 and is raised to 20, while
    // text 15 wide gives 23.
    return std::max(textWidth + 8, kCounterLeast);
}

qreal PrlTabStyle::counterTextWidth(int count) const
{
    return QFontMetricsF(counterFont()).horizontalAdvance(QString::number(count));
}

QRectF PrlTabStyle::objectCounterRect(PrlTabCell const& cell) const
{
    if (cell.count == 0)
        return {};
    QRectF const& f = cell.frame;
    qreal const width = counterWidthForTextWidth(counterTextWidth(cell.count));
    // In a frame ending at 200, a pill 20 wide starts at 174, or at 154 when the indicator stands
    // to its right. The selected tab's shift of one upward is not included; drawInterior adds it.
    qreal const x = f.right() - kInset - width - (cell.indicatorVisible ? kIndicatorRoom : 0);
    return QRectF(x, f.y() + 3 + 1, width, kCounterHeight);
}

qreal PrlTabStyle::widthWithTitleRoom(PrlTabCell const& cell, qreal titleRoom) const
{
    bool const closeShown = cell.hasCloseButton && !cell.closeButtonSuppressed;
    // The close button and the icon take turns in one leading slot, so its room is counted once,
    // even when both exist.
    qreal width = closeShown || !cell.icon.isNull() ? m_closeButton.width() + kGap + kInset : kInset;
    width += titleRoom;
    // Only the pill's width is used here, so the cell's frame may still be out of date while the
    // bar is being laid out.
    if (cell.count > 0)
        width += objectCounterRect(cell).width() + kGap;
    if (cell.indicatorVisible)
        width += kIndicatorRoom;
    // With no leading slot, a title 60 wide and a pill of 20 need 6 + 60 + 20 + 4 + 6 = 96.
    // Rounding up keeps the caller's conversion to int from cutting off a fraction that the title
    // needs.
    return std::ceil(width + kInset);
}

qreal PrlTabStyle::minimumWidth(PrlTabCell const& cell) const
{
    // A bare tab cannot ask for less than 6 + 30 + 6 = 42; a longer title is then elided when
    // drawn.
    return widthWithTitleRoom(cell, kMinimumTitleRoom);
}

qreal PrlTabStyle::desiredWidth(PrlTabCell const& cell) const
{
    return widthWithTitleRoom(cell, QFontMetricsF(titleFont()).horizontalAdvance(cell.title));
}

QFont PrlTabStyle::titleFont() const
{
    // Used both to measure the title and to draw it. If the two differed, titles would be elided
    // in tabs of their full desired width.
    QFont font;
    font.setBold(true);
    font.setPointSize(11);
    return font;
}

QFont PrlTabStyle::counterFont() const
{
    QFont font;
    font.setBold(true);
    font.setPointSize(10);
    return font;
}

// ---- painting

void PrlTabStyle::drawBackground(QPainter& painter, PrlTabBarState const& bar) const
{
    QRectF const& b = bar.bounds;
    // Too narrow to keep the two side lines apart.
    if (bar.orientation == 1 && b.width() < 2)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kOutline, 1));
    if (bar.orientation == 0) {
        // The half-point offset centres the one-point pen on a pixel row, so the line stays sharp
        // under antialiasing.
        painter.drawLine(QPointF(b.x(), b.y() + 0.5), QPointF(b.x() + b.width(), b.y() + 0.5));
    } else {
        painter.drawLine(QPointF(b.x(), b.y() + 0.5), QPointF(b.x(), b.y() + b.height() + 0.5));
        painter.drawLine(QPointF(b.x() + b.width(), b.y() + 0.5), QPointF(b.x() + b.width(), b.y() + b.height() + 0.5));
    }
    painter.restore();
}

void PrlTabStyle::drawTabCell(QPainter& painter, PrlTabCell const& cell) const
{
    qreal const x = cell.frame.x(), y = cell.frame.y(), w = cell.frame.width(), h = cell.frame.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen const outline(kOutline, 1);
    if (cell.selected && m_orientation == 0) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Starting half a point above the frame lets the fill cover the bar's top line, so the
        // selected tab looks open towards the content. This needs the background to be drawn
        // first.
        QRectF const r(x + 0.5, y - 0.5, w, h - 2);
        // At most half the shorter side, so the two arcs cannot overlap: a tab 6 wide gets a
        // radius of 3 instead of 4.
        qreal const radius = std::min(4.0, std::min(w, h - 2) / 2);
        QRectF const inner = r.adjusted(radius, radius, -radius, -radius);
        // Square top corners, curved bottom ones.
        QPainterPath path;
        path.moveTo(x + 0.5 + w, y - 0.5);
        path.lineTo(inner.right() + radius, inner.bottom());
        // Qt counts angles counterclockwise from three o'clock, so a sweep of -90 runs clockwise:
        // first from the right side to the bottom, then from the bottom to the left side. arcTo
        // adds the straight bottom edge between the arcs.
        path.arcTo(QRectF(inner.right() - radius, inner.bottom() - radius, 2 * radius, 2 * radius), 0, -90);
        path.arcTo(QRectF(inner.left() - radius, inner.bottom() - radius, 2 * radius, 2 * radius), -90, -90);
        path.lineTo(x + 0.5, y - 0.5);
        path.closeSubpath();
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(1, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        painter.fillPath(path, gradient);
        painter.strokePath(path, outline);
    } else if (cell.selected) {
        painter.setPen(outline);
        // The line runs from the right end of the top, around the cut left corners, to the right
        // end of the bottom. The right side stays open.
        QPointF const points[] = {{x + w, y}, {x + 4, y}, {x + 2.5, y + 2}, {x + 2.5, y + h - 3}, {x + 5, y + h}, {x + w, y + h}};
        painter.drawPolyline(points, 6);
    } else {
        if (cell.highlighted) {
            // This mode tints only what is already painted and leaves transparent parts of the
            // target alone. The normal mode must be back before the outlines are drawn.
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.fillRect(QRectF(x + 1.5, y + 0.5, w - 1, h), kHighlightWash);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter.setPen(outline);
        if (m_orientation == 0) {
            // A tab draws just its right divider, and leaves it out beside the selected tab, which
            // strokes its own edge. With tab 2 of four selected, tabs 0 and 3 draw one and tab 1
            // does not.
            if (!(cell.tabState & PrlTabCell::nextSelectedBit))
                painter.drawLine(QPointF(x + 0.5 + w, y + 0.5), QPointF(x + 0.5 + w, y + h + 0.5));
        } else {
            if (!(cell.tabState & PrlTabCell::previousSelectedBit))
                painter.drawLine(QPointF(x + 1.5, y + 0.5), QPointF(x + 0.5 + w, y + 0.5));
            if (!(cell.tabState & PrlTabCell::nextSelectedBit))
                painter.drawLine(QPointF(x + 1.5, y + h + 0.5), QPointF(x + 0.5 + w, y + h + 0.5));
        }
    }
    painter.restore();
    drawInterior(painter, cell);
}

void PrlTabStyle::drawInterior(QPainter& painter, PrlTabCell const& cell) const
{
    QRectF const& f = cell.frame;
    qreal left = f.x() + kInset;
    painter.save();
    // Under the mouse the close button takes the icon's place. When the button is suppressed, the
    // icon stays even then.
    if (cell.hasCloseButton && !cell.closeButtonSuppressed && cell.highlighted) {
        QImage const& image = closeButtonImageFor(cell);
        painter.drawImage(closeButtonRect(cell, f).topLeft(), image);
        left += image.width() + kGap;
    }
    if (!cell.icon.isNull() && (!cell.highlighted || cell.closeButtonSuppressed)) {
        QRectF const place = iconRect(cell);
        QImage const& image = cell.icon;
        // A smaller icon is centred in the slot: 10 wide in a slot of 14 moves in by 2. A larger
        // one keeps the slot's top left corner and runs over.
        qreal const dx = image.width() < place.width() ? (place.width() - image.width()) / 2 : 0;
        qreal const dy = image.height() < place.height() ? (place.height() - image.height()) / 2 : 0;
        painter.drawImage(QPointF(place.x() + dx, place.y() + dy), image);
        left += place.width() + kGap;
    }
    // The title starts after whatever was drawn in the slot, so with neither button nor icon
    // showing it spreads into that room. In the 96-wide tab worked out above it gets 96 - 6 - 4 =
    // 86, and 62 once the pill and its gap are taken off, enough for its 60.
    QRectF title(left, f.y() + 3 + 1 - (cell.selected ? 1 : 0), f.width() - (left - f.x()) - kGap, f.height());
    if (cell.indicatorVisible)
        title.setWidth(title.width() - kIndicatorRoom);
    if (cell.count > 0) {
        QRectF const counter = objectCounterRect(cell).translated(0, cell.selected ? -1 : 0);
        qreal const radius = kCounterHeight / 2;
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath pill;
        pill.addRoundedRect(counter, radius, radius);
        painter.fillPath(pill, kCounterFill);
        painter.setFont(counterFont());
        painter.setPen(kCounterText);
        QString const text = QString::number(cell.count);
        QSizeF const size = QFontMetricsF(counterFont()).size(Qt::TextSingleLine, text);
        // The text is centred by its measured size, then nudged slightly right and down.
        QPointF const origin(counter.x() + (counter.width() - size.width()) / 2 + 0.25, counter.y() + (counter.height() - size.height()) / 2 + 0.5);
        painter.drawText(QRectF(origin, size), Qt::AlignLeft | Qt::AlignTop, text);
        title.setWidth(title.width() - counter.width() - kGap);
    }
    painter.setFont(titleFont());
    // In a very narrow tab the fixed parts can use more than the whole width, so a negative
    // remainder is raised to zero.
    QString const shown = QFontMetricsF(titleFont()).elidedText(cell.title, Qt::ElideRight, std::max<qreal>(title.width(), 0));
    int const flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine;
    // A light shadow a point below the title, stronger on the selected and the highlighted tab.
    painter.setPen(QColor::fromRgbF(1.0f, 1.0f, 1.0f, cell.selected || cell.highlighted ? 0.8f : 0.5f));
    painter.drawText(title.translated(0, 1), flags, shown);
    painter.setPen(titleColor());
    painter.drawText(title, flags, shown);
    painter.restore();
}

void PrlTabStyle::drawTabBar(QPainter& painter, PrlTabBarState const& bar, QRectF const& rect)
{
    m_orientation = bar.orientation;
    drawBackground(painter, bar);
    if (!bar.hasTabView) {
        QFont font;
        font.setPointSize(11);
        painter.save();
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(rect.x(), rect.y() + 4, rect.width(), rect.height() - 4), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("PrlTabBar"));
        painter.restore();
        return;
    }
    // Cells outside the area to repaint are skipped, as are those in the overflow menu. During an
    // animation every cell is drawn, whatever its frame.
    for (PrlTabCell const& cell : bar.cells)
        if (bar.animating || (!cell.inOverflowMenu && cell.frame.intersects(rect)))
            drawTabCell(painter, cell);
}
