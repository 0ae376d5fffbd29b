// The SDK's host callback: on the SDK thread, under the callback lock, the payload is decoded and
// copied and its handler queued on the main thread without waiting, so that the handlers run in
// callback order. Call state 9 (the peer offers changed media) is answered here at once.
#include "mediakit/OrvMediaController.h"

#include "mediakit/OrvPODString.h"
#include "nyx/Log/NyxLog.h"
#include "platform/appframe/MainThread.h"

// A friend of OrvMediaController, which gives it access to the private handlers and the
// IncomingCall record without exposing them in the public interface.
class OrvMediaControllerRouting {
public:
    static void route(OrvMediaController& controller, void* call, prlsdk_cb_code code, void const* payload);
};

namespace {

// The payload of a render callback's new frame.
struct RenderedFrame {
    // Laid over the SDK's untyped payload by a cast, so the order and types of the two fields must
    // match what the SDK passes.
    int32_t length;
    uint8_t const* bytes;
};

// The false means do not wait: the handler usually runs after the SDK callback has returned, so it
// must own copies of all it needs from the payload.
template <class Handler>
void onMainThread(Handler handler)
{
    appframe::performOnMainThread(std::move(handler), false);
}

} // namespace

// Expects a non-null payload and the callback lock held; __orvMediaControllerSDKCallBackHandler
// sees to both.
void OrvMediaControllerRouting::route(OrvMediaController& controller, void* call, prlsdk_cb_code code, void const* payload)
{
    OrvMediaController* const target = &controller;
    // Call this only in a capture's initializer, as in status = word(), which runs now on the SDK
    // thread. Inside the handler's body it would read the payload after the callback has ended.
    auto const word = [payload] { return *static_cast<int32_t const*>(payload); };
    // These two events mean nothing without a call, so they are dropped. Audio and billing events
    // are passed on even when call is null.
    if ((code == PRLSDK_CB_CALL_STATE || code == PRLSDK_CB_CALL_INFO) && call == nullptr) {
        NyxLog::rootLogger()->logFormat(NyxLogLevel::Error, "Race Condition: callback received before OrvMediaCall created");
        return;
    }
    switch (code) {
    case PRLSDK_CB_STATUS:
        onMainThread([target, status = word()] { target->_handleSystemEventWithData(status); });
        break;
    case PRLSDK_CB_CHALLENGE: {
        QString challenge = stringWithOrvPODString(*static_cast<tag_pod_string const*>(payload), OrvPODEncoding::ISOLatin1);
        onMainThread([target, challenge] { target->_handleAuthenticationChallengeEventWithData(challenge); });
        break;
    }
    case PRLSDK_CB_AUTH_RESULT:
        onMainThread([target, status = word()] { target->_handleAuthenticationEventWithData(status); });
        break;
    case PRLSDK_CB_AUDIO_EVENT: {
        // Only a reference here, but capturing it by value copies the whole record into the
        // handler.
        auto const& audio = *static_cast<tag_prlsdk_audio_event const*>(payload);
        onMainThread([target, audio, call] { target->_handleAudioEventWithData(audio.operation, audio.value, call); });
        break;
    }
    case PRLSDK_CB_CALL_STATE: {
        auto const& state = *static_cast<tag_prlsdk_call_state const*>(payload);
        // No handler is queued for this state, so _handleCallStatusEventWithData never sees a 9
        // from here.
        if (state.state == 9) {
            prlsdk_accept_media_update(controller.nativeHandle(), call, state.connect);
            break;
        }
        // The release record is reached through a pointer in the payload, so the reason is read
        // now. It is 0 for every state but 10, and also for a 10 that carries no release record.
        int32_t const reason = state.state == 10 && state.release ? state.release->reason : 0;
        onMainThread([target, status = state.state, reason, call] {
            target->_handleCallStatusEventWithData(status, reason, call);
        });
        break;
    }
    case PRLSDK_CB_CALL_INFO:
        onMainThread([target, value = word(), call] { target->_handleCallInfoEventWithData(value, call); });
        break;
    case PRLSDK_CB_INCOMING_CALL: {
        auto const& record = *static_cast<tag_prlsdk_incoming_call const*>(payload);
        OrvMediaController::IncomingCall incoming;
        incoming.call = record.call;
        incoming.caller = stringWithOrvPODString(record.caller);
        incoming.origin = record.origin;
        // An absent video record leaves videoMode empty, which keeps "no video offered" apart from
        // a record whose mode is inactive.
        if (record.media.video != nullptr)
            incoming.videoMode = record.media.video->mode;
        onMainThread([target, incoming] { target->_handleIncomingCallWithData(incoming); });
        break;
    }
    case PRLSDK_CB_ACCOUNT_INFO: {
        // The extra byte keeps an oversized document recognisable: with a limit of N, a text of N
        // + 500 bytes is cut to N + 1 and is still over the limit, while a cut to N would look
        // acceptable. A null text is handed on as an empty document.
        auto const& text = *static_cast<tag_pod_string const*>(payload);
        // Bounded before it is copied: a larger document is refused all the same.
        QByteArray document = text.data ? QByteArray(text.data, qsizetype(std::min<uint32_t>(
                                                                    text.length, OrvMediaAccount::kMaximumDocumentSize + 1)))
                                        : QByteArray();
        onMainThread([target, document] { target->_handleAccountInformationUpdateWithData(document); });
        break;
    }
    case PRLSDK_CB_BILLING: {
        auto const billing = *static_cast<prlsdk_pstn_call_billing_info_data const*>(payload);
        onMainThread([target, billing, call] { target->_handleCallBillingUpdateWithData(billing, call); });
        break;
    }
    case PRLSDK_CB_LOCAL_VIDEO: {
        auto const event = *static_cast<tag_prlsdk_local_video_event const*>(payload);
        onMainThread([target, event] { target->_handleLocalVideoUpdate(event); });
        break;
    }
    default:  // statistics and bandwidth results are not used; the other codes are not for the framework
        break;
    }
}

void OrvMediaController::__orvMediaControllerSDKCallBackHandler(void* call, prlsdk_cb_code code, void* payload, void* user)
{
    OrvMediaController& controller = sharedController();
    std::lock_guard lock(_lock());
    // The null test is needed on its own: while no SDK exists nativeHandle() is null too, and a
    // null user value would match it. A callback from an instance that is no longer the current
    // one is dropped here.
    if (user == nullptr || user != controller.nativeHandle()) {
        NyxLog::rootLogger()->logFormat(NyxLogLevel::Error, "Callback received from unknown sdkHandle (code %d)", int(code));
        return;
    }
    // An event without a payload is ignored, which lets route dereference it without further
    // checks.
    if (payload == nullptr)
        return;
    OrvMediaControllerRouting::route(controller, call, code, payload);
}

// Works directly on the SDK's video thread, with neither the callback lock nor the main-thread
// queue in between. A null user value is normal: setDefaultVideoDevice stores one for the SDK's
// default renderer.
void OrvMediaController::__orvMediaControllerSDKVideoCallBackHandler(prlsdk_video_render_cb_code code, void* data,
                                                                     void* user)
{
    auto* const call = static_cast<OrvMediaCall*>(user);
    if (call == nullptr || data == nullptr)
        return;
    if (code == PRLSDK_VIDEO_RENDER_FRAME_SIZE) {
        // The payload is two 32-bit integers, width first: 640 and 480 give a size of 640 by 480.
        auto const* size = static_cast<int32_t const*>(data);
        call->setVideoSize(QSizeF(size[0], size[1]));
    } else if (code == PRLSDK_VIDEO_RENDER_NEW_FRAME) {
        auto const& frame = *static_cast<RenderedFrame const*>(data);
        call->_enqueueFrameWithBytes(frame.bytes, frame.length);
    }
}

void OrvMediaController::__orvMediaControllerSDKLocalVideoCallBackHandler(prlsdk_video_render_cb_code code, void* data,
                                                                          void* user)
{
    auto* const controller = static_cast<OrvMediaController*>(user);
    // The buffer exists only once _configureCall has prepared a preview; until then sizes and
    // frames are dropped.
    OrvMediaVideoBuffer* const buffer = controller ? controller->localVideoBuffer() : nullptr;
    if (buffer == nullptr || data == nullptr)
        return;
    if (code == PRLSDK_VIDEO_RENDER_FRAME_SIZE) {
        auto const* size = static_cast<int32_t const*>(data);
        buffer->setSize(QSizeF(size[0], size[1]));
    } else if (code == PRLSDK_VIDEO_RENDER_NEW_FRAME) {
        auto const& frame = *static_cast<RenderedFrame const*>(data);
        buffer->addFrame(frame.bytes, frame.length);
    }
}
