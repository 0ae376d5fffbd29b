/*
 * Checks that pasteboards give back what was put on them, refuse what could not be read again, and
 * carry the data of drags between widgets. Most cases run twice, on the general pasteboard and on
 * one of their own, and clear it first because the general one keeps its contents between tests.
 * Refusals are seen both in the return value and in the log, which a scoped message handler
 * collects. Drops are synthesized by sending Qt drag events straight to a widget with a registered
 * destination.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "platform/appframe/Pasteboard.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

// Blanks, letters outside ASCII, and the characters that have a meaning in URLs: without escaping,
// a path would be cut at the # or the ? on its way through a file URL.
QStringList const awkwardPaths{"/tmp/with blanks/file name.txt", "/tmp/Grüße/naïve café.png", "/tmp/plain",
                               "/tmp/hash#and%percent?.txt"};

} // namespace

TEST(Pasteboard, TypedContentsComeBackAsTheyWent)
{
    for (bool general : {true, false}) {
        SCOPED_TRACE(general ? "general" : "own");
        Pasteboard pasteboard = general ? Pasteboard::general() : Pasteboard();
        pasteboard.clearContents();
        EXPECT_EQ(pasteboard.types(), QStringList{});
        pasteboard.setFileNames(awkwardPaths);
        pasteboard.setString("<b>bob</b>");
        QVariantMap const user{{"userID", "bob"}, {"cloudType", 2}};
        ASSERT_TRUE(pasteboard.setPropertyList("PrlUserPboardType", user));
        // A QPoint has no property list form. The call fails, and the type is also absent from the
        // list checked below.
        EXPECT_FALSE(pasteboard.setPropertyList("Unencodable", QVariant::fromValue(QPoint(1, 2))));

        EXPECT_EQ(pasteboard.fileNames(), awkwardPaths);
        EXPECT_EQ(pasteboard.string(), "<b>bob</b>");
        QVariantMap const back = pasteboard.propertyList("PrlUserPboardType").toMap();
        EXPECT_EQ(back.value("userID"), "bob");
        EXPECT_EQ(back.value("cloudType").toInt(), 2);
        // The file names were set before the string, yet text comes first, so the order is not
        // that of the calls. Setting file names also provides urls, and setting the string took
        // neither away.
        EXPECT_EQ(pasteboard.types(), (QStringList{"text", "files", "urls", "PrlUserPboardType"}));
        EXPECT_EQ(pasteboard.availableType({"PrlGroupPboardType", "files"}), "files");
        // No match gives an empty text, which FileDrop below relies on to refuse a drag.
        EXPECT_EQ(pasteboard.availableType({"PrlGroupPboardType"}), "");
    }
    // URLs that are not files are no file names.
    Pasteboard web;
    web.setUrls({QUrl("https://example.org/a b"), QUrl::fromLocalFile("/tmp/x y")});
    EXPECT_EQ(web.fileNames(), QStringList{"/tmp/x y"});
    EXPECT_EQ(web.urls().size(), 2);
}

namespace {

// The pasteboard's warnings while it lives.
struct PasteboardWarnings {
    // The message handler is one for the whole process. The former one is kept and put back by the
    // destructor, so the object should live no longer than the checks that need it.
    PasteboardWarnings() { previous = qInstallMessageHandler(&PasteboardWarnings::handle); }
    ~PasteboardWarnings() { qInstallMessageHandler(previous); }
    static void handle(QtMsgType type, QMessageLogContext const& context, QString const& text)
    {
        // Messages of other kinds or categories are dropped while this handler is installed.
        if (type == QtWarningMsg && qstrcmp(context.category, "parlane.pasteboard") == 0)
            lines << text;
    }
    // Static because Qt takes a plain function, which has no object to write to. The lines
    // therefore outlive each instance and are cleared by the test.
    static inline QStringList lines;
    QtMessageHandler previous;
};

// Wraps an empty list the given number of times, so 0 gives one list and 64 gives 65 lists, one
// inside the other.
QVariant nestedLists(int levels)
{
    QVariant list = QVariantList{};
    for (int i = 0; i < levels; ++i)
        list = QVariantList{list};
    return list;
}

} // namespace

// What a drop or a paste could not read is not put on the pasteboard, and the log says why; what
// was there stays.
TEST(Pasteboard, AListItsReadersWouldRefuseIsNotPutOnIt)
{
    for (bool general : {true, false}) {
        SCOPED_TRACE(general ? "general" : "own");
        Pasteboard pasteboard = general ? Pasteboard::general() : Pasteboard();
        pasteboard.clearContents();
        ASSERT_TRUE(pasteboard.setPropertyList("PrlRows", nestedLists(64)));
        EXPECT_EQ(pasteboard.propertyList("PrlRows"), nestedLists(64));
        PasteboardWarnings warnings;
        PasteboardWarnings::lines.clear();
        // Refused for a type that already has contents: the old 64-level value must still be
        // there. The next line tries a type that has none, which must not appear in types
        // afterwards.
        EXPECT_FALSE(pasteboard.setPropertyList("PrlRows", nestedLists(65)));
        EXPECT_FALSE(pasteboard.setPropertyList("PrlDeep", nestedLists(65)));
        EXPECT_EQ(pasteboard.propertyList("PrlRows"), nestedLists(64));
        EXPECT_EQ(pasteboard.types(), QStringList{"PrlRows"});
        // One warning for each refusal, in order, so the second is about PrlDeep.
        ASSERT_EQ(PasteboardWarnings::lines.size(), 2);
        EXPECT_TRUE(PasteboardWarnings::lines[1].contains("PrlDeep")) << PasteboardWarnings::lines[1].toStdString();
        EXPECT_TRUE(PasteboardWarnings::lines[1].contains("nested deeper than 64 levels")) << PasteboardWarnings::lines[1].toStdString();
    }
}

TEST(Pasteboard, ForeignBytesUnderAnApplicationTypeReadAsNothing)
{
    QMimeData data;
    // The bytes begin like a binary property list but go on as garbage, so a check of the header
    // alone would let them through.
    data.setData(Pasteboard::mimeType("PrlUserPboardType"), "bplist00\xff\xff\xff garbage");
    EXPECT_FALSE(Pasteboard(&data).propertyList("PrlUserPboardType").isValid());
    EXPECT_FALSE(Pasteboard(&data).propertyList("Missing").isValid());
}

namespace {

struct FileDrop : DraggingDestination {
    QStringList dropped;
    QStringList log;
    DragOperation draggingEntered(Pasteboard const& pasteboard, QPoint) override
    {
        log << "entered";
        // Answers Copy for anything with files, whatever the source offers; matching that against
        // the offered actions is left to the caller.
        return pasteboard.availableType({"files"}).isEmpty() ? DragOperation::None : DragOperation::Copy;
    }
    void draggingExited() override { log << "exited"; }
    bool performDragOperation(Pasteboard const& pasteboard, QPoint) override
    {
        dropped = pasteboard.fileNames();
        return !dropped.isEmpty();
    }
};

} // namespace

// A drag from one window of the program to another, in synthesized drag events.
TEST(DragAndDrop, ADestinationTakesWhatItAcceptsAndRefusesTheRest)
{
    QWidget target;
    FileDrop destination;
    registerForDraggedTypes(&target, &destination);
    EXPECT_TRUE(target.acceptDrops());

    Pasteboard files;
    files.setFileNames(awkwardPaths);
    Pasteboard text;
    text.setString("just text");
    struct Case {
        char const* name;
        Pasteboard* contents;
        Qt::DropActions offered;
        bool accepted;
    };
    // In the second case the destination answers Copy but only a move is on offer, so the drag is
    // refused although the files are of a type it takes.
    Case const cases[] = {
        {"files offered for copy", &files, Qt::CopyAction | Qt::MoveAction, true},
        {"files offered only for a move", &files, Qt::MoveAction, false},
        {"text", &text, Qt::CopyAction, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // One destination serves all the cases, so the files from an earlier drop must not count
        // for the next.
        destination.dropped.clear();
        // The events hold only a plain pointer to the data, so it has to outlive both of them.
        std::unique_ptr<QMimeData> const data = c.contents->contents();
        QDragEnterEvent enter(QPoint(5, 5), c.offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        }
        // Sent even when the enter was refused. In the move case the data does hold files, so an
        // empty dropped list shows that performDragOperation was not reached.
        QDropEvent drop(QPointF(5, 5), c.offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &drop);
        EXPECT_EQ(destination.dropped, c.accepted ? awkwardPaths : QStringList{});
    }

    // A null destination ends the registration, and the widget stops accepting drops.
    registerForDraggedTypes(&target, nullptr);
    EXPECT_FALSE(target.acceptDrops());
}
