#pragma once
// Who hears that a sequenced message was never acknowledged: the protocol service's relay.

#include "kalo/ReliableMessaging/KALOReliableMessagingWire.h"

class KALOReliableMessagingObserver : public virtual NyxObject {
public:
    // The message and the reliable-messaging number the send path stamped on it.
    virtual void onRMNotification(KALO_RMNotificationType type, NyxSharedPtr<KALOMessage> message,
                                  unsigned int number) = 0;
};
