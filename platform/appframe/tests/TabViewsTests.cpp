/*
 * Exercises tab views and split views as shown widgets, driven by synthetic drags and drops. A
 * small window holds the tab view, and a recording delegate turns its callbacks into strings, so a
 * test can compare the tabs that result with what the delegate was told. A drag begun on a tab
 * ends in the drag handler, a hook the test points at a drop target or at nothing and then clears.
 * The split view test keeps pane sizes in defaults stored in a scratch folder and brings them back
 * through a second view of the same name.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <unistd.h>

#include "platform/appframe/TabViews.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/Dropping.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;

namespace {

// A window holding a tab view, with tabs whose views are filled with a colour.
struct Window {
    Window()
    {
        auto* const layout = new QVBoxLayout(&widget);
        // The layout makes the tab view a child of widget, so tabs is a plain pointer that dies
        // with the window.
        layout->addWidget(tabs = new TabView);
        widget.resize(400, 300);
        // The tab bar's isVisible() is true only while its window is shown, and the single-tab
        // checks rely on that.
        widget.show();
    }
    std::shared_ptr<TabViewItem> add(QString const& label, QColor colour)
    {
        auto item = std::make_shared<TabViewItem>(label);
        item->setLabel(label);
        auto* const view = new QWidget;
        // A plain child widget paints no background unless told to, and the pixel check after the
        // drag would see whatever lies behind it.
        view->setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        view->setPalette(palette);
        item->setView(view);
        tabs->addTabViewItem(item);
        // The caller shares the item, so a test can follow it after it has left this window.
        return item;
    }
    QStringList labels() const
    {
        QStringList labels;
        for (int index = 0; index < tabs->numberOfTabViewItems(); ++index)
            labels << tabs->tabViewItemAtIndex(index)->label();
        return labels;
    }
    QWidget widget;
    TabView* tabs;
};

// Drags the tab as the mouse would.
void dragTab(TabView& tabs, int index)
{
    test::pressAndMove(tabs.tabBar(), tabs.tabBar()->tabRect(index).center());
}

// Notes each callback as a short text with the item's label, in the order the calls arrive.
struct Recorder : TabViewDelegate {
    QStringList events;
    // The answer given for a tab dropped nowhere. It stays null until a test names a tab view to
    // receive the tab.
    TabView* newWindow = nullptr;
    void didSelectTabViewItem(TabView&, TabViewItem& item) override { events << "select " + item.label(); }
    void didDropTabViewItem(TabView&, TabView&, TabViewItem& item) override { events << "drop " + item.label(); }
    void tabViewDidLoseLastItem(TabView&) override { events << "empty"; }
    TabView* tabViewForDraggedOutItem(TabView&, TabViewItem& item) override
    {
        events << "out " + item.label();
        return newWindow;
    }
    bool performDropOnTabViewItem(TabView&, TabViewItem& item, Pasteboard const& pasteboard) override
    {
        // File names are joined with commas, so one file on Ada reads "Ada got /tmp/a b.txt".
        events << item.label() + " got " + pasteboard.fileNames().join(',');
        return true;
    }
};

} // namespace

TEST(TabView, ATabDraggedToAnotherWindowTakesItsViewAlong)
{
    Window source, target;
    Recorder sourceEvents, targetEvents;
    source.tabs->setDelegate(&sourceEvents);
    target.tabs->setDelegate(&targetEvents);
    source.add("Ada", Qt::red);
    auto const bob = source.add("Bob", QColor(0, 160, 0));
    target.add("Cy", Qt::blue);
    // Kept to check that the same widget moves across and is not built anew.
    QWidget* const bobView = bob->view();

    QPoint const onCy = target.tabs->tabBar()->tabRect(0).center();
    // Runs inside dragTab() with the pasteboard the dragged tab filled, and drops it on Cy at
    // once. The tabs can therefore be compared as soon as dragTab() returns.
    setDragHandler([&](QWidget*, Pasteboard const& pasteboard, DragOperation) { return test::dropOn(target.tabs->tabBar(), onCy, pasteboard); });
    dragTab(*source.tabs, 1);
    EXPECT_EQ(source.labels(), QStringList{"Ada"});
    EXPECT_EQ(target.labels(), (QStringList{"Bob", "Cy"}));  // in front of the tab it was dropped on
    EXPECT_EQ(bob->tabView(), target.tabs);
    EXPECT_EQ(target.tabs->selectedTabViewItem(), bob.get());
    ASSERT_EQ(bob->view(), bobView);
    EXPECT_EQ(bobView->window(), &target.widget);
    EXPECT_TRUE(targetEvents.events.contains("drop Bob"));
    QImage const shot = target.widget.grab().toImage();
    // The grab is in the window's coordinates, so the tab view's centre is mapped there first.
    // Green at that point shows that Bob's view is drawn, not merely reparented.
    EXPECT_EQ(shot.pixelColor(target.tabs->mapTo(&target.widget, target.tabs->rect().center())), QColor(0, 160, 0));

    // The last tab dragged away leaves its window empty; one dropped nowhere goes to a new window.
    Window third;
    // With None as the drop's result, the source asks its delegate for a tab view and gets this
    // one. Ada was the last tab, so "empty" is recorded as well as "out Ada".
    sourceEvents.newWindow = third.tabs;
    setDragHandler([](QWidget*, Pasteboard const&, DragOperation) { return DragOperation::None; });
    dragTab(*source.tabs, 0);
    EXPECT_EQ(third.labels(), QStringList{"Ada"});
    EXPECT_TRUE(sourceEvents.events.contains("out Ada"));
    EXPECT_TRUE(sourceEvents.events.contains("empty"));
    // The handler outlives the test, so it is cleared before another test starts a drag.
    setDragHandler({});
}

TEST(TabView, TabsTakeFilesOfTheirTypesAndRefuseForeignTabs)
{
    Window window;
    Recorder events;
    window.tabs->setDelegate(&events);
    // Only a pasteboard with files is let through to the delegate; the one holding just a string
    // gives None.
    window.tabs->setDropTypes({"files"});
    window.add("Ada", Qt::red);
    QPoint const onAda = window.tabs->tabBar()->tabRect(0).center();

    Pasteboard files;
    files.setFileNames({"/tmp/a b.txt"});
    EXPECT_EQ(test::dropOn(window.tabs->tabBar(), onAda, files), DragOperation::Move);
    EXPECT_TRUE(events.events.contains("Ada got /tmp/a b.txt"));
    Pasteboard text;
    text.setString("words");
    EXPECT_EQ(test::dropOn(window.tabs->tabBar(), onAda, text), DragOperation::None);

    // A tab of another program, or of a tab view that is gone, is not taken.
    for (QVariantMap const& forged : {QVariantMap{{"process", qint64(getpid()) + 1}, {"tabView", 1}, {"index", 0}},
                                      QVariantMap{{"process", qint64(getpid())}, {"tabView", 99999}, {"index", 0}}}) {
        // The first map names another process, so it is refused whatever tab view 1 may be here.
        // The second names this process but a tab view number that is not in use.
        Pasteboard tab;
        tab.setPropertyList("TabViewItem", forged);
        EXPECT_EQ(test::dropOn(window.tabs->tabBar(), onAda, tab), DragOperation::None);
    }
    EXPECT_EQ(window.labels(), QStringList{"Ada"});

    window.tabs->setHidesForSingleTab(true);
    EXPECT_FALSE(window.tabs->tabBar()->isVisible());
    window.add("Bob", Qt::green);
    EXPECT_TRUE(window.tabs->tabBar()->isVisible());
    // Emitted by hand in place of a click on Ada's close button. Ada is removed and the selection
    // passes to Bob, which is the last event recorded.
    emit window.tabs->tabBar()->tabCloseRequested(0);
    EXPECT_EQ(window.labels(), QStringList{"Bob"});
    EXPECT_EQ(events.events.last(), "select Bob");
}

TEST(SplitView, KeepsItsPaneSizesUnderItsAutosaveName)
{
    ScratchFolder scratch;
    UserDefaults defaults{"org.parlane.test", platform::preferences::PreferenceStore(scratch.path().toStdString())};
    // The split view is a child of the window it is given and goes with it. It is vertical, so the
    // two panes share the height of 400.
    auto const make = [](QWidget& window) {
        auto* const split = new SplitView(Qt::Vertical, &window);
        split->addWidget(new QLabel("transcript"));
        split->addWidget(new QLabel("input"));
        split->resize(200, 400);
        window.resize(200, 400);
        window.show();
        return split;
    };
    {
        // The block destroys the first view before the defaults are read, so the sizes have to be
        // stored by then.
        QWidget window;
        SplitView* const split = make(window);
        split->setAutosaveName("Discussion", &defaults);
        split->setPaneSize(1, 100);
        EXPECT_EQ(split->sizes()[1], 100);
    }
    QVariantList const stored = defaults.object("SplitView Sizes Discussion").toList();
    // One entry for each pane.
    ASSERT_EQ(stored.size(), 2);
    QWidget window;
    SplitView* const split = make(window);
    // Giving the name is what restores the sizes, so the panes are added before it.
    split->setAutosaveName("Discussion", &defaults);
    EXPECT_EQ(split->sizes()[1], 100);

    // The input pane keeps its height when the split view grows.
    split->setPaneKeepsSize(1, true);
    // The 200 pixels gained all go to the transcript pane.
    split->resize(200, 600);
    EXPECT_EQ(split->sizes()[1], 100);

    // A list of the right length with a text in it, a list one entry short, and a text where a
    // list belongs. Each is ignored as a whole, so the 3 in the first is not applied either.
    for (QVariant const& malformed : {QVariant(QVariantList{"x", 3}), QVariant(QVariantList{1}), QVariant("100 200")}) {
        defaults.setObject("SplitView Sizes Other", malformed);
        QWidget other;
        SplitView* const fresh = make(other);
        // Taken before the name is given, as the sizes the view must still have afterwards.
        QList<int> const before = fresh->sizes();
        fresh->setAutosaveName("Other", &defaults);
        EXPECT_EQ(fresh->sizes(), before);
    }
}
