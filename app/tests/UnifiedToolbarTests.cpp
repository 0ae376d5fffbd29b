// The unified toolbar and its items: labels in the palette and in the toolbar, sizes by display
// mode, validation by segment and by item, menu forms, segment indices out of range, and the
// deferred cursor refresh.

#include <gtest/gtest.h>

#include <QTest>

#include "app/UI/UnifiedToolbar.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

// Supplies items for the toolbars below. The prefixes "Toolbar " and "Palette " let a test tell
// which of the two labels an item is showing.
struct Delegate : ToolbarDelegate {
    ToolbarItem* itemForItemIdentifier(Toolbar&, QString const& identifier, bool) override
    {
        // A plain item is mixed in to show what the toolbar does with items that are not unified
        // ones.
        if (identifier == "Plain")
            return new ToolbarItem(identifier);
        auto* item = new UnifiedToolbarItem(identifier, identifier == "Three" ? 3 : 1);
        item->setLabel(QStringLiteral("Toolbar ") + identifier);
        item->setPaletteLabel(QStringLiteral("Palette ") + identifier);
        return item;
    }
    QStringList allowedItemIdentifiers(Toolbar&) override { return {"One", "Three", "Plain"}; }
    // A new toolbar therefore holds One at index 0 and Plain at index 1; Three is allowed but has
    // to be inserted.
    QStringList defaultItemIdentifiers(Toolbar&) override { return {"One", "Plain"}; }
};

// Answers for an item as a whole, and refuses until a test sets `answer`.
struct Validator : Responder, ToolbarItemValidation {
    bool answer = false;
    bool validateToolbarItem(ToolbarItem&) override { return answer; }
};

// Answers for each segment by itself, refusing segment 1 alone, and keeps the order in which it
// was asked.
struct SegmentValidator : Responder, UnifiedToolbarSegmentValidation {
    QList<int> asked;
    bool validateToolbarItem(UnifiedToolbarItem&, int segment) override
    {
        asked << segment;
        return segment != 1;
    }
};

// A target that records the senders of its one action.
struct Clicked : Validator {
    QList<Sender> senders;
    void send(Sender sender) { senders << sender; }
    // The table maps the action's name to the method, and actionTable() hands it out so that
    // "sendFile:" can be found on this target. It is static, one table for all instances.
    static inline ActionTable<Clicked> const actions{{"sendFile:", &Clicked::send}};
    ActionTableBase const* actionTable() const override { return &actions; }
};

TEST(UnifiedToolbarItem, PaletteLabelUntilAddedThenTheLabel)
{
    UnifiedToolbarItem item(QStringLiteral("Item"));
    item.setLabel(QStringLiteral("Send"));
    item.setPaletteLabel(QStringLiteral("Send File"));
    EXPECT_TRUE(item.isInPalette());
    EXPECT_EQ(item.itemView().labelRow().cell().labelForSegment(0), QStringLiteral("Send File"));
    EXPECT_EQ(item.minSize(), item.maxSize());  // sized for mode 0 outside a toolbar
    EXPECT_EQ(item.minSize().height(), 54);

    // Declared before the toolbar, so it is destroyed after it and outlasts work the toolbar may
    // have deferred.
    test::ManualClock clock;
    Delegate delegate;
    UnifiedToolbar toolbar(QStringLiteral("Bar"));
    toolbar.setDelegate(&delegate);
    auto* added = qobject_cast<UnifiedToolbarItem*>(toolbar.items().at(0));
    ASSERT_NE(added, nullptr);
    EXPECT_FALSE(added->isInPalette());
    EXPECT_EQ(added->itemView().labelRow().cell().labelForSegment(0), QStringLiteral("Toolbar One"));
    // The original is in a toolbar, but its copy starts out in the palette again and so shows the
    // palette label.
    UnifiedToolbarItem* const copy = added->copy();
    EXPECT_TRUE(copy->isInPalette());
    EXPECT_EQ(copy->itemView().labelRow().cell().labelForSegment(0), QStringLiteral("Palette One"));
    // The caller owns what copy() returns.
    delete copy;
}

TEST(UnifiedToolbar, DisplayModesResizeUnifiedItemsAndCursorsRefreshOncePerChange)
{
    test::ManualClock clock;
    Delegate delegate;
    UnifiedToolbar toolbar(QStringLiteral("Bar"));
    toolbar.setDelegate(&delegate);
    // Deferred work runs only when the clock is moved by hand. Filling the toolbar added two
    // items, yet the count is 1: the refresh is shared, not made per item.
    clock.advance(1ms);
    int const afterFill = toolbar.cursorRectResets();
    EXPECT_EQ(afterFill, 1);
    ToolbarItem* const plain = toolbar.items().at(1);
    // Kept for comparison: the two mode changes below resize the unified item to heights of 38 and
    // 14 and must leave the plain one as it was.
    QSize const plainSize = plain->minSize();
    auto* one = qobject_cast<UnifiedToolbarItem*>(toolbar.items().at(0));
    toolbar.setDisplayMode(Toolbar::DisplayMode::IconOnly);
    EXPECT_EQ(one->minSize().height(), 38);
    toolbar.setDisplayMode(Toolbar::DisplayMode::LabelOnly);
    EXPECT_EQ(one->maxSize().height(), 14);
    EXPECT_EQ(plain->minSize(), plainSize);

    // The order is now One, Three, Plain, so the removal at index 2 further down takes out Plain,
    // and `plain` is not used after that.
    toolbar.insertItemWithItemIdentifier(QStringLiteral("Three"), 1);
    EXPECT_EQ(toolbar.cursorRectResets(), afterFill);  // deferred
    clock.advance(1ms);
    // The mode changes and the insertion all came before this tick, and together they add a single
    // refresh.
    EXPECT_EQ(toolbar.cursorRectResets(), afterFill + 1);
    toolbar.removeItemAtIndex(2);
    clock.advance(1ms);
    EXPECT_EQ(toolbar.cursorRectResets(), afterFill + 2);

    // The toolbar does not take up the small size: the mode reads Default afterwards.
    toolbar.setSizeMode(Toolbar::SizeMode::Small);
    EXPECT_EQ(toolbar.sizeMode(), Toolbar::SizeMode::Default);
}

TEST(UnifiedToolbarItem, ValidatedBySegmentZerosTarget)
{
    UnifiedToolbarItem item(QStringLiteral("Three"), 3);
    Validator byItem;
    // This validator answers for the whole item, and its refusal lands on segment 0 alone: segment
    // 1 stays enabled, and segment 2 is off only because of the next line.
    item.setTarget(&byItem, 0);
    item.setEnabled(false, 2);
    item.validate();
    EXPECT_EQ((std::vector<bool>{item.isEnabledForSegment(0), item.isEnabledForSegment(1), item.isEnabledForSegment(2)}),
              (std::vector<bool>{false, true, false}));
    SegmentValidator bySegment;
    // A target that validates by segment is asked about all three in order, though it was set on
    // segment 0 only. Its answers replace the earlier state, so segment 2, switched off by hand,
    // comes back on.
    item.setTarget(&bySegment, 0);
    item.validate();
    EXPECT_EQ(bySegment.asked, (QList<int>{0, 1, 2}));
    EXPECT_EQ((std::vector<bool>{item.isEnabledForSegment(0), item.isEnabledForSegment(1), item.isEnabledForSegment(2)}),
              (std::vector<bool>{true, false, true}));
    // The button cell has to follow the item's state, or the buttons would show something else
    // than the item reports.
    EXPECT_TRUE(item.itemView().buttonRow().cell().isEnabledForSegment(2));
}

// Who sets up an item through the toolbar item's interface alone (as the discussion views do) sets
// segment 0: a click on its button or its label sends the action to the target, which validates it.
TEST(UnifiedToolbarItem, TheItemsTargetAndActionAreSegmentZerosAndAClickSendsThem)
{
    Clicked target;
    UnifiedToolbarItem item(QStringLiteral("SendFileItem"));
    // The calls go through a base class reference and carry no segment number; the checks below
    // read them back from segment 0.
    ToolbarItem& plain = item;
    plain.setTarget(&target);
    plain.setAction("sendFile:");
    item.setPaletteLabel(QStringLiteral("Send File"));
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::gray);
    item.setImage(icon);
    EXPECT_EQ(item.targetForSegment(0), &target);
    EXPECT_EQ(item.actionForSegment(0), "sendFile:");
    EXPECT_EQ(item.menuFormRepresentationForSegment(0)->action(), "sendFile:");

    // `answer` starts as false, so without this line validate() would leave segment 0 disabled
    // before the clicks.
    target.answer = true;
    item.validate();
    EXPECT_TRUE(item.isEnabledForSegment(0));
    UnifiedToolbarItemView& view = item.itemView();
    view.show();
    // The view is shown and sized first, so that the centres of both rows are real places to
    // click.
    view.resize(view.configureForDisplayMode(0));
    QTest::mouseClick(&view.buttonRow(), Qt::LeftButton, {}, view.buttonRow().rect().center());
    QTest::mouseClick(&view.labelRow(), Qt::LeftButton, {}, view.labelRow().rect().center());
    // The sender is the item, not the row that was clicked, so both clicks record the same value.
    EXPECT_EQ(target.senders, (QList<Sender>{&item, &item}));

    // A copy keeps the target and action of segment 0.
    UnifiedToolbarItem* const copy = item.copy();
    EXPECT_EQ(copy->targetForSegment(0), &target);
    EXPECT_EQ(copy->actionForSegment(0), "sendFile:");
    delete copy;
}

TEST(UnifiedToolbarItem, MenuFormsAndSegmentsOutOfRange)
{
    UnifiedToolbarItem three(QStringLiteral("Three"), 3);
    for (int segment = 0; segment < 3; ++segment)
        three.setLabel(QString("S%1").arg(segment), segment);
    // With several segments the form is an untitled entry whose submenu lists one entry per
    // segment, in order. With one segment, as checked further down, the form itself carries the
    // label and action.
    MenuItem* const form = three.menuFormRepresentation();
    EXPECT_TRUE(form->title().isEmpty());
    ASSERT_NE(form->submenu(), nullptr);
    QStringList titles;
    for (MenuItem* entry : form->submenu()->items())
        titles << entry->title();
    EXPECT_EQ(titles, (QStringList{"S0", "S1", "S2"}));

    UnifiedToolbarItem one(QStringLiteral("One"));
    one.setLabel(QStringLiteral("Call"));
    one.setAction("call:", 0);
    EXPECT_EQ(one.menuFormRepresentation()->title(), QStringLiteral("Call"));
    EXPECT_EQ(one.menuFormRepresentation()->action(), "call:");

    // These are the nearest indices outside 0 to 2. Setters ignore them, and getters fall back to
    // a null string, 0 and false. Checking for null is stricter than checking for empty, since an
    // empty string need not be null.
    for (int segment : {-1, 3}) {
        three.setLabel(QStringLiteral("ignored"), segment);
        three.setTag(7, segment);
        EXPECT_TRUE(three.labelForSegment(segment).isNull()) << segment;
        EXPECT_EQ(three.tagForSegment(segment), 0) << segment;
        EXPECT_FALSE(three.isEnabledForSegment(segment)) << segment;
    }
}

} // namespace
