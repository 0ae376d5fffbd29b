// The message archive window offscreen: choosing a user, searching, the chosen discussion's
// transcript in the archive's style, export through the save panel, deletion after asking, and
// archive files opened from outside.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWebEnginePage>

#include "app/Conversations/Archive/PrlMessageArchiveWindowController.h"
#include "app/UI/PrlAlert.h"
#include "app/tests/ArchiveFixture.h"
#include "app/tests/web/WebModuleViews.h"
#include "platform/appframe/testing/AppTesting.h"

using appframe::test::pumpUntil;

namespace {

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
    ~ArchiveWindowTest() override { windowController.window()->hide(); }

    int rowOf(QString const& name) const
    {
        QList<QListWidgetItem*> const items = windowController.usersList().findItems(name, Qt::MatchExactly);
        return items.isEmpty() ? -1 : windowController.usersList().row(items.first());
    }
    // What the transcript's page shows once it holds the chosen discussion's messages.
    QString transcriptText(int messages)
    {
        OrvIMHTMLView& view = webView(windowController.transcript());
        if (!pumpUntil([&] { return view.isPageReady() && view.messagesOnPage() == messages; }, std::chrono::seconds(20)))
            return QStringLiteral("(the page holds %1 messages)").arg(view.messagesOnPage());
        bool done = false;
        QString text;
        view.page()->runJavaScript(QStringLiteral("document.body.innerText"), [&](QVariant const& value) {
            text = value.toString();
            done = true;
        });
        pumpUntil([&] { return done; });
        return text;
    }
    template <class Dialog>
    Dialog* sheet()
    {
        Dialog* found = nullptr;
        QWidget* const window = windowController.window();
        EXPECT_TRUE(QTest::qWaitFor([&] { return (found = window->template findChild<Dialog*>()) && found->isVisible(); }, 5000));
        return found;
    }

    PrlMessageArchiveWindowController windowController{archive};
};

TEST_F(ArchiveWindowTest, SelectSearchShowExportAndDelete)
{
    EXPECT_EQ(windowController.usersList().count(), 4);
    EXPECT_EQ(windowController.entriesTable().rowCount(), 3) << "All Users";

    windowController.usersList().setCurrentRow(rowOf("anna"));
    EXPECT_EQ(windowController.entriesTable().rowCount(), 2);
    QTest::keyClicks(&windowController.searchField(), "harbour");
    EXPECT_EQ(windowController.entriesTable().rowCount(), 1) << "anna's discussion with the word";
    windowController.usersList().setCurrentRow(rowOf("All Users"));
    EXPECT_EQ(windowController.entriesTable().rowCount(), 2) << "the search follows the selected user";

    windowController.entriesTable().selectRow(0);
    EXPECT_EQ(webView(windowController.transcript()).style(), PrlStyleController::sharedController().archiveStyle());
    EXPECT_TRUE(transcriptText(1).contains("harbour"));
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
    windowController.exportView().formatChanged();
    EXPECT_EQ(panel->allowedFileTypes(), QStringList{"txt"});
    panel->selectFile(scratch.path("export.txt"));
    static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    QFile exported(scratch.path("export.txt"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_TRUE(exported.readAll().contains("harbour"));

    // Delete after asking.
    ScratchFolder data;
    QByteArray const saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QSet<QString> before;
    for (PrlDiscussionArchivePtr const& entry : windowController.selectedEntries())
        before << entry->archiveFileName();
    windowController.deleteConversations();
    auto* const alert = sheet<PrlAlert>();
    ASSERT_TRUE(alert);
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    qputenv("XDG_DATA_HOME", saved);
    ASSERT_EQ(before.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(*before.begin()));
    EXPECT_EQ(windowController.entriesTable().rowCount(), 1);
}

TEST_F(ArchiveWindowTest, ExportWaitsForOneRowAndAFailedExportSaysWhy)
{
    QPushButton& button = windowController.exportButton();
    EXPECT_FALSE(button.isEnabled()) << "no row chosen";
    windowController.entriesTable().selectRow(0);
    EXPECT_TRUE(button.isEnabled());
    windowController.entriesTable().selectAll();
    EXPECT_FALSE(button.isEnabled()) << "several rows";
    windowController.entriesTable().selectRow(1);

    windowController.exportConversation();
    auto* const panel = sheet<appframe::SavePanel>();
    ASSERT_TRUE(panel);
    panel->selectFile(scratch.path("no/such/folder/export.html"));
    static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    auto* const alert = sheet<PrlAlert>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText(), "The conversation could not be exported.");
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
    view.formatPopUp().addItem("Portable Document");
    view.formatPopUp().setCurrentIndex(3);
    EXPECT_TRUE(view.selectedFormat().isNull());
    view.addFormat("pdf", "Portable Document");
    EXPECT_EQ(view.formatPopUp().count(), 4) << "filled again from the table";
}

TEST_F(ArchiveWindowTest, AnOpenedFileIsShownAmongAllUsers)
{
    QString const path = PrlArchiveContact(bert).archiveFileNames().value(0);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(windowController.openFile(path));
    ASSERT_EQ(windowController.selectedEntries().size(), 1);
    EXPECT_EQ(windowController.selectedEntries()[0]->archiveFileName(), path);
    EXPECT_TRUE(transcriptText(1).contains("lights of the harbour"));
    EXPECT_FALSE(windowController.openFile(scratch.path("missing.orvchat")));
}

} // namespace
