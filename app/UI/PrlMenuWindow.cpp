#include "app/UI/PrlMenuWindow.h"

#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "platform/appframe/WindowController.h"

PrlMenuWindow::PrlMenuWindow(QSize size, QWidget* parentWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    resize(size);
    setParentWindow(parentWindow, nullptr);
}

QRect PrlMenuWindow::placement(QSize size, QWidget const& view, QRect const& available)
{
    QPoint const corner = view.mapToGlobal(QPoint(0, view.height()));
    QRect frame(QPoint(corner.x() + view.width() - size.width(), corner.y()), size);
    if (available.contains(frame))
        return frame;
    int const x = std::min(std::max(frame.x(), available.left()), available.x() + available.width() - size.width());
    int const y = std::max(std::min(frame.y(), available.y() + available.height() - size.height()), available.top());
    frame.moveTo(x, y);
    return frame;
}

void PrlMenuWindow::setParentWindow(QWidget* parentWindow, QWidget* originView)
{
    m_parentWindow = parentWindow;
    if (!parentWindow)
        return;
    if (originView) {
        QScreen const* screen = parentWindow->screen();
        setGeometry(placement(size(), *originView, screen ? screen->availableGeometry() : QRect()));
    }
    if (auto* controller = appframe::windowControllerOf(parentWindow))
        controller->addChildWindow(this);
    winId();
    if (windowHandle() && parentWindow->windowHandle())
        windowHandle()->setTransientParent(parentWindow->windowHandle());
    show();
    raise();
    activateWindow();
}

void PrlMenuWindow::orderOut()
{
    if (m_parentWindow) {
        if (auto* controller = appframe::windowControllerOf(m_parentWindow))
            controller->removeChildWindow(this);
    }
    if (windowHandle())
        windowHandle()->setTransientParent(nullptr);
    hide();
}

PrlTrackingMatrix::PrlTrackingMatrix(int rows, int columns, QSize cellSize, QWidget* parent)
    : QWidget(parent), m_rows(rows), m_columns(columns), m_cellSize(cellSize),
      m_cells(std::size_t(std::max(rows, 0) * std::max(columns, 0)), nullptr)
{
    resize(cellSize.width() * columns, cellSize.height() * rows);
    setFocusPolicy(Qt::StrongFocus);
}

void PrlTrackingMatrix::putCell(PrlTrackingCell* cell, int row, int column)
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return;
    PrlTrackingCell*& place = m_cells[std::size_t(row * m_columns + column)];
    delete place;
    place = cell;
    if (!cell)
        return;
    cell->setParent(this);
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);  // the matrix follows the pointer
    cell->setGeometry(cellFrameAtRow(row, column));
}

PrlTrackingCell* PrlTrackingMatrix::cellAtRow(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return nullptr;
    return m_cells[std::size_t(row * m_columns + column)];
}

QRect PrlTrackingMatrix::cellFrameAtRow(int row, int column) const
{
    return QRect(QPoint(column * m_cellSize.width(), row * m_cellSize.height()), m_cellSize);
}

bool PrlTrackingMatrix::getRowColumnForPoint(QPoint point, int* row, int* column) const
{
    if (point.x() < 0 || point.y() < 0 || m_cellSize.isEmpty())
        return false;
    int const r = point.y() / m_cellSize.height(), c = point.x() / m_cellSize.width();
    if (r >= m_rows || c >= m_columns)
        return false;
    *row = r;
    *column = c;
    return true;
}

void PrlTrackingMatrix::setTrackingEnabled(bool on)
{
    m_trackingCellRow = m_trackingCellCol = -1;
    m_trackingEnabled = on;
    setMouseTracking(on);
    if (on) {
        setFocus();
        return;
    }
    if (m_trackingCell)
        m_trackingCell->mouseExited();
    m_trackingCell = nullptr;
}

void PrlTrackingMatrix::displayTrackingCell()
{
    if (m_trackingCellRow >= 0 && m_trackingCellCol >= 0)
        update(cellFrameAtRow(m_trackingCellRow, m_trackingCellCol));
}

void PrlTrackingMatrix::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (!m_trackingEnabled)
        return;
    setFocus();
    setMouseTracking(true);
}

void PrlTrackingMatrix::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    if (!m_trackingEnabled)
        return;
    int row = -1, column = -1;
    PrlTrackingCell* cell = nullptr;
    if (getRowColumnForPoint(event->position().toPoint(), &row, &column))
        cell = cellAtRow(row, column);
    else
        row = column = -1;
    if (cell == m_trackingCell)
        return;
    if (m_trackingCell) {
        m_trackingCell->mouseExited();
        displayTrackingCell();
    }
    m_trackingCell = cell;
    m_trackingCellRow = row;
    m_trackingCellCol = column;
    if (cell)
        cell->mouseEntered();
    displayTrackingCell();
    if (m_target)
        m_target->highlightedCellAtRow(row, column);
}

void PrlTrackingMatrix::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (!m_trackingEnabled)
        return;
    if (hasFocus())
        clearFocus();
    setMouseTracking(false);
    if (m_trackingCell) {
        m_trackingCell->mouseExited();
        displayTrackingCell();
    }
    m_trackingCell = nullptr;
    m_trackingCellRow = m_trackingCellCol = -1;
    if (m_target)
        m_target->highlightedCellAtRow(-1, -1);
}

void PrlTrackingMatrix::mouseReleaseEvent(QMouseEvent* event)
{
    int row = -1, column = -1;
    if (getRowColumnForPoint(event->position().toPoint(), &row, &column)) {
        if (PrlTrackingCell* cell = cellAtRow(row, column); cell && cell->isEnabled())
            cell->click();
    }
    QWidget::mouseReleaseEvent(event);
}
