#pragma once
// The microphone and speaker of calls: the saved choice ("AudioInputDevice" and
// "AudioOutputDevice", each with the device's "uid" and "muid") resolved against the media
// controller's devices (by unique identifier, then by model, else the system default) and pushed
// to the media controller, again whenever the sound server's device list changes, which is then
// announced. Main thread; the device listener only queues work there.

#include "app/Services/PrlSessionCollaborators.h"
#include "mediakit/OrvMediaDevice.h"

#include <memory>

class OrvMediaController;
namespace audiohw {
class device_listener;
}

extern QString const kAudioDevicesChangedNotification;

class PrlAudioDevicesController : public PrlAudioDevices {
public:
    static PrlAudioDevicesController& sharedController();
    static void dispose();

    explicit PrlAudioDevicesController(OrvMediaController& mediaController);
    ~PrlAudioDevicesController() override;

    OrvMediaDevices inputDevices() const;
    OrvMediaDevices outputDevices() const;
    OrvMediaDevicePtr currentAudioInputDevice() const { return currentDevice(true); }
    OrvMediaDevicePtr currentAudioOutputDevice() const { return currentDevice(false); }
    // Pushes the current devices when both have a unique identifier.
    void synchronize() override;
    // The device list changed: synchronised, then announced.
    void audioDevicesChanged();
    // Whether the sound server's device changes reach the controller.
    bool isListening() const;

private:
    OrvMediaDevicePtr currentDevice(bool input) const;

    OrvMediaController& m_mediaController;
    std::unique_ptr<audiohw::device_listener> m_listener;
    // What the listener's queued changes reach while the controller lives.
    std::shared_ptr<PrlAudioDevicesController*> m_guard;
};
