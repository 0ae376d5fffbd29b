// Docking of call windows, offscreen, as geometries: columns beside a discussion window on
// either side of the screen and following it, columns of call windows, snapping by dragging
// within 20 points and undocking, and the saved frame of a floating call window.
#include <gtest/gtest.h>

#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"
#include "app/MediaCalls/Windows/PrlMediaViewController.h"
#include "app/MediaCalls/Windows/PrlMediaWindow.h"
#include "app/MediaCalls/Windows/PrlMediaWindowsController.h"
#include "app/UI/PrlDragTargetWindow.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Animation.h"
#include "platform/appframe/UserDefaults.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QScreen>

namespace {

class CallDocking : public ::testing::Test {
protected:
    void SetUp() override
    {
        appframe::setAnimationsCompleteImmediately(true);
        appframe::UserDefaults::standard().remove(QStringLiteral("WindowFrame MediaConversation"));
    }
    void TearDown() override
    {
        docking.setDiscussionWindows(nullptr);
        for (PrlMediaConversationView* view : PrlMediaViewController::sharedController().callViews()) {
            if (view->call())
                view->call()->_setStatus(7);
            view->windowController()->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appframe::setAnimationsCompleteImmediately(false);
    }
    // A call window of its own for a new incoming call.
    QWidget* callWindow()
    {
        QString const name = QStringLiteral("caller%1").arg(++m_callers);
        PrlUserController::sharedController().userWithIdentity(PrlIdentity::identityWithUserID(name, 0))->setIsFriend(true);
        auto const call = std::make_shared<OrvMediaCall>();
        call->setRemoteCallerID(OrvMediaIdentity(name));
        call->setIncoming(true);
        PrlMediaConversationController::sharedController().addIncomingCall(call);
        return PrlMediaViewController::sharedController().viewForCall(call, nullptr, false)->windowController()->window();
    }
    QWidget* parentAt(QRect const& frame)
    {
        auto* const window = new QWidget;
        parents.emplace_back(window);
        window->setGeometry(frame);
        window->show();
        return window;
    }
    static QPoint topLeft(QWidget* window) { return window->frameGeometry().topLeft(); }

    QRect const screen = QGuiApplication::primaryScreen()->geometry();
    PrlMediaWindowsController& docking = PrlMediaWindowsController::defaultWindowsController();
    std::vector<std::unique_ptr<QWidget>> parents;

private:
    int m_callers = 0;
};

// A column of three stands 2 points beside its parent, on the right where there is room, else on
// the left, tops 2 points apart; it follows the parent's moves and resizes; without room on
// either side the column floats under its top window.
TEST_F(CallDocking, AColumnStandsBesideItsParentAndFollowsIt)
{
    QList<QWidget*> const column{callWindow(), callWindow(), callWindow()};
    QSize const size = column[0]->frameGeometry().size();
    int const step = size.height() + 2;
    QWidget* const parent = parentAt(QRect(screen.x() + 20, screen.y() + 40, 300, 200));
    docking.dockMediaWindows(column, parent);
    ASSERT_EQ(docking.mediaChildren(parent), column);

    enum class Side { Right, Left, Floating };
    struct Row {
        char const* what;
        QRect parent;
        Side side;
    };
    int const nearRight = screen.x() + screen.width() - 300 - size.width() / 2;
    Row const rows[] = {
        {"room on the right", QRect(screen.x() + 20, screen.y() + 40, 300, 200), Side::Right},
        {"moved", QRect(screen.x() + 60, screen.y() + 90, 300, 200), Side::Right},
        {"resized", QRect(screen.x() + 60, screen.y() + 90, 340, 260), Side::Right},
        {"near the right edge", QRect(nearRight, screen.y() + 40, 300, 200), Side::Left},
        {"no room on either side", QRect(screen.x() + size.width() / 2, screen.y() + 40, screen.width() - size.width(), 200),
         Side::Floating},
    };
    for (Row const& row : rows) {
        parent->setGeometry(row.parent);
        docking.processWindowChange(parent, PrlMediaWindows::WindowChange::Move);
        if (row.side == Side::Floating) {
            EXPECT_TRUE(docking.mediaChildren(parent).isEmpty()) << row.what;
            EXPECT_EQ(docking.parentWindow(column[0]), nullptr) << row.what;
            EXPECT_EQ(docking.mediaChildren(column[0]), column.mid(1)) << "the rest stays under the top window";
            continue;
        }
        QRect const p = parent->frameGeometry();
        int const x = row.side == Side::Right ? p.x() + p.width() + 2 : p.x() - size.width() - 2;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(topLeft(column[i]), QPoint(x, p.y() + i * step)) << row.what << " window " << i;
    }
}

// A parent minimised or closed leaves its column floating under its top window; a call window
// minimised leaves its column, which closes up.
TEST_F(CallDocking, MinimisingOrClosingAParentLeavesItsColumnFloating)
{
    QList<QWidget*> const column{callWindow(), callWindow(), callWindow()};
    QWidget* const parent = parentAt(QRect(screen.x() + 20, screen.y() + 40, 300, 200));
    docking.dockMediaWindows(column, parent);
    docking.processWindowChange(parent, PrlMediaWindows::WindowChange::Miniaturize);
    EXPECT_TRUE(docking.mediaChildren(parent).isEmpty());
    EXPECT_EQ(docking.mediaChildren(column[0]), column.mid(1));

    docking.dockMediaWindows(column, parent);
    ASSERT_EQ(docking.mediaChildren(parent), column);
    QPoint const second = topLeft(column[1]);
    docking.processWindowMiniaturize(column[1]);
    EXPECT_EQ(docking.mediaChildren(parent), (QList<QWidget*>{column[0], column[2]}));
    EXPECT_EQ(topLeft(column[2]), second) << "the column closed up";
    docking.processWindowChange(parent, PrlMediaWindows::WindowChange::Close);
    EXPECT_EQ(docking.parentWindow(column[0]), nullptr);
    EXPECT_EQ(docking.mediaChildren(column[0]), QList<QWidget*>{column[2]});
}

// With no discussion window a new call window goes below the last of the oldest call window's
// column; closing the top of a floating column makes the next one its top.
TEST_F(CallDocking, NewCallWindowsStackBelowTheOldestAndCloseUpAgain)
{
    QWidget* const first = callWindow();
    QWidget* const second = callWindow();
    QWidget* const third = callWindow();
    EXPECT_EQ(docking.mediaChildren(first), (QList<QWidget*>{second, third}));
    QRect const f = first->frameGeometry();
    EXPECT_EQ(topLeft(second), QPoint(f.x(), f.y() + f.height() + 2));
    EXPECT_EQ(topLeft(third), QPoint(f.x(), second->frameGeometry().bottom() + 1 + 2));

    PrlMediaViewController::sharedController().callViews().first()->call()->_setStatus(7);
    first->close();
    EXPECT_EQ(docking.parentWindow(second), nullptr);
    EXPECT_EQ(docking.mediaChildren(second), QList<QWidget*>{third});
}

// Dropped with both offsets under 20 points from a slot the window snaps into it and joins the
// column; at 20 it does not, and a docked window dragged away floats again.
TEST_F(CallDocking, ADraggedCallWindowSnapsWithinTwentyPointsAndUndocksBeyond)
{
    auto* const discussions = new PrlDiscussionWindowsController;
    docking.setDiscussionWindows(discussions);
    QWidget* const anchor = callWindow();
    anchor->move(screen.x() + 100, screen.y() + 60);
    QWidget* const dragged = callWindow();
    ASSERT_EQ(docking.parentWindow(dragged), anchor);
    QWidget* const discussion = discussions->newWindowController().window();
    discussion->setGeometry(screen.x() + 330, screen.y() + 300, 150, 150);
    discussion->show();
    QRect const d = discussion->frameGeometry();
    QPoint const rightSlot(d.x() + d.width() + 2, d.y());

    struct Row {
        char const* what;
        QPoint dropped;
        QWidget* parent;  // null: floating
        QPoint rests;
    } const rows[] = {
        {"19 off the discussion's right slot", rightSlot + QPoint(19, -19), discussion, rightSlot},
        {"20 off", rightSlot + QPoint(20, 0), nullptr, rightSlot + QPoint(20, 0)},
        {"back within reach", rightSlot + QPoint(-5, 7), discussion, rightSlot},
        {"far away", QPoint(screen.x() + 5, screen.y() + 500), nullptr, QPoint(screen.x() + 5, screen.y() + 500)},
    };
    for (Row const& row : rows) {
        dragged->move(row.dropped);
        QApplication::setActiveWindow(dragged);  // the user drags the key window
        docking.processWindowMove(dragged);
        EXPECT_EQ(docking.parentWindow(dragged), row.parent) << row.what;
        EXPECT_EQ(topLeft(dragged), row.rests) << row.what;
    }

    // Dragging shows one hint per candidate and moves the same hints on the next drag.
    auto hints = [] {
        int count = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            count += qobject_cast<PrlDragTargetWindow*>(top) && top->isVisible();
        return count;
    };
    docking.processWindowDragged(*PrlMediaViewController::sharedController().callViews().last()->windowController());
    int const shown = hints();
    EXPECT_EQ(shown, 2) << "beside the discussion window and below the floating call window";
    docking.processWindowDragged(*PrlMediaViewController::sharedController().callViews().last()->windowController());
    EXPECT_EQ(hints(), shown);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* const hint = qobject_cast<PrlDragTargetWindow*>(top))
            hint->dismiss();
    docking.setDiscussionWindows(nullptr);
    delete discussions;
}

// A floating call window that closes keeps its frame, where the next one with no place opens.
TEST_F(CallDocking, AFloatingCallWindowReopensWhereItClosed)
{
    QWidget* const window = callWindow();
    QRect const frame(screen.x() + 33, screen.y() + 44, window->width(), window->height());
    window->setGeometry(frame);
    PrlMediaViewController::sharedController().callViews().first()->call()->_setStatus(7);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(callWindow()->geometry(), frame);
}

// New call windows keep clear of the friend list: a floating one, centred or at its saved frame,
// goes beside the list where the screen has room, else where it covers least; a column takes the
// side of its parent away from the list while that side has room; a new window whose slot lies on
// the list floats clear of it.
TEST_F(CallDocking, CallWindowsKeepClearOfTheFriendList)
{
    QWidget* const list = parentAt(QRect());
    docking.setKeptClearWindow([list] { return list; });
    auto const covered = [list](QWidget* window) {
        QRect const common = window->frameGeometry().intersected(list->frameGeometry());
        return common.width() * common.height();
    };
    QRect const free = QGuiApplication::primaryScreen()->availableGeometry();
    QSize const size = callWindow()->frameGeometry().size();
    PrlMediaViewController::sharedController().callViews().first()->call()->_setStatus(7);
    PrlMediaViewController::sharedController().callViews().first()->windowController()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    struct Row {
        char const* what;
        QRect list;
        QString saved;  // the saved frame of the last floating call window, or none
        bool squeezed;  // no room beside the list
    } const rows[] = {
        {"in the middle of the screen", QRect(free.center().x() - 50, free.y() + 10, 100, free.height() - 20), {}, false},
        {"under the saved frame", QRect(free.x() + 10, free.y() + 10, 200, 400),
         QStringLiteral("%1 %2 %3 %4").arg(free.x() + 50).arg(free.y() + 50).arg(size.width()).arg(size.height()), false},
        {"all but a strip of the screen", QRect(free.x(), free.y(), free.width() - 40, free.height()), {}, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        list->setGeometry(row.list);
        appframe::UserDefaults::standard().setObject(QStringLiteral("WindowFrame MediaConversation"), row.saved);
        QWidget* const window = callWindow();
        // Without room, the least it can cover: all but the strip that the list leaves.
        int const strip = free.right() - list->frameGeometry().right();
        EXPECT_LE(covered(window), row.squeezed ? (size.width() - strip) * size.height() : 0);
        EXPECT_TRUE(free.contains(window->frameGeometry()));
        PrlMediaViewController::sharedController().callViews().first()->call()->_setStatus(7);
        PrlMediaViewController::sharedController().callViews().first()->windowController()->closeWithoutAsking();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A parent with room on both sides and the list on its right: the column goes to the left.
    QWidget* const parent = parentAt(QRect(screen.center().x() - 50, screen.y() + 40, 100, 200));
    list->setGeometry(parent->frameGeometry().right() + 10, screen.y(), 150, screen.height());
    QWidget* const docked = callWindow();
    docking.dockMediaWindows({docked}, parent);
    EXPECT_EQ(topLeft(docked), QPoint(parent->frameGeometry().x() - docked->frameGeometry().width() - 2, parent->frameGeometry().y()));
    list->hide();
    docking.processWindowChange(parent, PrlMediaWindows::WindowChange::Move);
    EXPECT_EQ(topLeft(docked).x(), parent->frameGeometry().right() + 1 + 2) << "back on the right once the list is gone";

    // A new call window whose slot, below the other call window, lies on the list floats clear of it.
    list->setGeometry(docked->frameGeometry().x(), docked->frameGeometry().bottom() + 10, 150, 200);
    list->show();
    QWidget* const next = callWindow();
    EXPECT_EQ(docking.parentWindow(next), nullptr);
    EXPECT_EQ(covered(next), 0);
    docking.setKeptClearWindow(nullptr);
}

} // namespace

namespace {

// The dark window: its buttons by style, its title colour by activation, moved by its
// background (not as a sheet) with every drag step told to its delegate, and its animated
// frame changes in half the usual time.
TEST(MediaWindow, DrawsItsOwnFrameAndTellsItsDelegateOfDrags)
{
    struct Drags : PrlMediaWindowDelegate {
        int count = 0;
        void windowDragged() override { ++count; }
    } drags;
    PrlMediaWindow plain;
    PrlMediaWindow miniaturizable(true);
    EXPECT_EQ(plain.minimizeButton(), nullptr) << "no minimise (or zoom) button without the flag";
    EXPECT_NE(miniaturizable.minimizeButton(), nullptr);
    EXPECT_TRUE(plain.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(plain.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(PrlMediaWindow::animationResizeTime(), PrlMediaWindow::standardFrameAnimation / 2);
    EXPECT_EQ(plain.titleColor(), plain.palette().color(QPalette::Disabled, QPalette::WindowText)) << "not the key window";

    plain.setDelegate(&drags);
    plain.setGeometry(100, 100, 200, 120);
    plain.show();
    QPoint const start = plain.pos();
    auto drag = [&](QPoint by) {
        QPoint const inside(50, 60);
        QTest::mousePress(&plain, Qt::LeftButton, {}, inside);
        QTest::mouseMove(&plain, inside + by);
        QTest::mouseRelease(&plain, Qt::LeftButton, {}, inside + by);
        QCoreApplication::processEvents();
    };
    drag(QPoint(30, 10));
    EXPECT_EQ(drags.count, 1);
    EXPECT_EQ(plain.pos(), start + QPoint(30, 10));
    plain.setSheet(true);
    drag(QPoint(30, 10));
    EXPECT_EQ(drags.count, 2) << "told even as a sheet";
    EXPECT_EQ(plain.pos(), start + QPoint(30, 10)) << "a sheet is not moved by its background";
}

} // namespace
