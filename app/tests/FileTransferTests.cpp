// The file-transfer window driven through the service bridge's callbacks (rows, count line, the
// 0.1 s throttle on the manual clock, status rules, clearing, keys, sizes past 4 GiB), and its
// list view on a data source of the test's own (rows, buttons, clicks, the middle cut of long
// names in any script, the positioning view, named subviews), the rows of offers made and
// received in a conversation (which way, declined and cancelled on either side, with their
// transcript lines).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/Conversations/Model/PrlConversation.h"
#include "app/FileTransfer/PrlFilePanelFolders.h"
#include "app/FileTransfer/PrlFileTransferController.h"
#include "app/tests/DiscussionFixture.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "app/UI/NyxAdditions.h"
#include "kalo/FileTransfer/KALOPartFileRemover.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/desktop/Workspace.h"
#include "testing/Slowdown.h"
#include "testing/kalo/FileRelayServer.h"

namespace {

using namespace std::chrono_literals;
using platform::desktop::RecordingWorkspace;
using platform::desktop::Workspace;

// Gives null when the list has no such row, or when the named subview is absent or of another
// widget class. Most tests use the result at once, so the row has to be there before they ask.
template <class View>
View* subview(PrlFileTransferProgressView* list, int row, char const* name)
{
    PrlNamedSubviewsView* const shown = list->row(row);
    return shown ? qobject_cast<View*>(shown->namedSubview(QString::fromLatin1(name))) : nullptr;
}

// The window over the bridge's callbacks, with a recording workspace.
class FileTransferWindowFixture : public ::testing::Test, public ServiceBridgeFixture {
protected:
    // The bridge is made first, then the shared pointers are set to this fixture's own objects.
    // Callbacks on the bridge reach the controller through PrlFileTransfers' shared pointer, so a
    // test that sent one before this point would get no row.
    void SetUp() override
    {
        makeBridge();
        Workspace::setShared(&workspace);
        PrlFileTransfers::setShared(&controller);
    }
    // The workspace and the controller are members and die with the fixture, so the shared
    // pointers to them are cleared here, in the reverse order of SetUp, before a later test could
    // follow them.
    void TearDown() override
    {
        PrlFileTransfers::setShared(nullptr);
        Workspace::setShared(nullptr);
    }
    // Null as long as no transfer has loaded the window, which is why code that waits for a first
    // row checks it before use.
    PrlFileTransferProgressView* list() const { return controller.transferProgressView(); }
    // Reads the label as drawn, so a byte count held back by the throttle does not show here.
    // Tests that want the current value whatever the clock says ask the controller as data source
    // instead.
    QString description(int row) const { return subview<QLabel>(list(), row, "description")->text(); }
    QString count() const { return controller.fileTransferCountView()->text(); }
    // The session is fixed to "s1", and the default size of 100 makes a byte count equal to its
    // percentage: 30 bytes in gives a bar value of 30.
    void receive(unsigned int id, QString const& path, unsigned int size = 100) { bridge->onReceiveFTFile(id, "s1", path, size); }
    // The last argument is passed as 0, yet rows go on saying "of 100 bytes": the total shown is
    // the size given when the transfer began, not one from the report.
    void report(unsigned int id, int code, unsigned int bytes = 0) { bridge->onFileTransfer(id, "s1", code, bytes, 0); }

    RecordingWorkspace workspace;
    PrlFileTransferController controller;
};

// The same with the platform clock in the test's hands.
class FileTransferWindowTest : public FileTransferWindowFixture {
protected:
    // The redraw throttle is measured on this clock, so time stands still in these tests until
    // advance() is called. The fixtures built straight on FileTransferWindowFixture do without it.
    appframe::test::ManualClock clock;
};

TEST_F(FileTransferWindowTest, ANewTransferOpensTheWindowAndCountsItsRow)
{
    // The window is loaded by the first transfer and not by making the controller, so a user who
    // moves no files sees none.
    EXPECT_FALSE(controller.isWindowLoaded());
    receive(1, "/in/a.bin");
    ASSERT_TRUE(controller.isWindowLoaded());
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(count(), "1 Transfer");
    EXPECT_EQ(subview<QLabel>(list(), 0, "title")->text(), "a.bin");
    EXPECT_EQ(description(0), "Connecting");
    // The icon is asked for by the file name's extension alone, without its dot and without the
    // path.
    EXPECT_EQ(workspace.requests.value(0), (RecordingWorkspace::Request{"iconForFileType", "bin"}));

    // Hidden and not destroyed: the transfers that follow have to bring the same window back.
    controller.window()->hide();
    // Ids 2 to 12 add eleven rows to the first one. Twelve rows of 40 make a list 480 high, more
    // than the scroll view shows, so the scroll bar gets a range to check.
    for (unsigned int id = 2; id <= 12; ++id)
        receive(id, QStringLiteral("/in/%1.bin").arg(id));
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(count(), "12 Transfers");
    QScrollBar* const scroll = controller.scrollView()->verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum()) << "the new row is in view";
    EXPECT_EQ(list()->height(), 12 * 40);
    EXPECT_EQ(list()->width(), controller.scrollView()->viewport()->width());

    // Removing the rows lays out the list at once, but the count line is written by the refresh,
    // so the two disagree until reloadProgress runs.
    controller.removeAllTransfers();
    EXPECT_EQ(list()->height(), 0);
    EXPECT_EQ(count(), "12 Transfers") << "until the next refresh";
    controller.reloadProgress(nullptr);
    EXPECT_EQ(count(), "0 Transfers");
}

TEST_F(FileTransferWindowTest, ByteCountsRedrawAtMostEveryTenthOfASecondAndStatusesAtOnce)
{
    receive(1, "/in/a.bin");
    report(1, 2);  // the status is drawn before its byte count
    // Moves past the tenth of a second since the status was drawn; without it the 10 bytes below
    // would be held back as well.
    clock.advance(200ms);
    report(1, 2, 10);
    EXPECT_EQ(description(0), "10 bytes of 100 bytes");
    clock.advance(50ms);
    report(1, 2, 20);
    EXPECT_EQ(description(0), "10 bytes of 100 bytes") << "50 ms after the last refresh";
    // Now 25 bytes at the same instant. A report with status 2 again counts as a byte update, not
    // as a status change, so the throttle still applies.
    report(1, 2, 25);
    EXPECT_EQ(description(0), "10 bytes of 100 bytes") << "the same status redraws nothing";
    // The clock is now at 310 ms, 110 ms after the last redraw at 200 ms. The reports held back at
    // 250 ms did not restart the interval; had they done so, only 60 ms would have passed and the
    // 30 bytes would stay undrawn.
    clock.advance(60ms);
    report(1, 2, 30);
    EXPECT_EQ(description(0), "30 bytes of 100 bytes");
    EXPECT_EQ(subview<QProgressBar>(list(), 0, "progress")->value(), 30);
    // No time has passed since the redraw just above, so what shows "Complete" is the change from
    // status 2 to 5 alone.
    report(1, 5);
    EXPECT_EQ(description(0), "Complete") << "a status is drawn at once";
}

TEST_F(FileTransferWindowTest, ErrorAndCancelledAreFinalCompleteIsNot)
{
    // The codes are reported in order on one row, and the text is what stands after the last. In
    // {3, 5} the cancel holds against a later complete, while in {5, 3} the complete gives way to
    // the cancel. {4, 0, 2} stays "Error" through two further reports, and {5, -1} shows that even
    // an unknown code replaces "Complete".
    struct Case {
        std::vector<int> codes;
        char const* shown;
    };
    // Ids are counted from 1 without gaps, so the row of a transfer is its id less one. The loop
    // relies on that for its row numbers.
    unsigned int id = 0;
    for (Case const& c : {Case{{3, 5}, "Canceled"}, Case{{5, 3}, "Canceled"}, Case{{4, 0, 2}, "Error"}, Case{{9}, "Status Unknown"},
                          Case{{5, -1}, "Status Unknown"}, Case{{0}, "Connected"}}) {
        ++id;
        receive(id, QStringLiteral("/in/%1.bin").arg(id));
        // The clock is not moved between the codes; the label still follows because a changed
        // status is drawn at once.
        for (int const code : c.codes)
            report(id, code, 50);
        EXPECT_EQ(description(int(id) - 1), c.shown) << c.codes.front();
    }
    report(77, 5);  // an unknown transfer: dropped
    // The report for id 77 must not have made a row: there are as many tasks as ids handed out.
    EXPECT_EQ(controller.tasks().size(), qsizetype(id));
}

// Stop asks for the row's session and claims a cancel only when the peer was told.
TEST_F(FileTransferWindowTest, StopShowsWhatTheCancelCameTo)
{
    using Cancel = PrlServiceRequests::TransferCancel;
    // The outcome is what the service answers when asked to cancel. With the row at 2, Sent gives
    // "Canceled" and Refused gives "Error"; NothingLeft leaves a finished row at "Complete". A row
    // already at 3 or 4 keeps its text and the service is not asked, so the outcome set for it
    // plays no part.
    struct Case {
        Cancel outcome;
        int code;  // the row's last report
        char const* shown;
        bool asked;
    };
    unsigned int id = 0;
    for (Case const& c : {Case{Cancel::Sent, 2, "Canceled", true}, Case{Cancel::NothingLeft, 5, "Complete", true},
                          Case{Cancel::Refused, 2, "Error", true}, Case{Cancel::Sent, 3, "Canceled", false},
                          Case{Cancel::Sent, 4, "Error", false}}) {
        ++id;
        receive(id, QStringLiteral("/in/%1.bin").arg(id));
        report(id, c.code, 50);
        service.cancelOutcome = c.outcome;
        // Emptied just before the Stop, so the comparison below sees the requests of this row and
        // none from the rows before it.
        service.requests.clear();
        // Calls what the list calls when the button of a running row is pressed, with the row
        // number in place of a click.
        controller.userRequestedCancelForTaskAtRow(*list(), int(id) - 1);
        EXPECT_EQ(description(int(id) - 1), c.shown) << id;
        EXPECT_EQ(service.requests, c.asked ? QStringList{"cancel s1"} : QStringList()) << id << ": an aborted row asks nothing";
    }
    // The bridge signed out tells nobody, and says so; so does a missing bridge.
    PrlServiceRequests* const signedOut = bridge.get();
    // The cast gives both entries of the braced list one type; a bare nullptr beside a pointer
    // would leave the loop with no list type to deduce.
    for (PrlServiceRequests* const requests : {signedOut, static_cast<PrlServiceRequests*>(nullptr)}) {
        PrlServiceRequests::setShared(requests);
        ++id;
        receive(id, QStringLiteral("/in/%1.bin").arg(id));
        // Nobody takes the cancel in either pass, so the row must read "Error": "Canceled" would
        // claim that the peer was told.
        controller.userRequestedCancelForTaskAtRow(*list(), int(id) - 1);
        EXPECT_EQ(description(int(id) - 1), "Error") << (requests ? "signed out" : "no bridge");
    }
    // The last pass left the shared pointer null, so the fixture's recording service is put back.
    PrlServiceRequests::setShared(&service);
}

TEST_F(FileTransferWindowTest, RowsShowABarAndButtonByState)
{
    ScratchFolder folder;
    receive(1, "/in/running.bin");
    receive(2, "/in/done.bin");
    // With a size of 0 there is no percentage to work out. The bar then gets a maximum of 0, which
    // Qt draws as a busy indicator.
    receive(3, "/in/empty.bin", 0);
    bridge->onSendFTFile(4, "s1", folder.path());  // a folder is no file to send
    report(1, 2, 40);
    report(2, 5);
    struct Case {
        int row;
        bool bar, button;
        int maximum;
    };
    // Row 0 runs and has both bar and button. Row 1 is complete and keeps its button, now for
    // revealing the file, but loses the bar. Row 2 has the busy bar. Row 3 failed at the start and
    // shows neither; its size is 0 too, but as it has ended, its bar keeps the maximum of 100.
    for (Case const& c : {Case{0, true, true, 100}, Case{1, false, true, 100}, Case{2, true, true, 0}, Case{3, false, false, 100}}) {
        EXPECT_EQ(subview<QProgressBar>(list(), c.row, "progress")->isVisible(), c.bar) << c.row;
        EXPECT_EQ(subview<QProgressBar>(list(), c.row, "progress")->maximum(), c.maximum) << c.row;
        EXPECT_EQ(subview<QToolButton>(list(), c.row, "button")->isVisible(), c.button) << c.row;
    }
    EXPECT_EQ(description(3), "Error");
    EXPECT_EQ(controller.tasks()[3]->fileSize(), 0);

    // The rows asked the workspace for their icons when they were made; those requests are dropped
    // so that the click's own stands alone.
    workspace.requests.clear();
    QTest::mouseClick(subview<QToolButton>(list(), 1, "button"), Qt::LeftButton);
    EXPECT_EQ(workspace.requests, (QList<RecordingWorkspace::Request>{{"showInFileManager", "/in/done.bin"}}));
}

TEST_F(FileTransferWindowTest, ClearingKeepsItemsRegisteredAndAnOfferedFileResumesItsItem)
{
    receive(1, "/in/done.bin");
    receive(2, "/in/stopped.bin");
    receive(3, "/in/running.bin");
    report(1, 5);
    report(2, 3);
    report(3, 2, 10);
    // Takes out the complete row and the cancelled one and leaves the running one, which moves up
    // to row 0. The controller still finds the removed items by id and session, so late reports
    // have somewhere to go.
    controller.clearCompletedTransfers();
    ASSERT_EQ(controller.tasks().size(), 1);
    EXPECT_EQ(subview<QLabel>(list(), 0, "title")->text(), "running.bin");
    EXPECT_EQ(count(), "1 Transfer");
    EXPECT_NE(controller.transferItemForFtID(1, "s1"), nullptr);
    report(2, 5);  // still found, still final
    EXPECT_EQ(controller.transferItemForFtID(2, "s1")->statusDisplayString(), "Canceled");

    // Offered again with no byte moved: the earlier item takes the new id, no row is added.
    PrlFileTransferItem* const stopped = controller.transferItemForFtID(2, "s1");
    // Same path as item 2, which stopped with 0 bytes moved. That item is moved from the key of id
    // 2 to that of id 9, so the old id finds nothing afterwards.
    receive(9, "/in/stopped.bin");
    EXPECT_EQ(controller.transferItemForFtID(9, "s1"), stopped);
    EXPECT_EQ(controller.transferItemForFtID(2, "s1"), nullptr);
    // The item had been cleared from the list, and taking a new id does not put it back: the
    // running row is still the only one.
    EXPECT_EQ(controller.tasks().size(), 1);
    // Only the key changes. The status from the earlier attempt stays until a report for the new
    // id replaces it.
    EXPECT_EQ(stopped->statusDisplayString(), "Canceled");
    receive(10, "/in/running.bin");  // 10 bytes in: a new item
    // Path and session match the running row here, but that item already has bytes, so reusing it
    // would mix two transfers in one row.
    EXPECT_EQ(controller.tasks().size(), 2);
}

TEST_F(FileTransferWindowTest, KeysWriteTheIdAsSigned32BitText)
{
    EXPECT_EQ(PrlFileTransferController::keyForFTSession("s1", 7), "s1:7");
    // 2147483648 is 2 to the 31st, one past the largest signed 32-bit value, so it wraps to the
    // smallest one. The highest unsigned id, 4294967295, becomes -1 in the same way.
    EXPECT_EQ(PrlFileTransferController::keyForFTSession("s1", 2147483648u), "s1:-2147483648");
    EXPECT_EQ(PrlFileTransferController::keyForFTSession("s1", 4294967295u), "s1:-1");
    // The start and the report have to build the same key from a high id. If one of them wrote it
    // unsigned, the report would find no item and the row would stay at "Connecting".
    receive(4294967295u, "/in/a.bin");
    report(4294967295u, 5);
    EXPECT_EQ(description(0), "Complete");
}

TEST_F(FileTransferWindowTest, FilesPastTwoGibibytesShowTheirTrueSizeAndProgress)
{
    // 3u << 30 is 3221225472 bytes: it fits an unsigned int but is past the signed limit of
    // 2147483647, so a signed int anywhere on the way would turn the size negative.
    receive(1, "/in/big.iso", 3u << 30);
    report(1, 2);
    clock.advance(200ms);
    // 3u << 29 is 1610612736 bytes, half of the size, hence 1.5GB of 3.0GB and a bar at 50. One GB
    // counts as 2 to the 30th bytes here.
    report(1, 2, 3u << 29);
    EXPECT_EQ(description(0), "1.5GB of 3.0GB");
    EXPECT_EQ(subview<QProgressBar>(list(), 0, "progress")->value(), 50);

    ScratchFolder folder;
    QFile sparse(folder.path("film.mkv"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // Sets the length without writing the data; a file system that supports holes stores next to
    // nothing for the 5 GiB.
    ASSERT_TRUE(sparse.resize(std::int64_t(5) << 30));
    sparse.close();
    // The callback for a sent file carries no size, so the item has to read it from the file on
    // disk. 5 GiB would not fit the 32-bit size that the receiving callback takes.
    bridge->onSendFTFile(2, "s1", sparse.fileName());
    PrlFileTransferItem* const sent = controller.transferItemForFtID(2, "s1");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->fileSize(), std::int64_t(5) << 30);
    EXPECT_EQ(sent->statusDisplayString(), "Waiting For User");
    // Status and bytes are set on the item itself because the bridge's callback takes an unsigned
    // int: 4 GiB is 4294967296, one more than that can hold.
    sent->setTransferStatus(PrlFileTransferItem::StatusSending);
    sent->setBytesTransferred(std::int64_t(4) << 30);
    EXPECT_EQ(sent->statusDisplayString(), "4.0GB of 5.0GB");
    EXPECT_FLOAT_EQ(sent->percentTransferred(), 80.0f);
}

// Offers made and received in alice's conversation with bob, through the window's own records.
class FileTransferOffersTest : public FileTransferWindowFixture {
protected:
    // The base comes first, since it makes the bridge and installs the controller that records the
    // offers. The conversation then needs both its identity and its participant, from which the
    // rows and lines take "to bob" and "from bob".
    void SetUp() override
    {
        FileTransferWindowFixture::SetUp();
        PrlDiscussionRequests::setShared(&requests);
        conversation->setIdentity(alice);
        conversation->setParticipants({bob});
    }
    // The fake requests object is a member of this class, so the shared pointer to it is cleared
    // before the base takes down the rest.
    void TearDown() override
    {
        PrlDiscussionRequests::setShared(nullptr);
        FileTransferWindowFixture::TearDown();
    }
    // An offer of a.txt from bob, and one of a file to bob; each its session.
    QString offerFromBob(QString const& session)
    {
        // One file named a.txt of 10 bytes. The invitation alone adds no row to the window; a row
        // comes when the file starts or the offer ends.
        conversation->addFTInvitation(session, {{"a.txt", 10}});
        return session;
    }
    // A real file is written first because the conversation is given a path. A failed step is
    // reported with EXPECT, as the ASSERT macros cannot be used in a function that returns a
    // value.
    QString offerToBob(QString const& session)
    {
        QFile file(folder.path("b.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("bytes") == 5);
        file.close();
        // Has to be set before sendFiles: it is the session id that the fake hands out for the
        // offer, and the tests use it to tie rows and lines to that offer.
        requests.nextSession = session;
        EXPECT_TRUE(conversation->sendFiles({file.fileName()}));
        return session;
    }
    // A button of the session's notifier in the transcript, as the user presses it.
    appframe::Sender notifierOf(QString const& session)
    {
        // The notifier is looked up by the session it acts on. The result is null when there is
        // none, and it is a plain pointer that does not keep the notifier alive.
        QList<PrlNotifierPtr> const found = conversation->notifierManager().notifiersWithActionObject(session);
        return found.isEmpty() ? nullptr : found.first().get();
    }
    // The transcript's file-transfer lines.
    QStringList lines() const
    {
        // The history holds entries of several kinds. Those that are notifiers of the
        // file-transfer family count here, by title and in transcript order, so other lines cannot
        // upset a comparison.
        QStringList shown;
        for (PrlHistoryEntry const& entry : conversation->history())
            if (auto const notifier = std::dynamic_pointer_cast<PrlNotifier>(entry); notifier && notifier->family() == kPrlNotifierFileTransfer)
                shown << notifier->title();
        return shown;
    }
    // The last row's status line as the window is given it (its drawing of byte counts is thinned).
    QString lastRow() { return controller.fileTransferProgressView(*list(), "description", int(controller.tasks().size()) - 1).toString(); }

    FakeDiscussionRequests requests;
    // Taken from the base fixture's registry, which exists before the members of this class are
    // made. The same user then stands behind the name in rows and lines.
    PrlUserPtr bob = registry.userWithID("bob", 0);
    std::shared_ptr<PrlConversation> conversation = std::make_shared<PrlConversation>();
    ScratchFolder folder;
};

TEST_F(FileTransferOffersTest, RowsSayWhichWayTheFileWent)
{
    // The offer comes before the bridge's callback. The row finds its direction and the peer's
    // name through the session of a known offer; sessions without one, such as "s1" in the tests
    // above, show the bare status.
    QString const sent = offerToBob("out");
    bridge->onSendFTFile(3, sent, folder.path("b.txt"));
    EXPECT_EQ(lastRow(), "Sent to bob: Waiting For User");
    QString const received = offerFromBob("in");
    bridge->onReceiveFTFile(4, received, "/in/a.txt", 10);
    // Status 2 with 5 of 10 bytes. The text is read through lastRow(), because the label might
    // still be waiting for its next redraw.
    bridge->onFileTransfer(4, received, 2, 5, 10);
    EXPECT_EQ(lastRow(), "Received from bob: 5 bytes of 10 bytes");
}

TEST_F(FileTransferOffersTest, ADeclinedOrCancelledTransferLeavesARowAndALineThatSaySo)
{
    using EndedBy = PrlFileTransfers::EndedBy;
    // The offer is made inside act and not beforehand, so the row and line counts taken just
    // before it cover everything the case adds.
    struct Case {
        char const* what;
        std::function<void()> act;
        QString row;
        QString line;  // what this side did; the peer's lines are the bridge's
    };
    // An offer ended without a transfer gets its one row from the ending. The code passed to
    // offerEnded picks the text, 9 giving "Declined" and 7 giving "Canceled". Accepting with no
    // folder to put the files in counts as declining, with the same row and line as an open
    // refusal.
    Case const cases[] = {
        {"bob's offer declined here",
         [this] { conversation->declineFileTransfer(notifierOf(offerFromBob("d1"))); },
         "Received from bob: Declined", "You have declined the file transfer from bob."},
        {"bob's offer taken into no folder",
         [this] { conversation->acceptFileTransfer(notifierOf(offerFromBob("d2"))); },
         "Received from bob: Declined", "You have declined the file transfer from bob."},
        {"the offer to bob cancelled here",
         [this] { conversation->cancelFileTransfer(notifierOf(offerToBob("c1"))); },
         "Sent to bob: Canceled", "You have cancelled the file transfer to bob."},
        {"the offer to bob declined by bob",
         [this] { controller.offerEnded(offerToBob("d3"), 9, EndedBy::Peer); },
         "Sent to bob: Declined", {}},
        {"bob's offer withdrawn by bob",
         [this] { controller.offerEnded(offerFromBob("c2"), 7, EndedBy::Peer); },
         "Received from bob: Canceled", {}},
        {"bob's file stopped here as it comes in",
         [this] {
             // This offer is already under way when it is stopped: the row comes from the bridge's
             // callback at 4 of 10 bytes. Stopping changes that row and adds the transcript line,
             // but must not add a second row for the ended offer.
             QString const session = offerFromBob("c3");
             bridge->onReceiveFTFile(7, session, "/in/a.txt", 10);
             bridge->onFileTransfer(7, session, 2, 4, 10);
             service.cancelOutcome = PrlServiceRequests::TransferCancel::Sent;
             controller.userRequestedCancelForTaskAtRow(*list(), int(controller.tasks().size()) - 1);
         },
         "Received from bob: Canceled", "You have cancelled the file transfer from bob."},
    };
    for (Case const& c : cases) {
        // Both counts are taken anew in each pass, because rows and lines of the earlier cases
        // stay in the window and the transcript.
        QStringList const before = lines();
        qsizetype const rows = controller.tasks().size();
        c.act();
        // An ASSERT, since lastRow() looks at the row numbered one less than the task count and
        // needs that row to be this case's own.
        ASSERT_EQ(controller.tasks().size(), rows + 1) << c.what << ": one row";
        EXPECT_EQ(lastRow(), c.row) << c.what;
        // An empty line in the table means that the transcript must be unchanged: the controller
        // writes nothing for what the peer did.
        EXPECT_EQ(lines(), c.line.isEmpty() ? before : before + QStringList{c.line}) << c.what;
        // Told again, the ended offer adds nothing.
        controller.offerEnded(controller.tasks().last()->ftSession(), 7, EndedBy::Peer);
        EXPECT_EQ(controller.tasks().size(), rows + 1) << c.what;
    }
}

// An offer whose every file arrived leaves a line as well, once, whichever way the files went.
TEST_F(FileTransferOffersTest, ACompletedTransferLeavesALineThatSaysSo)
{
    // The offer is a function, run in the loop, so that each session begins after the cases before
    // it have finished. The files are the paths the bridge reports for it, in order.
    struct Case {
        char const* what;
        std::function<QString()> offer;
        bool sending;
        QStringList files;
        QString line;
    };
    Case const cases[] = {
        {"bob's file", [this] { return offerFromBob("r1"); }, false, {"/in/a.txt"}, "The file transfer from bob is complete."},
        {"bob's two files",
         [this] {
             // Two files under one session. The first one's completion must leave the transcript
             // alone, and the second one's brings the single line.
             conversation->addFTInvitation("r2", {{"a.txt", 10}, {"b.txt", 10}});
             return QStringLiteral("r2");
         },
         false, {"/in/a.txt", "/in/b.txt"}, "The file transfer from bob is complete."},
        {"the file to bob", [this] { return offerToBob("s1"); }, true, {folder.path("b.txt")}, "The file transfer to bob is complete."},
    };
    // Raised before each use, so the files get 21, 22 and so on. Reusing an id with the same
    // session would lead to an item that already exists.
    unsigned int id = 20;
    for (Case const& c : cases) {
        QString const session = c.offer();
        // Taken after the offer is made, so a line that the offer itself may leave is not counted
        // as the line for completion.
        QStringList const before = lines();
        for (QString const& path : c.files) {
            if (c.sending)
                bridge->onSendFTFile(++id, session, path);
            else
                bridge->onReceiveFTFile(++id, session, path, 10);
            // Checked with the file started but not complete. For the second file of the pair this
            // comes after the first one's completion, and so shows that one finished file out of
            // two writes nothing.
            EXPECT_EQ(lines(), before) << c.what << ": a line before every file is complete";
            bridge->onFileTransfer(id, session, 5, 10, 10);
        }
        EXPECT_EQ(lastRow(), c.sending ? "Sent to bob: Complete" : "Received from bob: Complete") << c.what;
        EXPECT_EQ(lines(), before + QStringList{c.line}) << c.what;
        // The last file's completion is reported a second time and then the offer's end. Neither
        // may repeat the line.
        bridge->onFileTransfer(id, session, 5, 10, 10);
        controller.offerEnded(session, 7, PrlFileTransfers::EndedBy::Peer);
        EXPECT_EQ(lines(), before + QStringList{c.line}) << c.what << ": said more than once";
    }
}

using FileTransferDiscussionTest = DiscussionFixture;

TEST_F(FileTransferDiscussionTest, TheSessionsOfferNamesItsDiscussion)
{
    // carol's discussion is added first and has an offer of its own. A lookup that took the first
    // discussion, or any discussion with an offer, would give the wrong one for "ft7".
    std::shared_ptr<PrlConversation> const other = conversationWith(user("carol"));
    std::shared_ptr<PrlConversation> const offering = conversationWith(user("bob"));
    registryOfDiscussions.addDiscussion(other);
    registryOfDiscussions.addDiscussion(offering);
    other->addFTInvitation("ft1", {{"notes.txt", 10}});
    offering->addFTInvitation("ft7", {{"a.txt", 10}});
    PrlFileTransferController controller;
    EXPECT_EQ(controller.discussionForSessionID("ft7"), offering.get());
    EXPECT_EQ(controller.discussionForSessionID("ft1"), other.get());
    // A session that no discussion has offered gives null, so callers have to check.
    EXPECT_EQ(controller.discussionForSessionID("ft9"), nullptr);
}

// ---- the list on its own

struct Task {
    // A percentage from 0 to 100. A negative value means the progress is unknown, and the row then
    // shows a busy bar.
    double progress;
    // Kept apart from progress on purpose: a task at 100 that is not complete is still running and
    // can be cancelled.
    bool complete, aborted;
    QString title;
};

// The list asks for values by row and by a text key, and tells the source of clicks. This one
// answers from a plain list that the test edits, and writes clicks down as text such as "cancel
// 0". After an edit the test has to call reloadData or reloadProgress for the list to look again.
struct TaskSource : PrlFileTransferProgressViewDataSource {
    QList<Task> tasks;
    QString description = QStringLiteral("status");
    QStringList requests;
    int numberOfTasksForFileTransferProgressView(PrlFileTransferProgressView&) override { return int(tasks.size()); }
    QVariant fileTransferProgressView(PrlFileTransferProgressView&, QString const& ident, int row) override
    {
        // There is no range check, so the list has to stay within the number of tasks it was told.
        Task const& task = tasks[row];
        if (ident == "progress")
            return task.progress;
        if (ident == "complete")
            return task.complete;
        if (ident == "aborted")
            return task.aborted;
        if (ident == "title")
            return task.title;
        // The description is one text shared by the rows. A key not handled here gives an invalid
        // QVariant, which the list has to cope with.
        return ident == "description" ? QVariant(description) : QVariant();
    }
    void userRequestedCancelForTaskAtRow(PrlFileTransferProgressView&, int row) override { requests << QStringLiteral("cancel %1").arg(row); }
    void userRequestedRevealForTaskAtRow(PrlFileTransferProgressView&, int row) override { requests << QStringLiteral("reveal %1").arg(row); }
    void userRequestedOpenForTaskAtRow(PrlFileTransferProgressView&, int row) override { requests << QStringLiteral("open %1").arg(row); }
};

// What bob's file-transfer module reports: the offers' session ids and the finished and cancelled
// sessions.
struct TransferLog : KALOFileTransferObserver {
    QStringList offers, completed, cancelled;
    void onReceiveFTInvitation(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>,
                               FileSizes const&, NyxSharedPtr<NyxString const>) override
    {
        // Session ids are kept as QString, so the tests can compare them directly with the id that
        // alice's bridge returned.
        offers.push_back(NyxAdditions::stringWithNyxString(session));
    }
    void onFTStateChange(NyxSharedPtr<NyxString>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, OrvFTSessionState) override {}
    void onFTReceiveFile(NyxSharedPtr<NyxString>, unsigned int, NyxSharedPtr<NyxString>, unsigned int) override {}
    void onFTSendFile(NyxSharedPtr<NyxString>, unsigned int, NyxSharedPtr<NyxString>) override {}
    void onFileTransferProgressUpdate(NyxSharedPtr<NyxString> session, unsigned int, int status, unsigned int, unsigned int) override
    {
        // The same codes as in the rows: 5 is complete and 3 is cancelled. Reports with other
        // codes, such as those for running byte counts, are passed over. Reports come per file, so
        // a session with several files could be entered more than once.
        if (status == 5)
            completed.push_back(NyxAdditions::stringWithNyxString(session));
        if (status == 3)
            cancelled.push_back(NyxAdditions::stringWithNyxString(session));
    }
};

// alice in the program, with its window, and bob as a plain client, both signed in to the
// loopback service, moving files through its file relay.
class FileTransferTwoClientsTest : public FileTransferWindowFixture {
protected:
    // The order matters: relay preferences before the session that reads them, alice's sign-in
    // before bob's, and the observer and module in place before bob signs in, so that he misses no
    // offer.
    void SetUp() override
    {
        file_relay_test::RelayServer& files = file_relay_test::RelayServer::shared();
        // The relay gives its reason when it cannot run here. GTEST_SKIP returns from SetUp and
        // keeps the test body from running, but TearDown still runs.
        if (!files.skipReason.empty())
            GTEST_SKIP() << files.skipReason;
        prefs.setFileSharingRelayServer(QString::fromStdString(files.host()));
        prefs.setFileSharingPorts({0});
        FileTransferWindowFixture::SetUp();  // the session, which reads the preferences as it is made
        account.setCurrentUser(alice);
        ASSERT_TRUE(bridge->logonUser(alice) && appframe::test::pumpUntil([&] { return tokenStep->has("login"); }));
        bob = std::make_unique<kalo_test::KaloTestClient>("bob", server.port());
        bob->configuration->setFileSharingPorts({0});
        bob->configuration->setFileSharingRelayServer(NyxString::make(files.host().c_str()));
        // The observer is handed over as a weak pointer, so the fixture's bobLog has to hold it
        // for as long as reports are wanted.
        bobFiles->addObserver(NyxWeakPtr<KALOFileTransferObserver>(bobLog.get()));
        bob->service->registerModule(bobFiles);
        bob->signIn();
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return bob->signedIn(); }));
        PrlServiceRequests::setShared(bridge.get());  // where the window's Stop goes
    }
    // Also runs after a skipped or failed SetUp, so it relies on nothing made there. The shared
    // requests go back to the recording service before the base takes the bridge down, and this
    // fixture's reference to bob's module is dropped first as well.
    void TearDown() override
    {
        PrlServiceRequests::setShared(&service);
        bobFiles.reset();
        FileTransferWindowFixture::TearDown();
    }
    QString written(QString const& name, QByteArray const& content)
    {
        // Compares the count written with the content's size, so a short write fails here and not
        // later as a puzzling difference in the received file.
        QFile file(folder.path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        return file.fileName();
    }
    // Waits for the window's row of that file name to show the status text.
    bool rowReads(QString const& name, QString const& status)
    {
        // Runs the event loop until the condition holds and gives false if 30 s pass first. The
        // longer limit leaves room for whole files to travel through the relay.
        return appframe::test::pumpUntil(
            [&] {
                // The list is null until the first transfer opens the window, and row() gives null
                // past the last row, which ends the search. Rows are matched by title, so the
                // tests use distinct file names.
                for (int row = 0; list() && list()->row(row); ++row)
                    if (subview<QLabel>(list(), row, "title")->text() == name && description(row) == status)
                        return true;
                return false;
            },
            30s);
    }
    bool rowCompletes(QString const& name) { return rowReads(name, QStringLiteral("Complete")); }
    QString large(QString const& name)
    {
        QString const path = folder.path(name);
        // 64 MiB in a plain build and 4 MiB in a sanitized one, where the copying is slower.
        file_relay_test::writeLarge(path.toStdString(), parlane_test::plain_or_sanitized(64LL << 20, 4LL << 20));
        return path;
    }
    QString bobsState(QString const& session) const
    {
        // Reads the state out of the module's text report: from "ID: ", the session and a newline
        // on to the next "State: ", then what follows up to the end of that line. The 7 is the
        // length of "State: ". With the newline in the search, a session id that merely begins
        // another one does not match. An unknown session gives an empty string, which equals no
        // state.
        QString const info = NyxAdditions::stringWithNyxString(bobFiles->ftInfo());
        qsizetype const at = info.indexOf("ID: " + session + "\n");
        qsizetype const state = at < 0 ? -1 : info.indexOf("State: ", at);
        return state < 0 ? QString() : info.mid(state + 7, info.indexOf(u'\n', state) - state - 7);
    }
    // bob's offer of the file, answered by alice into her folder once her module holds it.
    QString offeredByBob(QString const& path)
    {
        NyxSharedPtr<NyxString> const offer = bobFiles->sendFileTransferInvitation(
            bob->identity, alice->KALOIdentity(), {NyxString::make(path.toUtf8().constData())}, nullptr);
        // A failed offer becomes an empty string. As contains() finds an empty string in any text,
        // the wait below then ends at once, and the caller's check for an empty session reports
        // the failure.
        QString const offered = offer ? NyxAdditions::stringWithNyxString(offer) : QString();
        QDir().mkpath(folder.path("alice"));
        // The invitation goes on to a conversation, which this test does not have.
        EXPECT_TRUE(appframe::test::pumpUntil(
            [&] { return NyxAdditions::stringWithNyxString(bridge->modules()->fileTransfer()->ftInfo()).contains(offered); }));
        // Can be sent only once alice's module holds the session, hence the wait before it: an
        // answer to a session not yet known would have nothing to accept.
        bridge->sendFTInvitationResponse(true, folder.path("alice"), {}, offered);
        return offered;
    }
    void stop(int row) { controller.userRequestedCancelForTaskAtRow(*list(), row); }

    ScratchFolder folder;
    NyxSharedPtr<KALOFileTransferModule> bobFiles{new KALOFileTransferModule};
    NyxSharedPtr<TransferLog> bobLog{new TransferLog};
};

TEST_F(FileTransferTwoClientsTest, AFileSentAndAFileReceivedBothEndComplete)
{
    PrlUserPtr const bobUser = registry.userWithID("bob", 0);
    QByteArray const outgoing(200 * 1024, 'a');
    QString const session = bridge->sendFTInvitationToUser(bobUser, alice, {written("to-bob.bin", outgoing)});
    ASSERT_FALSE(session.isEmpty());
    // The offer travels through the service, so bob sees it some time after alice's call returns.
    // Both sides use the same session id.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !bobLog->offers.empty(); }));
    EXPECT_EQ(bobLog->offers.front(), session);
    QDir().mkpath(folder.path("bob"));
    bobFiles->sendFileTransferInvitationReply(NyxAdditions::NyxString(bobLog->offers.front()), FTSession_Accepted,
                                              NyxString::make(folder.path("bob").toUtf8().constData()), nullptr);
    // alice's upload and bob's download finish separately, as the relay stands between them, so
    // each side is awaited before the file is read.
    EXPECT_TRUE(rowCompletes("to-bob.bin")) << "alice's window";
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return !bobLog->completed.empty(); }));
    QFile received(folder.path("bob/to-bob.bin"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), outgoing);

    QByteArray const incoming(300 * 1024, 'b');
    QString const offered = offeredByBob(written("to-alice.bin", incoming));
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_TRUE(rowCompletes("to-alice.bin")) << "alice's window";
    QFile arrived(folder.path("alice/to-alice.bin"));
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrived.readAll(), incoming);

    // A file that has arrived has nothing left to stop: the row, the file and bob's session stay.
    int const row = int(controller.tasks().size()) - 1;
    // Here the bridge finds nothing left to cancel, the NothingLeft case of the earlier test, but
    // with a real session behind it. A Stop pressed just too late must not turn a received file
    // into a cancelled one.
    stop(row);
    EXPECT_EQ(description(row), "Complete");
    EXPECT_EQ(bobsState(offered), "Accepted");
    EXPECT_TRUE(QFile::exists(folder.path("alice/to-alice.bin")));
}

// The relay keeps every download waiting: an upload goes whole to it, a download gets nothing.
struct HeldDownloads {
    // The relay is shared by the tests of the process, so the setting is undone in the destructor.
    // That also covers a test that an ASSERT leaves early; otherwise later downloads would wait
    // for bytes that do not come.
    HeldDownloads() { file_relay_test::RelayServer::shared().relay.download = kalo_test::KaloFileRelay::Download::Silence; }
    ~HeldDownloads() { file_relay_test::RelayServer::shared().relay.download = kalo_test::KaloFileRelay::Download::Serve; }
};

// alice's upload is whole at the relay, her channel closed, while bob still waits for the bytes:
// Stop on her row ends the session, and bob's download with it.
TEST_F(FileTransferTwoClientsTest, StopOnASentFileCancelsTheReceiversDownload)
{
    // Made before the offer, so the relay is already holding downloads back when bob's begins.
    HeldDownloads const held;
    QString const session = bridge->sendFTInvitationToUser(registry.userWithID("bob", 0), alice, {large("big.bin")});
    ASSERT_FALSE(session.isEmpty());
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !bobLog->offers.empty(); }));
    QDir().mkpath(folder.path("bob"));
    bobFiles->sendFileTransferInvitationReply(NyxAdditions::NyxString(session), FTSession_Accepted,
                                              NyxString::make(folder.path("bob").toUtf8().constData()), nullptr);
    // "Complete" on a sender's row means that the upload has reached the relay, not that bob has
    // the file. The check after it makes sure he is still waiting; without that the Stop would
    // have nothing to cancel.
    ASSERT_TRUE(rowCompletes("big.bin")) << "the upload to the relay";
    ASSERT_TRUE(bobLog->completed.isEmpty());
    stop(0);
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return bobLog->cancelled.contains(session); })) << "bob is told";
    // A complete row does change to "Canceled" when the session could still be stopped, unlike the
    // row of a file that has arrived.
    EXPECT_EQ(description(0), "Canceled");
    EXPECT_EQ(bobsState(session), "Cancelled");
    EXPECT_TRUE(bobLog->completed.isEmpty());
    // Comes before the look into the folder, so that the check sees what is left once the remover
    // has done its work.
    KALOPartFileRemover::finish();
    EXPECT_TRUE(QDir(folder.path("bob")).isEmpty()) << "the partial file goes";
}

// alice's download is still waiting: Stop on her row stops it and bob's session.
TEST_F(FileTransferTwoClientsTest, StopOnAReceivedFileCancelsTheSendersSession)
{
    HeldDownloads const held;
    QString const session = offeredByBob(large("big.bin"));
    ASSERT_FALSE(session.isEmpty());
    // The row appears when alice's download starts. Until then there is no row 0 to stop, and the
    // list itself may still be null.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return list() && list()->row(0); })) << "alice's download starts";
    stop(0);
    EXPECT_EQ(description(0), "Canceled");
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return bobsState(session) == "Cancelled"; })) << "bob is told";
    // Exactly one of the two must hold. Whether bob's upload reached the relay before the Stop
    // depends on timing, so the test accepts either, but not both and not neither.
    EXPECT_NE(bobLog->completed.contains(session), bobLog->cancelled.contains(session))
        << "bob's upload went whole to the relay, or was stopped";
    KALOPartFileRemover::finish();
    EXPECT_TRUE(QDir(folder.path("alice")).isEmpty()) << "the partial file goes";
}

TEST(FileTransferList, LaysOutFortyPointRowsAndSendsClicksByRow)
{
    QWidget window;
    window.resize(400, 300);
    auto* const positioning = new FileTransferActivityMonitorPositioningView(&window);
    auto* const list = new PrlFileTransferProgressView;
    positioning->setDocumentView(list);
    // 6 keeps the document at the left edge; together with resizing, the list takes the full width
    // of the window.
    positioning->setDocumentViewAlignment(6);
    positioning->setResizesDocumentView(true);
    TaskSource source;
    // Four rows of 40 give the height of 160 checked below. Row 1 is complete, row 2 is at 100
    // without being complete, and row 3 has no known progress.
    source.tasks = {{40, false, false, "a"}, {100, true, false, "b"}, {100, false, false, "c"}, {-1, false, false, "d"}};
    list->setDataSource(&source);
    list->reloadData();
    window.show();
    EXPECT_EQ(list->geometry(), QRect(0, 0, 400, 160));
    EXPECT_EQ(positioning->size(), QSize(400, 160));
    EXPECT_EQ(list->row(2)->geometry(), QRect(0, 80, 400, 40));
    struct Frame {
        char const* name;
        QRect frame;
    };
    // Frames inside a row 400 wide and 40 high. The button ends at 364 + 32 = 396, 4 short of the
    // right edge, and the line takes the last point of the height.
    for (Frame const& f : {Frame{"icon", {2, 4, 32, 32}}, Frame{"title", {36, 6, 221, 16}}, Frame{"progress", {260, 12, 100, 20}},
                           Frame{"button", {364, 4, 32, 32}}, Frame{"line", {0, 39, 400, 1}}, Frame{"description", {44, 22, 211, 16}}})
        EXPECT_EQ(list->row(0)->namedSubview(f.name)->geometry(), f.frame) << f.name;
    // The extra 100 in width moves the button from 364 to 464, so it stays 4 from the right edge.
    window.resize(500, 300);
    EXPECT_EQ(list->row(0)->namedSubview("button")->geometry(), QRect(464, 4, 32, 32)) << "the list follows the width";

    EXPECT_TRUE(subview<QProgressBar>(list, 2, "progress")->isVisible()) << "100 but not complete: still running";
    EXPECT_FALSE(subview<QProgressBar>(list, 1, "progress")->isVisible());
    EXPECT_EQ(subview<QProgressBar>(list, 3, "progress")->maximum(), 0) << "negative: indeterminate";
    // The button's meaning follows the complete flag: rows 0 and 2 ask to cancel, row 1 asks to
    // reveal. Row 2 at 100 shows that the percentage does not decide it.
    for (int row : {0, 1, 2})
        QTest::mouseClick(subview<QToolButton>(list, row, "button"), Qt::LeftButton);
    QWidget* const icon = list->row(3)->namedSubview("icon");
    // The single click on the icon must leave no request. The double click after it gives the one
    // "open 3".
    QTest::mouseClick(icon, Qt::LeftButton);
    QTest::mouseDClick(icon, Qt::LeftButton);
    EXPECT_EQ(source.requests, (QStringList{"cancel 0", "reveal 1", "cancel 2", "open 3"}));

    source.tasks.clear();
    list->reloadData();
    EXPECT_EQ(list->height(), 0);
    EXPECT_EQ(positioning->height(), 0);
}

TEST(FileTransferList, UpdatesKeepRowsAndAHiddenButtonStaysHidden)
{
    PrlFileTransferProgressView list;
    list.resize(300, 0);
    TaskSource source;
    source.tasks = {{10, false, true, "first"}};
    list.setDataSource(&source);
    list.reloadData();
    PrlNamedSubviewsView* const row = list.row(0);
    // isHidden() is used because this list is not shown: isVisible() would be false for its
    // subviews whatever the row had decided.
    EXPECT_TRUE(subview<QToolButton>(&list, 0, "button")->isHidden());
    source.tasks[0] = {10, false, false, "second"};
    // Updates the existing rows in place. The row object stays the same and its title is new, but
    // the button hidden for the aborted task is not brought back, although the new task is not
    // aborted.
    list.reloadProgress();
    EXPECT_EQ(list.row(0), row);
    EXPECT_EQ(subview<QLabel>(&list, 0, "title")->text(), "second");
    EXPECT_TRUE(subview<QToolButton>(&list, 0, "button")->isHidden());
    EXPECT_FALSE(subview<QProgressBar>(&list, 0, "progress")->isHidden());
}

TEST(MiddleTruncation, CutsWholeCharactersAroundTheMiddleUntilTheTextFits)
{
    // One unit of width for each UTF-16 code unit, so the widths in the table can be counted by
    // hand and depend on no font.
    auto units = [](QString const& text) { return qreal(text.size()); };
    QString const faces = QString::fromUtf8("😀😁😂😃😄😅😆");
    struct Case {
        char const* what;
        QString text;
        qreal width;
        QString cut;
    };
    // "abcdefghi" at width 8 loses "cdef": 2 + 3 + 3 = 8. At width 2 not even the dots fit, and
    // they are given all the same. Each emoji is two units, so two of them, the dots and one more
    // make 4 + 3 + 2 = 9. An "e" with its accent is also two units and is kept or cut as one: 2 +
    // 3 + 2 = 7.
    for (Case const& c : {Case{"fits", "abcdefg", 7, "abcdefg"}, Case{"odd length", "abcdefghi", 8, "ab...ghi"},
                          Case{"four cut", "abcdefg", 6, "ab...g"}, Case{"nothing fits", "abcdefg", 2, "..."}, Case{"empty", "", 0, ""},
                          Case{"emoji", faces, 9, QString::fromUtf8("😀😁...😆")},
                          Case{"combining marks", QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301e\u0301"), 7, QString::fromUtf8("e\u0301...e\u0301")}}) {
        QString const cut = PrlAdditions::stringByTruncatingInMiddle(c.text, c.width, units);
        EXPECT_EQ(cut, c.cut) << c.what;
        // Fails if a cut fell between the two halves of a surrogate pair, which would leave half
        // an emoji.
        EXPECT_TRUE(cut.isValidUtf16()) << c.what;
    }
}

TEST(MiddleTruncation, NameFieldsFitLongNamesOfAnyScript)
{
    PrlFileTransferTruncatingTextField field;
    field.resize(120, 16);
    QFontMetricsF const metrics(field.font());
    for (QString const& name : {QString(300, QLatin1Char('x')) + ".pdf", QString::fromUtf8("שלום עולם, זה שם ארוך מאוד של קובץ.txt"),
                                QString::fromUtf8("مرحبا بالعالم هذا اسم ملف طويل جدا.zip"), QString::fromUtf8("👩‍👩‍👧‍👦 family photos 🎉🎉🎉🎉🎉🎉.jpg")}) {
        field.setText(name);
        QString const drawn = field.drawnText();
        // The field is 120 wide and the text gets 4 less than that.
        EXPECT_LE(metrics.horizontalAdvance(drawn), 116) << name.toStdString();
        EXPECT_TRUE(drawn.contains("...")) << name.toStdString();
        EXPECT_TRUE(drawn.isValidUtf16()) << name.toStdString();
        // The first character in memory order is kept, also for right-to-left names, where it is
        // drawn on the right.
        EXPECT_EQ(drawn.front(), name.front());
        field.grab();  // draws without trouble
    }
    field.setText("short");
    EXPECT_EQ(field.drawnText(), "short");
}

// In a narrow list a long file name and a long peer's name are cut in their middles: the name's
// start and the status at the end of the line stay in sight.
TEST(MiddleTruncation, ARowKeepsTheStartOfItsNamesAndItsStatusInSight)
{
    PrlFileTransferProgressView list;
    list.resize(320, 0);
    TaskSource source;
    QString const file = QStringLiteral("Quarterly report of the northern region, final version, with every appendix.pdf");
    source.tasks = {{100, true, false, file}};
    // The status comes last in the line, so cutting at the end would lose the very part that says
    // how the transfer went.
    source.description = QStringLiteral("Sent to a friend whose name is much longer than the row is wide: Complete");
    list.setDataSource(&source);
    list.reloadData();
    // Asks for the text as drawn; the cut is made for drawing, to the width the row gives the
    // field.
    QString const title = subview<PrlFileTransferTruncatingTextField>(&list, 0, "title")->drawnText();
    QString const status = subview<PrlFileTransferTruncatingTextField>(&list, 0, "description")->drawnText();
    EXPECT_TRUE(title.startsWith("Quarterly") && title.contains("...")) << title.toStdString();
    EXPECT_TRUE(status.startsWith("Sent to a") && status.endsWith(": Complete") && status.contains("...")) << status.toStdString();
}

TEST(PositioningView, PlacesItsDocumentByTheAlignment)
{
    QWidget superview;
    superview.resize(200, 100);
    superview.show();
    auto* const positioning = new FileTransferActivityMonitorPositioningView(&superview);
    positioning->show();
    auto* const document = new QWidget;
    // An odd width of 51 in a view 200 wide makes the rounding show: the centre is (200 - 51) / 2
    // = 74.5, taken as 74, and the right edge is 200 - 51 = 149.
    document->setGeometry(7, 3, 51, 30);
    positioning->setDocumentViewAlignment(9);
    positioning->setDocumentView(document);
    EXPECT_EQ(document->pos(), QPoint(7, 3)) << "an unknown alignment keeps it in place";
    // The view takes its width from the superview and its height from the document.
    EXPECT_EQ(positioning->size(), QSize(200, 30));
    // The view is as high as the document, so only the horizontal part moves it.
    int const x[] = {74, 74, 0, 149, 0, 74, 0, 149, 149};
    // Alignments 0, 1 and 5 centre the document, 2, 4 and 6 put it at the left, and 3, 7 and 8 at
    // the right. The view is not resized here, so a changed position comes from the alignment
    // alone.
    for (int alignment = 0; alignment < 9; ++alignment) {
        positioning->setDocumentViewAlignment(alignment);
        EXPECT_EQ(document->pos(), QPoint(x[alignment], 0)) << alignment;
    }
    positioning->setDocumentViewAlignment(6);
    positioning->setResizesDocumentView(true);
    // The document is resized directly and the view is not told by the test. It has to notice by
    // itself, grow to the new height of 60 and then stretch the document from 51 back to 200.
    document->resize(51, 60);
    EXPECT_EQ(positioning->size(), QSize(200, 60));
    EXPECT_EQ(document->geometry(), QRect(0, 0, 200, 60)) << "given the view's width";
}

TEST(NamedSubviews, HideShowAndForgetByName)
{
    PrlNamedSubviewsView view;
    auto* const bar = new QWidget;
    view.addSubview(bar, "bar");
    view.show();
    view.hideNamedSubview("bar");
    // Hiding twice must do no harm, and the hidden subview can still be found by its name, so one
    // later show brings it back.
    view.hideNamedSubview("bar");
    EXPECT_EQ(view.namedSubview("bar"), bar);
    EXPECT_FALSE(bar->isVisible());
    view.showNamedSubview("bar");
    EXPECT_TRUE(bar->isVisible());
    // A name that was not added is ignored by both calls, and asking for it afterwards shows that
    // they did not create an entry.
    view.hideNamedSubview("none");
    view.showNamedSubview("none");
    EXPECT_EQ(view.namedSubview("none"), nullptr);
    // The subview is deleted behind the view's back. The name must then give null and not a
    // pointer to the deleted widget.
    delete bar;
    EXPECT_EQ(view.namedSubview("bar"), nullptr);
}

// The Send File panels start in the folder last sent from, the destination panel in the folder
// last chosen or else the download folder; a remembered folder that is gone is passed over for
// the home folder.
TEST(FilePanelFolders, StartInTheLastFolderUsedElseTheDownloadOrHomeFolder)
{
    using Panel = PrlFilePanelFolders::Panel;
    ScratchFolder scratch;
    // The environment belongs to the whole process, so the old values are kept and put back at the
    // end of the test.
    QByteArray const oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", scratch.path("home").toUtf8());
    // On Linux, Qt looks in the configuration folder for a user's own choice of download folder.
    // Moving it along with HOME keeps the account's real setting from deciding the result.
    qputenv("XDG_CONFIG_HOME", scratch.path("home/.config").toUtf8());
    QDir().mkpath(scratch.path("home/sent"));
    QDir().mkpath(scratch.path("home/kept"));
    // The preferences are stored in the scratch folder too, so the remembered folders do not reach
    // the user's own.
    appframe::UserDefaults standard{"net.parlane.Standard", platform::preferences::PreferenceStore(scratch.path("Preferences").toStdString())};
    appframe::Bundle bundle{scratch.path("Resources")};
    PrlPreferences prefs{standard, bundle};
    PrlFilePanelFolders folders(prefs);
    QString const home = scratch.path("home"), downloads = scratch.path("home/Downloads");

    EXPECT_EQ(folders.startFolder(Panel::SendFile), home);
    EXPECT_EQ(folders.startFolder(Panel::Destination), home) << "no download folder yet";
    QDir().mkpath(downloads);
    EXPECT_EQ(folders.startFolder(Panel::Destination), downloads);

    // The Send File panel gives files and the folder of the first is kept, here home/sent although
    // the second file lies in home. The destination panel gives the folder itself, which is kept
    // as it is.
    folders.remember(Panel::SendFile, {scratch.path("home/sent/a.txt"), scratch.path("home/b.txt")});
    folders.remember(Panel::Destination, {scratch.path("home/kept")});
    folders.remember(Panel::Destination, {});  // cancelled: nothing changes
    EXPECT_EQ(folders.startFolder(Panel::SendFile), scratch.path("home/sent")) << "the folder of the first file";
    EXPECT_EQ(folders.startFolder(Panel::Destination), scratch.path("home/kept")) << "the folder chosen itself";

    // The remembered paths are still stored but lead nowhere, so the start folder is checked on
    // disk when it is asked for. The destination falls back to the download folder, which exists
    // by now, and the Send File panel to home.
    QDir(scratch.path("home/sent")).removeRecursively();
    QDir(scratch.path("home/kept")).removeRecursively();
    EXPECT_EQ(folders.startFolder(Panel::SendFile), home);
    EXPECT_EQ(folders.startFolder(Panel::Destination), downloads);
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
