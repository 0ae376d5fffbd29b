/*
 * Carries one icon upload from start to end. SendFriendIconFT checks the configured server, begins
 * a session on a transport of its own, starts a timer and sends a single message; events from both
 * then reach processEvent, which ends the upload through fail or finish. Until finish the client
 * holds a strong pointer to itself, so it outlives the caller's. The service and the module are
 * held weakly, so a running upload does not keep them alive.
 */
#include "kalo/Modules/FriendIcon/KALOFriendIconUpload.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconModule.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconTransport.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Events/NyxEvent.h"
#include "nyx/Network/NyxTCPConnection.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

using namespace kalo_modules;

namespace {

// A name or address that can stand alone as the host of a URL.
bool isHostName(NyxSharedPtr<NyxString> const& host)
{
    if (!hasText(host))
        return false;
    std::string const text = UTF8Text(host);
    // Characters such as ':', '/' and '@' are refused, so the setting cannot bring a port, path or
    // user part into the address; "icons.example:80" fails.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

}  // namespace

// processEvent compares event codes as pointers, so the timer has to be given this very constant
// and not another string with the same text.
char const* const KALOFriendIconFTClient::TimeoutEvent = "KALOFriendIconFTClient.Timeout";

KALOFriendIconFTClient::KALOFriendIconFTClient(NyxWeakPtr<KALOService> service, NyxWeakPtr<KALOFriendIconModule> module)
    : m_service(std::move(service)), m_module(std::move(module))
{
}

KALOFriendIconFTClient::~KALOFriendIconFTClient()
{
    if (m_timer)
        m_timer->stop();
}

void KALOFriendIconFTClient::SendFriendIconFT(unsigned int sessionId, NyxSharedPtr<KALOIdentity> sender,
                                              NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<NyxString> fileName,
                                              unsigned int length, void const* bytes, unsigned int expiration)
{
    NyxSharedPtr<KALOService> owner = m_service.makeStrong();
    if (!owner || !sender)
        return;
    // From here on the client keeps itself alive, so each way out has to lead to fail or finish,
    // now or through a later event; a plain return would leave it holding itself.
    m_self.reset(this);
    m_sender = sender;
    m_fileName = fileName ? fileName : NyxString::make("");
    NyxSharedPtr<KALOConfigurationDatabase> configuration = owner->configuration();
    NyxSharedPtr<NyxString> host = configuration ? configuration->getFriendIconServer() : nullptr;
    short const port = configuration ? configuration->getFriendIconPort() : 0;
    // No bytes are fine as long as the length is 0, which is how a profile's icon is asked for. A
    // file of exactly s_maxFileSize still passes.
    if (!isHostName(host) || port <= 0 || (length && !bytes) || length > KALOFriendIconPacketBuilder::s_maxFileSize) {
        fail(NyxError(NyxCommonErrors::FND_commonInvalidParameter));
        return;
    }

    NyxSharedPtr<KALOFriendIconTransport> transport(new KALOFriendIconTransport);
    transport->setConfigurator(NyxSharedPtr<KALOTransportConfigurator>(new KALOTransportConfigurator(configuration, {})));
    transport->initLogger(owner->logger(), {});
    transport->setListener(NyxWeakPtr<NyxEventListener>(this));
    // The login cookies alone, as the service keeps them ("T=...", "O=..."): the upload's server
    // has no business with the others.
    std::set<NyxSharedPtr<NyxString>, NyxString::less> cookies;
    for (NyxSharedPtr<NyxString> const& cookie : {owner->tCookie(), owner->orvCookie()})
        if (hasText(cookie))
            cookies.insert(cookie);
    transport->setCookieList(cookies);
    transport->setSessionID(sessionId);
    transport->setPostResource(configuration->getFriendIconServerPath());
    transport->setConnectionString(NyxTCPConnection::createConnectionString(host, static_cast<unsigned short>(port)));
    NyxError error;
    transport->beginSession(error);
    if (error != NyxError()) {
        fail(error);
        return;
    }

    NyxSharedPtr<KALOMessage> message = newRequest(SVC_FRIEND_ICON_FT);
    NyxSharedPtr<NyxString const> name = NyxSharedPtr<KALOIdentity const>(sender)->username();
    appendText(*message, KALO_FLD_CURRENT_ID, name);
    message->appendFieldWithIntValue(KALO_FLD_EXPIRATION_TIME, expiration);
    appendText(*message, KALO_FLD_USER_NAME, name);
    if (recipient)
        appendText(*message, KALO_FLD_TARGET_USER, NyxSharedPtr<KALOIdentity const>(recipient)->username());
    appendText(*message, KALO_FLD_FILE_NAME, m_fileName);
    message->appendFieldWithIntValue(KALO_FLD_FILE_SIZE, length);
    // Has to stay the last field: the packet builder refuses whatever follows the file data. The
    // file size goes in a field of its own because the header's payload length leaves these bytes
    // out.
    message->appendFieldBytes(KALO_FLD_FILE_DATA, std::string_view(static_cast<char const*>(bytes), bytes ? length : 0));

    // Timer and transport are both in their members before the send, so that finish can stop and
    // drop them if the upload ends during that call. Started afterwards, the timer would run on
    // for an upload already over.
    m_timer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), TimeoutEvent, 0));
    m_timer->setIntervalSeconds(s_timeoutSeconds);
    m_timer->start();
    m_transport = transport;
    if (!transport->sendMessage(message))
        fail(NyxError(NyxCommonErrors::FND_netMessageSizeTooLong));  // fields too long for the header to count
}

void KALOFriendIconFTClient::processEvent(NyxSharedPtr<NyxEvent> event)
{
    // An empty m_self means the upload has not started or is over, so late events are ignored and
    // cannot report a second failure.
    if (!m_self || !event)
        return;
    // finish drops m_self, which may be the last strong pointer; this copy keeps the object alive
    // until the method returns.
    NyxSharedPtr<KALOFriendIconFTClient> const keep = m_self;
    char const* const code = event->eventCode();
    if (code == TimeoutEvent) {
        fail(NyxError(NyxCommonErrors::FND_netConnectionTimeout));
    } else if (code == ITransport::OrvTE_SendFailed) {
        auto const failure = event->eventData().dynamicCast<MessageFailureInfo>();
        // A failure event without details, or with an empty error, is reported as a connection
        // failure, so the observer never gets an empty error from here.
        fail(failure && failure->error() != NyxError() ? failure->error() : NyxError(NyxCommonErrors::FND_netConnectionFailure));
    } else if (code == ITransport::OrvTE_SendSucceeded || code == ITransport::OrvTE_PacketReceived ||
               code == ITransport::OrvTE_Disconnect || code == ITransport::OrvTE_ConnectionFailed ||
               code == ITransport::OrvTE_Error) {
        // A code not listed above changes nothing, and the upload waits for another event or the
        // timeout.
        finish();
    }
}

void KALOFriendIconFTClient::fail(NyxError const& error)
{
    // The report comes before finish, while the client still holds itself. With the module gone,
    // the upload still ends.
    if (NyxSharedPtr<KALOFriendIconModule> module = m_module.makeStrong())
        module->reportUploadFailure(m_sender, m_fileName, error);
    finish();
}

// Lets the client go once the caller's stack lets go of it.
void KALOFriendIconFTClient::finish()
{
    if (m_timer)
        m_timer->stop();
    m_transport.reset();
    // Comes last, because it may destroy this object; no member may be touched after it.
    m_self.reset();
}
