#include "kalo/Modules/PeerToPeer/KALOP2PModule.h"

#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Modules/PeerToPeer/KALOP2PEncodings.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Network/NyxIPAddress.h"
#include "nyx/Network/NyxNetUtil.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

using namespace kalo_modules;

char const* const KALOP2PModule::TimerDeadConnectionSweep = "KALOP2PModule::TimerDeadConnectionSweep";

namespace {

char const* const s_application = "PEERTOPEER";
constexpr int s_startFlag = 0;
constexpr int s_reverseRequestFlag = 2;
constexpr int s_finalFailureFlag = 3;
// The registry holds one session id per contact that offered a link; a flood of offers from
// names without end is not kept.
constexpr std::size_t s_maxSessionIds = 1024;
constexpr std::size_t s_maxDeadLinks = 64;

std::string nameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? UTF8Text(NyxSharedPtr<KALOIdentity const>(identity)->username()) : std::string();
}

NyxSharedPtr<NyxString const> usernameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? NyxSharedPtr<KALOIdentity const>(identity)->username() : NyxSharedPtr<NyxString const>();
}

// Whether the address (4 bytes) is one of this host's interfaces.
bool isThisHost(unsigned char const (&bytes)[4])
{
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return true;
    bool found = false;
    for (ifaddrs const* i = interfaces; i && !found; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            found = std::memcmp(&reinterpret_cast<sockaddr_in const*>(i->ifa_addr)->sin_addr, bytes, 4) == 0;
    ::freeifaddrs(interfaces);
    return found;
}

// The first local IPv4 address as dotted text; null, with the warning logged, when there is none.
NyxSharedPtr<NyxString> localAddress(NyxSharedPtr<NyxLogLogger> const& logger, char const* where, char const* tail)
{
    NyxError error;
    NyxSharedPtr<NyxString> const text = NyxNetUtil::getLocalIP4Addresses(0, error);
    if (error != NyxError() || !text) {
        KALOLogFormat(logger, NyxLogLevel::Warn, "KALOP2PModule::%s(): Unable to determine local IP4 addresses%s", where, tail);
        return {};
    }
    NyxIPAddress address;
    address.fromString(NyxSharedPtr<NyxString const>(text), error);
    NyxSharedPtr<NyxString> const dotted = error == NyxError() ? address.asString(0) : NyxSharedPtr<NyxString>();
    if (!dotted)
        KALOLogFormat(logger, NyxLogLevel::Warn, "KALOP2PModule::%s(): Unable to determine local IP4 address%s", where, tail);
    return dotted;
}

// Reports of the links, to the module while it lives.
class KALOPeerClientObserverImpl : public KALOPeerClientObserver {
public:
    explicit KALOPeerClientObserverImpl(NyxWeakPtr<KALOP2PModule> module) : m_module(std::move(module)) {}
    void onP2PConnect(NyxSharedPtr<KALOPeerClient> link) override
    {
        if (auto const module = m_module.makeStrong())
            module->onValidateP2PConnection(link);
    }
    void onPeerConnected(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOIdentity> peer) override
    {
        if (auto const module = m_module.makeStrong())
            module->onPeerConnected(link, peer);
    }
    void onDisconnect(NyxSharedPtr<KALOPeerClient> link, NyxError) override
    {
        if (auto const module = m_module.makeStrong())
            module->onInvalidateP2PConnection(link, 1, 1);
    }
    void onConnectionFailed(NyxSharedPtr<KALOPeerClient> link, NyxError) override
    {
        if (auto const module = m_module.makeStrong())
            module->onInvalidateP2PConnection(link, 0, 1);
    }
    void onReceiveMessage(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message) override
    {
        if (auto const module = m_module.makeStrong())
            module->onReceiveMessage(link, message);
    }
    void onSendSucceeded(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message) override
    {
        if (auto const module = m_module.makeStrong())
            module->onSendSucceeded(link, message);
    }
    void onSendFailed(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message) override
    {
        if (auto const module = m_module.makeStrong())
            module->onSendFailed(link, message);
    }
    void onResendMessage(NyxSharedPtr<KALOMessage> message) override
    {
        if (auto const module = m_module.makeStrong())
            module->onResendMessage(message);
    }
    void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                         NyxSharedPtr<KALOIdentity> to) override
    {
        if (auto const module = m_module.makeStrong())
            module->onResendMessage(message, from, to);
    }

private:
    NyxWeakPtr<KALOP2PModule> m_module;
};

}  // namespace

bool KALOP2PModule::ByName::operator()(NyxSharedPtr<KALOIdentity> const& a, NyxSharedPtr<KALOIdentity> const& b) const
{
    if (!a || !b)
        return !a && b;
    return nameOf(a) < nameOf(b);
}

KALOP2PModule::KALOP2PModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME)),
      m_sweepInterval(NyxTime::secondsToInterval(s_sweepSeconds)),
      m_lastSweep(NyxTime::intervalNow()),
      m_linkObserver(new KALOPeerClientObserverImpl(NyxWeakPtr<KALOP2PModule>(this)))
{
    m_listener->setAcceptorCallback(&KALOP2PModule::callback_incoming_p2p_connection, NyxWeakPtr<NyxObject>(this));
    m_sweepTimer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(listener().get()), TimerDeadConnectionSweep, 1));
    m_sweepTimer->setIntervalSeconds(s_sweepTimerSeconds);
}

KALOP2PModule::~KALOP2PModule()
{
    m_sweepTimer->stop();
    for (auto const& link : m_P2PClients)
        link->disconnect();
}

void KALOP2PModule::setService(NyxWeakPtr<KALOService> service)
{
    // Each service has its own reliable messaging; the instance id follows the service attached.
    if (NyxSharedPtr<KALOService> const owner = service.makeStrong())
        m_serviceInstanceId = owner->getInstanceId();
    if (NyxSharedPtr<KALOReliableMessaging> const engine = KALOReliableMessaging::getInstance(m_serviceInstanceId))
        m_reliableMessaging = NyxWeakPtr<KALOReliableMessaging>(engine.get());
    KALOModule::setService(service);
}

void KALOP2PModule::setServiceAccess(NyxWeakPtr<IServiceAccess> access)
{
    // The service's one forwarding hook; it never keeps the module alive.
    class MessageForward : public IMessageForward {
    public:
        explicit MessageForward(NyxWeakPtr<KALOP2PModule> module) : m_module(std::move(module)) {}
        int forwardMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                           NyxSharedPtr<KALOIdentity> to) override
        {
            NyxSharedPtr<KALOP2PModule> const module = m_module.makeStrong();
            return module ? module->sendMessage(message, from, to) : 0;
        }

    private:
        NyxWeakPtr<KALOP2PModule> m_module;
    };
    m_serviceAccess = access;
    if (NyxSharedPtr<IServiceAccess> const strong = access.makeStrong())
        strong->addMessageForward(NyxSharedPtr<IMessageForward>(new MessageForward(NyxWeakPtr<KALOP2PModule>(this))));
}

void KALOP2PModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    int const status = message->header.status;
    switch (message->header.service) {
    case SVC_USER_LOGOFF:
        if (status == SVC_STATUS_NOTIFY)
            handleUserLoggedOff(message);
        break;
    case SVC_SEND_DATA_THRU:
        if (status == SVC_STATUS_NOTIFY)
            handleSendDataThru(message);
        break;
    case SVC_P2P_START:
        if (status == SVC_STATUS_NOTIFY)
            handleP2PStart(message);
        else if (status == SVC_STATUS_INVITED)
            handleReceivePeerSessionID(message);
        break;
    case SVC_REMOVE_BUDDY:
        if (status == SVC_STATUS_NOTIFY)
            handleBuddyRemoveConfirm(message);
        break;
    case SVC_MODIFY_IGNORE_LIST:
        if (status == SVC_STATUS_NOTIFY)
            handleModifyIgnoreListConfirm(message);
        break;
    case SVC_EDIT_VISIBLE_TO_LIST:
        if (status == SVC_STATUS_NOTIFY)
            handleVisibilityListMessage(message);
        break;
    case SVC_BUDDY_INFO:
        if (status == SVC_STATUS_OK || status == SVC_STATUS_NOTIFY || status == STATUS_PRELOGIN_SUCCEEDED)
            handleBuddyInfo(message);
        break;
    default:
        break;
    }
}

void KALOP2PModule::onConnectionStateChanged(KALO_ConnectionState state)
{
    NyxSharedPtr<KALOService> const owner = service();
    if (!owner)
        return;
    KALOModule::onConnectionStateChanged(state);
    switch (state) {
    case PrlS_Online:
        m_sweepTimer->start();
        m_listener->startup(static_cast<unsigned short>(owner->configuration()->getP2PListeningPort()));
        break;
    case PrlS_LoggingOff:
        m_sweepTimer->stop();
        break;
    case PrlS_Offline:
        KALOLogFormat(logger(), NyxLogLevel::Info, "Service has logged off, %s",
                      m_P2PClients.empty() ? "no peer connections to shut down." : "shutting down peer connections...");
        disposeOfOldClients();
        m_listener->shutdown();
        m_sweepTimer->stop();
        break;
    default:
        break;
    }
}

void KALOP2PModule::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (event && event->eventCode() == TimerDeadConnectionSweep)
        sweep();
}

void KALOP2PModule::sweep()
{
    unsigned int const now = NyxTime::intervalNow();
    if (now - m_lastSweep < m_sweepInterval)
        return;
    m_deadPeerClients.clear();
    m_peerFailures.clear();
    m_awaitedHellos.clear();
    m_lastSweep = now;
}

// ---- the registry ----

// An offer's address is where this client connects to, and a transfer's where it sends requests:
// never an address that reaches this host's own services or its local link.
bool KALOP2PModule::isPeerAddress(std::string const& dotted) const
{
    NyxIPAddress address;
    NyxError error;
    address.fromString(NyxString::make(dotted.c_str()), error);
    unsigned char bytes[4];
    if (error != NyxError() || address.toBinary(bytes, sizeof bytes) != 4)
        return false;
    bool const any = !(bytes[0] | bytes[1] | bytes[2] | bytes[3]);
    bool const broadcast = (bytes[0] & bytes[1] & bytes[2] & bytes[3]) == 0xFF;
    bool const multicast = (bytes[0] & 0xF0) == 0xE0;
    bool const loopback = bytes[0] == 127;
    bool const linkLocal = bytes[0] == 169 && bytes[1] == 254;
    if (any || broadcast || multicast || loopback || linkLocal)
        return false;
    return m_peersOnThisHost || !isThisHost(bytes);
}

bool KALOP2PModule::isContactAddress(NyxSharedPtr<KALOIdentity> const& contact, std::string const& host) const
{
    NyxSharedPtr<KALOPeerClient> const link = getConnectionType(contact) > 0 ? getConnectionForUser(contact) : nullptr;
    return link && !host.empty() && host == link->remoteAddress() && isPeerAddress(host);
}

bool KALOP2PModule::isLive(NyxSharedPtr<KALOPeerClient> const& link) const
{
    return link && std::find(m_P2PClients.begin(), m_P2PClients.end(), link) != m_P2PClients.end();
}

NyxSharedPtr<KALOIdentity> KALOP2PModule::lookupUserByProfile(NyxSharedPtr<KALOIdentity> identity) const
{
    auto const found = m_peerIDAliasLookupTable.find(identity);
    return found == m_peerIDAliasLookupTable.end() ? identity : found->second;
}

NyxSharedPtr<KALOPeerClient> KALOP2PModule::getConnectionForUser(NyxSharedPtr<KALOIdentity> identity) const
{
    auto const found = m_peerClientIDLookupTable.find(lookupUserByProfile(identity));
    if (found == m_peerClientIDLookupTable.end() || !isLive(found->second))
        return {};
    return found->second;
}

int KALOP2PModule::getConnectionType(NyxSharedPtr<KALOIdentity> identity) const
{
    NyxSharedPtr<KALOPeerClient> const link = getConnectionForUser(identity);
    if (!link || m_peerFailures.count(lookupUserByProfile(identity)))
        return 0;
    if (link->remoteSessionId() == 0 || !link->remoteIdentity())
        return 0;
    switch (link->connectionType()) {
    case KALOPeerClient::Initiator:
    case KALOPeerClient::ReInitiator:
        return 1;
    case KALOPeerClient::Acceptor:
        return 2;
    }
    return 0;
}

// ---- negotiation ----

void KALOP2PModule::initiateP2PForUser(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> contact)
{
    NyxSharedPtr<KALOService> const owner = service();
    if (!owner || !isIdentityValid(contact))
        return;
    if (NyxSharedPtr<KALOReliableMessaging> const engine = m_reliableMessaging.makeStrong(); engine && !engine->isBuddyOnline(contact)) {
        if (isObserved())
            fireEvent([&](KALOP2PObserver& o) { o.onFailedToEstablishP2PConnection(contact); });
        return;
    }
    if (m_peerFailures.count(contact) || getConnectionForUser(contact))
        return;
    Offer const offer(new KALOP2PSessionData);
    offer->setSender(local);
    offer->setTargetUser(contact);
    unsigned int const session = owner->getSessionID();
    if (session == 0) {
        KALOLogFormat(logger(), NyxLogLevel::Warn,
                      "KALOP2PModule::initiateP2PForUser(): Invalid session ID %d.  No P2P connection attempted.", 0);
        return;
    }
    offer->setSessionID(session);
    NyxSharedPtr<NyxString> const address = localAddress(logger(), "initiateP2PForUser", ".  No P2P connection attempted.");
    if (!address)
        return;
    offer->setIpAddress(address);
    sendP2PStart(offer);
    m_peerFailures.insert(contact);
    m_awaitedHellos.insert(contact);
}

void KALOP2PModule::sendP2PStart(Offer const& offer)
{
    NyxSharedPtr<KALOService> const owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_P2P_START, 0);
    appendText(*message, KALO_FLD_CURRENT_ID, usernameOf(offer->sender()));
    appendText(*message, KALO_FLD_SENDER, usernameOf(offer->sender()));
    appendText(*message, KALO_FLD_TARGET_USER, usernameOf(offer->targetUser()));
    message->appendFieldWithIntValue(KALO_FLD_FLAG, 0);
    message->appendFieldWithIntValue(MSG_FLD_TIMED_P2P_CONN_FLG, 0);
    appendText(*message, KALO_FLD_ACTIVE_ID, encodeAsciiString(offer->senderIdentities()->createCommaString()));
    appendText(*message, KALO_FLD_IP_ADDRESS, encodeIPAddress(NyxSharedPtr<NyxString const>(offer->ipAddress())));
    message->appendField(KALO_FLD_APPNAME, NyxString::make(s_application));
    owner->sendMessage(message);
}

void KALOP2PModule::sendP2PFailure(Offer const& offer, int final)
{
    NyxSharedPtr<KALOService> const owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_SEND_DATA_THRU, 0);
    appendText(*message, KALO_FLD_SENDER, usernameOf(offer->sender()));
    appendText(*message, KALO_FLD_TARGET_USER, usernameOf(offer->targetUser()));
    message->appendFieldWithIntValue(KALO_FLD_FLAG, final ? s_finalFailureFlag : s_reverseRequestFlag);
    message->appendField(KALO_FLD_APPNAME, NyxString::make(s_application));
    if (!final) {
        NyxSharedPtr<KALOIdentityList> const& aliases = offer->senderIdentities();
        if (aliases && aliases->numIdentities() > 0)
            if (NyxSharedPtr<NyxString> const list = encodeAsciiString(aliases->createCommaString()))
                message->appendField(KALO_FLD_ACTIVE_ID, list);
        NyxSharedPtr<NyxString> const address = offer->ipAddress() ? offer->ipAddress() : NyxString::make("0.0.0.0");
        if (NyxSharedPtr<NyxString> const field = encodeIPAddress(NyxSharedPtr<NyxString const>(address)))
            message->appendField(KALO_FLD_IP_ADDRESS, field);
        message->appendFieldWithIntValue(MSG_FLD_TIMED_P2P_CONN_FLG, 0);
        // The contact answers a reverse request by connecting here.
        m_awaitedHellos.insert(offer->targetUser());
    }
    owner->sendMessage(message);
}

void KALOP2PModule::handleSendDataThru(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const fields(*message);
    if (!hasText(fields.text(KALO_FLD_SENDER)) || !hasText(fields.text(KALO_FLD_TARGET_USER)) ||
        UTF8Text(fields.text(KALO_FLD_APPNAME)) != s_application)
        return;
    handleP2PStart(message);
}

void KALOP2PModule::handleP2PStart(NyxSharedPtr<KALOMessage> const& message)
{
    if (!service())
        return;
    Offer const offer(new KALOP2PSessionData);
    NyxSharedPtr<NyxString> cloud;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        NyxSharedPtr<NyxString> const value = message->getFieldValueAt(i);
        if (UTF8Text(value) == "mq")
            continue;
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_SESSION_ID: offer->setSessionID(NyxSharedPtr<NyxString const>(value)); break;
        case KALO_FLD_SENDER: offer->setSender(KALOIdentity::make(NyxSharedPtr<NyxString const>(value))); break;
        case KALO_FLD_TARGET_USER: offer->setTargetUser(KALOIdentity::make(NyxSharedPtr<NyxString const>(value))); break;
        case KALO_FLD_ACTIVE_ID: offer->setSenderIdentitiesFromCommaString(decodeAsciiString(value)); break;
        case KALO_FLD_FLAG: offer->setFlag(NyxSharedPtr<NyxString const>(value)); break;
        case KALO_FLD_IP_ADDRESS: offer->setIpAddress(decodeIPAddress(value, logger())); break;
        case KALO_FLD_CLOUD_ID: cloud = value; break;
        default: break;
        }
    }
    if (cloud)
        offer->sender()->setCloud(NyxSharedPtr<NyxString const>(cloud));
    if (!isIdentityValid(offer->sender()) || !isIdentityValid(offer->targetUser()))
        return;
    // An ignored user learns nothing of this client, its address least of all.
    if (service()->isIgnored(offer->sender(), 0)) {
        KALOLogFormat(logger(), NyxLogLevel::Info, "Dropped the peer-to-peer offer of the ignored user %s",
                      nameOf(offer->sender()).c_str());
        return;
    }
    switch (offer->flag()) {
    case s_startFlag:
        if (offer->sessionID() == 0) {
            KALOLogFormat(logger(), NyxLogLevel::Error, "KALOP2PModule::handleP2PStart( 0 ): Invalid session ID %d.", 0);
            return;
        }
        if (!m_sessionIDMap.count(offer->sender()) && m_sessionIDMap.size() >= s_maxSessionIds) {
            KALOLogFormat(logger(), NyxLogLevel::Warn, "Dropped the peer-to-peer start of %s: too many offers",
                          nameOf(offer->sender()).c_str());
            return;
        }
        m_sessionIDMap[offer->sender()] = offer->sessionID();
        onPeerToPeerStart(offer);
        break;
    case s_reverseRequestFlag:
        onPeerToPeerStart(offer);
        break;
    case s_finalFailureFlag:
        m_awaitedHellos.erase(offer->sender());
        onP2PConnectionFailure(offer->targetUser(), offer->sender(), 1);
        break;
    default:
        break;
    }
}

void KALOP2PModule::handleReceivePeerSessionID(NyxSharedPtr<KALOMessage> const& message)
{
    LastValues const fields(*message);
    if (!hasText(fields.text(KALO_FLD_SENDER)) || !hasText(fields.text(KALO_FLD_TARGET_USER)))
        return;
    auto const session = static_cast<unsigned int>(fields.number(KALO_FLD_SESSION_ID));
    if (session == 0) {
        KALOLogFormat(logger(), NyxLogLevel::Error, "KALOP2PModule::handleReceivePeerSessionID(): Invalid session ID %d.", 0);
        return;
    }
    NyxSharedPtr<KALOIdentity> const sender = fields.identity(KALO_FLD_SENDER);
    if (!m_sessionIDMap.count(sender) && m_sessionIDMap.size() >= s_maxSessionIds)
        return;
    m_sessionIDMap[sender] = session;
    if (NyxSharedPtr<KALOPeerClient> const link = getConnectionForUser(sender))
        link->setRemoteSessionId(session);
}

void KALOP2PModule::refuseOffer(Offer const& offer, NyxSharedPtr<NyxString> const& address)
{
    Offer const reply(new KALOP2PSessionData);
    reply->setSender(offer->targetUser());
    reply->setTargetUser(offer->sender());
    reply->setIpAddress(address);
    sendP2PFailure(reply, offer->flag() == s_reverseRequestFlag);
    onP2PConnectionFailure(offer->targetUser(), offer->sender(), offer->flag() == s_reverseRequestFlag);
}

void KALOP2PModule::onPeerToPeerStart(Offer const& offer)
{
    NyxSharedPtr<KALOService> const owner = service();
    if (!owner || getConnectionForUser(offer->sender()))
        return;
    NyxSharedPtr<NyxString> const address = localAddress(logger(), "onPeerToPeerStart", "");
    if (!address)
        return;
    NyxSharedPtr<KALOConfigurationDatabase> const configuration = owner->configuration();
    bool const toSelf = UTF8Text(offer->ipAddress()) == UTF8Text(address) &&
                        configuration->getP2PConnectionPort() == configuration->getP2PListeningPort();
    if (toSelf || !isPeerAddress(UTF8Text(offer->ipAddress()))) {
        refuseOffer(offer, address);
        return;
    }
    if (m_P2PClients.size() >= s_maxLinks) {
        KALOLogFormat(logger(), NyxLogLevel::Warn, "Dropped the peer-to-peer offer of %s: %d links are open",
                      nameOf(offer->sender()).c_str(), static_cast<int>(m_P2PClients.size()));
        return;
    }
    ++m_peerClientCounter;
    auto const type = offer->flag() == s_reverseRequestFlag ? KALOPeerClient::ReInitiator : KALOPeerClient::Initiator;
    NyxSharedPtr<KALOPeerClient> const link(
        new KALOPeerClient(NyxWeakPtr<KALOService>(owner.get()), m_peerClientCounter, m_serviceInstanceId, type));
    link->initLogger(logger(), offer->targetUser(), offer->sender());
    NyxError error;
    link->connect(offer->targetUser(), owner->getSessionID(), offer->sender(), offer->sessionID(), offer->ipAddress(),
                  static_cast<unsigned short>(configuration->getP2PConnectionPort()), configuration, error);
    if (error != NyxError()) {
        link->disconnect();
        return;
    }
    link->setObserver(NyxWeakPtr<KALOPeerClientObserver>(m_linkObserver.get()));
    m_P2PClients.push_back(link);
    m_peerFailures.insert(offer->sender());
}

void KALOP2PModule::onP2PConnectionFailure(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> contact, int notify)
{
    if (notify && isObserved())
        fireEvent([&](KALOP2PObserver& o) { o.onFailedToEstablishP2PConnection(contact); });
}

// ---- links ----

void KALOP2PModule::callback_incoming_p2p_connection(NyxSharedPtr<NyxNetworkConnection> connection, NyxWeakPtr<NyxObject> context)
{
    NyxSharedPtr<KALOP2PModule> const module = context.makeStrong().dynamicCast<KALOP2PModule>();
    if (module)
        module->onP2PIncoming(connection);
    else if (connection)
        connection->shutdown();
}

void KALOP2PModule::onP2PIncoming(NyxSharedPtr<NyxNetworkConnection> const& connection)
{
    NyxSharedPtr<KALOService> const owner = service();
    if (!owner || !connection) {
        if (connection)
            connection->shutdown();
        return;
    }
    auto const handshaking = std::count_if(m_P2PClients.begin(), m_P2PClients.end(), [](auto const& link) {
        return link->connectionType() == KALOPeerClient::Acceptor && link->state() != KALOPeerClient::Established;
    });
    if (static_cast<std::size_t>(handshaking) >= s_maxHandshakingAcceptors) {
        KALOLogFormat(logger(), NyxLogLevel::Warn, "Refused a peer connection from %s: %d accepted links are handshaking",
                      UTF8Text(connection->remoteConnectionString()).c_str(), static_cast<int>(handshaking));
        connection->shutdown();
        return;
    }
    ++m_peerClientCounter;
    NyxSharedPtr<KALOPeerClient> const link(
        new KALOPeerClient(NyxWeakPtr<KALOService>(owner.get()), m_peerClientCounter, m_serviceInstanceId, connection));
    link->initLogger(logger(), {}, {});
    NyxError error;
    link->connect(KALOIdentity::make(""), owner->getSessionID(), KALOIdentity::make(""), 0, NyxString::make(""), 0,
                  owner->configuration(), error);
    if (error != NyxError()) {
        connection->shutdown();
        return;
    }
    link->setObserver(NyxWeakPtr<KALOPeerClientObserver>(m_linkObserver.get()));
    m_P2PClients.push_back(link);
}

// A hello names the contact: only one that this client is negotiating with, and that has no
// link yet, may take the accepted link.
void KALOP2PModule::onPeerConnected(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOIdentity> identity)
{
    if (!isLive(link))
        return;
    NyxSharedPtr<KALOIdentity> const contact = lookupUserByProfile(identity);
    if (!m_awaitedHellos.count(contact) || getConnectionForUser(contact)) {
        KALOLogFormat(logger(), NyxLogLevel::Warn, "Refused a peer hello from '%s': no link to that contact is being negotiated",
                      nameOf(identity).c_str());
        std::erase(m_P2PClients, link);
        link->disconnect();
        return;
    }
    m_peerFailures.insert(contact);
    KALOLogFormat(logger(), NyxLogLevel::Info, "Received P2P connection request from user %s", nameOf(identity).c_str());
}

void KALOP2PModule::onValidateP2PConnection(NyxSharedPtr<KALOPeerClient> link)
{
    if (!isLive(link))
        return;
    NyxSharedPtr<KALOIdentity> const contact = link->remoteIdentity();
    KALOLogFormat(logger(), NyxLogLevel::Info, "Established P2P connection to user %s", nameOf(contact).c_str());
    if (!m_peerClientIDLookupTable.count(contact)) {
        if (auto const session = m_sessionIDMap.find(contact); session != m_sessionIDMap.end())
            link->setRemoteSessionId(session->second);
        m_peerClientIDLookupTable[contact] = link;
    }
    m_peerFailures.erase(contact);
    m_awaitedHellos.erase(contact);
    if (isObserved())
        fireEvent([&](KALOP2PObserver& o) { o.onEstablishedP2PConnection(contact); });
}

void KALOP2PModule::onInvalidateP2PConnection(NyxSharedPtr<KALOPeerClient> link, int lost, int keep)
{
    if (!isLive(link))
        return;
    NyxSharedPtr<KALOIdentity> const contact = link->remoteIdentity();
    KALOLogFormat(logger(), NyxLogLevel::Info, "%s P2P connection to user %s", lost ? "Lost" : "Unable to establish",
                  nameOf(contact).c_str());
    auto const type = link->connectionType();
    if (!lost && type != KALOPeerClient::Acceptor) {
        Offer const reply(new KALOP2PSessionData);
        reply->setTargetUser(contact);
        reply->setSender(link->localIdentity());
        // Without an address the link still ends; only the reply is not sent.
        if (NyxSharedPtr<NyxString> const address = localAddress(logger(), "onInvalidateP2PConnection", "")) {
            reply->setIpAddress(address);
            sendP2PFailure(reply, type == KALOPeerClient::ReInitiator);
        }
    }
    if (keep && isIdentityValid(contact))
        m_peerFailures.insert(contact);
    std::erase(m_P2PClients, link);
    if (auto const mapped = m_peerClientIDLookupTable.find(contact);
        mapped != m_peerClientIDLookupTable.end() && mapped->second == link)
        m_peerClientIDLookupTable.erase(mapped);
    if (lost)
        link->disconnect();
    if (keep) {
        m_deadPeerClients.push_back(link);
        if (m_deadPeerClients.size() > s_maxDeadLinks)
            m_deadPeerClients.erase(m_deadPeerClients.begin());
    }
    if (type == KALOPeerClient::ReInitiator)
        m_sessionIDMap.erase(contact);
    if (lost) {
        if (isObserved())
            fireEvent([&](KALOP2PObserver& o) { o.onLostP2PConnection(contact); });
    } else {
        onP2PConnectionFailure(link->localIdentity(), contact, type == KALOPeerClient::ReInitiator);
    }
}

void KALOP2PModule::resetVisible()
{
    LinkList const links = m_P2PClients;
    for (auto const& link : links)
        onInvalidateP2PConnection(link, 1, 0);
    m_peerFailures.clear();
    m_deadPeerClients.clear();
    m_awaitedHellos.clear();
}

void KALOP2PModule::disposeOfOldClients()
{
    resetVisible();
    m_P2PClients.clear();
    m_peerIDAliasLookupTable.clear();
    m_peerClientIDLookupTable.clear();
    m_deadPeerClients.clear();
    m_sessionIDMap.clear();
    m_peerFailures.clear();
    m_peerClientCounter = 0;
}
