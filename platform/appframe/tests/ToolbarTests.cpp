/*
 * Tests a toolbar in a real main window, whose items come from a delegate that makes them by
 * identifier. The same object validates the items and receives their action, and it notes which
 * items it was asked for. Drags begin with a press and move on a button or palette tile and end in
 * the drag handler, which drops the pasteboard where the test wants it. What the tests mostly
 * compare is the order of identifiers after insertions, drags and a second window built from the
 * same stored defaults.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include "platform/appframe/Application.h"
#include "platform/appframe/Toolbar.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/Dropping.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;

namespace {

// One solid colour, so the button's picture can be found by counting pixels.
QIcon swatch(QColor colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The discussion window's items: two buttons and a search view.
struct Items : ToolbarDelegate, Responder, ToolbarItemValidation {
    // The identifiers asked for, in order; a request that is not for the toolbar itself is marked
    // "(palette)".
    QStringList made;
    // Read at each validation, so a test can change the answer while the window is up.
    bool callAllowed = true;
    int sent = 0;

    ToolbarItem* itemForItemIdentifier(Toolbar&, QString const& identifier, bool willBeInserted) override
    {
        made << identifier + (willBeInserted ? "" : " (palette)");
        auto* const item = new ToolbarItem(identifier);
        item->setLabel(identifier);
        // Differs from the label, so that a palette tile can be found by its text, such as
        // "SendFile Button".
        item->setPaletteLabel(identifier + " Button");
        if (identifier == "Search") {
            // An item with a view needs neither picture nor action, so it is returned early.
            item->setView(new QLineEdit);
            return item;
        }
        item->setImage(swatch(identifier == "Call" ? Qt::green : Qt::blue));
        // The table below has an entry for "call:" but none for "sendFile:", so an item with the
        // latter finds no responder.
        item->setAction(identifier == "Call" ? "call:" : "sendFile:");
        return item;
    }
    QStringList allowedItemIdentifiers(Toolbar&) override
    {
        return {"Call", "SendFile", "Search", ToolbarItem::flexibleSpaceIdentifier, ToolbarItem::separatorIdentifier};
    }
    QStringList defaultItemIdentifiers(Toolbar&) override { return {"Call", ToolbarItem::flexibleSpaceIdentifier, "Search"}; }

    // Says yes to every item but Call, whose answer is callAllowed. A yes does not enable an item
    // whose action finds no responder.
    bool validateToolbarItem(ToolbarItem& item) override { return item.itemIdentifier() != "Call" || callAllowed; }
    void call(Sender) { ++sent; }
    static inline ActionTable<Items> const actions{{"call:", &Items::call}};

protected:
    ActionTableBase const* actionTable() const override { return &actions; }
};

struct Window {
    // The toolbar is given the address of items as its delegate, so a test declares them before
    // the window and they outlive it.
    explicit Window(Items& items, UserDefaults* defaults = nullptr)
    {
        toolbar = new Toolbar("Conversation");
        toolbar->setAllowsUserCustomization(true);
        if (defaults)
            toolbar->setAutosavesConfiguration(true, defaults);
        window.addToolBar(toolbar);
        // The toolbar gets its items from the delegate, so saving is switched on first and a
        // stored configuration is within reach by then.
        toolbar->setDelegate(&items);
        window.resize(600, 200);
        window.show();
    }
    QMainWindow window;
    Toolbar* toolbar;
};

// In the toolbar's own coordinates, which is what a drop on the toolbar takes. The index must be
// that of an existing item.
QPoint centreOf(Toolbar& toolbar, int index)
{
    return toolbar.widgetForAction(toolbar.items()[index])->geometry().center();
}

} // namespace

TEST(Toolbar, ShowsTheDelegatesItemsAndValidatesThemAlongTheChain)
{
    Items items;
    Window window(items);
    Toolbar& toolbar = *window.toolbar;
    EXPECT_EQ(toolbar.itemIdentifiers(), (QStringList{"Call", "FlexibleSpace", "Search"}));
    // The flexible space is missing here: the toolbar makes it without asking the delegate.
    EXPECT_EQ(items.made, (QStringList{"Call", "Search"}));
    EXPECT_TRUE(qobject_cast<QLineEdit*>(toolbar.widgetForAction(toolbar.items()[2])));

    // The call item's target decides; the one without a responder is disabled.
    ToolbarItem& call = *toolbar.items()[0];
    call.setTarget(&items);
    toolbar.insertItemWithItemIdentifier("SendFile", 1);
    // An identifier already in the toolbar is not added again, and one the delegate does not allow
    // is not added at all. Of the three insertions only SendFile changes the order.
    toolbar.insertItemWithItemIdentifier("Call", 0);  // not twice
    toolbar.insertItemWithItemIdentifier("Unknown", 0);
    EXPECT_EQ(toolbar.itemIdentifiers(), (QStringList{"Call", "SendFile", "FlexibleSpace", "Search"}));
    toolbar.validateVisibleItems();
    EXPECT_TRUE(call.isEnabled());
    EXPECT_FALSE(toolbar.items()[1]->isEnabled());
    items.callAllowed = false;
    // The button is still enabled when clicked although callAllowed is already false, so the
    // action is sent once. The item is disabled only when events are handled afterwards, so the
    // check below waits for it.
    QTest::mouseClick(toolbar.widgetForAction(&call), Qt::LeftButton);  // validates after the click
    EXPECT_TRUE(test::pumpUntil([&] { return !call.isEnabled(); }));
    EXPECT_EQ(items.sent, 1);
    EXPECT_EQ(call.menuFormRepresentation()->title(), "Call");

    // Display modes: the buttons follow; the screenshot shows the call item's picture where it is.
    struct Mode {
        Toolbar::DisplayMode mode;
        Qt::ToolButtonStyle style;
    } const modes[] = {{Toolbar::DisplayMode::IconOnly, Qt::ToolButtonIconOnly},
                       {Toolbar::DisplayMode::LabelOnly, Qt::ToolButtonTextOnly},
                       {Toolbar::DisplayMode::IconAndLabel, Qt::ToolButtonTextUnderIcon}};
    // The last mode shows the picture, which the screenshot below needs.
    for (Mode const& each : modes) {
        toolbar.setDisplayMode(each.mode);
        EXPECT_EQ(qobject_cast<QToolButton*>(toolbar.widgetForAction(&call))->toolButtonStyle(), each.style);
    }
    // A disabled button draws its icon greyed, and no pixel would then equal the pure green.
    items.callAllowed = true;
    toolbar.validateVisibleItems();
    QImage const shot = toolbar.grab().toImage();
    QRect const place = toolbar.widgetForAction(&call)->geometry();
    int green = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            green += shot.pixelColor(x, y) == QColor(Qt::green);
    // The swatch has 32 by 32 pixels, 1024 in all, so 100 leaves room for an icon drawn smaller.
    EXPECT_GT(green, 100);
}

// The keyboard reaches the toolbar: Tab from the window's field goes through its buttons and its
// view, and Space presses a button; a click leaves the focus in the field.
TEST(Toolbar, TabReachesItsButtonsAndSpacePressesThem)
{
    Items items;
    Window window(items);
    Toolbar& toolbar = *window.toolbar;
    toolbar.items()[0]->setTarget(&items);
    auto* const field = new QLineEdit;
    window.window.setCentralWidget(field);
    window.window.activateWindow();
    // Without an active window there is no focus widget to send the keys to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.window));
    QWidget* const call = toolbar.widgetForAction(toolbar.items()[0]);
    field->setFocus();
    QTest::mouseClick(call, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), field) << "a click took the focus";
    QList<QWidget*> reached;
    for (int step = 0; step < 4; ++step) {
        // Each Tab goes to the widget that has the focus at that moment. Only what was reached is
        // compared, not in which order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_TRUE(reached.contains(call)) << "Tab never reaches the toolbar's button";
    EXPECT_TRUE(reached.contains(toolbar.widgetForAction(toolbar.items()[2]))) << "nor its view";
    call->setFocus();
    QTest::keyClick(call, Qt::Key_Space);
    // One from the mouse click above and one from Space.
    EXPECT_EQ(items.sent, 2);
}

TEST(Toolbar, ThePaletteDragsItemsInAndOut)
{
    Items items;
    Window window(items);
    Toolbar& toolbar = *window.toolbar;
    toolbar.runCustomizationPalette();
    ASSERT_TRUE(toolbar.isCustomizing());
    // Building the palette asks for items with willBeInserted false, even for one that is not in
    // the toolbar.
    EXPECT_TRUE(items.made.contains("SendFile (palette)"));
    // Searches the palette afresh at each use and gives null when no tile has that text.
    auto const tile = [&](QString const& label) {
        for (QToolButton* each : toolbar.customizationPalette()->findChildren<QToolButton*>())
            if (each->text() == label)
                return each;
        // The lambda declares no return type, so both returns must have the same one, and a bare
        // nullptr would not.
        return static_cast<QToolButton*>(nullptr);
    };
    ASSERT_TRUE(tile("SendFile Button"));

    // From the palette to the place before the search field.
    QPoint target = centreOf(toolbar, 2) - QPoint(10, 0);
    // Holds target by reference, so a later drag can go elsewhere without a new handler. Ten
    // pixels left of the search view's centre is in its left half, so the item lands before it.
    setDragHandler([&](QWidget*, Pasteboard const& pasteboard, DragOperation) { return test::dropOn(&toolbar, target, pasteboard); });
    test::pressAndMove(tile("SendFile Button"), {5, 5});
    EXPECT_EQ(toolbar.itemIdentifiers(), (QStringList{"Call", "FlexibleSpace", "SendFile", "Search"}));

    // Within the toolbar: the call item moves to the end.
    target = QPoint(toolbar.width() - 2, toolbar.height() / 2);
    // The target is now two pixels from the right edge. An item dragged within the toolbar is
    // moved, not copied, so Call leaves its first place.
    test::pressAndMove(toolbar.widgetForAction(toolbar.items()[0]), {5, 5});
    EXPECT_EQ(toolbar.itemIdentifiers(), (QStringList{"FlexibleSpace", "SendFile", "Search", "Call"}));

    // Onto the palette, and dropped nowhere: both leave the toolbar.
    setDragHandler([&](QWidget*, Pasteboard const& pasteboard, DragOperation) {
        return test::dropOn(toolbar.customizationPalette(), {20, 20}, pasteboard);
    });
    test::pressAndMove(toolbar.widgetForAction(toolbar.items()[1]), {5, 5});
    EXPECT_EQ(toolbar.itemIdentifiers(), (QStringList{"FlexibleSpace", "Search", "Call"}));
    setDragHandler([](QWidget*, Pasteboard const&, DragOperation) { return DragOperation::None; });
    // Index 2 is Call here, as SendFile went with the drag before. A result of None counts as
    // dragged out.
    test::pressAndMove(toolbar.widgetForAction(toolbar.items()[2]), {5, 5});
    EXPECT_EQ(toolbar.itemIdentifiers(), (QStringList{"FlexibleSpace", "Search"}));

    // The default set puts the default items back.
    setDragHandler([&](QWidget*, Pasteboard const& pasteboard, DragOperation) { return test::dropOn(&toolbar, {2, 2}, pasteboard); });
    // This tile replaces the whole content, so the drop point does not matter.
    test::pressAndMove(tile("Default Set"), {5, 5});
    EXPECT_EQ(toolbar.itemIdentifiers(), (QStringList{"Call", "FlexibleSpace", "Search"}));
    setDragHandler({});

    // Outside customisation, items are clicked, not dragged, and drops are refused.
    toolbar.customizationPalette()->close();
    Pasteboard dragged;
    // SendFile is allowed and not in the toolbar at this point, so the closed palette is what is
    // left to refuse it.
    dragged.setPropertyList("ToolbarItemIdentifier", QVariantMap{{"identifier", "SendFile"}});
    EXPECT_EQ(test::dropOn(&toolbar, {2, 2}, dragged), DragOperation::None);
}

TEST(Toolbar, KeepsItsConfigurationUnderItsAutosaveName)
{
    ScratchFolder scratch;
    UserDefaults defaults{"org.parlane.test", platform::preferences::PreferenceStore(scratch.path().toStdString())};
    Items items;
    {
        // The block ends before the second window is built, so that window can only learn the
        // configuration from the defaults.
        Window window(items, &defaults);
        // Index 1 is the flexible space. Removing it leaves Call and Search, and SendFile is then
        // put in front.
        window.toolbar->removeItemAtIndex(1);
        window.toolbar->insertItemWithItemIdentifier("SendFile", 0);
        window.toolbar->setDisplayMode(Toolbar::DisplayMode::IconOnly);
        window.toolbar->setShown(false);
    }
    Window again(items, &defaults);
    EXPECT_EQ(again.toolbar->itemIdentifiers(), (QStringList{"SendFile", "Call", "Search"}));
    EXPECT_EQ(again.toolbar->displayMode(), Toolbar::DisplayMode::IconOnly);
    EXPECT_FALSE(again.toolbar->isShown());
    // A toolbar set aside without a delegate (the window shows another) keeps its items.
    again.toolbar->setDelegate(nullptr);
    // Setting the delegate again must not bring back its default items over the ones stored.
    again.toolbar->setDelegate(&items);
    EXPECT_EQ(again.toolbar->itemIdentifiers(), (QStringList{"SendFile", "Call", "Search"}));

    // A stored configuration is outside input: what is unknown or of the wrong kind is dropped.
    defaults.setObject("ToolbarConfiguration Conversation",
                       QVariantMap{{"ItemIdentifiers", QVariantList{"Call", "../../etc", 7, "Space"}},
                                   {"DisplayMode", 99},
                                   {"SizeMode", "small"},
                                   {"IsShown", true}});
    // Of the four entries only Call and Space are kept; the 7 is no text at all. Space is accepted
    // although the delegate's allowed list does not name it. The mode 99 gives the default, and
    // the bad values do not stop IsShown from being used.
    Window checked(items, &defaults);
    EXPECT_EQ(checked.toolbar->itemIdentifiers(), (QStringList{"Call", "Space"}));
    EXPECT_EQ(checked.toolbar->displayMode(), Toolbar::DisplayMode::Default);
    EXPECT_TRUE(checked.toolbar->isShown());
}
