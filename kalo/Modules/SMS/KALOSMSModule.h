#pragma once
// Texts between the account and mobile phones through the service: sending one, receiving live
// and stored ones, the server's refusals, the mobile login and preference, and the account's
// registered mobile number. Phone numbers and carrier codes pass through unchanged.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Service/KALOModule.h"

#include <cstdint>

class KALOSMSObserver : public virtual NyxObject {
public:
    virtual void onReceiveTextMessage(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> phone,
                                      NyxSharedPtr<NyxString> carrier, NyxSharedPtr<NyxString> text,
                                      NyxSharedPtr<NyxString> screenName) = 0;
    // time: as the server gives it, 0 when it gives none.
    virtual void onReceiveOfflineTextMessage(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> phone,
                                             NyxSharedPtr<NyxString> carrier, NyxSharedPtr<NyxString> text,
                                             std::int64_t time) = 0;
    // The error text and the carrier are null, and the code 0, when the refusal carries none.
    virtual void onSendTextError(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> phone, int error,
                                 NyxSharedPtr<NyxString> errorText, NyxSharedPtr<NyxString> carrier) = 0;
    // The server refused the mobile preference.
    virtual void onMobilePreferenceFailed(unsigned int mask) = 0;
    virtual void onMobileNumberChanged(NyxSharedPtr<NyxString const> number) = 0;
};

class KALOSMSModule : public KALOModuleWithObserver<KALOSMSObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.sms";
    static constexpr unsigned int s_capabilities = 0x200;
    // The preference category of going mobile.
    static constexpr unsigned int s_mobileCategory = 1;

    KALOSMSModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    // carrier and screenName may be null: then they are not sent (an empty carrier is).
    void sendText(NyxSharedPtr<NyxString> text, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<NyxString> phone,
                  NyxSharedPtr<NyxString> carrier, NyxSharedPtr<NyxString> screenName);
    void loginToMobile(NyxSharedPtr<KALOIdentity> const& identity, NyxSharedPtr<NyxString> const& number);
    void setMobilePreference(unsigned int value);

private:
    void handleMobileSendSMSMessage(NyxSharedPtr<KALOMessage> const& message) const;
    void handleMobileSMSNumber(NyxSharedPtr<KALOMessage const> const& message) const;
    void handlePreference(NyxSharedPtr<KALOMessage const> const& message) const;
};
