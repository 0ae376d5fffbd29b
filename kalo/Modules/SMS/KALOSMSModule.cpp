#include "kalo/Modules/SMS/KALOSMSModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"

using namespace kalo_modules;

KALOSMSModule::KALOSMSModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME), s_capabilities)
{
}

void KALOSMSModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    switch (message->header.service) {
    case SVC_MOBILE_SEND_SMS_MESSAGE: handleMobileSendSMSMessage(message); break;
    case SVC_MOBILE_SMS_NUMBER: handleMobileSMSNumber(message); break;
    case SVC_PREFERENCE:
        if (message->header.status == SVC_STATUS_NOTIFY)
            handlePreference(message);
        break;
    default: break;
    }
}

void KALOSMSModule::sendText(NyxSharedPtr<NyxString> text, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<NyxString> phone,
                             NyxSharedPtr<NyxString> carrier, NyxSharedPtr<NyxString> screenName)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner || !from)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_MOBILE_SEND_SMS_MESSAGE);
    appendText(*message, KALO_FLD_CURRENT_ID, NyxSharedPtr<KALOIdentity const>(from)->username());
    appendText(*message, KALO_FLD_TARGET_USER, phone);
    if (carrier)
        appendText(*message, KALO_FLD_PHONE_CARRIER_CODE, carrier);
    appendText(*message, KALO_FLD_MSG, text);
    if (hasText(screenName))
        appendText(*message, KALO_FLD_SCREEN_NAME, screenName);
    owner->sendMessage(message);
}

void KALOSMSModule::loginToMobile(NyxSharedPtr<KALOIdentity> const& identity, NyxSharedPtr<NyxString> const& number)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner || !identity)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_MOBILE_SMS_LOGIN);
    appendText(*message, KALO_FLD_CURRENT_ID, NyxSharedPtr<KALOIdentity const>(identity)->username());
    appendText(*message, MSG_FLD_SMS_PHONE, number);
    owner->sendMessage(message);
}

void KALOSMSModule::setMobilePreference(unsigned int value)
{
    if (NyxSharedPtr<KALOService> owner = service())
        owner->setPreference(s_mobileCategory, value);
}

void KALOSMSModule::handleMobileSendSMSMessage(NyxSharedPtr<KALOMessage> const& message) const
{
    std::int32_t const status = message->header.status;
    bool const received = status == SVC_STATUS_NOTIFY || status == SVC_STATUS_SAVED_MESG;
    if ((!received && status != SVC_STATUS_ERR) || !isObserved())
        return;
    LastValues const in(*message);
    NyxSharedPtr<NyxString> phone = in.textOrEmpty(KALO_FLD_SENDER);
    NyxSharedPtr<KALOIdentity> account = KALOIdentity::make(in.textOrEmpty(KALO_FLD_TARGET_USER));
    NyxSharedPtr<NyxString> carrier = in.text(KALO_FLD_PHONE_CARRIER_CODE);
    if (phone->isEmpty())
        return;
    if (status == SVC_STATUS_ERR) {
        NyxSharedPtr<NyxString> errorText = in.text(KALO_FLD_ERR_MSG);
        int const error = in.number(KALO_FLD_ERROR_CODE);
        fireEvent([&](KALOSMSObserver& o) { o.onSendTextError(account, phone, error, errorText, carrier); });
        return;
    }
    NyxSharedPtr<NyxString> text = in.text(KALO_FLD_MSG);
    if (!isIdentityValid(account) || !hasText(carrier) || !hasText(text))
        return;
    if (status == SVC_STATUS_NOTIFY) {
        NyxSharedPtr<NyxString> screenName = in.textOrEmpty(KALO_FLD_SCREEN_NAME);
        fireEvent([&](KALOSMSObserver& o) { o.onReceiveTextMessage(account, phone, carrier, text, screenName); });
    } else {
        std::int64_t const time = StrTo64BitValue(in.text(KALO_FLD_TIME));
        fireEvent([&](KALOSMSObserver& o) { o.onReceiveOfflineTextMessage(account, phone, carrier, text, time); });
    }
}

// A number message without a number says nothing about the number: the one the application
// holds stays.
void KALOSMSModule::handleMobileSMSNumber(NyxSharedPtr<KALOMessage const> const& message) const
{
    NyxSharedPtr<NyxString const> number = LastValues(*message).text(MSG_FLD_SMS_PHONE);
    if (number)
        fireEvent([&](KALOSMSObserver& o) { o.onMobileNumberChanged(number); });
}

// A refused preference reply: each mobile preference in it is reported with its mask.
void KALOSMSModule::handlePreference(NyxSharedPtr<KALOMessage const> const& message) const
{
    LastValues const in(*message);
    if (in.number(KALO_FLD_ERROR_CODE) == 0 || !isObserved())
        return;
    unsigned int category = 0;
    unsigned int mask = 0;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        int const value = numberAt(*message, i);
        if ((key == KALO_FLD_START_OF_RECORD || key == KALO_FLD_END_OF_RECORD) && value != KALO_FLD_PREFERENCES)
            return;
        if (key == KALO_FLD_START_OF_RECORD)
            category = mask = 0;
        else if (key == KALO_FLD_PREF_CATEGORY)
            category = static_cast<unsigned int>(value);
        else if (key == KALO_FLD_PREF_MASK)
            mask = static_cast<unsigned int>(value);
        else if (key == KALO_FLD_END_OF_RECORD && category == s_mobileCategory)
            fireEvent([&](KALOSMSObserver& o) { o.onMobilePreferenceFailed(mask); });
    }
}
