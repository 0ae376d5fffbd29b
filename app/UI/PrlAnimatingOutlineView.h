#pragma once
// An outline view that animates the change between two states of its rows: rows that stay slide
// from their old place to their new one along an eased curve staggered down the list, new rows
// fade in at their new place and removed rows fade out at their old one.
//
// A change comes in two steps. The owner changes its data, then calls initializeAnimation, which
// takes a snapshot of the rows as shown, and startAnimation, which reloads the data source and
// plays the transition; until the start the view shows the snapshot and ignores reloads. A
// refresh during an animation waits for its end and then plays with the default duration.
//
// Frames run on a repeating timer of the main run loop at its shortest interval, on the interval
// clock (a manual clock in tests plays them in steps of 0.1 ms), one per pass for as long as the
// animation lasts; the time an animation started is one for the whole process. Each row is drawn once into an image, when its moving
// rectangle first reaches the visible area; every frame composites the images. Reloads keep the
// expanded items and the selection (an item shown at two places by its place), so a refresh loses
// neither. A data source that changes the rows under a running animation (a reset, rows inserted,
// removed or moved) ends the animation at once: the view is then idle with its new rows.

#include <QImage>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appframe/ItemViews.h"
#include "platform/appframe/RunLoop.h"

class PrlAnimatingOutlineView;

// Stands in for the data source while an animation runs: the removed rows' items come after the
// real source's top-level children, without children of their own; every other question goes to
// the real source unchanged.
class PrlAnimatingOutlineViewProxy : public appframe::OutlineDataSource {
public:
    PrlAnimatingOutlineViewProxy(PrlAnimatingOutlineView const& masterView, appframe::OutlineDataSource* realDataSource);
    appframe::OutlineDataSource* dataSource() const { return m_realDataSource; }

    int numberOfChildrenOfItem(QVariant const& item) override;
    QVariant child(int index, QVariant const& item) override;
    bool isItemExpandable(QVariant const& item) override;
    QVariant objectValueForTableColumn(QString const& column, QVariant const& item) override;
    bool setObjectValue(QVariant const& value, QString const& column, QVariant const& item) override;
    bool writeItems(QVariantList const& items, appframe::Pasteboard& pasteboard) override;
    appframe::DragOperation validateDrop(appframe::Pasteboard const& pasteboard, QVariant const& item, int childIndex) override;
    bool acceptDrop(appframe::Pasteboard const& pasteboard, QVariant const& item, int childIndex) override;
    QVariant persistentObjectForItem(QVariant const& item) override;
    QVariant itemForPersistentObject(QVariant const& object) override;

private:
    bool isDead(QVariant const& item) const;

    PrlAnimatingOutlineView const& m_masterView;
    appframe::OutlineDataSource* m_realDataSource;  // not retained
};

class PrlAnimatingOutlineView : public appframe::OutlineView {
    Q_OBJECT
public:
    static constexpr double defaultDuration = 0.4;
    static constexpr double expandCollapseDuration = 0.2;
    // The rectangle of a row that a waiting snapshot does not hold.
    static inline QRectF const missingRowRect{0, -100, 0, 0};

    explicit PrlAnimatingOutlineView(QWidget* parent = nullptr);
    ~PrlAnimatingOutlineView() override;

    // setDataSource, the rows, reloadData, expandItem and collapseItem stand in for the outline's
    // own of the same names: call them on this class.

    // A new data source ends a running animation and drops a waiting snapshot.
    void setDataSource(appframe::OutlineDataSource* dataSource, QList<appframe::TableColumn> const& columns);
    // The proxy while an animation runs, else the data source itself.
    appframe::OutlineDataSource* dataSource() const;
    PrlAnimatingOutlineViewProxy* dataSourceProxy() const { return m_dataSourceProxy.get(); }

    void initializeAnimation();
    void startAnimation() { startAnimationWithDuration(defaultDuration); }
    void startAnimationWithDuration(double seconds);
    // The number's whole seconds (as a drag's end passes the duration).
    void startAnimationWithDurationNumber(double seconds);

    // Calls nest and pair; an extra enable is ignored.
    void disableAnimations() { ++m_disableAnimationStack; }
    void enableAnimations();
    // True while no disable is pending; subclasses may add conditions: the view always asks here.
    virtual bool animationsEnabled() const { return m_disableAnimationStack == 0; }
    bool usesAnimationForExpandCollapse() const { return m_usesAnimationForExpandCollapse; }
    void setUsesAnimationForExpandCollapse(bool uses) { m_usesAnimationForExpandCollapse = uses; }
    // Called once a change has been applied, animated or not.
    virtual void animationComplete() {}

    // A drag from this view holds back a requested start until it ends.
    void setDragging(bool dragging);
    bool isDragging() const { return m_dragging; }

    bool isAnimationRunning() const { return m_animationRunning; }
    bool isAnimationQueued() const { return m_animationQueued; }
    float animationPosition() const { return m_animationPosition; }

    // The rows as shown: while an animation runs the real rows after the change followed by the
    // removed rows, with their animated rectangles; while a snapshot waits its rows; else the
    // outline's own. Rectangles span the row, in the viewport's coordinates.
    int numberOfRows() const;
    QVariant itemAtRow(int row) const;
    QRectF rectOfRow(int row) const;
    // The removed rows' items, in the order in which they follow the real rows.
    QVariantList const& deadObjects() const { return m_deadObjects; }

    // Reads the data source again, keeping expansion and selection; ignored while a snapshot waits.
    void reloadData();
    // Animated when asked for, no animation runs and animations are enabled.
    void expandItem(QVariant const& item, bool expandChildren = false);
    void collapseItem(QVariant const& item, bool collapseChildren = false);

protected:
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    // A click on a disclosure arrow goes through expandItem and collapseItem.
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Visible rows in order, their geometry in the content's coordinates (not scrolled).
    struct Rows {
        std::vector<QModelIndex> indexes;
        QVariantList items;
        std::vector<QRectF> rects;
        std::vector<int> levels;
        std::vector<int> selected;  // ascending
        int current = -1;
    };
    // For each new row its old row (-1: new), and the old rows left over (removed), ascending.
    struct Association {
        std::vector<int> oldRowOf;
        std::vector<int> removed;
        bool changed = false;
    };

    QRectF rowRect(QModelIndex const& index) const;
    QModelIndex indexAtRow(int row) const;
    Rows visibleRows() const;
    QVariantList expandedItems() const;
    static Association associate(QVariantList const& before, QVariantList const& after);
    // Resets the model and expands the expanded items again; the rows after it, with the
    // selection and the current row carried over from `before` by the association.
    Rows reloadFrom(Rows const& before, Association& association);
    void startQueuedAnimation();
    void watchModel();
    void animateStep();
    QRectF animatedRect(int row) const;
    QPointF scrollOffset() const;
    QRectF visibleContentRect() const;
    void renderVisibleRows();
    QImage renderRow(QModelIndex const& index, QSizeF const& size, int level, bool selected, bool arrow) const;
    QModelIndex deadRowIndex(int dead) const;
    void cleanUpAnimation();
    // Ends a running animation at once and shows the rows as they are.
    void abandonAnimation();
    void animateExpansion(std::function<void()> const& change);

    bool m_animationRunning = false;
    bool m_animationQueued = false;
    bool m_queueReady = false;
    bool m_usesAnimationForExpandCollapse = false;
    bool m_dragging = false;
    bool m_framesStarted = false;
    float m_animationPosition = 0.0f;
    int m_disableAnimationStack = 0;
    double m_animationDuration = defaultDuration;

    std::optional<Rows> m_queued;  // the snapshot waiting to be played
    Rows m_original;               // the snapshot being played
    Rows m_current;                // the real rows after the change
    Association m_association;
    std::vector<std::optional<QImage>> m_currentImages;  // one per row of the animation, once drawn
    QVariantList m_deadObjects;
    std::vector<QRectF> m_deadRects;
    std::vector<int> m_deadIndentation;
    std::vector<int> m_deadSelection;  // rows of the animation, ascending

    std::unique_ptr<PrlAnimatingOutlineViewProxy> m_dataSourceProxy;
    // The proxy's rows, from which the removed rows are drawn.
    std::unique_ptr<appframe::OutlineDataSourceModel> m_proxyModel;
    std::shared_ptr<appframe::Timer> m_frameTimer;
    QList<QMetaObject::Connection> m_modelWatch;
};
