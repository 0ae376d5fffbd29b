// The Display Image pane over a scratch profile: its modes and boxes, pictures from files and
// drops written into a private pictures folder, and the snapshot sheet against a fake webcam
// manager whose frames and countdown run on the manual clock.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QMimeData>
#include <QUrl>

#include <functional>

#include "app/PreferencePanes/PrlPersonalPreferences.h"
#include "app/tests/PreferencePanesFixture.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/SmallFileSystem.h"

namespace {

// A camera whose capture delivers a frame every 100 ms of the clock.
struct FakeWebcamManager : PrlWebcamManagerInterface {
    bool isCameraAvailable() const override { return attached; }
    // A refused start leaves the earlier delegate and timer untouched, and the attempt still
    // counts in starts. A successful one delivers nothing at once: the first frame comes 100 ms
    // later on the manual clock, so a test must advance the clock before it can see a picture.
    bool startCaptureWithDelegate(PrlWebcamBroadcastViewDelegate* delegate, PrlUserPtr const&) override
    {
        ++starts;
        if (!attached || !deliversFrames)
            return false;
        capturing = delegate;
        // The timer repeats and reads frame afresh at each tick, so repainting camera.frame in a
        // test shows from the next tick on. It captures this and follows capturing without a null
        // check, so it must be invalidated before either goes away.
        timer = appframe::Timer::scheduled(std::chrono::milliseconds(100), true,
                                           [this](appframe::Timer&) { capturing->broadcasterVideoFrame(frame); });
        return true;
    }
    // Counts every call, also one that follows a refused start, so stops tells how often the pane
    // asked for a stop and not how many captures ended.
    void stopCapture() override
    {
        ++stops;
        capturing = nullptr;
        if (timer)
            timer->invalidate();
    }
    bool isBroadcasting() const override { return broadcasting; }
    std::optional<CaptureSettings> runCaptureSettingsDialog(CaptureSettings const&, QWidget*) override { return std::nullopt; }
    ~FakeWebcamManager() override
    {
        // The timer is shared and its callback holds this, so it is invalidated here in case a
        // test ends with the capture still running.
        if (timer)
            timer->invalidate();
    }

    bool attached = true;
    bool deliversFrames = true;
    bool broadcasting = false;
    int starts = 0;
    int stops = 0;
    // Wider than it is high on purpose: a square cut from 64 × 48 measures 48 × 48, which tells a
    // cropped snapshot from an untouched frame. The plain red lets a test recognise an old frame
    // after the colour is changed.
    QImage frame = [] {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::red);
        return picture;
    }();
    PrlWebcamBroadcastViewDelegate* capturing = nullptr;
    std::shared_ptr<appframe::Timer> timer;
};

// Members are built in the order declared and destroyed in reverse. The folder needs the scratch
// directory of the fixture base, and the pane goes first at the end, while the camera and the
// clock it may still use are alive.
class DisplayImagePaneTest : public ::testing::Test, public PreferencePanesFixture {
protected:
    // The hooks are set after pane has been constructed from environment, so they take effect only
    // because the pane consults them later. The folder hook reads the member at each call, which
    // lets a test point folder elsewhere before it loads the pane.
    DisplayImagePaneTest()
    {
        environment.picturesFolder = [this] { return folder; };
        environment.webcamManager = [this] { return &camera; };
    }
    // Asking for the view is what fills the pane from the preferences and the hooks. Whatever a
    // test wants shown at load, such as the stored mode, has to be set before this call.
    PrlPersonalPreferences& loaded()
    {
        pane.view();
        return pane;
    }
    // Writes a blue PNG into the scratch directory, creating subfolders named in the path, as for
    // "in/one.png". The check is an EXPECT because the ASSERT macros return without a value and
    // cannot stand in a function that returns one.
    QString picture(QString const& name, QSize size = {20, 10})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QString const path = scratch.path(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()) && image.save(path, "PNG"));
        return path;
    }
    // Follows the order of a real drag: the pane must first answer Copy to the entering drag, and
    // only then is the drop performed. False therefore means that either step refused. True means
    // that the drop was accepted, not that a picture was stored.
    bool drop(QString const& file)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        appframe::Pasteboard const pasteboard(&data);
        return pane.draggingEntered(pasteboard, {}) == appframe::DragOperation::Copy && pane.performDragOperation(pasteboard, {});
    }
    // Sorted by name so that lists can be compared directly. A folder that does not exist gives an
    // empty list.
    QStringList picturesInFolder() { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    bool labelIsGrey(QLabel const* label)
    {
        return !label->isEnabled() && label->styleSheet().isEmpty();  // the palette's disabled text, never a fixed colour
    }

    appframe::test::ManualClock clock;
    // Only the path is set here; the folder itself is not created, so the first picture stored
    // also exercises its creation.
    QString folder = scratch.path("Pictures/Orvane! Display Images");
    FakeWebcamManager camera;
    PrlPersonalPreferences pane{environment};
};

} // namespace

TEST_F(DisplayImagePaneTest, EachModeSelectsItsBoxAndIsStoredAndAnnounced)
{
    // The flags stand in the order none, image, avatar, which is not the order of the mode
    // numbers: mode 1 is the avatar and mode 2 the own picture. Mode 7 belongs to no box and must
    // leave all three unselected.
    struct Case {
        int mode;
        bool noneShown, imageShown, avatarShown;  // the box is the selected one
    };
    // Empty on the first pass, where the height is compared with itself. From then on each height
    // is compared with that of the pass before, so the selected box of mode 0 is measured against
    // the unselected ones that follow.
    std::optional<int> noneBoxHeight;
    for (Case const& c : {Case{0, true, false, false}, Case{1, false, false, true}, Case{2, false, true, false}, Case{7, false, false, false}}) {
        prefs.setDisplayImageMode(c.mode, alice);
        // A new pane for each mode, so that the boxes are checked as loaded from the stored value
        // and not as left by a click.
        PrlPersonalPreferences fresh{environment};
        fresh.view();
        SCOPED_TRACE(c.mode);
        // A box not chosen is as tall as a chosen one, its hit button over the whole of it: no
        // empty room above a greyed title.
        int const height = fresh.noneView->sizeHint().height();
        EXPECT_EQ(height, noneBoxHeight.value_or(height));
        noneBoxHeight = height;
        // The layout gives the widgets their final geometry when the view is shown, so the
        // comparison of rectangles has to come after this.
        fresh.view()->show();
        EXPECT_EQ(fresh.noneHitButton->geometry(), fresh.noneView->rect());
        // The hit button lies over a box only while that box is not the selected one. isHidden()
        // asks for the button's own flag and does not depend on whether its parents are visible.
        EXPECT_EQ(fresh.noneHitButton->isHidden(), c.noneShown);
        EXPECT_EQ(fresh.imageHitButton->isHidden(), c.imageShown);
        EXPECT_EQ(fresh.avatarHitButton->isHidden(), c.avatarShown);
        EXPECT_EQ(!labelIsGrey(fresh.noneLabel), c.noneShown);
        EXPECT_EQ(!labelIsGrey(fresh.imageLabel), c.imageShown);
        EXPECT_EQ(!labelIsGrey(fresh.avatarLabel), c.avatarShown);
        // Each way to a picture is offered in every mode, and takes its mode when used.
        EXPECT_TRUE(fresh.browseButton->isEnabled());
        EXPECT_TRUE(fresh.createAvatarButton->isEnabled());
        EXPECT_TRUE(fresh.webcamButton->isEnabled()) << "the camera is there";
        EXPECT_EQ(fresh.displayImage->isEnabled(), c.imageShown);
    }

    prefs.setDisplayImageMode(0, alice);
    loaded();
    // Taking the notes also clears them. The result is dropped here so that the next list holds
    // only what the click causes.
    takeNotes();
    pane.avatarHitButton->click();
    EXPECT_EQ(prefs.displayImageModeForUser(alice), 1);
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_FriendIconModeChangedNotification"});
    // The mode shown already is stored and announced again.
    prefs.setDisplayImageMode(5, alice);
    // The preference was changed behind the pane, which still shows mode 1. Storing 1 again over
    // the 5 proves that the pane does not skip the write because its own box is already selected.
    pane.doDisplayImageMode(pane.avatarHitButton);
    EXPECT_EQ(prefs.displayImageModeForUser(alice), 1);
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_FriendIconModeChangedNotification"});

    // The webcam button follows the camera, and says why it is off.
    camera.attached = false;
    appframe::NotificationCenter::defaultCenter().post(kWebcamDetatchedNotification);
    EXPECT_FALSE(pane.webcamButton->isEnabled());
    EXPECT_EQ(pane.webcamButton->toolTip(), "No camera was found.");
    camera.attached = true;
    appframe::NotificationCenter::defaultCenter().post(kWebcamAttachedNotification);
    EXPECT_TRUE(pane.webcamButton->isEnabled());

    // Making an avatar takes the avatar mode; a picture chosen takes the own-picture mode.
    pane.noneHitButton->click();
    takeNotes();
    pane.createAvatarButton->click();
    EXPECT_EQ(prefs.displayImageModeForUser(alice), 1);
    // Looks for one entry instead of comparing the whole list, because the button also posts the
    // avatar website note.
    EXPECT_TRUE(takeNotes().contains("PrlP_FriendIconModeChangedNotification"));
    QString const picture = scratch.path("own.png");
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    pane.setDisplayImageFile(picture);
    EXPECT_EQ(prefs.displayImageModeForUser(alice), 2);
    EXPECT_EQ(pane.currentMode(), 2);
}

TEST_F(DisplayImagePaneTest, TheListSwitchesStoreAnnounceAndFollowChangesMadeElsewhere)
{
    // The well and the avatar show the arbitrator's pictures; a known avatar can be customised.
    QImage own(40, 40, QImage::Format_RGB32), avatar(60, 60, QImage::Format_RGB32);
    own.fill(Qt::yellow);
    avatar.fill(Qt::cyan);
    // Both hooks must be in place before loaded(), which reads them. The images are captured by
    // reference and compared by content, so the well and the avatar view must show them at their
    // own sizes, 40 × 40 and 60 × 60.
    environment.personalDisplayImage = [&] { return own; };
    environment.personalDisplayImageAvatar = [&] { return avatar; };
    loaded();
    EXPECT_EQ(pane.displayImage->image(), own);
    EXPECT_EQ(pane.avatarImage->image(), avatar);
    EXPECT_EQ(pane.createAvatarButton->text(), "Customize…");

    takeNotes();
    pane.enableDisplayImagesInFriendListCheckbox->click();
    pane.enableDisplayImagesInConversationsCheckbox->click();
    EXPECT_EQ(prefs.enableFriendListDisplayImages(), pane.enableDisplayImagesInFriendListCheckbox->isChecked());
    EXPECT_EQ(prefs.enableIMWindowDisplayImages(), pane.enableDisplayImagesInConversationsCheckbox->isChecked());
    // One value serves for both notes, so the two boxes must start in the same state: if both
    // begin checked, one click on each makes both notes end in "false".
    QString const on = pane.enableDisplayImagesInFriendListCheckbox->isChecked() ? "true" : "false";
    EXPECT_EQ(takeNotes(), (QStringList{"PrlP_FriendListDisplayImagesEnableChange " + on, "PrlP_IMWindowDisplayImagesEnableChange " + on}));

    prefs.setEnableFriendListDisplayImages(true);
    prefs.setEnableIMWindowDisplayImages(false);
    // Setting the preferences alone does not tell the pane. The posted notes carry the new values,
    // and the two differ so that a mix-up of the boxes would show.
    appframe::NotificationCenter::defaultCenter().post(kFriendListDisplayImagesEnableChange, true);
    appframe::NotificationCenter::defaultCenter().post(kIMWindowDisplayImagesEnableChange, false);
    EXPECT_TRUE(pane.enableDisplayImagesInFriendListCheckbox->isChecked());
    EXPECT_FALSE(pane.enableDisplayImagesInConversationsCheckbox->isChecked());

    // The avatar mode is taken first, so the button has no mode to change and the website note is
    // the only one left. Clicked from another mode, it announces the mode change as well.
    pane.avatarHitButton->click();
    takeNotes();
    pane.createAvatarButton->click();
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_DoAvatarWebsiteNotification"});
}

TEST_F(DisplayImagePaneTest, DroppedPicturesTakeTheFirstFreeNumberAndBadOnesStoreNothing)
{
    // The well accepts drops in the own-picture mode only, so without this every drop below would
    // be refused.
    prefs.setDisplayImageMode(2, alice);
    loaded();
    // Occupies number 2 before the first drop. The content is no picture, which shows that the
    // name alone blocks the number: the first drop gets 1 and the second skips to 3.
    ASSERT_TRUE(writeFile(folder + "/Display Image 2.png", "taken"));
    takeNotes();
    ASSERT_TRUE(drop(picture("in/one.png", {200, 100})));
    EXPECT_EQ(prefs.displayImageForUser(alice), folder + "/Display Image 1.png");
    ASSERT_TRUE(drop(picture("in/two.png")));
    EXPECT_EQ(prefs.displayImageForUser(alice), folder + "/Display Image 3.png");
    EXPECT_EQ(takeNotes().filter("PrlP_FriendIconDataChangedNotification").size(), 2);
    // The stored picture is the 96-point one.
    EXPECT_EQ(QImage(folder + "/Display Image 1.png").size(), QSize(96, 96));

    // A file standing where the folder belongs is kept, and the drop stores nothing.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(writeFile(folder, "not a folder"));
    takeNotes();
    // The picture itself decodes, so the drop is accepted and returns true although nothing can be
    // written. The preference and the empty list of notes show the failure.
    EXPECT_TRUE(drop(picture("in/three.png")));
    EXPECT_EQ(prefs.displayImageForUser(alice), folder + "/Display Image 3.png");
    EXPECT_TRUE(takeNotes().isEmpty());
    QFile kept(folder);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "not a folder");
    // The stray file has to go, or the next drop could not create the folder. As the old folder
    // was deleted with its pictures, numbering starts again at 1.
    kept.remove();

    // Files that do not decode, exceed the reader's limit or have no pixels store nothing.
    QByteArray huge;
    {
        QImage small(2, 2, QImage::Format_RGB32);
        small.fill(Qt::white);
        QBuffer buffer(&huge);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "BMP"));
        // The header claims 60000 × 60000 pixels: far past Qt's allocation limit.
        qint32 const side = 60000;
        // A BMP header keeps the width at byte 18 and the height at byte 22, four bytes each,
        // lowest byte first. The file stays tiny, but at four bytes a pixel the claimed size would
        // need 14.4 GB.
        huge.replace(18, 4, QByteArray(reinterpret_cast<char const*>(&side), 4));
        huge.replace(22, 4, QByteArray(reinterpret_cast<char const*>(&side), 4));
    }
    ASSERT_TRUE(drop(picture("in/four.png")));
    ASSERT_EQ(picturesInFolder(), QStringList{"Display Image 1.png"});
    QString const stored = prefs.displayImageForUser(alice);
    for (auto const& [name, content] : {std::pair{"bad/text.png", QByteArray("not a picture")}, {"bad/huge.bmp", huge}, {"bad/empty.png", QByteArray()}}) {
        ASSERT_TRUE(writeFile(scratch.path(name), content));
        // Unlike the blocked folder above, content that yields no picture makes the drop itself
        // return false.
        EXPECT_FALSE(drop(scratch.path(name))) << name;
    }
    EXPECT_EQ(prefs.displayImageForUser(alice), stored);
    EXPECT_EQ(picturesInFolder(), QStringList{"Display Image 1.png"});
    // The notes were last taken before the fourth picture was dropped, so the single entry is that
    // picture's and the three bad files added none.
    EXPECT_EQ(takeNotes().filter("FriendIconData").size(), 1);

    // Outside the own-picture mode the well takes no drops.
    pane.noneHitButton->click();
    EXPECT_FALSE(drop(picture("in/five.png")));
}

// A picture the disk has no room for, or whose folder is read-only, is not stored: no file is
// left, and the stored picture and the friends' one stay.
TEST_F(DisplayImagePaneTest, ADroppedPictureThatCannotBeWrittenStoresNothing)
{
    parlane_test::SmallFileSystem fs;
    if (!fs.mounted())
        GTEST_SKIP() << fs.refusal();
    // Has to happen before the first drop, so that the pictures go to the small file system. The
    // pane picks up the new path through the folder hook.
    folder = QString::fromStdString(fs.root());
    prefs.setDisplayImageMode(2, alice);
    loaded();
    // A drop that succeeds comes first, so there is a stored picture and a file that the refused
    // drops could damage.
    ASSERT_TRUE(drop(picture("in/one.png")));
    QString const stored = prefs.displayImageForUser(alice);
    ASSERT_EQ(picturesInFolder(), QStringList{"Display Image 1.png"});

    // Both functions report whether they worked, and the loop asserts on them: a disk that did not
    // fill up would otherwise make the case meaningless.
    struct Refusal {
        char const* name;
        std::function<bool()> refuse, allow;
    };
    Refusal const refusals[] = {
        {"a full disk", [&] { return fs.fill(); }, [&] { return fs.empty(); }},
        {"a read-only folder", [&] { return fs.setReadOnly(true); }, [&] { return fs.setReadOnly(false); }},
    };
    for (Refusal const& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        ASSERT_TRUE(refusal.refuse());
        // Listed after the refusal is in force, so that anything refuse() itself puts into the
        // folder is not taken for a leftover of the drop.
        QStringList const before = picturesInFolder();
        takeNotes();
        drop(picture("in/two.png", {30, 30}));
        EXPECT_EQ(picturesInFolder(), before);
        EXPECT_EQ(prefs.displayImageForUser(alice), stored);
        EXPECT_TRUE(takeNotes().filter("FriendIconData").isEmpty());
        // Undone before the next round, so that each refusal is tested on its own.
        ASSERT_TRUE(refusal.allow());
    }
}

TEST_F(DisplayImagePaneTest, AChosenFileIsStoredAsItsPathEvenWhenItCannotBeRead)
{
    prefs.setDisplayImageMode(2, alice);
    loaded();
    pane.browseButton->click();
    ASSERT_NE(pane.chooser(), nullptr);
    pane.chooser()->reject();
    EXPECT_TRUE(prefs.displayImageForUser(alice).isEmpty());

    takeNotes();
    // Larger than the well on purpose: the preference keeps the path of the original file, while
    // the well shows a version scaled to 96 × 96. No copy goes into the pictures folder, unlike
    // with a drop.
    QString const file = picture("chosen.png", {300, 300});
    pane.setDisplayImageFile(file);
    EXPECT_EQ(prefs.displayImageForUser(alice), file);
    EXPECT_EQ(pane.displayImage->image().size(), QSize(96, 96));
    // The trailing space belongs to the recorded text: a note's value follows its name after a
    // space, and here that value is empty.
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_FriendIconDataChangedNotification "});

    // A path that cannot be read is still stored and empties the well, but it is not announced.
    pane.setDisplayImageFile(scratch.path("missing.png"));
    EXPECT_EQ(prefs.displayImageForUser(alice), scratch.path("missing.png"));
    EXPECT_TRUE(pane.displayImage->image().isNull());
    EXPECT_TRUE(takeNotes().isEmpty());
}

TEST_F(DisplayImagePaneTest, TheCountdownPlaysTheBundledPingsAndShutter)
{
    // The program's own sounds: WAV files with sound in them, found where the pane looks.
    QStringList shipped;
    for (QString const name : {"Ping.wav", "Camera Shutter.wav"}) {
        QFile sound(QStringLiteral(PARLANE_SOURCE_ROOT "/app/Resources/") + name);
        ASSERT_TRUE(sound.open(QIODevice::ReadOnly)) << name.toStdString();
        QByteArray const bytes = sound.readAll();
        // A WAV file starts with "RIFF", then four bytes of size, then "WAVE" at byte 8. The size
        // check after it rules out a file that is little more than a header.
        EXPECT_TRUE(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE") << name.toStdString();
        EXPECT_GT(bytes.size(), 4000) << name.toStdString();
        ASSERT_TRUE(QDir().mkpath(scratch.path("Resources")) && QFile::copy(sound.fileName(), scratch.path("Resources/" + name)));
        shipped << scratch.path("Resources/" + name);
    }
    ASSERT_TRUE(writeFile(scratch.path("Resources/Glass.wav"), "RIFF")); // passed over for the shutter
    loaded();
    pane.webcamButton->click();
    pane.webcamSnapshotButton->click();
    // The pings fall at 0, 1 and 2 seconds and the shutter at 3, so four seconds cover the whole
    // countdown up to idle.
    clock.advance(std::chrono::seconds(4));
    EXPECT_EQ(played, (QStringList{shipped[0], shipped[0], shipped[0], shipped[1]}));
}

TEST_F(DisplayImagePaneTest, TheSnapshotCountsDownOnTheClockAndStoresASquarePictureAtTheCamerasResolution)
{
    ASSERT_TRUE(writeFile(scratch.path("Resources/Ping.wav"), "RIFF"));
    // No "Camera Shutter.wav" is written here, so the pane has to fall back on this file for the
    // shot.
    ASSERT_TRUE(writeFile(scratch.path("Resources/Glass.wav"), "RIFF"));
    prefs.setDisplayImageMode(2, alice);
    loaded();
    pane.webcamButton->click();
    ASSERT_TRUE(pane.webcamWindow->isVisible());
    EXPECT_FALSE(pane.webcamOKButton->isEnabled());
    EXPECT_EQ(pane.webcamSnapshotButton->text(), "Take Snapshot");
    // Enough for exactly one frame, the one at 100 ms. The live view shows it whole, at 64 × 48;
    // the square is made only for the stored picture.
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(pane.webcamImageView->image().size(), QSize(64, 48));

    pane.webcamSnapshotButton->click();
    // The flags say which numbers are still grey. A number stays lit once reached, so at state 2
    // both 3 and 2 are lit. The sounds are a running total, which is why idle still expects 4.
    struct Step {
        int state;
        bool grey3, grey2, grey1;
        int sounds;
    };
    // The countdown: 3, 2, 1 with a ping each, the shot with the shutter (here its stand-in), idle.
    for (Step const& s : {Step{3, false, true, true, 1}, Step{2, false, false, true, 2}, Step{1, false, false, false, 3},
                          Step{0, false, false, false, 4}, Step{4, true, true, true, 4}}) {
        SCOPED_TRACE(s.state);
        // Each step is checked before the clock moves, so state 3 and its ping must be there right
        // after the click, without any time passing.
        EXPECT_EQ(pane.webcamState(), s.state);
        EXPECT_EQ(labelIsGrey(pane.webcam3), s.grey3);
        EXPECT_EQ(labelIsGrey(pane.webcam2), s.grey2);
        EXPECT_EQ(labelIsGrey(pane.webcam1), s.grey1);
        EXPECT_EQ(played.size(), s.sounds);
        EXPECT_EQ(pane.webcamCancelButton->isEnabled(), s.state == 4);
        clock.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(played.last(), scratch.path("Resources/Glass.wav"));
    EXPECT_EQ(played.first(), scratch.path("Resources/Ping.wav"));
    EXPECT_EQ(pane.webcamSnapshotButton->text(), "Clear Snapshot");
    EXPECT_TRUE(pane.webcamOKButton->isEnabled());
    // The held snapshot stays while frames come.
    camera.frame.fill(Qt::green);
    // Two green frames arrive in this time, yet the view must keep the red snapshot.
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(pane.webcamImageView->image().pixelColor(0, 0), QColor(Qt::red));

    // Clearing returns to the live picture.
    pane.webcamSnapshotButton->click();
    EXPECT_FALSE(pane.webcamOKButton->isEnabled());
    EXPECT_EQ(pane.webcamSnapshotButton->text(), "Take Snapshot");
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(pane.webcamImageView->image().pixelColor(0, 0), QColor(Qt::green));

    pane.webcamSnapshotButton->click();
    clock.advance(std::chrono::seconds(4));
    takeNotes();
    pane.webcamOKButton->click();
    EXPECT_FALSE(pane.webcamWindow->isVisible());
    EXPECT_EQ(camera.stops, 1);
    QString const file = folder + "/alice's Webcam 1.png";
    EXPECT_EQ(prefs.displayImageForUser(alice), file);
    // The square takes the shorter side of the 64 × 48 frame and is not scaled to 96 × 96 as a
    // dropped picture is.
    EXPECT_EQ(QImage(file).size(), QSize(48, 48));
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_FriendIconDataChangedNotification "});
}

TEST_F(DisplayImagePaneTest, WithoutAFrameTheCountdownHoldsNothingAndOKStoresNothing)
{
    // The start of the capture now returns false, and the sheet is still expected to open.
    camera.deliversFrames = false;
    camera.broadcasting = true;
    prefs.setDisplayImageMode(2, alice);
    loaded();
    pane.webcamButton->click();
    ASSERT_TRUE(pane.webcamWindow->isVisible());
    pane.webcamSnapshotButton->click();
    clock.advance(std::chrono::seconds(4));
    EXPECT_TRUE(pane.webcamImage().isNull());
    // No snapshot held: the button starts another countdown.
    pane.webcamSnapshotButton->click();
    EXPECT_EQ(pane.webcamState(), 3);
    clock.advance(std::chrono::seconds(4));
    takeNotes();
    // Clicking a disabled button does nothing in Qt, so the checks below hold whether OK is off or
    // acts without a snapshot.
    pane.webcamOKButton->click();
    EXPECT_TRUE(pane.displayImage->image().isNull());
    EXPECT_TRUE(prefs.displayImageForUser(alice).isEmpty());
    EXPECT_TRUE(picturesInFolder().isEmpty());
    EXPECT_TRUE(takeNotes().isEmpty());
    // A broadcast keeps the capture running.
    EXPECT_EQ(camera.stops, 0);

    // Unplugging the camera closes the sheet, mid-countdown too.
    camera.broadcasting = false;
    pane.webcamButton->click();
    pane.webcamSnapshotButton->click();
    // The fake camera announces nothing by itself: its state is changed first, then the note is
    // posted, so the pane already finds no camera when it reacts.
    camera.attached = false;
    appframe::NotificationCenter::defaultCenter().post(kWebcamDetatchedNotification);
    EXPECT_FALSE(pane.webcamWindow->isVisible());
    EXPECT_EQ(pane.webcamState(), PrlPersonalPreferences::idleState);
    // The first stop of this test: the earlier part made none because of the broadcast, and
    // closing the sheet now asks for one.
    EXPECT_EQ(camera.stops, 1);
    clock.advance(std::chrono::seconds(4));
    EXPECT_TRUE(pane.webcamImage().isNull());
}
