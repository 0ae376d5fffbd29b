// Byte counts, window cascading, the trash, folders and file hashes, the colour box and the table
// that hands its keys and contextual menu to its delegate.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QTest>

#include "app/UI/PrlFileAdditions.h"
#include "app/UI/PrlSmallViews.h"
#include "app/tests/ControlsArtwork.h"
#include "platform/appframe/DataSourceModels.h"
#include "platform/appframe/WindowController.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace PrlAdditions;

TEST(ByteCounts, OneDecimalInTheUsersLocale)
{
    // The same count with the decimal point of the C locale and the comma of the German one.
    struct Case {
        std::uint64_t bytes;
        char const* point;
        char const* comma;
    };
    // The default locale belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    QLocale const saved;
    // The unit is chosen before rounding: 1048575 is still below a megabyte, and divided by 1024
    // it gives 1023.999, shown as 1024.0K. 4294967295 is the largest 32-bit number, just under 4
    // GB, and rounds up to 4.0GB. 6 GB does not fit in 32 bits and would come out too small if the
    // count were narrowed.
    for (Case const& c : {Case{0, "0 bytes", "0 bytes"}, Case{1023, "1023 bytes", "1023 bytes"}, Case{1024, "1.0K", "1,0K"},
                          Case{1536, "1.5K", "1,5K"}, Case{1048575, "1024.0K", "1024,0K"}, Case{1048576, "1.0MB", "1,0MB"},
                          Case{4294967295u, "4.0GB", "4,0GB"}, Case{3ull << 30, "3.0GB", "3,0GB"}, Case{6ull << 30, "6.0GB", "6,0GB"}}) {
        QLocale::setDefault(QLocale::c());
        EXPECT_EQ(bytesAsString(c.bytes), c.point);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(bytesAsString(c.bytes), c.comma);
    }
    QLocale::setDefault(saved);
}

namespace {

// Keeps the controllers alive for one case and hands out plain pointers to them, which are valid
// only as long as this object.
struct Windows {
    std::vector<std::unique_ptr<appframe::WindowController>> controllers;
    appframe::WindowController& add(QPoint corner)
    {
        auto* const window = new QWidget;
        window->resize(100, 80);
        window->move(corner);
        controllers.push_back(std::make_unique<appframe::WindowController>(window));
        return *controllers.back();
    }
    QList<appframe::WindowController*> all() const
    {
        QList<appframe::WindowController*> list;
        for (auto const& controller : controllers)
            list << controller.get();
        return list;
    }
};

} // namespace

TEST(Cascade, MovesAwayFromEveryTakenCorner)
{
    struct Case {
        char const* name;
        QList<QPoint> others;
        QPoint end;
    };
    // The usual step is 20 to the right and 20 down, so one window at (100, 100) sends the new one
    // to (120, 120). The first case must not move at all.
    for (Case const& c : {Case{"different corners", {{300, 300}, {500, 100}}, {100, 100}},
                          Case{"one equal corner", {{100, 100}}, {120, 120}},
                          // Two windows at the corner: two steps in the first pass; then the
                          // window meets the one at (140, 140) and moves once more.
                          Case{"two equal, then a further one", {{100, 100}, {100, 100}, {140, 140}, {400, 400}}, {160, 160}}}) {
        Windows windows;
        appframe::WindowController& fresh = windows.add({100, 100});
        for (QPoint const corner : c.others)
            windows.add(corner);
        // The list includes the new window itself, which has to be left out of the comparison;
        // otherwise it would always find its own corner taken.
        cascadeWithControllers(fresh, windows.all());
        EXPECT_EQ(fresh.window()->frameGeometry().topLeft(), c.end) << c.name;
    }
}

TEST(Cascade, EndsOnAScreenWhoseStepsAllLandOnTakenCorners)
{
    // A step that wraps back to a taken corner, as a cascade held on a full screen does: every
    // pass moves the window, so only the bound on the passes ends it.
    Windows windows;
    appframe::WindowController& fresh = windows.add({0, 0});
    windows.add({0, 0});
    windows.add({20, 20});
    int steps = 0;
    // Replaces the usual step: (0, 0) leads to (20, 20) and that leads back to (0, 0), and a
    // window stands on each.
    cascadeWithControllers(fresh, windows.all(), [&](QPoint corner) {
        if (++steps > 100)
            return QPoint(900, 900);  // a free corner, so that a cascade without a bound ends too
        return corner == QPoint(0, 0) ? QPoint(20, 20) : QPoint(0, 0);
    });
    EXPECT_LE(steps, 3);  // one step in each of the passes: two other windows, plus one
    // The new window starts on a taken corner, so a cascade that makes no step has not looked at
    // it.
    EXPECT_GE(steps, 1);
}

class Files : public ::testing::Test {
protected:
    // The trash is found through this variable, so the files land in the scratch folder and not in
    // the trash of whoever runs the tests.
    void SetUp() override { qputenv("XDG_DATA_HOME", scratch.path("data").toUtf8()); }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }
    bool write(QString const& path, QByteArray const& bytes)
    {
        QFile file(path);
        // True only if the file could be opened and took all the bytes. Opening for writing
        // empties an existing file, so a test may reuse a name; the file is closed on return.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    ScratchFolder scratch;
};

TEST_F(Files, MovesFilesIntoThePrivateTrash)
{
    ASSERT_TRUE(QDir().mkpath(scratch.path("data")));
    QString const file = scratch.path("data/report.txt");
    ASSERT_TRUE(write(file, "report"));
    EXPECT_TRUE(moveFileToTrash(file));
    EXPECT_FALSE(QFile::exists(file));
    // A trashed file has two parts: the file itself under files, and a record of the same name
    // with .trashinfo added under info.
    EXPECT_TRUE(QFile::exists(scratch.path("data/Trash/files/report.txt")));
    EXPECT_TRUE(QFile::exists(scratch.path("data/Trash/info/report.txt.trashinfo")));

    ASSERT_TRUE(write(scratch.path("data/target.txt"), "kept"));
    ASSERT_TRUE(QFile::link(scratch.path("data/target.txt"), scratch.path("data/link")));
    // Three refusals: a file that is gone since the move above, a symbolic link and an empty path.
    for (QString const& path : {file, scratch.path("data/link"), QString()})
        EXPECT_FALSE(moveFileToTrash(path)) << path.toStdString();
    // Neither the link was moved nor, through it, the file it points to.
    EXPECT_TRUE(QFile::exists(scratch.path("data/link")));
    EXPECT_TRUE(QFile::exists(scratch.path("data/target.txt")));
}

TEST_F(Files, CreatesFoldersWithTheirParents)
{
    ASSERT_TRUE(write(scratch.path("plain"), "x"));
    ASSERT_TRUE(QDir().mkdir(scratch.path("folder")));
    ASSERT_TRUE(QFile::link(scratch.path("folder"), scratch.path("link")));
    struct Case {
        QString path;
        bool answer;
    };
    // An existing folder counts as success. A plain file in the way does not, and neither does a
    // symbolic link, even though this one points to a folder; the same goes for a path that leads
    // through either of them.
    for (Case const& c : {Case{scratch.path("a/b/c"), true}, Case{scratch.path("folder"), true},
                          Case{scratch.path("plain"), false}, Case{scratch.path("plain/below"), false},
                          Case{scratch.path("link"), false}, Case{scratch.path("link/below"), false}, Case{{}, false}})
        EXPECT_EQ(recursivelyCreateDirectory(c.path), c.answer) << c.path.toStdString();
    EXPECT_TRUE(QFileInfo(scratch.path("a/b/c")).isDir());
    // Looks at the real folder behind the link: the refusal must come before anything is made
    // there.
    EXPECT_FALSE(QFile::exists(scratch.path("folder/below")));
    EXPECT_FALSE(QFile::exists(scratch.path("link/below")));

    // An unwritable parent: the level cannot be made, the answer is false.
    ASSERT_TRUE(QDir().mkdir(scratch.path("locked")));
    QFile::setPermissions(scratch.path("locked"), QFile::ReadOwner | QFile::ExeOwner);
    if (!QFileInfo(scratch.path("locked")).isWritable()) {  // (not so for a superuser)
        EXPECT_FALSE(recursivelyCreateDirectory(scratch.path("locked/inner/deeper")));
    }
    // Gives the write permission back so that the scratch folder can be cleared away.
    QFile::setPermissions(scratch.path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(Files, HashesFilesInPieces)
{
    struct Case {
        QByteArray contents;
        char const* sha1;
    };
    // The empty file has a digest of its own, which keeps it apart from a file that cannot be
    // read: that one gives a null value, as checked at the end.
    for (Case const& c : {Case{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                          Case{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                          Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                               "84983e441c3bd26ebaae4aa1f95129e5e54670f1"}}) {
        ASSERT_TRUE(write(scratch.path("file"), c.contents));
        EXPECT_EQ(sha1HashForFile(scratch.path("file")), c.sha1);
    }
    // A million "a": the standard vector, over a file larger than any piece read.
    ASSERT_TRUE(write(scratch.path("large"), QByteArray(1000000, 'a')));
    EXPECT_EQ(sha1HashForFile(scratch.path("large")), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_TRUE(sha1HashForFile(scratch.path("missing")).isNull());
    EXPECT_TRUE(sha1HashForFile(scratch.path()).isNull());  // a folder is no file to read
}

TEST(ColorBox, FillsAndFramesWithItsTwoColours)
{
    artwork::stage();
    PrlColorBoxView box;
    box.resize(20, 10);
    box.setFillColor(artwork::yellow);
    box.setFrameColor(artwork::blue);
    QImage const shot = box.grab().toImage();
    // The centre of the 20 by 10 box shows the fill, and its corner pixel lies on the frame.
    EXPECT_EQ(shot.pixelColor(10, 5), artwork::yellow);
    EXPECT_EQ(shot.pixelColor(0, 0), artwork::blue);
    // An empty colour means no frame, so the fill now reaches the corner.
    box.setFrameColor({});
    QImage const unframed = box.grab().toImage();
    EXPECT_EQ(unframed.pixelColor(0, 0), artwork::yellow);
    artwork::keepOnFailure(shot, "box");
}

namespace {

// Plays both delegate roles of the table and writes down each key or menu request in calls. The
// switches set its answers; with selects off it refuses the selection of a row.
struct TableDelegate : PrlTableViewDelegate, appframe::ItemViewDelegate {
    QStringList calls;
    bool takesKeys = true;
    bool selects = true;
    QMenu menu;
    // The comma operator records the call first and then returns the switch.
    bool tableViewDeleteRows(PrlTableView&) override { return calls << "delete", takesKeys; }
    bool tableViewReturnOrEnter(PrlTableView&) override { return calls << "enter", takesKeys; }
    QMenu* contextMenu(PrlTableView&, int column, int row) override
    {
        // Notes the column before the row, the reverse of the order cellPoint() takes them in.
        calls << QString("menu %1 %2").arg(column).arg(row);
        return &menu;
    }
    bool shouldSelectItem(QVariant const&) override { return selects; }
};

struct ThreeRows : appframe::TableDataSource {
    int numberOfRows() override { return 3; }
    QVariant objectValueForTableColumn(QString const& column, int row) override { return column + QString::number(row); }
};

// A table of three rows and two columns, wired to a recording delegate.
struct TableFixture {
    TableFixture()
    {
        table.setDataSource(&rows, {{"name", "Name"}, {"status", "Status"}});
        // Selecting two rows at once, as the menu test does, needs the extended mode.
        table.setSelectionMode(QAbstractItemView::ExtendedSelection);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        // The keys and the menu go through one delegate and the permission to select through the
        // other; here a single object serves as both.
        table.setKeyDelegate(&delegate);
        table.setDelegate(&delegate);
        // Tall enough to leave an empty area below the three rows, where the menu test clicks.
        table.resize(300, 300);
    }
    QPoint cellPoint(int row, int column) { return table.visualRect(table.model()->index(row, column)).center(); }
    ThreeRows rows;
    PrlTableView table;
    TableDelegate delegate;
};

} // namespace

TEST(TableView, HandsDeleteReturnAndEnterToTheDelegate)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool selected;
        char const* call;
    };
    // Enter on the number pad comes with the keypad modifier, which must not stop it, while
    // Control does stop Delete. Delete with no row selected and an ordinary letter are not handed
    // over either.
    for (Case const& c : {Case{Qt::Key_Backspace, {}, true, "delete"}, Case{Qt::Key_Delete, {}, true, "delete"},
                          Case{Qt::Key_Return, {}, true, "enter"}, Case{Qt::Key_Enter, Qt::KeypadModifier, true, "enter"},
                          Case{Qt::Key_Delete, Qt::ControlModifier, true, ""}, Case{Qt::Key_Delete, {}, false, ""},
                          Case{Qt::Key_A, {}, true, ""}}) {
        // A new table for each case, so that neither a selection nor a recorded call carries over.
        TableFixture fixture;
        if (c.selected)
            fixture.table.selectRow(1);
        QTest::keyClick(&fixture.table, c.key, c.modifiers);
        // With no call recorded the joined text is empty, which is what "" in the table stands
        // for.
        EXPECT_EQ(fixture.delegate.calls.join(","), c.call) << c.key;
    }
}

TEST(TableView, ContextualClicksSelectAndAskTheDelegateForAMenu)
{
    TableFixture fixture;
    QMenu own;
    fixture.table.setMenu(&own);
    fixture.table.selectRow(0);
    // The second argument adds the row to the selection, so rows 0 and 2 are both selected and row
    // 1 lies free between them.
    fixture.table.selectRow(2, true);
    QPoint const onRowTwo = fixture.cellPoint(2, 1);
    EXPECT_EQ(fixture.table.menuForPoint(onRowTwo), &fixture.delegate.menu);
    EXPECT_EQ(fixture.delegate.calls, QStringList{"menu 1 2"});
    EXPECT_EQ(fixture.table.selectedRows(), (QList<int>{0, 2}));  // a selected row keeps the selection

    fixture.table.menuForPoint(fixture.cellPoint(1, 0));
    EXPECT_EQ(fixture.table.selectedRows(), QList<int>{1});  // another row is selected alone

    fixture.delegate.selects = false;
    // Row 0 is not selected and the delegate refuses it, so the click leaves row 1 selected.
    fixture.table.menuForPoint(fixture.cellPoint(0, 0));
    EXPECT_EQ(fixture.table.selectedRows(), QList<int>{1});

    // The delegate is not consulted here, and the click clears the selection.
    EXPECT_EQ(fixture.table.menuForPoint({290, 290}), &own);  // below every row: the table's menu
    EXPECT_TRUE(fixture.table.selectedRows().isEmpty());
}
