#include "mediakit/OrvMediaCall.h"

#include "mediakit/OrvMediaController.h"

#include <cmath>

OrvMediaCall::OrvMediaCall() = default;

OrvMediaCall::OrvMediaCall(void* nativeHandle)
    : m_identity(OrvMediaIdentity::identityWithCallHandle(nativeHandle)), m_maximumDuration(0),
      m_prlsdkCallHandle(nativeHandle)
{
}

OrvMediaCall::~OrvMediaCall()
{
    m_videoBuffer.reset();  // stops its display link before the call goes
}

tag_service_handle* OrvMediaCall::sdk() const
{
    return m_prlsdkCallHandle && m_mediaController ? m_mediaController->nativeHandle() : nullptr;
}

void OrvMediaCall::setCallType(int type)
{
    m_type = type;
    if (type == Video && !m_videoBuffer) {
        m_videoBuffer = std::make_unique<OrvMediaVideoBuffer>();
        m_videoBuffer->setDelegate(this);
    }
}

QSizeF OrvMediaCall::videoSize() const
{
    return m_videoBuffer ? m_videoBuffer->size() : QSizeF();
}

void OrvMediaCall::setVideoSize(QSizeF size)
{
    if (m_videoBuffer)
        m_videoBuffer->setSize(size);
}

QString OrvMediaCall::durationStringForSeconds(double duration)
{
    auto const total = int64_t(duration);
    int64_t const hours = total / 3600, minutes = total % 3600 / 60, seconds = total % 60;
    QString const secondsText = seconds < 1 ? QStringLiteral("00") : QString::asprintf("%02d", int(seconds));
    QString const text = minutes < 1 ? QStringLiteral("00:") + secondsText
                                     : QString::asprintf("%02d:", int(minutes)) + secondsText;
    return hours >= 1 ? QStringLiteral("%1:%2").arg(hours).arg(text) : text;
}

QString OrvMediaCall::statusString() const
{
    auto const with = [](char const* key, QString const& value) {
        return OrvMediaKitLocalizedString(key).replace(QStringLiteral("%@"), value);
    };
    switch (m_status) {
    case 1: return OrvMediaKitLocalizedString("Connecting to Server");
    case 2: return with("Calling %@", m_recipient.identifier().toString());
    case 3: return OrvMediaKitLocalizedString("Ringing");
    case 4: return with("Connected %@", durationString());
    case 5:
    case 6: return OrvMediaKitLocalizedString("On Hold");
    case 7:
    case 8: return with("Hung Up - %@", durationString());
    default: return OrvMediaKitLocalizedString("Unknown Status");
    }
}

QString OrvMediaCall::description() const
{
    return QStringLiteral("<OrvMediaCall:0x%1 [~%2]:%3>")
        .arg(quintptr(this), 0, 16)
        .arg(m_identity.description(), m_recipient.description());
}

void OrvMediaCall::acceptCall()
{
    if (tag_service_handle* const handle = sdk())
        prlsdk_accept_in_call(handle, m_prlsdkCallHandle);
}

void OrvMediaCall::declineCall()
{
    if (tag_service_handle* const handle = sdk())
        prlsdk_decline_in_call(handle, m_prlsdkCallHandle);
}

void OrvMediaCall::hold()
{
    if (tag_service_handle* const handle = sdk())
        prlsdk_hold_call(handle, m_prlsdkCallHandle);
}

void OrvMediaCall::resume()
{
    if (tag_service_handle* const handle = sdk())
        prlsdk_resume_call(handle, m_prlsdkCallHandle);
}

void OrvMediaCall::mute()
{
    if (tag_service_handle* const handle = sdk())
        prlsdk_mute_mic(handle, m_prlsdkCallHandle);
}

void OrvMediaCall::unmute()
{
    if (tag_service_handle* const handle = sdk())
        prlsdk_unmute_mic(handle, m_prlsdkCallHandle);
}

void OrvMediaCall::hangup()
{
    if (tag_service_handle* const handle = sdk())
        prlsdk_release_call(handle, m_prlsdkCallHandle);
}

void OrvMediaCall::dial(QString const& keys)
{
    for (QChar const key : keys) {
        tag_service_handle* const handle = sdk();
        if (handle == nullptr)
            return;
        if (key >= u'0' && key <= u'9')
            prlsdk_send_dtmf(handle, m_prlsdkCallHandle, key.unicode() - u'0');
        else if (key == u'*')
            prlsdk_send_dtmf(handle, m_prlsdkCallHandle, PRLSDK_DTMF_STAR);
        else if (key == u'#')
            prlsdk_send_dtmf(handle, m_prlsdkCallHandle, PRLSDK_DTMF_POUND);
    }
}

void OrvMediaCall::_setStatus(int status)
{
    if (status == m_status)
        return;
    bool const wasActive = isActive();
    m_status = status;
    emit statusChanged();
    emit statusStringChanged();
    emit onHoldChanged();
    auto const ended = [this] {
        _setConnected(false);
        _updateAudioLevelForSource(1, 0);
        _updateAudioLevelForSource(2, 0);
        if (OrvMediaCallDelegate* const delegate = m_delegate.load())
            delegate->mediaCallEnded(*this);
    };
    switch (status) {
    case 1:
    case 2:
    case 3:
        if (OrvMediaCallDelegate* const delegate = m_delegate.load())
            delegate->mediaCallWillStartRinging(*this);
        break;
    case 4:
        _setConnected(true);
        if (OrvMediaCallDelegate* const delegate = m_delegate.load())
            delegate->mediaCallConnected(*this);
        break;
    case 7: ended(); break;
    case 8:
        if (wasActive)
            ended();
        if (tag_service_handle* const handle = sdk())
            prlsdk_destroy_call(handle, m_prlsdkCallHandle);
        m_prlsdkCallHandle = nullptr;
        break;
    default: break;
    }
}

void OrvMediaCall::_setConnected(bool connected)
{
    if (connected == m_isConnected)
        return;
    m_isConnected = connected;
    if (connected)
        m_connectedDate = QDateTime::currentDateTimeUtc();
    else
        _updateDuration();
    emit connectedChanged();
}

void OrvMediaCall::_setMuted(bool muted)
{
    if (muted == m_isMuted)
        return;
    m_isMuted = muted;
    emit isMutedChanged();
}

void OrvMediaCall::_updateDuration()
{
    m_duration = m_connectedDate.isValid() ? double(m_connectedDate.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0 : 0;
    announceDuration();
}

void OrvMediaCall::announceDuration()
{
    emit durationChanged();
    emit statusStringChanged();
    emit durationStringChanged();
    emit costChanged();
}

void OrvMediaCall::_updateAudioLevelForSource(int source, int32_t value)
{
    _updateDuration();
    if (source == 1) {
        m_levelMic = float(value);
        emit microphoneLevelChanged();
    } else {
        m_levelSpeaker = float(value);
        emit speakerLevelChanged();
    }
}

void OrvMediaCall::_handleError(OrvMediaError const& error)
{
    if (OrvMediaCallDelegate* const delegate = m_delegate.load())
        delegate->mediaCallPresentError(*this, error);
}

void OrvMediaCall::_enqueueFrameWithBytes(uint8_t const* bytes, qsizetype length)
{
    if (m_videoBuffer)
        m_videoBuffer->addFrame(bytes, length);
}

void OrvMediaCall::videoBufferAddedFrameWithPixelBuffer(OrvMediaVideoBuffer& buffer, OrvPixelBufferRef const& pixels)
{
    if (OrvMediaCallDelegate* const delegate = m_delegate.load())
        delegate->mediaCallVideoBufferAddFrameFromPixelBuffer(*this, buffer, pixels);
}

void OrvMediaCall::videoBufferChangedFrameSizeTo(OrvMediaVideoBuffer& buffer, QSizeF size)
{
    if (OrvMediaCallDelegate* const delegate = m_delegate.load())
        delegate->mediaCallVideoBufferVideoSizeChangedTo(*this, buffer, size);
}
