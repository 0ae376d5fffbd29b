// The device lists of the device managers, the default devices, and their records pushed to the
// SDK and to every call.
#include "mediakit/OrvMediaController.h"

#include "nyx/Log/NyxLog.h"
#include "prldm/audio/prldm_audio_device.h"
#include "prldm/video/prldm_video_capt_device.h"

OrvMediaDevices OrvMediaController::_knownDevicesOfType(unsigned type) const
{
    OrvMediaDevices devices;
    for (OrvMediaDevicePtr const& device : m_knownDevices)
        if (device->hasType(type))
            devices.push_back(device);
    return devices;
}

// Asks the device manager afresh on each call, so a newly attached device shows up the next time.
// The objects are new each time too: compare them with isEqual, not by pointer.
OrvMediaDevices OrvMediaController::_audioDevicesOfType(int direction) const
{
    OrvMediaDevices devices;
    int const count = prldm_audio_device_count_devices(prldm_device_type(direction));
    for (int index = 0; index < count; ++index) {
        tag_prldm_audio_device_create_info const create{1, 1, 1, direction, index};
        tag_service_handle const device = prldm_audio_device_create(&create);
        // A device that cannot be opened is left out, so a position in the result need not match
        // the device manager's index.
        if (device == nullptr)
            continue;
        tag_prldm_audio_device_info info{};
        if (prldm_audio_device_get_info(device, &info)) {
            char name[255] = {};
            // A failed name lookup leaves the display name null, but the device is still listed.
            bool const named = prldm_audio_device_display_name(device, name, sizeof name);
            std::shared_ptr<OrvMediaDeviceAudio> audio = OrvMediaDeviceAudio::initWithNativeHandle(&info);
            audio->setDisplayName(named ? QString::fromUtf8(name) : QString());
            devices.push_back(std::move(audio));
        }
        // Stands outside the info test so that a device whose info could not be read is released
        // as well. The list entry has copied its texts by now and does not need the handle.
        prldm_audio_device_release(device);
    }
    return devices;
}

OrvMediaDevices OrvMediaController::videoDevices()
{
    // Only a non-empty result counts as known: with no camera found, the next call searches again.
    // Once one has been found, a camera attached later is not picked up here.
    if (OrvMediaDevices known = _knownDevicesOfType(OrvMediaDeviceTypeVideo); !known.empty())
        return known;
    OrvMediaDevices devices;
    for (int index = 0, count = prldm_video_capt_device_count(); index < count; ++index) {
        tag_prldm_video_capt_device_create_info const create{1, 1, 1, index};
        tag_service_handle const device = prldm_video_capt_device_create(&create);
        if (device == nullptr)
            continue;
        tag_prldm_video_capt_device_info info{};
        if (prldm_video_capt_device_get_info(device, &info))
            devices.push_back(OrvMediaDeviceVideo::initWithNativeHandle(&info));
        prldm_video_capt_device_release(device);
    }
    m_knownDevices.insert(m_knownDevices.end(), devices.begin(), devices.end());
    return devices;
}

// Takes the first device flagged as default, else the first in the list, else null. With three
// microphones and no flag, the first one is used. The type is compared for equality, not as bits,
// so pass exactly one of the three constants.
OrvMediaDevicePtr OrvMediaController::_defaultDeviceOfType(unsigned type)
{
    OrvMediaDevices devices;
    if (type == OrvMediaDeviceTypeInput)
        devices = audioInputDevices();
    else if (type == OrvMediaDeviceTypeOutput)
        devices = audioOutputDevices();
    else if (type == OrvMediaDeviceTypeVideo)
        devices = videoDevices();
    for (OrvMediaDevicePtr const& device : devices)
        if (device->isDefault())
            return device;
    return devices.empty() ? nullptr : devices.front();
}

void OrvMediaController::setDefaultAudioInputDevice(OrvMediaDevicePtr const& input, OrvMediaDevicePtr const& output,
                                                    bool update)
{
    tag_service_handle* const sdk = nativeHandle();
    if (sdk == nullptr)
        return;
    if (!input || !output) {
        NyxLog::rootLogger()->logFormat(NyxLogLevel::Warn, "default audio devices not set: both devices must be given");
        return;
    }
    // The two lists hold the name bytes behind the copies in audio, so they must outlive every SDK
    // call in this method.
    OrvMediaDeviceList capture, render;
    capture.append(input->mediaDeviceInfo());
    render.append(output->mediaDeviceInfo());
    tag_prlsdk_audio_media_info audio{};
    audio.mode = PRLSDK_MEDIA_MODE_SENDRECV;
    audio.flag = 1;
    audio.capture = capture.list();
    audio.render = render.list();
    // One record serves all calls, as it holds nothing that belongs to a single call. Calls the
    // SDK has not created yet are skipped.
    for (OrvMediaCallPtr const& call : m_calls) {
        if (!call->nativeHandle())
            continue;
        prlsdk_set_audio_media(sdk, call->nativeHandle(), 1, &audio);
        // Without update the new devices are set but not yet negotiated;
        // setDefaultAudioInputDeviceAndVideoDevice relies on this to send audio and video changes
        // together.
        if (update)
            prlsdk_update_media(sdk, call->nativeHandle());
    }
    prlsdk_set_default_devices(sdk, PRLSDK_MEDIA_TYPE_AUDIO, &capture.list(), &render.list());
}

void OrvMediaController::setDefaultVideoDevice(OrvMediaDevicePtr const& device, bool update)
{
    tag_service_handle* const sdk = nativeHandle();
    if (sdk == nullptr)
        return;
    // A device that is not a video device gives null here just as a missing one does, and so turns
    // video off.
    auto const* const camera = dynamic_cast<OrvMediaDeviceVideo const*>(device.get());
    OrvMediaDeviceList capture, render;
    tag_prlsdk_video_media_info video{};
    video.mode = camera ? PRLSDK_MEDIA_MODE_SENDRECV : PRLSDK_MEDIA_MODE_INACTIVE;
    if (camera) {
        capture.append(camera->mediaDeviceInfo());
        OrvMediaDeviceRecord renderer;
        // The camera supplies only the kind of renderer. The callback is added here, and the user
        // value is filled in for each call in the loop.
        renderer.info = camera->outputDeviceInfo();
        renderer.info.render.u.external.callback = &__orvMediaControllerSDKVideoCallBackHandler;
        render.append(renderer);
    }
    video.capture = capture.list();
    video.render = render.list();
    for (OrvMediaCallPtr const& call : m_calls) {
        if (!call->nativeHandle())
            continue;
        // The same record is reused for every call, so the user value must be rewritten before
        // each send; otherwise one call's pictures would be delivered to the call before it.
        video.render.devices[0].render.u.external.user = call.get();
        prlsdk_set_video_media(sdk, call->nativeHandle(), camera ? 1 : 0, &video);
        if (update)
            prlsdk_update_media(sdk, call->nativeHandle());
    }
    // The SDK's default renderer belongs to no call: its frames reach none.
    if (camera)
        render.list().devices[0].render.u.external.user = nullptr;
    // Without a camera both lists are empty, so the SDK is given no default video device.
    prlsdk_set_default_devices(sdk, PRLSDK_MEDIA_TYPE_VIDEO, &capture.list(), &render.list());
}

// Sets audio and video with update off and then updates each call once, so a change of both costs
// one renegotiation instead of two.
void OrvMediaController::setDefaultAudioInputDeviceAndVideoDevice(OrvMediaDevicePtr const& input,
                                                                  OrvMediaDevicePtr const& output,
                                                                  OrvMediaDevicePtr const& video)
{
    if (input && output)
        setDefaultAudioInputDevice(input, output, false);
    // A missing camera turns video off only where video is not allowed. Where it is allowed, null
    // means no change and the present video set-up stays.
    if (video)
        setDefaultVideoDevice(video, false);
    else if (!_isVideoAllowed())
        setDefaultVideoDevice(nullptr, false);
    if (tag_service_handle* const sdk = nativeHandle())
        for (OrvMediaCallPtr const& call : m_calls)
            if (call->nativeHandle())
                prlsdk_update_media(sdk, call->nativeHandle());
}
