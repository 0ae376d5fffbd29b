#include "kalo/Modules/Alerts/KALOAlertsModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"

#include <utility>

using namespace kalo_modules;

namespace {

// The alert's numbers read as the C library's atol reads them, passed on as unsigned 32-bit: "-1"
// gives 4294967295, letters after the digits are ignored, no digits give 0.
std::uint32_t number(LastValues const& in, unsigned int key)
{
    return static_cast<std::uint32_t>(StrTo64BitValue(in.text(key)));
}

}  // namespace

KALOAlertsModule::KALOAlertsModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME))
{
}

void KALOAlertsModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message || message->header.status != SVC_STATUS_NOTIFY)
        return;
    switch (message->header.service) {
    case SVC_USER_HAS_MAIL: handleReceiveMailAlert(message); break;
    case SVC_CALENDAR_ALERT: handleReceiveCalendarAlert(message); break;
    case SVC_USER_PERSONAL_MESSAGE: handleReceivePersonalsAlert(message); break;
    case SVC_AUCTION_ALERT: handleReceiveAuctionAlert(message); break;
    case SVC_ALERT: handleReceiveAlert(message); break;
    case SVC_NEWS_ALERTS: handleReceiveNewsAlert(message); break;
    default: break;
    }
}

void KALOAlertsModule::handleReceiveAlert(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    LastValues const in(*message);
    std::uint32_t const alertId = number(in, KALO_FLD_ALERT_ID);
    std::uint32_t const time = number(in, KALO_FLD_TIME);
    NyxSharedPtr<NyxString> data = in.textOrEmpty(KALO_FLD_ALERT_DATA);
    if (alertId != 0)
        fireEvent([&](KALOAlertsObserver& o) { o.onReceiveAlert(alertId, time, data); });
}

void KALOAlertsModule::handleReceiveMailAlert(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    LastValues const in(*message);
    std::uint32_t const count = number(in, KALO_FLD_NUM_EMAILS);
    NyxSharedPtr<NyxString> name = in.textOrEmpty(KALO_FLD_FROM_NAME);
    NyxSharedPtr<NyxString> address = in.textOrEmpty(KALO_FLD_FROM_EMAIL);
    NyxSharedPtr<NyxString> subject = in.textOrEmpty(KALO_FLD_MAIL_SUBJECT);
    NyxSharedPtr<NyxString> business = in.textOrEmpty(KALO_FLD_BIZ_MAIL_TEXT);
    fireEvent([&](KALOAlertsObserver& o) { o.onReceiveMailAlert(count, name, address, subject, business); });
}

// Flag 1 says only that the calendar changed; any other flag is an entry's alert, which needs its URL.
void KALOAlertsModule::handleReceiveCalendarAlert(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    LastValues const in(*message);
    if (number(in, KALO_FLD_FLAG) == 1) {
        fireEvent([](KALOAlertsObserver& o) { o.onReceiveCalendarChanged(); });
        return;
    }
    NyxSharedPtr<NyxString> url = in.textOrEmpty(KALO_FLD_URL);
    NyxSharedPtr<NyxString> text = in.textOrEmpty(KALO_FLD_MSG);
    std::uint32_t const time = number(in, KALO_FLD_TIME);
    if (!url->isEmpty())
        fireEvent([&](KALOAlertsObserver& o) { o.onReceiveCalendarAlert(url, text, time); });
}

void KALOAlertsModule::handleReceivePersonalsAlert(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    std::uint32_t const count = number(LastValues(*message), KALO_FLD_NUM_PERSONAL_MSGS);
    if (count != 0)
        fireEvent([&](KALOAlertsObserver& o) { o.onReceivePersonalsAlert(count); });
}

void KALOAlertsModule::handleReceiveNewsAlert(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    using Setter = void (KALONewsAlertData::*)(NyxSharedPtr<NyxString> const&);
    static constexpr std::pair<unsigned int, Setter> s_fields[] = {
        {KALO_FLD_SENDER, &KALONewsAlertData::setSender},
        {KALO_FLD_TARGET_USER, &KALONewsAlertData::setTargetUser},
        {KALO_FLD_MSG, &KALONewsAlertData::setMsg},
        {KALO_FLD_URL, &KALONewsAlertData::setURL},
        {MSG_FLD_AD_SPACE_ID, &KALONewsAlertData::setAdSpaceId},
        {KALO_FLD_ALERT_DOC_TITLE, &KALONewsAlertData::setAlertDocTitle},
        {KALO_FLD_ALERT_TYPE, &KALONewsAlertData::setAlertType},
        {KALO_FLD_ALERT_BUTTONLABEL, &KALONewsAlertData::setAlertButtonLabel},
        {KALO_FLD_ALERT_BUTTONLINK, &KALONewsAlertData::setAlertButtonLink},
        {KALO_FLD_ALERT_MIN_DIMENSION, &KALONewsAlertData::setAlertMinDimension},
    };
    LastValues const in(*message);
    NyxSharedPtr<KALONewsAlertData> record(new KALONewsAlertData);
    for (auto const& [key, set] : s_fields)
        if (NyxSharedPtr<NyxString> value = in.text(key))
            (record.get()->*set)(value);
    fireEvent([&](KALOAlertsObserver& o) { o.onReceiveNewsAlert(record); });
}

void KALOAlertsModule::handleReceiveAuctionAlert(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    LastValues const in(*message);
    NyxSharedPtr<NyxString> url = in.textOrEmpty(KALO_FLD_URL);
    std::uint32_t const time = number(in, KALO_FLD_TIME);
    NyxSharedPtr<NyxString> text = in.textOrEmpty(KALO_FLD_MSG);
    NyxSharedPtr<NyxString> item = in.textOrEmpty(KALO_FLD_ITEM);
    fireEvent([&](KALOAlertsObserver& o) { o.onReceiveAuctionAlert(url, time, text, item); });
}
