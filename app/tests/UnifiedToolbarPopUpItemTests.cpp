// The toolbar's pop-up item: its button in place of the buttons, a click on its label popping the
// menu up under the item, its menu form, and copies without a menu.

#include <gtest/gtest.h>

#include <QTest>

#include "app/UI/UnifiedToolbarPopUpItem.h"
#include "app/tests/ControlsArtwork.h"
#include "app/UI/UnifiedToolbar.h"

using namespace appframe;

namespace {

// The presenter set here records each request in `shown`, so the tests can check the menu, place
// and widget without a menu opening on screen.
struct PopUpItem : ::testing::Test {
    PopUpItem()
    {
        item.setLabel(QStringLiteral("Call"));
        item.setPaletteLabel(QStringLiteral("Call"));
        item.button()->setMenuPresenter([this](Menu& menu, QPoint location, QWidget* view) {
            shown.emplace_back(&menu, location, view);
        });
    }
    UnifiedToolbarPopUpItem item{QStringLiteral("Call"), artwork::solid({32, 32}, artwork::green)};
    // The pointers only identify what was passed; the list owns none of them.
    std::vector<std::tuple<Menu*, QPoint, QWidget*>> shown;
};

TEST_F(PopUpItem, LabelClickAndAnySegmentPopTheMenuUpUnderTheItem)
{
    ASSERT_NE(item.button(), nullptr);
    EXPECT_EQ(item.itemView().actualView(), item.button());
    EXPECT_EQ(item.button()->toolbarItem(), &item);
    // The item has one button whatever the segment number, so 5 here and 3 further down take the
    // same path.
    item.performActionForSegment(5);
    EXPECT_TRUE(shown.empty());  // no menu yet
    auto* menu = new Menu;
    menu->addItem(QStringLiteral("Call by voice"));
    item.setMenu(menu);
    EXPECT_EQ(item.button()->menu(), menu);
    ASSERT_NE(item.menuFormRepresentation()->submenu(), nullptr);
    // The menu form holds the very menu that was set, not a copy, so a change to it shows in both
    // places.
    EXPECT_EQ(item.menuFormRepresentation()->submenu(), menu);
    EXPECT_EQ(item.menuFormRepresentation()->title(), QStringLiteral("Call"));

    UnifiedToolbarItemView& view = item.itemView();
    view.show();
    // The label row gets its place from this resize; the click below aims at its centre.
    view.resize(item.minSize());
    QTest::mouseClick(&view.labelRow(), Qt::LeftButton, {}, view.labelRow().rect().center());
    item.performActionForSegment(3);
    // One entry comes from the click on the label and one from the direct call, and the loop
    // expects both to be the same.
    ASSERT_EQ(shown.size(), 2u);
    for (auto const& [menuShown, location, shownFor] : shown) {
        EXPECT_EQ(menuShown, menu);
        EXPECT_EQ(shownFor, item.button());  // in no toolbar: under the button
        // The point is taken in the button's coordinates and then made global: for a button 32
        // high it is (-1, 34), one pixel left of the button and two below it.
        EXPECT_EQ(location, item.button()->mapToGlobal(QPoint(-1, item.button()->height() + 2)));
    }

    auto* replacement = new Menu;
    // Setting a second menu must reach both holders, the button and the menu form; updating just
    // one would leave the other showing the old menu.
    item.setMenu(replacement);
    EXPECT_EQ(item.button()->menu(), replacement);
    EXPECT_EQ(item.menuFormRepresentation()->submenu(), replacement);
}

// Inside a toolbar the menu is placed against the whole item view, label included, and no longer
// against the button as in the test above.
TEST(PopUpItemInToolbar, MenuHangsFourPointsBelowTheItemView)
{
    struct Delegate : ToolbarDelegate {
        ToolbarItem* itemForItemIdentifier(Toolbar&, QString const& identifier, bool) override
        {
            auto* made = new UnifiedToolbarPopUpItem(identifier, artwork::solid({32, 32}, artwork::green));
            made->setMenu(new Menu);
            made->setLabel(QStringLiteral("Call"));
            return made;
        }
        QStringList allowedItemIdentifiers(Toolbar&) override { return {"Call"}; }
        // One default identifier means the toolbar is filled with a single item, found at index 0
        // as soon as the delegate is set.
        QStringList defaultItemIdentifiers(Toolbar&) override { return {"Call"}; }
    } delegate;
    UnifiedToolbar toolbar(QStringLiteral("Calls"));
    toolbar.setDelegate(&delegate);
    toolbar.show();
    // The cast gives null for an item of another class, and the assertion then ends the test
    // before the pointer is used.
    auto* item = qobject_cast<UnifiedToolbarPopUpItem*>(toolbar.items().at(0));
    ASSERT_NE(item, nullptr);
    QList<QPoint> locations;
    QList<QWidget*> views;
    item->button()->setMenuPresenter([&](Menu&, QPoint location, QWidget* view) {
        // Both lists grow together, so the same index in each belongs to one request.
        locations << location;
        views << view;
    });
    QTest::mouseClick(item->button(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(views.size(), 1);
    QWidget const& itemView = item->itemView();
    EXPECT_EQ(views.first(), &itemView);
    // The left edges line up and the gap is 4: an item view 54 high gives the point (0, 58) in its
    // own coordinates.
    EXPECT_EQ(locations.first(), itemView.mapToGlobal(QPoint(0, itemView.height() + 4)));
}

TEST_F(PopUpItem, ACopyShowsTheSameIconWithoutAMenu)
{
    item.setMenu(new Menu);
    // copy() hands over a new object, which the unique_ptr deletes. It returns the base class, so
    // the cast below also checks that the copy is still a pop-up item.
    std::unique_ptr<UnifiedToolbarItem> const copy(item.copy());
    auto* popUp = qobject_cast<UnifiedToolbarPopUpItem*>(copy.get());
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->button()->fullSizeIcon(), item.button()->fullSizeIcon());
    // The menu was set on the original before copying, so a null here shows that copying leaves it
    // out.
    EXPECT_EQ(popUp->button()->menu(), nullptr);
    EXPECT_EQ(popUp->labelForSegment(0), QStringLiteral("Call"));
    EXPECT_TRUE(popUp->isInPalette());
}

} // namespace
