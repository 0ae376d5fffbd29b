// The list of video inputs the cameras offer (one entry per input of every camera), refreshed
// whenever a USB or FireWire device arrives or leaves; an arrival is announced a second later
// ("Prl_WebcamAttachedNotification"), a removal at once ("Prl_WebcamDetatchedNotification").
// Main thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <string>

extern QString const kWebcamAttachedNotification;
extern QString const kWebcamDetatchedNotification;

class PrlWebcamListManager {
public:
    // Made, with its device watching, on the first call.
    static PrlWebcamListManager& sharedWebcamListManager();

    PrlWebcamListManager();
    ~PrlWebcamListManager();
    PrlWebcamListManager(PrlWebcamListManager const&) = delete;
    PrlWebcamListManager& operator=(PrlWebcamListManager const&) = delete;

    // The inputs' names, in the cameras' order and within a camera the inputs' order.
    QStringList const& availableWebcams() const { return m_availableWebcams; }
    // For each input, {"deviceName": the camera's name, "inputName": the input's name}.
    QList<QVariantMap> const& deviceSearchInfoList() const { return m_deviceSearchInfoList; }

    void loadAvailableWebcams();
    void webcamAttached();

private:
    QStringList m_availableWebcams;
    QList<QVariantMap> m_deviceSearchInfoList;
};

// What the device watchers call, with the device's name (not used).
void PrlWebcamListManager_usbDidConnect(std::string const& deviceName);
void PrlWebcamListManager_fwDidConnect(std::string const& deviceName);
void PrlWebcamListManager_usbDidDisconnect(std::string const& deviceName);
void PrlWebcamListManager_fwDidDisconnect(std::string const& deviceName);

// The device watchers of the two buses, on the main run loop.
void FireWireNotifier_init();
void FireWireNotifier_dealloc();
void USBNotifier_init();
void USBNotifier_dealloc();
