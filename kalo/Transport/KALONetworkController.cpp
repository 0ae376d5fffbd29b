#include "kalo/Transport/KALONetworkController.h"

#include "kalo/Core/KALOErrors.h"
#include "kalo/Transport/KALORawTransport.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "kalo/Util/KALOLogging.h"

#include <deque>
#include <mutex>

namespace {

// Route ids are never reused in a process.
std::mutex g_nextRouteIdMutex;
unsigned int g_nextRouteId = 0;

unsigned int takeRouteId()
{
    std::lock_guard lock(g_nextRouteIdMutex);
    return g_nextRouteId++;
}

}  // namespace

KALONetworkController::KALONetworkController(unsigned int serviceInstanceId)
    : m_routeId(takeRouteId()), m_serviceInstanceId(serviceInstanceId)
{
}

KALONetworkController::~KALONetworkController()
{
    if (m_transport)
        m_transport->setListener(NyxWeakPtr<NyxEventListener>());
}

NyxWeakPtr<INetworkControllerNotifier> KALONetworkController::self()
{
    return NyxWeakPtr<INetworkControllerNotifier>(static_cast<INetworkControllerNotifier*>(this));
}

void KALONetworkController::adopt(NyxSharedPtr<KALOTransport> transport, double interval, unsigned int serviceId)
{
    m_reliableMessaging = KALOReliableMessaging::getInstance(serviceId);
    m_rateLimiter = NyxSharedPtr<KALOMessageRateLimiter>(new KALOMessageRateLimiter(self(), interval));
    m_transport = std::move(transport);
    if (m_transport)
        m_transport->setListener(NyxWeakPtr<NyxEventListener>(static_cast<NyxEventListener*>(this)));
}

void KALONetworkController::createTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration,
                                            NyxSharedPtr<NyxString const> host, unsigned short port, int peer,
                                            NyxSharedPtr<NyxLogLogger> logger, NyxError&)
{
    KALOTransportConfigurator configurator(configuration, logger);
    configurator.setDestinationHost(host, port, peer);
    adopt(configurator.createTransport(), s_configuredInterval, m_serviceInstanceId);
}

void KALONetworkController::createTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration,
                                            NyxSharedPtr<NyxString const> host, unsigned short port, int peer,
                                            NyxSharedPtr<NyxLogLogger> logger, unsigned int retry, NyxError&)
{
    KALOTransportConfigurator configurator(configuration, logger);
    configurator.retryNumber = retry;
    if (host)
        configurator.setDestinationHost(host, port, peer);
    adopt(configurator.createTransport(), s_configuredInterval, m_serviceInstanceId);
}

void KALONetworkController::createTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration,
                                            NyxSharedPtr<NyxLogLogger> logger, unsigned int retry, NyxError& error)
{
    createTransport(configuration, NyxSharedPtr<NyxString const>(), 0, 0, logger, retry, error);
}

void KALONetworkController::createRawTransport(NyxSharedPtr<NyxNetworkConnection> const& connection,
                                               NyxSharedPtr<NyxLogLogger>)
{
    NyxSharedPtr<KALORawTransport> transport(new KALORawTransport);
    adopt(transport, 0.0, m_serviceInstanceId);
    transport->initialize(connection);
    if (m_reliableMessaging)
        m_reliableMessaging->addNotifier(self(), m_routeId);
}

NyxSharedPtr<NyxString const> KALONetworkController::connectionString() const
{
    return m_transport ? m_transport->connectionString() : NyxSharedPtr<NyxString const>();
}

void KALONetworkController::setConnectionString(NyxSharedPtr<NyxString const> connection)
{
    if (m_transport)
        m_transport->setConnectionString(connection);
}

bool KALONetworkController::isConnected() const { return m_transport && m_transport->isConnected(); }

unsigned int KALONetworkController::getSessionID() { return m_transport ? m_transport->getSessionID() : 0; }

void KALONetworkController::setSessionID(unsigned int id)
{
    if (m_transport)
        m_transport->setSessionID(id);
}

void KALONetworkController::setHeaderByteOrder(KALOHeaderByteOrder order)
{
    if (m_transport)
        m_transport->setHeaderByteOrder(order);
}

void KALONetworkController::setCookies(NyxSharedPtr<NyxString> const& orvCookie, NyxSharedPtr<NyxString> const& tCookie)
{
    if (m_transport)
        m_transport->setCookies(orvCookie, tCookie);
}

void KALONetworkController::getStats(unsigned int& headersRead, unsigned int& validPackets, unsigned int& invalidPackets,
                                     unsigned int& invalidLength, unsigned int& invalidService,
                                     unsigned int& invalidHeader, unsigned int& strayBytes, unsigned int& gapZeros,
                                     unsigned int& gapSignature, unsigned int& gapUnknown)
{
    if (m_transport)
        m_transport->getStats(headersRead, validPackets, invalidPackets, invalidLength, invalidService, invalidHeader,
                              strayBytes, gapZeros, gapSignature, gapUnknown);
}

void KALONetworkController::initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix)
{
    m_loggerSuffix = suffix;
    m_logger = KALONamedLogger("com.kalo.networkcontroller:" + UTF8Text(suffix), parent);
    if (m_rateLimiter)
        m_rateLimiter->initLogger(m_logger, suffix);
    if (m_transport)
        m_transport->initLogger(m_logger, suffix);
}

void KALONetworkController::beginSession(NyxError& error)
{
    if (KALOLogEnabled(m_logger, NyxLogLevel::Info))
        KALOLogFormat(m_logger, NyxLogLevel::Info, "Attempting KALO connection to %s.", UTF8Text(connectionString()).c_str());
    if (m_transport)
        m_transport->beginSession(error);
    else
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
    if (m_reliableMessaging)
        m_reliableMessaging->addNotifier(self(), m_routeId);
}

void KALONetworkController::endSession()
{
    std::deque<NyxSharedPtr<KALOMessage>> waiting;
    if (m_rateLimiter)
        m_rateLimiter->flushQueuedMessages(waiting);
    for (auto const& message : waiting) {
        if (m_reliableMessaging)
            m_reliableMessaging->sendMessageToDefaultNotifier(m_routeId, message);
        else
            sendEvent(OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(message, KALO_OperationCancelled)), 0);
    }
    if (m_reliableMessaging)
        m_reliableMessaging->removeNotifier(self(), m_routeId);
    if (m_transport)
        m_transport->endSession();
}

bool KALONetworkController::sendMessage(NyxSharedPtr<KALOMessage> message, int atHead)
{
    if (m_rateLimiter)
        m_rateLimiter->queueMessage(message, atHead);
    return true;
}

void KALONetworkController::onSendMessage(NyxSharedPtr<KALOMessage> message)
{
    if (m_reliableMessaging)
        m_reliableMessaging->onSendMessage(m_routeId, message);
    else
        onWriteToTransport(message);
}

void KALONetworkController::onWriteToTransport(NyxSharedPtr<KALOMessage> message)
{
    if (m_transport)
        m_transport->sendMessage(message);
}

void KALONetworkController::onReceiveMessage(NyxSharedPtr<KALOMessage> message)
{
    postEvent(OrvTE_PacketReceived, message, 0);
}

void KALONetworkController::onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> profile,
                                            NyxSharedPtr<KALOIdentity> user)
{
    sendEvent(OrvTE_ResendMessage, NyxSharedPtr<NyxObject>(new ResendMessageInfo(message, profile, user)), 0);
}

void KALONetworkController::reRaise(NyxSharedPtr<NyxEvent> const& event)
{
    postEvent(event->eventCode(), event->eventData(), event->eventParameter());
}

void KALONetworkController::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event->eventCode();
    if (code == OrvTE_Connect) {
        if (m_reliableMessaging)
            m_reliableMessaging->addNotifier(self(), m_routeId);
        reRaise(event);
    } else if (code == OrvTE_ConnectionFailed || code == OrvTE_Disconnect) {
        if (m_reliableMessaging)
            m_reliableMessaging->removeNotifier(self(), m_routeId);
        reRaise(event);
    } else if (code == OrvTE_SendSucceeded || code == OrvTE_Error || code == OrvTE_ConnectionFeedback) {
        reRaise(event);
    } else if (code == OrvTE_SendFailed) {
        sendEvent(code, event->eventData(), event->eventParameter());
        auto const failure = event->eventData().dynamicCast<MessageFailureInfo>();
        if (m_reliableMessaging && failure && failure->error() == NyxError(KALO_OperationCancelled))
            m_reliableMessaging->sendMessageToDefaultNotifier(m_routeId, failure->message());
    } else if (code == OrvTE_PacketReceived) {
        auto const message = event->eventData().dynamicCast<KALOMessage>();
        if (m_reliableMessaging)
            m_reliableMessaging->receiveMessage(m_routeId, message);
        else
            reRaise(event);
    } else if (code == OrvTE_RetryQueueMessage) {
        if (auto const message = event->eventData().dynamicCast<KALOMessage>())
            sendMessage(message, 1);
    }
}
