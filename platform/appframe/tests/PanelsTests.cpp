/*
 * Drives open and save panels as a user would, by filling in the name field and clicking the
 * dialog's own buttons, and checks the answer code and the chosen paths. A fixture supplies a
 * scratch folder with known files for each test. Modal panels are answered from a timer that fires
 * inside their event loop, while a sheet returns at once and reports through its callback. The
 * shared color panel is tested last, apart from the fixture.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <optional>

#include "platform/appframe/Panels.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;

namespace {

// The constructor runs anew for each test, so each starts with the same three files and one
// subfolder.
class PanelTest : public ::testing::Test {
protected:
    PanelTest()
    {
        for (char const* name : {"with blank.png", "grüße.png", "notes.txt"}) {
            QFile file(scratch.path(QString::fromUtf8(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QDir(scratch.path()).mkdir("folder");
    }
    // Finds the box by its object name and returns null if the box lacks that button, so callers
    // must ask for one that the panel's mode provides.
    static QAbstractButton* button(SavePanel& panel, QDialogButtonBox::StandardButton which)
    {
        return panel.findChild<QDialogButtonBox*>("buttonBox")->button(which);
    }
    // Types the names into the panel's name field and clicks its Open or Save button.
    static void choose(SavePanel& panel, QString const& typed)
    {
        panel.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
        button(panel, panel.acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save)->click();
    }
    ScratchFolder scratch;
};

} // namespace

// A panel given no folder opens in the home folder, wherever the program was started.
TEST_F(PanelTest, APanelWithoutAFolderStartsInTheHomeFolder)
{
    // The current folder belongs to the whole process. It is put back before the checks, and
    // before the scratch folder goes away.
    QString const started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch.path()));
    OpenPanel open;
    SavePanel save;
    QDir::setCurrent(started);
    EXPECT_EQ(open.directory().absolutePath(), QDir::homePath());
    EXPECT_EQ(save.directory().absolutePath(), QDir::homePath());
}

TEST_F(PanelTest, AnOpenPanelAnswersWithWhatWasChosen)
{
    struct Case {
        char const* name;
        std::function<void(OpenPanel&)> setUp;
        QString typed;  // null: cancelled
        int code;
        QStringList chosen;
    };
    // Several names are typed in double quotes with a blank between them, which keeps the blank
    // inside the first name from splitting it.
    Case const cases[] = {
        {"several files", [](OpenPanel& p) { p.setAllowsMultipleSelection(true); }, "\"with blank.png\" \"grüße.png\"",
         PanelOK, {"with blank.png", "grüße.png"}},
        {"one file", [](OpenPanel&) {}, "grüße.png", PanelOK, {"grüße.png"}},
        {"a folder", [](OpenPanel& p) { p.setCanChooseDirectories(true), p.setCanChooseFiles(false); }, "folder", PanelOK,
         {"folder"}},
        {"cancelled", [](OpenPanel&) {}, {}, PanelCancel, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPanel panel;
        panel.setDirectory(scratch.path());
        // Set before the case's own setUp, which may change the panel further.
        panel.setAllowedFileTypes({"png"});
        c.setUp(panel);
        // Queued before runModal blocks, and run by the modal event loop. Clicking first and
        // calling runModal afterwards would leave nobody to close the panel. The captured
        // references stay valid, since runModal returns within this pass.
        QTimer::singleShot(0, [&] {
            // A default QString is null, which is different from an empty text that was typed.
            if (c.typed.isNull())
                button(panel, QDialogButtonBox::Cancel)->click();
            else
                choose(panel, c.typed);
        });
        EXPECT_EQ(panel.runModal(), c.code);
        if (c.code == PanelOK) {
            QStringList expected;
            for (QString const& name : c.chosen)
                expected << scratch.path(name);
            EXPECT_EQ(panel.filenames(), expected);
        }
    }
}

TEST_F(PanelTest, ASavePanelAsASheetAddsTheTypeAndCallsItsEnd)
{
    QWidget window;
    window.show();
    auto* const panel = new SavePanel;
    panel->setDirectory(scratch.path());
    panel->setAllowedFileTypes({"png", "jpg"});
    auto* const accessory = new QLineEdit;
    // The panel takes the widget in, so the accessory's window is the panel and it is destroyed
    // together with it.
    panel->setAccessoryView(accessory);
    EXPECT_EQ(accessory->window(), panel);
    // Stays empty until the callback has run, so a sheet that has not ended can't be mistaken for
    // one that ended with some code.
    std::optional<int> ended;
    panel->beginSheetForWindow(&window, [&](SavePanel& sheet, int code) {
        ended = code;
        // Of the allowed types png and jpg the first is appended: picture becomes picture.png.
        EXPECT_EQ(sheet.filename(), scratch.path("picture.png"));
    });
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(ended);
    choose(*panel, "picture");
    // The click runs the callback before it returns, so no event loop is needed here.
    EXPECT_EQ(ended, PanelOK);
    // The end of the sheet leaves the panel alive; whoever made it deletes it.
    delete panel;
}

TEST(ColorPanel, IsMadeOnceAndShownOnDemand)
{
    // Holds only if nothing earlier in the same process has made the panel, so it has to come
    // before the other calls.
    EXPECT_FALSE(colorPanelExists());
    orderFrontColorPanel();
    EXPECT_TRUE(colorPanelExists());
    EXPECT_TRUE(sharedColorPanel().isVisible());
    EXPECT_EQ(&sharedColorPanel(), &sharedColorPanel());
    sharedColorPanel().hide();
}
