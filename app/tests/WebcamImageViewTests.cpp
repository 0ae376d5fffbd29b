// The webcam picture view (drawing, veil, snapshots, the minimised window's picture) and the
// once-a-run webcam warning.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlUser.h"
#include "app/Webcam/PrlWebcamImageView.h"
#include "app/Webcam/PrlWebcamWarningController.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/SmallFileSystem.h"

namespace {

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage of a given size holds uninitialised pixels, so without this fill the colour
    // checks would compare against chance values.
    image.fill(colour);
    return image;
}

// A home folder of the test's own, with no XDG folder settings unless a test writes them.
struct ScratchHome {
    // The old values are read in the initialiser list, before the body overwrites the variables
    // they come from.
    ScratchHome() : oldHome(qgetenv("HOME")), oldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        // Opening a file does not create its folder, so touch() needs Desktop and the tests that
        // write user-dirs.dirs need .config to exist already.
        QDir(home.path()).mkpath("Desktop");
        QDir(home.path()).mkpath(".config");
    }
    // The body runs before the members are destroyed, so HOME is put back while the temporary
    // folder still exists.
    ~ScratchHome()
    {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    // Gives bare file names sorted by name, without folders, so a caller has to sort its expected
    // list before comparing.
    QStringList desktop() const { return QDir(home.path() + "/Desktop").entryList(QDir::Files, QDir::Name); }
    // ASSERT_TRUE needs a function returning void and leaves only that function: a failed open is
    // reported, but the calling test runs on.
    void touch(QString const& name) const
    {
        QFile file(home.path() + "/Desktop/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Removes the folder and all it holds when the struct goes. It is declared first, so it is
    // created before the constructor body needs its path.
    QTemporaryDir home;
    QByteArray oldHome, oldConfig;
};

} // namespace

TEST(WebcamImageView, DrawsBlackThenThePictureThenTheVeilWhenFaded)
{
    PrlWebcamImageView view;
    view.resize(100, 80);
    view.setImage(solid({40, 40}, Qt::red));
    struct Case {
        bool faded;
        // With the veil, each channel gets 0.3 * 255 * 0.65 = 49.7, about 50, and the picture
        // keeps 0.35 of its own: red becomes 255 * 0.35 + 49.7 = 139, while green and blue become
        // 50. The black border turns into plain 50.
        QRgb corner, centre;
    };
    // The veil: grey 0.3 at 0.65 over the picture.
    for (Case const& c : {Case{false, qRgb(0, 0, 0), qRgb(255, 0, 0)}, Case{true, qRgb(50, 50, 50), qRgb(139, 50, 50)}}) {
        SCOPED_TRACE(c.faded);
        view.setFaded(c.faded);
        EXPECT_EQ(view.isFaded(), c.faded);
        // grab() renders the widget without showing it. The 40x40 picture in a 100x80 view leaves
        // (2, 2) outside and covers (50, 40), whether it is drawn at its own size or enlarged to
        // 80x80.
        QImage const drawn = view.grab().toImage();
        for (auto [point, expected] : {std::pair{QPoint(2, 2), c.corner}, std::pair{QPoint(50, 40), c.centre}}) {
            QColor const got = drawn.pixelColor(point);
            // The margin of 2 absorbs the rounding of 8-bit blending, as in 49.7 against 50.
            EXPECT_NEAR(got.red(), qRed(expected), 2);
            EXPECT_NEAR(got.green(), qGreen(expected), 2);
            EXPECT_NEAR(got.blue(), qBlue(expected), 2);
        }
    }
}

TEST(WebcamImageView, SnapshotsTakeTheFirstFreeNumberOnTheDesktop)
{
    struct Case {
        QString userID;
        QStringList present;
        QString written;
    };
    // The third case tells the lowest free number from a mere count: with 1 and 3 present,
    // counting would give 3, which is taken, so the gap at 2 must be filled. In the odd IDs a
    // leading dot and each slash become underscores, while later dots and the percent sign stay.
    Case const cases[] = {
        {"user1", {}, "user1's Webcam 1.png"},
        {"user1", {"user1's Webcam 1.png", "user1's Webcam 2.png"}, "user1's Webcam 3.png"},
        {"user1", {"user1's Webcam 1.png", "user1's Webcam 3.png"}, "user1's Webcam 2.png"},
        // A contact's ID makes one file name inside the desktop folder, never a path out of it.
        {"../x", {}, "_._x's Webcam 1.png"},
        {"a/b", {}, "a_b's Webcam 1.png"},
        {"..", {}, "_.'s Webcam 1.png"},
        {"100%d", {}, "100%d's Webcam 1.png"},
    };
    PrlWebcamImageView view;
    view.setImage(solid({8, 6}, Qt::blue));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.userID.toStdString());
        // A new home for each case starts the numbering afresh; files of an earlier case would
        // otherwise use up numbers.
        ScratchHome home;
        for (QString const& name : c.present)
            home.touch(name);
        view.takeSnapshot(c.userID);
        QStringList expected = c.present + QStringList{c.written};
        // desktop() is sorted, and the new file need not come last: in the gap case 1, 3, 2
        // becomes 1, 2, 3.
        expected.sort();
        EXPECT_EQ(home.desktop(), expected);
        // An ID such as "../x" used as it stands would put its file here, one level above Desktop.
        // The folders in the home are not counted.
        EXPECT_EQ(QDir(home.home.path()).entryList(QDir::Files).size(), 0);
        QImage const saved(home.home.path() + "/Desktop/" + c.written);
        // The file has the size of the picture that was set, not that of the widget; PNG loses
        // nothing, so the colour can be compared exactly.
        EXPECT_EQ(saved.size(), QSize(8, 6));
        EXPECT_EQ(saved.pixelColor(3, 3), QColor(Qt::blue));
    }
}

TEST(WebcamImageView, SnapshotsGoToTheUsersXdgDesktopFolder)
{
    ScratchHome home;
    // ScratchHome has made Desktop as well, so a snapshot that ignored the setting would be
    // written there and the check at the end would fail.
    QDir(home.home.path()).mkpath("Schreibtisch");
    QFile dirs(home.home.path() + "/.config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    // Closing flushes QFile's buffer; until then the line might not be on disk when the snapshot
    // looks up the folder.
    dirs.close();
    PrlWebcamImageView view;
    view.setImage(solid({8, 6}, Qt::blue));
    view.takeSnapshot("user1");
    EXPECT_TRUE(QFile::exists(home.home.path() + "/Schreibtisch/user1's Webcam 1.png"));
}

// A desktop without room, or read-only, gets no snapshot file, not even an empty one.
TEST(WebcamImageView, ASnapshotThatCannotBeWrittenLeavesNoFile)
{
    parlane_test::SmallFileSystem fs;
    if (!fs.mounted())
        GTEST_SKIP() << fs.refusal();
    ScratchHome home;
    QFile dirs(home.home.path() + "/.config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The folder is given as an absolute path here, not relative to $HOME, which puts the desktop
    // on the small file system.
    dirs.write("XDG_DESKTOP_DIR=\"" + QByteArray::fromStdString(fs.root()) + "\"\n");
    dirs.close();
    PrlWebcamImageView view;
    view.setImage(solid({8, 6}, Qt::blue));
    // Both refusals act on the same file system in this order, so the second round runs on one
    // that has already been filled. std::function gives the two lambdas a common type, which the
    // list needs.
    for (auto const& refuse : {std::function<bool()>([&] { return fs.fill(); }), std::function<bool()>([&] { return fs.setReadOnly(true); })}) {
        ASSERT_TRUE(refuse());
        // Listed after the refusal, so that any file the filling itself leaves behind is not
        // mistaken for a snapshot.
        QStringList const before = QDir(QString::fromStdString(fs.root())).entryList(QDir::Files);
        view.takeSnapshot("user1");
        EXPECT_EQ(QDir(QString::fromStdString(fs.root())).entryList(QDir::Files), before);
    }
}

TEST(WebcamImageView, TheDockPictureIsA128PointThumbnailVeiledWhenFaded)
{
    PrlWebcamImageView view;
    view.setImage(solid({64, 32}, Qt::red));
    for (bool faded : {false, true}) {
        view.setFaded(faded);
        QImage const dock = view.dockImage();
        // A 64x32 picture fitted to the full width is 128x64 and covers rows 32 to 95, so (2, 2)
        // lies in the empty band above it and (64, 64) inside it. The corner must stay transparent
        // in the faded round too: the veil covers the picture, not the whole square.
        EXPECT_EQ(dock.size(), QSize(128, 128));
        EXPECT_EQ(dock.pixelColor(2, 2).alpha(), 0); // no background
        QColor const centre = dock.pixelColor(64, 64);
        EXPECT_NEAR(centre.red(), faded ? 139 : 255, 2);
        EXPECT_NEAR(centre.green(), faded ? 50 : 0, 2);
    }
    // Without a picture the result is a null image, not a blank square, so a caller can tell the
    // two apart.
    EXPECT_TRUE(PrlWebcamImageView().dockImage().isNull());
}

TEST(WebcamWarning, ShowsOncePerRunForEachActionAndNotWhileTheUserDeclinedIt)
{
    ScratchHome home; // the preferences of the test's own
    PrlPreferences& preferences = PrlPreferences::sharedPreferences();
    preferences.setCurrentUser(PrlUser::initWithID("user1", 0));
    // The controller is shared by the whole process and remembers which actions were warned of, so
    // this test relies on no earlier one having raised a warning.
    PrlWebcamWarningController& warning = PrlWebcamWarningController::sharedController();
    EXPECT_EQ(PrlWebcamWarningController::windowNibName(), "WebcamWarning");
    using enum PrlWebcamWarning;

    // Declined: nothing shows and the run is not marked.
    preferences.setWebcamDontShowWarning(true);
    QStringList shown;  // the words of each warning shown
    QRect placed;       // where the last one was
    // Must be called before webcamStartingUp, which blocks while the warning is up: the zero timer
    // fires inside the warning's own event loop. The tick is captured by value because the
    // parameter is gone by then; the other variables outlive the timer.
    auto dismissWhenShown = [&](bool tick) {
        QTimer::singleShot(0, [&, tick] {
            // If no warning came up, the timer fires in some later event processing and must leave
            // everything alone.
            if (QApplication::activeModalWidget() != warning.window())
                return;
            shown << warning.warningLabel->text();
            placed = warning.window()->frameGeometry();
            // click() toggles the box, so it ticks it only if it was clear before.
            if (tick)
                warning.dontShowAgainCheckbox->click(); // ticked: stored at once
            warning.dismissButton->click();
        });
    };
    dismissWhenShown(true);
    warning.webcamStartingUp(Broadcast);
    // The condition is never true, so the pump runs for its full time and uses up the pending
    // timer. Left over, that timer would fire in the next warning and tick its box.
    appframe::test::pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(warning.userWasWarned(Broadcast));

    // Watching a friend's webcam is warned of in its own words, not those of being seen, centred
    // on the webcam window.
    preferences.setWebcamDontShowWarning(false);
    QWidget webcam;
    webcam.setGeometry(300, 200, 320, 240);
    webcam.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&webcam));
    dismissWhenShown(false);
    warning.webcamStartingUp(View, &webcam); // returns when dismissed
    ASSERT_EQ(shown.size(), 1);
    // manhattanLength adds the two offsets, so 2 across and 2 down still passes while 3 and 2 does
    // not.
    EXPECT_LE((placed.center() - webcam.frameGeometry().center()).manhattanLength(), 4)  // within its margins
        << "placed at " << placed.x() << "," << placed.y();
    EXPECT_TRUE(shown[0].contains("watch a friend's webcam")) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains("is seen by")) << shown[0].toStdString();
    EXPECT_TRUE(warning.userWasWarned(View));
    // Each action has its own mark: the warning for View must not use up the one for Broadcast.
    EXPECT_FALSE(warning.userWasWarned(Broadcast));

    dismissWhenShown(true);
    warning.webcamStartingUp(Broadcast);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].contains("Your webcam picture is seen by")) << shown[1].toStdString();
    EXPECT_TRUE(warning.userWasWarned(Broadcast));
    EXPECT_TRUE(preferences.webcamDontShowWarning());
    EXPECT_FALSE(warning.window()->isVisible());

    // Once warned, never again this run, whatever the box said.
    preferences.setWebcamDontShowWarning(false);
    for (PrlWebcamWarning action : {Broadcast, View}) {
        dismissWhenShown(false);
        warning.webcamStartingUp(action);
    }
    appframe::test::pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    // The declining preference was cleared above, so only the marks of this run can have kept the
    // count at two.
    EXPECT_EQ(shown.size(), 2);
}

// The warning answers the keyboard: Space ticks its check box, which stores the choice, and
// Return presses OK, which closes it.
TEST(WebcamWarning, SpaceTicksTheCheckBoxAndReturnPressesOK)
{
    ScratchHome home;
    PrlPreferences& preferences = PrlPreferences::sharedPreferences();
    preferences.setCurrentUser(PrlUser::initWithID("user1", 0));
    preferences.setWebcamDontShowWarning(false);
    PrlWebcamWarningController& warning = PrlWebcamWarningController::sharedController();
    QWidget* const window = warning.window();
    // The window is shown directly, since webcamStartingUp would block and shows nothing for an
    // action already warned of in this run.
    window->show();
    window->activateWindow();
    // Keyboard focus needs an active window; without it the key presses below would prove little.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    warning.dontShowAgainCheckbox->setChecked(false);  // as an earlier warning may have left it
    warning.dontShowAgainCheckbox->setFocus();
    QTest::keyClick(warning.dontShowAgainCheckbox, Qt::Key_Space);
    EXPECT_TRUE(preferences.webcamDontShowWarning());
    // The key goes to the check box, which holds the focus, so this passes only if the window
    // hands Return on to its OK button.
    QTest::keyClick(warning.dontShowAgainCheckbox, Qt::Key_Return);
    EXPECT_FALSE(window->isVisible()) << "Return did not press OK";
    preferences.setWebcamDontShowWarning(false);
}
