/*
 * Puts table, outline and column views over application data sources, and lets a delegate adjust
 * cells before they are drawn. Tables and outlines share install(), which sets up the cell hook
 * and the click actions, and adoptModel(), which swaps models when a data source is set. The
 * outline also writes its expanded items to the defaults and expands them again after a reload.
 * The browser builds its tree lazily from delegate answers. Its state is m_path, the selected row
 * of each column: it has to be current before the delegate or the base view asks about a column.
 */
#include "platform/appframe/ItemViews.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>

#include "platform/appframe/Application.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/Values.h"

namespace appframe {

// Cells --------------------------------------------------------------------------------------

CellPainter::CellPainter(Hook hook, QObject* parent) : QStyledItemDelegate(parent), m_hook(std::move(hook)) {}

// Fills the cell from the model and the style option first and runs the hook last, so the hook
// sees the standard values and can replace them.
Cell CellPainter::cellFor(QStyleOptionViewItem const& option, QModelIndex const& index) const
{
    Cell cell;
    cell.objectValue = index.data(ObjectValueRole);
    cell.text = index.data(Qt::DisplayRole).toString();
    cell.image = qvariant_cast<QImage>(index.data(Qt::DecorationRole));
    cell.font = option.font;
    cell.textColor = option.palette.color(QPalette::Text);
    cell.rect = option.rect;
    cell.highlighted = option.state.testFlag(QStyle::State_Selected);
    cell.leaf = !index.model()->hasChildren(index);
    if (m_hook)
        m_hook(cell, index);
    return cell;
}

// The hook runs on each paint. For standard drawing only text, font, text colour and image are
// taken back from the cell; changes the hook makes to the object value, rectangle, highlight or
// leaf flag have no effect here.
void CellPainter::paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const
{
    Cell const cell = cellFor(option, index);
    if (cell.draw) {
        // The clip keeps custom drawing inside its own cell, and save and restore keep its pen,
        // clip or transform from reaching the cells painted next.
        painter->save();
        painter->setClipRect(option.rect);
        cell.draw(*painter, option.rect);
        painter->restore();
        return;
    }
    QStyleOptionViewItem shown = option;
    // This refills the text, font and icon from the model, so it has to come before the
    // assignments below or it would undo the hook's changes.
    initStyleOption(&shown, index);
    shown.text = cell.text;
    shown.font = cell.font;
    shown.palette.setColor(QPalette::Text, cell.textColor);
    if (!cell.image.isNull()) {
        // The style draws the icon and reserves room for it only when this flag is set, which a
        // model without a decoration leaves off.
        shown.features |= QStyleOptionViewItem::HasDecoration;
        shown.icon = QIcon(QPixmap::fromImage(cell.image));
        shown.decorationSize = cell.image.size();
    }
    QStyle* const style = shown.widget ? shown.widget->style() : nullptr;
    if (style)
        style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, shown.widget);
}

// Shared behaviour ---------------------------------------------------------------------------

void ItemViewBehaviour::install(QAbstractItemView* view, std::function<QVariant(QModelIndex const&)> itemFor)
{
    // The delegate is given the column's identifier, not its number, so its code does not depend
    // on the order in which the columns were listed.
    auto const columnOf = [view](QModelIndex const& index) {
        return view->model()->headerData(index.column(), Qt::Horizontal, ColumnIdentifierRole).toString();
    };
    // The view owns the painter. The hook reads m_delegate at each drawing, so a delegate set,
    // changed or cleared later takes effect without another install.
    view->setItemDelegate(new CellPainter(
        [this, itemFor, columnOf](Cell& cell, QModelIndex const& index) {
            if (m_delegate)
                m_delegate->willDisplayCell(cell, columnOf(index), itemFor(index));
        },
        view));
    QObject::connect(view, &QAbstractItemView::doubleClicked, view, [this, view](QModelIndex const&) {
        if (!m_doubleAction.empty())
            Application::shared().sendAction(m_doubleAction, target(), view);
    });
    QObject::connect(view, &QAbstractItemView::clicked, view, [this, view](QModelIndex const&) { sendAction(view); });
}

// The template's body is in this source file, so its callers have to be here too, as the two
// setDataSource methods are. The view gets the new model before the old one goes, so it does not
// point at a deleted model.
template <class Model>
Model* ItemViewBehaviour::adoptModel(QAbstractItemView* view, Model* old, Model* model, QList<TableColumn> const& columns)
{
    model->setColumns(columns);
    view->setModel(model);
    if (old && old->isCommitting()) {
        // The old model's edit is still on its way back through the delegate.
        old->detachDataSource();
        // Deletion waits for the event loop, because methods of the old model are still on the
        // call stack and would return into a destroyed object.
        old->deleteLater();
    } else {
        // No commit is running, so the old model can go at once; on the first call old is null and
        // delete does nothing.
        delete old;
    }
    // setModel gives the view a new selection model, so this connection has to be made after it
    // and again for each adopted model; one made earlier would watch the replaced selection.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view, [this] {
        if (m_delegate)
            m_delegate->selectionDidChange();
    });
    return model;
}

// Tables -------------------------------------------------------------------------------------

TableView::TableView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(SelectRows);
    verticalHeader()->hide();
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    install(this, [](QModelIndex const& index) { return QVariant(index.row()); });
    // A press comes before the click or double click it belongs to, so clickedRow() is already up
    // to date when an action is sent.
    connect(this, &QAbstractItemView::pressed, this, [this](QModelIndex const& index) { m_clickedRow = index.row(); });
}

void TableView::setDataSource(TableDataSource* dataSource, QList<TableColumn> const& columns)
{
    m_model = adoptModel(this, m_model, new TableDataSourceModel(dataSource, this), columns);
}

void TableView::reloadData()
{
    if (m_model)
        m_model->reloadData();
}

int TableView::selectedRow() const
{
    QList<int> const rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

// Lists the rows in ascending order. The selection model gives no order by row, so without the
// sort selectedRow() could return a row other than the topmost one.
QList<int> TableView::selectedRows() const
{
    QList<int> rows;
    if (selectionModel())
        for (QModelIndex const& index : selectionModel()->selectedRows())
            rows << index.row();
    std::ranges::sort(rows);
    return rows;
}

// Ignores a row out of range or one the delegate refuses, leaving the selection as it was. With
// extend the row joins the selection, otherwise it replaces it. The current index does not move.
void TableView::selectRow(int row, bool extend)
{
    if (!m_model || row < 0 || row >= m_model->rowCount() || (delegate() && !delegate()->shouldSelectItem(row)))
        return;
    auto const flags = (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
    selectionModel()->select(m_model->index(row, 0), flags);
}

QModelIndex TableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // With no model, rows or columns, cells is 0 and the base class handles the key, so the modulo
    // below never divides by zero.
    int const columns = m_model ? m_model->columnCount() : 0, cells = m_model ? m_model->rowCount() * columns : 0;
    if ((action != MoveNext && action != MovePrevious) || cells == 0)
        return QTableView::moveCursor(action, modifiers);
    // Row by row, around the end, to the next shown cell that can be edited.
    QModelIndex const from = currentIndex();
    // Cells are numbered row by row: with 3 columns, row 1, column 2 is 5. With no current cell,
    // the start is chosen so that the first step lands on cell 0 going forward or on the last cell
    // going back.
    int at = from.isValid() ? from.row() * columns + from.column() : (action == MoveNext ? -1 : 0);
    for (int tried = 0; tried < cells; ++tried) {
        // Going back adds cells - 1 instead of subtracting 1, which keeps the value from turning
        // negative. With 6 cells, next from 5 gives 6 % 6 = 0, and previous from 0 gives 5 % 6 =
        // 5.
        at = (at + (action == MoveNext ? 1 : cells - 1)) % cells;
        QModelIndex const cell = m_model->index(at / columns, at % columns);
        // The loop makes one full round, so a starting cell that is the only editable one is tried
        // last and returned. If none qualifies, the base class moves instead.
        if (cell.flags().testFlag(Qt::ItemIsEditable) && !isRowHidden(cell.row()) && !isColumnHidden(cell.column()))
            return cell;
    }
    return QTableView::moveCursor(action, modifiers);
}

// Outlines -----------------------------------------------------------------------------------

namespace {

QString expandedKey(QString const& name)
{
    return QStringLiteral("OutlineViewItems ") + name;
}

} // namespace

OutlineView::OutlineView(QWidget* parent) : QTreeView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setUniformRowHeights(true);
    install(this, [this](QModelIndex const& index) { return m_model ? m_model->itemForIndex(index) : QVariant(); });
    // The delegate is told before the state is saved, and programmatic expansion through expand()
    // arrives here as well as the user's own.
    connect(this, &QTreeView::expanded, this, [this](QModelIndex const& index) {
        if (delegate())
            delegate()->itemDidExpand(m_model->itemForIndex(index));
        saveExpanded();
    });
    connect(this, &QTreeView::collapsed, this, [this](QModelIndex const& index) {
        if (delegate())
            delegate()->itemDidCollapse(m_model->itemForIndex(index));
        saveExpanded();
    });
}

// The expanded state belongs to the view's indexes, which the new model replaces, so it is read
// back from the defaults afterwards. Without an autosave name nothing is restored.
void OutlineView::setDataSource(OutlineDataSource* dataSource, QList<TableColumn> const& columns)
{
    m_model = adoptModel(this, m_model, new OutlineDataSourceModel(dataSource, this), columns);
    restoreExpanded();
}

void OutlineView::reloadData()
{
    if (!m_model)
        return;
    m_model->reloadData();
    restoreExpanded();
}

void OutlineView::reloadItem(QVariant const& item, bool reloadChildren)
{
    if (m_model)
        m_model->reloadItem(item, reloadChildren);
}

// An item can stand at several places in the tree. This gives the first place whose ancestors are
// all expanded, or an invalid index when each place is under a collapsed parent; a top-level item
// has no ancestors and counts as shown.
QModelIndex OutlineView::visibleIndex(QVariant const& item) const
{
    if (!m_model)
        return {};
    for (QModelIndex const& index : m_model->indexesForItem(item)) {
        bool shown = true;
        for (QModelIndex parent = index.parent(); parent.isValid() && shown; parent = parent.parent())
            shown = isExpanded(parent);
        if (shown)
            return index;
    }
    return {};
}

// Expands the item at each place where it occurs, also under collapsed parents, where it shows
// once they are opened.
void OutlineView::expandItem(QVariant const& item, bool expandChildren)
{
    if (!m_model)
        return;
    for (QModelIndex const& index : m_model->indexesForItem(item))
        expandChildren ? expandRecursively(index) : expand(index);
}

void OutlineView::collapseItem(QVariant const& item)
{
    if (m_model)
        for (QModelIndex const& index : m_model->indexesForItem(item))
            collapse(index);
}

bool OutlineView::isItemExpanded(QVariant const& item) const
{
    if (!m_model)
        return false;
    QModelIndexList const places = m_model->indexesForItem(item);
    return std::ranges::any_of(places, [this](QModelIndex const& index) { return isExpanded(index); });
}

// Walks down the visible rows one by one, so the cost grows with the number of rows shown;
// itemAtRow and rowForItem count in the same way.
int OutlineView::numberOfRows() const
{
    int rows = 0;
    for (QModelIndex index = m_model ? m_model->index(0, 0) : QModelIndex(); index.isValid(); index = indexBelow(index))
        ++rows;
    return rows;
}

QVariant OutlineView::itemAtRow(int row) const
{
    QModelIndex index = m_model && row >= 0 ? m_model->index(0, 0) : QModelIndex();
    for (int at = 0; index.isValid() && at < row; ++at)
        index = indexBelow(index);
    return m_model ? m_model->itemForIndex(index) : QVariant();
}

int OutlineView::rowForItem(QVariant const& item) const
{
    QModelIndex const wanted = visibleIndex(item);
    if (!wanted.isValid())
        return -1;
    int row = 0;
    // The index and the counter advance together, so row is the number of visible rows above the
    // index when the match is found.
    for (QModelIndex index = m_model->index(0, 0); index.isValid(); index = indexBelow(index), ++row)
        if (index == wanted)
            return row;
    return -1;
}

// Counts the ancestors of the item's first place: 0 for a top-level item, 2 for a grandchild of
// one, -1 for an item the model has no index for. The item need not be visible.
int OutlineView::levelForItem(QVariant const& item) const
{
    QModelIndexList const places = m_model ? m_model->indexesForItem(item) : QModelIndexList();
    if (places.isEmpty())
        return -1;
    int level = 0;
    for (QModelIndex parent = places.first().parent(); parent.isValid(); parent = parent.parent())
        ++level;
    return level;
}

QRect OutlineView::rectOfRow(int row) const
{
    QModelIndex const index = visibleIndex(itemAtRow(row));
    // A negative row is refused here as well, since itemAtRow still asks the model about an
    // invalid index in that case.
    if (!index.isValid() || row < 0)
        return {};
    QRect rect = visualRect(index);
    // Column 0 is already in the rectangle, so the union starts at 1.
    for (int column = 1; column < m_model->columnCount(); ++column)
        rect |= visualRect(index.siblingAtColumn(column));
    return rect;
}

QVariantList OutlineView::selectedItems() const
{
    QVariantList items;
    if (m_model && selectionModel())
        for (QModelIndex const& index : selectionModel()->selectedRows())
            items << m_model->itemForIndex(index);
    return items;
}

// Does nothing for an item under a collapsed parent or one the delegate refuses; ancestors are not
// opened to reach it.
void OutlineView::selectItem(QVariant const& item, bool extend)
{
    QModelIndex const index = visibleIndex(item);
    if (!index.isValid() || (delegate() && !delegate()->shouldSelectItem(item)))
        return;
    auto const flags = (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
    selectionModel()->select(index, flags);
}

// May be called before or after setDataSource: restoreExpanded returns early until both name and
// data source are there, and whichever comes second triggers the restore. The defaults object is
// kept as a plain pointer, so it has to outlive its use here.
void OutlineView::setAutosaveName(QString const& name, UserDefaults* defaults)
{
    m_autosaveName = name;
    m_defaults = defaults ? defaults : &UserDefaults::standard();
    restoreExpanded();
}

void OutlineView::saveExpanded()
{
    // The m_restoring test matters most: each expansion during a restore comes back here, and
    // saving then would overwrite the stored list with only the items opened so far.
    if (m_restoring || m_autosaveName.isEmpty() || !m_defaults || !m_model || !m_model->dataSource())
        return;
    QVariantList objects;
    std::function<void(QModelIndex const&)> walk = [&](QModelIndex const& parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            QModelIndex const index = m_model->index(row, 0, parent);
            // A collapsed node is neither saved nor entered, so the list holds just the expanded
            // items reachable through expanded parents.
            if (!isExpanded(index))
                continue;
            QVariant const object = m_model->dataSource()->persistentObjectForItem(m_model->itemForIndex(index));
            // An item without a persistent object is left out, but its children are still visited.
            // An item expanded at two places is stored once.
            if (object.isValid() && !objects.contains(object))
                objects << object;
            // Parents are added before their children, so restoring opens the tree from the top
            // down.
            walk(index);
        }
    };
    walk({});
    m_defaults->setObject(expandedKey(m_autosaveName), objects);
}

void OutlineView::restoreExpanded()
{
    if (m_autosaveName.isEmpty() || !m_defaults || !m_model || !m_model->dataSource())
        return;
    m_restoring = true;
    for (QVariant const& object : m_defaults->object(expandedKey(m_autosaveName)).toList()) {
        QVariant const item = m_model->dataSource()->itemForPersistentObject(object);
        // A stored object the data source no longer knows is passed over, and the rest are still
        // expanded.
        if (item.isValid())
            expandItem(item);
    }
    m_restoring = false;
}

// The column browser --------------------------------------------------------------------------

// One node for each cell of the columns opened so far; the children of a node are the next
// column's cells, asked of the delegate while that node is the selected one.
class Browser::Model : public QAbstractItemModel {
public:
    // Nodes are held by unique_ptr because model indexes carry their addresses: the vector may
    // grow without moving a node. An index is valid only until its parent node is reloaded.
    struct Node {
        Node* parent = nullptr;
        int row = 0;
        int column = -1;  // the root's children form column 0
        bool loaded = false;
        // Empty until the cell is first needed, then kept for the life of the node.
        std::optional<BrowserCell> cell;
        std::vector<std::unique_ptr<Node>> children;
    };

    explicit Model(Browser& browser) : QAbstractItemModel(&browser), m_browser(browser) {}

    BrowserDelegate* delegate = nullptr;

    Node* nodeFor(QModelIndex const& index) const
    {
        return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&m_root);
    }
    QModelIndex indexFor(Node const* node) const
    {
        return node == &m_root || !node ? QModelIndex() : createIndex(node->row, 0, const_cast<Node*>(node));
    }
    // The node whose children form the column: the root for 0, else the selected cell of the
    // column before; null when that column has no selection.
    Node* parentOfColumn(int column) const
    {
        Node* node = const_cast<Node*>(&m_root);
        for (int at = 0; at < column; ++at) {
            int const row = at < static_cast<int>(m_browser.m_path.size()) ? m_browser.m_path[at] : -1;
            if (row < 0 || row >= static_cast<int>(node->children.size()))
                return nullptr;
            node = node->children[row].get();
        }
        return node;
    }
    // Creates the children on first demand, without insert signals, since no view has been told
    // another count yet. Without a delegate the node stays unloaded, so it can be filled once
    // there is one.
    void load(Node* node) const
    {
        if (node->loaded || !delegate)
            return;
        // Set before the delegate is asked, so a delegate that calls back into the browser does
        // not start the same load again.
        node->loaded = true;
        int const count = std::max(0, delegate->numberOfRowsInColumn(m_browser, node->column + 1));
        for (int row = 0; row < count; ++row) {
            auto child = std::make_unique<Node>();
            child->parent = node;
            child->row = row;
            child->column = node->column + 1;
            node->children.push_back(std::move(child));
        }
    }
    // Asks the delegate once per node and returns the stored cell from then on; only replacing the
    // node, by reloading its column, asks again. The reference lasts as long as the node.
    BrowserCell const& cellOf(Node* node) const
    {
        if (!node->cell) {
            // The cell exists before the delegate runs, so a nested request for it returns the
            // unfinished cell instead of recursing.
            node->cell.emplace();
            if (delegate)
                delegate->willDisplayCell(m_browser, *node->cell, node->row, node->column);
        }
        return *node->cell;
    }
    void reload(Node* node)
    {
        QModelIndex const parent = indexFor(node);
        // The loaded flag stays true during the removal, so a view that asks for the row count
        // then gets 0 and does not trigger a load. Clearing the children also frees all nodes
        // below them.
        if (!node->children.empty()) {
            beginRemoveRows(parent, 0, static_cast<int>(node->children.size()) - 1);
            node->children.clear();
            endRemoveRows();
        }
        node->loaded = false;
        // The delegate is asked for the count here and again inside load(). Both answers have to
        // agree, or the rows announced to the views would differ from the rows created.
        int const count = delegate ? std::max(0, delegate->numberOfRowsInColumn(m_browser, node->column + 1)) : 0;
        if (count == 0) {
            node->loaded = true;
            return;
        }
        beginInsertRows(parent, 0, count - 1);
        load(node);
        endInsertRows();
    }

    QModelIndex index(int row, int column, QModelIndex const& parent) const override
    {
        Node* const node = nodeFor(parent);
        if (column != 0 || row < 0)
            return {};
        load(node);
        return row < static_cast<int>(node->children.size()) ? createIndex(row, 0, node->children[row].get()) : QModelIndex();
    }
    QModelIndex parent(QModelIndex const& child) const override
    {
        return child.isValid() ? indexFor(nodeFor(child)->parent) : QModelIndex();
    }
    int rowCount(QModelIndex const& parent) const override
    {
        Node* const node = nodeFor(parent);
        // Only the selected cell opens a column: the delegate answers for the selection.
        if (node != &m_root && (cellOf(node).leaf || parentOfColumn(node->column + 1) != node))
            return 0;
        load(node);
        return static_cast<int>(node->children.size());
    }
    int columnCount(QModelIndex const&) const override { return 1; }
    // A cell that is not a leaf reports children even while it is unselected and rowCount gives 0,
    // so it can be shown as opening a column before its rows are known.
    bool hasChildren(QModelIndex const& parent) const override
    {
        Node* const node = nodeFor(parent);
        return node == &m_root ? rowCount(parent) > 0 : !cellOf(node).leaf;
    }
    QVariant data(QModelIndex const& index, int role) const override
    {
        if (!index.isValid())
            return {};
        BrowserCell const& cell = cellOf(nodeFor(index));
        if (role == Qt::DisplayRole)
            return description(cell.objectValue);
        if (role == ObjectValueRole)
            return cell.objectValue;
        return {};
    }
    BrowserCell const& cellAt(QModelIndex const& index) const { return cellOf(nodeFor(index)); }

private:
    Browser& m_browser;
    Node m_root;
};

// Draws the cells that bring their own drawing, the rest as the column view does.
class Browser::Painter : public QStyledItemDelegate {
public:
    Painter(Browser& browser) : QStyledItemDelegate(&browser), m_browser(browser) {}

    void paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const override
    {
        BrowserCell const& cell = m_browser.m_model->cellAt(index);
        if (!cell.draw) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        BrowserCellState state;
        state.highlighted = option.state.testFlag(QStyle::State_Selected);
        // A selected cell in a column without the focus, or in an inactive window, is highlighted
        // but not active.
        state.active = state.highlighted && option.state.testFlag(QStyle::State_HasFocus) &&
                       option.state.testFlag(QStyle::State_Active);
        painter->save();
        painter->setClipRect(option.rect);
        cell.draw(*painter, option.rect, state);
        painter->restore();
    }
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (int const height = m_browser.m_model->cellAt(index).height; height > 0)
            size.setHeight(height);
        return size;
    }

private:
    Browser& m_browser;
};

// m_model is declared before m_path and so is initialised first: the Model constructor may keep
// the reference to the browser but must not read the path.
Browser::Browser(QWidget* parent) : QColumnView(parent), m_model(new Model(*this))
{
    setModel(m_model);
    setItemDelegate(new Painter(*this));
    connect(this, &QAbstractItemView::doubleClicked, this, [this](QModelIndex const&) {
        if (!m_doubleAction.empty())
            Application::shared().sendAction(m_doubleAction, target(), this);
    });
    connect(this, &QAbstractItemView::clicked, this, [this](QModelIndex const&) { sendAction(this); });
}

// The model and the painter are QObject children of the browser, and the base class destructor
// deletes them.
Browser::~Browser() = default;

void Browser::setDelegate(BrowserDelegate* delegate)
{
    m_model->delegate = delegate;
    // The old path is cleared first, so the new delegate is not asked about a selection made under
    // the previous one.
    m_path.clear();
    reloadColumn(0);
}

void Browser::reloadColumn(int column)
{
    Model::Node* const parent = m_model->parentOfColumn(column);
    if (!parent)
        return;
    // The path is cut before the reload, so the delegate finds no selection in this column or
    // later ones. Reloading column 1 with a path of {3, 1, 4} leaves {3}, which still leads to the
    // column's parent.
    if (static_cast<int>(m_path.size()) > column)
        m_path.resize(column);
    m_model->reload(parent);
    sizeColumns();
}

void Browser::sizeColumns()
{
    if (!m_model->delegate)
        return;
    QList<int> widths = columnWidths();
    for (int column = 0; column < widths.size(); ++column)
        if (int const width = m_model->delegate->widthOfColumn(*this, column); width > 0)
            widths[column] = width;
    // The column that opens from the selection may not be made yet: its width is set ahead.
    for (int column = static_cast<int>(widths.size()); column <= lastColumn(); ++column) {
        int const width = m_model->delegate->widthOfColumn(*this, column);
        // A width's place in the list is its column number, so a column without a width of its own
        // ends the list; skipping it would give later widths to the wrong columns.
        if (width <= 0)
            break;
        widths.append(width);
    }
    // Qt keeps widths beyond the existing columns and applies them when those columns are created.
    setColumnWidths(widths);
}

int Browser::widthOfColumn(int column) const
{
    QList<int> const widths = columnWidths();
    return column >= 0 && column < widths.size() ? widths[column] : 0;
}

void Browser::setWidthOfColumn(int width, int column)
{
    QList<int> widths = columnWidths();
    if (column < 0 || column >= widths.size() || width <= 0)
        return;
    widths[column] = width;
    setColumnWidths(widths);
}

int Browser::selectedColumn() const
{
    return static_cast<int>(m_path.size()) - 1;
}

int Browser::selectedRowInColumn(int column) const
{
    return column >= 0 && column < static_cast<int>(m_path.size()) ? m_path[column] : -1;
}

QVariant Browser::selectedCellObject(int column) const
{
    // With no selection the column stays -1, selectedRowInColumn then gives -1, and the result is
    // an invalid QVariant.
    if (column < 0)
        column = selectedColumn();
    Model::Node* const parent = m_model->parentOfColumn(column);
    int const row = selectedRowInColumn(column);
    if (!parent || row < 0 || row >= static_cast<int>(parent->children.size()))
        return {};
    return m_model->cellOf(parent->children[row].get()).objectValue;
}

// Fails when the column before has no selection or the row is out of range; rowCount loads the
// column's rows if needed. The path is not touched here: setCurrentIndex leads to currentChanged,
// which rebuilds it.
bool Browser::selectRow(int row, int column)
{
    Model::Node* const parent = m_model->parentOfColumn(column);
    if (!parent || row < 0 || row >= m_model->rowCount(m_model->indexFor(parent)))
        return false;
    setCurrentIndex(m_model->index(row, 0, m_model->indexFor(parent)));
    return true;
}

void Browser::currentChanged(QModelIndex const& current, QModelIndex const& previous)
{
    // The path is rebuilt from the current cell upwards, each row inserted at the front: row 4
    // under row 1 gives {4}, then {1, 4}. It has to be ready before the base call, which opens the
    // next column and asks rowCount, where only the selected node reports rows.
    m_path.clear();
    for (QModelIndex index = current; index.isValid(); index = index.parent())
        m_path.insert(m_path.begin(), index.row());
    if (current.isValid()) {
        Model::Node* const node = m_model->nodeFor(current);
        // A node not loaded yet needs no reload, as its rows are read when the column opens.
        if (!m_model->cellOf(node).leaf && node->loaded)
            m_model->reload(node);  // the column that opens is read afresh for this selection
    }
    QColumnView::currentChanged(current, previous);
    sizeColumns();
}

} // namespace appframe
