/*
 * Resolves the saved microphone and speaker to devices present now and hands the pair to the media
 * controller. A change reported by the device listener is queued to the main thread, where
 * audioDevicesChanged() resolves both devices again before posting the notification. Nothing is
 * cached: each query reads the preferences and the device list afresh.
 */
#include "app/MediaCalls/PrlAudioDevicesController.h"

#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "mediakit/OrvMediaController.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/MainThread.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/audiohw/AudioHardware.h"

#include <QPointer>

QString const kAudioDevicesChangedNotification APPFRAME_CONSTANT = QStringLiteral("Prl_AudioDevicesChangedNotification");

namespace {

std::unique_ptr<PrlAudioDevicesController>& sharedInstance()
{
    static std::unique_ptr<PrlAudioDevicesController> instance;
    return instance;
}

} // namespace

PrlAudioDevicesController& PrlAudioDevicesController::sharedController()
{
    // Made on first use, so a call after dispose() builds a new controller; references taken
    // earlier dangle.
    if (!sharedInstance())
        sharedInstance() = std::make_unique<PrlAudioDevicesController>(OrvMediaController::sharedController());
    return *sharedInstance();
}

void PrlAudioDevicesController::dispose()
{
    sharedInstance().reset();
}

PrlAudioDevicesController::PrlAudioDevicesController(OrvMediaController& mediaController) : m_mediaController(mediaController)
{
    // The listener goes before the controller does, so a queued change finds it or nothing:
    // the guard object lives as long as the controller.
    auto guard = std::make_shared<PrlAudioDevicesController*>(this);
    m_listener = std::make_unique<audiohw::device_listener>([weak = std::weak_ptr(guard)] {
        appframe::performOnMainThread([weak] {
            if (auto const alive = weak.lock())
                (*alive)->audioDevicesChanged();
        });
    });
    // Until here the local pointer keeps the guard alive; from now on the member is its lasting
    // owner.
    m_guard = std::move(guard);
}

PrlAudioDevicesController::~PrlAudioDevicesController()
{
    // Members would otherwise be destroyed in reverse order of declaration, the guard before the
    // listener.
    m_listener.reset();
    m_guard.reset();
}

OrvMediaDevices PrlAudioDevicesController::inputDevices() const
{
    return m_mediaController.audioInputDevices();
}

OrvMediaDevices PrlAudioDevicesController::outputDevices() const
{
    return m_mediaController.audioOutputDevices();
}

bool PrlAudioDevicesController::isListening() const
{
    return m_listener && m_listener->listening();
}

OrvMediaDevicePtr PrlAudioDevicesController::currentDevice(bool input) const
{
    OrvMediaDevices const devices = input ? inputDevices() : outputDevices();
    PrlPreferences& preferences = PrlAppUser::currentAppUser().preferences();
    // With nothing saved the map is empty, and the choice falls through to the system default.
    QVariantMap const saved = (input ? preferences.audioInputDevice() : preferences.audioOutputDevice()).toMap();
    auto const first = [&devices](auto const& matches) -> OrvMediaDevicePtr {
        for (OrvMediaDevicePtr const& device : devices)
            if (matches(*device))
                return device;
        return nullptr;
    };
    if (saved.contains(QStringLiteral("uid")) && saved.contains(QStringLiteral("muid"))) {
        QString const uid = saved.value(QStringLiteral("uid")).toString();
        QString const muid = saved.value(QStringLiteral("muid")).toString();
        // The whole list is searched by identifier before any model is considered, so an exact
        // match late in the list beats an earlier device of the same model. With "A" and model "M"
        // saved and only B (model "M") and C present, B is taken.
        if (OrvMediaDevicePtr const byUID = first([&uid](OrvMediaDevice const& d) { return d.deviceUID() == uid; }))
            return byUID;
        if (OrvMediaDevicePtr const byModel = first([&muid](OrvMediaDevice const& d) { return d.deviceModelUID() == muid; }))
            return byModel;
    }
    // Null when no device is marked as default, so callers must check.
    return first([](OrvMediaDevice const& d) { return d.isDefault(); });
}

void PrlAudioDevicesController::synchronize()
{
    OrvMediaDevicePtr const input = currentAudioInputDevice();
    OrvMediaDevicePtr const output = currentAudioOutputDevice();
    // The devices go over only as a pair: if either is missing or has no identifier, neither is
    // pushed.
    if (input && output && !input->deviceUID().isEmpty() && !output->deviceUID().isEmpty())
        m_mediaController.setDefaultAudioInputDeviceAndVideoDevice(input, output, nullptr);
}

void PrlAudioDevicesController::audioDevicesChanged()
{
    // Observers hear of the change after the new pair was pushed; they are told even when there
    // was nothing to push.
    synchronize();
    appframe::NotificationCenter::defaultCenter().post(kAudioDevicesChangedNotification);
}
