#pragma once
// Pop-up pickers that behave like menus but hold any content. PrlMenuWindow is a borderless panel
// that opens as a child window of another window, hanging below a view with its right edge on the
// view's right edge, kept inside the screen's available area. PrlTrackingMatrix is a grid of
// button cells that follows the pointer without a click: the cell under it is told the mouse
// entered, the previous one that it left, and the target learns which cell is highlighted.

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <vector>

class PrlMenuWindow : public QWidget {
    Q_OBJECT
public:
    // With a parent it comes to the front as the parent's child at once.
    explicit PrlMenuWindow(QSize size, QWidget* parentWindow = nullptr);

    // Records the parent; with one, places the panel below the view (when given), attaches it
    // to the parent and shows it in front.
    void setParentWindow(QWidget* parentWindow, QWidget* originView);
    QWidget* parentWindow() const { return m_parentWindow; }
    // Detaches from the parent and hides.
    void orderOut();
    // The frame below the view, clamped to the available area (the right and top limits win).
    static QRect placement(QSize size, QWidget const& view, QRect const& available);

private:
    QPointer<QWidget> m_parentWindow;
};

// A cell of the matrix, told when the pointer enters and leaves it; it looks highlighted between.
class PrlTrackingCell : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    virtual void mouseEntered() { setDown(true); }
    virtual void mouseExited() { setDown(false); }
};

// Told of the highlighted cell; −1, −1 when none.
class PrlTrackingMatrixTarget {
public:
    virtual ~PrlTrackingMatrixTarget() = default;
    virtual void highlightedCellAtRow(int row, int column) = 0;
};

class PrlTrackingMatrix : public QWidget {
    Q_OBJECT
public:
    PrlTrackingMatrix(int rows, int columns, QSize cellSize, QWidget* parent = nullptr);

    // Takes the cell (null leaves the place empty).
    void putCell(PrlTrackingCell* cell, int row, int column);
    PrlTrackingCell* cellAtRow(int row, int column) const;
    QRect cellFrameAtRow(int row, int column) const;
    // False when the point lies on no cell.
    bool getRowColumnForPoint(QPoint point, int* row, int* column) const;
    void setTarget(PrlTrackingMatrixTarget* target) { m_target = target; }

    void setTrackingEnabled(bool on);
    bool isTrackingEnabled() const { return m_trackingEnabled; }
    PrlTrackingCell* trackingCell() const { return m_trackingCell; }
    int trackingRow() const { return m_trackingCellRow; }
    int trackingColumn() const { return m_trackingCellCol; }
    void displayTrackingCell();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int const m_rows, m_columns;
    QSize const m_cellSize;
    std::vector<PrlTrackingCell*> m_cells;
    PrlTrackingMatrixTarget* m_target = nullptr;
    QPointer<PrlTrackingCell> m_trackingCell;
    int m_trackingCellRow = -1;
    int m_trackingCellCol = -1;
    bool m_trackingEnabled = false;
};
