#include "kalo/Service/KALOClient.h"

#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxTCPConnection.h"

#include <cstdlib>
#include <string>

using namespace kalo_modules;

namespace {

bool failed(NyxError const& error)
{
    return error != NyxError(NyxCommonErrors::FND_none);
}

std::string utf8(NyxSharedPtr<NyxString const> const& text)
{
    return text ? text->toUTF8()->data() : "";
}

// The application name of chatscape data.
char const* const chatscape = "CHATSCAPE";

}  // namespace

KALOClient::KALOClient(unsigned int serviceInstanceId) : m_serviceInstanceId(serviceInstanceId) {}

KALOClient::~KALOClient()
{
    if (m_route)
        m_route->setListener(NyxWeakPtr<NyxEventListener>());
}

void KALOClient::initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix)
{
    m_loggerSuffix = suffix;
    m_logger = KALONamedLogger("com.kalo.client:" + utf8(suffix), parent);
}

void KALOClient::startPortRotation(NyxSharedPtr<KALOConfigurationDatabase> configuration,
                                   NyxSharedPtr<NyxString const> host, NyxError& error)
{
    if (failed(error))
        return;
    if (m_route)
        disconnect();
    if (KALOTransportConfigurator(configuration, m_logger).transportType() != KALOTransportConfigurator::RawTransport) {
        connect(configuration, host, 0, error);
        return;
    }
    m_portSelector = new KALOPortSelector(configuration, host, NyxWeakPtr<KALOPortSelectorObserver>(this),
                                          m_serviceInstanceId);
    m_portSelector->initLogger(m_logger, m_loggerSuffix);
    m_portSelector->pollPorts(error);
}

void KALOClient::connect(NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxSharedPtr<NyxString const> host,
                         unsigned int retry, NyxError& error)
{
    if (failed(error))
        return;
    if (m_route)
        disconnect();
    bool const httpCs =
        KALOTransportConfigurator(configuration, m_logger).transportType() == KALOTransportConfigurator::HttpCsTransport;
    short const port = httpCs ? configuration->getHttpConnectionServerPort() : configuration->getConnectionServerPort();
    m_route = new KALONetworkController(m_serviceInstanceId);
    if (!host)
        m_route->createTransport(configuration, m_logger, retry, error);
    else
        m_route->createTransport(configuration, host, static_cast<unsigned short>(port), 0, m_logger, retry, error);
    m_route->initLogger(m_logger, m_loggerSuffix);
    m_route->setListener(NyxWeakPtr<NyxEventListener>(this));
    if (KALOLogEnabled(m_logger, NyxLogLevel::Info))
        KALOLogFormat(m_logger, NyxLogLevel::Info, "Attempting KALO connection to %s.", utf8(m_route->connectionString()).c_str());
    m_port = parsePortFromConnectionString(m_route->connectionString());
    m_route->beginSession(error);
}

short KALOClient::parsePortFromConnectionString(NyxSharedPtr<NyxString const> text)
{
    if (!text || text->isEmpty())
        return 0;
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    NyxError error;
    NyxTCPConnection::parseConnectionString(text, host, port, error);
    return failed(error) ? 0 : static_cast<short>(port);
}

void KALOClient::adopt(NyxSharedPtr<KALONetworkController> route)
{
    route->setListener(NyxWeakPtr<NyxEventListener>(this));
    m_route = std::move(route);
}

void KALOClient::onColoPortSelected(NyxSharedPtr<KALONetworkController> route, short port)
{
    adopt(std::move(route));
    if (NyxSharedPtr<KALOClientObserver> observer = m_observer.makeStrong())
        observer->onConnect(port);
}

void KALOClient::onColoPortFailed(NyxError const& error)
{
    if (NyxSharedPtr<KALOClientObserver> observer = m_observer.makeStrong())
        observer->onConnectionError(error);
}

// The old route's listener goes first, so that its last events report nothing.
void KALOClient::disconnect()
{
    if (!m_route)
        return;
    NyxSharedPtr<KALONetworkController> route = std::move(m_route);
    route->setListener(NyxWeakPtr<NyxEventListener>());
    route->endSession();
}

void KALOClient::sendMessage(NyxSharedPtr<KALOMessage> message)
{
    if (m_route)
        m_route->sendMessage(message);
}

unsigned int KALOClient::getSessionID() const
{
    return m_route ? m_route->getSessionID() : 0;
}

void KALOClient::setCookies(NyxSharedPtr<NyxString> const& first, NyxSharedPtr<NyxString> const& second)
{
    if (m_route)
        m_route->setCookies(first, second);
}

void KALOClient::processEvent(NyxSharedPtr<NyxEvent> event)
{
    NyxSharedPtr<KALOClientObserver> observer = m_observer.makeStrong();
    if (!observer || !event)
        return;
    char const* const code = event->eventCode();
    NyxSharedPtr<NyxObject> const data = event->eventData();
    if (code == ITransport::OrvTE_PacketReceived) {
        if (auto message = data.dynamicCast<KALOMessage>())
            processPacket(message);
    } else if (code == ITransport::OrvTE_SendSucceeded) {
        if (auto message = data.dynamicCast<KALOMessage>())
            observer->onMessageSent(message);
    } else if (code == ITransport::OrvTE_SendFailed) {
        if (auto failure = data.dynamicCast<MessageFailureInfo>(); failure && failure->message())
            observer->onMessageFailed(failure->message(), failure->error());
    } else if (code == ITransport::OrvTE_Connect) {
        observer->onConnect(m_port);
    } else if (code == ITransport::OrvTE_Disconnect) {
        observer->onDisconnect(NyxError(event->eventParameter() == 0 ? KALO_ServerClosedConnection : KALO_NetworkFailure));
    } else if (code == ITransport::OrvTE_ConnectionFailed) {
        observer->onConnectionError(NyxError(NyxCommonErrors::FND_netConnectionFailure));
    } else if (code == ITransport::OrvTE_ConnectionFeedback) {
        if (auto text = data.dynamicCast<NyxString>())
            observer->onConnectionFeedback(text, event->eventParameter());
    } else if (code == ITransport::OrvTE_ResendMessage) {
        if (auto resend = data.dynamicCast<ResendMessageInfo>()) {
            if (!resend->profile() || !resend->user())
                observer->onResendMessage(resend->message());
            else
                observer->onResendMessage(resend->message(), resend->profile(), resend->user());
        }
    }
}

void KALOClient::processPacket(NyxSharedPtr<KALOMessage> const& message)
{
    if (m_logger && m_logger->isDebugEnabled())
        KALOLogFormat(m_logger, NyxLogLevel::Debug, "KALOClient::Processing incoming %s", utf8(message->printPacket(0)).c_str());
    if (NyxSharedPtr<KALOClientObserver> observer = m_observer.makeStrong())
        observer->onReceiveMessage(message);
    std::int32_t const status = message->header.status;
    if (message->header.service == SVC_SEND_DATA_THRU && status == 1)
        handleSendDataThru(message);
    else if (message->header.service == SVC_ADDRESS_BOOK_CHANGED && (status == 0 || status == 1))
        handleReceiveAddressBookChanged(message);
}

void KALOClient::sendMURAL_RPC(NyxSharedPtr<KALOIdentity> const& from, NyxSharedPtr<KALOIdentity> const& to,
                               NyxSharedPtr<NyxString> muralId, int flag, NyxSharedPtr<NyxString> text)
{
    sendDataThru(from, to, text, flag, muralId, 1);
}

void KALOClient::sendMURALMessage(NyxSharedPtr<KALOIdentity> const& from, NyxSharedPtr<KALOIdentity> const& to,
                                  int muralFlag, NyxSharedPtr<NyxString> muralId)
{
    sendDataThru(from, to, NyxString::make(" "), 0, muralId, muralFlag);
}

void KALOClient::sendDataThru(NyxSharedPtr<KALOIdentity> const& from, NyxSharedPtr<KALOIdentity> const& to,
                              NyxSharedPtr<NyxString> const& text, int flag, NyxSharedPtr<NyxString> const& muralId,
                              int muralFlag)
{
    if (!m_route)
        return;
    NyxSharedPtr<KALOMessage> const message = newRequest(SVC_SEND_DATA_THRU);
    appendText(*message, KALO_FLD_CURRENT_ID, from ? NyxSharedPtr<KALOIdentity const>(from)->username() : nullptr);
    appendIdentity(*message, KALO_FLD_TARGET_USER, to);
    appendText(*message, KALO_FLD_APPNAME, NyxString::make(chatscape));
    appendText(*message, KALO_FLD_MSG, text);
    message->appendFieldWithIntValue(KALO_FLD_FLAG, flag);
    appendText(*message, KALO_FLD_MURAL_ID, muralId);
    message->appendFieldWithIntValue(KALO_FLD_MURAL_FLAG, muralFlag);
    m_route->sendMessage(message);
}

// Data through the server for the chatscape feature: a mural notice or a mural call between two
// named users.
void KALOClient::handleSendDataThru(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<KALOClientObserver> observer = m_observer.makeStrong();
    if (!observer || message->header.status != 1)
        return;
    NyxSharedPtr<KALOIdentity> recipient(new KALOIdentity), sender(new KALOIdentity);
    NyxSharedPtr<NyxString> text = NyxString::make(""), application = NyxString::make(""), muralId = NyxString::make("");
    int flag = 0;
    int muralFlag = 0;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        NyxSharedPtr<NyxString> value = message->getFieldValueAt(i);
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_SENDER: sender->setUsername(value); break;
        case KALO_FLD_CLOUD_ID: sender->setCloud(NyxSharedPtr<NyxString const>(value)); break;
        case KALO_FLD_TARGET_USER: recipient->setUsername(value); break;
        case KALO_FLD_FLAG: flag = StrToIntegerValue(value); break;
        case KALO_FLD_MSG: text = value; break;
        case KALO_FLD_APPNAME: application = value; break;
        case KALO_FLD_MURAL_ID: muralId = value; break;
        case KALO_FLD_MURAL_FLAG: muralFlag = StrToIntegerValue(value); break;
        default: break;
        }
    }
    if (!hasText(sender->username()) || !hasText(recipient->username()) || utf8(application) != chatscape)
        return;
    if (muralFlag == 1)
        observer->onReceiveMURAL_RPCMessage(recipient, sender, muralId, flag, text);
    else if (muralFlag == 0 || muralFlag == 6)
        observer->onReceiveMURALMessage(recipient, sender, muralId, muralFlag);
}

void KALOClient::handleReceiveAddressBookChanged(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<KALOClientObserver> observer = m_observer.makeStrong();
    if (!observer)
        return;
    int flag = -1;
    NyxSharedPtr<NyxString> data = NyxString::make("");
    NyxSharedPtr<KALOIdentity> identity(new KALOIdentity);
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        NyxSharedPtr<NyxString> value = message->getFieldValueAt(i);
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_FLAG:
            if (value && !value->isEmpty())
                flag = std::atoi(utf8(value).c_str());
            break;
        case KALO_FLD_ALERT_DATA:
            data = value;
            break;
        case KALO_FLD_TARGET_USER:
            identity->setUsername(value);
            break;
        default:
            break;
        }
    }
    if (!identity->username()->isEmpty() && flag != -1)
        observer->onReceiveAddressBookChanged(identity, data, flag);
}
