/*
 * Presents data sources to Qt's item views: a flat table that keeps a row count, and an outline
 * that keeps a tree of nodes read level by level as the views ask. Values are fetched from the
 * source on each request, while structure changes reach the views only through the reload methods.
 * Edits run inside commit, which holds back reloads asked for meanwhile so that the edited index
 * stays good until its change is announced. Both models answer with nothing once the source is
 * detached.
 */
#include "platform/appframe/DataSourceModels.h"

#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPixmap>

#include <algorithm>
#include <utility>

#include "platform/appframe/Values.h"

Q_LOGGING_CATEGORY(lcDataSource, "parlane.appframe.datasource")

namespace appframe {

namespace {

// Children a data source may claim for one item; a larger count is a wrong answer.
constexpr int childLimit = 1 << 20;

// The limit is 1048576. A negative or larger count becomes 0, which keeps a wrong answer from
// driving a huge reserve or loop in readChildren.
int checkedCount(int count, QVariant const& item)
{
    if (count >= 0 && count <= childLimit)
        return count;
    qCWarning(lcDataSource) << "data source gave" << count << "children for" << description(item) << "- taken as none";
    return 0;
}

QStringList pasteboardMimeTypes()
{
    return {QStringLiteral("text/plain"), QStringLiteral("text/uri-list"), QStringLiteral("application/x-parlane-*")};
}

} // namespace

// Columns -------------------------------------------------------------------------------------

int DataSourceColumns::columnWithIdentifier(QString const& identifier) const
{
    for (int column = 0; column < m_columns.size(); ++column)
        if (m_columns[column].identifier == identifier)
            return column;
    return -1;
}

bool DataSourceColumns::isEditable(int column) const
{
    return column >= 0 && column < m_columns.size() && m_columns[column].editable;
}

QString DataSourceColumns::identifierAt(int column) const
{
    // Without columns the models still report one column, and the data source is then asked with
    // this empty identifier.
    return column >= 0 && column < m_columns.size() ? m_columns[column].identifier : QString();
}

QVariant DataSourceColumns::header(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[section].title;
    if (role == ColumnIdentifierRole)
        return m_columns[section].identifier;
    return {};
}

QVariant DataSourceColumns::valueForRole(QVariant const& value, int role)
{
    // A picture goes out as the decoration and has no display text, since its description would
    // otherwise be drawn beside it. Other values do the reverse.
    bool const picture = value.metaType() == QMetaType::fromType<QImage>() ||
                         value.metaType() == QMetaType::fromType<QPixmap>() || value.metaType() == QMetaType::fromType<QIcon>();
    switch (role) {
    case ObjectValueRole:
        return value;
    case Qt::DisplayRole:
        return picture || !value.isValid() ? QVariant() : QVariant(description(value));
    case Qt::DecorationRole:
        return picture ? value : QVariant();
    default:
        return {};
    }
}

// Edits --------------------------------------------------------------------------------------

bool EditCommits::deferredWhileCommitting(std::function<void()> reload)
{
    // True tells the caller to return at once: its work is queued and runs when the outermost
    // commit ends. Outside an edit nothing is queued and the caller goes on.
    if (!isCommitting())
        return false;
    m_deferred.push_back(std::move(reload));
    return true;
}

bool EditCommits::commit(std::function<bool()> const& edit, std::function<void()> const& taken)
{
    // A counter and not a flag, as an edit may lead to another. If the source calls reloadData
    // inside edit, the order is: edit returns, taken announces the change, then the reload runs.
    // Running the reload first could remove the very row that taken is about to name.
    ++m_depth;
    bool const took = edit();
    --m_depth;
    if (took)
        taken();
    // Waiting reloads run even when the edit was refused. The queue is emptied before the first
    // one runs, so a commit started by a reload begins with a queue of its own and does not run
    // these again.
    if (!isCommitting())  // else the outer edit runs what waits
        for (std::function<void()> const& reload : std::exchange(m_deferred, {}))
            reload();
    return took;
}

// Tables --------------------------------------------------------------------------------------

TableDataSourceModel::TableDataSourceModel(TableDataSource* dataSource, QObject* parent)
    : QAbstractTableModel(parent), m_dataSource(dataSource)
{
    // The count is kept rather than asked for each time, because Qt's views need it to stay the
    // same until rows are announced as inserted or removed.
    m_rows = m_dataSource ? checkedCount(m_dataSource->numberOfRows(), {}) : 0;
}

void TableDataSourceModel::detachDataSource()
{
    // The rows stay counted and no signal goes out, but their data is now empty. A later
    // reloadData takes them away.
    m_dataSource = nullptr;
    dropDeferredReloads();
}

void TableDataSourceModel::reloadData()
{
    if (deferredWhileCommitting([this] { reloadData(); }))
        return;
    int const rows = m_dataSource ? checkedCount(m_dataSource->numberOfRows(), {}) : 0;
    // The difference in count is taken at the end: from 5 rows to 3, rows 3 and 4 are removed;
    // from 3 to 5, they are inserted. The views keep selection and scrolling by position, and
    // dataChanged then makes them read the remaining rows again.
    if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    } else if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

void TableDataSourceModel::reloadRow(int row)
{
    if (deferredWhileCommitting([this, row] { reloadRow(row); }))
        return;
    if (row >= 0 && row < m_rows)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TableDataSourceModel::rowCount(QModelIndex const& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TableDataSourceModel::columnCount(QModelIndex const& parent) const
{
    return parent.isValid() ? 0 : std::max<int>(1, m_columns.size());
}

QVariant TableDataSourceModel::data(QModelIndex const& index, int role) const
{
    if (!m_dataSource || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    // A table has no item objects, so the row number stands for the item.
    if (role == ItemRole)
        return index.row();
    return valueForRole(m_dataSource->objectValueForTableColumn(identifierAt(index.column()), index.row()), role);
}

bool TableDataSourceModel::setData(QModelIndex const& index, QVariant const& value, int role)
{
    if (!m_dataSource || role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    return commit([&] { return m_dataSource->setObjectValue(value, identifierAt(index.column()), index.row()); },
                  [&] {
                      // The edit may have detached the source, so it is checked again before the
                      // change is announced.
                      if (m_dataSource)
                          emit dataChanged(index, index);
                  });
}

QVariant TableDataSourceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return header(section, orientation, role);
}

Qt::ItemFlags TableDataSourceModel::flags(QModelIndex const& index) const
{
    Qt::ItemFlags const base = QAbstractTableModel::flags(index);
    // The invalid index is the table itself. Only it takes drops, so rows can be dropped between
    // but not onto.
    if (!index.isValid())
        return base | Qt::ItemIsDropEnabled;
    return base | Qt::ItemIsDragEnabled | (isEditable(index.column()) ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

QStringList TableDataSourceModel::mimeTypes() const
{
    return pasteboardMimeTypes();
}

QMimeData* TableDataSourceModel::mimeData(QModelIndexList const& indexes) const
{
    // A selected row brings one index per column, so each row is taken once. The source gets them
    // in ascending order, whatever the order of selection.
    QList<int> rows;
    for (QModelIndex const& index : indexes)
        if (!rows.contains(index.row()))
            rows << index.row();
    std::ranges::sort(rows);
    Pasteboard pasteboard;
    // A null result makes the view give up the drag. Otherwise the mime data passes to the caller,
    // which owns it.
    if (!m_dataSource || rows.isEmpty() || !m_dataSource->writeRows(rows, pasteboard))
        return nullptr;
    return pasteboard.contents().release();
}

int TableDataSourceModel::dropRow(int row, QModelIndex const& parent) const
{
    if (parent.isValid())
        return parent.row();  // onto a row: above it
    // Qt gives -1 for the space below the rows, which becomes the end. In a table of 5 rows, -1
    // gives 5, a drop on row 2 gives 2, and a drop after the last gives 5.
    return row < 0 || row > m_rows ? m_rows : row;
}

bool TableDataSourceModel::canDropMimeData(QMimeData const* data, Qt::DropAction, int row, int, QModelIndex const& parent) const
{
    return m_dataSource && data && m_dataSource->validateDrop(Pasteboard(data), dropRow(row, parent)) != DragOperation::None;
}

bool TableDataSourceModel::dropMimeData(QMimeData const* data, Qt::DropAction, int row, int, QModelIndex const& parent)
{
    // The model inserts no rows itself; they show once the data source has asked for a reload.
    return m_dataSource && data && m_dataSource->acceptDrop(Pasteboard(data), dropRow(row, parent));
}

// Outlines ------------------------------------------------------------------------------------

struct OutlineDataSourceModel::Node {
    // Invalid in the root node, so the data source is asked for the top level with an invalid
    // item.
    QVariant item;
    Node* parent = nullptr;
    // The position in the parent's children. indexForNode builds indexes from it, so renumber must
    // follow each insertion, removal or move.
    int row = 0;
    bool loaded = false;
    // Kept from the node's creation, so that forget looks under the same key that remember used.
    std::size_t hash = 0;
    // Held by pointer because model indexes carry the node's address, which must not change when
    // the vector grows or is reordered.
    std::vector<std::unique_ptr<Node>> children;

    void renumber()
    {
        for (std::size_t at = 0; at < children.size(); ++at)
            children[at]->row = static_cast<int>(at);
    }
};

// Nothing is asked of the source here; the top level is read when a view first needs it.
OutlineDataSourceModel::OutlineDataSourceModel(OutlineDataSource* dataSource, QObject* parent)
    : QAbstractItemModel(parent), m_dataSource(dataSource), m_root(std::make_unique<Node>())
{
}

// Defined here, where Node is complete, as the unique_ptr to the root needs that to delete it.
OutlineDataSourceModel::~OutlineDataSourceModel() = default;

std::size_t OutlineDataSourceModel::hashOf(QVariant const& item)
{
    // An item that converts to ItemIdentity is hashed by its object, and built-in types by their
    // text and type. Other types share 0, which costs a longer search but no wrong match, because
    // the lookups compare the items as well.
    ItemIdentity identity;
    if (QMetaType::convert(item.metaType(), item.constData(), QMetaType::fromType<ItemIdentity>(), &identity))
        return qHash(identity.object);
    if (item.metaType().id() < QMetaType::User)
        return qHash(item.toString()) ^ static_cast<std::size_t>(item.metaType().id());
    return 0;  // found by comparing
}

void OutlineDataSourceModel::remember(Node* node) const
{
    // One item may stand in several places of the outline, so a key can have several nodes.
    m_places.insert(node->hash, node);
}

void OutlineDataSourceModel::forget(Node* node) const
{
    // The whole loaded subtree goes, not just the node: m_places holds plain pointers, and a
    // descendant left in it would point to freed memory. Call this before the node is erased.
    for (auto const& child : node->children)
        forget(child.get());
    m_places.remove(node->hash, node);
}

std::vector<std::unique_ptr<OutlineDataSourceModel::Node>> OutlineDataSourceModel::readChildren(Node* node) const
{
    // Neither the node nor m_places is changed, so reloadChildren can compare the fresh list with
    // the old one.
    std::vector<std::unique_ptr<Node>> children;
    if (!m_dataSource)
        return children;
    int const count = checkedCount(m_dataSource->numberOfChildrenOfItem(node->item), node->item);
    children.reserve(count);
    for (int index = 0; index < count; ++index) {
        QVariant item = m_dataSource->child(index, node->item);
        if (!item.isValid() || item.isNull()) {
            qCWarning(lcDataSource) << "data source gave no child" << index << "of" << count << "for"
                                    << description(node->item) << "- skipped";
            continue;
        }
        auto child = std::make_unique<Node>();
        child->hash = hashOf(item);
        child->item = std::move(item);
        child->parent = node;
        // The row counts the children kept, not the source's index. If child 1 of 3 is invalid,
        // the source's children 0 and 2 get rows 0 and 1, without a gap.
        child->row = static_cast<int>(children.size());
        children.push_back(std::move(child));
    }
    return children;
}

void OutlineDataSourceModel::load(Node* node) const
{
    if (node->loaded)
        return;
    // Set before reading, so that a question coming back into the model from the source meanwhile
    // does not start a second read of the same node.
    node->loaded = true;
    node->children = readChildren(node);
    for (auto const& child : node->children)
        remember(child.get());
}

void OutlineDataSourceModel::detachDataSource()
{
    m_dataSource = nullptr;
    dropDeferredReloads();
}

void OutlineDataSourceModel::reloadData()
{
    if (deferredWhileCommitting([this] { reloadData(); }))
        return;
    beginResetModel();
    // The places point into the old tree, so they are cleared before the new root destroys it. A
    // reset also makes the views lose expansion and selection, which reloadItem keeps.
    m_places.clear();
    m_root = std::make_unique<Node>();
    endResetModel();
}

void OutlineDataSourceModel::reloadItem(QVariant const& item, bool reloadChildren)
{
    // The item is captured by value, since the queued call runs after this one has returned.
    if (deferredWhileCommitting([this, item, reloadChildren] { reloadItem(item, reloadChildren); }))
        return;
    // An invalid item stands for the root, which has no row to announce, so at most its children
    // are read again.
    if (!item.isValid()) {
        if (reloadChildren)
            this->reloadChildren(m_root.get());
        return;
    }
    // Gathered first, because the reloads below insert into and remove from m_places while it
    // would be walked.
    std::vector<Node*> places;
    for (auto found = m_places.constFind(hashOf(item)); found != m_places.cend() && found.key() == hashOf(item); ++found)
        if (found.value()->item == item)
            places.push_back(found.value());
    for (Node* node : places) {
        // A place may go while the children of an earlier one are read again.
        if (!m_places.contains(node->hash, node))
            continue;
        // The given item compares equal to the stored one but may carry newer content, so it takes
        // its place.
        node->item = item;
        emit dataChanged(indexForNode(node, 0), indexForNode(node, columnCount() - 1));
        if (reloadChildren)
            this->reloadChildren(node);
    }
}

// Moves the node's children to the data source's present answer: children that went are
// removed, new ones inserted, kept ones moved, so that the views keep what they show of them.
void OutlineDataSourceModel::reloadChildren(Node* node)
{
    // A node not yet loaded is read when a view asks, so there is nothing to compare.
    if (!node->loaded)
        return;
    std::vector<std::unique_ptr<Node>> fresh = readChildren(node);
    QModelIndex const parent = indexForNode(node);
    auto wanted = [&fresh](QVariant const& item) {
        return std::ranges::count_if(fresh, [&item](auto const& each) { return each->item == item; });
    };
    // Removes the old children beyond the new count of their item.
    for (int at = static_cast<int>(node->children.size()) - 1; at >= 0; --at) {
        QVariant const& item = node->children[at]->item;
        // Counts how often the item occurs up to here, so that duplicates are handled one by one.
        // Going from [a, b, a] to [a, c], the last a is the second where one is wanted and goes, b
        // goes, and the first a stays. Walking from the end keeps the lower positions valid.
        auto const kept = std::count_if(node->children.begin(), node->children.begin() + at + 1,
                                        [&item](auto const& each) { return each->item == item; });
        if (kept <= wanted(item))
            continue;
        beginRemoveRows(parent, at, at);
        forget(node->children[at].get());
        node->children.erase(node->children.begin() + at);
        node->renumber();
        endRemoveRows();
    }
    // Puts each new child in its place: the kept one moved there, or a new one inserted.
    for (std::size_t at = 0; at < fresh.size(); ++at) {
        QVariant const& item = fresh[at]->item;
        // Before each step the first "at" children already match the fresh list, so the search
        // starts behind them and a found child can only move up. From [a, b, c] to [c, a, b], c
        // moves from 2 to 0 and the others then stand right.
        auto const found = std::find_if(node->children.begin() + at, node->children.end(),
                                        [&item](auto const& each) { return each->item == item; });
        if (found != node->children.end()) {
            int const from = static_cast<int>(found - node->children.begin());
            (*found)->item = item;
            if (from != static_cast<int>(at)) {
                beginMoveRows(parent, from, from, parent, static_cast<int>(at));
                // The same node is put back at its new place, so its loaded children and the
                // views' expansion of it survive. The tree may change only between beginMoveRows
                // and endMoveRows.
                std::unique_ptr<Node> moved = std::move(*found);
                node->children.erase(found);
                node->children.insert(node->children.begin() + at, std::move(moved));
                node->renumber();
                endMoveRows();
            }
            continue;
        }
        beginInsertRows(parent, static_cast<int>(at), static_cast<int>(at));
        fresh[at]->parent = node;
        // Only inserted nodes are remembered here. The fresh copies of kept children were not
        // entered in m_places and die with the list.
        remember(fresh[at].get());
        node->children.insert(node->children.begin() + at, std::move(fresh[at]));
        node->renumber();
        endInsertRows();
    }
    // Kept rows may show new values, so the whole level is announced. The children of kept nodes
    // are not read again.
    if (!node->children.empty())
        emit dataChanged(index(0, 0, parent), index(static_cast<int>(node->children.size()) - 1, columnCount() - 1, parent));
}

QVariant OutlineDataSourceModel::itemForIndex(QModelIndex const& index) const
{
    // An invalid index leads to the root, whose item is invalid; the drop methods pass that on as
    // the top level.
    Node const* node = nodeFor(index);
    return node ? node->item : QVariant();
}

QModelIndexList OutlineDataSourceModel::indexesForItem(QVariant const& item) const
{
    QModelIndexList indexes;
    // Makes the top level findable before a view has asked for it. Deeper items are found only
    // where their parent has been loaded.
    load(m_root.get());
    std::size_t const hash = hashOf(item);
    for (auto found = m_places.constFind(hash); found != m_places.cend() && found.key() == hash; ++found)
        if (found.value()->item == item)
            indexes << indexForNode(found.value());
    // In the order the places are shown: by their rows from the root down.
    auto const path = [](QModelIndex index) {
        std::vector<int> rows;
        for (; index.isValid(); index = index.parent())
            rows.insert(rows.begin(), index.row());
        return rows;
    };
    // The hash gives no useful order. Paths compare row by row: [0, 2] comes before [1], and a
    // parent [1] before its child [1, 0].
    std::ranges::sort(indexes, [&path](QModelIndex const& a, QModelIndex const& b) { return path(a) < path(b); });
    return indexes;
}

QModelIndex OutlineDataSourceModel::parentIndexForItem(QVariant const& item) const
{
    QModelIndexList const places = indexesForItem(item);
    // The first place shown counts when there are several. A top-level item and an unknown one
    // both give an invalid index.
    return places.isEmpty() ? QModelIndex() : places.first().parent();
}

OutlineDataSourceModel::Node* OutlineDataSourceModel::nodeFor(QModelIndex const& index) const
{
    // The pointer is taken as it is, so an index from before its node was removed must not get
    // here.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex OutlineDataSourceModel::indexForNode(Node const* node, int column) const
{
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row, column, const_cast<Node*>(node));
}

QModelIndex OutlineDataSourceModel::index(int row, int column, QModelIndex const& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount(parent))
        return {};
    Node* const node = nodeFor(parent);
    // Views may ask for an index before the row count, so the children are loaded here too.
    load(node);
    if (row >= static_cast<int>(node->children.size()))
        return {};
    return createIndex(row, column, node->children[row].get());
}

QModelIndex OutlineDataSourceModel::parent(QModelIndex const& child) const
{
    Node const* node = child.isValid() ? nodeFor(child) : nullptr;
    // A parent index has column 0, and a top-level item's parent is the root, which is the invalid
    // index.
    return node ? indexForNode(node->parent) : QModelIndex();
}

int OutlineDataSourceModel::rowCount(QModelIndex const& parent) const
{
    // By Qt's convention children hang below column 0 only.
    if (parent.column() > 0)
        return 0;
    Node* const node = nodeFor(parent);
    // An unloaded item is first asked whether it can expand, so the source is not asked for the
    // children of a leaf.
    if (node != m_root.get() && !node->loaded && !(m_dataSource && m_dataSource->isItemExpandable(node->item)))
        return 0;
    load(node);
    return static_cast<int>(node->children.size());
}

int OutlineDataSourceModel::columnCount(QModelIndex const&) const
{
    return std::max<int>(1, m_columns.size());
}

bool OutlineDataSourceModel::hasChildren(QModelIndex const& parent) const
{
    if (parent.column() > 0)
        return false;
    Node* const node = nodeFor(parent);
    // Answered without loading, so that drawing the expansion marks does not read a level that
    // nobody has opened. Once loaded, the real count decides, and an expandable item without
    // children loses its mark.
    if (node != m_root.get() && !node->loaded)
        return m_dataSource && m_dataSource->isItemExpandable(node->item);
    return rowCount(parent) > 0;
}

QVariant OutlineDataSourceModel::data(QModelIndex const& index, int role) const
{
    if (!m_dataSource || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    Node const* node = nodeFor(index);
    if (role == ItemRole)
        return node->item;
    // Views ask for many roles, such as font and alignment, for each cell; those stop here without
    // a call to the source.
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != ObjectValueRole)
        return {};
    return valueForRole(m_dataSource->objectValueForTableColumn(identifierAt(index.column()), node->item), role);
}

bool OutlineDataSourceModel::setData(QModelIndex const& index, QVariant const& value, int role)
{
    if (!m_dataSource || role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    // A copy, so the source is not handed a reference into the node. The index stays usable in the
    // second function because reloads wait until it has run.
    QVariant const item = nodeFor(index)->item;
    return commit([&] { return m_dataSource->setObjectValue(value, identifierAt(index.column()), item); },
                  [&] {
                      if (m_dataSource)
                          emit dataChanged(index, index);
                  });
}

QVariant OutlineDataSourceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return header(section, orientation, role);
}

Qt::ItemFlags OutlineDataSourceModel::flags(QModelIndex const& index) const
{
    // Unlike a table, the outline takes drops onto its items as well as on the empty space.
    if (!index.isValid())
        return QAbstractItemModel::flags(index) | Qt::ItemIsDropEnabled;
    return QAbstractItemModel::flags(index) | Qt::ItemIsDropEnabled | Qt::ItemIsDragEnabled |
           (isEditable(index.column()) ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

QStringList OutlineDataSourceModel::mimeTypes() const
{
    return pasteboardMimeTypes();
}

QMimeData* OutlineDataSourceModel::mimeData(QModelIndexList const& indexes) const
{
    QVariantList items;
    // Column 0 stands for the row, so an item is written once however many of its columns are
    // selected. The order is that of the given indexes, without sorting.
    for (QModelIndex const& index : indexes)
        if (index.column() == 0)
            items << itemForIndex(index);
    Pasteboard pasteboard;
    if (!m_dataSource || items.isEmpty() || !m_dataSource->writeItems(items, pasteboard))
        return nullptr;
    return pasteboard.contents().release();
}

bool OutlineDataSourceModel::canDropMimeData(QMimeData const* data, Qt::DropAction, int row, int, QModelIndex const& parent) const
{
    // The row goes to the source as Qt gives it: -1 means a drop onto the item itself, another
    // value a place among its children.
    return m_dataSource && data && m_dataSource->validateDrop(Pasteboard(data), itemForIndex(parent), row) != DragOperation::None;
}

bool OutlineDataSourceModel::dropMimeData(QMimeData const* data, Qt::DropAction, int row, int, QModelIndex const& parent)
{
    return m_dataSource && data && m_dataSource->acceptDrop(Pasteboard(data), itemForIndex(parent), row);
}

} // namespace appframe
