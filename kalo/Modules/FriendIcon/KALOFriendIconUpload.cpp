#include "kalo/Modules/FriendIcon/KALOFriendIconUpload.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconModule.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Transport/KALOBufferStream.h"
#include "kalo/Transport/KALOHttpClient.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Events/NyxEvent.h"

#include <algorithm>
#include <cctype>
#include <string>

using namespace kalo_modules;

namespace {

constexpr char s_separator[] = "\xC0\x80";

// A name or address that can stand alone as the host of a URL.
bool isHostName(NyxSharedPtr<NyxString> const& host)
{
    if (!hasText(host))
        return false;
    std::string const text = UTF8Text(host);
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

}  // namespace

NyxSharedPtr<NyxBuffer<char>> KALOFriendIconPacket::build(KALOMessage const& message)
{
    std::string packet(KALOMessageHeader::SIZE, '\0');
    std::size_t fileLength = 0;
    unsigned int const count = message.fieldCount();
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int const key = message.getFieldTypeAt(i);
        std::string_view const value = message.fieldBytesAt(i);
        bool const file = key == KALO_FLD_FILE_DATA;
        if (file && (i + 1 != count || value.size() > s_maxFileSize))
            return {};
        packet += std::to_string(key);
        packet += s_separator;
        packet.append(value);
        if (file)
            fileLength = value.size();
        else
            packet += s_separator;
    }
    std::size_t const payload = packet.size() - KALOMessageHeader::SIZE - fileLength;
    if (payload > KALOMessageHeader::LENGTH_NUMERIC_LIMIT)
        return {};
    KALOMessageHeader header = message.header;
    header.length = static_cast<std::uint16_t>(payload);
    header.writeWire(reinterpret_cast<unsigned char*>(packet.data()));
    NyxSharedPtr<NyxBuffer<char>> bytes(new NyxBuffer<char>(static_cast<unsigned int>(packet.size())));
    bytes->append(packet.data(), static_cast<unsigned int>(packet.size()));
    return bytes;
}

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
    m_self.reset(this);
    m_sender = sender;
    m_fileName = fileName ? fileName : NyxString::make("");
    NyxSharedPtr<KALOConfigurationDatabase> configuration = owner->configuration();
    NyxSharedPtr<NyxString> host = configuration ? configuration->getFriendIconServer() : nullptr;
    short const port = configuration ? configuration->getFriendIconPort() : 0;
    if (!isHostName(host) || port <= 0 || (length && !bytes) || length > KALOFriendIconPacket::s_maxFileSize) {
        fail(NyxError(NyxCommonErrors::FND_commonInvalidParameter));
        return;
    }

    NyxSharedPtr<KALOMessage> message = newRequest(SVC_FRIEND_ICON_FT);
    message->header.sessionId = sessionId;
    NyxSharedPtr<NyxString const> name = NyxSharedPtr<KALOIdentity const>(sender)->username();
    appendText(*message, KALO_FLD_CURRENT_ID, name);
    message->appendFieldWithIntValue(KALO_FLD_EXPIRATION_TIME, expiration);
    appendText(*message, KALO_FLD_USER_NAME, name);
    if (recipient)
        appendText(*message, KALO_FLD_TARGET_USER, NyxSharedPtr<KALOIdentity const>(recipient)->username());
    appendText(*message, KALO_FLD_FILE_NAME, m_fileName);
    message->appendFieldWithIntValue(KALO_FLD_FILE_SIZE, length);
    message->appendFieldBytes(KALO_FLD_FILE_DATA, std::string_view(static_cast<char const*>(bytes), bytes ? length : 0));
    NyxSharedPtr<NyxBuffer<char>> packet = KALOFriendIconPacket::build(*message);
    NyxSharedPtr<NyxString const> path = configuration->getFriendIconServerPath();

    // HTTPS only: the login cookies go with the upload, so the server must prove who it is.
    NyxSharedPtr<OrvHTTPURL> url(new OrvHTTPURL);
    url->setScheme(NyxString::make("https"));
    url->setHost(host);
    url->setPort(static_cast<unsigned short>(port));
    url->setPath(hasText(path) ? path : NyxSharedPtr<NyxString const>(NyxString::make("/")));
    KALOTransportConfigurator configurator(configuration, owner->logger());
    NyxSharedPtr<OrvHTTPRequest> request = configurator.createHttpRequest(url);
    request->setMethod("POST");
    // The login cookies alone, as the service keeps them ("T=...", "O=...").
    std::string cookies;
    for (NyxSharedPtr<NyxString> const& cookie : {owner->tCookie(), owner->orvCookie()})
        if (hasText(cookie))
            cookies += (cookies.empty() ? "" : "; ") + UTF8Text(cookie);
    if (!cookies.empty())
        request->setHeader(NyxString::make("Cookie"), NyxString::make(cookies.c_str()));
    if (!packet) {
        fail(NyxError(NyxCommonErrors::FND_netMessageSizeTooLong));
        return;
    }
    request->setBody(NyxSharedPtr<NyxStream>(new KALOBufferStream(packet)));

    m_client = configurator.createHttpClient(owner->logger());
    m_client->setListener(NyxWeakPtr<NyxEventListener>(this));
    m_timer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), TimeoutEvent, 0));
    m_timer->setIntervalSeconds(s_timeoutSeconds);
    m_timer->start();
    NyxError error;
    m_client->execute(request, error);
    if (error != NyxError())
        fail(error);
}

void KALOFriendIconFTClient::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (!m_self || !event)
        return;
    NyxSharedPtr<KALOFriendIconFTClient> const keep = m_self;
    char const* const code = event->eventCode();
    if (code == TimeoutEvent) {
        fail(NyxError(NyxCommonErrors::FND_netConnectionTimeout));
    } else if (code == KALOHttpClient::SuccessEvent) {
        NyxError error;
        if (m_client->code(error) == 200)
            finish();
        else
            fail(NyxError(NyxCommonErrors::FND_netProtocolError));
    } else if (code == KALOHttpClient::FailureEvent) {
        auto const carried = event->eventData().dynamicCast<NyxEventDataHolder<NyxError>>();
        fail(carried && carried->m_value != NyxError() ? carried->m_value : NyxError(NyxCommonErrors::FND_netConnectionFailure));
    }
}

void KALOFriendIconFTClient::fail(NyxError const& error)
{
    if (NyxSharedPtr<KALOFriendIconModule> module = m_module.makeStrong())
        module->reportUploadFailure(m_sender, m_fileName, error);
    finish();
}

// Lets the client go once the caller's stack lets go of it.
void KALOFriendIconFTClient::finish()
{
    if (m_timer)
        m_timer->stop();
    m_client.reset();
    m_self.reset();
}
