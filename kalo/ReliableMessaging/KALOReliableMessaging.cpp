#include "kalo/ReliableMessaging/KALOReliableMessaging.h"

namespace {

std::mutex g_instancesMutex;

std::map<unsigned int, NyxSharedPtr<KALOReliableMessaging>>& instances()
{
    static auto* map = new std::map<unsigned int, NyxSharedPtr<KALOReliableMessaging>>;
    return *map;
}

}  // namespace

void KALOReliableMessaging::addInstance(unsigned int serviceId, NyxSharedPtr<KALOReliableMessaging> engine)
{
    std::lock_guard lock(g_instancesMutex);
    instances().emplace(serviceId, std::move(engine));
}

void KALOReliableMessaging::removeInstance(unsigned int serviceId)
{
    std::lock_guard lock(g_instancesMutex);
    instances().erase(serviceId);
}

NyxSharedPtr<KALOReliableMessaging> KALOReliableMessaging::getInstance(unsigned int serviceId)
{
    std::lock_guard lock(g_instancesMutex);
    auto const found = instances().find(serviceId);
    return found == instances().end() ? NyxSharedPtr<KALOReliableMessaging>() : found->second;
}

void KALOReliableMessaging::addNotifier(NyxWeakPtr<INetworkControllerNotifier> route, unsigned int routeId)
{
    std::lock_guard lock(m_routesMutex);
    m_routes[routeId] = route;
}

void KALOReliableMessaging::removeNotifier(NyxWeakPtr<INetworkControllerNotifier>, unsigned int routeId)
{
    std::lock_guard lock(m_routesMutex);
    m_routes.erase(routeId);
}

NyxSharedPtr<INetworkControllerNotifier> KALOReliableMessaging::route(unsigned int routeId)
{
    std::lock_guard lock(m_routesMutex);
    auto const found = m_routes.find(routeId);
    return found == m_routes.end() ? NyxSharedPtr<INetworkControllerNotifier>()
                                   : NyxSharedPtr<INetworkControllerNotifier>(found->second);
}

void KALOReliableMessaging::onSendMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message)
{
    if (auto target = route(routeId))
        target->onWriteToTransport(message);
}

void KALOReliableMessaging::receiveMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message)
{
    if (auto target = route(routeId))
        target->onReceiveMessage(message);
}

void KALOReliableMessaging::sendMessageToDefaultNotifier(unsigned int, NyxSharedPtr<KALOMessage>)
{
    if (m_logger)
        m_logger->logFormat(NyxLogLevel::Error, "(sendMessageToDefaultNotifier) cannot get the default notifier.");
}

void KALOReliableMessaging::initLogger(NyxSharedPtr<NyxLogLogger> logger, NyxSharedPtr<NyxString>) { m_logger = logger; }
