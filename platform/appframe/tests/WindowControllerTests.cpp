#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "platform/appframe/Application.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/WindowController.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;

namespace {

class AboutController : public WindowController {
public:
    AboutController() : WindowController(QStringLiteral("About")) {}
    QLabel* version = nullptr;  // outlet
    QStringList calls;

protected:
    void windowWillLoad() override { calls << "willLoad"; }
    void awakeFromNib() override { calls << (version ? "awake with outlet" : "awake without outlet"); }
    void windowDidLoad() override { calls << "didLoad"; }
};

struct OtherController : WindowController {
    OtherController() : WindowController(QStringLiteral("About")) {}
};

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
    ASSERT_TRUE(test::pumpUntil([&] { return QApplication::activeWindow() == controller.window(); }));
    EXPECT_TRUE(delegate.calls.contains("becomeKey"));
    EXPECT_EQ(Application::shared().mainWindow(), controller.window());
    EXPECT_TRUE(delegate.calls.contains("becomeMain"));

    // Another window in front: this one resigns key and main.
    delegate.calls.clear();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::pumpUntil([&] { return QApplication::activeWindow() == &other; }));
    EXPECT_TRUE(delegate.calls.contains("resignKey"));
    EXPECT_TRUE(delegate.calls.contains("resignMain"));
    controller.window()->showMinimized();
    EXPECT_TRUE(test::pumpUntil([&] { return delegate.calls.contains("miniaturize"); }));
    controller.window()->showNormal();

    delegate.calls.clear();
    delegate.allowClose = false;
    EXPECT_FALSE(controller.close());
    EXPECT_TRUE(controller.window()->isVisible());
    delegate.allowClose = true;
    EXPECT_TRUE(controller.close());
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_EQ(delegate.calls, (QStringList{"shouldClose", "shouldClose", "willClose"}));
}

class FrameAutosave : public ::testing::Test {
protected:
    ScratchFolder scratch;
    UserDefaults defaults{"org.parlane.test", platform::preferences::PreferenceStore(scratch.path().toStdString())};
    test::ManualClock clock;
    QString stored() const { return defaults.string("WindowFrame About"); }
};

TEST_F(FrameAutosave, WritesWhenAMoveEndsAndRestoresIt)
{
    {
        AboutController controller;
        controller.showWindow();
        controller.setWindowFrameAutosaveName("About", &defaults);
        for (int step = 1; step <= 5; ++step) {  // a drag: no write at each step
            controller.window()->move(100 + step, 80);
            QApplication::processEvents();
            clock.advance(100ms);
        }
        controller.window()->resize(300, 150);
        QApplication::processEvents();
        EXPECT_EQ(stored(), "");
        clock.advance(WindowController::frameSaveDelay);
        QRect const frame = controller.window()->geometry();
        EXPECT_EQ(stored(), QStringLiteral("%1 %2 300 150").arg(frame.x()).arg(frame.y()));
        EXPECT_EQ(frame.width(), 300);
    }
    AboutController again;
    again.setWindowFrameAutosaveName("About", &defaults);
    QString const expected = stored();
    QRect const frame = again.window()->geometry();
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()), expected);
}

TEST_F(FrameAutosave, IgnoresAMalformedStoredFrame)
{
    for (char const* text : {"", "10 20 300", "10 20 300 150 7", "a b c d", "10 20 0 150", "10 20 -5 150",
                             "10 20 999999 150", "10.5 20 300 150", "10 20 300 150 extra"}) {
        SCOPED_TRACE(text);
        defaults.setObject("WindowFrame About", QString::fromLatin1(text));
        AboutController controller;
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
    child.move(400, 400);
    controller.window()->move(100, 100);
    controller.showWindow();
    child.show();
    QApplication::processEvents();
    controller.addChildWindow(&child);
    controller.window()->move(130, 90);
    ASSERT_TRUE(test::pumpUntil([&] { return child.pos() == QPoint(430, 390); }));

    EXPECT_EQ(controller.cascadeTopLeftFromPoint({50, 60}), QPoint(70, 80));
    EXPECT_EQ(controller.window()->geometry().topLeft(), QPoint(50, 60)) << "the contents' corner, as saved frames hold it";
}
