// The ripple's figures, the window additions, link and hover buttons, the bordered view and the
// content switch around a window's animated resize.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "app/UI/PrlBorderedView.h"
#include "app/UI/PrlRippleController.h"
#include "app/UI/PrlURLButton.h"
#include "app/UI/PrlWindowAdditions.h"
#include "platform/appframe/Animation.h"
#include "platform/appframe/testing/AppTesting.h"

TEST(Ripple, FiguresAtTheDesignValues)
{
    EXPECT_FALSE(PrlRippleController::canRippleWithScreen(QGuiApplication::primaryScreen()));
    EXPECT_FALSE(PrlRippleController::canRippleWithScreen(nullptr));
    // The filter counts y upwards from the bottom of the screen: 800 - 200 - 50 = 550 is the
    // height of the window's lower edge.
    QRectF const frame = PrlRippleController::filterWindowFrame({100, 200, 300, 50}, {0, 0, 1280, 800});
    EXPECT_EQ(frame, QRectF(100, 550, 300, 50));
    QVariantMap const values = PrlRippleController::ciFilterValues(frame, PrlRippleController::toastRippleOptions());
    EXPECT_EQ(values.value("inputPoint0").toString(), "[100 550]");
    // The corner opposite inputPoint0: 100 + 300 across and 550 + 50 up.
    EXPECT_EQ(values.value("inputPoint1").toString(), "[400 600]");
    EXPECT_EQ(values.value("inputCornerRadius").toDouble(), 20);
    EXPECT_EQ(values.value("inputMaxDistance").toDouble(), 50);
    // The sums are made before the fractions go: 0.9 + 10.5 = 11.4 gives 11 and -0.9 + 1 = 0.1
    // gives 0. Cutting each figure first would give 0 + 10 = 10.
    EXPECT_EQ(PrlRippleController::ciFilterValues({0.9, -0.9, 10.5, 1}, {}).value("inputPoint1").toString(), "[11 0]");

    EXPECT_EQ(PrlRippleController::wobbleScale(0), 1.0);
    // The wobble dies away but is not quite nothing at the end: 0.12 * exp(-5) is about 0.0008,
    // the most the scale may still be off. The 1e-12 allows for rounding.
    EXPECT_LT(std::abs(PrlRippleController::wobbleScale(1) - 1), 0.12 * std::exp(-5) + 1e-12);
    // A fade-in over a duration of 2 seconds is done after 0.14 seconds.
    bool done = false;
    // The third argument is a share of the duration, and the fade takes the first 0.07 of it. At
    // 0.069 the opacity is about 0.986 and the fade goes on; 0.14 of 2 seconds is 0.07, where it
    // is exactly 1 and done.
    EXPECT_NEAR(PrlRippleController::fadeOpacity(0, 1, 0.069 / 2 * 2, &done), 0.069 / 0.07, 1e-9);
    EXPECT_FALSE(done);
    EXPECT_EQ(PrlRippleController::fadeOpacity(0, 1, 0.14 / 2, &done), 1.0);
    EXPECT_TRUE(done);
    EXPECT_FALSE(PrlRippleController::sharedController().animateWithWindow(nullptr));
}

TEST(WindowAdditions, KeepTheTopEdgeAndMeasureToolbars)
{
    // Here y is the bottom edge and grows upwards, so the top edge is at 100 + 300 = 400. A height
    // of 400 puts the bottom at 0, one of 200 puts it at 200 whatever y was asked for; x and width
    // are taken from the new frame.
    struct Case {
        QRectF from, to, expected;
    } const cases[] = {
        {{10, 100, 200, 300}, {50, 0, 250, 400}, {50, 0, 250, 400}},
        {{10, 100, 200, 300}, {50, 0, 250, 200}, {50, 200, 250, 200}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(adjustBottomLeftFromFrame(c.from, c.to), c.expected);

    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(300, 200);
    window.show();
    EXPECT_EQ(toolbarHeight(&window), 0);
    QWidget plain;
    // A widget that is no main window has no toolbars to measure and counts as 0.
    EXPECT_EQ(toolbarHeight(&plain), 0);
    QToolBar* const toolbar = window.addToolBar("main");
    toolbar->addAction("A");
    // The toolbar gets its place and height only when the layout runs in the event loop.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return toolbar->isVisible() && toolbar->height() > 0; }));
    // QRect's bottom() is the last row inside the rectangle, hence the 1.
    EXPECT_EQ(toolbarHeight(&window), toolbar->geometry().bottom() + 1);
    EXPECT_EQ(frameTopLeftPoint(&window), window.frameGeometry().topLeft());
}

TEST(LinkButton, DrawsItsTitleAsALinkAndOpensItsAddressSignedIn)
{
    // Writes down the addresses instead of opening them. It is shared by pointer and lives in this
    // test, so the sharing is undone at the end.
    struct Launcher : PrlURLLauncher {
        QList<QUrl> opened;
        void launchOrvaneURLWithLogin(QUrl const& url) override { opened << url; }
    } launcher;
    PrlURLLauncher::setShared(&launcher);
    QWidget window;
    auto* const button = new PrlURLButton(&window);
    button->setTitle("Terms <b>of</b> use");
    appframe::TextAttributes const at = button->attributedTitle().attributesAt(0);
    EXPECT_TRUE(at.underline);
    EXPECT_EQ(at.color, QColor(Qt::blue));
    EXPECT_EQ(at.font->pointSize(), 10);

    QTest::mouseClick(button, Qt::LeftButton);  // no address yet
    // An empty QUrl in the second column means that nothing may open. The two bad strings come
    // after a good address, so they also show that a refused value does not leave the earlier
    // address in force.
    struct Case {
        QVariant url;
        QUrl opened;
    } const cases[] = {
        {QUrl("https://example.org/terms"), QUrl("https://example.org/terms")},
        {QString("https://example.org/a b"), QUrl()},
        {QString("not a url"), QUrl()},
        {QString("https://example.org/privacy"), QUrl("https://example.org/privacy")},
    };
    for (Case const& c : cases) {
        launcher.opened.clear();
        button->setURL(c.url);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(launcher.opened, c.opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{c.opened}) << c.url.toString().toStdString();
    }

    // New attributes draw the title again in them.
    window.resize(200, 60);
    // The button covers the window's upper 40 rows, so the point (5, 5) used below lies on it.
    button->setGeometry(0, 0, 200, 40);
    window.show();
    // Starts from the button's present attributes, so that only the colour changes.
    appframe::TextAttributes red = button->attributes();
    red.color = QColor(Qt::red);
    button->setAttributes(red);
    EXPECT_EQ(button->title(), "Terms <b>of</b> use");
    QImage const shot = button->grab().toImage();
    // Only pure red is counted. Smoothed edges of the letters are blends with the background, so
    // the check asks for some red pixels and not for a number.
    int reds = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            reds += shot.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_GT(reds, 0);

    // The pointing hand is over the button only while it shows.
    EXPECT_EQ(window.childAt(5, 5), button);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    button->hide();
    // childAt passes over hidden widgets, so the point now belongs to the window, with its own
    // arrow cursor.
    EXPECT_EQ(window.childAt(5, 5), nullptr);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    PrlURLLauncher::setShared(nullptr);
}

TEST(HoverButton, OutlinesItsBoxWhileThePointerIsOver)
{
    QFrame box;
    box.resize(200, 100);
    auto* const button = new PrlHoverButton("Go", &box);
    button->setGeometry(10, 10, 80, 30);
    box.show();
    PrlHoverButton lonely("alone");
    // The events are sent straight to the buttons, so the test does not depend on where the real
    // pointer is.
    QEnterEvent enter({5, 5}, {5, 5}, {5, 5});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&lonely, &enter);  // no box: nothing to change
    // The box to outline is set explicitly; it need not be found from the button's parent.
    button->setParentBox(&box);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(box.frameShape(), QFrame::Box);
    EXPECT_EQ(box.frameShadow(), QFrame::Sunken);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(box.frameShape(), QFrame::NoFrame);
}

TEST(BorderedView, OutlinesInTwoGreysAndLeavesTheLeftColumn)
{
    PrlBorderedView view;
    // Small enough to write the whole picture down as letters, one for each pixel.
    view.resize(6, 4);
    // With a white background filled in, a pixel the outline leaves alone reads as a dot.
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::white);
    view.setPalette(palette);
    QImage const image = view.grab().toImage();
    // In 8 bits these are the greys 190 and 142, and the comparison below is made on those whole
    // values.
    QColor const light = QColor::fromRgbF(0.7451f, 0.7451f, 0.7451f), dark = QColor::fromRgbF(0.5569f, 0.5569f, 0.5569f);
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QString row;
        for (int x = 0; x < image.width(); ++x) {
            QRgb const at = image.pixel(x, y);
            // An unexpected colour becomes a question mark, so a failure shows where it is.
            row += at == light.rgb() ? u'l' : at == dark.rgb() ? u'd' : at == qRgb(255, 255, 255) ? u'.' : u'?';
        }
        rows << row;
    }
    // The dark line is the top edge and takes both upper corners; the other three sides are light.
    // The left side is drawn in the second column, with the first left as background.
    EXPECT_EQ(rows, (QStringList{".ddddd", ".l...l", ".l...l", ".lllll"}));
}

TEST(TransitionHelper, SwapsTheContentAroundTheResize)
{
    // The setting holds for the whole process, so it is taken back at the end for the tests that
    // follow.
    appframe::setAnimationsCompleteImmediately(true);
    struct Case {
        bool blank;
    } const cases[] = {{false}, {true}};
    for (Case const& c : cases) {
        QMainWindow window;
        auto* const first = new QWidget;
        setContentView(&window, first);
        window.setGeometry(100, 100, 200, 150);
        window.show();
        auto* const next = new QWidget;
        QWidget* duringResize = nullptr;
        // Looks at the window's content at the moment it is resized, the only time at which the
        // two kinds of switch differ. Returning false lets the event go on to the window.
        struct Watcher : QObject {
            QMainWindow* window;
            QWidget** seen;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Resize)
                    *seen = window->centralWidget();
                return false;
            }
        } watcher;
        watcher.window = &window;
        watcher.seen = &duringResize;
        window.installEventFilter(&watcher);
        PrlTransitionHelper::fadeWindow(&window, next, QRect(100, 100, 320, 240), c.blank);
        window.removeEventFilter(&watcher);
        EXPECT_EQ(window.geometry().size(), QSize(320, 240)) << c.blank;
        EXPECT_EQ(window.centralWidget(), next) << c.blank;
        // Also proves that a resize was seen at all; a null here would otherwise pass as "not
        // next" in the blank case.
        ASSERT_NE(duringResize, nullptr);
        // Without blank the new view is in before the window changes size; with blank something
        // else stands there meanwhile, and the new view comes in afterwards.
        EXPECT_EQ(duringResize == next, !c.blank) << c.blank;
        EXPECT_FALSE(first->isVisible());
        // The switch takes the old view out of sight but does not delete it; that is left to the
        // caller.
        delete first;
    }
    appframe::setAnimationsCompleteImmediately(false);
}

// A window already at the frame has no resize to wait for: the view is in at once, with no modal
// wait in which other events (a zero timer here) would run.
TEST(TransitionHelper, ShowsTheViewAtOnceWhenTheFrameStays)
{
    for (bool const blank : {false, true}) {
        QMainWindow window;
        setContentView(&window, new QWidget);
        window.setGeometry(100, 100, 200, 150);
        window.show();
        auto* const next = new QWidget;
        bool waited = false;
        // The timer is due as soon as events are handled, so it would fire in any wait inside
        // fadeWindow. Tying it to the window drops it with the window, before a later event loop
        // could write to a variable that is gone.
        QTimer::singleShot(0, &window, [&] { waited = true; });
        PrlTransitionHelper::fadeWindow(&window, next, window.geometry(), blank);
        EXPECT_FALSE(waited) << blank;
        EXPECT_EQ(window.centralWidget(), next) << blank;
        EXPECT_EQ(window.geometry(), QRect(100, 100, 200, 150)) << blank;
    }
}
