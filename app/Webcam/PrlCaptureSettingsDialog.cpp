/*
 * Edits capture settings on a live grabber and channel: open() restores the stored bytes into
 * them, the menus and controls write each change straight to the channel, and settings() reads the
 * result back as bytes. The channel is thus the one record of the user's choices, and the widgets
 * are refilled from it after a camera change. The preview runs through a separate capture
 * controller, which startPreview() stops, hands the current settings and starts again. The dialog
 * owns the grabber and channel and closes them when destroyed, after the preview has stopped.
 */
#include "app/Webcam/PrlCaptureSettingsDialog.h"

#include "app/Utility/PrlStringAdditions.h"
#include "app/Webcam/PrlVideoMungController.h"
#include "app/Webcam/PrlWebcamImageView.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/j2k/CDib.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace {

QString localized(char const* english)
{
    return QCoreApplication::translate("PrlCaptureSettingsDialog", english);
}

QString text(std::string const& name)
{
    return QString::fromStdString(name);
}

seqgrab::Settings bytesOf(QByteArray const& data)
{
    return {data.begin(), data.end()};
}

QByteArray dataOf(seqgrab::Settings const& bytes)
{
    // The explicit length keeps zero bytes inside the settings, and the constructor copies, so the
    // result outlives the vector.
    return QByteArray(reinterpret_cast<char const*>(bytes.data()), qsizetype(bytes.size()));
}

void closeGrabber(seqgrab::Grabber* grabber, seqgrab::Channel* channel)
{
    // The channel belongs to the grabber and goes first; it is null when open() failed before
    // getting one.
    if (channel)
        seqgrab::SGDisposeChannel(grabber, channel);
    seqgrab::CloseComponent(grabber);
}

// The preview's picture size: the engine's larger broadcast size.
int const previewWidth = 320, previewHeight = 240;

} // namespace

std::unique_ptr<PrlCaptureSettingsDialog> PrlCaptureSettingsDialog::open(PrlCaptureSettings const& stored, QWidget* parent)
{
    seqgrab::Grabber* const grabber = seqgrab::OpenDefaultGrabber();
    if (grabber == nullptr)
        return nullptr;
    seqgrab::Channel* channel = nullptr;
    int result = seqgrab::SGInitialize(grabber);
    if (result == seqgrab::noErr) {
        // Restored grabber settings bring their own channel, fetched below by index 1; with none
        // stored, or when they are refused, a new video channel is made instead.
        bool const restored = !stored.sequenceGrabber.isEmpty() &&
                              seqgrab::SGSetSettings(grabber, bytesOf(stored.sequenceGrabber)) == seqgrab::noErr;
        result = restored ? seqgrab::SGGetIndChannel(grabber, 1, &channel, nullptr)
                          : seqgrab::SGNewChannel(grabber, seqgrab::kVideoMediaType, &channel);
    }
    // Applied over whichever channel was obtained above; empty bytes leave that channel as it is.
    if (result == seqgrab::noErr && !stored.channel.isEmpty())
        result = seqgrab::SGSetChannelSettings(channel, bytesOf(stored.channel));
    if (result != seqgrab::noErr) {
        closeGrabber(grabber, channel);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it. From here the dialog's
    // destructor closes both handles.
    return std::unique_ptr<PrlCaptureSettingsDialog>(new PrlCaptureSettingsDialog(grabber, channel, parent));
}

std::optional<PrlCaptureSettings> PrlCaptureSettingsDialog::run(PrlCaptureSettings const& stored, QWidget* parent)
{
    std::unique_ptr<PrlCaptureSettingsDialog> const dialog = open(stored, parent);
    // A failed open and a cancelled dialog give the same empty answer, so the caller keeps what it
    // had stored.
    if (!dialog || dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog->settings();
}

PrlCaptureSettingsDialog::PrlCaptureSettingsDialog(seqgrab::Grabber* grabber, seqgrab::Channel* channel, QWidget* parent)
    : QDialog(parent), m_grabber(grabber), m_channel(channel)
{
    setWindowTitle(localized("Camera Settings"));
    seqgrab::DeviceList* list = nullptr;
    if (seqgrab::SGGetChannelDeviceList(m_channel, seqgrab::kDeviceListIncludeInputs, &list) == seqgrab::noErr) {
        // Copied so that the engine's list can be disposed at once. Rows of the camera menu are
        // indexes into this copy, so both must keep the same order.
        m_devices = *list;
        seqgrab::SGDisposeDeviceList(m_grabber, list);
    }

    auto* const layout = new QVBoxLayout(this);
    previewView = new PrlWebcamImageView(this);
    previewView->setObjectName(QStringLiteral("cameraPreview"));
    previewView->setMinimumSize(previewWidth, previewHeight);
    layout->addWidget(previewView, 1);
    auto* const source = new QFormLayout;
    cameraMenu = new QComboBox(this);
    inputMenu = new QComboBox(this);
    source->addRow(localized("Camera:"), cameraMenu);
    source->addRow(localized("Input:"), inputMenu);
    layout->addLayout(source);
    controlsBox = new QWidget(this);
    m_controls = new QFormLayout(controlsBox);
    layout->addWidget(controlsBox);
    noControlsLabel = new QLabel(localized("This camera has no settings to adjust."), this);
    layout->addWidget(noControlsLabel);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    std::string const current = seqgrab::SGChannelDeviceName(m_channel);
    for (seqgrab::Device const& device : m_devices) {
        cameraMenu->addItem(text(device.name));
        if (device.name == current)
            cameraMenu->setCurrentIndex(cameraMenu->count() - 1);
    }
    // The menus are first filled before their signals are connected, so that filling them does not
    // write to the channel or start a preview that does not exist yet.
    showInputs();
    showControls();
    connect(cameraMenu, &QComboBox::currentIndexChanged, this, &PrlCaptureSettingsDialog::chooseCamera);
    connect(inputMenu, &QComboBox::currentIndexChanged, this, [this](int input) {
        seqgrab::SGSetChannelDeviceInput(m_channel, input);
        startPreview();
    });
    m_previewBuffer = std::make_unique<CDib>();
    m_preview = std::make_unique<PrlVideoMungController>(m_previewBuffer.get());
    // The callback is a plain function without captures, so the dialog travels as its user data
    // and must outlive the capture.
    m_preview->SetCaptureCallback([](PrlVideoMungData*, void* dialog) { static_cast<PrlCaptureSettingsDialog*>(dialog)->showPreviewFrame(); },
                                  this);
    startPreview();
}

PrlCaptureSettingsDialog::~PrlCaptureSettingsDialog()
{
    // Capture stops before anything else goes, since its callback uses this dialog and its buffer.
    m_preview->KillCapture();
    m_preview.reset();
    closeGrabber(m_grabber, m_channel);
}

void PrlCaptureSettingsDialog::startPreview()
{
    m_preview->KillCapture();
    previewView->setImage({});
    // Pascal strings: one length byte and up to 255 characters, hence 256 bytes.
    unsigned char camera[256], input[256];
    PrlStringAdditions::getPString(cameraMenu->currentText(), camera);
    PrlStringAdditions::getPString(inputMenu->currentText(), input);
    m_preview->SetPreferredVideoDevice(camera, input);
    // Taken from the dialog's channel at this moment, so callers change the channel first and
    // restart the preview afterwards.
    PrlCaptureSettings const now = settings();
    m_preview->SetCaptureSettings(bytesOf(now.sequenceGrabber), bytesOf(now.channel));
    Rect bounds;
    bounds.right = previewWidth;
    bounds.bottom = previewHeight;
    // Any result but 1 means no capture is started, and the preview stays on the empty image set
    // above.
    if (m_preview->PrepareForCapture(bounds, 0) == 1)
        m_preview->StartCapture();
}

void PrlCaptureSettingsDialog::showPreviewFrame()
{
    QImage picture;
    {
        // The lock covers only the reading of the shared buffer; the widget is updated after it is
        // released.
        std::lock_guard<std::mutex> const guard(m_previewBuffer->mutex());
        picture = PrlWebcamManager::previewOf(*m_previewBuffer);
    }
    previewView->setImage(picture);
    previewView->update();
}

int PrlCaptureSettingsDialog::keptValue(std::uint32_t id, int otherwise) const
{
    // The list is read afresh on each call, because the channel may keep another value than the
    // one just set.
    seqgrab::ControlList controls;
    seqgrab::SGGetChannelControls(m_channel, &controls);
    for (seqgrab::Control const& control : controls)
        if (control.id == id)
            return control.value;
    return otherwise;
}

PrlCaptureSettings PrlCaptureSettingsDialog::settings() const
{
    seqgrab::Settings grabber, channel;
    // A part that cannot be read stays empty, which open() takes as nothing stored for that part.
    PrlCaptureSettings settings;
    if (seqgrab::SGGetSettings(m_grabber, &grabber) == seqgrab::noErr)
        settings.sequenceGrabber = dataOf(grabber);
    if (seqgrab::SGGetChannelSettings(m_channel, &channel) == seqgrab::noErr)
        settings.channel = dataOf(channel);
    return settings;
}

void PrlCaptureSettingsDialog::chooseCamera(int index)
{
    if (index < 0 || std::size_t(index) >= m_devices.size())
        return;
    // The channel must change first: the inputs' selection, the controls and the preview's
    // settings are all read from it below.
    seqgrab::SGSetChannelDevice(m_channel, m_devices[std::size_t(index)].name);
    // Clearing and refilling the menu changes its index; unblocked, that would set the channel's
    // input and restart the preview before the channel's own input is read.
    QSignalBlocker const quiet(inputMenu);
    showInputs();
    showControls();
    startPreview();
}

void PrlCaptureSettingsDialog::showInputs()
{
    inputMenu->clear();
    int const index = cameraMenu->currentIndex();
    if (index < 0 || std::size_t(index) >= m_devices.size())
        return;
    for (std::string const& input : m_devices[std::size_t(index)].inputs)
        inputMenu->addItem(text(input));
    // Selected after the items are added, as an index without an item cannot be chosen.
    inputMenu->setCurrentIndex(seqgrab::SGChannelDeviceInput(m_channel));
}

void PrlCaptureSettingsDialog::showControls()
{
    // removeRow also deletes the row's label and field, and with them the connections of the
    // previous camera's controls.
    while (m_controls->rowCount() > 0)
        m_controls->removeRow(0);
    seqgrab::ControlList controls;
    seqgrab::SGGetChannelControls(m_channel, &controls);
    for (seqgrab::Control const& control : controls) {
        // Copied for the lambdas, which outlive this local list.
        std::uint32_t const id = control.id;
        QWidget* field = nullptr;
        if (control.boolean) {
            auto* const box = new QCheckBox(controlsBox);
            box->setChecked(control.value != 0);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { seqgrab::SGSetChannelControl(m_channel, id, on); });
            field = box;
        } else {
            auto* const slider = new QSlider(Qt::Horizontal, controlsBox);
            // The range comes before the value, because a slider clamps: under the default range
            // of 0 to 99, a value of 200 would become 99. Both are set before connecting, so
            // showing a value does not write it back.
            slider->setRange(control.minimum, control.maximum);
            slider->setSingleStep(control.step);
            slider->setPageStep(control.step);
            slider->setValue(control.value);
            // The slider shows the value kept: on the control's steps.
            connect(slider, &QSlider::valueChanged, this, [this, id, slider](int value) {
                // Set, then read back: if the user drags to 47 and the channel keeps 50, the
                // slider moves to 50. The blocker stops that move from entering this handler
                // again.
                seqgrab::SGSetChannelControl(m_channel, id, value);
                QSignalBlocker const quiet(slider);
                slider->setValue(keptValue(id, value));
            });
            field = slider;
        }
        field->setObjectName(text(control.name));
        m_controls->addRow(text(control.name), field);
    }
    controlsBox->setVisible(!controls.empty());
    noControlsLabel->setVisible(controls.empty());
}
