// The call windows' dark controls (button looks, box, segmented control, level meter) and the
// DTMF keypad, drawn offscreen and read off their pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>

#include "app/MediaCalls/Controls/PrlMediaBox.h"
#include "app/MediaCalls/Controls/PrlMediaButton.h"
#include "app/MediaCalls/Controls/PrlMediaKeypadController.h"
#include "app/MediaCalls/Controls/PrlMediaLevelIndicator.h"
#include "app/MediaCalls/Controls/PrlMediaSegmentedControl.h"
#include "app/tests/ControlsArtwork.h"
#include "platform/appframe/testing/AppTesting.h"

using artwork::keepOnFailure;
using Look = PrlMediaButtonCell::Look;

namespace {

QImage transparent(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawn(QSize size, std::function<void(QPainter&)> const& draw)
{
    QImage image = transparent(size);
    QPainter painter(&image);
    draw(painter);
    return image;
}

// The brightest red component in the rectangle of the image.
int brightest(QImage const& image, QRect const& area)
{
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, image.pixelColor(x, y).red());
    }
    return most;
}

void expectColour(QColor const& actual, QColor const& expected, int tolerance, char const* what)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << what;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << what;
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance) << what;
}

struct Recorder : appframe::Responder {
    QList<QObject*> senders;
    void record(appframe::Sender sender) { senders << sender; }
    static inline appframe::ActionTable<Recorder> const actions{{"clicked:", &Recorder::record}};

protected:
    appframe::ActionTableBase const* actionTable() const override { return &actions; }
};

} // namespace

TEST(MediaButton, LooksFollowTheLastFlag)
{
    struct Case {
        char const* steps;  // d/D: setDestructive no/yes, c/C: setConstructive no/yes
        Look look;
        PrlMediaGradient gradient;
        QColor background;
    };
    PrlMediaGradient const red{{208, 89, 89}, {160, 43, 43}}, green{{73, 172, 67}, {33, 117, 24}};
    Case const cases[] = {
        {"", Look::Normal, prlmedia::normalGradient, {46, 46, 46}},
        {"D", Look::Destructive, red, {223, 77, 90}},
        {"C", Look::Constructive, green, {88, 177, 83}},
        {"Dc", Look::Normal, prlmedia::normalGradient, {46, 46, 46}},  // not constructive
        {"Cd", Look::Normal, prlmedia::normalGradient, {46, 46, 46}},
        {"CD", Look::Destructive, red, {223, 77, 90}},
    };
    for (Case const& c : cases) {
        PrlMediaButton button;
        for (char const* s = c.steps; *s; ++s) {
            bool const yes = QChar(*s).isUpper();
            QChar(*s).toLower() == u'd' ? button.setDestructive(yes) : button.setConstructive(yes);
        }
        EXPECT_EQ(button.cell().look(), c.look) << c.steps;
        EXPECT_EQ(button.cell().backgroundGradient(), c.gradient) << c.steps;
        EXPECT_EQ(button.cell().backgroundColor(), c.background) << c.steps;
    }
    PrlMediaButton button;
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST(MediaButton, DrawsItsBezelTitleAndPressedShade)
{
    PrlMediaButtonCell cell;
    cell.setConstructive(true);
    QRectF const bounds(0, 0, 80, 26);
    // Enabled: the green gradient, light at the top of the bezel (y 3 to 23), dark at its bottom;
    // nothing above or below the bezel.
    QImage const enabled = drawn({80, 26}, [&](QPainter& p) { cell.drawBezel(p, bounds, true, false); });
    EXPECT_GT(enabled.pixelColor(40, 8).green(), enabled.pixelColor(40, 21).green() + 30);
    EXPECT_EQ(enabled.pixelColor(40, 1).alpha(), 0);
    EXPECT_EQ(enabled.pixelColor(40, 24).alpha(), 0);
    // The line 2.5 points inside the top edge is the background colour.
    EXPECT_NEAR(enabled.pixelColor(40, 5).green(), 177, 50);
    // Disabled: the background colour at half alpha, flat.
    QImage const disabled = drawn({80, 26}, [&](QPainter& p) { cell.drawBezel(p, bounds, false, false); });
    expectColour(disabled.pixelColor(40, 8), QColor(88, 177, 83, 128), 3, "disabled top");
    expectColour(disabled.pixelColor(40, 20), QColor(88, 177, 83, 128), 3, "disabled bottom");
    // Pressed: black over the top 5 points of the bezel, fading out downwards.
    QImage const pressed = drawn({80, 26}, [&](QPainter& p) { cell.drawBezel(p, bounds, true, true); });
    EXPECT_LT(pressed.pixelColor(40, 3).green(), enabled.pixelColor(40, 3).green() / 3 + 1);
    EXPECT_EQ(pressed.pixelColor(40, 12), enabled.pixelColor(40, 12));
    // The title: white, half alpha when disabled.
    for (bool on : {true, false}) {
        QImage const title = drawn({80, 26}, [&](QPainter& p) { cell.drawTitle(p, "End", QRectF(0, 3, 80, 20), bounds, on); });
        int most = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 80; ++x)
                most = std::max(most, title.pixelColor(x, y).alpha());
        EXPECT_NEAR(most, on ? 255 : 128, 3);
        EXPECT_EQ(title.pixelColor(5, 13).alpha(), 0);  // centred, far from the left edge
        keepOnFailure(title, on ? "title" : "disabled-title");
    }
    keepOnFailure(enabled, "enabled");
    keepOnFailure(pressed, "pressed");
}

TEST(MediaBox, DrawsADarkHeaderStripClosedByABlackLine)
{
    PrlMediaBox box;
    box.resize(100, 60);
    QImage const image = box.grab().toImage();
    QColor const below = image.pixelColor(50, 40);
    EXPECT_EQ(image.pixelColor(50, 20), QColor(Qt::black));  // the strip's lower edge
    EXPECT_NEAR(image.pixelColor(50, 0).red(), 10, 4);       // dark at the top
    EXPECT_NEAR(image.pixelColor(50, 18).blue(), 50, 6);     // lighter, bluish, near the bottom
    EXPECT_GT(image.pixelColor(50, 18).blue(), image.pixelColor(50, 18).red());
    // The strip's four rounded corners leave the background.
    EXPECT_EQ(image.pixelColor(0, 0), below);
    EXPECT_EQ(image.pixelColor(99, 20), below);
    keepOnFailure(image, "box");
}

TEST(MediaSegmentedControl, ShadesThePressedOrSelectedSegmentAndFadesDisabledImages)
{
    PrlMediaSegmentedControl control;
    control.cell().setSegmentCount(3);
    for (int i = 0; i < 3; ++i) {
        control.cell().setWidth(30, i);
        control.cell().setImage(artwork::solid({10, 10}, Qt::white), i);
    }
    control.resize(90, 20);
    control.setEnabled(false, 2);
    EXPECT_EQ(control.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(control.mediaCell().trackingMode(), PrlMediaSegmentedControlCell::trackingMomentary);

    control.setSelectedSegment(1);
    QImage const momentary = control.grab().toImage();
    control.setTrackingMode(PrlMediaSegmentedControlCell::trackingSelectOne);
    QImage const selectOne = control.grab().toImage();
    // Momentary: the selected segment looks like the others; selecting one shades its top and,
    // being no first segment, its left edge.
    EXPECT_EQ(momentary.pixelColor(45, 1), momentary.pixelColor(15, 1));
    EXPECT_LT(selectOne.pixelColor(45, 1).red(), momentary.pixelColor(45, 1).red() - 15);
    EXPECT_LT(selectOne.pixelColor(31, 12).red(), momentary.pixelColor(31, 12).red() - 10);
    EXPECT_EQ(selectOne.pixelColor(15, 1), momentary.pixelColor(15, 1));
    // The images 5 points in and 3 down: white when enabled, 0.3 over the dark bezel when not.
    EXPECT_EQ(momentary.pixelColor(10, 8), QColor(Qt::white));
    EXPECT_EQ(momentary.pixelColor(3, 8).red() < 100, true);
    EXPECT_NEAR(momentary.pixelColor(70, 8).red(), 0.3 * 255 + 0.7 * momentary.pixelColor(80, 8).red(), 6);
    // A separator between segments is darker than the segments beside it.
    EXPECT_LT(momentary.pixelColor(29, 15).red(), momentary.pixelColor(20, 15).red());
    keepOnFailure(momentary, "momentary");
    keepOnFailure(selectOne, "select-one");
}

TEST(MediaLevelIndicator, BarFollowsTheLevelUnlessUpdatesAreIgnored)
{
    struct Case {
        double value, max;
        bool ignores;
        qreal height;
    };
    for (Case const& c : {Case{0.5, 1, false, 20}, Case{0.5, 1, true, 0}, Case{3, 2, false, 40}, Case{-1, 1, false, 0},
                          Case{1, 0, false, 0}}) {
        PrlMediaLevelIndicatorCell cell;
        cell.setDoubleValue(c.value);
        cell.setMaxValue(c.max);
        cell.setIgnoresUpdates(c.ignores);
        QRectF const bar = cell.barRect(QRectF(0, 0, 12, 42));
        EXPECT_DOUBLE_EQ(bar.height(), c.height) << c.value << " of " << c.max;
        if (c.height > 0) {
            EXPECT_EQ(bar, QRectF(8, 1, 3, c.height));
        }
    }

    // Drawn: the bar grows from the bottom at the right edge, under the image added over it.
    PrlMediaLevelIndicator meter;
    meter.resize(12, 42);
    meter.setDoubleValue(0.5);
    QImage const half = drawn({12, 42}, [&](QPainter& p) { meter.cell().drawWithFrame(p, QRectF(0, 0, 12, 42), 42); });
    EXPECT_EQ(half.pixelColor(9, 30), PrlMediaLevelIndicatorCell::barColor);
    EXPECT_EQ(half.pixelColor(9, 40), PrlMediaLevelIndicatorCell::barColor);
    EXPECT_EQ(half.pixelColor(9, 15).alpha(), 0);
    meter.setImage(artwork::solid({12, 42}, QColor(0, 0, 100)));
    meter.setIgnoresUpdates(true);
    EXPECT_TRUE(meter.ignoresUpdates());
    QImage const ignoring = drawn({12, 42}, [&](QPainter& p) { meter.cell().drawWithFrame(p, QRectF(0, 0, 12, 42), 42); });
    EXPECT_EQ(ignoring.pixelColor(9, 30), QColor(0, 0, 100));
    meter.setIgnoresUpdates(false);
    QImage const added = drawn({12, 42}, [&](QPainter& p) { meter.cell().drawWithFrame(p, QRectF(0, 0, 12, 42), 42); });
    EXPECT_EQ(added.pixelColor(9, 30), QColor(116, 208, 154));  // the image's blue added to the bar
    keepOnFailure(half, "half");
}

TEST(MediaLevelIndicator, SendsItsActionOnceOnMouseUp)
{
    Recorder recorder;
    PrlMediaLevelIndicator meter;
    meter.resize(12, 42);
    meter.setAction("clicked:");
    meter.setTarget(&recorder);
    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    QTest::mousePress(&meter, Qt::LeftButton, {}, {6, 20});
    EXPECT_TRUE(recorder.senders.isEmpty());
    QTest::mouseRelease(&meter, Qt::LeftButton, {}, {6, 20});
    EXPECT_EQ(recorder.senders, QList<QObject*>{&meter});
}

namespace {

struct KeypadDelegate : PrlMediaKeypadDelegate {
    QStringList keys;
    QList<PrlMediaKeypadController*> dismissals;
    void keyDialed(QString const& key) override { keys << key; }
    void keypadDismissed(PrlMediaKeypadController* keypad) override { dismissals << keypad; }
};

struct KeypadFixture {
    KeypadFixture()
    {
        keypad.setDelegate(&delegate);
        EXPECT_TRUE(keypad.window());
        matrix = keypad.keypadMatrix;
    }
    QPoint centreOf(int row, int column) const { return matrix->cellFrameAtRow(row, column).center().toPoint(); }
    appframe::test::ManualClock clock;
    KeypadDelegate delegate;
    PrlMediaKeypadController keypad;
    PrlMediaKeypadMatrix* matrix = nullptr;
};

} // namespace

TEST(MediaKeypad, TypedKeysClickTheirKeys)
{
    KeypadFixture f;
    struct Case {
        Qt::Key key;
        char const* text;
        bool taken;
        char const* reported;  // null: nothing
    };
    Case const cases[] = {
        {Qt::Key_5, "5", true, "5"},
        {Qt::Key_K, "k", true, "5"},
        {Qt::Key_K, "K", true, "5"},
        {Qt::Key_Z, "z", true, "9"},
        {Qt::Key_1, "1", true, "1"},
        {Qt::Key_Asterisk, "*", true, "*"},
        {Qt::Key_0, "0", true, "0"},
        {Qt::Key_NumberSign, "#", true, "#"},
        {Qt::Key_Minus, "-", false, nullptr},
        {Qt::Key_Escape, "\x1b", false, nullptr},
        {Qt::Key_Return, "\r", false, nullptr},
        {Qt::Key_Shift, "", false, nullptr},
        {Qt::Key_Eacute, "\xc3\xa9", true, nullptr},  // a lower-case letter outside a-z
        {Qt::Key_unknown, "12", true, nullptr},       // no key of its own
        {Qt::Key_unknown, "0#", true, nullptr},
    };
    for (Case const& c : cases) {
        f.delegate.keys.clear();
        QKeyEvent const event(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromUtf8(c.text));
        EXPECT_EQ(f.keypad.keyDown(event), c.taken) << c.text;
        EXPECT_EQ(f.delegate.keys, c.reported ? QStringList{c.reported} : QStringList{}) << c.text;
    }
    // Typed into the panel, a key reaches the delegate; another passes on.
    f.delegate.keys.clear();
    QTest::keyClick(f.keypad.window(), Qt::Key_W, Qt::NoModifier);
    EXPECT_EQ(f.delegate.keys, QStringList{"9"});
}

TEST(MediaKeypad, AClickedKeyReportsItsDigitAndAProgrammaticClickShowsBriefly)
{
    KeypadFixture f;
    EXPECT_EQ(f.keypad.window()->size(), QSize(96, 108));
    EXPECT_EQ(f.matrix->intercellSpacing(), QSizeF(1, 1));
    EXPECT_EQ(f.matrix->cellAtRow(2, 0)->title(), "7\nPQRS");
    EXPECT_EQ(f.matrix->cellAtRow(3, 2)->title(), "#");
    f.keypad.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.keypad.window()));
    QTest::mouseClick(f.matrix, Qt::LeftButton, {}, f.centreOf(2, 0));
    EXPECT_EQ(f.delegate.keys, QStringList{"7"});
    // Pressed on one key and released on another: nothing.
    QTest::mousePress(f.matrix, Qt::LeftButton, {}, f.centreOf(0, 0));
    QTest::mouseRelease(f.matrix, Qt::LeftButton, {}, f.centreOf(0, 1));
    EXPECT_EQ(f.delegate.keys, QStringList{"7"});

    f.matrix->performClick(1, 1);
    EXPECT_TRUE(f.matrix->cellAtRow(1, 1)->isHighlighted());
    EXPECT_EQ(f.delegate.keys, (QStringList{"7", "5"}));
    f.clock.advance(PrlMediaKeypadMatrix::clickHighlight);
    EXPECT_FALSE(f.matrix->cellAtRow(1, 1)->isHighlighted());
    f.keypad.hideWindow();
}

TEST(MediaKeypad, KeysDrawWhiteDigitsAboveGreyLettersAndThePressedBand)
{
    KeypadFixture f;
    f.matrix->resize(90, 102);
    QRectF const frame(0, 0, 40, 30);
    PrlMediaKeypadCell const& two = *f.matrix->cellAtRow(0, 1);
    PrlMediaKeypadCell const& one = *f.matrix->cellAtRow(0, 0);
    QImage const key = drawn({40, 30}, [&](QPainter& p) { two.highlight(false, p, frame, *f.matrix); });
    QImage const plain = drawn({40, 30}, [&](QPainter& p) { one.highlight(false, p, frame, *f.matrix); });
    QImage const pressed = drawn({40, 30}, [&](QPainter& p) { two.highlight(true, p, frame, *f.matrix); });
    // The face: grey 56 at the top to 39 at the bottom, away from the text.
    EXPECT_NEAR(key.pixelColor(2, 0).red(), 56, 2);
    EXPECT_NEAR(key.pixelColor(2, 29).red(), 39, 2);
    // The digit's line (one letter size below the top) holds white; the letters' line their light
    // grey 180, legible on the face; the "1" key has no letters.
    int const split = int(8 * f.matrix->logicalDpiY() / 72.0 + 0.66 * 13 * f.matrix->logicalDpiY() / 72.0);
    EXPECT_GT(brightest(key, QRect(0, 0, 40, split)), 240);
    int const letters = brightest(key, QRect(0, split + 1, 40, 29 - split));
    EXPECT_GE(letters, 165);
    EXPECT_LE(letters, 183);
    EXPECT_LE(brightest(plain, QRect(0, split + 1, 40, 29 - split)), 57);
    // Pressed: dark along the top edge, fading out within 5 points.
    EXPECT_LT(pressed.pixelColor(2, 0).red(), 10);
    EXPECT_EQ(pressed.pixelColor(2, 6), key.pixelColor(2, 6));
    keepOnFailure(key, "key");
    keepOnFailure(pressed, "pressed");
}

TEST(MediaKeypad, PanelIsTranslucentBlackAndHidesWhenItLosesKeyStatus)
{
    KeypadFixture f;
    QWidget* const panel = f.keypad.window();
    EXPECT_TRUE(panel->windowFlags() & Qt::NoDropShadowWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    QImage picture = transparent({96, 108});
    PrlMediaKeypadContentView content;
    content.resize(96, 108);
    content.render(&picture, {}, {}, QWidget::DrawChildren);
    EXPECT_NEAR(picture.pixelColor(1, 50).alpha(), 217, 3);
    EXPECT_EQ(picture.pixelColor(1, 50).red(), 0);
    EXPECT_LT(picture.pixelColor(0, 0).alpha(), 150);  // the rounded corner
    keepOnFailure(picture, "panel");

    QWidget parent;
    parent.resize(200, 200);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    f.keypad.displayAnchoredAtPoint(parent.mapToGlobal(QPoint(20, 150)), &parent);
    EXPECT_TRUE(f.keypad.isWindowVisible());
    EXPECT_EQ(panel->geometry().bottomLeft() + QPoint(0, 1), parent.mapToGlobal(QPoint(20, 150)));
    // Another window's loss changes nothing; the panel's hides it and tells the delegate.
    f.keypad.windowDidResignKey(&parent);
    EXPECT_TRUE(f.keypad.isWindowVisible());
    EXPECT_TRUE(f.delegate.dismissals.isEmpty());
    f.keypad.windowDidResignKey(panel);
    EXPECT_FALSE(f.keypad.isWindowVisible());
    EXPECT_EQ(f.delegate.dismissals, QList<PrlMediaKeypadController*>{&f.keypad});
    // A delegate that does not answer the dismissal is fine; without one nothing is sent.
    f.keypad.setDelegate(nullptr);
    f.keypad.displayAnchoredAtPoint(parent.mapToGlobal(QPoint(20, 150)), &parent);
    f.keypad.windowDidResignKey(panel);
    EXPECT_FALSE(f.keypad.isWindowVisible());
}
