// Placing calls (the create record, the caller-ID digits, the media set-up of a video call) and
// turning an incoming call into an OrvMediaCall for the delegate.
#include "mediakit/OrvMediaController.h"

#include "mediakit/OrvPODString.h"
#include "nyx/Log/NyxLog.h"
#include "platform/appframe/NotificationCenter.h"

// No from identity is given, so _placeNewCallOfType leaves info.caller zeroed and the SDK gets
// only the callee.
OrvMediaCallPtr OrvMediaController::startPCToPCCallToUserWithIdentity(OrvMediaIdentity const& target)
{
    return _placeNewCallOfType(OrvMediaCall::Voice, {}, target);
}

OrvMediaCallPtr OrvMediaController::startPCToPCCallUsingIdentity(OrvMediaIdentity const& from, OrvMediaIdentity const& target)
{
    return _placeNewCallOfType(OrvMediaCall::Voice, from, target);
}

OrvMediaCallPtr OrvMediaController::startPhoneCallToPhoneIdentity(OrvMediaIdentity const& target)
{
    return _placeNewCallOfType(OrvMediaCall::Phone, {}, target);
}

// The mode argument is unnamed and has no effect: _configureCall asks for video in both directions
// whatever the caller passes.
OrvMediaCallPtr OrvMediaController::startVideoCallToUserWithIdentity(OrvMediaIdentity const& target, int)
{
    return _placeNewCallOfType(OrvMediaCall::Video, {}, target);
}

OrvMediaCallPtr OrvMediaController::startVideoCallUsingIdentity(OrvMediaIdentity const& from,
                                                                OrvMediaIdentity const& target, int)
{
    return _placeNewCallOfType(OrvMediaCall::Video, from, target);
}

OrvMediaDevices OrvMediaController::defaultDevicesForCall()
{
    // The list ends at the first missing device.
    OrvMediaDevices devices;
    // The braces evaluate all three lookups before the loop starts, so the cameras are read even
    // when no microphone exists. With an input, no output and a camera, the result holds the input
    // alone.
    for (OrvMediaDevicePtr const& device : {defaultAudioInputDevice(), defaultAudioOutputDevice(), defaultVideoDevice()}) {
        if (!device)
            break;
        devices.push_back(device);
    }
    return devices;
}

// Fills the create record, has the SDK create the call, registers the new object and only then
// lets the SDK dial. The strings put into info are named locals so that they are still alive when
// prlsdk_create_call reads it.
OrvMediaCallPtr OrvMediaController::_placeNewCallOfType(int type, OrvMediaIdentity const& from,
                                                        OrvMediaIdentity const& target)
{
    tag_prlsdk_call_create_info info{};
    // Voice and video share type 1 here; what makes a call a video call is the media set up by
    // _configureCall further down. An unknown type goes out as 0.
    info.call_type = type == OrvMediaCall::Voice || type == OrvMediaCall::Video ? 1 : type == OrvMediaCall::Phone ? 2 : 0;
    OrvPODString const caller(from.isNull() ? QString() : from.identifier().toString());
    if (!from.isNull())
        info.caller = caller;
    // Only the ASCII digits are kept: "+1 (555) 010-2000" becomes "15550102000". A number without
    // digits leaves caller_display zeroed.
    QString digits;
    for (QChar const c : m_callerIdNumber)
        if (c >= u'0' && c <= u'9')
            digits += c;
    OrvPODString const callerDisplay(digits);
    if (!digits.isEmpty())
        info.caller_display = callerDisplay;
    OrvPODString const callee(target.identifier().toString());
    info.callee = callee;

    tag_service_handle* const sdk = nativeHandle();
    // Thrown before the SDK call or the list entry exists, so a failed attempt leaves nothing to
    // undo.
    if (sdk == nullptr)
        throw OrvMediaNoSdkHandle();
    auto const call = std::make_shared<OrvMediaCall>(prlsdk_create_call(sdk, &info));
    call->setLocalID(from);
    call->setRemoteCallerID(target);
    call->setCallType(type);
    // The call must be listed before _configureCall runs, because the preview test there counts
    // it: the first call sees a size of 1.
    _addNewCall(call);
    call->setMediaController(this);
    // The media records have to be in place before prlsdk_make_call. Voice and phone calls skip
    // this step and are dialled without any media set up here.
    if (type == OrvMediaCall::Video)
        _configureCall(*call, defaultDevicesForCall(), true, true);
    prlsdk_make_call(sdk, call->nativeHandle());
    return call;
}

// Builds the audio and video records from the devices and sends them in one renegotiation. It also
// starts the local preview for a first video call.
void OrvMediaController::_configureCall(OrvMediaCall& call, OrvMediaDevices const& devices, bool withVideo,
                                        bool includeCapture)
{
    tag_service_handle* const sdk = nativeHandle();
    call.setDevices(devices);
    // These lists own the name bytes that the entries in audio and video point to, so they must
    // live until the SDK calls at the end have returned.
    OrvMediaDeviceList audioCapture, audioRender, videoCapture, videoRender;
    mediaDeviceListForDevicesOfType(devices, OrvMediaDeviceTypeAudio | OrvMediaDeviceTypeInput, audioCapture);
    mediaDeviceListForDevicesOfType(devices, OrvMediaDeviceTypeAudio | OrvMediaDeviceTypeOutput, audioRender);
    mediaDeviceListForDevicesOfType(devices, OrvMediaDeviceTypeVideo, videoCapture);
    // The call's remote pictures reach its own video buffer through the render callback.
    OrvMediaDeviceRecord renderer;
    renderer.info.kind = 4;
    // The raw call pointer comes back as the user value on the SDK's video threads, so the call
    // object must outlive its rendering.
    renderer.info.render.u.external = {0, &__orvMediaControllerSDKVideoCallBackHandler, &call};
    videoRender.append(renderer);

    tag_prlsdk_audio_media_info audio{};
    audio.mode = PRLSDK_MEDIA_MODE_SENDRECV;
    audio.flag = 1;
    audio.capture = audioCapture.list();
    audio.render = audioRender.list();
    tag_prlsdk_video_media_info video{};
    video.mode = withVideo ? PRLSDK_MEDIA_MODE_SENDRECV : PRLSDK_MEDIA_MODE_INACTIVE;
    video.capture = videoCapture.list();
    video.render = videoRender.list();
    // The preview is shared by all calls, so it is started only while exactly one call is listed;
    // a second video call does not start it again.
    if (withVideo && includeCapture && m_calls.size() == 1 && sdk) {
        // The buffer has to exist before the preview starts, since the local render callback drops
        // everything while there is none. Later calls reuse it.
        if (!m_videoBuffer) {
            m_videoBuffer = std::make_unique<OrvMediaVideoBuffer>();
            m_videoBuffer->setDelegate(this);
        }
        tag_prlsdk_media_device_info camera{};
        camera.kind = 2;
        tag_prlsdk_video_render preview{};
        preview.u.external = {0, &__orvMediaControllerSDKLocalVideoCallBackHandler, this};
        prlsdk_start_local_video(sdk, &camera, &preview);
    }
    // Without an SDK or a native call the devices stay stored on the call object, but no record is
    // sent.
    if (sdk == nullptr || !call.nativeHandle())
        return;
    // Both records are set first, so that the single update at the end covers audio and video
    // together.
    prlsdk_set_audio_media(sdk, call.nativeHandle(), 1, &audio);
    prlsdk_set_video_media(sdk, call.nativeHandle(), withVideo ? 1 : 0, &video);
    prlsdk_update_media(sdk, call.nativeHandle());
}

void OrvMediaController::_handleIncomingCallWithData(IncomingCall const& incoming)
{
    tag_service_handle* const sdk = nativeHandle();
    if (sdk == nullptr)
        return;
    OrvMediaControllerDelegate* const delegate = m_delegate.load();
    if (!delegate) {
        // Nobody could answer it: the caller hears a decline at once instead of ringing on.
        NyxLog::rootLogger()->logFormat(NyxLogLevel::Info, "incoming call declined: no delegate");
        prlsdk_decline_in_call(sdk, incoming.call);
        return;
    }
    prlsdk_process_incoming_call(sdk, incoming.call);
    // The call is looked up by its SDK handle and created when none is known yet, so one handle
    // does not end up with two objects.
    OrvMediaCallPtr const call = callWithIdentity(OrvMediaIdentity::identityWithCallHandle(incoming.call), false, true);
    call->setMediaController(this);
    call->_setStatus(2);
    call->setRemoteCallerID(OrvMediaIdentity(incoming.caller));
    call->setIncoming(true);
    // Origin 2 makes it a phone call whatever video mode came with it. A call with neither that
    // origin nor an active video mode keeps the type it already has.
    if (incoming.origin == 2) {
        call->setCallType(OrvMediaCall::Phone);
    } else if (incoming.videoMode && *incoming.videoMode != PRLSDK_MEDIA_MODE_NONE &&
               *incoming.videoMode != PRLSDK_MEDIA_MODE_INACTIVE) {
        if (_isVideoAllowed()) {
            call->setCallType(OrvMediaCall::Video);
            _configureCall(*call, defaultDevicesForCall(), true, true);
        } else {
            // The offered video is switched off and the call goes on without it: an offer in
            // SENDRECV mode, met by a delegate without a preview, is still announced below but
            // never marked as video.
            prlsdk_set_video_media(sdk, incoming.call, 0, nullptr);
            prlsdk_update_media(sdk, incoming.call);
        }
    }
    // Listed before it is announced, so that an observer of the notification or the delegate
    // already finds it in calls().
    _addNewCall(call);
    appframe::NotificationCenter::defaultCenter().post(PrlMediaCallWillStartRinging, QVariant::fromValue(call));
    delegate->mediaControllerDidReceiveCall(*this, call);
}
