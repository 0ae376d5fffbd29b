// The toolbar item view: its size and layout for each display mode, with one segment, several,
// or a caller's view, and the button artwork of five pieces.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "app/UI/UnifiedToolbarItemView.h"
#include "app/tests/ControlsArtwork.h"

namespace {

// Each artwork piece in a colour of its own, in every state: left cap red, inner right green,
// middle blue, inner left yellow, right cap magenta.
void stagePieces()
{
    // The directory is static, so the artwork is shared by the tests of this process and
    // QTemporaryDir removes it only at program exit.
    static QTemporaryDir folder;
    // The static's initializer runs on the first call alone; later calls find the files already
    // written.
    static bool const staged = [] {
        // Names and colours pair up by index: entry 2 of each makes the middle piece blue. A piece
        // added to one array must go into the other at the same place, and into the loop's bound.
        QString const names[] = {"TB_Segment_LeftCap", "TB_Segment_InnerRight", "TB_Single_Middle",
                                 "TB_Segment_InnerLeft", "TB_Segment_RightCap"};
        QColor const colors[] = {artwork::red, artwork::green, artwork::blue, artwork::yellow, artwork::magenta};
        for (int piece = 0; piece < 5; ++piece)
            for (char const* state : {"", "Inactive", "Press", "Roll"})
                artwork::solid({15, 32}, colors[piece]).save(folder.filePath(names[piece] + state + ".tiff"), "PNG");
        return true;
    }();
    (void)staged;
    // This stays outside the run-once block because the fixture's destructor clears the overlay
    // after each test, so the next test has to set it again.
    appframe::Bundle::main().setOverlayFolder(folder.path());
}

// Test makes a new fixture for each test, so `performed` starts empty, and the artwork is in place
// before the body builds its first view.
struct ItemView : ::testing::Test {
    ItemView() { stagePieces(); }
    ~ItemView() override { appframe::Bundle::main().setOverlayFolder({}); }
    QList<int> performed;
    // The action captures the fixture by pointer. The views are locals of the test bodies, so they
    // are gone before the fixture is.
    UnifiedToolbarItemView::SegmentAction record() { return [this](int segment) { performed << segment; }; }
};

TEST_F(ItemView, OneSegmentSizedByItsButtonForEachDisplayMode)
{
    UnifiedToolbarItemView view(1, record());
    view.show();  // so that a new size lays the rows out at once
    view.setLabel(QStringLiteral("I"), 0);  // narrower than the button
    struct Case {
        int mode;
        QSize item;
        int buttonTop;
    };
    // In modes 0 and 1 the width is the 41 of the button plus 5 on each side, 51, and the height
    // is 8 above the button, its 32, a gap of 1 and 13 for the label, 54. Mode 2 drops the label:
    // 6 + 32 = 38. Mode 9 stands for an unknown mode and gets an empty size.
    for (auto const& [mode, item, buttonTop] :
         {Case{0, {51, 54}, 8}, Case{1, {51, 54}, 8}, Case{2, {51, 38}, 6}, Case{9, {0, 0}, 0}}) {
        QSize const size = view.configureForDisplayMode(mode);
        EXPECT_EQ(size, item) << mode;
        if (size.isEmpty())
            continue;
        // configureForDisplayMode returns the size without the test relying on it being applied;
        // the resize gives the rows the geometry checked next.
        view.resize(size);
        EXPECT_EQ(view.buttonRow().geometry(), QRect(5, buttonTop, 41, 32)) << mode;
        EXPECT_EQ(view.labelRow().isHidden(), mode == 2) << mode;
    }
    QSize const labelsOnly = view.configureForDisplayMode(3);
    EXPECT_TRUE(view.buttonRow().isHidden());
    EXPECT_EQ(labelsOnly, QSize(view.labelRow().width() + 14, 14));
    EXPECT_LT(view.labelRow().width(), 41);  // its natural width, not widened
}

TEST_F(ItemView, ALongLabelWidensTheItemAndSegmentsOfARowShareTheWidest)
{
    UnifiedToolbarItemView single(1, record());
    single.setLabel(QStringLiteral("A label much wider than a button"), 0);
    QSize const size = single.configureForDisplayMode(0);
    EXPECT_GT(single.labelRow().width(), 41);
    EXPECT_EQ(single.buttonRow().width(), 41);
    // A label wider than the button sets the item's width with a margin of 2 in all, where the
    // button would need 10; the button row keeps its 41 meanwhile.
    EXPECT_EQ(size, QSize(single.labelRow().width() + 2, 54));

    UnifiedToolbarItemView three(3, record());
    // The labels are "x", "xx" and "xxx", of three different widths, yet both rows come out
    // equally wide at 120, and the item is 120 + 10 = 130.
    for (int segment = 0; segment < 3; ++segment)
        three.setLabel(QString(segment + 1, QLatin1Char('x')), segment);
    EXPECT_EQ(three.configureForDisplayMode(0), QSize(130, 54));
    EXPECT_EQ(three.buttonRow().width(), 120);
    EXPECT_EQ(three.labelRow().width(), 120);
}

TEST_F(ItemView, CallersViewTakesTheButtonRowsPlace)
{
    UnifiedToolbarItemView view(1, record());
    view.show();
    view.setLabel(QStringLiteral("Call"), 0);
    auto* own = new QWidget;
    // The caller's width of 100 is kept and gives the item 100 + 10 = 110, but the height of 25 is
    // not: the view is stretched to the 32 of the button row it replaces.
    own->resize(100, 25);
    view.setView(own);
    EXPECT_EQ(view.actualView(), own);
    QSize const size = view.configureForDisplayMode(0);
    EXPECT_EQ(size, QSize(110, 54));
    view.resize(size);
    EXPECT_EQ(own->geometry(), QRect(5, 8, 100, 32));
    // The label row takes the width of the caller's view and starts at 8 + 32 + 1 = 41, ending at
    // the item's bottom edge, 54.
    EXPECT_EQ(view.labelRow().geometry(), QRect(5, 41, 100, 13));
    EXPECT_TRUE(view.buttonRow().isHidden());
    // A null view takes the caller's view out again and brings the button row back.
    view.setView(nullptr);
    EXPECT_EQ(view.actualView(), nullptr);
    EXPECT_FALSE(view.buttonRow().isHidden());
}

TEST_F(ItemView, ClicksOnALabelOrAButtonPerformTheirSegment)
{
    UnifiedToolbarItemView view(3, record());
    for (int segment = 0; segment < 3; ++segment)
        view.setLabel(QStringLiteral("L"), segment);
    view.show();
    // The rows need their final geometry before the clicks. At 120 wide, as for the short labels
    // above, x 60 falls in the middle third, segment 1, and x 100 in the last, segment 2.
    view.resize(view.configureForDisplayMode(0));
    QTest::mouseClick(&view.labelRow(), Qt::LeftButton, {}, QPoint(60, 6));
    QTest::mouseClick(&view.buttonRow(), Qt::LeftButton, {}, QPoint(100, 16));
    EXPECT_EQ(performed, (QList<int>{1, 2}));
}

TEST_F(ItemView, ButtonsDrawTheirPiecesAcrossEachSegment)
{
    UnifiedToolbarItemView view(3, record());
    // With 55 for each segment and pieces 15 wide, the segments start at 0, 55 and 110, which
    // fixes the sample points below.
    for (int segment = 0; segment < 3; ++segment)
        view.buttonRow().cell().setWidth(55, segment);
    view.buttonRow().sizeToFit();
    view.buttonRow().resize(view.buttonRow().width(), 32);
    QImage picture(view.buttonRow().size(), QImage::Format_ARGB32_Premultiplied);
    // On a transparent ground, a gap between the pieces shows up as a colour that matches none of
    // the expected ones.
    picture.fill(Qt::transparent);
    view.buttonRow().render(&picture);
    artwork::keepOnFailure(picture, "toolbar buttons");
    struct Case {
        int x;
        QColor color;
    };
    // The inner left piece closes a segment on its right and the inner right piece opens the next
    // one: yellow covers 40 to 55, green 55 to 70. The same pair meets again at 110, and the right
    // cap fills 150 to 165.
    for (auto const& [x, color] : {Case{5, artwork::red}, Case{20, artwork::blue}, Case{35, artwork::blue},
                                   Case{45, artwork::yellow}, Case{60, artwork::green}, Case{105, artwork::yellow},
                                   Case{115, artwork::green}, Case{160, artwork::magenta}}) {
        EXPECT_EQ(picture.pixelColor(x, 16), color) << x;
    }
}

// All of a label shows in the item, descenders and capitals alike: it is drawn as it would be with
// nothing around it.
TEST_F(ItemView, ALabelIsShownWholeInTheItem)
{
    QPalette palette;
    palette.setColor(QPalette::ButtonText, Qt::white);  // light text: no engraved edge to tell apart
    QApplication::setPalette(palette);
    // Sums the red channel, which is 0 on the black ground and up to 255 in white text, so a
    // smoothed pixel counts by how much of it is covered.
    auto const inkOf = [](QImage const& picture) {
        int ink = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                ink += qRed(picture.pixel(x, y));
        return ink;
    };
    for (QString const& label : {QStringLiteral("Show Images"), QStringLiteral("Typography"), QStringLiteral("Webcam")}) {
        SCOPED_TRACE(label.toStdString());
        UnifiedToolbarItemView view(1, record());
        view.show();
        view.setLabel(label, 0);
        view.resize(view.configureForDisplayMode(0));
        QImage inItem(view.size(), QImage::Format_RGB32);
        inItem.fill(Qt::black);
        // DrawChildren alone leaves out the row's window background, so the ground stays black and
        // adds no ink. The offset puts the row where it sits in the item.
        view.labelRow().render(&inItem, view.labelRow().pos(), QRegion(), QWidget::DrawChildren);
        artwork::keepOnFailure(inItem, "toolbar label in its item");
        // The same row's frame, with room around it.
        QImage alone(view.labelRow().width(), view.labelRow().height() + 20, QImage::Format_RGB32);
        alone.fill(Qt::black);
        QPainter painter(&alone);
        painter.setFont(UnifiedToolbarLabelCell::labelFont());
        painter.setPen(Qt::white);
        // The frame has the row's own size, so centring places the text alike, with 10 spare pixel
        // rows above and below it.
        painter.drawText(QRect(QPoint(0, 10), view.labelRow().size()), Qt::AlignCenter, label);
        painter.end();
        // All of it but the smoothing's rounding: a cut row of pixels takes far more.
        int const whole = inkOf(alone);
        // Two blank pictures would pass the comparison below, so the reference has to hold some
        // ink.
        EXPECT_GT(whole, 0);
        // The tolerance is half a percent, rounded down: an ink of 100000 may differ by 500 either
        // way.
        EXPECT_NEAR(inkOf(inItem), whole, whole / 200) << "a part of the label is cut off";
    }
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    QApplication::setPalette(QPalette());
}

// A label is engraved: dark text with a light edge one pixel below it.
TEST_F(ItemView, LabelsAreDrawnWithTheSunkenEdgeBelowTheirText)
{
    QPalette palette;
    palette.setColor(QPalette::ButtonText, Qt::black);
    QApplication::setPalette(palette);
    UnifiedToolbarItemView view(1, record());
    // Upright strokes give solid dark pixels, each with a clear lower end where the light edge can
    // show.
    view.setLabel(QStringLiteral("IIIIII"), 0);
    view.labelRow().cell().setWidth(60, 0);
    view.labelRow().sizeToFit();
    view.labelRow().resize(view.labelRow().width(), 13);
    QImage picture(view.labelRow().size(), QImage::Format_ARGB32);
    // The grey ground has a lightness of 128, between the limits of 60 and 180 used below, so it
    // counts neither as text nor as edge.
    picture.fill(QColor(128, 128, 128));
    view.labelRow().render(&picture);
    artwork::keepOnFailure(picture, "toolbar label");
    int dark = 0, lightBelowDark = 0;
    // The last row is left out because each dark pixel is compared with the one beneath it.
    for (int y = 0; y + 1 < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).lightness() < 60) {
                ++dark;
                lightBelowDark += picture.pixelColor(x, y + 1).lightness() > 180;
            }
    ASSERT_GT(dark, 0) << "the label is drawn";
    // Inside a stroke the pixel below is dark too, so only the strokes' lower ends count. That is
    // why one hit is enough and the two counts need not match.
    EXPECT_GT(lightBelowDark, 0) << "a light edge lies under the text's lowest pixels";
    QApplication::setPalette(QPalette());
}

} // namespace
