#pragma once
// The service's alerts, one kind per service code: general alerts, new mail, calendar entries and
// calendar changes, personals, auctions and news. The module only receives and keeps nothing
// between messages.

#include "kalo/Records/KALONewsAlertData.h"
#include "kalo/Service/KALOModule.h"

#include <cstdint>

class KALOAlertsObserver : public virtual NyxObject {
public:
    // Texts absent from the alert arrive empty, never null; absent numbers arrive as 0.
    virtual void onReceiveAlert(std::uint32_t alertId, std::uint32_t time, NyxSharedPtr<NyxString> alertData) = 0;
    virtual void onReceiveMailAlert(std::uint32_t count, NyxSharedPtr<NyxString> senderName,
                                    NyxSharedPtr<NyxString> senderAddress, NyxSharedPtr<NyxString> subject,
                                    NyxSharedPtr<NyxString> businessMailText) = 0;
    virtual void onReceiveCalendarAlert(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> message,
                                        std::uint32_t time) = 0;
    virtual void onReceiveCalendarChanged() = 0;
    virtual void onReceivePersonalsAlert(std::uint32_t count) = 0;
    // The record's texts that the alert does not carry stay null.
    virtual void onReceiveNewsAlert(NyxSharedPtr<KALONewsAlertData> record) = 0;
    virtual void onReceiveAuctionAlert(NyxSharedPtr<NyxString> url, std::uint32_t time, NyxSharedPtr<NyxString> message,
                                       NyxSharedPtr<NyxString> item) = 0;
};

class KALOAlertsModule : public virtual KALOModuleWithObserver<KALOAlertsObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.alerts";

    KALOAlertsModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

private:
    void handleReceiveAlert(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceiveMailAlert(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceiveCalendarAlert(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceivePersonalsAlert(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceiveNewsAlert(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceiveAuctionAlert(NyxSharedPtr<KALOMessage> const& message) const;
};
