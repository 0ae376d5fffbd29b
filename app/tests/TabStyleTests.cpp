// The discussion window's tab style: its metrics, the parts and widths of a tab, the drag
// rectangle, the close button's images, and the painting read off the pixels of a rendered bar.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "app/Conversations/Windows/PrlTabBar.h"
#include "platform/appframe/Drawing.h"

namespace {

// The state bit is set along with the selected flag, so that code reading either one sees the same
// tab state.
PrlTabCell cellWith(QRectF frame, bool close, int count, bool indicator, bool selected = false)
{
    PrlTabCell cell;
    cell.frame = frame;
    cell.hasCloseButton = close;
    cell.count = count;
    cell.indicatorVisible = indicator;
    cell.selected = selected;
    cell.tabState = selected ? PrlTabCell::selectedBit : 0;
    return cell;
}

TEST(TabStyle, MetricsWidthsAndTheRectanglesOfATabsParts)
{
    PrlTabStyle style;
    EXPECT_EQ(PrlTabStyle::name(), "PrlParlane");
    EXPECT_EQ(PrlTabStyle::leftMargin(), 5.0);
    EXPECT_EQ(PrlTabStyle::rightMargin(true), 20.0);
    EXPECT_EQ(PrlTabStyle::rightMargin(false), 6.0);
    EXPECT_EQ(PrlTabStyle::topMargin(), 10.0);
    EXPECT_EQ(PrlTabStyle::cellHeight, 22.0);
    ASSERT_EQ(style.closeButtonImage().size(), QSize(12, 12));

    QRectF const frame(100, 0, 120, 22);
    // The close button, the count and the indicator together add 60 to the bare 42. A suppressed
    // button must not reserve room.
    struct Case {
        char const* name;
        PrlTabCell cell;
        qreal minimum;
    } const cases[] = {
        {"bare", cellWith(frame, false, 0, false), 42},
        {"close button, a one-digit count, the indicator", cellWith(frame, true, 5, true), 102},
        {"a suppressed close button counts as none", [&] {
             PrlTabCell cell = cellWith(frame, true, 0, false);
             cell.closeButtonSuppressed = true;
             return cell;
         }(), 42},
    };
    for (Case const& c : cases)
        EXPECT_EQ(style.minimumWidth(c.cell), c.minimum) << c.name;
    PrlTabCell titled = cellWith(frame, false, 0, false);
    titled.title = "A rather long discussion title";
    EXPECT_GT(style.desiredWidth(titled), style.minimumWidth(titled));
    // Already a whole number, so rounding it up changes nothing.
    EXPECT_EQ(style.desiredWidth(titled), std::ceil(style.desiredWidth(titled)));

    // The text gets 8 more, but the counter is at least 20 wide: 4 + 8 = 12 is raised to 20, 30 +
    // 8 = 38 stays.
    EXPECT_EQ(PrlTabStyle::counterWidthForTextWidth(4), 20);
    EXPECT_EQ(PrlTabStyle::counterWidthForTextWidth(30), 38);

    PrlTabCell const plain = cellWith(frame, true, 5, true);
    PrlTabCell const selected = cellWith(frame, true, 5, true, true);
    // The button starts 6 in from the frame's left, 100 + 6 = 106, and is centred in the height,
    // (22 - 12) / 2 = 5. In a selected tab the button and the indicator sit 1 higher.
    EXPECT_EQ(style.closeButtonRect(plain, frame), QRectF(106, 5, 12, 12));
    EXPECT_EQ(style.closeButtonRect(selected, frame), QRectF(106, 4, 12, 12));
    EXPECT_EQ(style.closeButtonRect(cellWith(frame, false, 0, false), frame), QRectF());
    EXPECT_EQ(style.iconRect(plain), QRectF()) << "no icon";
    PrlTabCell withIcon = plain;
    withIcon.icon = QImage(16, 16, QImage::Format_ARGB32);
    EXPECT_EQ(style.iconRect(withIcon), QRectF(106, 5, 12, 12)) << "where the close button would be";
    // Right aligned with a margin of 6: 220 - 6 - 16 = 198, and centred, (22 - 16) / 2 = 3.
    EXPECT_EQ(style.indicatorRect(plain), QRectF(198, 3, 16, 16));
    EXPECT_EQ(style.indicatorRect(selected), QRectF(198, 2, 16, 16));
    EXPECT_EQ(style.indicatorRect(cellWith(frame, true, 5, false)), QRectF());
    // The counter stands left of the indicator, which takes 16 and a gap of 4: 220 - 6 - 20 - 20 =
    // 174. Without the indicator it moves to 194, and a count of 0 has no rectangle.
    EXPECT_EQ(style.objectCounterRect(plain), QRectF(220 - 6 - 20 - 20, 4, 20, 14));
    EXPECT_EQ(style.objectCounterRect(cellWith(frame, true, 5, false)), QRectF(220 - 6 - 20, 4, 20, 14));
    EXPECT_EQ(style.objectCounterRect(cellWith(frame, true, 0, false)), QRectF());
}

TEST(TabStyle, TheDragRectangleAndTheCloseButtonsImages)
{
    PrlTabStyle style;
    QRectF const frame(10, 2, 80, 22);
    // Orientation 0 is horizontal. The rectangle reaches 1 past the frame at the right in the
    // horizontal cases, and at the left in the unselected vertical one, where 10 - 1 = 9 with
    // width 81 still ends at 90. A selected tab loses 2 of its height horizontally; vertically it
    // goes from 12 to 90 and starts 1 higher, 2 - 1 = 1, keeping its bottom at 24.
    struct Case {
        char const* name;
        bool selected;
        int orientation;
        QRectF drag;
    } const cases[] = {
        {"selected, horizontal", true, 0, {10, 2, 81, 20}},
        {"selected, vertical", true, 1, {12, 1, 78, 23}},
        {"not selected, horizontal", false, 0, {10, 2, 81, 22}},
        {"not selected, vertical", false, 1, {9, 2, 81, 22}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(style.dragRect(cellWith(frame, true, 0, false, c.selected), c.orientation), c.drag) << c.name;

    // Edited chooses the Dirty images over the Front ones; pressed is tried together with the
    // mouse over the button and wins over the rollover.
    struct Image {
        bool edited, over, pressed;
        char const* name;
    } const images[] = {
        {false, false, false, "TabClose_Front"},      {false, true, false, "TabClose_Front_Rollover"},
        {false, true, true, "TabClose_Front_Pressed"}, {true, false, false, "TabClose_Dirty"},
        {true, true, false, "TabClose_Dirty_Rollover"}, {true, true, true, "TabClose_Dirty_Pressed"},
    };
    for (Image const& i : images) {
        PrlTabCell cell = cellWith(frame, true, 0, false);
        cell.edited = i.edited;
        cell.closeButtonOver = i.over;
        cell.closeButtonPressed = i.pressed;
        EXPECT_EQ(style.closeButtonImageFor(cell), appframe::imageNamed(i.name)) << i.name;
    }
    EXPECT_FALSE(style.addTabButtonImage().isNull());
}

// The bar of a tab widget with four closable tabs, the third one selected, as drawn.
class RenderedTabBar : public ::testing::Test {
protected:
    // addTab hands each label to the tab widget, which deletes it. Index 2 makes cy the current
    // tab, with a neighbour on both sides for the separator checks.
    RenderedTabBar()
    {
        tabs.setTabsClosable(true);
        for (char const* title : {"ann", "bob", "cy", "dee"})
            tabs.addTab(new QLabel(title), title);
        tabs.setCurrentIndex(2);
        tabs.resize(400, 200);
        tabs.show();
        bar = tabs.prlTabBar();
    }
    // A fixed 32-bit format without alpha, so that pixels read the same whatever format the grab
    // comes in.
    QImage grab() const { return bar->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static int grey(QImage const& image, QPointF point) { return qGray(image.pixel(point.toPoint())); }

    PrlTabWidget tabs;
    PrlTabBar* bar = nullptr;
};

TEST_F(RenderedTabBar, TheSelectedTabIsFilledTheOthersSeparatedAndTheBackgroundLined)
{
    QImage const image = grab();
    ASSERT_EQ(bar->tabRect(0).height(), 22);
    QRect const first = bar->tabRect(0), left = bar->tabRect(1), selected = bar->tabRect(2), right = bar->tabRect(3);
    int const darkGrey = qGray(QColor(Qt::darkGray).rgb());
    // The background's line along the top, over the unselected tabs.
    EXPECT_LT(grey(image, {right.x() + 20.0, 0}), grey(image, {right.x() + 20.0, 6}) - 40);
    // The selected tab: white at its top, light grey towards its bottom.
    EXPECT_GT(grey(image, {selected.center().x() + 0.0, selected.y() + 2.0}), 240);
    int const low = grey(image, {selected.center().x() + 0.0, selected.bottom() - 4.0});
    EXPECT_LT(low, 225);
    EXPECT_GT(low, 190);
    // Separators at the right edges of the unselected tabs, where the selected tab's rounded
    // corner leaves room, except for the tab left of the selected one.
    int const bottom = selected.bottom();
    // x plus width is the first column after the tab. Qt's dark grey is 128, so a separator reads
    // 98 to 158, and the column without one must exceed 188.
    EXPECT_NEAR(grey(image, {first.x() + first.width() + 0.0, bottom + 0.0}), darkGrey, 30);
    EXPECT_GT(grey(image, {left.x() + left.width() + 0.0, bottom + 0.0}), darkGrey + 60) << "the left tab draws no separator";
}

TEST_F(RenderedTabBar, ACounterWidensItsTabAndShowsAsAPill)
{
    int const before = bar->tabRect(0).width();
    int unread = 0;
    // The function reads unread by reference: it answers 0 when installed and 5 at the refresh, so
    // the width change below comes from the counter.
    bar->setCounter([&](int index) { return index == 0 ? unread : 0; });
    unread = 5;
    bar->refreshCounts();
    EXPECT_EQ(bar->tabRect(0).width(), before + 20 + 4);
    PrlTabCell const cell = bar->cellAt(0);
    QRectF const pill = bar->tabStyle().objectCounterRect(cell);
    QImage const image = grab();
    // The pill's grey at its left end, away from the digit.
    QColor const fill = image.pixelColor(QPointF(pill.x() + 4, pill.center().y()).toPoint());
    EXPECT_LT(fill.lightness(), 200);
}

TEST_F(RenderedTabBar, TheCloseButtonTakesTheIconsPlaceUnderTheMouseAndABarWithoutTabViewShowsAPlaceholder)
{
    QImage icon(12, 12, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    tabs.setTabIcon(2, QIcon(QPixmap::fromImage(icon)));
    QRect const right = bar->tabRect(2);
    // Tab 2 must lose the selection first: the parts of an unselected tab lie 1 lower, and the
    // point below is the middle of its 12 x 12 icon place, 6 + 6 across and 5 + 6 down.
    bar->setCurrentIndex(0);
    QPoint const place(right.x() + 6 + 6, right.y() + 5 + 6);
    auto const reddish = [](QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 80; };
    EXPECT_TRUE(reddish(grab().pixel(place))) << "the icon while the mouse is elsewhere";
    PrlTabCell cell = bar->cellAt(2);
    EXPECT_TRUE(cell.hasCloseButton);
    QMouseEvent move(QEvent::MouseMove, QPointF(place), QPointF(bar->mapToGlobal(place)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    ASSERT_TRUE(bar->cellAt(2).highlighted);
    EXPECT_FALSE(reddish(grab().pixel(place))) << "the close button under the mouse";

    // Clicking the close button asks to close that tab.
    int asked = -1;
    QObject::connect(&tabs, &QTabWidget::tabCloseRequested, [&](int index) { asked = index; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(place), QPointF(bar->mapToGlobal(place)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A release names the button in button() but no longer in buttons(), hence NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(place), QPointF(bar->mapToGlobal(place)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QApplication::sendEvent(bar, &release);
    EXPECT_EQ(asked, 2);

    PrlTabBar alone;
    alone.addTab("ann");
    alone.resize(200, 22);
    EXPECT_FALSE(alone.hasTabView());
    QImage const drawn = alone.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    // Dark pixels are counted over the middle of the 200 wide bar, since the exact glyphs depend
    // on the font.
    for (int x = 60; x < 140; ++x)
        for (int y = 4; y < 20; ++y)
            ink += qGray(drawn.pixel(x, y)) < 100;
    EXPECT_GT(ink, 5) << "the placeholder label";

    // A vertical bar narrower than 2 paints no background lines.
    QImage narrow(1, 40, QImage::Format_RGB32);
    narrow.fill(Qt::white);
    QPainter painter(&narrow);
    PrlTabBarState vertical;
    vertical.orientation = 1;
    vertical.bounds = QRectF(0, 0, 1, 40);
    PrlTabStyle().drawBackground(painter, vertical);
    painter.end();
    EXPECT_EQ(narrow.pixel(0, 20), QColor(Qt::white).rgb());
}

} // namespace
