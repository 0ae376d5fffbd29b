// The animating outline on the manual clock, over a small friend list of groups and friends: row
// association before and after a change, the rectangles of moving rows against their curve, the
// fades of new and removed rows on screen, selection and expansion across refreshes, the waiting
// snapshot, refreshes during an animation, expand and collapse, drags, the proxy's answers, and
// data sources that misbehave.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <stdexcept>

#include "app/UI/PrlAnimatingOutlineView.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

struct Entry {
    QString name;
    QColor color;
    std::vector<std::shared_ptr<Entry>> children;
    bool group = false;
};
using EntryPtr = std::shared_ptr<Entry>;

QString nameOf(QVariant const& item)
{
    return item.isValid() ? item.value<EntryPtr>()->name : QStringLiteral("-");
}

// Groups and friends; a friend of one name is one item wherever it stands.
class Friends : public OutlineDataSource {
public:
    Friends() { registerItemClass<Entry>(); }

    EntryPtr named(QString const& name)
    {
        EntryPtr& entry = m_entries[name];
        if (!entry)
            entry = std::make_shared<Entry>(Entry{name, QColor::fromHsv(static_cast<int>(m_entries.size() * 37 % 360), 255, 200), {}, false});
        return entry;
    }
    EntryPtr group(QString const& name, QStringList const& members)
    {
        EntryPtr const entry = named(name);
        entry->group = true;
        entry->children.clear();
        for (QString const& member : members)
            entry->children.push_back(named(member));
        return entry;
    }
    // Top-level friends by name.
    void setRows(QStringList const& names)
    {
        roots.clear();
        for (QString const& name : names)
            roots.push_back(named(name));
    }

    std::vector<EntryPtr> roots;
    int announcedExtra = 0;   // top-level children announced beyond those it gives
    bool throwing = false;    // object values fail

    std::vector<EntryPtr> const& childrenOf(QVariant const& item) const
    {
        return item.isValid() ? item.value<EntryPtr>()->children : roots;
    }
    int numberOfChildrenOfItem(QVariant const& item) override
    {
        return static_cast<int>(childrenOf(item).size()) + (item.isValid() ? 0 : announcedExtra);
    }
    QVariant child(int index, QVariant const& item) override
    {
        auto const& children = childrenOf(item);
        return index < static_cast<int>(children.size()) ? QVariant::fromValue(children[index]) : QVariant();
    }
    bool isItemExpandable(QVariant const& item) override { return item.value<EntryPtr>()->group; }
    QVariant objectValueForTableColumn(QString const&, QVariant const& item) override
    {
        if (throwing)
            throw std::runtime_error("the list is being rebuilt");
        return item.value<EntryPtr>()->name;
    }
    QVariant persistentObjectForItem(QVariant const& item) override { return nameOf(item); }
    DragOperation validateDrop(Pasteboard const&, QVariant const& item, int) override
    {
        return nameOf(item) == "Work" ? DragOperation::Move : DragOperation::None;
    }

private:
    std::map<QString, EntryPtr> m_entries;
};

// Draws each row in its friend's colour, black when highlighted, and counts expansion news.
struct Painter : ItemViewDelegate {
    void willDisplayCell(Cell& cell, QString const&, QVariant const& item) override
    {
        QColor const color = cell.highlighted ? QColor(Qt::black) : item.value<EntryPtr>()->color;
        cell.draw = [color](QPainter& painter, QRect const& rect) { painter.fillRect(rect, color); };
    }
    void itemDidExpand(QVariant const&) override { ++expansions; }
    void itemDidCollapse(QVariant const&) override { ++expansions; }
    int expansions = 0;
};

struct View : PrlAnimatingOutlineView {
    void animationComplete() override { ++completions; }
    int completions = 0;
};

struct AnimatingOutline : ::testing::Test {
    test::ManualClock clock;
    Friends source;
    Painter painter;
    View view;

    AnimatingOutline()
    {
        view.setHeaderHidden(true);
        view.setDelegate(&painter);
        view.resize(240, 400);
        view.show();
    }
    void showFlat(QStringList const& names)
    {
        view.setRootIsDecorated(false);
        source.setRows(names);
        view.setDataSource(&source, {{"name", "Name"}});
    }
    QVariant item(QString const& name) { return QVariant::fromValue(source.named(name)); }
    QStringList shown() const
    {
        QStringList names;
        for (int row = 0; row < view.numberOfRows(); ++row)
            names << nameOf(view.itemAtRow(row));
        return names;
    }
    // Changes the rows and starts their animation, as the friend list does.
    void refresh(QStringList const& names, double duration = PrlAnimatingOutlineView::defaultDuration)
    {
        view.initializeAnimation();
        source.setRows(names);
        view.startAnimationWithDuration(duration);
    }
    QModelIndex indexAtRow(int row) const
    {
        QModelIndex index = view.model()->index(0, 0);
        for (; row > 0; --row)
            index = view.indexBelow(index);
        return index;
    }
    double rowHeight() const { return view.rectOfRow(0).height(); }
    QColor pixelAt(QImage const& image, QRectF const& rect) const
    {
        return image.pixelColor(rect.center().toPoint());
    }
};

// The curve that a moving row follows: eased, with an exponent that grows down the list.
float curve(float position, int row, int rows)
{
    float const pi = std::numbers::pi_v<float>;
    float const k = static_cast<float>(row) / static_cast<float>(rows) * 0.6f + 0.7f;
    float const q = std::pow(1.0f - std::pow(1.0f - position, k), 1.0f / k);
    return 0.5f + 0.5f * std::sin(q * pi - pi / 2);
}

TEST_F(AnimatingOutline, AssociatesEachNewRowWithAnOldRowAndKeepsTheRestAsRemovedRows)
{
    struct Case {
        char const* what;
        QStringList before, after;
        std::vector<int> oldRows;  // of each new row, -1 for a new one
        QStringList removed;
    };
    Case const cases[] = {
        {"swap", {"A", "B", "C", "D"}, {"B", "A", "C", "D"}, {1, 0, 2, 3}, {}},
        {"insertion", {"A", "B"}, {"A", "X", "B"}, {0, -1, 1}, {}},
        {"removal", {"A", "B", "C"}, {"A", "C"}, {0, 2}, {"B"}},
        {"replacement", {"A", "B"}, {"X", "B"}, {-1, 1}, {"A"}},
        // A shown twice keeps the row that still holds it; its other place takes its first old row.
        {"twice", {"A", "B", "A", "C"}, {"B", "C", "A", "A"}, {1, 3, 2, 0}, {}},
        {"twice, one removed", {"A", "B", "A"}, {"B", "A"}, {1, 0}, {"A"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        showFlat(c.before);
        double const height = rowHeight();
        int const completions = view.completions;
        refresh(c.after);
        ASSERT_TRUE(view.isAnimationRunning());
        EXPECT_EQ(view.animationPosition(), 0.0f);
        int const real = static_cast<int>(c.after.size());
        EXPECT_EQ(shown(), c.after + c.removed);
        for (int row = 0; row < real; ++row)  // at position 0 a row stands where its old row stood
            EXPECT_DOUBLE_EQ(view.rectOfRow(row).y(), (c.oldRows[row] < 0 ? row : c.oldRows[row]) * height) << row;
        EXPECT_EQ(view.itemAtRow(view.numberOfRows()), QVariant());
        EXPECT_EQ(view.rectOfRow(view.numberOfRows()), QRectF());
        clock.advance(400ms);
        EXPECT_FALSE(view.isAnimationRunning());
        EXPECT_EQ(shown(), c.after);
        EXPECT_EQ(view.completions, completions + 1);
    }
}

TEST_F(AnimatingOutline, ARefreshThatChangesNothingAppliesAtOnce)
{
    showFlat({"A", "B"});
    refresh({"A", "B"});
    EXPECT_FALSE(view.isAnimationRunning());
    EXPECT_FALSE(view.isAnimationQueued());
    EXPECT_EQ(view.completions, 1);
    EXPECT_EQ(view.dataSourceProxy(), nullptr);
}

TEST_F(AnimatingOutline, MovingRowsFollowTheirStaggeredCurveAndAllArriveTogether)
{
    QStringList const names{"A", "B", "C", "D", "E", "F"};
    showFlat(names);
    std::vector<QRectF> before;
    for (int row = 0; row < names.size(); ++row)
        before.push_back(view.rectOfRow(row));
    QStringList reversed = names;
    std::reverse(reversed.begin(), reversed.end());
    refresh(reversed);
    int const rows = static_cast<int>(names.size());
    for (auto const& [step, position] : {std::pair{100ms, 0.25f}, {100ms, 0.5f}, {150ms, 0.875f}}) {
        clock.advance(step);
        ASSERT_FLOAT_EQ(view.animationPosition(), position);
        for (int row = 0; row < rows; ++row) {
            QRectF const from = before[rows - 1 - row], to = before[row];
            float const e = curve(position, row, rows);
            QRectF const rect = view.rectOfRow(row);
            EXPECT_NEAR(rect.y(), from.y() + e * (to.y() - from.y()), 1e-3) << row << " at " << position;
            EXPECT_EQ(rect.size(), to.size());
        }
    }
    clock.advance(49ms);
    EXPECT_TRUE(view.isAnimationRunning());
    clock.advance(1ms);
    EXPECT_FALSE(view.isAnimationRunning());
    for (int row = 0; row < rows; ++row)
        EXPECT_EQ(view.rectOfRow(row), before[row]);
}

TEST_F(AnimatingOutline, MidAnimationNewRowsFadeInRemovedRowsFadeOutAndMovedRowsStayOpaque)
{
    showFlat({"A", "B", "C"});
    view.selectItem(item("A"));
    view.selectItem(item("C"), true);
    QColor const base = view.palette().color(QPalette::Base);
    auto const near = [&](QColor const& seen, QColor const& color, float alpha) {
        auto const mix = [&](float a, float b) { return std::lround(255 * (a * alpha + b * (1 - alpha))); };
        bool const close = std::abs(seen.red() - mix(color.redF(), base.redF())) <= 3 &&
                           std::abs(seen.green() - mix(color.greenF(), base.greenF())) <= 3 &&
                           std::abs(seen.blue() - mix(color.blueF(), base.blueF())) <= 3;
        if (!close)
            ADD_FAILURE() << seen.name().toStdString() << " is not " << color.name().toStdString() << " at " << alpha;
    };
    auto const pixel = [&](int row) { return pixelAt(view.viewport()->grab().toImage(), view.rectOfRow(row)); };

    refresh({"B", "A"});  // A and B swap; C, selected, goes
    EXPECT_EQ(shown(), (QStringList{"B", "A", "C"}));
    near(pixel(2), Qt::black, 1.0f);
    clock.advance(200ms);
    near(pixel(2), Qt::black, 0.5f);  // fading out highlighted
    near(pixel(1), Qt::black, 1.0f);  // A, moving and selected, opaque
    QRectF const a = view.rectOfRow(1);
    EXPECT_GT(a.y(), 0);
    EXPECT_LT(a.y(), rowHeight());
    clock.advance(200ms);
    EXPECT_EQ(view.selectedItems(), QVariantList{item("A")});
    near(pixel(1), Qt::black, 1.0f);

    refresh({"B", "A", "X"});
    near(pixel(2), base, 1.0f);  // not yet seen
    clock.advance(200ms);
    near(pixel(2), source.named("X")->color, 0.5f);
    clock.advance(200ms);
    near(pixel(2), source.named("X")->color, 1.0f);
}

TEST_F(AnimatingOutline, ARefreshKeepsTheScrollPositionAndMovesRowsInTheScrolledView)
{
    QStringList names;
    for (int row = 0; row < 60; ++row)
        names << QString::number(row);
    showFlat(names);
    double const height = rowHeight();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    int const scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    QRectF const before = view.rectOfRow(30);
    names.move(30, 31);
    refresh(names);
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    EXPECT_DOUBLE_EQ(view.rectOfRow(31).y(), before.y());  // where row 30 was on screen
    clock.advance(400ms);
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    EXPECT_DOUBLE_EQ(view.rectOfRow(31).y(), before.y() + height);
}

TEST_F(AnimatingOutline, AWaitingSnapshotIsShownAndHoldsReloadsBack)
{
    showFlat({"A", "B", "C"});
    double const height = rowHeight();
    view.initializeAnimation();
    source.setRows({"D"});
    view.reloadData();
    view.initializeAnimation();  // the first snapshot stands
    source.setRows({"C", "E"});
    EXPECT_TRUE(view.isAnimationQueued());
    EXPECT_EQ(shown(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(view.rectOfRow(2), QRectF(0, 2 * height, view.viewport()->width(), height));
    EXPECT_EQ(view.rectOfRow(3), PrlAnimatingOutlineView::missingRowRect);
    EXPECT_EQ(view.itemAtRow(3), QVariant());
    view.grab();  // drawing the snapshot asks the source about items it no longer has

    view.startAnimation();
    EXPECT_EQ(shown(), (QStringList{"C", "E", "A", "B"}));
    clock.advance(400ms);
    EXPECT_EQ(shown(), (QStringList{"C", "E"}));
    EXPECT_EQ(view.completions, 1);
}

TEST_F(AnimatingOutline, DisabledAnimationsNestAndApplyChangesAtOnce)
{
    showFlat({"A"});
    view.disableAnimations();
    view.disableAnimations();
    view.enableAnimations();
    EXPECT_FALSE(view.animationsEnabled());
    refresh({"A", "B"});
    EXPECT_FALSE(view.isAnimationQueued());
    EXPECT_FALSE(view.isAnimationRunning());
    EXPECT_EQ(shown(), (QStringList{"A", "B"}));
    EXPECT_EQ(view.completions, 1);
    view.enableAnimations();
    view.enableAnimations();  // one too many: ignored
    EXPECT_TRUE(view.animationsEnabled());

    // Switched off between the snapshot and the start: applied at once, and reloads work again.
    view.initializeAnimation();
    view.disableAnimations();
    source.setRows({"B"});
    view.startAnimation();
    EXPECT_FALSE(view.isAnimationQueued());
    EXPECT_EQ(shown(), QStringList{"B"});
    source.setRows({"C"});
    view.reloadData();
    EXPECT_EQ(shown(), QStringList{"C"});
}

TEST_F(AnimatingOutline, ARefreshDuringAnAnimationWaitsForItsEndAndThenTakesTheDefaultDuration)
{
    showFlat({"A", "B"});
    refresh({"B", "A"}, 1.0);
    clock.advance(500ms);
    refresh({"C", "B", "A"}, 3.0);
    EXPECT_TRUE(view.isAnimationQueued());
    EXPECT_EQ(shown(), (QStringList{"B", "A"}));
    clock.advance(100ms);
    EXPECT_FLOAT_EQ(view.animationPosition(), 0.6f);  // the running one keeps its duration
    clock.advance(400ms);  // the first ends, the waiting one starts
    EXPECT_EQ(view.completions, 1);
    ASSERT_TRUE(view.isAnimationRunning());
    EXPECT_EQ(shown(), (QStringList{"C", "B", "A"}));
    clock.advance(399ms);
    EXPECT_TRUE(view.isAnimationRunning());
    clock.advance(1ms);
    EXPECT_FALSE(view.isAnimationRunning());
    EXPECT_EQ(view.completions, 2);
}

struct GroupedOutline : AnimatingOutline {
    GroupedOutline()
    {
        // Ada stands in both groups.
        source.roots = {source.group("Friends", {"Ada", "Bob"}), source.group("Work", {"Cy", "Ada"})};
        view.setDataSource(&source, {{"name", "Name"}});
        view.expandItem(item("Friends"));
        view.expandItem(item("Work"));
        painter.expansions = 0;
        view.completions = 0;
    }
};

TEST_F(GroupedOutline, ReloadsKeepExpansionAndTheSelectedPlaceOfAFriendInTwoGroups)
{
    ASSERT_EQ(shown(), (QStringList{"Friends", "Ada", "Bob", "Work", "Cy", "Ada"}));
    view.setCurrentIndex(indexAtRow(5));  // Ada in Work
    source.group("Work", {"Dee", "Cy", "Ada"});
    view.reloadData();
    EXPECT_EQ(shown(), (QStringList{"Friends", "Ada", "Bob", "Work", "Dee", "Cy", "Ada"}));
    QModelIndexList const selected = view.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(nameOf(view.dataSourceModel()->itemForIndex(selected[0].parent())), "Work");
    EXPECT_EQ(view.currentIndex().siblingAtColumn(0), selected[0]);
    EXPECT_EQ(painter.expansions, 0);  // expansions kept, not told again

    // The same through an animated refresh.
    view.initializeAnimation();
    source.group("Work", {"Ada", "Dee"});
    view.startAnimation();
    clock.advance(400ms);
    EXPECT_EQ(shown(), (QStringList{"Friends", "Ada", "Bob", "Work", "Ada", "Dee"}));
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(nameOf(view.dataSourceModel()->itemForIndex(view.selectionModel()->selectedRows()[0].parent())), "Work");
    EXPECT_TRUE(view.isItemExpanded(item("Friends")));
    EXPECT_EQ(painter.expansions, 0);
}

TEST_F(GroupedOutline, ExpandAndCollapseAnimateForAFifthOfASecondUnlessAnAnimationRuns)
{
    view.collapseItem(item("Friends"));  // not yet animated
    EXPECT_EQ(view.completions, 1);
    EXPECT_EQ(shown(), (QStringList{"Friends", "Work", "Cy", "Ada"}));
    view.setUsesAnimationForExpandCollapse(true);

    view.expandItem(item("Friends"));
    ASSERT_TRUE(view.isAnimationRunning());
    EXPECT_EQ(shown(), (QStringList{"Friends", "Ada", "Bob", "Work", "Cy", "Ada"}));
    double const height = rowHeight();
    EXPECT_DOUBLE_EQ(view.rectOfRow(3).y(), 1 * height);  // Work starts from its old place
    clock.advance(199ms);
    EXPECT_TRUE(view.isAnimationRunning());
    clock.advance(1ms);
    EXPECT_FALSE(view.isAnimationRunning());
    EXPECT_EQ(painter.expansions, 2);  // the delegate hears of the change (one for the collapse)

    // Collapsing fades the members out at their old places.
    view.collapseItem(item("Work"));
    EXPECT_EQ(shown(), (QStringList{"Friends", "Ada", "Bob", "Work", "Cy", "Ada"}));
    EXPECT_EQ(view.deadObjects(), (QVariantList{item("Cy"), item("Ada")}));

    // A click on a disclosure arrow animates too.
    clock.advance(200ms);
    QRect const work = view.visualRect(indexAtRow(3));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(work.x() - view.indentation() / 2, work.center().y()));
    EXPECT_TRUE(view.isAnimationRunning());
    EXPECT_TRUE(view.isItemExpanded(item("Work")));
    clock.advance(200ms);
    view.collapseItem(item("Work"));

    // During an animation: at once, and complete at once.
    int const completions = view.completions;
    view.expandItem(item("Work"));
    EXPECT_TRUE(view.isAnimationRunning());
    EXPECT_EQ(view.completions, completions + 1);
    EXPECT_TRUE(view.isItemExpanded(item("Work")));
    clock.advance(200ms);
    EXPECT_FALSE(view.isAnimationRunning());
    EXPECT_EQ(shown(), (QStringList{"Friends", "Ada", "Bob", "Work", "Cy", "Ada"}));
}

TEST_F(AnimatingOutline, AStartDuringADragWaitsAndIsAppliedInOneFrameAfterIt)
{
    showFlat({"A", "B"});
    view.setDragging(true);
    refresh({"B", "A"});
    EXPECT_TRUE(view.isAnimationQueued());
    EXPECT_FALSE(view.isAnimationRunning());
    clock.advance(1s);
    EXPECT_TRUE(view.isAnimationQueued());
    view.setDragging(false);
    clock.advance(0ms);  // 0.4 s passed as whole seconds: no time at all
    EXPECT_FALSE(view.isAnimationQueued());
    EXPECT_FALSE(view.isAnimationRunning());
    EXPECT_EQ(shown(), (QStringList{"B", "A"}));
    EXPECT_EQ(view.completions, 1);
}

TEST_F(GroupedOutline, TheProxyServesRemovedRowsAfterTheTopLevelAndPassesTheRestOn)
{
    view.initializeAnimation();
    source.roots = {source.group("Work", {"Cy"})};
    view.startAnimation();
    ASSERT_TRUE(view.isAnimationRunning());
    PrlAnimatingOutlineViewProxy* const proxy = view.dataSourceProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(view.dataSource(), proxy);
    EXPECT_EQ(proxy->dataSource(), &source);
    QVariantList const dead{item("Friends"), item("Ada"), item("Bob"), item("Ada")};
    EXPECT_EQ(view.deadObjects(), dead);
    EXPECT_EQ(proxy->numberOfChildrenOfItem({}), 1 + 4);
    EXPECT_EQ(proxy->child(0, {}), item("Work"));
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(proxy->child(1 + index, {}), dead[index]);
    EXPECT_EQ(proxy->child(5, {}), QVariant());
    EXPECT_EQ(proxy->numberOfChildrenOfItem(item("Friends")), 0);  // removed: no children
    EXPECT_FALSE(proxy->isItemExpandable(item("Friends")));
    EXPECT_EQ(proxy->numberOfChildrenOfItem(item("Work")), 1);
    EXPECT_EQ(proxy->child(0, item("Work")), item("Cy"));
    EXPECT_EQ(proxy->objectValueForTableColumn("name", item("Bob")), "Bob");
    EXPECT_EQ(proxy->persistentObjectForItem(item("Work")), "Work");
    EXPECT_EQ(proxy->validateDrop(Pasteboard(), item("Work"), 0), DragOperation::Move);

    clock.advance(400ms);
    EXPECT_EQ(view.dataSourceProxy(), nullptr);
    EXPECT_EQ(view.dataSource(), &source);
    EXPECT_EQ(shown(), (QStringList{"Work", "Cy"}));
}

TEST_F(GroupedOutline, MisbehavingSourcesLeaveTheViewIdleWithItsNewRows)
{
    struct Case {
        char const* what;
        int announcedExtra;                             // from the start on
        std::function<void(GroupedOutline&)> during;  // done at the middle of the animation
        QStringList rows;
    };
    Case const cases[] = {
        {"announces more rows than it gives", 2, [](GroupedOutline&) {}, {"Work", "Cy"}},
        {"changes its rows under the animation", 0,
         [](GroupedOutline& t) {
             t.source.roots.push_back(t.source.named("Eve"));
             t.view.reloadItem({}, true);
             EXPECT_FALSE(t.view.isAnimationRunning());
         },
         {"Work", "Cy", "Eve"}},
        {"is released", 0,
         [](GroupedOutline& t) {
             t.view.setDataSource(nullptr, {});
             EXPECT_FALSE(t.view.isAnimationRunning());
             EXPECT_EQ(t.view.dataSource(), nullptr);
         },
         {}},
        {"fails while drawing", 0,
         [](GroupedOutline& t) {
             t.source.throwing = true;
             t.view.reloadItem(t.item("Cy"));  // the row is drawn again
             t.clock.advance(1ms);
             t.source.throwing = false;
         },
         {"Work", "Cy"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        source.announcedExtra = 0;
        source.roots = {source.group("Friends", {"Ada", "Bob"}), source.group("Work", {"Cy", "Ada"})};
        view.setDataSource(&source, {{"name", "Name"}});
        view.expandItem(item("Friends"));
        view.expandItem(item("Work"));
        view.initializeAnimation();
        source.roots = {source.group("Work", {"Cy"})};
        source.announcedExtra = c.announcedExtra;
        view.startAnimation();
        ASSERT_TRUE(view.isAnimationRunning());
        clock.advance(200ms);
        int const completions = view.completions;
        c.during(*this);
        clock.advance(400ms);
        EXPECT_FALSE(view.isAnimationRunning());
        EXPECT_FALSE(view.isAnimationQueued());
        EXPECT_EQ(view.dataSourceProxy(), nullptr);
        EXPECT_EQ(shown(), c.rows);
        EXPECT_EQ(view.completions, completions + 1);
        view.grab();
    }
}

TEST_F(AnimatingOutline, AViewDestroyedMidAnimationLeavesNoFrameBehind)
{
    auto* doomed = new PrlAnimatingOutlineView;
    doomed->setDataSource(&source, {{"name", "Name"}});
    source.setRows({"A"});
    doomed->reloadData();
    doomed->initializeAnimation();
    source.setRows({"B", "A"});
    doomed->startAnimation();
    ASSERT_TRUE(doomed->isAnimationRunning());
    delete doomed;
    clock.advance(1s);
}

} // namespace
