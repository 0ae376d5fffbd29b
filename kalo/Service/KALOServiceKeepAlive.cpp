// The service's periodic ping and keep-alive, the server's changes to their periods, and the
// exchange of client preferences.

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOStringConversions.h"

namespace {

NyxSharedPtr<KALOMessage> packet(unsigned int service)
{
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->header.service = static_cast<std::uint16_t>(service);
    message->header.status = SVC_STATUS_OK;
    return message;
}

// The server gives periods in minutes. Only periods from a minute to a day are taken: shorter
// ones would flood the server, longer ones let the session die unnoticed.
constexpr int s_maxIntervalMinutes = 24 * 60;

double intervalSeconds(NyxSharedPtr<NyxString const> const& minutes)
{
    int const value = StrToIntegerValue(minutes);
    return value > 0 && value <= s_maxIntervalMinutes ? value * 60.0 : 0.0;
}

constexpr char const* s_preferenceList = "312";

}  // namespace

char const* const KALOService::PingTimer = "KALOService::PingTimer";
char const* const KALOService::KeepAliveTimer = "KALOService::KeepAliveTimer";

void KALOService::sendPing()
{
    sendMessage(packet(SVC_PING));
}

void KALOService::sendKeepAlive()
{
    NyxSharedPtr<KALOMessage> message = packet(SVC_KEEP_ALIVE);
    message->appendField(KALO_FLD_USER_NAME, m_identity->username());
    sendMessage(message);
}

void KALOService::onKeepAliveTimer(char const* eventCode)
{
    if (m_state != PrlS_Online)
        return;
    if (eventCode == PingTimer)
        sendPing();
    else if (eventCode == KeepAliveTimer)
        sendKeepAlive();
}

NyxSharedPtr<NyxTimer> KALOService::makeTimer(char const* eventCode, double seconds, int repeats) const
{
    NyxSharedPtr<NyxTimer> timer(new NyxTimer(NyxWeakPtr<NyxEventListener>(m_eventRelay.get()), eventCode, repeats));
    timer->setIntervalSeconds(seconds);
    return timer;
}

void KALOService::makeKeepAliveTimers()
{
    stopKeepAliveTimers();
    m_pingTimer = makeTimer(PingTimer, m_pingSeconds, 1);
    m_keepAliveTimer = makeTimer(KeepAliveTimer, m_keepAliveSeconds, 1);
}

void KALOService::startKeepAliveTimers()
{
    for (NyxTimer* timer : {m_pingTimer.get(), m_keepAliveTimer.get()})
        if (timer)
            timer->start();
}

void KALOService::stopKeepAliveTimers()
{
    for (NyxTimer* timer : {m_pingTimer.get(), m_keepAliveTimer.get()})
        if (timer)
            timer->stop();
}

void KALOService::cleanUpTimers()
{
    stopTimer(m_logoffTimer);
    stopTimer(m_pingTimer);
    stopTimer(m_keepAliveTimer);
}

void KALOService::applyInterval(NyxSharedPtr<NyxTimer>& timer, char const* eventCode, double& stored, double seconds,
                                void (KALOService::*send)())
{
    if (seconds == 0.0 || (timer && timer->intervalSeconds() == seconds))
        return;
    (this->*send)();
    stopTimer(timer);
    timer = makeTimer(eventCode, seconds, 1);
    timer->start();
    stored = seconds;
}

void KALOService::handleReceivePingInterval(NyxSharedPtr<KALOMessage> message)
{
    double ping = 0.0;
    double keepAlive = 0.0;
    for (KALOMessage::FieldIterator it(message); !it.atEnd(); it.advance()) {
        if (it.currentFieldType() == KALO_FLD_PING_INTERVAL)
            ping = intervalSeconds(it.currentFieldValue());
        else if (it.currentFieldType() == KALO_FLD_KEEP_ALIVE_INTERVAL)
            keepAlive = intervalSeconds(it.currentFieldValue());
    }
    applyInterval(m_pingTimer, PingTimer, m_pingSeconds, ping, &KALOService::sendPing);
    applyInterval(m_keepAliveTimer, KeepAliveTimer, m_keepAliveSeconds, keepAlive, &KALOService::sendKeepAlive);
}

void KALOService::setPreference(unsigned int category, unsigned int mask)
{
    NyxSharedPtr<KALOMessage> message = packet(SVC_PREFERENCE);
    NyxSharedPtr<NyxString const> const list = NyxString::make(s_preferenceList);
    message->appendField(KALO_FLD_CURRENT_ID, m_identity->username());
    message->appendField(KALO_FLD_START_OF_LIST, list);
    message->appendField(KALO_FLD_START_OF_RECORD, list);
    message->appendFieldWithIntValue(KALO_FLD_PREF_CATEGORY, category);
    message->appendFieldWithIntValue(KALO_FLD_PREF_MASK, mask);
    message->appendField(KALO_FLD_END_OF_RECORD, list);
    message->appendField(KALO_FLD_END_OF_LIST, list);
    sendMessage(message);
}

void KALOService::handlePreference(NyxSharedPtr<KALOMessage> message)
{
    int errorCode = 0;
    unsigned int category = 0;
    unsigned int mask = 0;
    KALOPreferenceList preferences;
    for (KALOMessage::FieldIterator it(message); !it.atEnd(); it.advance()) {
        NyxSharedPtr<NyxString const> const value = it.currentFieldValue();
        switch (it.currentFieldType()) {
        case KALO_FLD_ERROR_CODE:
            errorCode = StrToIntegerValue(value);
            break;
        case KALO_FLD_START_OF_RECORD:
            if (StrToIntegerValue(value) != KALO_FLD_PREFERENCES)
                return;
            category = mask = 0;
            break;
        case KALO_FLD_PREF_CATEGORY:
            category = static_cast<unsigned int>(StrToIntegerValue(value));
            break;
        case KALO_FLD_PREF_MASK:
            mask = static_cast<unsigned int>(StrToIntegerValue(value));
            break;
        case KALO_FLD_END_OF_RECORD:
            if (StrToIntegerValue(value) != KALO_FLD_PREFERENCES)
                return;
            preferences.emplace_back(category, mask);
            break;
        default:
            break;
        }
    }
    if (errorCode == 0)
        fireEvent([&](KALOServiceObserver& observer) { observer.onPreferences(preferences); });
    else if (!preferences.empty())
        fireEvent([&](KALOServiceObserver& observer) { observer.onPreferenceFailed(preferences); });
}
