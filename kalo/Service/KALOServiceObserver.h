#pragma once
// The application's view of one account's session.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALOPreloginData.h"
#include "kalo/ReliableMessaging/KALOReliableMessagingWire.h"

#include <utility>
#include <vector>

using KALOPreferenceList = std::vector<std::pair<unsigned int, unsigned int>>;

class KALOServiceObserver : public virtual NyxObject {
public:
    virtual void onCsPortSelected(short port) = 0;
    virtual void onPreloginData(NyxSharedPtr<KALOPreloginData> data) = 0;
    virtual void onLogin(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<KALOIdentity> greetingIdentity) = 0;
    virtual void onLoginFailure(NyxError const& error) = 0;
    virtual void onLogoff() = 0;
    virtual void onLogoffError(NyxError const& error, NyxSharedPtr<NyxString> text) = 0;
    virtual void onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> challenge) = 0;
    virtual void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> text,
                                             int value) = 0;
    virtual void onNewUser() = 0;
    virtual void onMessageSent(NyxSharedPtr<KALOMessage> message) = 0;
    virtual void onMessageFailed(NyxSharedPtr<KALOMessage> message, NyxError const& error) = 0;
    virtual void onPreferenceFailed(KALOPreferenceList const& preferences) = 0;
    virtual void onPreferences(KALOPreferenceList const& preferences) = 0;
    // A sequenced message that was never acknowledged, with its reliable-messaging number.
    virtual void onRMNotification(KALO_RMNotificationType, NyxSharedPtr<KALOMessage>, unsigned int) {}
};
