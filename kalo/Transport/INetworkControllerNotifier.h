#pragma once
// What a message route offers the rate limiter and reliable messaging: the ways to hand a
// message back to be written, delivered or sent again.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALOIdentity.h"

class INetworkControllerNotifier : public virtual NyxObject {
public:
    // A message leaves the rate limiter.
    virtual void onSendMessage(NyxSharedPtr<KALOMessage> message) = 0;
    // Reliable messaging delivers a received message.
    virtual void onReceiveMessage(NyxSharedPtr<KALOMessage> message) = 0;
    // Write a message to the transport now.
    virtual void onWriteToTransport(NyxSharedPtr<KALOMessage> message) = 0;
    // The owner is to send the message again, from the profile to the user.
    virtual void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> profile,
                                 NyxSharedPtr<KALOIdentity> user) = 0;
    // The transport's ten traffic counters.
    virtual void getStats(unsigned int& headersRead, unsigned int& validPackets, unsigned int& invalidPackets,
                          unsigned int& invalidLength, unsigned int& invalidService, unsigned int& invalidHeader,
                          unsigned int& strayBytes, unsigned int& gapZeros, unsigned int& gapSignature,
                          unsigned int& gapUnknown) = 0;
    ~INetworkControllerNotifier() override = default;
};
