#pragma once
// Tables, outlines and the column browser over their data sources (DataSourceModels.h), with a
// delegate that prepares each cell before it is drawn, a double action, and an outline's
// expanded items kept under an autosave name.

#include <QColumnView>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

#include <functional>
#include <map>

#include "platform/appframe/DataSourceModels.h"
#include "platform/appframe/TargetAction.h"

namespace appframe {

class UserDefaults;

// A cell about to be drawn, as the delegate may change it: its text and picture, font and colour,
// or a drawing of its own in the cell's rectangle in place of the standard one.
struct Cell {
    QVariant objectValue;
    QString text;
    QImage image;
    QFont font;
    QColor textColor;
    QRect rect;
    bool highlighted = false;
    bool leaf = true;
    std::function<void(QPainter&, QRect const&)> draw;
};

// What tables and outlines tell their delegate; every call is optional. The item of a table is its
// row number.
class ItemViewDelegate {
public:
    virtual ~ItemViewDelegate() = default;
    virtual void willDisplayCell(Cell& cell, QString const& column, QVariant const& item)
    {
        (void)cell, (void)column, (void)item;
    }
    virtual bool shouldSelectItem(QVariant const& item)
    {
        (void)item;
        return true;
    }
    virtual void selectionDidChange() {}
    virtual void itemDidExpand(QVariant const& item) { (void)item; }
    virtual void itemDidCollapse(QVariant const& item) { (void)item; }
};

// Draws a view's cells through the will-display hook.
class CellPainter : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Hook = std::function<void(Cell&, QModelIndex const&)>;
    CellPainter(Hook hook, QObject* parent);
    void paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const override;
    // The cell as the hook leaves it.
    Cell cellFor(QStyleOptionViewItem const& option, QModelIndex const& index) const;

private:
    Hook m_hook;
};

// What tables and outlines share: the delegate, the double action, selection by delegate.
class ItemViewBehaviour : public TargetAction {
public:
    void setDelegate(ItemViewDelegate* delegate) { m_delegate = delegate; }  // not retained
    ItemViewDelegate* delegate() const { return m_delegate; }
    std::string const& doubleAction() const { return m_doubleAction; }
    void setDoubleAction(std::string action) { m_doubleAction = std::move(action); }

protected:
    void install(QAbstractItemView* view, std::function<QVariant(QModelIndex const&)> itemFor);
    // Puts the new model of the view in place of the old one.
    template <class Model>
    Model* adoptModel(QAbstractItemView* view, Model* old, Model* model, QList<TableColumn> const& columns);

private:
    ItemViewDelegate* m_delegate = nullptr;
    std::string m_doubleAction;
};

class TableView : public QTableView, public ItemViewBehaviour {
    Q_OBJECT
public:
    explicit TableView(QWidget* parent = nullptr);
    void setDataSource(TableDataSource* dataSource, QList<TableColumn> const& columns);
    TableDataSourceModel* dataSourceModel() const { return m_model; }
    void reloadData();
    int clickedRow() const { return m_clickedRow; }
    int selectedRow() const;  // -1: none
    QList<int> selectedRows() const;
    void selectRow(int row, bool extend = false);

protected:
    // Tab and Backtab, also out of an editor, go on to the next cell that can be edited (in a table
    // without one, to the next cell).
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    TableDataSourceModel* m_model = nullptr;
    int m_clickedRow = -1;
};

class OutlineView : public QTreeView, public ItemViewBehaviour {
    Q_OBJECT
public:
    explicit OutlineView(QWidget* parent = nullptr);
    void setDataSource(OutlineDataSource* dataSource, QList<TableColumn> const& columns);
    OutlineDataSourceModel* dataSourceModel() const { return m_model; }

    void reloadData();
    void reloadItem(QVariant const& item, bool reloadChildren = false);
    void expandItem(QVariant const& item, bool expandChildren = false);
    void collapseItem(QVariant const& item);
    bool isItemExpanded(QVariant const& item) const;
    // Rows are counted down the visible rows, as they are shown.
    int numberOfRows() const;
    QVariant itemAtRow(int row) const;
    int rowForItem(QVariant const& item) const;  // -1: not shown
    int levelForItem(QVariant const& item) const;
    int levelForRow(int row) const { return levelForItem(itemAtRow(row)); }
    // The row's rectangle across all columns, in the viewport; empty for a row not shown.
    QRect rectOfRow(int row) const;
    QVariantList selectedItems() const;
    void selectItem(QVariant const& item, bool extend = false);

    // Keeps the expanded items (their persistent objects) in the defaults under
    // "OutlineViewItems <name>" and expands them again now and after each reload.
    void setAutosaveName(QString const& name, UserDefaults* defaults = nullptr);

private:
    void saveExpanded();
    void restoreExpanded();
    QModelIndex visibleIndex(QVariant const& item) const;

    OutlineDataSourceModel* m_model = nullptr;
    QString m_autosaveName;
    UserDefaults* m_defaults = nullptr;
    bool m_restoring = false;
};

// How a browser cell is drawn: selected, and active when its column has the keyboard focus in the
// active window.
struct BrowserCellState {
    bool highlighted = false;
    bool active = false;
};

// The column browser's cell: the delegate sets its object value (shown by its description),
// whether it is a leaf (no column opens from it) and, where it draws the cell itself, the
// drawing (with its own branch arrow) and the row height.
struct BrowserCell {
    QVariant objectValue;
    bool leaf = false;
    std::function<void(QPainter&, QRect const&, BrowserCellState)> draw;
    int height = 0;  // 0: the standard height
};

class Browser;
class BrowserDelegate {
public:
    virtual ~BrowserDelegate() = default;
    virtual int numberOfRowsInColumn(Browser& browser, int column) = 0;
    virtual void willDisplayCell(Browser& browser, BrowserCell& cell, int row, int column) = 0;
    // The width a column takes when it opens or is read again; 0 leaves it as it is.
    virtual int widthOfColumn(Browser& browser, int column)
    {
        (void)browser, (void)column;
        return 0;
    }
};

// A browser of columns: column 0, then one column for each selected cell that is not a leaf. The
// delegate answers from the selection (selectedRowInColumn) as it stands when asked.
class Browser : public QColumnView, public TargetAction {
    Q_OBJECT
public:
    explicit Browser(QWidget* parent = nullptr);
    ~Browser() override;
    void setDelegate(BrowserDelegate* delegate);  // not retained
    std::string const& doubleAction() const { return m_doubleAction; }
    void setDoubleAction(std::string action) { m_doubleAction = std::move(action); }

    // Reads the column's rows and cells again; the columns after it close.
    void reloadColumn(int column);
    void loadColumnZero() { reloadColumn(0); }
    int selectedColumn() const;  // -1: none
    int selectedRowInColumn(int column) const;
    int lastColumn() const { return static_cast<int>(m_path.size()); }
    int widthOfColumn(int column) const;
    void setWidthOfColumn(int width, int column);
    // The object value of the selected cell of the column (the selected column's by default).
    QVariant selectedCellObject(int column = -1) const;
    bool selectRow(int row, int column);

protected:
    void currentChanged(QModelIndex const& current, QModelIndex const& previous) override;

private:
    class Model;
    class Painter;
    // Gives the open columns the widths their delegate asks for.
    void sizeColumns();

    Model* m_model;
    std::vector<int> m_path;  // the selected row of each column
    std::string m_doubleAction;
};

} // namespace appframe
