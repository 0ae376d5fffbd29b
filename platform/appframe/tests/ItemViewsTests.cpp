/*
 * Drives the table, outline and browser views and the models behind them with small in-memory data
 * sources, and checks what rows, selection, expansion and pixels come out. A test usually builds
 * its data, hands it to a view, changes the data directly, calls a reload method and compares the
 * view with the new data. Items are shared pointers wrapped in a QVariant, so the same object can
 * stand in several places and still be recognised after a reload. The editing tests send real key
 * and mouse events, which needs an active window, and let the data source change the view while
 * the edit is still being committed. Data sources and delegates are declared before the views that
 * use them, so they outlive them.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>
#include <QPainter>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "platform/appframe/DataSourceModels.h"
#include "platform/appframe/ItemViews.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;

namespace {

// A friend-list-like tree: groups with members, a member possibly in two groups.
struct Entry {
    QString name;
    // Children are shared, not copied: an entry listed under two parents is one object, and a new
    // name shows in both places.
    std::vector<std::shared_ptr<Entry>> children;
    // Set once by entry() and not updated afterwards, so a group emptied later stays a group and a
    // member given children later stays a member.
    bool group = false;
};
using EntryPtr = std::shared_ptr<Entry>;

EntryPtr entry(QString name, std::vector<EntryPtr> children = {}, bool group = false)
{
    // Must be worked out before the return, which moves children away. An entry counts as a group
    // when it has children or when the caller says so: entry("Empty", {}, true) is a group with
    // nothing in it, entry("Bob") is none.
    bool const expandable = group || !children.empty();
    return std::make_shared<Entry>(Entry{std::move(name), std::move(children), expandable});
}

QVariant item(EntryPtr const& entry)
{
    // The variant holds a shared pointer, so two items made from the same entry compare equal and
    // two entries of the same name do not.
    return QVariant::fromValue(entry);
}

class Tree : public OutlineDataSource {
public:
    Tree() { registerItemClass<Entry>(); }
    std::vector<EntryPtr> roots;

    // The pointer is borrowed: the temporary shared pointer is gone on return, and the entry lives
    // on through the variant or the tree. An invalid item, which stands for the top level, gives
    // null, so callers that follow the pointer need a valid item.
    Entry* of(QVariant const& item) const { return item.isValid() ? item.value<EntryPtr>().get() : nullptr; }
    // An invalid item asks for the top level and gets roots. The result is a reference into the
    // tree, so it must not be kept across a change to that list.
    std::vector<EntryPtr> const& childrenOf(QVariant const& item) const { return item.isValid() ? of(item)->children : roots; }
    EntryPtr find(QString const& name) const
    {
        // A std::function, because the lambda has to call itself by name; the stated return type
        // is needed as one return gives an entry and another nullptr. The search goes depth first
        // and takes the first match, so names that tests look up should be unique in the tree.
        std::function<EntryPtr(std::vector<EntryPtr> const&)> search = [&](auto const& list) -> EntryPtr {
            for (auto const& each : list) {
                if (each->name == name)
                    return each;
                if (auto found = search(each->children))
                    return found;
            }
            return nullptr;
        };
        return search(roots);
    }

    int numberOfChildrenOfItem(QVariant const& item) override { return static_cast<int>(childrenOf(item).size()); }
    QVariant child(int index, QVariant const& item) override { return QVariant::fromValue(childrenOf(item).at(index)); }
    bool isItemExpandable(QVariant const& item) override { return of(item)->group; }
    QVariant objectValueForTableColumn(QString const& column, QVariant const& item) override
    {
        // The second column holds the number of direct children: 3 for Friends, 0 for Ada.
        return column == "name" ? QVariant(of(item)->name) : QVariant(static_cast<int>(of(item)->children.size()));
    }
    // The name is what is stored to remember an item, and itemForPersistentObject() finds the
    // entry again by searching for it. This works across views as long as the name is unchanged; a
    // name no longer in the tree gives an invalid item.
    QVariant persistentObjectForItem(QVariant const& item) override { return of(item)->name; }
    QVariant itemForPersistentObject(QVariant const& object) override
    {
        EntryPtr const found = find(object.toString());
        return found ? QVariant::fromValue(found) : QVariant();
    }
    bool writeItems(QVariantList const& items, Pasteboard& pasteboard) override
    {
        QStringList names;
        for (QVariant const& each : items)
            names << of(each)->name;
        // The dragged names travel as one comma-separated text, for example "Dee,Ada", which
        // acceptDrop() reads back unsplit.
        pasteboard.setString(names.join(','));
        return true;
    }
    DragOperation validateDrop(Pasteboard const&, QVariant const& item, int) override
    {
        // A drop is welcome on a group only. The validity test comes first because of() gives null
        // for the top level, so a drop between the groups is refused as well.
        return item.isValid() && of(item)->group ? DragOperation::Move : DragOperation::None;
    }
    bool acceptDrop(Pasteboard const& pasteboard, QVariant const& item, int childIndex) override
    {
        // Records text, target and position for the test to compare, and moves nothing in the
        // tree. It follows the target's pointer, so it relies on validateDrop() having turned the
        // top level down.
        dropped = {pasteboard.string(), of(item)->name, QString::number(childIndex)};
        return true;
    }
    QStringList dropped;
};

QList<TableColumn> const columns{{"name", "Name"}, {"count", "Count"}};

// Ada stands in two groups.
Tree friends()
{
    Tree tree;
    // Made once and put in both lists, so the two places hold the same object. Two separate
    // entry("Ada") calls would be two unrelated items.
    EntryPtr const shared = entry("Ada");
    tree.roots = {entry("Friends", {shared, entry("Bob"), entry("Cy")}), entry("Work", {entry("Dee"), shared}),
                  entry("Empty", {}, true)};
    return tree;
}

// Counts the model's resets, which lose the views' selection and expansion.
struct ResetCounter {
    explicit ResetCounter(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [this] { ++resets; });
    }
    // The connection's context: when the counter goes, so does the connection, and the lambda
    // can't write to a counter that no longer exists. As a QObject can't be copied, the counter
    // can't be either, which keeps the captured this valid.
    QObject context;
    int resets = 0;
};

// Collects the data-source warnings of the scope.
struct WarningLog {
    // Replaces the handler for the whole process until the destructor puts the former one back, so
    // logs must be nested and not overlap. Messages of other categories or kinds are dropped
    // meanwhile, not passed on.
    WarningLog() { previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(previous); }
    static void handle(QtMsgType type, QMessageLogContext const& context, QString const& text)
    {
        if (type == QtWarningMsg && QString::fromUtf8(context.category) == lcDataSource().categoryName())
            lines << text;
    }
    // Static because Qt takes a plain function pointer, which can carry no object. The list isn't
    // emptied by the constructor, so a second log in the same process would start with the lines
    // of the first.
    static inline QStringList lines;
    QtMessageHandler previous;
};

} // namespace

// Walks one outline through a series of changes with a model tester attached that aborts on
// inconsistent signals or indexes. The reset counter is checked at the very end: selection and
// expansion have to survive because the model reports single changes, not because something
// restores them after a reset.
TEST(OutlineDataSourceModel, StaysConsistentThroughFillExpandChangeAndRemoval)
{
    Tree tree = friends();
    OutlineView view;
    view.setDataSource(&tree, columns);
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ResetCounter counter(*view.model());
    EntryPtr const shared = tree.find("Ada");

    EXPECT_EQ(view.numberOfRows(), 3);
    view.expandItem(item(tree.roots[0]));
    view.expandItem(item(tree.roots[1]));
    // The three groups, three friends and two colleagues: 3 + 3 + 2 = 8. From the top they are
    // Friends, Ada, Bob, Cy, Work, Dee, Ada, Empty.
    EXPECT_EQ(view.numberOfRows(), 8);
    EXPECT_EQ(view.itemAtRow(1), item(shared));
    // Ada is in rows 1 and 6, and the upper one is answered.
    EXPECT_EQ(view.rowForItem(item(shared)), 1);  // its first place
    // The first member of Work is Dee, who has no children.
    EXPECT_EQ(view.model()->index(0, 1, view.dataSourceModel()->indexesForItem(item(tree.roots[1]))[0]).data(), "0");
    EXPECT_EQ(view.levelForItem(item(shared)), 1);
    EXPECT_EQ(view.levelForRow(0), 0);
    // QRect::bottom() is the last pixel row inside the rectangle, so the + 1 means that the rows
    // touch with no gap or overlap.
    EXPECT_EQ(view.rectOfRow(1).top(), view.rectOfRow(0).bottom() + 1);
    EXPECT_TRUE(view.rectOfRow(99).isEmpty());

    // One member changes: both its places show the new name; selection and expansion stay.
    view.selectItem(item(tree.find("Bob")));
    shared->name = "Ada Lovelace";
    // One reload by item has to refresh both places, since the caller names the entry and not a
    // row.
    view.reloadItem(item(shared));
    QModelIndexList const places = view.dataSourceModel()->indexesForItem(item(shared));
    ASSERT_EQ(places.size(), 2);
    for (QModelIndex const& place : places)
        EXPECT_EQ(place.data().toString(), "Ada Lovelace");
    EXPECT_EQ(view.selectedItems(), QVariantList{item(tree.find("Bob"))});
    EXPECT_TRUE(view.isItemExpanded(item(tree.roots[1])));

    // A member removed from an expanded group, another added, the rest moved.
    auto& members = tree.roots[0]->children;
    // The braced list copies the old pointers before the assignment replaces the vector, so
    // members[2] and members[1] still mean Cy and Bob. The group now reads Zed, Cy, Bob: an
    // insertion, a removal and a move in one reload.
    members = {entry("Zed"), members[2], members[1]};  // Ada gone; Cy and Bob swap
    view.reloadItem(item(tree.roots[0]), true);
    EXPECT_EQ(view.numberOfRows(), 8);
    EXPECT_EQ(view.itemAtRow(1).value<EntryPtr>()->name, "Zed");
    EXPECT_EQ(view.itemAtRow(3).value<EntryPtr>()->name, "Bob");
    // Bob went from row 2 to row 3, and the selection has to follow the item and not the row
    // number.
    EXPECT_EQ(view.selectedItems(), QVariantList{item(tree.find("Bob"))});
    // Ada is left in Work alone.
    EXPECT_EQ(view.dataSourceModel()->indexesForItem(item(shared)).size(), 1);
    EXPECT_TRUE(view.isItemExpanded(item(tree.roots[0])));
    EXPECT_TRUE(view.isItemExpanded(item(tree.roots[1])));

    // A group removed while expanded.
    tree.roots.erase(tree.roots.begin());
    // An invalid item with true reloads the whole tree from the top. With Friends gone, Work and
    // its two members and Empty remain: 4 rows. Bob went with his group, so nothing is selected.
    view.reloadItem({}, true);
    EXPECT_EQ(view.numberOfRows(), 4);
    EXPECT_TRUE(view.selectedItems().isEmpty());
    // Work has moved up to roots[0]; closing it hides its two members and leaves 2 rows.
    view.collapseItem(item(tree.roots[0]));
    EXPECT_EQ(view.numberOfRows(), 2);
    EXPECT_EQ(counter.resets, 0);
}

TEST(OutlineDataSourceModel, ReadsTheAutosavedExpansionBack)
{
    ScratchFolder scratch;
    UserDefaults defaults{"org.parlane.test", platform::preferences::PreferenceStore(scratch.path().toStdString())};
    Tree tree = friends();
    {
        // The inner scope ends the first view before the saved value is read, so the second view
        // can take the expansion from the defaults alone.
        OutlineView view;
        view.setDataSource(&tree, columns);
        view.setAutosaveName("Buddies", &defaults);
        view.expandItem(item(tree.roots[1]));
        view.expandItem(item(tree.roots[0]));
        // Friends is opened and closed again, so the saved list must drop it and hold Work only.
        view.collapseItem(item(tree.roots[0]));
    }
    EXPECT_EQ(defaults.object("OutlineViewItems Buddies"), QVariantList{"Work"});
    tree.roots.erase(tree.roots.begin());  // a group that is gone is passed over
    OutlineView view;
    view.setDataSource(&tree, columns);
    view.setAutosaveName("Buddies", &defaults);
    // Work is now at index 0 instead of 1, so it has to be found through its saved name. Open, it
    // gives the rows Work, Dee, Ada and Empty.
    EXPECT_TRUE(view.isItemExpanded(item(tree.roots[0])));
    EXPECT_EQ(view.numberOfRows(), 4);
    view.reloadData();  // a reload expands them again
    EXPECT_TRUE(view.isItemExpanded(item(tree.roots[0])));
}

// A data source that contradicts itself must not break the model: the bad answers are left out and
// the good ones around them stay usable, with the model tester watching for inconsistencies.
TEST(OutlineDataSourceModel, SkipsAndLogsWrongAnswersOfTheDataSource)
{
    struct Wrong : Tree {
        int numberOfChildrenOfItem(QVariant const& item) override
        {
            if (!item.isValid())
                return 3;  // one more than it has
            // A negative count has to be taken as no children.
            return of(item)->name == "Huge" ? -5 : Tree::numberOfChildrenOfItem(item);
        }
        QVariant child(int index, QVariant const& item) override
        {
            std::vector<EntryPtr> const& list = childrenOf(item);
            // The bounds test has to come before the list is read: the root claims 3 children but
            // has 2, so index 2 is asked for and answered with an invalid item.
            if (index >= static_cast<int>(list.size()) || list[index]->name == "Null")
                return {};
            return QVariant::fromValue(list[index]);
        }
    } tree;
    tree.roots = {entry("Group", {entry("Null"), entry("Real")}), entry("Huge", {}, true)};
    WarningLog log;
    OutlineView view;
    view.setDataSource(&tree, columns);
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.expandItem(item(tree.roots[0]));
    view.expandItem(item(tree.roots[1]));
    // Group, Real and Huge. The null member leaves no empty row, so Real stands directly under
    // Group.
    EXPECT_EQ(view.numberOfRows(), 3);
    EXPECT_EQ(view.itemAtRow(1).value<EntryPtr>()->name, "Real");
    // The exact number also means that a wrong answer is logged once, however often the views and
    // the tester query the model.
    EXPECT_EQ(log.lines.size(), 3);  // the missing root, the null member, the negative count
}

TEST(OutlineDataSourceModel, DragsItemsAndAsksTheDataSourceAboutDrops)
{
    Tree tree = friends();
    OutlineDataSourceModel model(&tree);
    QModelIndex const work = model.index(1, 0);
    // mimeData() hands a new object to the caller, so the unique pointer has to free it.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 0, work), model.index(1, 0, work)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "Dee,Ada");
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, 0, 0, model.index(0, 0, work)));  // onto a member
    // Row 1 below Friends is a place between its members. The parent is a group, so the drop is
    // allowed, and the 1 reaches acceptDrop() as the child index.
    EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, 1, 0, model.index(0, 0)));
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, 1, 0, model.index(0, 0)));
    EXPECT_EQ(tree.dropped, (QStringList{"Dee,Ada", "Friends", "1"}));
}

namespace {

class People : public TableDataSource {
public:
    QStringList names{"Ada", "Bob", "Cy"};
    int numberOfRows() override { return static_cast<int>(names.size()); }
    QVariant objectValueForTableColumn(QString const& column, int row) override
    {
        // The count is the length of the name, so it changes with every edit that alters the
        // length: "Cy" gives 2, "Bobby" gives 5.
        return column == "name" ? QVariant(names.at(row)) : QVariant(static_cast<int>(names.at(row).size()));
    }
    bool setObjectValue(QVariant const& value, QString const& column, int row) override
    {
        // Refuses the computed column and empty names, leaving the data as it was; the model
        // passes the refusal on as false from setData().
        if (column != "name" || value.toString().isEmpty())
            return false;
        names[row] = value.toString();
        return true;
    }
    bool writeRows(QList<int> const& rows, Pasteboard& pasteboard) override
    {
        pasteboard.setPropertyList("PrlRows", QVariantList(rows.begin(), rows.end()));
        return true;
    }
    DragOperation validateDrop(Pasteboard const& pasteboard, int) override
    {
        // Only data that carries dragged rows is accepted, so plain text from elsewhere is turned
        // away.
        return pasteboard.propertyList("PrlRows").isValid() ? DragOperation::Move : DragOperation::None;
    }
    bool acceptDrop(Pasteboard const& pasteboard, int row) override
    {
        droppedAt = row;
        return pasteboard.propertyList("PrlRows").isValid();
    }
    // Starts at a value that is neither a row nor the -1 Qt uses for "no row", so a drop that
    // never arrived can be told from one with an untranslated row.
    int droppedAt = -2;
};

struct Recorder : Responder {
    QList<QObject*> senders;
    void record(Sender sender) { senders << sender; }
    // Maps the action's name to the method, so a view that sends "open:" to this target ends up in
    // record().
    static inline ActionTable<Recorder> const actions{{"open:", &Recorder::record}};

protected:
    ActionTableBase const* actionTable() const override { return &actions; }
};

} // namespace

// Edits, reloads and drags on one table in turn; later steps build on the names left by earlier
// ones.
TEST(TableDataSourceModel, ShowsEditsReloadsAndDragsRows)
{
    People people;
    TableView table;
    table.setDataSource(&people, {{"name", "Name", true}, {"count", "Count"}});
    TableDataSourceModel& model = *table.dataSourceModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ResetCounter counter(model);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole), "Count");
    EXPECT_EQ(model.index(2, 1).data(), "2");

    EXPECT_FALSE(model.setData(model.index(0, 0), "", Qt::EditRole));
    EXPECT_FALSE(model.setData(model.index(0, 1), "7", Qt::EditRole));
    EXPECT_TRUE(model.setData(model.index(0, 0), "Ann", Qt::EditRole));
    EXPECT_EQ(people.names[0], "Ann");

    table.selectRow(1);
    people.names[1] = "Bobby";
    table.dataSourceModel()->reloadRow(1);
    EXPECT_EQ(model.index(1, 1).data(), "5");
    people.names.removeLast();
    table.reloadData();
    // Ann and Bobby are left. The selected row 1 survives, and the counter shows that the row was
    // removed without a reset of the model.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(table.selectedRow(), 1);
    EXPECT_EQ(counter.resets, 0);

    // Two cells of row 1 and one of row 0, out of order: the data source must be given each row
    // once and in ascending order, 0 and 1.
    std::unique_ptr<QMimeData> rows(model.mimeData({model.index(1, 0), model.index(1, 1), model.index(0, 0)}));
    ASSERT_TRUE(rows);
    EXPECT_EQ(Pasteboard(rows.get()).propertyList("PrlRows"), (QVariantList{0, 1}));
    QMimeData text;
    text.setText("plain");
    EXPECT_FALSE(model.canDropMimeData(&text, Qt::MoveAction, 0, 0, {}));
    // Row -1 without a parent is how Qt reports a drop on the empty area of a view. It has to
    // arrive as the row after the last, which is 2 with two rows.
    EXPECT_TRUE(model.dropMimeData(rows.get(), Qt::MoveAction, -1, -1, {}));
    EXPECT_EQ(people.droppedAt, 2);  // below the last row
}

namespace {

// How an edit is committed from its editor: Return, Tab, or the keyboard going elsewhere.
enum class Commit { Return, Tab, ClickAway };

struct Editing {
    char const* name;
    Commit commit;
};
Editing const commits[] = {{"Return", Commit::Return}, {"Tab", Commit::Tab}, {"click away", Commit::ClickAway}};

// Opens the cell's editor in the window's view, types the text and commits it as a user would.
void typeInto(QAbstractItemView& view, QWidget& elsewhere, QModelIndex const& cell, QString const& text, Commit commit)
{
    view.setCurrentIndex(cell);
    view.edit(cell);
    // The editor is found as the widget with the keyboard focus, so the window must be active. A
    // failed ASSERT leaves only this helper, and the calling test goes on to its own checks.
    auto* const editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "no editor opened";
    // Selecting the old text makes the typed text replace it instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    switch (commit) {
    case Commit::Return: QTest::keyClick(editor, Qt::Key_Return); break;
    case Commit::Tab: QTest::keyClick(editor, Qt::Key_Tab); break;
    case Commit::ClickAway: QTest::mouseClick(&elsewhere, Qt::LeftButton); break;
    }
    QCoreApplication::sendPostedEvents();  // Return commits on the next pass of the event loop
    // Deferred deletes are asked for by type, as no event loop is running here to carry them out.
    // Whatever was released with deleteLater is then gone before the caller checks. The editor may
    // be among it, so it isn't touched after the commit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window with the view and a field to click away to.
struct EditWindow {
    // Adding the view to the layout makes it a child of the window, which the destructor has to
    // undo. The view goes in first because the destructor takes it out by index 0.
    explicit EditWindow(QAbstractItemView& view)
    {
        auto* const layout = new QVBoxLayout(&window);
        layout->addWidget(&view);
        layout->addWidget(&elsewhere);
        // A click has to move the focus here, since losing the focus is what commits the edit in
        // the click-away case.
        elsewhere.setFocusPolicy(Qt::ClickFocus);
        window.resize(320, 300);
        window.show();
        window.activateWindow();
        // An EXPECT, because the ASSERT macros return and can't be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~EditWindow()
    {
        // The window deletes its children, and the view is a local variable of the test, so it
        // must lose its parent before the window goes. takeAt() gives up the layout item, which is
        // then deleted here.
        QLayoutItem* const item = window.layout()->takeAt(0);  // the view is the test's
        item->widget()->setParent(nullptr);
        delete item;
    }
    QWidget window;
    // Declared after the window and so destroyed before it. It removes itself from its parent,
    // which keeps the window from deleting it a second time.
    QLineEdit elsewhere;
};

} // namespace

// An edit may make the data source reload the table, drop the very row edited, or give the view a
// new model: the commit, by Return, Tab or a click elsewhere, lands and the view shows the result.
TEST(TableDataSourceModel, AnEditThatReloadsOrReplacesTheTableLandsWhicheverWayItIsCommitted)
{
    struct Case {
        char const* what;
        std::function<void(People&, TableView&)> onEdit;
        QStringList shown;
    } const cases[] = {
        {"reloaded", [](People&, TableView& table) { table.reloadData(); }, {"Eve", "Bob", "Cy"}},
        {"the row dropped", [](People& people, TableView& table) { people.names.removeFirst(), table.reloadData(); }, {"Bob", "Cy"}},
        {"a new model",
         [](People& people, TableView& table) { table.setDataSource(&people, {{"name", "Name", true}, {"count", "Count"}}); },
         {"Eve", "Bob", "Cy"}},
    };
    // Three reactions by three ways to commit make nine runs, each with its own table, data and
    // window.
    for (Case const& c : cases)
        for (Editing const& editing : commits) {
            SCOPED_TRACE(std::string(c.what) + ", " + editing.name);
            struct EditedPeople : People {
                std::function<void()> onEdit;
                bool setObjectValue(QVariant const& value, QString const& column, int row) override
                {
                    bool const took = People::setObjectValue(value, column, row);
                    // Runs the reaction inside the model's call, while the view is still
                    // committing, and only after an accepted edit.
                    if (took && onEdit)
                        onEdit();
                    return took;
                }
            } people;
            TableView table;
            people.onEdit = [&] { c.onEdit(people, table); };
            table.setDataSource(&people, {{"name", "Name", true}, {"count", "Count"}});
            QPointer<TableDataSourceModel> const first = table.dataSourceModel();
            EditWindow window(table);
            typeInto(table, window.elsewhere, table.model()->index(0, 0), "Eve", editing.commit);
            QStringList shown;
            for (int row = 0; row < table.model()->rowCount(); ++row)
                shown << table.model()->index(row, 0).data().toString();
            EXPECT_EQ(shown, c.shown);
            // Both sides must agree. If the table kept its model, the pointer is set and equal; if
            // it has a new one, the pointer must have become null. An old model still alive beside
            // the new one fails.
            EXPECT_EQ(first.isNull(), table.dataSourceModel() != first.data()) << "the model let go of is freed, once";
            QModelIndex const count = table.model()->index(0, 1);
            // Checks the computed column of the first row as well: 3 for "Eve", and 3 for "Bob"
            // when the edited row was dropped.
            EXPECT_EQ(count.data().toString(), QString::number(c.shown.first().size()));
        }
}

// Tab and Backtab commit the edit and open the editor of the next cell that can be edited, row by
// row and around the end; in a table where none can be, they go to the next cell.
TEST(TableView, TabAndBacktabGoOnToTheNextCellThatCanBeEdited)
{
    People people;
    TableView table;
    table.setDataSource(&people, {{"count", "Count"}, {"name", "Name", true}});
    EditWindow window(table);
    struct Step {
        Qt::Key key;
        QString typed;
        // Column 0 can't be edited, so the editor goes from name to name. Tab leads from row 0 to
        // 1 to 2 and round to 0, and Backtab from row 0 goes round the other way to 2.
        int row;  // where the editor opens next
    } const steps[] = {{Qt::Key_Tab, "Eve", 1}, {Qt::Key_Tab, "Bo", 2}, {Qt::Key_Tab, "Cyd", 0}, {Qt::Key_Backtab, "Ed", 2}};
    table.setCurrentIndex(table.model()->index(0, 1));
    table.edit(table.currentIndex());
    for (Step const& step : steps) {
        SCOPED_TRACE(step.typed.toStdString());
        auto* const editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << "no editor open";
        editor->selectAll();
        QTest::keyClicks(editor, step.typed);
        QTest::keyClick(editor, step.key);
        EXPECT_EQ(table.currentIndex(), table.model()->index(step.row, 1));
        // This tells the new editor from the one just committed; that there is one at all is
        // asserted at the start of the next step.
        EXPECT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), editor) << "the next cell's editor is not open";
    }
    // Row 0 was edited twice, first to "Eve" and on the second visit to "Ed".
    EXPECT_EQ(people.names, (QStringList{"Ed", "Bo", "Cyd"}));

    table.setDataSource(&people, {{"count", "Count"}, {"name", "Name"}});
    table.setFocus();
    table.setCurrentIndex(table.model()->index(0, 0));
    QTest::keyClick(&table, Qt::Key_Tab);
    // Without an editable column no editor opens, and Tab just moves from the first cell to the
    // second.
    EXPECT_EQ(table.currentIndex(), table.model()->index(0, 1));
}

// The same for an outline whose data source resets it or drops the edited item's place.
TEST(OutlineDataSourceModel, AnEditThatResetsTheOutlineOrDropsTheItemLands)
{
    struct Case {
        char const* what;
        std::function<void(Tree&, OutlineView&)> onEdit;
    } const cases[] = {
        {"reset", [](Tree&, OutlineView& view) { view.reloadData(); }},
        {"its place dropped", [](Tree& tree, OutlineView& view) { tree.roots[0]->children.erase(tree.roots[0]->children.begin()), view.reloadItem(item(tree.roots[0]), true); }},
        {"a new model", [](Tree& tree, OutlineView& view) { view.setDataSource(&tree, {{"name", "Name", true}, {"count", "Count"}}); }},
    };
    for (Case const& c : cases)
        for (Editing const& editing : commits) {
            SCOPED_TRACE(std::string(c.what) + ", " + editing.name);
            struct EditedTree : Tree {
                std::function<void()> onEdit;
                bool setObjectValue(QVariant const& value, QString const& column, QVariant const& item) override
                {
                    if (column != "name")
                        return false;
                    of(item)->name = value.toString();
                    if (onEdit)
                        onEdit();
                    return true;
                }
            } tree;
            // Assigns the Tree part only and so fills the roots without touching onEdit, which is
            // set below once the view exists.
            static_cast<Tree&>(tree) = friends();
            OutlineView view;
            tree.onEdit = [&] { c.onEdit(tree, view); };
            view.setDataSource(&tree, {{"name", "Name", true}, {"count", "Count"}});
            view.expandItem(item(tree.roots[0]));
            EditWindow window(view);
            // Holding the entry keeps it alive when its place is dropped, so its name can still be
            // read after the edit.
            EntryPtr const edited = tree.roots[0]->children[0];
            QModelIndex const cell = view.dataSourceModel()->indexesForItem(item(edited)).first();
            typeInto(view, window.elsewhere, cell, "Eve", editing.commit);
            EXPECT_EQ(edited->name, "Eve");
            EXPECT_EQ(view.model()->index(0, 0).data().toString(), "Friends");
            // Ada is also in Work, so the new name is checked in whatever places the model
            // reports. The list can be empty once her place in Friends is gone.
            QModelIndexList const places = view.dataSourceModel()->indexesForItem(item(edited));
            for (QModelIndex const& place : places)
                EXPECT_EQ(place.data().toString(), "Eve");
        }
}

// A single click comes first, and the recorder must still hold exactly one entry, the table
// itself: only the double click sends the action.
TEST(ItemViews, DoubleClickSendsTheDoubleAction)
{
    People people;
    Recorder recorder;
    TableView table;
    table.setDataSource(&people, columns);
    table.setTarget(&recorder);
    table.setDoubleAction("open:");
    table.resize(300, 200);
    table.show();
    // visualRect() is in the viewport's coordinates, so the clicks are sent to the viewport and
    // not to the table.
    QPoint const cell = table.visualRect(table.model()->index(1, 1)).center();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(recorder.senders, QList<QObject*>{&table});
    EXPECT_EQ(table.clickedRow(), 1);
}

// The will-display hook draws each cell in its own rectangle: the screenshot shows one colour per
// row in the rows' places, and the standard text where the hook only changes the colour.
TEST(ItemViews, TheWillDisplayHookDrawsInTheCellsRectangle)
{
    struct Painter : ItemViewDelegate {
        void willDisplayCell(Cell& cell, QString const& column, QVariant const& item) override
        {
            auto const entry = item.value<EntryPtr>();
            if (column == "count") {
                // Sets the colour and leaves draw empty, so the standard text drawing goes on with
                // that colour.
                cell.textColor = Qt::red;
                return;
            }
            QColor const colour = entry->group ? Qt::blue : Qt::green;
            // Captures the colour by value, because the function is called after this hook has
            // returned.
            cell.draw = [colour](QPainter& painter, QRect const& rect) { painter.fillRect(rect, colour); };
        }
    } painter;
    Tree tree = friends();
    OutlineView view;
    view.setDataSource(&tree, columns);
    view.setDelegate(&painter);
    view.expandItem(item(tree.roots[0]));
    view.resize(320, 240);
    view.show();
    QImage const shot = view.viewport()->grab().toImage();
    OutlineDataSourceModel& model = *view.dataSourceModel();
    auto const colourAt = [&](QModelIndex const& index) { return shot.pixelColor(view.visualRect(index).center()); };
    EXPECT_EQ(colourAt(model.index(0, 0)), QColor(Qt::blue));
    EXPECT_EQ(colourAt(model.index(1, 0, model.index(0, 0))), QColor(Qt::green));
    QRect const count = view.visualRect(model.index(0, 1));
    bool red = false;
    // Looks for one clearly red pixel of the digit. Low green is required too, since a white
    // background is high in red as well; the limits leave room for smoothed edges.
    for (int x = count.left(); x <= count.right() && !red; ++x)
        for (int y = count.top(); y <= count.bottom() && !red; ++y)
            red = shot.pixelColor(x, y).red() > 200 && shot.pixelColor(x, y).green() < 80;
    EXPECT_TRUE(red) << "the count's text is drawn red";
}

namespace {

// Categories with rooms with lobbies, as the chat room browser shows them.
class Directory : public BrowserDelegate {
public:
    std::vector<EntryPtr> categories{entry("Music", {entry("Jazz", {entry("Jazz 1"), entry("Jazz 2")}), entry("Rock", {}, true)}),
                                     entry("Sport", {entry("Chess", {}, true)})};
    int asked = 0;

    // Gives the list a column shows: the categories for column 0, otherwise the children of the
    // cell selected one column to the left. Null means nothing is selected there. The pointer
    // leads into the tree, so it must not be kept across a change to that list.
    std::vector<EntryPtr> const* column(Browser& browser, int column)
    {
        if (column == 0)
            return &categories;
        QVariant const selected = browser.selectedCellObject(column - 1);
        return selected.isValid() ? &selected.value<EntryPtr>()->children : nullptr;
    }
    int numberOfRowsInColumn(Browser& browser, int index) override
    {
        ++asked;
        auto const* nodes = column(browser, index);
        return nodes ? static_cast<int>(nodes->size()) : 0;
    }
    void willDisplayCell(Browser& browser, BrowserCell& cell, int row, int index) override
    {
        auto const* nodes = column(browser, index);
        // Without a list or with a row past its end the cell is left as it came.
        if (!nodes || row >= static_cast<int>(nodes->size()))
            return;
        cell.objectValue = QVariant::fromValue((*nodes)[row]);
        // Only groups open a further column: "Rock" does although it is empty, "Jazz 1" does not.
        cell.leaf = !(*nodes)[row]->group;
    }
};

} // namespace

TEST(Browser, OpensAColumnForEachSelectedCellThatIsNoLeaf)
{
    // Lets Qt turn an entry into text, which the cells need as their object value is the entry
    // itself. The converter holds for the whole process, not just this test.
    QMetaType::registerConverter<EntryPtr, QString>([](EntryPtr const& entry) { return entry->name; });
    Directory directory;
    Browser browser;
    browser.setDelegate(&directory);
    browser.resize(600, 200);
    browser.show();
    QAbstractItemModel& model = *browser.model();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1, 0).data(), "Sport");

    // selectRow() takes the row first and then the column. The columns must be selected from left
    // to right, as the content of one depends on the selection before it.
    ASSERT_TRUE(browser.selectRow(0, 0));
    ASSERT_TRUE(browser.selectRow(0, 1));
    EXPECT_EQ(browser.selectedColumn(), 1);
    EXPECT_EQ(browser.selectedCellObject().value<EntryPtr>()->name, "Jazz");
    ASSERT_TRUE(browser.selectRow(1, 2));
    EXPECT_EQ(browser.selectedCellObject().value<EntryPtr>()->name, "Jazz 2");
    EXPECT_FALSE(model.hasChildren(browser.currentIndex()));  // a lobby is a leaf
    // Jazz 2 is a leaf, so there is no column 3 to select in.
    EXPECT_FALSE(browser.selectRow(0, 3));

    // The rooms of a category arrive later: reloading the column after it shows them.
    directory.categories[0]->children.push_back(entry("Soul", {}, true));
    browser.reloadColumn(1);
    // Reloading column 1 drops the selections from there on, so Music in column 0 is the last one
    // left. Its rooms are now Jazz, Rock and Soul.
    EXPECT_EQ(browser.selectedColumn(), 0);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 3);
    // The screenshot shows the room column beside the categories: something is drawn in both.
    QImage const shot = browser.grab().toImage();
    // Counts the pixels in the upper half of a vertical strip that differ from its background. The
    // background is sampled near the strip's lower right corner, below the few rows there are.
    auto const drawnIn = [&shot](int left, int right) {
        QColor const background = shot.pixelColor(right - 2, shot.height() - 3);
        int drawn = 0;
        for (int y = 0; y < shot.height() / 2; ++y)
            for (int x = left; x < right; ++x)
                drawn += shot.pixelColor(x, y) != background;
        return drawn;
    };
    browser.setWidthOfColumn(210, 0);
    EXPECT_EQ(browser.widthOfColumn(0), 210);
    int const columnWidth = browser.widthOfColumn(0);
    EXPECT_GT(drawnIn(0, columnWidth), 20);
    // The right edge is capped at the image's width, so that no pixel outside it is read.
    EXPECT_GT(drawnIn(columnWidth, std::min(shot.width(), 2 * columnWidth)), 20);
    ASSERT_TRUE(browser.selectRow(2, 1));
    EXPECT_EQ(browser.selectedCellObject().value<EntryPtr>()->name, "Soul");
}
