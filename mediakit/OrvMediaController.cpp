#include "mediakit/OrvMediaController.h"

#include "mediakit/OrvPODString.h"
#include "nyx/Log/NyxLog.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"


namespace {

QString const kUsername = QStringLiteral("username");
QString const kPassword = QStringLiteral("password");
QString const kOrvCookie = QStringLiteral("orvCookie");
QString const kTCookie = QStringLiteral("tCookie");
QString const kCrumbHash = QStringLiteral("crumbHash");
QString const kToken = QStringLiteral("token");

QString applicationName()
{
    appframe::Bundle const& bundle = appframe::Bundle::main();
    QString const name = bundle.objectForInfoKey(QStringLiteral("CFBundleDisplayName")).toString();
    return name.isEmpty() ? bundle.objectForInfoKey(QStringLiteral("CFBundleExecutable")).toString() : name;
}

} // namespace

OrvMediaController& OrvMediaController::sharedController()
{
    static OrvMediaController* const controller = [] {
        _lock();  // made together with the singleton
        return new OrvMediaController;
    }();
    return *controller;
}

std::mutex& OrvMediaController::_lock()
{
    static std::mutex lock;
    return lock;
}

OrvMediaController::OrvMediaController() = default;
OrvMediaController::~OrvMediaController() = default;

void OrvMediaController::setConfiguration(QVariantMap const& configuration)
{
    for (auto entry = configuration.begin(); entry != configuration.end(); ++entry)
        m_configurationDictionary.insert(entry.key(), entry.value());
}

void OrvMediaController::_initializeConnection()
{
    QString const name = applicationName();
    QString const caches = appframe::libraryFolder(QStringLiteral("Caches"));
    QString ringtones = m_configurationDictionary.value(QStringLiteral("ringtonesPath")).toString();
    if (ringtones.isEmpty())
        ringtones = appframe::libraryFolder(QStringLiteral("Ringtones"));
    QString const username = m_loginCredentials.value(kUsername).toString();
    OrvPODString const user(username), cacheFolder(caches), soundFolder(ringtones), appName(name), empty(QString{});

    prlsdk_create_info info{};
    info.settings_user = info.user_id = info.login_id = user;
    info.cache_folder = info.work_folder = cacheFolder;
    info.sounds_folder = soundFolder;
    info.app_id = appName;
    info.client_text = empty;
    info.connection_type = PRLSDK_CONNECTION_LAN;
    info.thread_priority = 1;
    info.required_version = 1;
    tag_service_handle* const sdk = prlsdk_create(&info);
    if (sdk != nullptr) {
        m_prlsdkHandle = sdk;
        prlsdk_register_cb(sdk, &__orvMediaControllerSDKCallBackHandler, sdk);
        prlsdk_start(sdk);
    }
    m_userAccount = OrvMediaAccount();
}

void OrvMediaController::connectSdk()
{
    if (!nativeHandle())
        _initializeConnection();
}

void OrvMediaController::disconnect()
{
    if (tag_service_handle* const sdk = nativeHandle()) {
        prlsdk_stop(sdk);
        m_loginCredentials.clear();
    }
}

void OrvMediaController::shutdown()
{
    disconnect();
    // The released calls leave the list too: the SDK may give a later call a released one's handle.
    std::vector<OrvMediaCallPtr> const ended = calls();
    for (OrvMediaCallPtr const& call : ended) {
        call->_setStatus(8);
        _removeCall(call);
    }
    if (tag_service_handle* const sdk = nativeHandle()) {
        prlsdk_stop_local_video(sdk);
        prlsdk_unregister_cb(sdk, &__orvMediaControllerSDKCallBackHandler, sdk);
        {
            std::lock_guard lock(_lock());
            m_prlsdkHandle = nullptr;
        }
        prlsdk_destroy(sdk);
    }
    // No preview frame or call picture comes any more: the display links stop with their buffers,
    // and tell the delegates nothing after the shutdown.
    m_videoBuffer.reset();
    for (OrvMediaCallPtr const& call : ended)
        call->_releaseVideo();
}

void OrvMediaController::setLoginCredentials(QVariantMap const& credentials)
{
    if (credentials.contains(kUsername))
        m_loginCredentials.insert(kUsername, credentials.value(kUsername));
    if (credentials.contains(kPassword))
        m_loginCredentials.insert(kPassword, credentials.value(kPassword));
    if (credentials.contains(kUsername) && !nativeHandle())
        _initializeConnection();
    if (credentials.contains(kOrvCookie) && credentials.contains(kTCookie) && credentials.contains(kCrumbHash)) {
        for (QString const& key : {kOrvCookie, kTCookie, kCrumbHash})
            m_loginCredentials.insert(key, credentials.value(key));
        finishLoginWithSecureCredentials();
    }
    if (credentials.contains(kToken)) {
        m_loginCredentials.insert(kToken, credentials.value(kToken));
        m_loginCredentials.remove(kPassword);
    }
}

void OrvMediaController::finishLoginWithSecureCredentials()
{
    QString const orvCookie = m_loginCredentials.value(kOrvCookie).toString();
    QString const tCookie = m_loginCredentials.value(kTCookie).toString();
    QString const cookieText = QStringLiteral("O=%1; T=%2").arg(orvCookie, tCookie);
    tag_service_handle* const sdk = nativeHandle();
    if (sdk == nullptr)
        return;
    OrvPODString const first(orvCookie, OrvPODEncoding::ISOLatin1), second(tCookie, OrvPODEncoding::ISOLatin1),
        crumb(m_loginCredentials.value(kCrumbHash).toString(), OrvPODEncoding::ISOLatin1),
        text(cookieText, OrvPODEncoding::ISOLatin1);
    prlsdk_authenticate(sdk, &first.record(), &second.record(), &crumb.record(), &text.record(), 2);
}

void OrvMediaController::setIsLogging(bool logging)
{
    if (tag_service_handle* const sdk = nativeHandle())
        prlsdk_set_log_level(sdk, logging ? 2 : 5);
}

bool OrvMediaController::isNyxLogging() const
{
    return NyxLog::rootLogger()->level() != NyxLogLevel::Off;
}

void OrvMediaController::setIsNyxLogging(bool logging)
{
    NyxLog::rootLogger()->setLevel(logging ? NyxLogLevel::DetailedDebug : NyxLogLevel::Off);
}

// ---- the login handlers

void OrvMediaController::_handleSystemEventWithData(int32_t status)
{
    if (OrvMediaControllerDelegate* const delegate = m_delegate.load(); delegate && status == 2)
        delegate->mediaControllerDidCompleteLoginWithCredentials(*this, loginCredentials());
}

void OrvMediaController::_handleAuthenticationChallengeEventWithData(QString const& challenge)
{
    m_loginCredentials.insert(QStringLiteral("challenge"), challenge);
    OrvMediaControllerDelegate* const delegate = m_delegate.load();
    if (!delegate)
        return;
    if (std::optional<QVariantMap> const answer =
            delegate->mediaControllerWillCompleteLoginWithCredentials(*this, m_loginCredentials))
        setLoginCredentials(*answer);
}

void OrvMediaController::_handleAuthenticationEventWithData(int32_t)
{
    m_loginCredentials.remove(kPassword);
}

void OrvMediaController::_handleAccountInformationUpdateWithData(QByteArray const& document)
{
    std::optional<OrvMediaAccount> const account = OrvMediaAccount::fromDocument(document);
    if (account)
        m_userAccount = *account;
    if (OrvMediaControllerDelegate* const delegate = m_delegate.load())
        delegate->mediaControllerUserAccountUpdateFor(*this, account);
}

// ---- calls

OrvMediaCallPtr OrvMediaController::callWithIdentity(OrvMediaIdentity const& identity, bool isActive,
                                                     bool createIfNecessary)
{
    for (OrvMediaCallPtr const& call : m_calls)
        if (call->identity() == identity && (!isActive || call->isActive()))
            return call;
    if (!createIfNecessary)
        return nullptr;
    auto call = std::make_shared<OrvMediaCall>(identity.callHandle());
    _addNewCall(call);
    return call;
}

OrvMediaCallPtr OrvMediaController::callWithRecipient(OrvMediaIdentity const& recipient) const
{
    for (OrvMediaCallPtr const& call : m_calls)
        if (call->remoteCallerID() == recipient)
            return call;
    return nullptr;
}

void OrvMediaController::_addNewCall(OrvMediaCallPtr const& call)
{
    if (std::find(m_calls.begin(), m_calls.end(), call) != m_calls.end())
        return;
    m_calls.push_back(call);
    emit callsChanged();
}

void OrvMediaController::_removeCall(OrvMediaCallPtr const& call)
{
    auto const found = std::find(m_calls.begin(), m_calls.end(), call);
    if (found == m_calls.end())
        return;
    m_calls.erase(found);
    emit callsChanged();
    if (m_calls.empty())
        if (tag_service_handle* const sdk = nativeHandle())
            prlsdk_stop_local_video(sdk);
}

void OrvMediaController::_handleAudioEventWithData(int32_t operation, int32_t level, void* handle)
{
    OrvMediaCallPtr const call = callWithIdentity(OrvMediaIdentity::identityWithCallHandle(handle));
    if (call && (operation == 1 || operation == 2))
        call->_updateAudioLevelForSource(operation, level);
}

void OrvMediaController::_handleCallStatusEventWithData(int32_t state, int32_t reason, void* handle)
{
    OrvMediaCallPtr const call = callWithIdentity(OrvMediaIdentity::identityWithCallHandle(handle));
    if (!call)
        return;
    appframe::NotificationCenter const& center = appframe::NotificationCenter::defaultCenter();
    QVariant const object = QVariant::fromValue(call);
    switch (state) {
    case 1: call->_setStatus(1); break;
    case 2:
        center.post(PrlMediaCallWillStartRinging, object);
        call->_setStatus(2);
        break;
    case 3:
    case 4: call->_setStatus(3); break;
    case 5:
        if (tag_service_handle* const sdk = nativeHandle(); sdk && call->nativeHandle())
            prlsdk_connect_ack(sdk, call->nativeHandle(), 1);
        center.post(PrlMediaCallWillStart, object);
        break;
    case 6:
        center.post(PrlMediaCallWillStart, object);
        call->_setStatus(4);
        center.post(PrlMediaCallDidStart, object);
        break;
    case 7: call->_setStatus(5); break;
    case 10:
        call->_setStatus(7);
        center.post(PrlMediaCallDidEnd, object);
        if (std::optional<OrvMediaError> const error = OrvMediaErrorForCallReleaseReason(reason))
            call->_handleError(*error);
        break;
    case 11:
        call->_setStatus(8);
        _removeCall(call);
        break;
    default: break;
    }
}

void OrvMediaController::_handleCallInfoEventWithData(int32_t value, void* handle)
{
    OrvMediaCallPtr const call = callWithIdentity(OrvMediaIdentity::identityWithCallHandle(handle));
    if (!call)
        return;
    switch (value) {
    case 1: call->_setStatus(6); break;
    case 2: call->_setStatus(4); break;
    case 3: call->_setStatus(5); break;
    case 37: call->_setMuted(true); break;
    case 38: call->_setMuted(false); break;
    default:
        if (std::optional<OrvMediaError> const error = OrvMediaErrorForCallInfo(value))
            call->_handleError(*error);
        break;
    }
}

void OrvMediaController::_handleCallBillingUpdateWithData(prlsdk_pstn_call_billing_info_data const& billing, void* handle)
{
    OrvMediaCallPtr const call = callWithIdentity(OrvMediaIdentity::identityWithCallHandle(handle));
    if (!call)
        return;
    call->_setChargedRate(billing.rate_thousandths / 1000.0);
    call->_setMaximumDuration(billing.minutes_remaining * 60.0);
}

// ---- local video

OrvMediaLocalVideoDelegate* OrvMediaController::localVideoDelegate() const
{
    return dynamic_cast<OrvMediaLocalVideoDelegate*>(m_delegate.load());
}

bool OrvMediaController::_isVideoAllowed() const
{
    return localVideoDelegate() != nullptr;
}

void OrvMediaController::_handleLocalVideoUpdate(tag_prlsdk_local_video_event const& event)
{
    OrvMediaLocalVideoDelegate* const delegate = localVideoDelegate();
    if (event.kind == 5) {
        if (delegate)
            delegate->mediaControllerStartingLocalVideoWithDimensions(*this, QSizeF(event.size[1], event.size[0]));
    } else if (std::optional<OrvMediaError> const error = OrvMediaErrorForLocalVideoEvent(event.kind); error && delegate) {
        delegate->mediaControllerFailedToStartLocalVideoWithError(*this, *error);
    }
}

void OrvMediaController::videoBufferAddedFrameWithPixelBuffer(OrvMediaVideoBuffer&, OrvPixelBufferRef const& pixels)
{
    if (OrvMediaLocalVideoDelegate* const delegate = localVideoDelegate())
        delegate->mediaControllerReceivedPixelBufferForLocalFrame(*this, pixels);
}

void OrvMediaController::videoBufferChangedFrameSizeTo(OrvMediaVideoBuffer&, QSizeF size)
{
    if (OrvMediaLocalVideoDelegate* const delegate = localVideoDelegate())
        delegate->mediaControllerStartingLocalVideoWithDimensions(*this, size);
}
