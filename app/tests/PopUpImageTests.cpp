// The pop-up image button: sizes by control size, the composed image, the selected item, and the
// clicks and keys that pop the menu up or perform the selected item.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/UI/PopUpImage.h"
#include "app/tests/ControlsArtwork.h"

using namespace appframe;

namespace {

struct Recorder : Responder {
    QList<QObject*> senders;
    void record(Sender sender) { senders << sender; }
    static inline ActionTable<Recorder> const actions{{"pick:", &Recorder::record}};

protected:
    ActionTableBase const* actionTable() const override { return &actions; }
};

// Records where its menu would pop up in place of showing it.
struct RecordingPopUp : PopUpImage {
    RecordingPopUp(QImage const& icon, QImage const& popIcon) : PopUpImage(icon, popIcon)
    {
        setMenuPresenter([this](Menu&, QPoint location, QWidget*) {
            popUps << location;
            downWhilePopped = isDown();
        });
    }
    QList<QPoint> popUps;
    bool downWhilePopped = false;
};

TEST(PopUpImageSizes, IconAndToolbarItemFollowTheControlSize)
{
    struct Case {
        int controlSize;
        QSize fullIcon, icon, item;
    };
    for (auto const& [controlSize, fullIcon, icon, item] :
         {Case{PopUpImage::Small, {48, 48}, {24, 24}, {36, 24}}, Case{PopUpImage::Mini, {48, 48}, {16, 16}, {28, 16}},
          Case{PopUpImage::Regular, {16, 16}, {16, 16}, {44, 32}}, Case{7, {40, 20}, {32, 32}, {44, 32}}}) {
        PopUpImage button(artwork::solid(fullIcon, artwork::red), artwork::solid({8, 6}, artwork::blue));
        ToolbarItem toolbarItem(QStringLiteral("Call"));
        button.setToolbarItem(&toolbarItem);
        button.setControlSize(controlSize);
        EXPECT_EQ(button.icon().size(), icon) << controlSize;
        EXPECT_EQ(button.size(), QSize(icon.width() + 8, icon.height())) << controlSize;
        EXPECT_EQ(toolbarItem.minSize(), item) << controlSize;
        EXPECT_EQ(toolbarItem.maxSize(), item) << controlSize;
    }
}

// The indicator sits right of the icon along the bottom at its own size: a wider frame (a toolbar
// item's, widened for its label) leaves the rest empty, also when a new icon recomposes the image,
// and a narrower one squeezes it.
TEST(PopUpImageSizes, IndicatorKeepsItsSizeRightOfTheIconAlongTheBottom)
{
    PopUpImage button(artwork::solid({20, 20}, artwork::red), artwork::solid({8, 6}, artwork::blue));
    EXPECT_EQ(button.size(), QSize(28, 20));
    struct Case {
        int width;
        int indicatorEnd;  // one past the indicator's last column
    } const cases[] = {{40, 28}, {28, 28}, {24, 24}};
    for (auto const& [width, indicatorEnd] : cases) {
        SCOPED_TRACE(width);
        button.resize(width, 20);
        button.setIcon(artwork::solid({20, 20}, artwork::red));
        QImage const& image = button.image();
        EXPECT_EQ(image.pixelColor(19, 0), artwork::red);
        EXPECT_EQ(image.pixelColor(19, 19), artwork::red);
        EXPECT_EQ(image.pixelColor(20, 14), artwork::blue);
        EXPECT_EQ(image.pixelColor(indicatorEnd - 1, 19), artwork::blue);
        EXPECT_EQ(image.pixelColor(20, 13).alpha(), 0) << "the indicator is taller than its own height";
        if (indicatorEnd < width) {
            EXPECT_EQ(image.pixelColor(indicatorEnd, 19).alpha(), 0) << "the indicator is stretched over the frame";
        }
    }
}

// Pictures drawn for a HiDPI screen (twice the pixels, as the icon theme and the selected item's
// icon give them at scale 2) take the room of their size on screen, and the image is composed at the
// button's own pixel ratio with the indicator in its place.
TEST(PopUpImageSizes, PicturesOfAHiDpiScreenTakeTheirSizeOnScreen)
{
    auto const sharp = [](QSize size, QColor color) {
        QImage image = artwork::solid(size * 2, color);
        image.setDevicePixelRatio(2);
        return image;
    };
    PopUpImage button(sharp({20, 20}, artwork::red), sharp({8, 6}, artwork::blue));
    EXPECT_EQ(button.size(), QSize(28, 20));
    EXPECT_EQ(button.image().deviceIndependentSize().toSize(), button.size());
    EXPECT_EQ(button.image().devicePixelRatio(), button.devicePixelRatioF());
    ToolbarItem toolbarItem(QStringLiteral("Webcam"));
    button.setToolbarItem(&toolbarItem);
    button.setFullSizeIcon(sharp({48, 48}, artwork::red));
    button.setControlSize(PopUpImage::Small);
    EXPECT_EQ(button.size(), QSize(24 + 8, 24));
    EXPECT_EQ(button.icon().devicePixelRatio(), 2) << "scaled down, it stays sharp";
    QImage const& image = button.image();
    qreal const ratio = image.devicePixelRatio();
    EXPECT_EQ(image.pixelColor(QPoint(23, 23) * ratio), artwork::red);
    EXPECT_EQ(image.pixelColor(QPoint(24, 23) * ratio), artwork::blue);
    EXPECT_EQ(image.pixelColor(QPoint(24, 17) * ratio).alpha(), 0);
}

// Reached by Tab, the button shows that it has the keys.
TEST(PopUpImageSizes, TheFocusedButtonIsDrawnWithAFocusMark)
{
    QWidget window;
    auto* const before = new QPushButton(QStringLiteral("Before"), &window);
    auto* const button = new PopUpImage(artwork::solid({20, 20}, artwork::red), artwork::solid({8, 6}, artwork::blue), &window);
    button->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QImage const plain = button->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button);
    EXPECT_NE(button->grab().toImage(), plain);
}

struct PopUpImageMenu : ::testing::Test {
    Recorder recorder;
    RecordingPopUp button{artwork::solid({20, 20}, artwork::red), artwork::solid({8, 6}, artwork::blue)};
    MenuItem* add(QString const& title, QColor color = {})
    {
        return button.addItem(title, color.isValid() ? artwork::solid({16, 16}, color) : QImage(), &recorder, "pick:");
    }
};

TEST_F(PopUpImageMenu, SelectionFollowsAddingSettingAndChoosing)
{
    EXPECT_EQ(button.indexOfSelectedItem(), -1);
    EXPECT_TRUE(button.titleOfSelectedItem().isNull());
    button.setShowsSelectedItem(true);
    MenuItem* const first = add("One");
    MenuItem* const second = add("Two");
    EXPECT_EQ(button.selectedItem(), first);
    EXPECT_EQ(first->state(), ControlState::On);
    second->trigger();  // a choice in the menu
    EXPECT_EQ(button.indexOfSelectedItem(), 1);
    EXPECT_EQ(button.titleOfSelectedItem(), QStringLiteral("Two"));
    EXPECT_EQ(first->state(), ControlState::Off);
    EXPECT_EQ(second->state(), ControlState::On);
    EXPECT_EQ(recorder.senders, QList<QObject*>{second});

    auto* other = new Menu;
    other->addItem("Three");
    button.setMenu(other);
    EXPECT_EQ(button.titleOfSelectedItem(), QStringLiteral("Three"));
    button.setMenu(new Menu);
    EXPECT_EQ(button.selectedItem(), nullptr);
    EXPECT_EQ(button.indexOfSelectedItem(), -1);
}

TEST_F(PopUpImageMenu, SelectedItemLendsItsImageAndAClickOnTheIconPerformsIt)
{
    button.setDisplaysIconOfSelectedItem(true);
    button.setShowsMenuWhenIconClicked(false);
    add("Green", artwork::green);
    MenuItem* const cyan = add("Cyan", artwork::cyan);
    cyan->trigger();
    recorder.senders.clear();
    EXPECT_EQ(button.image().pixelColor(5, 5), artwork::cyan);
    EXPECT_EQ(button.lastIconFrameSize(), QSize(20, 20));  // the 16-point image drawn scaled into it
    EXPECT_EQ(button.image().pixelColor(19, 19), artwork::cyan);

    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(recorder.senders, QList<QObject*>{cyan});
    EXPECT_TRUE(button.popUps.isEmpty());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(24, 10));  // on the indicator
    ASSERT_EQ(button.popUps.size(), 1);
    EXPECT_EQ(button.popUps.first(), button.mapToGlobal(QPoint(-1, 22)));
    EXPECT_TRUE(button.downWhilePopped);
    EXPECT_FALSE(button.isDown());

    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(recorder.senders.size(), 1);
}

TEST_F(PopUpImageMenu, SpaceAndArrowsPopTheMenuUpAndReturnDoesNot)
{
    add("One");
    button.show();
    for (auto const& [key, pops] : {std::pair{Qt::Key_Space, true}, std::pair{Qt::Key_Up, true},
                                    std::pair{Qt::Key_Down, true}, std::pair{Qt::Key_Return, false}}) {
        button.popUps.clear();
        QTest::keyClick(&button, key);
        EXPECT_EQ(button.popUps.size(), pops ? 1 : 0) << key;
    }
    // Space performs the selected item instead once a click on the icon does.
    button.setShowsMenuWhenIconClicked(false);
    button.setDisplaysIconOfSelectedItem(true);
    button.popUps.clear();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_TRUE(button.popUps.isEmpty());
    EXPECT_EQ(recorder.senders.size(), 1);
    QTest::keyClick(&button, Qt::Key_Down);
    EXPECT_EQ(button.popUps.size(), 1);
}

} // namespace
