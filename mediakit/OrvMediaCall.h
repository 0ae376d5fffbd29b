#pragma once
// One voice or video call: its SDK call handle, status, type, parties, timing, audio levels and
// billing figures as observable properties, the call actions, and its delegate's messages. Lives
// on the main thread; the video buffer's messages come from its threads.

#include "mediakit/OrvMediaDevice.h"
#include "mediakit/OrvMediaError.h"
#include "mediakit/OrvMediaIdentity.h"
#include "mediakit/OrvMediaVideoBuffer.h"

#include <QDateTime>
#include <QObject>
#include <QSizeF>

#include <memory>

class OrvMediaCall;
class OrvMediaController;

// The call notifications, posted on the default centre with the call as object.
inline const QString PrlMediaCallWillStartRinging = QStringLiteral("PrlMediaKit Call Will Start Ringing");
inline const QString PrlMediaCallWillStart = QStringLiteral("PrlMediaKit Call Will Start");
inline const QString PrlMediaCallDidStart = QStringLiteral("PrlMediaKit Call Did Start");
inline const QString PrlMediaCallDidEnd = QStringLiteral("PrlMediaKit Call Did End");

class OrvMediaCallDelegate {
public:
    virtual ~OrvMediaCallDelegate() = default;
    virtual void mediaCallWillStartRinging(OrvMediaCall& call) = 0;
    virtual void mediaCallConnected(OrvMediaCall& call) = 0;
    virtual void mediaCallEnded(OrvMediaCall& call) = 0;
    virtual void mediaCallPresentError(OrvMediaCall& /*call*/, OrvMediaError const& /*error*/) {}
    // On the video buffer's threads.
    virtual void mediaCallVideoBufferVideoSizeChangedTo(OrvMediaCall&, OrvMediaVideoBuffer&, QSizeF) {}
    virtual void mediaCallVideoBufferAddFrameFromPixelBuffer(OrvMediaCall&, OrvMediaVideoBuffer&, OrvPixelBufferRef const&) {}
};

class OrvMediaCall : public QObject, public OrvMediaVideoBufferDelegate {
    Q_OBJECT
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY isMutedChanged)
    Q_PROPERTY(float microphoneLevel READ microphoneLevel NOTIFY microphoneLevelChanged)
    Q_PROPERTY(float speakerLevel READ speakerLevel NOTIFY speakerLevelChanged)
    Q_PROPERTY(QString statusString READ statusString NOTIFY statusStringChanged)
    Q_PROPERTY(bool onHold READ onHold NOTIFY onHoldChanged)
    Q_PROPERTY(QString durationString READ durationString NOTIFY durationStringChanged)
    Q_PROPERTY(float cost READ cost NOTIFY costChanged)

public:
    enum Type { Voice = 0, Phone = 1, Video = 2 };

    // Status 0, no handle, maximum duration 10800 seconds.
    OrvMediaCall();
    // The call of the SDK handle, identified by it; maximum duration 0 until billing data arrives.
    explicit OrvMediaCall(void* nativeHandle);
    ~OrvMediaCall() override;

    OrvMediaIdentity localID() const { return m_localID; }
    void setLocalID(OrvMediaIdentity identity) { m_localID = std::move(identity); }
    OrvMediaIdentity remoteCallerID() const { return m_recipient; }
    void setRemoteCallerID(OrvMediaIdentity identity) { m_recipient = std::move(identity); }
    OrvMediaController* mediaController() const { return m_mediaController; }
    void setMediaController(OrvMediaController* controller) { m_mediaController = controller; }
    OrvMediaCallDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(OrvMediaCallDelegate* delegate) { m_delegate = delegate; }
    OrvMediaIdentity identity() const { return m_identity; }

    int status() const { return m_status; }
    bool isActive() const { return m_status != 0 && m_status != 7 && m_status != 8; }
    bool onHold() const { return m_status == 5 || m_status == 6; }
    bool connected() const { return m_isConnected; }
    bool isMuted() const { return m_isMuted; }
    bool isIncoming() const { return m_isIncoming; }
    void setIncoming(bool incoming) { m_isIncoming = incoming; }
    int callType() const { return m_type; }
    // A video call gets a video buffer of its own.
    void setCallType(int type);
    void* nativeHandle() const { return m_prlsdkCallHandle; }

    double duration() const { return m_duration; }
    double maximumDuration() const { return m_maximumDuration; }
    double remainingDuration() const { return m_maximumDuration - m_duration; }
    QString durationString() const { return durationStringForSeconds(m_duration); }
    // mm:ss, or h:mm:ss from an hour on.
    static QString durationStringForSeconds(double seconds);
    OrvMediaDevices devices() const { return m_devices; }
    void setDevices(OrvMediaDevices devices) { m_devices = std::move(devices); }
    OrvMediaVideoBuffer* videoBuffer() const { return m_videoBuffer.get(); }
    QSizeF videoSize() const;
    void setVideoSize(QSizeF size);
    float microphoneLevel() const { return m_levelMic; }
    float speakerLevel() const { return m_levelSpeaker; }
    float chargedRate() const { return float(m_rate); }
    // Minutes times the rate.
    float cost() const { return float(m_duration / 60.0 * m_rate); }
    QString statusString() const;
    QString infoString() const { return m_infoString; }
    QString description() const;

    // The actions: requests to the SDK while the call has a handle, else nothing.
    void acceptCall();
    void declineCall();
    void hold();
    void resume();
    void mute();
    void unmute();
    void hangup();
    // DTMF: '0' to '9', '*' and '#'; other characters are skipped.
    void dial(QString const& keys);

    // What the controller's event handling uses.
    void _setStatus(int status);
    // Once the SDK is gone: the call's pictures stop, and the display link that hands them to the
    // delegate with them.
    void _releaseVideo() { m_videoBuffer.reset(); }
    void _setConnected(bool connected);
    void _setMuted(bool muted);
    void _updateDuration();
    void _updateAudioLevelForSource(int source, int32_t value);
    void _setMaximumDuration(double seconds) { m_maximumDuration = seconds; }
    void _setChargedRate(double rate) { m_rate = rate; }
    void _handleError(OrvMediaError const& error);
    // A frame of the remote video, for the call's video buffer; on the SDK's video thread.
    void _enqueueFrameWithBytes(uint8_t const* bytes, qsizetype length);

    // OrvMediaVideoBufferDelegate
    void videoBufferAddedFrameWithPixelBuffer(OrvMediaVideoBuffer& buffer, OrvPixelBufferRef const& pixels) override;
    void videoBufferChangedFrameSizeTo(OrvMediaVideoBuffer& buffer, QSizeF size) override;

signals:
    void statusChanged();
    void connectedChanged();
    void durationChanged();
    void isMutedChanged();
    void microphoneLevelChanged();
    void speakerLevelChanged();
    void statusStringChanged();
    void onHoldChanged();
    void durationStringChanged();
    void costChanged();

private:
    void announceDuration();
    // The controller's SDK handle, or null when either is gone.
    tag_service_handle* sdk() const;

    OrvMediaController* m_mediaController = nullptr;
    OrvMediaIdentity m_localID;
    OrvMediaIdentity m_recipient;
    OrvMediaIdentity m_identity;
    std::unique_ptr<OrvMediaVideoBuffer> m_videoBuffer;
    std::atomic<OrvMediaCallDelegate*> m_delegate{nullptr};  // read by the video threads too
    OrvMediaDevices m_devices;
    int m_status = 0;
    int m_type = 0;
    QString m_infoString;
    QDateTime m_connectedDate;
    double m_duration = 0;
    double m_maximumDuration = 10800;
    float m_levelMic = 0;
    float m_levelSpeaker = 0;
    double m_rate = 0;
    void* m_prlsdkCallHandle = nullptr;
    bool m_isConnected = false;
    bool m_isIncoming = false;
    bool m_isMuted = false;
};

using OrvMediaCallPtr = std::shared_ptr<OrvMediaCall>;
Q_DECLARE_METATYPE(OrvMediaCallPtr)
