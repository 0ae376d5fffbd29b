// The message archive window offscreen: choosing a user, searching, the chosen discussion's
// transcript in the archive's style, export through the save panel, deletion after asking, and
// archive files opened from outside.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTableWidget>
#include <QTest>
#include <QWebEnginePage>

#include "app/Conversations/Archive/PrlMessageArchiveWindowController.h"
#include "app/Alerts/PrlNotifier.h"
#include "app/Conversations/Model/PrlConference.h"
#include "app/Conversations/Model/PrlDiscussionIndex.h"
#include "app/UI/PrlAlert.h"
#include "app/tests/ArchiveFixture.h"
#include "app/tests/web/WebModuleViews.h"
#include "platform/appframe/testing/AppTesting.h"

using appframe::test::pumpUntil;

namespace {

// Drives the message archive window over three archived discussions, two with anna and one with
// bert, spaced in time so that their order is known. The tests choose a user, enter a search and
// select rows, then read back the table, the transcript page and the dialogs. Page and dialogs
// arrive through the event loop, so transcriptText and sheet pump events until they are there.
// Later tests change what lies beneath the window: discussions kept out of the archive, a
// conference, and an index being rebuilt.
class ArchiveWindowTest : public LoadedArchiveTest {
protected:
    ArchiveWindowTest()
    {
        load();
        archived(anna, {"the harbour at dawn"});
        archived(bert, {"lights of the harbour"}, firstMinute + 600);
        archived(anna, {"nothing else"}, firstMinute + 1200);
        windowController.show();
    }
    // The window is hidden while its controller is still alive; members are destroyed after this
    // body has run.
    ~ArchiveWindowTest() override { windowController.window()->hide(); }

    int rowOf(QString const& name) const
    {
        // The match is on the whole name, and a name that is not listed gives -1, which is no row
        // of the list.
        QList<QListWidgetItem*> const items = windowController.usersList().findItems(name, Qt::MatchExactly);
        return items.isEmpty() ? -1 : windowController.usersList().row(items.first());
    }
    // What the transcript's page shows once it holds the chosen discussion's messages.
    QString transcriptText(int messages)
    {
        OrvIMHTMLView& view = webView(windowController.transcript());
        // Waiting for the exact count keeps the text of the previously chosen discussion from
        // being read. On a timeout the count found is returned in place of the text, so a failed
        // check shows it.
        if (!pumpUntil([&] { return view.isPageReady() && view.messagesOnPage() == messages; }, std::chrono::seconds(20)))
            return QStringLiteral("(the page holds %1 messages)").arg(view.messagesOnPage());
        bool done = false;
        QString text;
        // The script's result comes through a callback, so the text is complete once done is set;
        // the loop below pumps events until then.
        view.page()->runJavaScript(QStringLiteral("document.body.innerText"), [&](QVariant const& value) {
            text = value.toString();
            done = true;
        });
        pumpUntil([&] { return done; });
        return text;
    }
    // Finds a dialog of the given type among the window's children and waits up to five seconds
    // for it to be visible. The condition assigns found as it goes, so the last pointer seen is
    // returned, and it is null when no such dialog turned up. Callers therefore assert on it
    // before use.
    template <class Dialog>
    Dialog* sheet()
    {
        Dialog* found = nullptr;
        QWidget* const window = windowController.window();
        EXPECT_TRUE(QTest::qWaitFor([&] { return (found = window->template findChild<Dialog*>()) && found->isVisible(); }, 5000));
        return found;
    }

    // Built from the fixture's archive before the constructor's body runs, so load() and the
    // archived discussions come after the controller exists.
    PrlMessageArchiveWindowController windowController{archive};
};

TEST_F(ArchiveWindowTest, SelectSearchShowExportAndDelete)
{
    // Two rows besides anna and bert: "All Users" and "Group Chats", which the tests below select
    // by name.
    EXPECT_EQ(windowController.usersList().count(), 4);
    EXPECT_EQ(windowController.entriesTable().rowCount(), 3) << "All Users";

    windowController.usersList().setCurrentRow(rowOf("anna"));
    EXPECT_EQ(windowController.entriesTable().rowCount(), 2);
    // The search narrows the chosen user's rows: of anna's two discussions one holds the word.
    // With "All Users" the same text still applies and adds bert's, which makes two.
    QTest::keyClicks(&windowController.searchField(), "harbour");
    EXPECT_EQ(windowController.entriesTable().rowCount(), 1) << "anna's discussion with the word";
    windowController.usersList().setCurrentRow(rowOf("All Users"));
    EXPECT_EQ(windowController.entriesTable().rowCount(), 2) << "the search follows the selected user";

    windowController.entriesTable().selectRow(0);
    EXPECT_EQ(webView(windowController.transcript()).style(), PrlStyleController::sharedController().archiveStyle());
    EXPECT_TRUE(transcriptText(1).contains("harbour"));
    // Without a selection the page must go down to zero messages. The row is then selected again
    // because the export and the deletion below work on the selected entry.
    windowController.entriesTable().clearSelection();
    EXPECT_FALSE(windowController.shownDiscussion());
    EXPECT_FALSE(transcriptText(0).contains("harbour")) << "no entry chosen, no transcript";
    windowController.entriesTable().selectRow(0);
    EXPECT_TRUE(transcriptText(1).contains("harbour"));

    // Export as plain text through the panel and its format pop-up.
    windowController.exportConversation();
    auto* const panel = sheet<appframe::SavePanel>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(windowController.exportView().selectedFormat(), "html");
    windowController.exportView().setSelectedFormat("txt");
    // The format is set from code, so the test calls formatChanged itself before checking that the
    // panel's file types have followed from html to txt.
    windowController.exportView().formatChanged();
    EXPECT_EQ(panel->allowedFileTypes(), QStringList{"txt"});
    panel->selectFile(scratch.path("export.txt"));
    // Ending the dialog with Accepted stands for pressing its save button. The file is opened
    // straight afterwards without pumping events, so the export has to be finished when done()
    // returns.
    static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    QFile exported(scratch.path("export.txt"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_TRUE(exported.readAll().contains("harbour"));

    // Delete after asking.
    ScratchFolder data;
    // For the length of the deletion the data folder is a scratch one, so whatever the deletion
    // puts under XDG_DATA_HOME stays out of the user's own folder.
    QByteArray const saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // The file names are noted before the deletion, since the entries leave the selection with it.
    QSet<QString> before;
    for (PrlDiscussionArchivePtr const& entry : windowController.selectedEntries())
        before << entry->archiveFileName();
    windowController.deleteConversations();
    auto* const alert = sheet<PrlAlert>();
    ASSERT_TRUE(alert);
    // The alert's first button is the one that confirms the deletion.
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    qputenv("XDG_DATA_HOME", saved);
    // Exactly one name must have been noted before begin() is dereferenced. The search is still in
    // force, so its two rows become one.
    ASSERT_EQ(before.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(*before.begin()));
    EXPECT_EQ(windowController.entriesTable().rowCount(), 1);
}

TEST_F(ArchiveWindowTest, ExportWaitsForOneRowAndAFailedExportSaysWhy)
{
    // Export works on a single discussion: the button is off with no row, on with one, and off
    // again with all three selected.
    QPushButton& button = windowController.exportButton();
    EXPECT_FALSE(button.isEnabled()) << "no row chosen";
    windowController.entriesTable().selectRow(0);
    EXPECT_TRUE(button.isEnabled());
    windowController.entriesTable().selectAll();
    EXPECT_FALSE(button.isEnabled()) << "several rows";
    // Back to one row, which the export below needs.
    windowController.entriesTable().selectRow(1);

    windowController.exportConversation();
    auto* const panel = sheet<appframe::SavePanel>();
    ASSERT_TRUE(panel);
    // None of these folders exists, so the file cannot be created and the export has to fail.
    panel->selectFile(scratch.path("no/such/folder/export.html"));
    static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    auto* const alert = sheet<PrlAlert>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText(), "The conversation could not be exported.");
    // The reason's wording depends on the system, so the test asks just that there is one.
    EXPECT_FALSE(alert->informativeText().isEmpty()) << "the file's reason";
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
}

TEST_F(ArchiveWindowTest, TheExportViewAnswersTheFormatOfItsTitle)
{
    PrlFileExportView& view = windowController.exportView();
    EXPECT_EQ(view.formatPopUp().count(), 3);
    view.setSelectedFormat("txt");
    EXPECT_EQ(view.selectedFormat(), "txt");
    EXPECT_EQ(view.formatPopUp().currentText(), "Plain Text");
    // This entry goes into the pop-up behind the view's back, at index 3 after the three known
    // formats. Its title has no format in the view's table, so the answer is a null string.
    view.formatPopUp().addItem("Portable Document");
    view.formatPopUp().setCurrentIndex(3);
    EXPECT_TRUE(view.selectedFormat().isNull());
    // Adding the format properly refills the pop-up from the table: three formats and the new one
    // make 4. Had it been appended to the stray entry, there would be 5.
    view.addFormat("pdf", "Portable Document");
    EXPECT_EQ(view.formatPopUp().count(), 4) << "filled again from the table";
}

TEST_F(ArchiveWindowTest, AnOpenedFileIsShownAmongAllUsers)
{
    // bert has one archived discussion; value(0) gives an empty string if there is none, which the
    // next line catches.
    QString const path = PrlArchiveContact(bert).archiveFileNames().value(0);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(windowController.openFile(path));
    ASSERT_EQ(windowController.selectedEntries().size(), 1);
    EXPECT_EQ(windowController.selectedEntries()[0]->archiveFileName(), path);
    EXPECT_TRUE(transcriptText(1).contains("lights of the harbour"));
    EXPECT_FALSE(windowController.openFile(scratch.path("missing.orvchat")));
}

// With archiving off, this session's discussions are listed among the archived ones in date order,
// and the search finds them as it finds those: their texts stay in memory, none reaches the file.
TEST_F(ArchiveWindowTest, UnarchivedDiscussionsAreListedInDateOrderAndFoundButNeverWritten)
{
    // Archiving goes off before the conversations begin, so neither gets an archive file.
    setArchiving(false, false);
    auto const early = conversationWith(anna);
    early->addNewIncomingMessage(incoming(anna, "a kangaroo hops", firstMinute - 600));
    auto const between = conversationWith(bert);
    between->addNewIncomingMessage(incoming(bert, "a platypus swims", firstMinute + 900));
    ASSERT_TRUE(early->archiveFileName().isEmpty());
    windowController.usersList().setCurrentRow(rowOf("All Users"));
    // Reads the preview column from top to bottom, so a comparison checks the order of the rows as
    // well as their texts.
    auto const previews = [&] {
        QStringList texts;
        for (int row = 0; row < windowController.entriesTable().rowCount(); ++row)
            texts << windowController.entriesTable().item(row, 2)->text();
        return texts;
    };
    // By time: -600, the first archived one, +600, +900, +1200. The unarchived two land first and
    // fourth instead of at the end.
    EXPECT_EQ(previews(), (QStringList{"a kangaroo hops", "the harbour at dawn", "lights of the harbour", "a platypus swims", "nothing else"}));

    // The last case shows that a search also matches the participant: neither of bert's texts
    // holds the word "bert", yet both are found. In the third, the word occurs in bert's
    // discussion alone, so anna's list is empty.
    struct Case {
        char const* user;
        char const* words;
        QStringList found;
    } const cases[] = {
        {"All Users", "kangaroo", {"a kangaroo hops"}},
        {"All Users", "harbour", {"the harbour at dawn", "lights of the harbour"}},
        {"anna", "platypus", {}},
        {"bert", "platypus", {"a platypus swims"}},
        {"bert", "bert", {"lights of the harbour", "a platypus swims"}},
    };
    for (Case const& c : cases) {
        windowController.usersList().setCurrentRow(rowOf(c.user));
        windowController.searchField().setText(c.words);
        EXPECT_EQ(previews(), c.found) << c.user << " " << c.words;
    }
    // A later line is found too.
    early->addNewIncomingMessage(incoming(anna, "then a wombat", firstMinute - 590));
    windowController.usersList().setCurrentRow(rowOf("All Users"));
    windowController.searchField().setText("wombat");
    // The match is on the second line, but the row still previews the discussion's first.
    EXPECT_EQ(previews(), QStringList{"a kangaroo hops"});

    // The index is written out and opened afresh from its file, so texts held in memory cannot
    // answer the queries.
    archive.index().writeIndex();
    auto const onDisk = platform::searchindex::SearchIndex::open(accountFolder() + "/Search.index", PrlDiscussionIndex::kPrlDiscussionIndexName);
    ASSERT_TRUE(onDisk);
    // The query must succeed and find nothing; a failed one would not equal an empty list. The two
    // hits for "harbour" show that the archived texts did reach the file.
    EXPECT_EQ(onDisk->query("kangaroo"), QStringList());
    EXPECT_EQ(onDisk->query("harbour").value_or(QStringList()).size(), 2);
}

// A conference's entry names the user among its participants, first, and its preview is the first
// line said, not the join notice before it; a conversation's entry names the other side alone.
TEST_F(ArchiveWindowTest, AConferencesEntryNamesTheUserAndPreviewsItsFirstLine)
{
    auto const conference = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName("r1"), me);
    conference->setIdentity(me);
    conference->addUser(anna);
    conference->addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "anna has joined the conference"));
    conference->addMessage(incoming(anna, "welcome aboard", firstMinute + 1800));
    // The conference has to be in the archive before the window is asked for it.
    archive.flush();
    struct Case {
        char const* user;
        QString participants;
        QString preview;
    } const cases[] = {
        {"Group Chats", "me, anna", "welcome aboard"},
        {"bert", "bert", "lights of the harbour"},
    };
    for (Case const& c : cases) {
        windowController.usersList().setCurrentRow(rowOf(c.user));
        ASSERT_EQ(windowController.entriesTable().rowCount(), 1) << c.user;
        EXPECT_EQ(windowController.entriesTable().item(0, 1)->text(), c.participants) << c.user;
        EXPECT_EQ(windowController.entriesTable().item(0, 2)->text(), c.preview) << c.user;
    }
}

// A search typed while the index is rebuilt says so, and runs when the index is ready.
TEST_F(ArchiveWindowTest, ASearchDuringARebuildSaysItWaitsAndRunsWhenTheIndexIsReady)
{
    // With the index emptied and its file removed, loading has to build it anew.
    archive.index().clearIndex();
    ASSERT_TRUE(QFile::remove(accountFolder() + "/Search.index"));
    // The loader signals reached when it comes to the probe and then waits on open, which holds
    // the rebuild in place while the test types.
    QSemaphore reached, open;
    archive.setRebuildProbe([&](QString const&) {
        reached.release();
        open.tryAcquire(1, 10'000);  // bounded: a window that waits for the loader fails the test
    });
    // Runs on early returns too, before the semaphores and the probe's references to them go away.
    // Each probe call takes one permit, so 100 are ample for these few discussions.
    auto const done = qScopeGuard([&] {
        open.release(100);
        archive.waitForLoading();
        archive.setRebuildProbe({});
    });
    archive.startLoading();
    // From here the loader is known to be inside the rebuild, so the search below cannot come too
    // late.
    ASSERT_TRUE(reached.tryAcquire(1, 60'000));
    QTest::keyClicks(&windowController.searchField(), "harbour");
    EXPECT_FALSE(windowController.searchNote().isHidden());
    EXPECT_EQ(windowController.entriesTable().rowCount(), 0);
    open.release(100);
    archive.waitForLoading();
    // Nothing is typed again: the waiting search runs by itself and finds anna's and bert's
    // discussions.
    EXPECT_TRUE(windowController.searchNote().isHidden());
    EXPECT_EQ(windowController.entriesTable().rowCount(), 2);
}

} // namespace
