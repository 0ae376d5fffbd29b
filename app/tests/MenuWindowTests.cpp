// Menu windows hanging below their view inside the screen, and the tracking matrix following the
// pointer from cell to cell.

#include <gtest/gtest.h>

#include <QTest>

#include "app/UI/PrlMenuWindow.h"
#include "platform/appframe/WindowController.h"

namespace {

// A view of 40 x 20 at the offset inside a shown top-level window at the origin.
struct PlacedView {
    // With the window at the origin, the offset is also the view's place on the screen. The view
    // is declared after the window and so destroyed first; the other way round, the window would
    // delete its child, which is a member and not a heap object.
    explicit PlacedView(QPoint offset)
    {
        window.setGeometry(0, 0, 1000, 800);
        view.setParent(&window);
        view.setGeometry(QRect(offset, QSize(40, 20)));
    }
    QWidget window;
    QWidget view;
};

TEST(MenuWindowPlacement, HangsBelowTheViewInsideTheAvailableArea)
{
    QRect const available(0, 0, 800, 600);
    struct Case {
        char const* name;
        QPoint view;
        QSize panel;
        QRect frame;
    };
    // The panel's right edge lines up with the view's, and its top with the view's bottom: 300 +
    // 40 - 100 = 240 and 100 + 20 = 120. At the left edge 10 + 40 - 100 = -50 becomes 0; at the
    // bottom 590 + 50 passes 600, so y becomes 550. A panel too large for the area keeps its right
    // edge inside (800 - 900 = -100) but its top edge inside (0).
    for (auto const& [name, view, panel, frame] : {
             Case{"inside", {300, 100}, {100, 50}, {240, 120, 100, 50}},
             Case{"near the left edge", {10, 100}, {100, 50}, {0, 120, 100, 50}},
             Case{"near the bottom edge", {300, 570}, {100, 50}, {240, 550, 100, 50}},
             Case{"wider than the screen", {300, 100}, {900, 50}, {-100, 120, 900, 50}},
             Case{"taller than the screen", {300, 100}, {100, 700}, {240, 0, 100, 700}},
         }) {
        PlacedView placed(view);
        EXPECT_EQ(PrlMenuWindow::placement(panel, placed.view, available), frame) << name;
    }
}

TEST(MenuWindow, OpensAsAChildOfItsParentAndDetachesOnOrderOut)
{
    auto* parent = new QWidget;
    appframe::WindowController controller(parent);
    parent->setGeometry(100, 100, 300, 200);
    parent->show();
    PrlMenuWindow loose(QSize(60, 30));
    loose.setParentWindow(nullptr, nullptr);
    EXPECT_FALSE(loose.isVisible());

    PrlMenuWindow panel(QSize(60, 30));
    panel.move(5, 6);
    panel.setParentWindow(parent, nullptr);  // no view: stays where it is
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.size(), QSize(60, 30));
    EXPECT_EQ(panel.parentWindow(), parent);
    // The position is read back after showing instead of assuming (5, 6), and only the distance
    // moved is compared, which leaves room for a window system that places the panel elsewhere.
    QPoint const shown = panel.geometry().topLeft();
    parent->move(120, 100);
    QPoint const followed = panel.geometry().topLeft();
    EXPECT_GE(followed.x(), shown.x() + 20);  // follows its parent
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
    parent->move(100, 100);
    EXPECT_EQ(panel.geometry().topLeft(), followed);
}

// Cells and target write to the same list, so the tests check the order between their calls and
// not only that each was made.
struct Recorded : PrlTrackingCell {
    Recorded(QStringList* log, QString name) : m_log(log), m_name(std::move(name)) {}
    void mouseEntered() override { *m_log << "enter " + m_name; }
    void mouseExited() override { *m_log << "exit " + m_name; }
    QStringList* m_log;
    QString m_name;
};

struct Target : PrlTrackingMatrixTarget {
    explicit Target(QStringList* log) : m_log(log) {}
    void highlightedCellAtRow(int row, int column) override { *m_log << QString("at %1 %2").arg(row).arg(column); }
    QStringList* m_log;
};

// Two rows of three 20 x 20 cells, the last place empty.
struct Tracking : ::testing::Test {
    Tracking()
    {
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column)
                if (row != 1 || column != 2)
                    matrix.putCell(new Recorded(&log, QString("%1%2").arg(row).arg(column)), row, column);
        matrix.setTarget(&target);
        matrix.show();
        matrix.setTrackingEnabled(true);
    }
    // The order of declaration counts: the target takes the log's address, and the matrix,
    // declared last, is destroyed first, while the target and the log still exist.
    QStringList log;
    Target target{&log};
    PrlTrackingMatrix matrix{2, 3, QSize(20, 20)};
};

TEST_F(Tracking, FollowsThePointerFromCellToCell)
{
    QTest::mouseMove(&matrix, QPoint(5, 5));
    QTest::mouseMove(&matrix, QPoint(15, 12));  // within the same cell
    QTest::mouseMove(&matrix, QPoint(25, 5));
    // 45 / 20 gives column 2 and 25 / 20 gives row 1. The old cell is exited and the target is
    // told the place, but there is no cell to enter.
    QTest::mouseMove(&matrix, QPoint(45, 25));  // the empty place: no cell, but its row and column
    EXPECT_EQ(log, (QStringList{"enter 00", "at 0 0", "exit 00", "enter 01", "at 0 1", "exit 01", "at 1 2"}));
    log.clear();
    QTest::mouseMove(&matrix, QPoint(5, 25));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&matrix, &leave);
    EXPECT_EQ(log, (QStringList{"enter 10", "at 1 0", "exit 10", "at -1 -1"}));
    EXPECT_EQ(matrix.trackingCell(), nullptr);
}

TEST_F(Tracking, SwitchingOffExitsTheCellWithoutTellingTheTarget)
{
    QTest::mouseMove(&matrix, QPoint(5, 5));
    log.clear();
    // Unlike the Leave event, which reports "at -1 -1", switching off leaves the target
    // uninformed. The move that follows must add nothing to the log.
    matrix.setTrackingEnabled(false);
    EXPECT_EQ(log, QStringList{"exit 00"});
    EXPECT_EQ(matrix.trackingRow(), -1);
    QTest::mouseMove(&matrix, QPoint(25, 5));
    EXPECT_EQ(log, QStringList{"exit 00"});
}

} // namespace
