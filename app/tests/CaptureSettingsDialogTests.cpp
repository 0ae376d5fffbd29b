// The webcam engine's controls dialog over the virtual cameras, one of them offering controls
// through the stand-in for the V4L2 devices: the camera and input chosen, the controls shown and
// set, the settings it answers restored by a later dialog and by capture when it starts.

#include <gtest/gtest.h>

// The video engine's headers come before Qt's, whose "forever" is a macro.
#include "platform/vidbase/Cameras.h"
#include "testing/CameraControls.h"
#include "testing/VirtualCameras.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QSlider>
#include <QTimer>

#include "app/PreferencePanes/PrlWebcamServices.h"
#include "app/Webcam/PrlCaptureSettingsDialog.h"
#include "app/Webcam/PrlVideoMungController.h"
#include "app/Webcam/PrlWebcamImageView.h"
#include "platform/appframe/testing/AppTesting.h"


namespace {

using parlane_test::CameraControls;

QString const kFirst = QStringLiteral("Test pattern 160x120");
QString const kSecond = QStringLiteral("Test pattern 320x240 seed 5");

std::uint8_t const* pascal(std::string& buffer, QString const& name)
{
    buffer = char(name.size()) + name.toStdString();
    return reinterpret_cast<std::uint8_t const*>(buffer.data());
}

struct CaptureSettingsDialogTest : ::testing::Test {
    parlane_test::VirtualCameras cameras{"pattern:160x120@30;pattern:320x240@15,seed=5"};
    CameraControls devices{vidbase::list_cameras().at(1).id};

    static std::unique_ptr<PrlCaptureSettingsDialog> opened(PrlCaptureSettings const& stored = {})
    {
        auto dialog = PrlCaptureSettingsDialog::open(stored, nullptr);
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    template <class Field>
    static Field* field(PrlCaptureSettingsDialog& dialog, char const* name)
    {
        return dialog.controlsBox->findChild<Field*>(QString::fromLatin1(name));
    }
};

} // namespace

TEST_F(CaptureSettingsDialogTest, ACameraIsChosenWithItsInputAndItsControlsAreSetAndKept)
{
    auto dialog = opened();
    ASSERT_EQ(dialog->cameraMenu->count(), 2);
    EXPECT_EQ(dialog->cameraMenu->currentText(), kFirst);
    EXPECT_EQ(dialog->inputMenu->currentText(), kFirst);
    // A virtual camera has no controls.
    EXPECT_TRUE(dialog->controlsBox->isHidden());
    EXPECT_FALSE(dialog->noControlsLabel->isHidden());

    dialog->cameraMenu->setCurrentIndex(1);
    EXPECT_EQ(dialog->inputMenu->currentText(), kSecond);
    EXPECT_FALSE(dialog->controlsBox->isHidden());
    EXPECT_TRUE(dialog->noControlsLabel->isHidden());
    auto* const brightness = field<QSlider>(*dialog, "Brightness");
    auto* const contrast = field<QSlider>(*dialog, "Contrast");
    auto* const white = field<QCheckBox>(*dialog, "White Balance, Automatic");
    ASSERT_TRUE(brightness && contrast && white);
    EXPECT_EQ(brightness->value(), 3);
    EXPECT_EQ(std::make_pair(brightness->minimum(), brightness->maximum()), std::make_pair(-64, 64));
    EXPECT_EQ(contrast->singleStep(), 10);
    EXPECT_TRUE(white->isChecked());
    brightness->setValue(-20);
    contrast->setValue(74);
    EXPECT_EQ(contrast->value(), 70); // on the control's steps
    white->click();
    PrlCaptureSettings const chosen = dialog->settings();
    dialog.reset();
    EXPECT_TRUE(devices.sets.empty()); // the dialog sets nothing on the camera itself

    // A later dialog opens on the chosen camera with its values.
    auto again = opened(chosen);
    EXPECT_EQ(again->cameraMenu->currentText(), kSecond);
    EXPECT_EQ(field<QSlider>(*again, "Brightness")->value(), -20);
    EXPECT_EQ(field<QSlider>(*again, "Contrast")->value(), 70);
    EXPECT_FALSE(field<QCheckBox>(*again, "White Balance, Automatic")->isChecked());

    // Capture restores them when it starts, on the camera they were set on.
    struct Case {
        QString preferred;
        QString records;
        bool controlsSet;
    };
    for (Case const& c : {Case{QString(), kSecond, true}, Case{kSecond, kSecond, true}, Case{kFirst, kFirst, false}}) {
        SCOPED_TRACE(c.preferred.toStdString());
        devices.sets.clear();
        PrlVideoMungData buffer;
        PrlVideoMungController capture(&buffer);
        std::string device, input;
        capture.SetPreferredVideoDevice(pascal(device, c.preferred), pascal(input, c.preferred));
        capture.SetCaptureSettings({chosen.sequenceGrabber.begin(), chosen.sequenceGrabber.end()},
                                   {chosen.channel.begin(), chosen.channel.end()});
        ASSERT_EQ(capture.PrepareForCapture(Rect{0, 0, 120, 160}, 0), 1);
        ASSERT_EQ(capture.StartCapture(), 1);
        EXPECT_EQ(QString::fromStdString(seqgrab::SGChannelDeviceName(capture.videoChannel())), c.records);
        auto const expected = c.controlsSet ? decltype(devices.sets){{CameraControls::kBrightness, -20},
                                                                      {CameraControls::kContrast, 70},
                                                                      {CameraControls::kAutoWhite, 0}}
                                            : decltype(devices.sets){};
        EXPECT_EQ(devices.sets, expected);
        capture.KillCapture();
    }
}

TEST_F(CaptureSettingsDialogTest, StoredSettingsThatDoNotRestore)
{
    PrlCaptureSettings good;
    {
        auto dialog = opened();
        dialog->cameraMenu->setCurrentIndex(1);
        good = dialog->settings();
    }
    // Grabber settings that do not restore give a new channel (on the first camera); channel
    // settings that do not restore give no dialog.
    auto dialog = opened({QByteArray("garbage"), good.channel});
    EXPECT_EQ(dialog->cameraMenu->currentText(), kFirst);
    EXPECT_EQ(PrlCaptureSettingsDialog::open({good.sequenceGrabber, QByteArray("garbage")}, nullptr), nullptr);
    cameras.set("");
    EXPECT_EQ(PrlCaptureSettingsDialog::open({}, nullptr), nullptr); // no camera
}

TEST_F(CaptureSettingsDialogTest, TheEnginesDialogAnswersTheSettingsOnlyWhenConfirmed)
{
    auto answer = [](QDialogButtonBox::StandardButton button) {
        // The dialog runs modally: the click comes from the run loop once it shows.
        QTimer::singleShot(0, [button] {
            auto* const dialog = qobject_cast<PrlCaptureSettingsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->cameraMenu->setCurrentIndex(1);
            dialog->buttons->button(button)->click();
        });
        return PrlWebcamManagerInterface::program().runCaptureSettingsDialog({}, nullptr);
    };
    EXPECT_FALSE(answer(QDialogButtonBox::Cancel).has_value());
    auto const confirmed = answer(QDialogButtonBox::Ok);
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(opened(*confirmed)->cameraMenu->currentText(), kSecond);
}

// The dialog shows what the chosen camera captures, and follows the choice of camera.
TEST_F(CaptureSettingsDialogTest, PreviewsTheChosenCamerasPicture)
{
    auto dialog = opened();
    dialog->show();
    auto const previewed = [&] { return dialog->previewView->image(); };
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !previewed().isNull(); })) << "no picture";
    EXPECT_EQ(previewed().size(), QSize(320, 240));
    QImage const first = previewed();
    dialog->cameraMenu->setCurrentIndex(1);
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !previewed().isNull() && previewed() != first; })) << "the other camera's picture";
    dialog->grab().save(QDir(appframe::test::screenshotFolder()).filePath(QStringLiteral("camera-settings.png")));
}
