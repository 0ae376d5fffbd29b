#pragma once
// The webcam engine's controls dialog: which camera and which of its inputs capture uses, and the
// camera's own controls (brightness, contrast and so on; a virtual camera has none), over a live
// preview of the chosen camera's picture. It works on a grabber of its own, opened over the stored
// settings, and answers the grabber's and the channel's settings as bytes that only the capture
// layer reads; the engine restores them when capture starts.

#include <QByteArray>
#include <QDialog>

#include <memory>
#include <optional>

#include "platform/seqgrab/SequenceGrabber.h"

class CDib;
class PrlVideoMungController;
class PrlWebcamImageView;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;

struct PrlCaptureSettings {
    QByteArray sequenceGrabber;
    QByteArray channel;
};

class PrlCaptureSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // None without a grabber or a camera, or when the stored channel settings cannot be restored;
    // stored grabber settings that cannot be restored are passed over for a new channel.
    static std::unique_ptr<PrlCaptureSettingsDialog> open(PrlCaptureSettings const& stored, QWidget* parent);
    // Shows the dialog; the settings to store once the user confirms, none otherwise.
    static std::optional<PrlCaptureSettings> run(PrlCaptureSettings const& stored, QWidget* parent);
    ~PrlCaptureSettingsDialog() override;

    // The grabber's and the channel's settings as the dialog has them now.
    PrlCaptureSettings settings() const;

    QComboBox* cameraMenu = nullptr;
    QComboBox* inputMenu = nullptr;
    // A slider or a checkbox for each control, named after the control, in the camera's order.
    QWidget* controlsBox = nullptr;
    QLabel* noControlsLabel = nullptr;
    QDialogButtonBox* buttons = nullptr;
    // The chosen camera's picture, as capture with the dialog's settings would take it.
    PrlWebcamImageView* previewView = nullptr;

private:
    PrlCaptureSettingsDialog(seqgrab::Grabber* grabber, seqgrab::Channel* channel, QWidget* parent);
    void chooseCamera(int index);
    void showInputs();
    void showControls();
    // (Re)starts the preview on the dialog's camera and input; a camera that cannot capture leaves
    // the preview black.
    void startPreview();
    void showPreviewFrame();
    // The value the channel keeps for the control; otherwise when it has no such control.
    int keptValue(std::uint32_t id, int otherwise) const;

    seqgrab::Grabber* m_grabber;
    seqgrab::Channel* m_channel;
    seqgrab::DeviceList m_devices;
    QFormLayout* m_controls = nullptr;
    std::unique_ptr<CDib> m_previewBuffer;
    std::unique_ptr<PrlVideoMungController> m_preview;
};
