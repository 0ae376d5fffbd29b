#pragma once
// A view that fills and frames its bounds with two colours, and a table that hands the delete,
// return and enter keys and its contextual menu to its delegate.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "platform/appframe/ItemViews.h"

#include <QMenu>

class PrlColorBoxView : public QWidget {
public:
    using QWidget::QWidget;
    // An invalid colour draws nothing of that kind; a change redraws the view.
    void setFillColor(QColor const& color);
    void setFrameColor(QColor const& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillColor;
    QColor m_frameColor;
};

class PrlTableView;

// Every call is optional: the defaults answer that the delegate does not take it.
class PrlTableViewDelegate {
public:
    virtual ~PrlTableViewDelegate() = default;
    virtual bool tableViewDeleteRows(PrlTableView& table) { return (void)table, false; }
    virtual bool tableViewReturnOrEnter(PrlTableView& table) { return (void)table, false; }
    // The menu for a contextual click on the cell; null: no menu.
    virtual QMenu* contextMenu(PrlTableView& table, int column, int row) { return (void)table, (void)column, (void)row, nullptr; }
};

class PrlTableView : public appframe::TableView {
    Q_OBJECT
public:
    using appframe::TableView::TableView;
    // Not retained. Row selection still asks the item-view delegate (shouldSelectItem).
    void setKeyDelegate(PrlTableViewDelegate* delegate) { m_keyDelegate = delegate; }
    // The table's own menu, shown for a contextual click outside every cell; not owned.
    void setMenu(QMenu* menu) { m_menu = menu; }
    QMenu* menu() const { return m_menu; }
    // The menu for a contextual click at the point (the viewport's coordinates), selecting as
    // the click does; null for none.
    QMenu* menuForPoint(QPoint point);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    PrlTableViewDelegate* m_keyDelegate = nullptr;
    QPointer<QMenu> m_menu;
};
