// The generic segmented control's model, layout, tracking, rollover and window following, and the
// metal control's menus, hover segment and drawing, read off the pixels of plain-colour artwork.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "app/UI/GenericSegmentedControl.h"
#include "app/UI/PrlMetalSegmentedControl.h"
#include "app/tests/ControlsArtwork.h"
#include "platform/appframe/Responder.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace artwork;

namespace {

// Natural and minimum widths as the test gives them; records the drawing order.
struct SizedCell : GenericSegmentedCell {
    // One entry per segment, read with at(), so a segment without an entry throws. A test that
    // changes these directly must also invalidate the layout, since the cell gets no notice of the
    // change.
    std::vector<qreal> natural, minimum;
    QStringList drawn;
    qreal autosizeWidthForSegment(int segment) const override { return natural.at(std::size_t(segment)); }
    qreal minimumWidthForSegment(int segment) const override
    {
        // An empty list gives every segment a minimum of zero; a filled one needs an entry for
        // each segment of the cell.
        return minimum.empty() ? 0.0 : minimum.at(std::size_t(segment));
    }
    // Both drawing overrides paint nothing and just log, "b0" for the background of segment 0 and
    // "s0" for its content, so a test can compare the whole order as a list of strings.
    void drawBackgroundForSegment(QPainter&, int segment, QRectF const&) override { drawn << QString("b%1").arg(segment); }
    void drawSegment(QPainter&, int segment, QRectF const&) override { drawn << QString("s%1").arg(segment); }
};

// The target of the control's action. The name "choose:" is looked up in the action table, and
// each delivery appends its sender, so the list's length is the number of actions sent.
struct Recorder : appframe::Responder {
    QList<QObject*> senders;
    void record(appframe::Sender sender) { senders << sender; }
    static inline appframe::ActionTable<Recorder> const actions{{"choose:", &Recorder::record}};

protected:
    appframe::ActionTableBase const* actionTable() const override { return &actions; }
};

// A shown control of three segments, 20 wide each, segment 2 disabled, sending to the recorder.
struct Fixture {
    // Builds the cell completely before showing the control, because layout asks the cell for a
    // width per segment.
    Fixture()
    {
        auto sized = std::make_unique<SizedCell>();
        // Set before the segment count: as soon as there are three segments, a layout may ask for
        // three widths.
        sized->natural = {20, 20, 20};
        // The typed pointer is taken before the move, after which the unique_ptr is empty. It lets
        // tests change the natural widths, which the control's general cell reference does not
        // offer.
        cell = sized.get();
        control.setCell(std::move(sized));
        control.cell().setSegmentCount(3);
        control.cell().setEnabled(false, 2);
        control.cell().setAction("choose:");
        control.cell().setTarget(&recorder);
        // 60 is exactly three times 20, so nothing shrinks and no empty strip is left; the points
        // given by in() rely on this.
        control.resize(60, 20);
        control.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&control));
    }
    // The middle of a 20 wide segment: segment 1 gives (30, 10).
    static QPoint in(int segment) { return {segment * 20 + 10, 10}; }
    // Not owned: the control holds the cell, so this is valid as long as the control keeps it.
    SizedCell* cell;
    GenericSegmentedControl control;
    Recorder recorder;
};

} // namespace

// Each case lays out a fresh cell in a frame 8 high and compares both the size it would like and
// the frames it gives out.
TEST(GenericSegmentedCell, LaysOutWithTruncatedFramesAndAnUnroundedRunningPosition)
{
    // A fixed width of 0 means automatic, that is, the natural width, shrunk when space is short.
    // The desired width does not depend on the frame: the narrower case still wants 20 + 10 + 10 =
    // 40 in a frame of 30.
    struct Case {
        char const* name;
        std::vector<qreal> natural, fixed, minimum;
        qreal frameWidth;
        std::vector<QRectF> frames;
        qreal desired;
    };
    // In the narrower case the fixed 20 leaves 10 of 30 for two automatic segments, so each gets
    // 5. With a fixed 40 in 30 nothing is left, and the automatic segment falls to its minimum, 0
    // or the given 4, even though the frames then run past the edge.
    for (Case const& c : {
             // The running position goes 0, 10.5, 21 and is cut to 0, 10, 21 for each frame, while
             // each width is cut to 10. Adding up the cut widths instead would put the third
             // segment at 20.
             Case{"three of 10.5 in 31.5", {10.5, 10.5, 10.5}, {0, 0, 0}, {}, 31.5, {{0, 0, 10, 8}, {10, 0, 10, 8}, {21, 0, 10, 8}}, 31.5},
             Case{"wider: natural widths, the rest empty", {10, 12}, {0, 0}, {}, 100, {{0, 0, 10, 8}, {10, 0, 12, 8}}, 22},
             Case{"narrower: the automatic ones shrink", {0, 10, 10}, {20, 0, 0}, {}, 30, {{0, 0, 20, 8}, {20, 0, 5, 8}, {25, 0, 5, 8}}, 40},
             Case{"fixed widths alone too wide", {0, 10}, {40, 0}, {}, 30, {{0, 0, 40, 8}, {40, 0, 0, 8}}, 50},
             Case{"and held at their minimum", {0, 10}, {40, 0}, {0, 4}, 30, {{0, 0, 40, 8}, {40, 0, 4, 8}}, 50},
         }) {
        SizedCell cell;
        cell.natural = c.natural;
        cell.minimum = c.minimum;
        // The count comes before the widths, since a width for an index out of range is ignored
        // and a changed count makes new segments.
        cell.setSegmentCount(int(c.natural.size()));
        for (std::size_t i = 0; i < c.fixed.size(); ++i)
            cell.setWidth(c.fixed[i], int(i));
        // Measuring also lays the segments out in this frame. frameForSegment takes no frame of
        // its own, so this call has to come before the loop that reads the frames.
        EXPECT_EQ(cell.cellSizeForBounds({0, 0, c.frameWidth, 8}), QSizeF(c.desired, 8)) << c.name;
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(cell.frameForSegment(int(i)), c.frames[i]) << c.name << " segment " << i;
    }

    // Without segments the width is 0 and the height that of the bounds. The width lists are empty
    // too, so asking for the width of even one segment would throw.
    SizedCell empty;
    EXPECT_EQ(empty.cellSizeForBounds({0, 0, 50, 10}), QSizeF(0, 10));
    EXPECT_EQ(empty.segmentAtPoint({0, 0}), -1);
    // The painter needs a real device, even though this cell's drawing functions just log.
    QImage canvas = solid({50, 10}, Qt::white);
    QPainter painter(&canvas);
    empty.drawWithFrame(painter, {0, 0, 50, 10});
    EXPECT_TRUE(empty.drawn.isEmpty());
}

// The hit test and the cached layout both rest on the frame last drawn or calculated, here 40 wide
// with the segments meeting at x = 20.
TEST(GenericSegmentedCell, HitsDrawsAndKeepsItsLayoutPerFrame)
{
    SizedCell cell;
    cell.natural = {20, 20};
    cell.setSegmentCount(2);
    QImage canvas = solid({40, 10}, Qt::white);
    QPainter painter(&canvas);
    cell.drawWithFrame(painter, {0, 0, 40, 10});
    EXPECT_EQ(cell.drawn, (QStringList{"b0", "b1", "s0", "s1"}));  // every background first
    // Minimum edges in, maximum edges out.
    for (auto const& [point, segment] : {std::pair{QPointF(0, 0), 0}, std::pair{QPointF(19.9, 9.9), 0},
                                         std::pair{QPointF(20, 0), 1}, std::pair{QPointF(40, 5), -1},
                                         std::pair{QPointF(5, 10), -1}})
        EXPECT_EQ(cell.segmentAtPoint(point), segment) << point.x() << "," << point.y();
    // The layout stands for its frame until an invalidating change.
    cell.natural = {5, 5};
    // The same frame again, so the cached layout is kept: segment 1 stays at 20 although the
    // natural widths are now 5.
    cell.calcDrawInfo({0, 0, 40, 10});
    EXPECT_EQ(cell.frameForSegment(1).x(), 20);
    // A label can change a segment's width, so setting one drops the layout. The next calculation
    // for the same frame reads the new widths and moves segment 1 to 5.
    cell.setLabel("new", 0);
    cell.calcDrawInfo({0, 0, 40, 10});
    EXPECT_EQ(cell.frameForSegment(1).x(), 5);
}

// Setters and getters are given the same bad indexes, to show that a write out of range leaves
// nothing behind that a read could find.
TEST(GenericSegmentedCell, KeepsItsModelAndIgnoresIndexesOutOfRange)
{
    SizedCell cell;
    cell.natural = {1, 1, 1};
    cell.setSegmentCount(3);
    cell.setLabel("Mail", 1);
    cell.setTag(7, 1);
    // Tag 7 is shared by segments 1 and 2 on purpose, to see which one a selection by tag picks.
    cell.setTag(7, 2);
    cell.setSegmentCount(3);  // the current count again keeps everything
    EXPECT_EQ(cell.labelForSegment(1), "Mail");
    EXPECT_TRUE(cell.selectSegmentWithTag(7));
    EXPECT_EQ(cell.selectedSegment(), 1);  // the lower index of a shared tag
    // An unknown tag answers false and leaves the selection where it was instead of clearing it.
    EXPECT_FALSE(cell.selectSegmentWithTag(99));
    EXPECT_EQ(cell.selectedSegment(), 1);

    // One below the first index, one past the last of three segments, and one far outside.
    for (int const outside : {-1, 3, 1000}) {
        cell.setLabel("x", outside);
        cell.setImage(solid({2, 2}, red), outside);
        // Enabling is tried with true because an index out of range reads as false, so a stored
        // value would show.
        cell.setEnabled(true, outside);
        cell.setWidth(5, outside);
        EXPECT_TRUE(cell.labelForSegment(outside).isNull());
        EXPECT_TRUE(cell.imageForSegment(outside).isNull());
        EXPECT_EQ(cell.widthForSegment(outside), 0.0);
        EXPECT_FALSE(cell.isEnabledForSegment(outside));
        EXPECT_EQ(cell.tagForSegment(outside), 0);
        EXPECT_EQ(cell.menuForSegment(outside), nullptr);
    }
    // A hover event naming a segment that a later count removed changes nothing.
    cell.setShowRollover(true);
    // Rollover is on by now, so the -1 below comes from the missing segment 2 and not from
    // rollover being switched off.
    cell.setSegmentCount(1);
    cell.mouseEntered(2);
    EXPECT_EQ(cell.hoveredSegment(), -1);
    EXPECT_TRUE(cell.labelForSegment(0).isNull());  // a new count makes new segments
}

// Runs whole gestures through real mouse events. An action is sent and the selection moves when
// the release falls on the enabled segment that was pressed; in the other cases nothing is sent
// and the selection stays at -1.
TEST(GenericSegmentedControl, TracksPressesMovesAndReleases)
{
    struct Case {
        char const* name;
        std::vector<std::pair<char, int>> steps;  // 'p'ress, 'm'ove, 'r'elease over a segment (3: outside)
        int actions;
        int selected;
    };
    for (Case const& c : {
             Case{"click", {{'p', 1}, {'r', 1}}, 1, 1},
             Case{"released over another", {{'p', 1}, {'m', 0}, {'r', 0}}, 0, -1},
             Case{"off and back", {{'p', 1}, {'m', 0}, {'m', 1}, {'r', 1}}, 1, 1},
             Case{"a disabled segment", {{'p', 2}, {'r', 2}}, 0, -1},
             Case{"no segment", {{'p', 3}, {'r', 3}}, 0, -1},
         }) {
        // A new fixture for each case, since the selection and the recorded senders would
        // otherwise carry over.
        Fixture fixture;
        std::vector<int> pressed;
        for (auto const& [kind, segment] : c.steps) {
            // x = 70 lies 10 past the right edge of the 60 wide control.
            QPoint const point = segment == 3 ? QPoint(70, 10) : Fixture::in(segment);
            if (kind == 'p')
                QTest::mousePress(&fixture.control, Qt::LeftButton, {}, point);
            else if (kind == 'm')
                QTest::mouseMove(&fixture.control, point);
            else
                QTest::mouseRelease(&fixture.control, Qt::LeftButton, {}, point);
            // Read after every step, so that the middle of a drag can be checked as well as its
            // end.
            pressed.push_back(fixture.control.cell().pressedSegment());
        }
        EXPECT_EQ(fixture.recorder.senders.size(), c.actions) << c.name;
        EXPECT_EQ(fixture.control.cell().selectedSegment(), c.selected) << c.name;
        EXPECT_EQ(pressed.back(), -1) << c.name;
        // In both cases with more than two steps the second step moves from segment 1 to 0, so
        // pressed[1] is the state while dragged off.
        if (c.steps.size() > 2) {  // dragged off segment 1: nothing pressed
            EXPECT_EQ(pressed[1], -1) << c.name;
        }
        if (c.actions == 1) {
            // The target is told of the control as the sender, not of the cell that holds the
            // action.
            EXPECT_EQ(fixture.recorder.senders.front(), &fixture.control);
        }
        EXPECT_FALSE(fixture.control.cell().isSelectedForSegment(1));  // tracking leaves the flags
    }
}

// Drives the hover first with mouse moves and then with direct calls to the cell, which reach
// orders of enter and exit that a pointer does not easily give.
TEST(GenericSegmentedControl, RollsOverEnabledSegmentsWhenAsked)
{
    Fixture fixture;
    GenericSegmentedCell& cell = fixture.control.cell();
    QTest::mouseMove(&fixture.control, Fixture::in(0));
    EXPECT_EQ(cell.hoveredSegment(), -1);  // rollover off

    cell.setShowRollover(true);
    QTest::mouseMove(&fixture.control, Fixture::in(1));
    EXPECT_EQ(cell.hoveredSegment(), 1);
    QTest::mouseMove(&fixture.control, Fixture::in(2));  // disabled: left 1, not hovered
    EXPECT_EQ(cell.hoveredSegment(), -1);
    // Entered directly, without moving the pointer, so that the exit from segment 1 arrives while
    // 0 is hovered.
    cell.mouseEntered(0);
    cell.mouseExited(1);  // leaving another segment keeps the hovered one
    EXPECT_EQ(cell.hoveredSegment(), 0);

    cell.setToolTip("Send instant message", 0);
    // The tool tip is stored in the cell but not yet registered for an area, so the point still
    // answers with an empty text.
    EXPECT_TRUE(cell.registeredToolTipAt(Fixture::in(0)).isEmpty());  // taken at registration
    fixture.control.resetCursorRects();
    EXPECT_EQ(cell.registeredToolTipAt(Fixture::in(0)), "Send instant message");
    EXPECT_EQ(cell.hoveredSegment(), -1);  // registering again clears the rollover
}

TEST(GenericSegmentedControl, FollowsItsWindowsActivation)
{
    QWidget first, second;
    // Both controls are children of the first window, which deletes them.
    auto* const following = new GenericSegmentedControl(&first);
    following->setActiveForMainWindowOnly(true);
    auto* const steady = new GenericSegmentedControl(&first);
    for (QWidget* window : {&first, &second}) {
        window->resize(100, 50);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    struct Step {
        QWidget* active;
        bool following, steady;
    };
    // The last step goes back to the first window, to show that the following control becomes
    // active again and does not just switch off once.
    for (Step const& step : {Step{&first, true, true}, Step{&second, false, true}, Step{&first, true, true}}) {
        QApplication::setActiveWindow(step.active);
        // Activation arrives through the event loop, so the cells are read after the window has
        // really become active.
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return QApplication::activeWindow() == step.active; }));
        EXPECT_EQ(following->cell().isActive(), step.following);
        EXPECT_EQ(steady->cell().isActive(), step.steady);
    }
}

TEST(GenericSegmentedControl, SizesToItsNaturalWidth)
{
    Fixture fixture;
    fixture.cell->natural = {6000, 6000, 0.5};
    // The widths were written directly into the test cell, so the layout has to be dropped by hand
    // before measuring.
    fixture.control.cell().invalidateDrawInfo();
    fixture.control.sizeToFit();
    // 6000 + 6000 + 0.5 = 12000.5, rounded up so that the last segment is not cut.
    EXPECT_EQ(fixture.control.width(), 12001);  // beyond the 10000 of the measuring frame
    EXPECT_EQ(fixture.control.height(), 20);
}

namespace {

// A metal control of three segments at set widths 30, 40, 50, away from the screen's edges.
struct MetalFixture {
    // The window stays clear of the screen's edges because Qt moves a popup menu that would not
    // fit, and the menu test compares exact positions.
    MetalFixture()
    {
        stage();
        window.resize(300, 100);
        window.move(200, 200);
        control = new PrlMetalSegmentedControl(&window);
        // 128 is the full width: 30 + 40 + 50 for the segments, 3 more at each end and 1 for each
        // of the two dividers.
        control->setGeometry(40, 40, 128, 22);
        control->cell().setSegmentCount(3);
        for (int i = 0; i < 3; ++i)
            control->cell().setWidth(30 + 10 * i, i);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Renders the control anew on every call, so a shot shows the state set just before it; one
    // fixed pixel format keeps the colours comparable.
    QImage shot() { return control->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    QWidget window;
    PrlMetalSegmentedControl* control;
};

} // namespace

TEST(MetalSegmentedControl, OpensASegmentsMenuAtItsCornerForEitherButton)
{
    for (Qt::MouseButton const button : {Qt::LeftButton, Qt::RightButton}) {
        MetalFixture fixture;
        QMenu menu;
        menu.addAction("Call");
        fixture.control->cell().setMenu(&menu, 1);
        QRectF const frame = fixture.control->cell().frameForSegment(1);
        // A press without a release: the menu opens on the press itself.
        QTest::mousePress(fixture.control, button, {}, frame.center().toPoint());
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return menu.isVisible(); }));
        // The menu's position is in screen coordinates, so the segment's corner is mapped out of
        // the control first.
        EXPECT_EQ(menu.pos(), fixture.control->mapToGlobal(frame.topLeft().toPoint()));
        EXPECT_EQ(fixture.control->cell().selectedSegment(), 1);
        // Opening a menu sets the segment's own flag as well as the selection, unlike the plain
        // tracking tested above.
        EXPECT_TRUE(fixture.control->cell().isSelectedForSegment(1));
        // The tracking mode is 0 while the menu is up and returns to 2 once it is hidden.
        EXPECT_EQ(fixture.control->cell().trackingMode(), 0);
        menu.hide();
        EXPECT_EQ(fixture.control->cell().trackingMode(), 2);
        EXPECT_EQ(fixture.control->cell().selectedSegment(), 1);  // stays selected
    }

    // No menu, a disabled segment with a menu, or no segment: an ordinary click.
    MetalFixture fixture;
    QMenu menu;
    fixture.control->cell().setMenu(&menu, 2);
    fixture.control->cell().setEnabled(false, 2);
    // Segment 0 has no menu and is selected by its click. Segment 2 has one but is disabled, so
    // its click opens nothing and leaves the selection at 0.
    for (int const segment : {0, 2}) {
        QPoint const point = fixture.control->cell().frameForSegment(segment).center().toPoint();
        QTest::mouseClick(fixture.control, Qt::LeftButton, {}, point);
        EXPECT_FALSE(menu.isVisible());
    }
    EXPECT_EQ(fixture.control->cell().selectedSegment(), 0);
    EXPECT_EQ(fixture.control->cell().trackingMode(), 2);
}

// Each frame after the first takes in the divider before it: 33, then 1 + 40 = 41, then 1 + 53 =
// 54, together 128.
TEST(MetalSegmentedControl, FollowsTheEnabledSegmentUnderThePointer)
{
    MetalFixture fixture;
    // The segments meet at the dividers: a point left of a divider is in the segment before it.
    QRectF const expected[] = {{0, 0, 33, 22}, {33, 0, 41, 22}, {74, 0, 54, 22}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fixture.control->cell().frameForSegment(i), expected[i]);
    // 32.6 is already past the divider's position of 32.5 but before the frame's edge at 33, so it
    // still counts as segment 0.
    EXPECT_EQ(fixture.control->cell().segmentAtPoint({32.6, 5}), 0);
    EXPECT_EQ(fixture.control->cell().segmentAtPoint({33, 5}), 1);
    fixture.control->sizeToFit();
    EXPECT_EQ(fixture.control->width(), 128);
    fixture.control->cell().setEnabled(false, 2);
    // Copied after sizeToFit, so that the pointer steps aim at the final layout.
    QRectF const frames[] = {fixture.control->cell().frameForSegment(0), fixture.control->cell().frameForSegment(1),
                             fixture.control->cell().frameForSegment(2)};
    struct Step {
        QPoint point;
        int hover;
    };
    // The disabled segment comes between two visits to segment 1, so the hover must be cleared and
    // then set again.
    for (Step const& step : {Step{frames[0].center().toPoint(), 0}, Step{frames[1].center().toPoint(), 1},
                             Step{frames[2].center().toPoint(), -1}, Step{frames[1].center().toPoint(), 1}}) {
        QTest::mouseMove(fixture.control, step.point);
        EXPECT_EQ(fixture.control->hoverSegment(), step.hover);
    }
    // Sent by hand, which needs no pointer movement out of the window.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(fixture.control, &leave);
    EXPECT_EQ(fixture.control->hoverSegment(), -1);

    fixture.control->setToolTip("Start voice conversation, phone call, or SMS text message", 1);
    // Set through the control the tool tip is registered at once, whereas one set on the cell
    // waits for resetCursorRects.
    EXPECT_EQ(fixture.control->cell().registeredToolTipAt(frames[1].center()),
              "Start voice conversation, phone call, or SMS text message");
}

TEST(MetalSegmentedControl, DrawsDividersAndThePressedShading)
{
    MetalFixture fixture;
    // Spans 33, 40 and 53 (the ends get 3 more); dividers at 33 − 0.5 and 33 + 40 + 1 − 0.5.
    EXPECT_EQ(fixture.control->metalCell().dividerPositions(), (std::vector<qreal>{32.5, 73.5}));
    QImage const plain = fixture.shot();
    int const h = plain.height();
    EXPECT_EQ(plain.pixelColor(1, h / 2), red);   // the image's left 4 points
    EXPECT_EQ(plain.pixelColor(20, h / 2), green);  // its middle strip, stretched
    EXPECT_EQ(plain.pixelColor(126, h / 2), blue);
    int darkColumns = 0;
    // The 4 points of cap artwork at each end are left out, so that just the green strip and its
    // dividers are counted. Grey 0.1 over half a column turns green 255 into about 140, well below
    // the limit of 200.
    for (int x = 4; x < 124; ++x)
        darkColumns += plain.pixelColor(x, h / 2).green() < 200;  // half a point of grey 0.1
    EXPECT_EQ(darkColumns, 2);  // n − 1 dividers
    EXPECT_LT(plain.pixelColor(32, h / 2).green(), 200);
    EXPECT_LT(plain.pixelColor(73, h / 2).green(), 200);
    keepOnFailure(plain, "plain");

    fixture.control->cell().setSelectedSegment(1);
    QImage const pressed = fixture.shot();
    // How much green the shading took away: 0 for the untouched strip, 255 for black.
    auto const shade = [&](int x, int y) { return 255 - pressed.pixelColor(x, y).green(); };
    EXPECT_GT(shade(50, 1), 120);    // the top band, darkest at its top edge
    EXPECT_LT(shade(50, 5), shade(50, 2));
    EXPECT_EQ(shade(50, 10), 0);
    // Column 34 is just right of the first divider, which ends at 33; by column 40 the band has
    // faded out.
    EXPECT_GT(shade(34, 10), 60);    // the side band after the divider, fading to the right
    EXPECT_EQ(shade(40, 10), 0);
    EXPECT_EQ(shade(90, 2), 0);       // other segments unshaded
    keepOnFailure(pressed, "pressed");

    // The first segment selected: the top band only.
    fixture.control->cell().setSelectedSegment(0);
    QImage const first = fixture.shot();
    EXPECT_EQ(first.pixelColor(10, 10), green);
    EXPECT_LT(first.pixelColor(10, 1).green(), 128);
}

TEST(MetalSegmentedControl, DrawsImageOnlySegmentsItself)
{
    MetalFixture fixture;
    PrlMetalSegmentedControlCell& cell = fixture.control->metalCell();
    // Centred, 2 right and (on the newer platform) 1 down; segment 1 of two 1.5 further right.
    EXPECT_EQ(cell.imageOrigin(0, {0, 0, 30, 22}, {10, 10}), QPointF(12, 7));
    // The changed count makes new segments, so the widths have to be set again.
    cell.setSegmentCount(2);
    cell.setWidth(30, 0);
    cell.setWidth(30, 1);
    // 30 + 10 + 2 + 1.5 = 43.5, which comes out as the whole point 44.
    EXPECT_EQ(cell.imageOrigin(1, {30, 0, 30, 22}, {10, 10}), QPointF(44, 7));
    EXPECT_EQ(cell.imageOrigin(0, {0, 0, 30, 22}, {10, 10}), QPointF(12, 7));

    for (int i = 0; i < 2; ++i) {
        cell.setImage(solid({10, 10}, cyan), i);
        cell.setLabel(QString(""), i);
    }
    cell.setEnabled(false, 1);
    QImage const shot = fixture.shot();
    QRectF const second = cell.frameForSegment(1);
    QPointF const origin = cell.imageOrigin(1, second, {10, 10});
    // Five in from the image's origin is the middle of the 10 by 10 image, away from any blending
    // at its edges.
    QColor const disabled = shot.pixelColor((origin + QPointF(5, 5)).toPoint());
    EXPECT_NEAR(disabled.blue(), 0.6 * 255, 2);  // cyan at 60 % over the green strip
    cell.setSelectedSegment(0);
    QImage const selected = fixture.shot();
    QColor const darkened = selected.pixelColor((cell.imageOrigin(0, cell.frameForSegment(0), {10, 10}) + QPointF(5, 5)).toPoint());
    EXPECT_LT(darkened.blue(), 128);  // the darkened copy
    // The strip has no blue of its own, so some blue left proves that the image was darkened and
    // not left out.
    EXPECT_GT(darkened.blue(), 0);
    keepOnFailure(selected, "imageOnly");
}
