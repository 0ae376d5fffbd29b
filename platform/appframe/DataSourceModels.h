#pragma once
// Qt item models over the data sources of tables and outlines: the view asks its data source for
// rows (tables) or for the children of items (outlines) and for the object value of each column,
// named by its identifier.
//
// Outline items are objects with identity: a QVariant holding a shared pointer, compared by
// pointer (a value compares by value). The model keeps one node for each place an item is shown
// (an item may stand under several parents) and asks the data source for children only when a
// view needs them. A data source that answers inconsistently (a null child, a count that changed
// without notice) is logged and its wrong answers are skipped.
//
// Changes of one item are announced with reloadItem (and of one row with reloadRow): the views
// keep their selection and expansion, and the model is never reset for them.
//
// An edit handed to the data source may make it reload the view, drop rows or give the view a new
// model; the index the delegate commits to stays valid until the edit returns all the same: the
// reloads asked for meanwhile run after it, and a view lets go of such a model only after it.

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

#include "platform/appframe/Pasteboard.h"

Q_DECLARE_LOGGING_CATEGORY(lcDataSource)

namespace appframe {

// Roles of the models' data beside Qt's own: the raw object value, and the outline item or table
// row of the index.
enum DataSourceRole { ObjectValueRole = Qt::UserRole + 1, ItemRole, ColumnIdentifierRole };

// A column's cells are edited by a double click (and then send no double action).
struct TableColumn {
    QString identifier;
    QString title;
    bool editable = false;
};

// An item's identity for finding its places fast; an item of a registered class is found by
// pointer, any other by comparing (slower, but found all the same).
struct ItemIdentity {
    void const* object = nullptr;
};
template <class T>
void registerItemClass()
{
    if (!QMetaType::hasRegisteredConverterFunction<std::shared_ptr<T>, ItemIdentity>())
        QMetaType::registerConverter<std::shared_ptr<T>, ItemIdentity>(
            [](std::shared_ptr<T> const& item) { return ItemIdentity{item.get()}; });
}

class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    virtual int numberOfRows() = 0;
    virtual QVariant objectValueForTableColumn(QString const& column, int row) = 0;
    // An edit of a cell; false refuses it.
    virtual bool setObjectValue(QVariant const& value, QString const& column, int row)
    {
        (void)value, (void)column, (void)row;
        return false;
    }
    // Row drags: writes the rows to the pasteboard; false refuses the drag.
    virtual bool writeRows(QList<int> const& rows, Pasteboard& pasteboard)
    {
        (void)rows, (void)pasteboard;
        return false;
    }
    // A drop above the row (the row count: at the end); None refuses it.
    virtual DragOperation validateDrop(Pasteboard const& pasteboard, int row)
    {
        (void)pasteboard, (void)row;
        return DragOperation::None;
    }
    virtual bool acceptDrop(Pasteboard const& pasteboard, int row)
    {
        (void)pasteboard, (void)row;
        return false;
    }
};

// An invalid item stands for the root.
class OutlineDataSource {
public:
    virtual ~OutlineDataSource() = default;
    virtual int numberOfChildrenOfItem(QVariant const& item) = 0;
    virtual QVariant child(int index, QVariant const& item) = 0;
    virtual bool isItemExpandable(QVariant const& item) = 0;
    virtual QVariant objectValueForTableColumn(QString const& column, QVariant const& item) = 0;
    virtual bool setObjectValue(QVariant const& value, QString const& column, QVariant const& item)
    {
        (void)value, (void)column, (void)item;
        return false;
    }
    virtual bool writeItems(QVariantList const& items, Pasteboard& pasteboard)
    {
        (void)items, (void)pasteboard;
        return false;
    }
    // A drop into the item at the child index (-1: onto the item itself).
    virtual DragOperation validateDrop(Pasteboard const& pasteboard, QVariant const& item, int childIndex)
    {
        (void)pasteboard, (void)item, (void)childIndex;
        return DragOperation::None;
    }
    virtual bool acceptDrop(Pasteboard const& pasteboard, QVariant const& item, int childIndex)
    {
        (void)pasteboard, (void)item, (void)childIndex;
        return false;
    }
    // The autosaved expansion: a property-list value that stands for the item across runs, and
    // the item for it (invalid when it is gone).
    virtual QVariant persistentObjectForItem(QVariant const& item)
    {
        (void)item;
        return {};
    }
    virtual QVariant itemForPersistentObject(QVariant const& object)
    {
        (void)object;
        return {};
    }
};

// Columns by identifier, shared by both models.
class DataSourceColumns {
public:
    void setColumns(QList<TableColumn> columns) { m_columns = std::move(columns); }
    QList<TableColumn> const& columns() const { return m_columns; }
    int columnWithIdentifier(QString const& identifier) const;

protected:
    QString identifierAt(int column) const;
    bool isEditable(int column) const;
    QVariant header(int section, Qt::Orientation orientation, int role) const;
    // What the object value shows under the role: text, a picture, or the value itself.
    static QVariant valueForRole(QVariant const& value, int role);

    QList<TableColumn> m_columns;
};

// A cell's edit under way in the data source, shared by both models.
class EditCommits {
public:
    bool isCommitting() const { return m_depth > 0; }

protected:
    // True when the reload has to wait for the edit under way (it then runs after it).
    bool deferredWhileCommitting(std::function<void()> reload);
    // Runs the edit; once it returns, `taken` when it was taken, then the deferred reloads.
    bool commit(std::function<bool()> const& edit, std::function<void()> const& taken);
    void dropDeferredReloads() { m_deferred.clear(); }

private:
    int m_depth = 0;
    std::vector<std::function<void()>> m_deferred;
};

class TableDataSourceModel : public QAbstractTableModel, public DataSourceColumns, public EditCommits {
    Q_OBJECT
public:
    explicit TableDataSourceModel(TableDataSource* dataSource, QObject* parent = nullptr);
    TableDataSource* dataSource() const { return m_dataSource; }
    // The data source is not asked again (a view let go of the model during an edit).
    void detachDataSource();

    // Reads the row count again, keeping rows and selection where the count allows.
    void reloadData();
    void reloadRow(int row);

    int rowCount(QModelIndex const& parent = {}) const override;
    int columnCount(QModelIndex const& parent = {}) const override;
    QVariant data(QModelIndex const& index, int role) const override;
    bool setData(QModelIndex const& index, QVariant const& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(QModelIndex const& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(QModelIndexList const& indexes) const override;
    bool canDropMimeData(QMimeData const* data, Qt::DropAction action, int row, int column,
                         QModelIndex const& parent) const override;
    bool dropMimeData(QMimeData const* data, Qt::DropAction action, int row, int column, QModelIndex const& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    int dropRow(int row, QModelIndex const& parent) const;

    TableDataSource* m_dataSource;  // not retained
    int m_rows = 0;
};

class OutlineDataSourceModel : public QAbstractItemModel, public DataSourceColumns, public EditCommits {
    Q_OBJECT
public:
    explicit OutlineDataSourceModel(OutlineDataSource* dataSource, QObject* parent = nullptr);
    ~OutlineDataSourceModel() override;
    OutlineDataSource* dataSource() const { return m_dataSource; }
    void detachDataSource();

    // Asks for everything again (a reset).
    void reloadData();
    // The item changed in every place it stands; with reloadChildren its children are read
    // again (added, removed and kept children move as the data source now answers).
    void reloadItem(QVariant const& item, bool reloadChildren = false);

    QVariant itemForIndex(QModelIndex const& index) const;
    // The indexes where the item stands among the children read so far.
    QModelIndexList indexesForItem(QVariant const& item) const;
    QModelIndex parentIndexForItem(QVariant const& item) const;

    QModelIndex index(int row, int column, QModelIndex const& parent = {}) const override;
    QModelIndex parent(QModelIndex const& child) const override;
    int rowCount(QModelIndex const& parent = {}) const override;
    int columnCount(QModelIndex const& parent = {}) const override;
    bool hasChildren(QModelIndex const& parent = {}) const override;
    QVariant data(QModelIndex const& index, int role) const override;
    bool setData(QModelIndex const& index, QVariant const& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(QModelIndex const& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(QModelIndexList const& indexes) const override;
    bool canDropMimeData(QMimeData const* data, Qt::DropAction action, int row, int column,
                         QModelIndex const& parent) const override;
    bool dropMimeData(QMimeData const* data, Qt::DropAction action, int row, int column, QModelIndex const& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    struct Node;
    Node* nodeFor(QModelIndex const& index) const;
    QModelIndex indexForNode(Node const* node, int column = 0) const;
    // Reads the node's children from the data source once.
    void load(Node* node) const;
    std::vector<std::unique_ptr<Node>> readChildren(Node* node) const;
    void reloadChildren(Node* node);
    void forget(Node* node) const;
    void remember(Node* node) const;
    static std::size_t hashOf(QVariant const& item);

    OutlineDataSource* m_dataSource;  // not retained
    std::unique_ptr<Node> m_root;
    // The places of each item read so far, by the item's identity.
    mutable QMultiHash<std::size_t, Node*> m_places;
};

} // namespace appframe
