#pragma once
// What the Display Image and Webcam panes need of the webcam side: the webcam manager (camera
// presence, capture for a delegate, the broadcast, the engine's controls dialog) and the camera
// list (the attached cameras by name and how to find each again, with its arrival and removal
// notifications). The webcam engine and the camera list fill these; while none is installed the
// panes see no camera.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "app/Users/PrlUser.h"
#include "app/Webcam/PrlCaptureSettingsDialog.h"
#include "app/Webcam/PrlWebcamListManager.h"
#include "app/Webcam/PrlWebcamManager.h"

class QWidget;


// Receives the frames of a capture it started, on the user-interface thread.
class PrlWebcamBroadcastViewDelegate {
public:
    virtual ~PrlWebcamBroadcastViewDelegate() = default;
    virtual void broadcasterVideoFrame(QImage const& frame) = 0;
    virtual bool isViewVisibleForStream() const { return true; }
};

class PrlWebcamManagerInterface {
public:
    // The capture settings as the engine saved them: opaque to everybody else.
    using CaptureSettings = PrlCaptureSettings;
    virtual ~PrlWebcamManagerInterface() = default;

    virtual bool isCameraAvailable() const = 0;
    // Frames go to the delegate until stopCapture; false when capture cannot start.
    virtual bool startCaptureWithDelegate(PrlWebcamBroadcastViewDelegate* delegate, PrlUserPtr const& user) = 0;
    virtual void stopCapture() = 0;
    // Whether the user is broadcasting the camera (capture then outlives the delegate).
    virtual bool isBroadcasting() const = 0;
    // The engine's controls dialog over the stored settings (either may be empty); the settings
    // to store once the user confirms, none when cancelled or when there is no dialog.
    virtual std::optional<CaptureSettings> runCaptureSettingsDialog(CaptureSettings const& stored, QWidget* parent) = 0;

    // The program's: the webcam engine's.
    static PrlWebcamManagerInterface& program();
};

class PrlWebcamListInterface {
public:
    virtual ~PrlWebcamListInterface() = default;
    // The attached cameras' names (their devices' inputs), in order.
    virtual QStringList availableWebcams() const = 0;
    // For each camera, in the same order, what finds it again: "deviceName" and "inputName".
    virtual QList<QVariantMap> deviceSearchInfoList() const = 0;

    // The program's: the camera list's.
    static PrlWebcamListInterface& program();
};
