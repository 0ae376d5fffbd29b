#pragma once
// The application's one object for calls: it creates and signs in the media SDK, places voice,
// video and phone calls, turns incoming calls into OrvMediaCall objects for its delegate, keeps
// the device lists and the voice account, and routes every SDK callback to a handler on the main
// thread, in callback order.
//
// Everything runs on the main thread except the SDK callback itself, which only decodes and copies
// its payload under the process-wide callback lock and queues the handler without waiting.

#include "mediakit/OrvMediaAccount.h"
#include "mediakit/OrvMediaCall.h"
#include "mediakit/OrvMediaDevice.h"
#include "mediakit/OrvMediaVideoBuffer.h"
#include "prlsdk/prlsdk/prlsdk.h"

#include <QObject>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <stdexcept>

class OrvMediaController;

class OrvMediaControllerDelegate {
public:
    virtual ~OrvMediaControllerDelegate() = default;
    // The SDK's login challenge: the credentials completed with "orvCookie", "tCookie",
    // "crumbHash" and perhaps "token"; none leaves the sign-in at the challenge.
    virtual std::optional<QVariantMap> mediaControllerWillCompleteLoginWithCredentials(OrvMediaController&,
                                                                                        QVariantMap const&)
    {
        return std::nullopt;
    }
    virtual void mediaControllerDidCompleteLoginWithCredentials(OrvMediaController&, QVariantMap const&) {}
    virtual void mediaControllerDidReceiveCall(OrvMediaController& controller, OrvMediaCallPtr const& call) = 0;
    // None when the account document held no account.
    virtual void mediaControllerUserAccountUpdateFor(OrvMediaController& controller,
                                                     std::optional<OrvMediaAccount> const& account) = 0;
};

// A delegate that shows the local camera preview; only such a delegate lets calls carry video.
class OrvMediaLocalVideoDelegate {
public:
    virtual ~OrvMediaLocalVideoDelegate() = default;
    virtual void mediaControllerStartingLocalVideoWithDimensions(OrvMediaController& controller, QSizeF size) = 0;
    virtual void mediaControllerFailedToStartLocalVideoWithError(OrvMediaController& controller,
                                                                 OrvMediaError const& error) = 0;
    // On the video buffer's display link.
    virtual void mediaControllerReceivedPixelBufferForLocalFrame(OrvMediaController& controller,
                                                                 OrvPixelBufferRef const& pixels) = 0;
};

// Placing a call without an SDK instance.
class OrvMediaNoSdkHandle : public std::logic_error {
public:
    OrvMediaNoSdkHandle() : std::logic_error("Attempt to place call with no current sdk handle") {}
};

class OrvMediaController : public QObject, public OrvMediaVideoBufferDelegate {
    Q_OBJECT
    Q_PROPERTY(int callCount READ callCount NOTIFY callsChanged)

public:
    static OrvMediaController& sharedController();
    ~OrvMediaController() override;

    // ---- connection and sign-in
    void setConfiguration(QVariantMap const& configuration);
    QVariantMap configuration() const { return m_configurationDictionary; }
    // Creates and starts the SDK when there is none.
    void connectSdk();
    // Stops the SDK and forgets the credentials; the instance is kept.
    void disconnect();
    // Releases every call (status 8), stops the preview and destroys the SDK.
    void shutdown();
    QVariantMap loginCredentials() const { return m_loginCredentials; }
    // "username" creates the SDK; "orvCookie", "tCookie" and "crumbHash" together answer the
    // challenge; "token" replaces "password".
    void setLoginCredentials(QVariantMap const& credentials);
    void finishLoginWithSecureCredentials();
    tag_service_handle* nativeHandle() const { return m_prlsdkHandle.load(); }
    OrvMediaControllerDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(OrvMediaControllerDelegate* delegate) { m_delegate = delegate; }
    void setIsLogging(bool logging);
    bool isNyxLogging() const;
    void setIsNyxLogging(bool logging);

    // ---- the voice account
    OrvMediaAccount userAccount() const { return m_userAccount; }
    void setUserAccount(OrvMediaAccount account) { m_userAccount = std::move(account); }

    // ---- calls
    std::vector<OrvMediaCallPtr> calls() const { return m_calls; }
    int callCount() const { return int(m_calls.size()); }
    OrvMediaCallPtr callWithIdentity(OrvMediaIdentity const& identity, bool isActive = false,
                                     bool createIfNecessary = false);
    OrvMediaCallPtr callWithRecipient(OrvMediaIdentity const& recipient) const;
    QString callerIdNumber() const { return m_callerIdNumber; }
    void setCallerIdNumber(QString number) { m_callerIdNumber = std::move(number); }
    // The call is in the list from before the SDK places it; OrvMediaNoSdkHandle without an SDK.
    OrvMediaCallPtr startPCToPCCallToUserWithIdentity(OrvMediaIdentity const& target);
    OrvMediaCallPtr startPCToPCCallUsingIdentity(OrvMediaIdentity const& from, OrvMediaIdentity const& target);
    OrvMediaCallPtr startPhoneCallToPhoneIdentity(OrvMediaIdentity const& target);
    OrvMediaCallPtr startVideoCallToUserWithIdentity(OrvMediaIdentity const& target, int mode);
    OrvMediaCallPtr startVideoCallUsingIdentity(OrvMediaIdentity const& from, OrvMediaIdentity const& target, int mode);
    // Video may be offered and answered only with a delegate that shows the local preview.
    bool _isVideoAllowed() const;

    // ---- devices
    OrvMediaDevices audioInputDevices() const { return _audioDevicesOfType(0); }
    OrvMediaDevices audioOutputDevices() const { return _audioDevicesOfType(1); }
    // Read once, then kept.
    OrvMediaDevices videoDevices();
    OrvMediaDevicePtr defaultAudioInputDevice() { return _defaultDeviceOfType(OrvMediaDeviceTypeInput); }
    OrvMediaDevicePtr defaultAudioOutputDevice() { return _defaultDeviceOfType(OrvMediaDeviceTypeOutput); }
    OrvMediaDevicePtr defaultVideoDevice() { return _defaultDeviceOfType(OrvMediaDeviceTypeVideo); }
    // The SDK's default audio devices and every call's; with update, each call renegotiates.
    // Both devices must be given: with one missing nothing is sent.
    void setDefaultAudioInputDevice(OrvMediaDevicePtr const& input, OrvMediaDevicePtr const& output, bool update = true);
    // No device: no video.
    void setDefaultVideoDevice(OrvMediaDevicePtr const& device, bool update = true);
    void setDefaultAudioInputDeviceAndVideoDevice(OrvMediaDevicePtr const& input, OrvMediaDevicePtr const& output,
                                                  OrvMediaDevicePtr const& video);

    // ---- video
    OrvMediaVideoBuffer* localVideoBuffer() const { return m_videoBuffer.get(); }
    void videoBufferAddedFrameWithPixelBuffer(OrvMediaVideoBuffer& buffer, OrvPixelBufferRef const& pixels) override;
    void videoBufferChangedFrameSizeTo(OrvMediaVideoBuffer& buffer, QSizeF size) override;

    // The SDK's host callback, with the SDK handle as user value; on the SDK thread.
    static void __orvMediaControllerSDKCallBackHandler(void* call, prlsdk_cb_code code, void* payload, void* user);
    // The render callbacks of a call's remote video (the call as user value) and of the local
    // preview (the controller); on the SDK's video threads.
    static void __orvMediaControllerSDKVideoCallBackHandler(prlsdk_video_render_cb_code code, void* data, void* user);
    static void __orvMediaControllerSDKLocalVideoCallBackHandler(prlsdk_video_render_cb_code code, void* data, void* user);

    // The callback lock; taken by the SDK callback.
    static std::mutex& _lock();

signals:
    void callsChanged();

private:
    OrvMediaController();
    friend class OrvMediaControllerRouting;

    void _initializeConnection();
    OrvMediaCallPtr _placeNewCallOfType(int type, OrvMediaIdentity const& from, OrvMediaIdentity const& target);
    void _configureCall(OrvMediaCall& call, OrvMediaDevices const& devices, bool withVideo, bool includeCapture);
    OrvMediaDevices defaultDevicesForCall();
    void _addNewCall(OrvMediaCallPtr const& call);
    void _removeCall(OrvMediaCallPtr const& call);
    OrvMediaDevices _knownDevicesOfType(unsigned type) const;
    OrvMediaDevices _audioDevicesOfType(int direction) const;
    OrvMediaDevicePtr _defaultDeviceOfType(unsigned type);
    OrvMediaLocalVideoDelegate* localVideoDelegate() const;

    // The handlers, on the main thread.
    // The copies of an incoming-call record that outlive its callback.
    struct IncomingCall {
        void* call = nullptr;
        QString caller;
        int32_t origin = 0;
        std::optional<int32_t> videoMode;  // none: no video offered
    };
    void _handleSystemEventWithData(int32_t status);
    void _handleAuthenticationChallengeEventWithData(QString const& challenge);
    void _handleAuthenticationEventWithData(int32_t status);
    void _handleAudioEventWithData(int32_t operation, int32_t level, void* call);
    void _handleCallStatusEventWithData(int32_t state, int32_t reason, void* call);
    void _handleCallInfoEventWithData(int32_t value, void* call);
    void _handleIncomingCallWithData(IncomingCall const& incoming);
    void _handleAccountInformationUpdateWithData(QByteArray const& document);
    void _handleCallBillingUpdateWithData(prlsdk_pstn_call_billing_info_data const& billing, void* call);
    void _handleLocalVideoUpdate(tag_prlsdk_local_video_event const& event);

    OrvMediaAccount m_userAccount;
    std::unique_ptr<OrvMediaVideoBuffer> m_videoBuffer;
    QVariantMap m_configurationDictionary;
    QVariantMap m_loginCredentials;
    OrvMediaDevices m_knownDevices;
    std::vector<OrvMediaCallPtr> m_calls;
    QString m_callerIdNumber;
    std::atomic<OrvMediaControllerDelegate*> m_delegate{nullptr};  // read by the video threads too
    // Read by the SDK callback.
    std::atomic<tag_service_handle*> m_prlsdkHandle{nullptr};
};
