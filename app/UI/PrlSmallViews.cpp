/*
 * Implements a two-colour box and a table that offers keys and contextual clicks to a key
 * delegate. The table checks its own state first, then asks the delegate; a key the delegate
 * declines goes on to the base table. A contextual click adjusts the selection before the delegate
 * is asked for a menu, so the delegate sees the selection that the menu will act on.
 */
#include "app/UI/PrlSmallViews.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

void PrlColorBoxView::setFillColor(QColor const& color)
{
    m_fillColor = color;
    update();
}

void PrlColorBoxView::setFrameColor(QColor const& color)
{
    m_frameColor = color;
    update();
}

void PrlColorBoxView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF const bounds = rect();
    if (m_fillColor.isValid())
        painter.fillRect(bounds, m_fillColor);
    if (m_frameColor.isValid()) {
        // A 1-point line centred on the bounds' edge, as a stroked rectangle path is.
        painter.setPen(QPen(m_frameColor, 1.0));
        painter.drawRect(bounds);
    }
}

void PrlTableView::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter carries the keypad flag, which would otherwise count as a modifier and
    // fail the test below.
    Qt::KeyboardModifiers const modifiers = event->modifiers() & ~Qt::KeypadModifier;
    bool const deletes = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    bool const enters = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    bool const applies = modifiers == Qt::NoModifier && m_keyDelegate && model() && model()->rowCount() > 0
        && !selectedRows().isEmpty();
    if (applies && deletes && m_keyDelegate->tableViewDeleteRows(*this))
        return;
    if (applies && enters && m_keyDelegate->tableViewReturnOrEnter(*this))
        return;
    appframe::TableView::keyPressEvent(event);
}

QMenu* PrlTableView::menuForPoint(QPoint point)
{
    int const row = rowAt(point.y()), column = columnAt(point.x());
    if (row < 0 || column < 0) {
        clearSelection();
        return m_menu;
    }
    // The editor is closed before the selection can move away from its cell.
    if (state() == QAbstractItemView::EditingState)
        closePersistentEditor(currentIndex());
    // A click inside the selection keeps it: with rows 2 to 4 selected, a click on 3 leaves all
    // three, while a click on 7 selects 7. A row that the delegate refuses changes neither focus
    // nor selection, but its menu is still asked for.
    QList<int> const selected = selectedRows();
    if (!delegate() || delegate()->shouldSelectItem(row)) {
        setFocus(Qt::MouseFocusReason);
        if (!selected.contains(row))
            selectRow(row, false);
    }
    return m_keyDelegate ? m_keyDelegate->contextMenu(*this, column, row) : nullptr;
}

void PrlTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // popup returns at once, so the menu must outlive this call.
    if (QMenu* const menu = menuForPoint(event->pos()))
        menu->popup(event->globalPos());
}
