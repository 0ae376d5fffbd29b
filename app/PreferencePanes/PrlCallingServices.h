#pragma once
// What the Voice & Calls pane needs of the calling side: the audio devices controller (the
// machine's microphones and speakers, the chosen ones, handing them to the media framework), the
// media controller (the voice account, the caller ID) and the media conversation controller (a
// call to an identity). The program's are the call side's own controllers.

#include <QString>

#include <optional>

#include "app/MediaCalls/PrlAudioDevicesController.h"
#include "app/Users/PrlIdentity.h"
#include "mediakit/OrvMediaAccount.h"
#include "mediakit/OrvMediaDevice.h"


class PrlAudioDevicesInterface {
public:
    virtual ~PrlAudioDevicesInterface() = default;
    // Audio devices (OrvMediaDeviceAudio), in the order to list them.
    virtual OrvMediaDevices inputDevices() const = 0;
    virtual OrvMediaDevices outputDevices() const = 0;
    // The devices in use; null when none.
    virtual OrvMediaDevicePtr currentAudioInputDevice() const = 0;
    virtual OrvMediaDevicePtr currentAudioOutputDevice() const = 0;
    // Hands the chosen input and output devices (as stored) to the media framework.
    virtual void synchronize() = 0;

    // The program's: the audio devices controller's.
    static PrlAudioDevicesInterface& program();
};

class PrlMediaControllerInterface {
public:
    virtual ~PrlMediaControllerInterface() = default;
    // The signed-in user's voice account; none while signed out.
    virtual std::optional<OrvMediaAccount> userAccount() const = 0;
    // The number outgoing calls show; none for anonymous calls.
    virtual void setCallerIdNumber(std::optional<QString> const& number) = 0;
    // Places a call to the identity, making the call's conversation when needed.
    virtual void callWithTargetIdentity(PrlIdentityPtr const& identity) = 0;

    // The program's: the media controller's and the call registry's.
    static PrlMediaControllerInterface& program();
};
