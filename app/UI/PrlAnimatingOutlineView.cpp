/*
 * Animates changes of an outline's rows: rows that stay slide to their new places, new ones fade
 * in and removed ones fade out. initializeAnimation takes a snapshot before the change, and
 * startAnimationWithDuration reloads, compares both states and plays the difference; reloads asked
 * for in between are held back. While it plays, paintEvent draws cached row images at the places
 * animatedRect gives, and the row queries answer from m_current followed by m_deadObjects.
 * animateStep produces the frames, and cleanUpAnimation returns to the resting state, whether the
 * animation finished or was abandoned. A snapshot taken meanwhile waits for its turn.
 */
#include "app/UI/PrlAnimatingOutlineView.h"

#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <numbers>
#include <utility>

Q_LOGGING_CATEGORY(outlineAnimationLog, "parlane.ui.outlineanimation")

using namespace appframe;

namespace {

// The time at which the current animation started, one for the whole process: views that animate
// at the same moment share it.
std::optional<Duration> animationClock;

// An item as a hash key: by identity for the registered item classes, else by comparing.
struct ItemKey {
    QVariant item;
    bool operator==(ItemKey const& other) const { return item == other.item; }
};

// Equal items must have equal hashes. Items that convert to ItemIdentity hash by their object, and
// Qt's built-in types by their text.
size_t qHash(ItemKey const& key, size_t seed = 0)
{
    ItemIdentity identity;
    if (QMetaType::convert(key.item.metaType(), key.item.constData(), QMetaType::fromType<ItemIdentity>(), &identity))
        return ::qHash(identity.object, seed);
    if (key.item.metaType().id() < QMetaType::User)
        return ::qHash(key.item.toString(), seed);
    // Items of the remaining types share one hash: lookups among them are slower, but equal ones
    // can't be missed.
    return seed;
}

// The ease in and out of the moves and fades over the position 0 to 1.
float eased(float position)
{
    // Position 0 gives 0, 0.25 about 0.15, 0.5 gives 0.5 and 1 gives 1, slow at both ends.
    float const pi = std::numbers::pi_v<float>;
    return 0.5f + 0.5f * std::sin(position * pi - pi / 2.0f);
}

double seconds(Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

// The proxy ---------------------------------------------------------------------------------

PrlAnimatingOutlineViewProxy::PrlAnimatingOutlineViewProxy(PrlAnimatingOutlineView const& masterView, OutlineDataSource* realDataSource)
    : m_masterView(masterView), m_realDataSource(realDataSource)
{
}

bool PrlAnimatingOutlineViewProxy::isDead(QVariant const& item) const
{
    // An invalid item stands for the root, which is not a removed item.
    return item.isValid() && m_masterView.deadObjects().contains(item);
}

int PrlAnimatingOutlineViewProxy::numberOfChildrenOfItem(QVariant const& item)
{
    // A removed item shows as a leaf, so the real data source isn't asked for the children of
    // something it no longer holds.
    if (isDead(item))
        return 0;
    int const real = m_realDataSource ? std::max(0, m_realDataSource->numberOfChildrenOfItem(item)) : 0;
    // Removed items are appended to the root's children whatever their old level was: 3 real
    // children and 2 removed items make 5.
    return item.isValid() ? real : real + static_cast<int>(m_masterView.deadObjects().size());
}

QVariant PrlAnimatingOutlineViewProxy::child(int index, QVariant const& item)
{
    // With 3 real children, indexes 3 and 4 give the first and second removed item, and index 5 an
    // invalid one. The order must match numberOfChildrenOfItem and deadRowIndex.
    if (!item.isValid()) {
        int const real = m_realDataSource ? std::max(0, m_realDataSource->numberOfChildrenOfItem(item)) : 0;
        if (index >= real) {
            QVariantList const& dead = m_masterView.deadObjects();
            return index - real < dead.size() ? dead[index - real] : QVariant();
        }
    }
    return m_realDataSource && !isDead(item) ? m_realDataSource->child(index, item) : QVariant();
}

bool PrlAnimatingOutlineViewProxy::isItemExpandable(QVariant const& item)
{
    return m_realDataSource && !isDead(item) && m_realDataSource->isItemExpandable(item);
}

QVariant PrlAnimatingOutlineViewProxy::objectValueForTableColumn(QString const& column, QVariant const& item)
{
    // Removed items are passed on as well, since their rows are still drawn while they fade out.
    // The data source must be able to give values for an item it has just dropped.
    return m_realDataSource ? m_realDataSource->objectValueForTableColumn(column, item) : QVariant();
}

bool PrlAnimatingOutlineViewProxy::setObjectValue(QVariant const& value, QString const& column, QVariant const& item)
{
    return m_realDataSource && m_realDataSource->setObjectValue(value, column, item);
}

bool PrlAnimatingOutlineViewProxy::writeItems(QVariantList const& items, Pasteboard& pasteboard)
{
    return m_realDataSource && m_realDataSource->writeItems(items, pasteboard);
}

DragOperation PrlAnimatingOutlineViewProxy::validateDrop(Pasteboard const& pasteboard, QVariant const& item, int childIndex)
{
    return m_realDataSource ? m_realDataSource->validateDrop(pasteboard, item, childIndex) : DragOperation::None;
}

bool PrlAnimatingOutlineViewProxy::acceptDrop(Pasteboard const& pasteboard, QVariant const& item, int childIndex)
{
    return m_realDataSource && m_realDataSource->acceptDrop(pasteboard, item, childIndex);
}

QVariant PrlAnimatingOutlineViewProxy::persistentObjectForItem(QVariant const& item)
{
    return m_realDataSource ? m_realDataSource->persistentObjectForItem(item) : QVariant();
}

QVariant PrlAnimatingOutlineViewProxy::itemForPersistentObject(QVariant const& object)
{
    return m_realDataSource ? m_realDataSource->itemForPersistentObject(object) : QVariant();
}

// The view ----------------------------------------------------------------------------------

PrlAnimatingOutlineView::PrlAnimatingOutlineView(QWidget* parent) : OutlineView(parent) {}

PrlAnimatingOutlineView::~PrlAnimatingOutlineView()
{
    // Drops the delayed start that setDragging may have left; it and the frame timer both capture
    // this view.
    cancelPreviousPerformRequests(this);
    if (m_frameTimer)
        m_frameTimer->invalidate();
    m_proxyModel.reset();  // before the proxy it reads
}

void PrlAnimatingOutlineView::setDataSource(OutlineDataSource* dataSource, QList<TableColumn> const& columns)
{
    // The running animation's rows and proxy belong to the old data source, so it ends before the
    // change. The waiting snapshot goes too, otherwise it would hold back reloads of the new
    // source.
    if (m_animationRunning)
        abandonAnimation();
    m_queued.reset();
    m_animationQueued = m_queueReady = false;
    OutlineView::setDataSource(dataSource, columns);
}

OutlineDataSource* PrlAnimatingOutlineView::dataSource() const
{
    // During an animation callers get the proxy, so that the removed items are still among the
    // root's children.
    if (m_dataSourceProxy)
        return m_dataSourceProxy.get();
    return dataSourceModel() ? dataSourceModel()->dataSource() : nullptr;
}

void PrlAnimatingOutlineView::enableAnimations()
{
    // Stops at 0, so that an enable without a matching disable doesn't cancel out a later disable.
    m_disableAnimationStack = std::max(0, m_disableAnimationStack - 1);
}

// Rows --------------------------------------------------------------------------------------

QPointF PrlAnimatingOutlineView::scrollOffset() const
{
    return QPointF(horizontalOffset(), verticalOffset());
}

QRectF PrlAnimatingOutlineView::visibleContentRect() const
{
    return QRectF(scrollOffset(), QSizeF(viewport()->size()));
}

QRectF PrlAnimatingOutlineView::rowRect(QModelIndex const& index) const
{
    // visualRect answers in the viewport's coordinates; adding the scroll offset makes the place
    // independent of scrolling. A row seen at y = 40 in a view scrolled by 100 lies at 140. The
    // width covers the viewport or all columns, whichever is wider.
    QRect const cell = visualRect(index);
    double const width = std::max(viewport()->width(), header()->length());
    return QRectF(0, cell.y() + verticalOffset(), width, cell.height());
}

QModelIndex PrlAnimatingOutlineView::indexAtRow(int row) const
{
    // Walks down from the first row, so the cost grows with the row number. indexBelow passes over
    // the children of collapsed items; a row past the end gives an invalid index.
    QModelIndex index = dataSourceModel() && row >= 0 ? dataSourceModel()->index(0, 0) : QModelIndex();
    for (int at = 0; index.isValid() && at < row; ++at)
        index = indexBelow(index);
    return index;
}

PrlAnimatingOutlineView::Rows PrlAnimatingOutlineView::visibleRows() const
{
    Rows rows;
    OutlineDataSourceModel const* const model = dataSourceModel();
    if (!model)
        return rows;
    QModelIndex const current = currentIndex().siblingAtColumn(0);
    // The walk goes from top to bottom, so the selected rows come out ascending, which the binary
    // search in startQueuedAnimation needs. A top-level row has level 0.
    for (QModelIndex index = model->index(0, 0); index.isValid(); index = indexBelow(index)) {
        int level = 0;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
            ++level;
        if (selectionModel() && selectionModel()->isSelected(index))
            rows.selected.push_back(static_cast<int>(rows.indexes.size()));
        if (index == current)
            rows.current = static_cast<int>(rows.indexes.size());
        rows.indexes.push_back(index);
        rows.items << model->itemForIndex(index);
        rows.rects.push_back(rowRect(index));
        rows.levels.push_back(level);
    }
    return rows;
}

// Pairs each new row with an old row of the same item, using each old row once. From A, B, C to B,
// A, D the old rows are 1, 0 and −1, and old row 2 (C) is removed. Items may occur several times,
// which is why each has a list of rows.
PrlAnimatingOutlineView::Association PrlAnimatingOutlineView::associate(QVariantList const& before, QVariantList const& after)
{
    QHash<ItemKey, std::vector<int>> oldRows;  // each item's old rows, ascending
    for (int row = 0; row < before.size(); ++row)
        oldRows[ItemKey{before[row]}].push_back(row);
    Association association;
    association.oldRowOf.assign(after.size(), -1);
    for (int row = 0; row < after.size(); ++row) {
        auto const found = oldRows.find(ItemKey{after[row]});
        if (found == oldRows.end()) {
            association.changed = true;
            continue;
        }
        // The same row where it still holds the item, else the item's first old row left.
        std::vector<int>& rows = found.value();
        // For an item formerly on rows 1 and 3, new row 3 takes old row 3 and doesn't move, while
        // new row 2 takes row 1.
        auto at = std::lower_bound(rows.begin(), rows.end(), row);
        if (at == rows.end() || *at != row)
            at = rows.begin();
        association.oldRowOf[row] = *at;
        association.changed = association.changed || *at != row;
        rows.erase(at);
        if (rows.empty())
            oldRows.erase(found);
    }
    for (std::vector<int> const& rows : std::as_const(oldRows))
        association.removed.insert(association.removed.end(), rows.begin(), rows.end());
    // The hash hands out its leftovers in no fixed order; sorting puts the removed rows back in
    // their old sequence.
    std::ranges::sort(association.removed);
    association.changed = association.changed || !association.removed.empty();
    return association;
}

QVariantList PrlAnimatingOutlineView::expandedItems() const
{
    QVariantList items;
    OutlineDataSourceModel* const model = dataSourceModel();
    // Parents come before their children in the list, so reloadFrom can expand a parent first and
    // then find the children in the model. Collapsed branches are not entered.
    std::function<void(QModelIndex const&)> walk = [&](QModelIndex const& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            QModelIndex const index = model->index(row, 0, parent);
            if (model->hasChildren(index) && isExpanded(index)) {
                items << model->itemForIndex(index);
                walk(index);
            }
        }
    };
    if (model)
        walk({});
    return items;
}

// Reloads the model, then restores expansion, selection and current row by item, because the old
// indexes don't outlive the reload. It returns the new rows and fills the association with the old
// ones. It calls the base class's reload, as this class's own would return early or come back
// here.
PrlAnimatingOutlineView::Rows PrlAnimatingOutlineView::reloadFrom(Rows const& before, Association& association)
{
    QVariantList const expanded = expandedItems();
    OutlineView::reloadData();
    if (OutlineDataSourceModel* const model = dataSourceModel()) {
        QSignalBlocker const quiet(this);  // the items were expanded already: no news for the delegate
        for (QVariant const& item : expanded)
            for (QModelIndex const& index : model->indexesForItem(item)) {
                expand(index);
                model->rowCount(index);  // reads the children, so that expanded ones among them are found
            }
    }
    Rows after = visibleRows();
    association = associate(before.items, after.items);

    // The selection and the current row go where their old rows went.
    std::vector<int> newRowOf(before.items.size(), -1);
    // Turns the association round: oldRowOf of 2, −1, 0 for old rows 0 to 2 gives newRowOf of 2,
    // −1, 0, where old row 1 has no place any more.
    for (std::size_t row = 0; row < association.oldRowOf.size(); ++row)
        if (association.oldRowOf[row] >= 0)
            newRowOf[association.oldRowOf[row]] = static_cast<int>(row);
    auto const placeOf = [&](int oldRow) {
        return oldRow >= 0 && oldRow < static_cast<int>(newRowOf.size()) ? newRowOf[oldRow] : -1;
    };
    if (selectionModel() && dataSourceModel()) {
        QItemSelection selection;
        int const lastColumn = dataSourceModel()->columnCount() - 1;
        for (int const oldRow : before.selected)
            if (int const row = placeOf(oldRow); row >= 0)
                selection.select(after.indexes[row], after.indexes[row].siblingAtColumn(lastColumn));
        // Replaces whatever selection the reload left. Selected rows that were removed have no
        // place and drop out.
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current row without disturbing the selection just restored.
        if (int const row = placeOf(before.current); row >= 0)
            selectionModel()->setCurrentIndex(after.indexes[row], QItemSelectionModel::NoUpdate);
        // visibleRows read the selection before it was restored, so the list is built again. Rows
        // may have changed places, hence the sort.
        after.selected.clear();
        for (int const oldRow : before.selected)
            if (int const row = placeOf(oldRow); row >= 0)
                after.selected.push_back(row);
        std::ranges::sort(after.selected);
    }
    return after;
}

// While a snapshot waits, the outline keeps its old rows and startQueuedAnimation does the reload,
// so each initializeAnimation must be followed by a start. Otherwise a running animation ends
// first, as its rows would no longer match the model.
void PrlAnimatingOutlineView::reloadData()
{
    if (m_animationQueued)
        return;  // the snapshot stands until its animation starts
    if (m_animationRunning)
        abandonAnimation();
    Association association;
    reloadFrom(visibleRows(), association);
}

int PrlAnimatingOutlineView::numberOfRows() const
{
    // The running animation comes first, because a snapshot for the next one may be waiting at the
    // same time. With 5 current and 2 removed rows the count is 7; a snapshot alone answers with
    // the rows before the change.
    if (m_animationRunning)
        return static_cast<int>(m_current.items.size() + m_deadObjects.size());
    if (m_queued)
        return static_cast<int>(m_queued->items.size());
    return OutlineView::numberOfRows();
}

QVariant PrlAnimatingOutlineView::itemAtRow(int row) const
{
    if (m_animationRunning) {
        int const real = static_cast<int>(m_current.items.size());
        if (row >= 0 && row < real)
            return m_current.items[row];
        return row >= real && row - real < m_deadObjects.size() ? m_deadObjects[row - real] : QVariant();
    }
    if (m_queued)
        return row >= 0 && row < m_queued->items.size() ? m_queued->items[row] : QVariant();
    return OutlineView::itemAtRow(row);
}

QRectF PrlAnimatingOutlineView::rectOfRow(int row) const
{
    // The stored rectangles are in the content's coordinates and the answer is in the viewport's,
    // so the scroll offset is taken off in all three cases.
    if (m_animationRunning) {
        QRectF const rect = animatedRect(row);
        return rect.isNull() ? rect : rect.translated(-scrollOffset());
    }
    if (m_queued) {
        if (row < 0 || row >= static_cast<int>(m_queued->rects.size()))
            return missingRowRect;
        return m_queued->rects[row].translated(-scrollOffset());
    }
    QModelIndex const index = indexAtRow(row);
    return index.isValid() ? rowRect(index).translated(-scrollOffset()) : QRectF();
}

// The rectangle of a row of the animation, in the content's coordinates: a real row that existed
// before moves from its old place to its new one, each row on a curve of its own (rows lower in
// the list lead, rows near the top lag; all start and end together).
QRectF PrlAnimatingOutlineView::animatedRect(int row) const
{
    int const real = static_cast<int>(m_current.rects.size());
    if (row < 0)
        return {};
    // Rows from the number of current ones on are the removed ones, which fade out at their old
    // place without moving.
    if (row >= real)
        return row - real < static_cast<int>(m_deadRects.size()) ? m_deadRects[row - real] : QRectF();
    QRectF const now = m_current.rects[row];
    // A new row has no old place to come from and fades in at its final one.
    int const oldRow = m_association.oldRowOf[row];
    if (oldRow < 0)
        return now;
    QRectF const old = m_original.rects[oldRow];
    float const n = static_cast<float>(m_original.items.size());
    // Of 10 old rows, row 0 gets 0.7, row 5 gets 1.0 and row 9 gets 1.24. The divisor can't be 0
    // here, because this row has an old row.
    float const k = (static_cast<float>(row) / n) * 0.6f + 1.0f - 0.3f;
    float const p = m_animationPosition;
    // Any k maps 0 to 0 and 1 to 1, so the rows start and finish together. Halfway, at p = 0.5, a
    // k of 0.7 gives about 0.26, 1.0 gives 0.5 and 1.24 gives about 0.64.
    float const q = std::pow(1.0f - std::pow(1.0f - p, k), 1.0f / k);
    float const e = eased(q);
    float const x = static_cast<float>(old.x()) + e * static_cast<float>(now.x() - old.x());
    float const y = static_cast<float>(old.y()) + e * static_cast<float>(now.y() - old.y());
    // The place moves gradually, but the size is the new one from the first frame.
    return QRectF(x, y, now.width(), now.height());
}

// Snapshot and start ------------------------------------------------------------------------

void PrlAnimatingOutlineView::initializeAnimation()
{
    // A second call before the start keeps the first snapshot, so that several changes play as one
    // animation from the earliest state. A call during a running animation is allowed and prepares
    // the next one.
    if (m_animationQueued || !animationsEnabled())
        return;
    m_queued = visibleRows();
    m_animationQueued = true;
    m_queueReady = false;
}

void PrlAnimatingOutlineView::startAnimationWithDuration(double seconds)
{
    if (!animationsEnabled()) {
        // Applied at once; a snapshot taken before animations went off would hold reloads back.
        m_queued.reset();
        // Cleared before the reload, since reloadData does nothing while a snapshot is queued.
        m_animationQueued = m_queueReady = false;
        reloadData();
        animationComplete();
        viewport()->update();
        return;
    }
    // Marks that the change behind the snapshot is finished. If an animation is still running,
    // animateStep looks at this flag at its end and starts the waiting one; a snapshot not yet
    // marked goes on waiting for its own start.
    m_queueReady = true;
    if (!m_animationRunning)
        m_animationDuration = seconds;  // a waiting change plays with the default once the running one ends
    if (m_dragging)
        return;  // the end of the drag starts it
    startQueuedAnimation();
}

void PrlAnimatingOutlineView::startAnimationWithDurationNumber(double seconds)
{
    startAnimationWithDuration(std::trunc(seconds));
}

void PrlAnimatingOutlineView::startQueuedAnimation()
{
    // With an animation running, the snapshot stays in m_queued for animateStep to pick up.
    if (m_animationRunning || !m_queued)
        return;
    m_original = std::move(*m_queued);
    m_queued.reset();
    m_animationRunning = true;
    m_animationQueued = m_queueReady = false;
    m_animationPosition = 0.0f;
    // Makes the first animateStep read the clock anew, so that the time spent reloading doesn't
    // count.
    m_framesStarted = false;
    try {
        m_current = reloadFrom(m_original, m_association);
        // Nothing moved, came or went: the animation ends here without a frame, and
        // animationComplete is still called through the clean-up.
        if (!m_association.changed || !dataSourceModel()) {
            cleanUpAnimation();
            viewport()->update();
            return;
        }
        // Removed rows are numbered after the current ones: with 3 current rows and old rows 2 and
        // 5 removed, they become rows 3 and 4. m_deadSelection holds these numbers, not the old
        // ones.
        for (int const oldRow : m_association.removed) {
            if (std::ranges::binary_search(m_original.selected, oldRow))
                m_deadSelection.push_back(static_cast<int>(m_current.items.size() + m_deadObjects.size()));
            m_deadObjects << m_original.items[oldRow];
            m_deadRects.push_back(m_original.rects[oldRow]);
            m_deadIndentation.push_back(m_original.levels[oldRow]);
        }
        // Made after the removed items are collected, because the proxy reads them from this view.
        // It lets the delegate draw their cells through an ordinary model.
        m_dataSourceProxy = std::make_unique<PrlAnimatingOutlineViewProxy>(*this, dataSourceModel()->dataSource());
        m_proxyModel = std::make_unique<OutlineDataSourceModel>(m_dataSourceProxy.get());
        m_proxyModel->setColumns(dataSourceModel()->columns());
        // One empty place for each row; renderVisibleRows fills it when the row first comes into
        // view.
        m_currentImages.assign(m_current.items.size() + m_deadObjects.size(), std::nullopt);
        // Connected after the reload, whose own model signals would otherwise end the animation at
        // once.
        watchModel();
        animateStep();
    } catch (std::exception const& error) {
        qCWarning(outlineAnimationLog, "the outline's animation did not start: %s", error.what());
        abandonAnimation();
    }
}

// A structural change under a running animation leaves its rows behind: it ends at once. A change
// of rows' contents draws them again.
void PrlAnimatingOutlineView::watchModel()
{
    OutlineDataSourceModel* const model = dataSourceModel();
    auto const abandon = [this] {
        if (m_animationRunning)
            abandonAnimation();
    };
    // The connections are kept so that cleanUpAnimation can cut them when the animation ends.
    m_modelWatch << connect(model, &QAbstractItemModel::modelReset, this, abandon)
                 << connect(model, &QAbstractItemModel::layoutChanged, this, abandon)
                 << connect(model, &QAbstractItemModel::rowsInserted, this, abandon)
                 << connect(model, &QAbstractItemModel::rowsRemoved, this, abandon)
                 << connect(model, &QAbstractItemModel::rowsMoved, this, abandon)
                 << connect(model, &QAbstractItemModel::columnsInserted, this, abandon)
                 << connect(model, &QAbstractItemModel::columnsRemoved, this, abandon)
                 << connect(model, &QAbstractItemModel::dataChanged, this, [this] {
                        // Drops the images of the current rows, and the next frame draws those in
                        // view again. Removed rows keep theirs.
                        std::fill(m_currentImages.begin(), m_currentImages.begin() + m_current.items.size(), std::nullopt);
                    });
}

// Frames ------------------------------------------------------------------------------------

void PrlAnimatingOutlineView::animateStep()
{
    if (!m_framesStarted || !animationClock)
        animationClock = clockNow();
    m_framesStarted = true;
    double const elapsed = seconds(clockNow() - *animationClock);
    // A duration of 0.25 with 0.1 elapsed gives 0.4. A duration of 0 goes straight to 1, so the
    // first frame is also the last.
    m_animationPosition = m_animationDuration > 0 ? static_cast<float>(std::min(1.0, elapsed / m_animationDuration)) : 1.0f;
    try {
        renderVisibleRows();
    } catch (std::exception const& error) {
        qCWarning(outlineAnimationLog, "the outline's animation stopped: %s", error.what());
        // The waiting snapshot is dropped as well; left queued, it would hold back reloads.
        m_queued.reset();
        m_animationQueued = m_queueReady = false;
        abandonAnimation();
        return;
    }
    // Paints at once rather than later, so that each step is shown before the next one moves the
    // rows.
    viewport()->repaint();
    if (elapsed < m_animationDuration) {
        // One frame for each pass of the run loop: a repeating timer at the loop's shortest interval.
        if (!m_frameTimer)
            m_frameTimer = Timer::scheduled(Duration::zero(), true, [this](Timer&) { animateStep(); });
        return;
    }
    animationClock.reset();
    // Must come before the next start, since startQueuedAnimation refuses while m_animationRunning
    // is set.
    cleanUpAnimation();
    if (m_animationQueued && m_queueReady) {
        startAnimation();
    } else {
        updateGeometries();
        viewport()->update();
    }
}

void PrlAnimatingOutlineView::renderVisibleRows()
{
    QRectF const visible = visibleContentRect();
    int const real = static_cast<int>(m_current.items.size());
    for (int row = 0; row < static_cast<int>(m_currentImages.size()); ++row) {
        QRectF const rect = animatedRect(row);
        // Each image is made once and then reused, and rows out of sight cost nothing. A row that
        // slides or is scrolled into view gets its image in a later frame.
        if (m_currentImages[row] || !rect.intersects(visible))
            continue;
        if (row < real) {
            QModelIndex const index = m_current.indexes[row];
            bool const selected = selectionModel() && selectionModel()->isSelected(index);
            m_currentImages[row] = renderRow(index, rect.size(), m_current.levels[row], selected, true);
        } else {
            int const dead = row - real;
            // The search uses the row's number within the whole animation, as startQueuedAnimation
            // stored it.
            bool const selected = std::ranges::binary_search(m_deadSelection, row);
            m_currentImages[row] = renderRow(deadRowIndex(dead), rect.size(), m_deadIndentation[dead], selected, false);
        }
    }
}

QModelIndex PrlAnimatingOutlineView::deadRowIndex(int dead) const
{
    // The proxy lists removed items last: with 5 root rows, 2 of them removed, the second removed
    // item is at 5 − 2 + 1 = 4.
    int const at = m_proxyModel->rowCount() - static_cast<int>(m_deadObjects.size()) + dead;
    QModelIndex const index = m_proxyModel->index(at, 0);
    // If the source's number of children has changed meanwhile, another item may sit there. The
    // invalid index then makes renderRow return a null image, which paintEvent skips.
    return index.isValid() && m_proxyModel->itemForIndex(index) == m_deadObjects[dead] ? index : QModelIndex();
}

// The row drawn at the origin of an image of its size: the row's panel (its highlight when
// selected), its disclosure arrow and its cells through the view's delegate, indented by its level.
QImage PrlAnimatingOutlineView::renderRow(QModelIndex const& index, QSizeF const& size, int level, bool selected,
                                          bool arrow) const
{
    QSize const pixels = size.toSize();
    if (!index.isValid() || pixels.isEmpty())
        return {};
    qreal const ratio = viewport()->devicePixelRatioF();
    // Has the screen's pixels while the painter works in the widget's units, so the row is sharp
    // on a HiDPI screen.
    QImage image(pixels * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(QPoint(0, 0), pixels);
    if (selected)
        option.state |= QStyle::State_Selected;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
    // At level 1 with a decorated root and an indentation of 20 the indent is 40: the arrow takes
    // x 20 to 40 of the tree column and the cell's content starts at 40.
    int const indent = (level + (rootIsDecorated() ? 1 : 0)) * indentation();
    // treePosition() is −1 unless a column was set; logical column 0 then carries the arrow and
    // the indent.
    int const treeColumn = std::max(0, treePosition());
    for (int visual = 0; visual < header()->count(); ++visual) {
        int const column = header()->logicalIndex(visual);
        if (header()->isSectionHidden(column))
            continue;
        QModelIndex const cell = index.siblingAtColumn(column);
        QStyleOptionViewItem cellOption = option;
        // Section positions don't include the scroll offset, so the image holds the row's full
        // width and paintEvent applies the scrolling.
        cellOption.rect = QRect(header()->sectionPosition(column), 0, header()->sectionSize(column), pixels.height());
        if (column == treeColumn) {
            // Removed rows come without an arrow: their indexes belong to the proxy's model, and
            // isExpanded answers for the view's own.
            if (arrow && indent > 0 && index.model()->hasChildren(index)) {
                QStyleOption branch;
                branch.initFrom(this);
                branch.rect = QRect(cellOption.rect.x() + indent - indentation(), 0, indentation(), pixels.height());
                branch.state = QStyle::State_Item | QStyle::State_Children | (isExpanded(index) ? QStyle::State_Open : QStyle::State_None);
                style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, &painter, this);
            }
            cellOption.rect.adjust(indent, 0, 0, 0);
        }
        itemDelegateForIndex(cell)->paint(&painter, cellOption, cell);
    }
    return image;
}

void PrlAnimatingOutlineView::paintEvent(QPaintEvent* event)
{
    if (!m_animationRunning) {
        OutlineView::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    QRectF const visible = visibleContentRect();
    // The fades follow this common curve, whereas the movement has a curve for each row in
    // animatedRect. At half time a new row and a removed one are both at opacity 0.5.
    float const e = eased(m_animationPosition);
    int const real = static_cast<int>(m_current.items.size());
    for (int row = 0; row < static_cast<int>(m_currentImages.size()); ++row) {
        std::optional<QImage> const& image = m_currentImages[row];
        QRectF const rect = animatedRect(row);
        // A row may have no image yet, or a null one when it couldn't be drawn; both are left out
        // of this frame.
        if (!image || image->isNull() || !rect.intersects(visible))
            continue;
        // Rows that stay are opaque; new rows fade in and removed rows fade out along the curve.
        float const opacity = row >= real ? 1.0f - e : m_association.oldRowOf[row] < 0 ? e : 1.0f;
        if (opacity <= 0.0f)
            continue;
        painter.setOpacity(opacity);
        // Row places are in the content's coordinates, so the visible part's corner is taken off
        // to get the viewport's.
        painter.drawImage(rect.topLeft() - visible.topLeft(), *image);
    }
}

// Clean-up ----------------------------------------------------------------------------------

void PrlAnimatingOutlineView::cleanUpAnimation()
{
    m_animationPosition = 0.0f;
    // From here the row queries and painting use the outline itself again, before the lists they
    // read during the animation are emptied.
    m_animationRunning = false;
    if (m_frameTimer)
        m_frameTimer->invalidate();
    m_frameTimer.reset();
    for (QMetaObject::Connection const& connection : std::as_const(m_modelWatch))
        disconnect(connection);
    m_modelWatch.clear();
    // The model reads from the proxy, so it goes first.
    m_proxyModel.reset();
    m_dataSourceProxy.reset();
    m_original = {};
    m_current = {};
    m_association = {};
    // Emptied with their room, so that a list of thousands of rows leaves nothing behind at rest
    // (a vector assigned {} would keep its room).
    std::exchange(m_currentImages, {});
    std::exchange(m_deadObjects, {});
    std::exchange(m_deadRects, {});
    std::exchange(m_deadIndentation, {});
    std::exchange(m_deadSelection, {});
    // Comes last, so that whatever it does finds the resting state and may begin another
    // animation.
    animationComplete();
}

void PrlAnimatingOutlineView::abandonAnimation()
{
    // No final frame is needed: the model was reloaded when the animation started, so normal
    // painting shows the new rows at once.
    cleanUpAnimation();
    updateGeometries();
    viewport()->update();
}

// Expansion and drags -----------------------------------------------------------------------

void PrlAnimatingOutlineView::expandItem(QVariant const& item, bool expandChildren)
{
    animateExpansion([&] { OutlineView::expandItem(item, expandChildren); });
}

void PrlAnimatingOutlineView::collapseItem(QVariant const& item, bool collapseChildren)
{
    animateExpansion([&] {
        OutlineDataSourceModel* const model = dataSourceModel();
        // Works from the deepest expanded item upwards, so that no descendant is still expanded
        // when the item is opened again. Without collapseChildren their state is left alone.
        std::function<void(QModelIndex const&)> collapseBelow = [&](QModelIndex const& parent) {
            for (int row = 0; row < model->rowCount(parent); ++row)
                if (QModelIndex const index = model->index(row, 0, parent); isExpanded(index)) {
                    collapseBelow(index);
                    collapse(index);
                }
        };
        if (collapseChildren && model)
            for (QModelIndex const& index : model->indexesForItem(item))
                collapseBelow(index);
        OutlineView::collapseItem(item);
    });
}

void PrlAnimatingOutlineView::animateExpansion(std::function<void()> const& change)
{
    if (!m_animationRunning && m_usesAnimationForExpandCollapse && animationsEnabled()) {
        // The snapshot has to be taken before the change and the start has to come after it. The
        // reload at the start carries the new expansion over, because reloadFrom reads the
        // expanded items first.
        initializeAnimation();
        change();
        startAnimationWithDuration(expandCollapseDuration);
        return;
    }
    change();
    // Also called when nothing is animated, so that code relying on it hears of the change either
    // way.
    animationComplete();
}

void PrlAnimatingOutlineView::mousePressEvent(QMouseEvent* event)
{
    OutlineDataSourceModel* const model = dataSourceModel();
    QPoint const at = event->position().toPoint();
    // A press in any column is traced to the row's tree column, where the arrow is; below the last
    // row the index stays invalid.
    QModelIndex const index = indexAt(at).siblingAtColumn(std::max(0, treePosition()));
    if (model && m_usesAnimationForExpandCollapse && itemsExpandable() && event->button() == Qt::LeftButton && index.isValid() &&
        model->hasChildren(index)) {
        QRect const cell = visualRect(index);
        // The arrow's strip is one indentation wide, left of the cell: for a cell at x = 40 and an
        // indentation of 20 it covers 20 to 39. Such a press is handled here, so that the change
        // goes through expandItem or collapseItem and is animated; others go to the base class.
        if (QRect(cell.x() - indentation(), cell.y(), indentation(), cell.height()).contains(at)) {
            QVariant const item = model->itemForIndex(index);
            isExpanded(index) ? collapseItem(item) : expandItem(item);
            event->accept();
            return;
        }
    }
    OutlineView::mousePressEvent(event);
}

void PrlAnimatingOutlineView::setDragging(bool dragging)
{
    // True only on the change from dragging to not dragging, so repeated calls with false start
    // nothing.
    bool const ended = m_dragging && !dragging;
    m_dragging = dragging;
    if (!ended || !m_animationQueued)
        return;
    double const duration = m_animationDuration;
    // Delayed to a later pass of the run loop, so that the drag's own event handling finishes
    // first. The destructor cancels the request.
    performAfterDelay(this, QStringLiteral("startAnimationWithDurationNumber:"), Duration::zero(),
                      [this, duration] { startAnimationWithDurationNumber(duration); });
}

void PrlAnimatingOutlineView::startDrag(Qt::DropActions supportedActions)
{
    // The flag stands for as long as the base class's call lasts; a start asked for meanwhile
    // leaves its snapshot waiting until setDragging(false).
    setDragging(true);
    OutlineView::startDrag(supportedActions);
    setDragging(false);
}
