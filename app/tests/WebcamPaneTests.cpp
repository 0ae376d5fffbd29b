// The Webcam pane over a scratch profile, with a fake camera list and webcam manager: the
// permission modes and the allow list's storage, the camera menu, the capture settings kept as
// opaque data, size and quality.

#include <gtest/gtest.h>

#include "app/FriendList/PrlFriendListOutline.h"
#include "app/PreferencePanes/PrlWebcamPreferences.h"
#include "app/tests/PreferencePanesFixture.h"

namespace {

// One object plays both the camera list and the manager, so a test changes names and both agree on
// what is attached. Nothing is captured; the settings dialog is replaced by a recorded call and a
// prepared answer.
struct FakeCameras : PrlWebcamListInterface, PrlWebcamManagerInterface {
    QStringList availableWebcams() const override { return names; }
    QList<QVariantMap> deviceSearchInfoList() const override
    {
        QList<QVariantMap> info;
        // The two values differ on purpose, so a test can see that the pane stores the device name
        // and the input name each under its own key.
        for (QString const& name : names)
            info << QVariantMap{{"deviceName", "/dev/" + name}, {"inputName", name}};
        return info;
    }
    bool isCameraAvailable() const override { return !names.isEmpty(); }
    bool startCaptureWithDelegate(PrlWebcamBroadcastViewDelegate*, PrlUserPtr const&) override { return false; }
    void stopCapture() override {}
    bool isBroadcasting() const override { return false; }
    std::optional<CaptureSettings> runCaptureSettingsDialog(CaptureSettings const& stored, QWidget*) override
    {
        // Records what the pane handed over, both parts joined by a bar: nothing stored yet gives
        // "|".
        shown << stored.sequenceGrabber + "|" + stored.channel;
        return answer;
    }

    QStringList names;
    QList<QByteArray> shown;
    // Empty, as it is at the start, means the user cancelled the dialog.
    std::optional<CaptureSettings> answer;
};

class WebcamPaneTest : public ::testing::Test, public PreferencePanesFixture {
protected:
    // The pane is a member and so is built before this body runs. It works because the pane asks
    // the environment for the hooks when it needs them, not while it is being constructed.
    WebcamPaneTest()
    {
        environment.webcamList = [this] { return &cameras; };
        environment.webcamManager = [this] { return &cameras; };
    }
    // Loading the view fills the controls from the preferences, so a test sets those first and
    // touches the controls only afterwards.
    PrlWebcamPreferences& loaded()
    {
        pane.view();
        return pane;
    }
    QStringList rows()
    {
        QStringList shown;
        for (int row = 0; row < pane.allowListTableView->count(); ++row)
            shown << pane.allowListTableView->item(row)->text();
        return shown;
    }
    // Reads the preferences where rows() reads the table; comparing both shows that the display
    // and the stored list have not drifted apart.
    QStringList stored()
    {
        QStringList ids;
        for (PrlUserPtr const& user : prefs.webcamAllowList())
            ids << user->userID();
        return ids;
    }
    QStringList menu()
    {
        QStringList titles;
        for (int item = 0; item < pane.cameraSourceMenu->count(); ++item)
            titles << pane.cameraSourceMenu->itemText(item);
        return titles;
    }
    // takeNotes() also empties the record, so this counts the announcements since the last call.
    // Tests call takeNotes() on its own to drop those caused by the setup.
    int settingsNotes() { return int(takeNotes().filter("PrlP_WebcamSettingsChangedNotification").size()); }

    // Declared before the pane, so it is destroyed after it and the pointers given out by the
    // hooks stay valid for the pane's whole life.
    FakeCameras cameras;
    PrlWebcamPreferences pane{environment};
};

} // namespace

TEST_F(WebcamPaneTest, TheAllowListIsUsableOnlyInItsModeAndStoredAtOnce)
{
    prefs.setWebcamPermissionMode(0);
    // Stored as true although mode 0 does not use the list: the box must show unticked without the
    // preference being changed.
    prefs.setWebcamAllowListOnly(true);
    PrlUserPtr const ann = registry.userWithID("ann", 0);
    // Only ann becomes a friend, so the search below can find her by name, while "newbie" has to
    // be taken as typed.
    registry.addFriend(ann);
    prefs.setWebcamAllowList({registry.userWithID("cy", 0)});
    loaded();
    EXPECT_EQ(rows(), QStringList{"cy"});
    EXPECT_FALSE(pane.allowListOnlyCheckbox->isChecked());
    // The three controls have different types, so the list needs QWidget* spelled out.
    for (QWidget* control : std::initializer_list<QWidget*>{pane.webcamUserSearchField, pane.allowListOnlyCheckbox, pane.allowListTableView})
        EXPECT_FALSE(control->isEnabled());

    // Returning to the list's mode shows the stored "only the list" again; leaving keeps it stored.
    takeNotes();
    // The button's number is the permission mode: 2 is the one in which the allow list applies.
    pane.permissionModeMatrix->button(2)->click();
    EXPECT_EQ(prefs.webcamPermissionMode(), 2);
    EXPECT_TRUE(pane.allowListOnlyCheckbox->isChecked());
    EXPECT_EQ(settingsNotes(), 1);
    pane.permissionModeMatrix->button(1)->click();
    EXPECT_FALSE(pane.allowListOnlyCheckbox->isChecked());
    // Unticking the box on leaving the mode is display only; if it were stored, the user's choice
    // would be lost on return.
    EXPECT_TRUE(prefs.webcamAllowListOnly());
    pane.permissionModeMatrix->button(2)->click();

    // A found friend and a typed name are added and stored; one listed already is refused.
    pane.webcamUserSearchField->setText("ann");
    // An assertion, because the next step selects row 0 and needs a match there.
    ASSERT_GE(pane.webcamUserSearchField->matchCount(), 1);
    pane.webcamUserSearchField->selectRow(0);
    pane.webcamUserSearchField->selectItem(true);
    EXPECT_EQ(stored(), (QStringList{"cy", "ann"}));
    pane.webcamUserSearchField->setText("newbie");
    // The last row stands for the name as typed, after any friends that match.
    pane.webcamUserSearchField->selectRow(pane.webcamUserSearchField->rowCount() - 1);
    pane.webcamUserSearchField->selectItem(true);
    EXPECT_EQ(stored(), (QStringList{"cy", "ann", "newbie"}));
    pane.webcamUserSearchField->setText("cy");
    pane.webcamUserSearchField->selectRow(pane.webcamUserSearchField->rowCount() - 1);
    pane.webcamUserSearchField->selectItem(true);
    EXPECT_EQ(pane.lastAddError(), "You already have cy in your allow list.");
    EXPECT_EQ(stored(), (QStringList{"cy", "ann", "newbie"}));

    // Removing: the selected rows; the last row leaves an empty stored list.
    EXPECT_FALSE(pane.minusButton->isEnabled());
    pane.allowListTableView->item(0)->setSelected(true);
    // Rows 0 and 2 are chosen with one kept between them: once row 0 is gone, the last entry moves
    // from 2 to 1, so a removal that went by the old numbers would miss it.
    pane.allowListTableView->item(2)->setSelected(true);
    ASSERT_TRUE(pane.minusButton->isEnabled());
    pane.minusButton->click();
    EXPECT_EQ(stored(), QStringList{"ann"});
    EXPECT_EQ(rows(), QStringList{"ann"});
    pane.allowListTableView->item(0)->setSelected(true);
    pane.minusButton->click();
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(WebcamPaneTest, DroppedFriendsAreInsertedAtTheRowWithoutThoseListed)
{
    prefs.setWebcamPermissionMode(2);
    prefs.setWebcamAllowList({registry.userWithID("ann", 0), registry.userWithID("cy", 0)});
    PrlUserPtr const fred = registry.userWithID("fred", 0);
    registry.addFriend(fred);
    loaded();
    // gus is not added as a friend, so the drop shows that people outside the friend list are
    // accepted too.
    QString const gus = registry.userWithID("gus", 0)->identity()->stringValue();
    appframe::Pasteboard friends;
    friends.setPropertyList(PrlFriendListBuddiesPboardType, QVariantMap{{"UserIdentities", QStringList{gus}}});
    EXPECT_EQ(pane.draggingEntered(friends, {}), appframe::DragOperation::Copy);
    appframe::Pasteboard empty;
    // The right pasteboard type is not enough; with no one in it the drag is refused.
    empty.setPropertyList(PrlFriendListBuddiesPboardType, QVariantMap{{"UserIdentities", QStringList{}}});
    EXPECT_EQ(pane.draggingEntered(empty, {}), appframe::DragOperation::None);

    // Friends are welcome; the listed and the unreadable are skipped.
    pane.acceptDrop({gus, fred->identity()->stringValue(), registry.userWithID("ann", 0)->identity()->stringValue(), "", "::"}, 1);
    // Row 1 lies between ann and cy. Of the five dropped, ann is listed already and "" and "::"
    // name no one, so gus and fred go in there in the order they were dropped.
    EXPECT_EQ(stored(), (QStringList{"ann", "gus", "fred", "cy"}));
    EXPECT_EQ(rows(), stored());
    // A row of -1 adds at the end.
    pane.acceptDrop({registry.userWithID("dee", 0)->identity()->stringValue()}, -1);
    EXPECT_EQ(stored().last(), "dee");

    pane.permissionModeMatrix->button(0)->click();
    // The same pasteboard was accepted in mode 2, so the refusal comes from the mode alone.
    EXPECT_EQ(pane.draggingEntered(friends, {}), appframe::DragOperation::None);
}

TEST_F(WebcamPaneTest, TheCameraMenuFollowsTheAttachedCameras)
{
    struct Case {
        QStringList attached;
        char const* stored;
        QStringList menu;
        char const* chosen;
        char const* storedAfter;
    };
    // With no camera the menu shows a disabled "None" and the stored name is kept, so an unplugged
    // camera is not forgotten. A stored camera that is attached is chosen wherever it stands. If
    // it is missing but others are attached, the first one is chosen and replaces the stored name.
    for (Case const& c : {Case{{}, "Old Cam", {"None"}, "None", "Old Cam"},
                          Case{{"Front", "Back"}, "Back", {"Front", "Back"}, "Back", "Back"},
                          Case{{"Front", "Back"}, "Old Cam", {"Front", "Back"}, "Front", "Front"}}) {
        SCOPED_TRACE(c.stored);
        cameras.names = c.attached;
        prefs.setWebcamCameraSource(QString::fromUtf8(c.stored));
        // The menu is filled when the view loads, so each case needs a new pane, made after its
        // camera names and stored choice are in place.
        PrlWebcamPreferences fresh{environment};
        fresh.view();
        QStringList titles;
        for (int item = 0; item < fresh.cameraSourceMenu->count(); ++item)
            titles << fresh.cameraSourceMenu->itemText(item);
        EXPECT_EQ(titles, c.menu);
        EXPECT_EQ(fresh.cameraSourceMenu->currentText(), c.chosen);
        EXPECT_EQ(fresh.cameraSourceMenu->isEnabled(), !c.attached.isEmpty());
        EXPECT_EQ(fresh.cameraSettingsButton->isEnabled(), !c.attached.isEmpty());
        EXPECT_EQ(prefs.webcamCameraSource(), c.storedAfter);
    }

    // Plugging in rebuilds the menu; choosing stores the name and how to find the camera.
    cameras.names = {};
    loaded();
    cameras.names = {"Front", "Back"};
    // The names are changed before the post, because the pane reads the list again when the
    // announcement arrives.
    appframe::NotificationCenter::defaultCenter().post(kWebcamAttachedNotification);
    EXPECT_EQ(menu(), (QStringList{"Front", "Back"}));
    takeNotes();
    pane.cameraSourceMenu->setCurrentIndex(1);
    // A combo box does not emit activated when code changes its index, so the action a user's
    // choice would start is called directly.
    pane.doCameraSource(pane.cameraSourceMenu);
    EXPECT_EQ(prefs.webcamCameraSource(), "Back");
    EXPECT_EQ(prefs.webcamDeviceSearchInfo().toMap(), (QVariantMap{{"deviceName", "/dev/Back"}, {"inputName", "Back"}}));
    // The name and the search details are two preferences, but one choice makes one announcement.
    EXPECT_EQ(settingsNotes(), 1);
}

TEST_F(WebcamPaneTest, CaptureSettingsSizeAndQualityAreStoredAndAnnounced)
{
    cameras.names = {"Front"};
    loaded();
    takeNotes();
    // Cancelled: nothing stored; confirmed: the engine's bytes kept as they are and handed back.
    pane.cameraSettingsButton->click();
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end, leaving nothing.
    cameras.answer = PrlWebcamManagerInterface::CaptureSettings{QByteArray("\x00\x01grab", 6), "chan"};
    pane.cameraSettingsButton->click();
    pane.cameraSettingsButton->click();
    // The dialog is handed what was stored before it opens. The first click is cancelled and the
    // second stores its answer, so only the third sees data: 6 bytes, the bar and "chan", 11 in
    // all.
    EXPECT_EQ(cameras.shown, (QList<QByteArray>{"|", "|", QByteArray("\x00\x01grab|chan", 11)}));
    EXPECT_EQ(prefs.webcamSequenceGrabberSettings().toByteArray(), QByteArray("\x00\x01grab", 6));
    // Three clicks, three announcements: the cancelled one counts too.
    EXPECT_EQ(settingsNotes(), 3);
    // Without a webcam manager the button only announces.
    environment.webcamManager = [] { return nullptr; };
    // The hook was replaced after the pane had loaded, so this also shows that the manager is
    // looked up at each use and that null is allowed.
    pane.doCameraSettings(pane.cameraSettingsButton);
    EXPECT_EQ(settingsNotes(), 1);

    struct Case {
        int tag;
        QSizeF size;
    };
    // The button's number is stored as the size choice, and the size in pixels is stored beside
    // it; the two must agree.
    for (Case const& c : {Case{0, {160, 120}}, Case{1, {320, 240}}}) {
        pane.imageSizeMatrix->button(c.tag)->click();
        EXPECT_EQ(prefs.webcamBroadcastSize(), c.tag);
        EXPECT_EQ(prefs.webcamImageSize(), c.size);
    }
    pane.imageQualitySlider->setValue(70);
    EXPECT_EQ(prefs.webcamImageQuality(), 70);
    pane.superModeMatrix->button(1)->click();
    pane.superIgnoreOthersCheckbox->click();
    EXPECT_EQ(prefs.webcamSuperMode(), 1);
    EXPECT_TRUE(prefs.webcamSuperIgnoreOthers());
    // Two sizes, the quality, the mode and the check box make five.
    EXPECT_EQ(settingsNotes(), 5);
}
