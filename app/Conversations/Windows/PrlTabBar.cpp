/*
 * Lets a Qt tab bar keep its layout and selection while a style object decides how wide the tabs
 * are and how they look. Size hints, painting and close-button hit tests all start from the
 * snapshot of a tab that cellAt builds, so what is drawn and what can be clicked agree. The mouse
 * handlers record the hovered tab, whether the pointer is on a close button and which button was
 * pressed, and the next repaint reads these back through the snapshot.
 */
#include "app/Conversations/Windows/PrlTabBar.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>

PrlTabBar::PrlTabBar(QWidget* parent) : QTabBar(parent)
{
    // Without tracking, moves arrive only while a button is held, and the hover state would not
    // follow the pointer.
    setMouseTracking(true);
    setDrawBase(false);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
}

bool PrlTabBar::hasTabView() const
{
    return qobject_cast<QTabWidget*>(parentWidget()) != nullptr;
}

PrlTabCell PrlTabBar::cellAt(int index) const
{
    PrlTabCell cell;
    cell.frame = tabRect(index);
    cell.selected = index == currentIndex();
    // With tab 2 current, tab 3 gets previousSelectedBit and tab 1 nextSelectedBit. With no
    // current tab the index is -1, and the guard keeps tab 0 from matching -1 + 1.
    cell.tabState = (cell.selected ? PrlTabCell::selectedBit : 0) |
                    (currentIndex() >= 0 && index == currentIndex() + 1 ? PrlTabCell::previousSelectedBit : 0) |
                    (index + 1 == currentIndex() ? PrlTabCell::nextSelectedBit : 0);
    cell.highlighted = index == m_hovered;
    cell.hasCloseButton = tabsClosable();
    cell.closeButtonOver = cell.highlighted && m_overClose;
    cell.closeButtonPressed = index == m_pressedClose && m_overClose;
    cell.icon = tabIcon(index).pixmap(16, 16).toImage();
    cell.count = m_counter ? m_counter(index) : 0;
    cell.title = tabText(index);
    return cell;
}

PrlTabBarState PrlTabBar::barState() const
{
    PrlTabBarState bar;
    bar.orientation = shape() == QTabBar::RoundedNorth || shape() == QTabBar::RoundedSouth ? 0 : 1;
    bar.hasTabView = hasTabView();
    bar.bounds = rect();
    for (int index = 0; index < count(); ++index)
        bar.cells << cellAt(index);
    return bar;
}

void PrlTabBar::refreshCounts()
{
    // Setting a tab's text lays the bar out anew.
    for (int index = 0; index < count(); ++index)
        setTabText(index, tabText(index));
    update();
}

QSize PrlTabBar::tabSizeHint(int index) const
{
    return QSize(int(m_style.desiredWidth(cellAt(index))), int(PrlTabStyle::cellHeight));
}

QSize PrlTabBar::minimumTabSizeHint(int index) const
{
    return QSize(int(m_style.minimumWidth(cellAt(index))), int(PrlTabStyle::cellHeight));
}

void PrlTabBar::tabInserted(int index)
{
    // The style draws the close button itself, at the tab's left.
    for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide})
        if (QWidget* const button = tabButton(index, side)) {
            setTabButton(index, side, nullptr);
            // Taking the button off its tab does not free it.
            button->deleteLater();
        }
    QTabBar::tabInserted(index);
}

void PrlTabBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_style.drawTabBar(painter, barState(), event->rect());
}

int PrlTabBar::closeButtonAt(QPoint point) const
{
    int const index = tabAt(point);
    if (index < 0 || !tabsClosable())
        return -1;
    PrlTabCell const cell = cellAt(index);
    return m_style.closeButtonRect(cell, cell.frame).contains(point) ? index : -1;
}

void PrlTabBar::mouseMoveEvent(QMouseEvent* event)
{
    int const hovered = tabAt(event->position().toPoint());
    bool const overClose = closeButtonAt(event->position().toPoint()) >= 0;
    if (hovered != m_hovered || overClose != m_overClose) {
        m_hovered = hovered;
        m_overClose = overClose;
        update();
    }
    QTabBar::mouseMoveEvent(event);
}

void PrlTabBar::mousePressEvent(QMouseEvent* event)
{
    m_pressedClose = event->button() == Qt::LeftButton ? closeButtonAt(event->position().toPoint()) : -1;
    if (m_pressedClose >= 0) {
        update();
        // The base class does not see this press, so it neither selects the tab nor starts to drag
        // it.
        return;
    }
    QTabBar::mousePressEvent(event);
}

void PrlTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before the signal goes out, since a receiver may remove the tab. Releasing anywhere
    // but on the same tab's button drops the press without closing.
    int const pressed = std::exchange(m_pressedClose, -1);
    if (pressed >= 0) {
        update();
        if (closeButtonAt(event->position().toPoint()) == pressed)
            emit tabCloseRequested(pressed);
        return;
    }
    QTabBar::mouseReleaseEvent(event);
}

void PrlTabBar::leaveEvent(QEvent* event)
{
    m_hovered = -1;
    m_overClose = false;
    update();
    QTabBar::leaveEvent(event);
}

PrlTabWidget::PrlTabWidget(QWidget* parent) : QTabWidget(parent)
{
    // Qt wants the bar set before any tab is added. prlTabBar() casts without a check, so this bar
    // must stay in place.
    setTabBar(new PrlTabBar(this));
}
