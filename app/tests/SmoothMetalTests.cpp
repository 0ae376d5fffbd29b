// The smooth-metal window, content and split views, toolbars and buttons, read off the pixels of
// plain-colour artwork.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "app/UI/PrlSmoothButtons.h"
#include "app/UI/PrlSmoothMetal.h"
#include "app/tests/ControlsArtwork.h"

using namespace artwork;

namespace {

// Reads the red channel alone, which gives the grey level as long as red, green and blue are
// equal; a tint in the other two channels would not show up here.
int greyOf(QImage const& image, int x, int y)
{
    return image.pixelColor(x, y).red();
}

// The canvas starts opaque white, so a pixel the drawing leaves alone reads 255 and can be told
// from a painted one.
QImage drawn(QSize size, std::function<void(QPainter&)> const& draw)
{
    QImage image = solid(size, Qt::white);
    QPainter painter(&image);
    draw(painter);
    return image;
}

} // namespace

TEST(SmoothMetalWindow, DrawsItsBottomBarAsHighAsTheFooter)
{
    // The tests that read artwork call this before they build a widget; those that check lines,
    // modes and flags go without it.
    stage();
    PrlSmoothMetalWindow window;
    EXPECT_EQ(window.footerImage().size(), QSize(10, 20));
    EXPECT_EQ(window.minimumSize(), QSize(1, 1));
    // The bar hangs from the bottom edge: 60 - 20 = 40, so it covers rows 40 to 59 of the window.
    EXPECT_EQ(PrlSmoothMetalWindow::bottomBarRect({100, 60}, 20), QRectF(0, 40, 100, 20));

    struct Case {
        bool active;
        // Grey as a fraction of 255 at the two ends of the bar's gradient: active runs from about
        // 186 at the top to 148 at the bottom, inactive from about 230 to 191.
        double bottom, top;
    };
    for (Case const& c : {Case{true, 0.58, 0.73}, Case{false, 0.75, 0.90}}) {
        QImage const bar = drawn({100, 60}, [&](QPainter& p) { PrlSmoothMetalWindow::drawBottomBar(p, {100, 60}, 20, c.active); });
        EXPECT_NEAR(greyOf(bar, 50, 59), c.bottom * 255, 4) << c.active;
        // Rows 40 and 41 hold the edge lines, so the top shade is sampled at row 43. A straight
        // gradient over 20 rows has fallen by about 7 levels there (3.5 / 20 of 0.15 * 255), hence
        // the wider tolerance of 8.
        EXPECT_NEAR(greyOf(bar, 50, 43), c.top * 255, 8) << c.active;
        EXPECT_EQ(greyOf(bar, 50, 39), 255);  // above the strip: untouched
        // The two half-point lines: dark 0.1 at the top row, light 0.95 below it.
        EXPECT_LT(greyOf(bar, 50, 40), greyOf(bar, 50, 42) - 40);
        EXPECT_GT(greyOf(bar, 50, 41), greyOf(bar, 50, 42) + 5);
        keepOnFailure(bar, c.active ? "active" : "inactive");
    }

    // The window's white body with the bar (inactive while not shown); a new footer image shows
    // its height at the next redraw.
    window.resize(100, 60);
    QImage const body = window.grab().toImage();
    EXPECT_EQ(body.pixelColor(50, 10), QColor(Qt::white));
    EXPECT_NEAR(greyOf(body, 50, 59), 0.75 * 255, 4);
    window.setFooterImage(solid({10, 30}, red));
    QImage const taller = window.grab().toImage();
    // A footer 30 high moves the top of the bar from row 40 to row 30, so row 35, body until now,
    // has to be covered.
    EXPECT_NE(taller.pixelColor(50, 35), QColor(Qt::white));
    keepOnFailure(taller, "window");
}

TEST(SmoothMetalWindow, MovesByItsBackgroundUnlessASheet)
{
    PrlSmoothMetalWindow window;
    EXPECT_TRUE(window.isMovableByWindowBackground());
    // Declared after its parent, so it is destroyed first; in the other order the parent would
    // delete a child that lives on the stack.
    PrlSmoothMetalWindow sheet(&window, Qt::Sheet);
    EXPECT_FALSE(sheet.isMovableByWindowBackground());
}

TEST(SmoothMetalContentView, PaintsWhiteWithTheFooterAlongItsBottom)
{
    stage();
    PrlSmoothMetalContentView view;
    view.resize(50, 40);
    QImage const shot = view.grab().toImage();
    // With a view 40 high and an image 20 high the footer starts at row 20, which makes row 19 the
    // last white one. The two samples below are its opposite corners.
    EXPECT_EQ(shot.pixelColor(25, 19), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(0, 20), red);  // the footer stretched across, as high as the image
    EXPECT_EQ(shot.pixelColor(49, 39), red);
    keepOnFailure(shot, "content");
}

TEST(SmoothMetalSplitView, DrawsGreyLinesOrAGradientBar)
{
    // Vertical is the direction in which the panes follow one another, so this divider is a
    // horizontal bar; the side-by-side view gets a thin vertical line.
    PrlSmoothMetalSplitView stacked(Qt::Vertical);
    PrlSmoothMetalSplitView sideBySide(Qt::Horizontal);
    EXPECT_EQ(stacked.dividerThickness(), 6);
    EXPECT_EQ(sideBySide.dividerThickness(), 1);
    EXPECT_EQ(stacked.handleWidth(), 6);
    EXPECT_EQ(sideBySide.handleWidth(), 1);

    // 0.47 * 255 is 119.85, which rounds to 120; the tolerance of 1 below allows for rounding in
    // the painter.
    int const line = std::lround(0.47 * 255);
    // Of the six rows, 0 and 5 are the lines, which leaves rows 1 to 4 for the gradient.
    QImage const bar = drawn({10, 6}, [&](QPainter& p) { stacked.drawDivider(p, {0, 0, 10, 6}); });
    EXPECT_NEAR(greyOf(bar, 5, 0), line, 1);
    EXPECT_NEAR(greyOf(bar, 5, 5), line, 1);
    // The gradient: lighter (0.8) at the top, darker (0.7) at the bottom of its 4 rows.
    EXPECT_NEAR(greyOf(bar, 5, 1), 0.8 * 255, 8);
    EXPECT_NEAR(greyOf(bar, 5, 4), 0.7 * 255, 8);
    EXPECT_GT(greyOf(bar, 5, 1), greyOf(bar, 5, 4));
    // One point wide, the divider has room for the line and no gradient.
    QImage const thin = drawn({1, 10}, [&](QPainter& p) { sideBySide.drawDivider(p, {0, 0, 1, 10}); });
    EXPECT_NEAR(greyOf(thin, 0, 5), line, 1);
    keepOnFailure(bar, "divider");

    // In place: the divider between two panes of a stacked split view.
    stacked.addWidget(new QWidget);
    stacked.addWidget(new QWidget);
    // 46 is 20 for each pane plus 6 for the divider, so the divider lies on rows 20 to 25 and the
    // samples below hit its first and last row.
    stacked.resize(40, 46);
    stacked.setSizes({20, 20});
    QImage const shot = stacked.grab().toImage();
    EXPECT_NEAR(greyOf(shot, 20, 20), line, 1);
    EXPECT_NEAR(greyOf(shot, 20, 25), line, 1);
}

TEST(SmoothMetalToolbar, OffersOnlyItsModes)
{
    using Size = appframe::Toolbar::SizeMode;
    using Display = appframe::Toolbar::DisplayMode;
    PrlSmoothMetalToolbar toolbar("discussion");
    PrlSmoothMetalUserInfoToolbar userInfo("friends");
    EXPECT_TRUE(PrlSmoothMetalToolbar::prefersToBeShown());
    for (auto const& [mode, allowed] : {std::pair{Size::Default, true}, std::pair{Size::Regular, true}, std::pair{Size::Small, false}})
        EXPECT_EQ(PrlSmoothMetalToolbar::allowsSizeMode(mode), allowed);
    toolbar.setSizeMode(Size::Regular);
    // A mode that is not allowed is ignored, not replaced by a default: the Regular set just
    // before must still be there.
    toolbar.setSizeMode(Size::Small);
    EXPECT_EQ(toolbar.sizeMode(), Size::Regular);
    for (Display const mode : {Display::Default, Display::IconAndLabel, Display::LabelOnly}) {
        EXPECT_TRUE(toolbar.allowsDisplayMode(mode));
        // The user info toolbar refuses the very modes the plain one accepts; below, it keeps
        // IconOnly when asked for labels.
        EXPECT_FALSE(userInfo.allowsDisplayMode(mode));
    }
    userInfo.setDisplayMode(Display::IconOnly);
    userInfo.setDisplayMode(Display::IconAndLabel);
    EXPECT_EQ(userInfo.displayMode(), Display::IconOnly);

    // No background of its own: the window shows through.
    toolbar.resize(40, 20);
    QImage canvas = solid({40, 20}, blue);
    // Empty render flags leave out the window background that render() draws by default, so the
    // blue survives unless the toolbar paints something itself.
    toolbar.render(&canvas, {}, {}, QWidget::RenderFlags());
    EXPECT_EQ(canvas.pixelColor(20, 10), blue);
}

TEST(SmoothButton, DrawsThreeSlices22HighWhateverItsSize)
{
    stage();
    struct Case {
        QSize size;
        QRectF bezel;
    };
    // The bezel keeps 6 points free at each side, so a width of 40 gives 40 - 12 = 28. Its top and
    // height are fixed: at a height of 20 it still measures 22 and reaches past the button's
    // bounds.
    for (Case const& c : {Case{{80, 30}, {6, 4, 68, 22}}, Case{{80, 50}, {6, 4, 68, 22}}, Case{{40, 20}, {6, 4, 28, 22}}})
        EXPECT_EQ(PrlSmoothButton::bezelRect(QRectF(QPointF(), c.size)), c.bezel);

    PrlSmoothButton button;
    // At 80 by 34 the bezel covers columns 6 to 73 and rows 4 to 25; with caps 5 wide the middle
    // slice runs from column 11 to 68.
    button.resize(80, 34);
    QImage const shot = button.grab().toImage();
    EXPECT_EQ(shot.pixelColor(6, 4), red);     // the left cap, 5 wide
    EXPECT_EQ(shot.pixelColor(10, 25), red);
    EXPECT_EQ(shot.pixelColor(11, 4), green);  // the middle, stretched
    EXPECT_EQ(shot.pixelColor(69, 4), blue);   // the right cap
    EXPECT_EQ(shot.pixelColor(73, 25), blue);
    EXPECT_NE(shot.pixelColor(11, 3), green);  // 4 above, 6 to the sides, nothing below 26
    EXPECT_NE(shot.pixelColor(5, 10), red);
    EXPECT_NE(shot.pixelColor(11, 26), green);
    keepOnFailure(shot, "smooth");

    struct Names {
        bool pressed;
        PrlControlTint tint;
        char const* middle;
    };
    // The tint matters while pressed and not otherwise: both unpressed cases name the same middle
    // image. Index 1 is the middle of the three slices.
    for (Names const& n : {Names{false, PrlControlTint::Blue, "smoothButton_c"}, Names{false, PrlControlTint::Graphite, "smoothButton_c"},
                           Names{true, PrlControlTint::Blue, "smoothButton_aqua_c"},
                           Names{true, PrlControlTint::Graphite, "smoothButton_graphite_c"}})
        EXPECT_EQ(PrlSmoothButton::imageNames(n.pressed, n.tint).at(1), n.middle);

    QPalette const saved = QApplication::palette();
    // The tint follows the highlight colour of the application's palette: a grey without hue means
    // Graphite, a clear blue means Blue.
    for (auto const& [highlight, tint] : {std::pair{QColor(128, 128, 128), PrlControlTint::Graphite},
                                          std::pair{QColor(40, 100, 220), PrlControlTint::Blue}}) {
        QPalette palette = saved;
        palette.setColor(QPalette::Highlight, highlight);
        QApplication::setPalette(palette);
        EXPECT_EQ(currentControlTint(), tint);
    }
    // The palette belongs to the whole application, so it is put back before anything else reads
    // it. The tint it then gives depends on the machine, which is why the expected colour below is
    // chosen at run time.
    QApplication::setPalette(saved);
    button.setDown(true);
    EXPECT_EQ(button.grab().toImage().pixelColor(30, 15), currentControlTint() == PrlControlTint::Blue ? yellow : magenta);
}

TEST(MetalSmoothButton, CutsItsImageInThreeAndShadesItsTopWhilePressed)
{
    stage();
    // The bezel moves down one point without losing height, so its last row falls outside the
    // button and row 0 stays free.
    EXPECT_EQ(PrlMetalSmoothButton::bezelRect({0, 0, 60, 24}), QRectF(0, 1, 60, 24));
    PrlMetalSmoothButton button;
    button.resize(60, 24);
    QImage const shot = button.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 12), red);
    // Columns 3 and 4, and 55 and 56, are the pairs on either side of a seam: the caps are 4 wide
    // and the middle takes the 52 between them.
    EXPECT_EQ(shot.pixelColor(3, 12), red);
    EXPECT_EQ(shot.pixelColor(4, 12), green);
    EXPECT_EQ(shot.pixelColor(55, 12), green);
    EXPECT_EQ(shot.pixelColor(56, 12), blue);
    EXPECT_NE(shot.pixelColor(30, 0), green);  // one point lower: the top row is not the bezel
    keepOnFailure(shot, "metal");

    button.setDown(true);
    QImage const pressed = button.grab().toImage();
    // What is missing from full green measures how dark the shade is. Black at 0.7 would take
    // about 178 of 255; the limit of 120 leaves room for the fade that begins within the first
    // row.
    int const top = 255 - pressed.pixelColor(30, 1).green(), lower = 255 - pressed.pixelColor(30, 4).green();
    EXPECT_GT(top, 120);  // black at 0.7 along the top edge, fading out
    EXPECT_LT(lower, top);
    // By row 8 the shade has run out and the bezel shows its plain colour again.
    EXPECT_EQ(pressed.pixelColor(30, 8), green);
    keepOnFailure(pressed, "pressed");
}
