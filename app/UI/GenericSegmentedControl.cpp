/*
 * Draws a row of segments and turns mouse input into a selection and an action. The control is a
 * thin widget that forwards painting, presses and pointer moves to its cell, which holds the
 * segments, their layout and the hovered, pressed and selected indexes. Layout is computed lazily
 * for a frame and kept until the frame changes or a setter invalidates it. Hovering and tool tips
 * work on a registered copy of the frames, which has to be renewed after a resize or a show, while
 * clicks are tested against the segments' current frames. An index of -1 means no segment
 * throughout.
 */
#include "app/UI/GenericSegmentedControl.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

#include "platform/appframe/Controls.h"

bool GenericSegmentedCell::frameHolds(QRectF const& frame, QPointF point)
{
    // The right and bottom edges are excluded, unlike in QRectF::contains, so a point on a shared
    // edge belongs to one segment: with frames 0 to 40 and 40 to 77, x = 40 is in the second.
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() && point.y() < frame.bottom();
}

GenericSegment* GenericSegmentedCell::at(int segment)
{
    // Null for an index out of range, -1 included, which makes the setters ignore it and the
    // getters answer a default. The pointer is good only until the segment count changes.
    return segment >= 0 && segment < segmentCount() ? &m_segments[std::size_t(segment)] : nullptr;
}

GenericSegment const* GenericSegmentedCell::at(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? &m_segments[std::size_t(segment)] : nullptr;
}

void GenericSegmentedCell::update()
{
    // A cell that is not in a control has nothing to repaint.
    if (m_controlView)
        m_controlView->updateCell(this);
}

void GenericSegmentedCell::setSegmentCount(int count)
{
    count = std::max(count, 0);
    if (count == segmentCount())
        return;
    // A changed count resets every segment, not just the added or removed ones, so widths, labels
    // and the rest have to be set again afterwards.
    m_segments.assign(std::size_t(count), GenericSegment{});
    invalidateDrawInfo();
}

void GenericSegmentedCell::setWidth(qreal width, int segment)
{
    if (auto* const found = at(segment)) {
        found->width = width;
        invalidateDrawInfo();
    }
}

void GenericSegmentedCell::setImage(QImage const& image, int segment)
{
    if (auto* const found = at(segment)) {
        found->image = image;
        invalidateDrawInfo();
    }
}

void GenericSegmentedCell::setLabel(QString const& label, int segment)
{
    if (auto* const found = at(segment)) {
        found->label = label;
        invalidateDrawInfo();
    }
}

void GenericSegmentedCell::setToolTip(QString const& toolTip, int segment)
{
    // No layout depends on the tool tip. The registered copy keeps the former text until
    // resetCursorRect runs again.
    if (auto* const found = at(segment))
        found->toolTip = toolTip;
}

void GenericSegmentedCell::setMenu(QMenu* menu, int segment)
{
    if (auto* const found = at(segment)) {
        found->menu = menu;
        invalidateDrawInfo();
    }
}

void GenericSegmentedCell::setTag(int tag, int segment)
{
    if (auto* const found = at(segment))
        found->tag = tag;
}

void GenericSegmentedCell::setSelected(bool selected, int segment)
{
    if (auto* const found = at(segment))
        found->isSelected = selected;
}

void GenericSegmentedCell::setEnabled(bool enabled, int segment)
{
    if (auto* const found = at(segment))
        found->isEnabled = enabled;
}

qreal GenericSegmentedCell::widthForSegment(int segment) const
{
    auto const* const found = at(segment);
    return found ? found->width : 0.0;
}

QImage GenericSegmentedCell::imageForSegment(int segment) const
{
    auto const* const found = at(segment);
    return found ? found->image : QImage();
}

QString GenericSegmentedCell::labelForSegment(int segment) const
{
    auto const* const found = at(segment);
    return found ? found->label : QString();
}

QString GenericSegmentedCell::toolTipForSegment(int segment) const
{
    auto const* const found = at(segment);
    return found ? found->toolTip : QString();
}

QMenu* GenericSegmentedCell::menuForSegment(int segment) const
{
    auto const* const found = at(segment);
    return found ? found->menu.data() : nullptr;
}

int GenericSegmentedCell::tagForSegment(int segment) const
{
    auto const* const found = at(segment);
    return found ? found->tag : 0;
}

bool GenericSegmentedCell::isSelectedForSegment(int segment) const
{
    auto const* const found = at(segment);
    return found && found->isSelected;
}

bool GenericSegmentedCell::isEnabledForSegment(int segment) const
{
    auto const* const found = at(segment);
    return found && found->isEnabled;
}

QRectF GenericSegmentedCell::frameForSegment(int segment) const
{
    auto const* const found = at(segment);
    return found ? found->frame : QRectF();
}

bool GenericSegmentedCell::selectSegmentWithTag(int tag)
{
    for (int i = 0; i < segmentCount(); ++i) {
        // With duplicate tags the first segment wins; without a match the selection stays as it
        // was.
        if (m_segments[std::size_t(i)].tag == tag) {
            m_selectedSegment = i;
            return true;
        }
    }
    return false;
}

void GenericSegmentedCell::setHoveredSegment(int segment)
{
    // The exchange yields the former value, so a repaint is requested only on a real change and
    // not for each pointer move.
    if (std::exchange(m_hoveredSegment, segment) != segment)
        update();
}

void GenericSegmentedCell::setPressedSegment(int segment)
{
    if (std::exchange(m_pressedSegment, segment) != segment)
        update();
}

void GenericSegmentedCell::setActive(bool active)
{
    if (std::exchange(m_isActive, active) != active)
        update();
}

void GenericSegmentedCell::calcDrawInfo(QRectF const& frame)
{
    // The zero rectangle stands for "no layout", so a zero frame lays out every time.
    if (!m_sizedForFrame.isNull() && frame == m_sizedForFrame)
        return;
    // Later calls with the same frame return early, which also preserves frames placed through
    // setFrameForSegment until the next real layout.
    m_sizedForFrame = frame;
    layOutSegments(frame);
}

void GenericSegmentedCell::setFrameForSegment(QRectF const& frame, int segment)
{
    if (auto* const found = at(segment))
        found->frame = frame;
}

// Two passes: the first adds up the natural widths, the second places the segments from left to
// right. When the frame is too narrow only the segments without a fixed width shrink. For a frame
// 100 wide with one fixed at 40 and automatic widths of 50 and 30, the total is 120 and the scale
// (100 - 40) / 80 = 0.75, giving 37.5 and 22.5 unless the minimum is larger.
void GenericSegmentedCell::layOutSegments(QRectF const& frame)
{
    std::vector<qreal> natural;
    qreal total = 0, autoTotal = 0;
    for (int i = 0; i < segmentCount(); ++i) {
        qreal const fixed = m_segments[std::size_t(i)].width;
        // A width of 0 means automatic.
        natural.push_back(fixed != 0 ? fixed : autosizeWidthForSegment(i));
        total += natural.back();
        if (fixed == 0)
            autoTotal += natural.back();
    }
    // The unshrunk sum, so the size reported by cellSizeForBounds does not depend on how narrow
    // the frame is.
    m_desiredWidth = total;
    // The test of autoTotal avoids a division by zero when all widths are fixed.
    qreal const scale = frame.width() < total && autoTotal != 0 ? (frame.width() - (total - autoTotal)) / autoTotal : 1.0;
    qreal x = frame.x();
    for (int i = 0; i < segmentCount(); ++i) {
        GenericSegment& segment = m_segments[std::size_t(i)];
        qreal const width = std::max(segment.width != 0 ? segment.width : scale * natural[std::size_t(i)],
                                     minimumWidthForSegment(i));
        segment.frame = QRectF(std::trunc(x), std::trunc(frame.y()), std::trunc(width), std::trunc(frame.height()));
        // The position advances by the untruncated width so that rounding losses do not add up:
        // after 40 and 37.5 the third segment starts at 77.5, drawn at 77.
        x += width;
    }
}

QSizeF GenericSegmentedCell::cellSizeForBounds(QRectF const& frame)
{
    calcDrawInfo(frame);
    return {m_desiredWidth, frame.height()};
}

int GenericSegmentedCell::segmentAtPoint(QPointF point) const
{
    for (int i = 0; i < segmentCount(); ++i) {
        if (frameHolds(m_segments[std::size_t(i)].frame, point))
            return i;
    }
    return -1;
}

void GenericSegmentedCell::drawWithFrame(QPainter& painter, QRectF const& frame)
{
    calcDrawInfo(frame);
    // All backgrounds go first, so that no background covers content reaching over from a
    // neighbouring segment.
    for (int i = 0; i < segmentCount(); ++i)
        drawBackgroundForSegment(painter, i, m_segments[std::size_t(i)].frame);
    for (int i = 0; i < segmentCount(); ++i)
        drawSegment(painter, i, m_segments[std::size_t(i)].frame);
}

void GenericSegmentedCell::resetCursorRect(QRectF const& frame)
{
    calcDrawInfo(frame);
    removeCursorRects();
    // Registered in segment order, so an index into this list is also the segment's index.
    for (GenericSegment const& segment : m_segments)
        m_cursorRects.push_back({segment.frame, segment.toolTip});
}

void GenericSegmentedCell::removeCursorRects()
{
    m_cursorRects.clear();
    // Without rectangles no exit would be reported, so the hover is cleared here.
    setHoveredSegment(-1);
}

void GenericSegmentedCell::mouseEntered(int segment)
{
    if (m_showRollover && isEnabledForSegment(segment))
        setHoveredSegment(segment);
}

void GenericSegmentedCell::mouseExited(int segment)
{
    // A disabled segment never became the hovered one, so leaving it changes nothing.
    if (m_hoveredSegment == segment)
        setHoveredSegment(-1);
}

int GenericSegmentedCell::registeredSegmentAt(QPointF point) const
{
    for (std::size_t i = 0; i < m_cursorRects.size(); ++i) {
        if (frameHolds(m_cursorRects[i].frame, point))
            return int(i);
    }
    return -1;
}

QString GenericSegmentedCell::registeredToolTipAt(QPointF point) const
{
    int const segment = registeredSegmentAt(point);
    return segment < 0 ? QString() : m_cursorRects[std::size_t(segment)].toolTip;
}

bool GenericSegmentedCell::startTrackingAt(QPointF point)
{
    m_trackingSegment = segmentAtPoint(point);
    // A press outside all segments gives -1, which counts as disabled, so tracking is refused
    // there too.
    if (!isEnabledForSegment(m_trackingSegment))
        return false;
    setPressedSegment(m_trackingSegment);
    return true;
}

void GenericSegmentedCell::continueTrackingAt(QPointF point)
{
    // Dragging off the segment lifts the pressed look and dragging back restores it; other
    // segments are never pressed during the same drag.
    setPressedSegment(segmentAtPoint(point) == m_trackingSegment ? m_trackingSegment : -1);
}

void GenericSegmentedCell::stopTrackingAt(QPointF point)
{
    setPressedSegment(-1);
    // Releasing elsewhere cancels the click: no selection, no action.
    if (segmentAtPoint(point) != m_trackingSegment)
        return;
    // Selected before the action is sent, so that its receiver already finds the new selection.
    setSelectedSegment(m_trackingSegment);
    sendAction(m_controlView);
}

GenericSegmentedControl::GenericSegmentedControl(QWidget* parent)
    : QWidget(parent)
    , m_cell(std::make_unique<GenericSegmentedCell>())
{
    m_cell->setControlView(this);
    // Without this Qt reports moves only while a button is held, and hovering would not work.
    setMouseTracking(true);
}

GenericSegmentedControl::~GenericSegmentedControl()
{
    // Detached first, so the cell cannot call back into a control that is being destroyed.
    m_cell->setControlView(nullptr);
}

void GenericSegmentedControl::setCell(std::unique_ptr<GenericSegmentedCell> cell)
{
    if (!cell)
        return;
    // The action and target carry over to the new cell; its segments are its own.
    cell->setAction(m_cell->action());
    cell->setTarget(m_cell->target());
    m_cell->setControlView(nullptr);
    m_cell = std::move(cell);
    m_cell->setControlView(this);
    update();
}

void GenericSegmentedControl::setActiveForMainWindowOnly(bool on)
{
    m_activeForMainWindowOnly = on;
}

void GenericSegmentedControl::sizeToFit()
{
    // The height is kept and the width rounded up, so a desired 120.25 becomes 121.
    QSizeF const size = m_cell->cellSizeForBounds(QRectF(0, 0, 10000.0, height()));
    resize(int(std::ceil(size.width())), height());
}

void GenericSegmentedControl::resetCursorRects()
{
    m_cell->resetCursorRect(rect());
    // Forgetting the pointer's segment lets the next move report an entry again, which restores
    // the hover just cleared.
    m_pointerSegment = -1;
}

void GenericSegmentedControl::updateCell(GenericSegmentedCell const* cell)
{
    // Requests from a cell that is no longer installed are ignored.
    if (cell == m_cell.get())
        update();
}

void GenericSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_cell->drawWithFrame(painter, rect());
}

void GenericSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_tracking = m_cell->startTrackingAt(event->position());
}

void GenericSegmentedControl::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tracking)
        m_cell->continueTrackingAt(event->position());
    pointerMoved(event->position());
}

void GenericSegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    // The button is tested first, so releasing another button during a drag leaves the tracking
    // running.
    if (event->button() != Qt::LeftButton || !std::exchange(m_tracking, false))
        return QWidget::mouseReleaseEvent(event);
    m_cell->stopTrackingAt(event->position());
}

// The pointer crossing the registered rectangles: an exit from the one it leaves, an entry into
// the one it reaches.
void GenericSegmentedControl::pointerMoved(QPointF point)
{
    int const under = m_cell->registeredSegmentAt(point);
    if (under == m_pointerSegment)
        return;
    if (m_pointerSegment >= 0)
        m_cell->mouseExited(m_pointerSegment);
    m_pointerSegment = under;
    if (under >= 0)
        m_cell->mouseEntered(under);
}

void GenericSegmentedControl::leaveEvent(QEvent* event)
{
    // No move event follows once the pointer is outside, so the exit is reported here.
    if (m_pointerSegment >= 0)
        m_cell->mouseExited(std::exchange(m_pointerSegment, -1));
    QWidget::leaveEvent(event);
}

void GenericSegmentedControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    resetCursorRects();
}

void GenericSegmentedControl::followWindow()
{
    // Without the main-window-only setting the cell turns active with the window but is not turned
    // inactive again here.
    if (isActiveWindow())
        m_cell->setActive(true);
    else if (m_activeForMainWindowOnly)
        m_cell->setActive(false);
}

void GenericSegmentedControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followWindow();
    // Hiding dropped the rectangles, so they are registered anew.
    resetCursorRects();
}

void GenericSegmentedControl::hideEvent(QHideEvent* event)
{
    m_cell->removeCursorRects();
    QWidget::hideEvent(event);
}

bool GenericSegmentedControl::event(QEvent* event)
{
    // The window passes its activation on to its children.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        followWindow();
    if (event->type() == QEvent::ToolTip) {
        auto* const help = static_cast<QHelpEvent*>(event);
        // The event's position is in widget coordinates, like the registered rectangles.
        QString const tip = m_cell->registeredToolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            appframe::showPlainToolTip(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}
