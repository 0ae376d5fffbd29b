/*
 * Exercises window controllers from the building of a window to its closing, along with the
 * helpers that place windows and handle their keys. A builder registered under a name before the
 * tests run makes the window when a controller first needs it, and recorders note the order of the
 * callbacks. Window-system events arrive later, so such results are pumped for, while the saving
 * of frames runs on a clock that the test moves by hand. The placement tests compare geometry with
 * the screen's available area, the window's frame included.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/appframe/Application.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/WindowController.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;

namespace {

// Notes its loading hooks in order, so that a test can compare the whole list and see a hook that
// is missing, repeated or early.
class AboutController : public WindowController {
public:
    AboutController() : WindowController(QStringLiteral("About")) {}
    QLabel* version = nullptr;  // outlet
    QStringList calls;

protected:
    void windowWillLoad() override { calls << "willLoad"; }
    // The text depends on whether the builder has already set the outlet, which shows that the
    // hook runs after the builder and not before it.
    void awakeFromNib() override { calls << (version ? "awake with outlet" : "awake without outlet"); }
    void windowDidLoad() override { calls << "didLoad"; }
};

// Uses the same name as AboutController with another type, to show that a builder is found by name
// and owner class together.
struct OtherController : WindowController {
    OtherController() : WindowController(QStringLiteral("About")) {}
};

// Notes the window callbacks by name; allowClose is the answer given when the window asks whether
// it may close.
struct Recorder : WindowDelegate {
    QStringList calls;
    bool allowClose = true;
    bool windowShouldClose(QWidget*) override
    {
        calls << "shouldClose";
        return allowClose;
    }
    void windowWillClose(QWidget*) override { calls << "willClose"; }
    void windowDidBecomeKey(QWidget*) override { calls << "becomeKey"; }
    void windowDidBecomeMain(QWidget*) override { calls << "becomeMain"; }
    void windowDidResignKey(QWidget*) override { calls << "resignKey"; }
    void windowDidResignMain(QWidget*) override { calls << "resignMain"; }
    void windowDidMiniaturize(QWidget*) override { calls << "miniaturize"; }
};

// A constant at namespace scope does the registering, so the builder is there before a test asks
// for a window. The label is made as a child of the window, which therefore deletes it.
struct RegisterAbout {
    RegisterAbout()
    {
        WindowController::registerBuilder<AboutController>("About", [](AboutController& owner) {
            auto* const window = new QWidget;
            window->resize(200, 100);
            owner.version = new QLabel("1.0", window);
            return window;
        });
    }
} const registerAbout;

} // namespace

TEST(WindowController, BuildsItsWindowOnceFromTheNamedBuilder)
{
    AboutController controller;
    EXPECT_FALSE(controller.isWindowLoaded());
    QWidget* const window = controller.window();
    ASSERT_NE(window, nullptr);
    // Asking again gives the same window, and the list of calls below holds each hook once, so
    // nothing was built twice.
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.version->parentWidget(), window);
    EXPECT_EQ(controller.calls, (QStringList{"willLoad", "awake with outlet", "didLoad"}));
    EXPECT_EQ(windowControllerOf(window), &controller);

    OtherController other;  // the builder is for another class of owner
    EXPECT_EQ(other.window(), nullptr);
    WindowController missing(QStringLiteral("No such builder"));
    EXPECT_EQ(missing.window(), nullptr);
}

TEST(WindowController, ShowsClosesAndTellsItsDelegate)
{
    AboutController controller;
    Recorder delegate;
    controller.setDelegate(&delegate);
    controller.showWindow();
    // Activation comes as an event after showWindow() has returned, so the event loop has to run
    // before the delegate's notes are read.
    ASSERT_TRUE(test::pumpUntil([&] { return QApplication::activeWindow() == controller.window(); }));
    EXPECT_TRUE(delegate.calls.contains("becomeKey"));
    EXPECT_EQ(Application::shared().mainWindow(), controller.window());
    EXPECT_TRUE(delegate.calls.contains("becomeMain"));

    // Another window in front: this one resigns key and main.
    delegate.calls.clear();
    // This window has no controller; it is there to take the activation away from the controller's
    // window.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::pumpUntil([&] { return QApplication::activeWindow() == &other; }));
    EXPECT_TRUE(delegate.calls.contains("resignKey"));
    EXPECT_TRUE(delegate.calls.contains("resignMain"));
    controller.window()->showMinimized();
    EXPECT_TRUE(test::pumpUntil([&] { return delegate.calls.contains("miniaturize"); }));
    controller.window()->showNormal();

    // Cleared so that the final comparison covers just the two attempts to close. The refused one
    // notes shouldClose alone, the allowed one shouldClose and then willClose.
    delegate.calls.clear();
    delegate.allowClose = false;
    EXPECT_FALSE(controller.close());
    EXPECT_TRUE(controller.window()->isVisible());
    delegate.allowClose = true;
    EXPECT_TRUE(controller.close());
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_EQ(delegate.calls, (QStringList{"shouldClose", "shouldClose", "willClose"}));
}

// Gives a test its own defaults in a scratch folder and a clock moved by hand. The order of the
// members matters: defaults takes its path from scratch, so scratch must be made first and go
// last.
class FrameAutosave : public ::testing::Test {
protected:
    ScratchFolder scratch;
    UserDefaults defaults{"org.parlane.test", platform::preferences::PreferenceStore(scratch.path().toStdString())};
    test::ManualClock clock;
    // The key is "WindowFrame " followed by the autosave name; the text is empty as long as
    // nothing has been stored.
    QString stored() const { return defaults.string("WindowFrame About"); }
};

TEST_F(FrameAutosave, WritesWhenAMoveEndsAndRestoresIt)
{
    {
        // The block ends this controller before the next one is made, so the second can get the
        // frame only from the defaults.
        AboutController controller;
        controller.showWindow();
        controller.setWindowFrameAutosaveName("About", &defaults);
        // Five steps with 100 ms after each make 500 ms on the manual clock, and still nothing may
        // be stored when the resize follows.
        for (int step = 1; step <= 5; ++step) {  // a drag: no write at each step
            controller.window()->move(100 + step, 80);
            QApplication::processEvents();
            clock.advance(100ms);
        }
        controller.window()->resize(300, 150);
        QApplication::processEvents();
        EXPECT_EQ(stored(), "");
        // The delay is counted from the resize, the last change, so moving the clock by just that
        // much makes the write due.
        clock.advance(WindowController::frameSaveDelay);
        // The position is read back from the window instead of assuming 105, 80, because the
        // window may have been placed elsewhere; the size has to be what was asked for.
        QRect const frame = controller.window()->geometry();
        EXPECT_EQ(stored(), QStringLiteral("%1 %2 300 150").arg(frame.x()).arg(frame.y()));
        EXPECT_EQ(frame.width(), 300);
    }
    AboutController again;
    // Here the name is set before the test asks for the window, the other way round from the first
    // controller, and the frame has to be restored in this order too.
    again.setWindowFrameAutosaveName("About", &defaults);
    QString const expected = stored();
    QRect const frame = again.window()->geometry();
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()), expected);
}

TEST_F(FrameAutosave, IgnoresAMalformedStoredFrame)
{
    // A stored frame counts when it is four whole numbers with nothing after them and a usable
    // size. The rows break this with too few or too many parts, letters, a fraction, and a width
    // that is zero, negative or far too large.
    for (char const* text : {"", "10 20 300", "10 20 300 150 7", "a b c d", "10 20 0 150", "10 20 -5 150",
                             "10 20 999999 150", "10.5 20 300 150", "10 20 300 150 extra"}) {
        SCOPED_TRACE(text);
        defaults.setObject("WindowFrame About", QString::fromLatin1(text));
        AboutController controller;
        // Taken before the autosave name is set, so it holds the builder's frame, which a rejected
        // text must leave alone.
        QRect const before = controller.window()->geometry();
        controller.setWindowFrameAutosaveName("About", &defaults);
        EXPECT_EQ(controller.window()->geometry(), before);
    }
    defaults.setObject("WindowFrame About", 42);  // not even text
    AboutController controller;
    QSize const size = controller.window()->size();
    controller.setWindowFrameAutosaveName("About", &defaults);
    EXPECT_EQ(controller.window()->size(), size);
}

TEST(WindowController, ChildWindowsFollowAndWindowsCascade)
{
    AboutController controller;
    QWidget child;
    child.resize(100, 80);  // inside the screen
    child.move(400, 400);
    controller.window()->move(100, 100);
    controller.showWindow();
    child.show();
    QApplication::processEvents();
    controller.addChildWindow(&child);
    // The move is 30 to the right and 10 up, so the child goes from 400, 400 to 430, 390. It was
    // added after the earlier move and keeps its distance from here on.
    controller.window()->move(130, 90);
    ASSERT_TRUE(test::pumpUntil([&] { return child.pos() == QPoint(430, 390); }));

    // The returned point is 20 right of and 20 below the one given, ready to be passed on for the
    // next window.
    EXPECT_EQ(controller.cascadeTopLeftFromPoint({50, 60}), QPoint(70, 80));
    EXPECT_EQ(controller.window()->geometry().topLeft(), QPoint(50, 60)) << "the contents' corner, as saved frames hold it";
}

// A window's contents and frame lie inside the area; those that fit stay.
TEST(WindowPlacement, ContentsAndFrameAreMovedAndShrunkIntoTheArea)
{
    QRect const area(0, 0, 1600, 1000);
    // Left 1, top 24, right 1, bottom 4: contents in this area may start at 1, 24 and be at most
    // 1598 wide and 972 tall.
    QMargins const frame(1, 24, 1, 4);
    // Contents at y 700 and 300 tall end at 1000, and 4 more for the frame is 4 too many, so y
    // becomes 696. A height of 705 gives 1000 - 4 - 705 = 291. At the right edge x is 1600 - 1 -
    // 300 = 1299. Where the minimum forbids shrinking, the top stays at 24 and the rest hangs out
    // below.
    struct Case {
        char const* what;
        QRect contents;
        QSize minimum;
        QRect placed;
    } const cases[] = {
        {"fits", QRect(100, 100, 400, 300), {}, QRect(100, 100, 400, 300)},
        {"frame ends just inside", QRect(100, 696, 400, 300), {}, QRect(100, 696, 400, 300)},
        {"below the bottom by its frame", QRect(100, 700, 400, 300), {}, QRect(100, 696, 400, 300)},
        {"705 tall from y 340", QRect(300, 340, 600, 705), {}, QRect(300, 291, 600, 705)},
        {"off the right and the top", QRect(1500, -50, 300, 200), {}, QRect(1299, 24, 300, 200)},
        {"off the left", QRect(-40, 200, 300, 200), {}, QRect(1, 200, 300, 200)},
        {"taller than the area", QRect(50, 50, 400, 1200), {}, QRect(50, 24, 400, 972)},
        {"taller, and may not shrink", QRect(50, 50, 400, 1200), QSize(400, 1200), QRect(50, 24, 400, 1200)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(contentsInsideArea(c.contents, frame, area, c.minimum), c.placed);
    }
    EXPECT_EQ(contentsInsideArea(QRect(5, 5, 10, 10), frame, QRect()), QRect(5, 5, 10, 10)) << "no area: as it was";
}

// Every window of the program is placed inside the screen's available area as it shows, as it
// grows, and with a stored frame that does not fit the screen (one that fits is kept).
class OnScreen : public FrameAutosave {
protected:
    OnScreen() { Application::shared(); }  // the application places the windows
    QRect const area = QGuiApplication::primaryScreen()->availableGeometry();
    static bool inside(QWidget const& window, QRect area)
    {
        // geometry() leaves out the window's frame in Qt, so the margins are added to make sure
        // that the title bar and borders fit as well.
        return area.contains(window.geometry().marginsAdded(windowFrameMargins(&window)));
    }
};

TEST_F(OnScreen, WindowsShowInsideTheScreenAndStayInsideAsTheyGrow)
{
    QWidget plain;
    // Starts about 100 from the right edge at 300 wide and about 50 from the bottom at 200 tall,
    // so it overhangs on both sides.
    plain.setGeometry(area.right() - 100, area.bottom() - 50, 300, 200);
    plain.show();
    EXPECT_TRUE(inside(plain, area)) << "shown " << plain.geometry().x() << "," << plain.geometry().y();
    // The window fits the screen, so it may be moved but not made smaller.
    EXPECT_EQ(plain.size(), QSize(300, 200));
    plain.resize(300, area.height() + 200);  // a pane taller than the screen
    // Waits for the correction that follows the resize; the height has to drop below the area's to
    // leave room for the frame.
    ASSERT_TRUE(test::pumpUntil([&] { return plain.height() < area.height(); }));
    EXPECT_TRUE(inside(plain, area));

    QWidget dialog(nullptr, Qt::Dialog);
    // A fixed size rules out shrinking, so moving is the one way to bring the dialog inside.
    dialog.setFixedSize(200, 150);
    dialog.move(area.left() - 80, area.bottom() - 20);
    dialog.show();
    EXPECT_TRUE(inside(dialog, area));

    QWidget popup(nullptr, Qt::Popup);  // pop-ups are Qt's own to place
    popup.setGeometry(area.right() - 10, 10, 100, 100);
    popup.show();
    // About 90 of its 100 pixels lie beyond the edge, and it must still stay where it was put.
    EXPECT_EQ(popup.x(), area.right() - 10);
}

TEST_F(OnScreen, AStoredFrameIsKeptWhereItFitsAndPlacedInsideWhereItDoesNot)
{
    QRect const fits(area.left() + 40, area.top() + 40, 200, 100);
    // Starts about 30 above the bottom edge at 100 tall, so it has to move up to fit.
    QRect const below(area.left() + 40, area.bottom() - 30, 200, 100);
    for (QRect const& stored : {fits, below}) {
        defaults.setObject("WindowFrame About", QStringLiteral("%1 %2 %3 %4").arg(stored.x()).arg(stored.y()).arg(stored.width()).arg(stored.height()));
        AboutController controller;
        controller.setWindowFrameAutosaveName("About", &defaults);
        controller.showWindow();
        EXPECT_TRUE(inside(*controller.window(), area));
        // Both frames are small enough for the screen, so the size survives even where the
        // position changes.
        EXPECT_EQ(controller.window()->size(), stored.size());
        if (stored == fits) {
            EXPECT_EQ(controller.window()->geometry(), fits);
        }
    }
}

// Takes every Escape, as a search field that clears itself does.
struct EscapeTaker : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Returning true ends the key's delivery at the field. Without the filter QLineEdit leaves
        // Escape unused and it goes on to the window.
        return event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    }
};

// Ctrl+W's command closes whichever window is key; Escape closes the dialogs and panels that
// ask for it, when nothing inside them took the key.
TEST(WindowKeys, EveryWindowClosesWithTheCloseCommandAndPanelsWithEscape)
{
    struct Case {
        char const* what;
        bool panel;
        bool escapeTaken;  // a widget inside uses Escape itself
        bool closedByEscape;
    } const cases[] = {{"window", false, false, false}, {"panel", true, false, true}, {"panel whose field takes Escape", true, true, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* const field = new QLineEdit(&window);
        EscapeTaker taker;
        if (c.escapeTaken)
            field->installEventFilter(&taker);
        setWindowClosesOnEscape(&window, c.panel);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // Sent to the field and not to the window, so the key has to travel up through the parent
        // as it would for a user.
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_EQ(!window.isVisible(), c.closedByEscape);
        // Escape may have closed the window just before, so it is shown and activated again for
        // the command.
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // No target is named, so the command has to find the active window itself. It must close
        // the plain window as well as the panels.
        EXPECT_TRUE(Application::shared().sendAction("performClose:", nullptr, nullptr));
        EXPECT_FALSE(window.isVisible());
    }
}

// Return and Enter press a window's default button as a dialog's would: the focused push button
// first, none that is disabled, and not where a text field with an action of its own takes Return.
TEST(WindowKeys, ReturnAndEnterPressTheDefaultButtonOfAWindowThatIsNoDialog)
{
    struct Case {
        char const* what;
        Qt::Key key;
        // Enter on the keypad carries KeypadModifier, so a rule that wants no modifiers at all
        // would miss it, while Shift has to keep the button from being pressed.
        Qt::KeyboardModifiers modifiers;
        // Used as the index into the focused array below, so the two must keep the same order.
        int focus;  // 0 the field, 1 the field with an action, 2 the other button
        bool defaultEnabled;
        QStringList pressed;
    } const cases[] = {
        {"Return", Qt::Key_Return, {}, 0, true, {"default"}},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, 0, true, {"default"}},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, 0, true, {}},
        {"a disabled default button", Qt::Key_Return, {}, 0, false, {}},
        {"on another button", Qt::Key_Return, {}, 2, true, {"other"}},
        {"in a field with an action", Qt::Key_Return, {}, 1, true, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        QStringList pressed;
        auto* const field = new QLineEdit(&window);
        auto* const acting = new TextField(&window);
        acting->setAction("act:");
        auto* const other = new QPushButton(QStringLiteral("Other"), &window);
        auto* const byDefault = new QPushButton(QStringLiteral("Default"), &window);
        // Qt lets Return reach a default button from another widget inside a QDialog; in a plain
        // QWidget this mark alone does not do it.
        byDefault->setDefault(true);
        byDefault->setEnabled(c.defaultEnabled);
        QObject::connect(other, &QPushButton::clicked, [&] { pressed << "other"; });
        QObject::connect(byDefault, &QPushButton::clicked, [&] { pressed << "default"; });
        setWindowPressesDefaultButton(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget* const focused[] = {field, acting, other};
        focused[c.focus]->setFocus();
        QTest::keyClick(focused[c.focus], c.key, c.modifiers);
        // Comparing the whole list also catches a button pressed twice, or both buttons pressed by
        // one key.
        EXPECT_EQ(pressed, c.pressed);
    }
}
