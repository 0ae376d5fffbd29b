#pragma once
// What a message route uses of reliable messaging: the engine registered for a service
// instance, route registration, and the hand-over of sent and received messages. This base is
// the engine's interface with the behaviour of a service that keeps no reliability state:
// registration does nothing, a sent message is written through its route at once, a received
// one is delivered at once. The engine proper overrides these.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Transport/INetworkControllerNotifier.h"
#include "nyx/Log/NyxLogLogger.h"

#include <map>
#include <mutex>

class KALOReliableMessaging : public virtual NyxObject {
public:
    // The process-wide engines by service instance id; an id already present keeps its engine.
    static void addInstance(unsigned int serviceId, NyxSharedPtr<KALOReliableMessaging> engine);
    static void removeInstance(unsigned int serviceId);
    static NyxSharedPtr<KALOReliableMessaging> getInstance(unsigned int serviceId);

    virtual void addNotifier(NyxWeakPtr<INetworkControllerNotifier> route, unsigned int routeId);
    virtual void removeNotifier(NyxWeakPtr<INetworkControllerNotifier> route, unsigned int routeId);
    // An outgoing message of the route; it is written through the route's onWriteToTransport.
    virtual void onSendMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message);
    // A received message of the route; deliverable ones go back through onReceiveMessage.
    virtual void receiveMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message);
    // A message the route could not deliver, for the default route.
    virtual void sendMessageToDefaultNotifier(unsigned int routeId, NyxSharedPtr<KALOMessage> message);
    void initLogger(NyxSharedPtr<NyxLogLogger> logger, NyxSharedPtr<NyxString> userName);

protected:
    NyxSharedPtr<INetworkControllerNotifier> route(unsigned int routeId);

    NyxSharedPtr<NyxLogLogger> m_logger;

private:
    std::mutex m_routesMutex;
    std::map<unsigned int, NyxWeakPtr<INetworkControllerNotifier>> m_routes;
};
