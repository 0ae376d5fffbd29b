/*
 * Turns calls from the application into friend-icon messages, and incoming packets of three
 * services into observer events. Outgoing calls build one message and hand it to the service,
 * apart from uploads, which a KALOFriendIconFTClient carries over a transport of its own and whose
 * failures come back through reportUploadFailure. processMessage picks a handler by service and
 * status; the handlers for icon notices and icon downloads check both identities and the ignore
 * list before they fire. Without a service the sending calls do nothing.
 */
#include "kalo/Modules/FriendIcon/KALOFriendIconModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconUpload.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Common/NyxURL.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "platform/NyxSSL/NyxSSLHash.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace kalo_modules;

namespace {

std::string lowered(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string textOf(NyxSharedPtr<NyxString const> const& text)
{
    return text ? UTF8Text(text) : std::string();
}

void appendChecksum(KALOMessage& message, NyxSharedPtr<KALOBuffer> const& checksum)
{
    // The cast makes numbers from 2^31 up negative, so 4294967295 goes out as -1; checksumFromText
    // reads both spellings back to the same four bytes.
    message.appendFieldWithIntValue(KALO_FLD_ICON_CHECKSUM, static_cast<int>(checksum->asInteger()));
}

}  // namespace

KALOFriendIconModule::KALOFriendIconModule() : KALOModule(NyxString::make(KALO_MODULE_NAME), s_capabilities) {}

void KALOFriendIconModule::addIconHost(std::string host)
{
    // Stored in lower case because isIconAddressAllowed looks hosts up that way; an entry kept as
    // "Icons.Example.com" would never match.
    m_iconHosts.insert(lowered(std::move(host)));
}

bool KALOFriendIconModule::isIconAddressAllowed(NyxSharedPtr<NyxString const> const& url) const
{
    if (!hasText(url))
        return false;
    NyxURL parsed;
    NyxError error;
    parsed.parse(url, error);
    if (error != NyxError() || !parsed.host())
        return false;
    std::string const scheme = textOf(parsed.scheme());
    // The comparison is exact, so any other scheme stops here, whatever host it names.
    if (scheme != "http" && scheme != "https")
        return false;
    std::string const host = lowered(textOf(parsed.host()));
    if (m_iconHosts.count(host))
        return true;
    // The configured server is read on each call, so a changed setting counts at once. With no
    // service or no configuration, only hosts added through addIconHost pass.
    NyxSharedPtr<KALOService> owner = service();
    NyxSharedPtr<KALOConfigurationDatabase> configuration = owner ? owner->configuration() : nullptr;
    // Without the test for an empty host, an address with an empty host would match a
    // configuration with no server set, since textOf turns a missing name into empty text.
    return configuration && !host.empty() && lowered(textOf(configuration->getFriendIconServer())) == host;
}

NyxSharedPtr<KALOBuffer> KALOFriendIconModule::checksumFromText(std::string_view text)
{
    // The cut bounds the work on text from the network. Up to 24 digits can still overflow, but
    // strtoll then returns the limit of long long, which the range check below refuses.
    std::string const digits(text.substr(0, 24));
    char* end = nullptr;
    long long const value = digits.empty() ? 0 : std::strtoll(digits.c_str(), &end, 10);
    // The accepted range spans signed and unsigned 32-bit numbers, since either spelling may
    // arrive. Text with anything after the number, such as "12x", leaves end short of the
    // terminator and is refused. A refusal gives an empty buffer, not null, so callers can ask for
    // its length directly.
    if (digits.empty() || end == digits.c_str() || *end != '\0' || value < INT32_MIN || value > UINT32_MAX)
        return NyxSharedPtr<KALOBuffer>(new KALOBuffer("", 0));
    auto const number = static_cast<std::uint32_t>(value);
    // Shifting writes the most significant byte first on any machine: 305419896 is 0x12345678 and
    // becomes 12 34 56 78. Both -1 and 4294967295 become FF FF FF FF.
    unsigned char const bytes[4] = {static_cast<unsigned char>(number >> 24), static_cast<unsigned char>(number >> 16),
                                    static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)};
    return NyxSharedPtr<KALOBuffer>(new KALOBuffer(bytes, 4));
}

// ---- sending ----

void KALOFriendIconModule::sendIcon(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                                    NyxSharedPtr<KALOBuffer> checksum, int applyToAll)
{
    NyxSharedPtr<KALOService> owner = service();
    // The checksum has to be there because appendChecksum dereferences it; the recipient may be
    // missing, and the message then goes out without a target user.
    if (!owner || !sender || !checksum)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_FRIEND_ICON);
    appendText(*message, KALO_FLD_CURRENT_ID, NyxSharedPtr<KALOIdentity const>(sender)->username());
    if (isIdentityValid(recipient))
        appendIdentity(*message, KALO_FLD_TARGET_USER, recipient);
    message->appendFieldWithIntValue(KALO_FLD_APPLY_TO_ALL, applyToAll);
    appendChecksum(*message, checksum);
    owner->sendMessage(message);
}

void KALOFriendIconModule::sendIconDownloadRequest(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient)
{
    // A request names neither an address nor a checksum, so both stay null and their fields are
    // left out of the message.
    sendIconDownload_Private(sender, recipient, Request, {}, {});
}

void KALOFriendIconModule::sendIconDownloadResponse(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                                                    NyxSharedPtr<NyxString> url, NyxSharedPtr<KALOBuffer> checksum)
{
    sendIconDownload_Private(sender, recipient, Response, url, checksum);
}

void KALOFriendIconModule::sendIconDownloadRefresh(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                                                   NyxSharedPtr<NyxString> url)
{
    sendIconDownload_Private(sender, recipient, Refresh, url, {});
}

// The one place where all three download messages are built; the type in the flag field tells the
// receiver which one it has. Being virtual, an override sees requests, responses and refreshes
// alike.
void KALOFriendIconModule::sendIconDownload_Private(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                                                    int type, NyxSharedPtr<NyxString> url, NyxSharedPtr<KALOBuffer> checksum)
{
    NyxSharedPtr<KALOService> owner = service();
    // Nothing is sent when sender and recipient are the same identity.
    if (!owner || !sender || !recipient || sender->compare(recipient) == 0)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_FRIEND_ICON_DOWNLOAD);
    appendText(*message, KALO_FLD_CURRENT_ID, NyxSharedPtr<KALOIdentity const>(sender)->username());
    appendIdentity(*message, KALO_FLD_TARGET_USER, recipient);
    message->appendFieldWithIntValue(KALO_FLD_FLAG, type);
    if (url)
        message->appendField(KALO_FLD_URL, url);
    if (checksum)
        appendChecksum(*message, checksum);
    owner->sendMessage(message);
}

// ---- receiving ----

void KALOFriendIconModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    std::int32_t const status = message->header.status;
    // Other services, and statuses not named under a service, are dropped without an event. An
    // error status is acted on for uploads alone.
    switch (message->header.service) {
    case SVC_FRIEND_ICON:
        if (status == SVC_STATUS_NOTIFY)
            handleReceiveIcon(message);
        break;
    case SVC_FRIEND_ICON_DOWNLOAD:
        if (status == SVC_STATUS_NOTIFY)
            handleReceiveIconDownload(message);
        break;
    case SVC_FRIEND_ICON_FT:
        if (status == SVC_STATUS_NOTIFY)
            handleReceiveFriendIconFT(message);
        else if (status == SVC_STATUS_ERR)
            handleReceiveFriendIconFTError();
        break;
    default: break;
    }
}

bool KALOFriendIconModule::isHeard(NyxSharedPtr<KALOIdentity> const& sender) const
{
    NyxSharedPtr<KALOService> owner = service();
    // With no service there is no ignore list to ask, so the sender counts as heard.
    return !owner || !owner->isIgnored(sender, 0);
}

void KALOFriendIconModule::handleReceiveIcon(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    LastValues const fields(*message);
    NyxSharedPtr<KALOIdentity> sender = fields.identity(KALO_FLD_SENDER);
    NyxSharedPtr<KALOIdentity> recipient = fields.identity(KALO_FLD_TARGET_USER, false);
    NyxSharedPtr<KALOBuffer> checksum = checksumFromText(textOf(fields.text(KALO_FLD_ICON_CHECKSUM)));
    // The notice exists to announce a checksum, so one that is missing or no number, which
    // checksumFromText returns as an empty buffer, drops the whole message.
    if (!isIdentityValid(sender) || !isIdentityValid(recipient) || checksum->length() == 0 || !isHeard(sender))
        return;
    fireEvent([&](KALOFriendIconObserver& o) { o.onReceiveIcon(sender, recipient, checksum); });
}

// An answer or refresh whose address is not http(s) on an icon host is dropped: the application
// would fetch whatever a peer names.
void KALOFriendIconModule::handleReceiveIconDownload(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    LastValues const fields(*message);
    NyxSharedPtr<KALOIdentity> sender = fields.identity(KALO_FLD_SENDER);
    NyxSharedPtr<KALOIdentity> recipient = fields.identity(KALO_FLD_TARGET_USER, false);
    NyxSharedPtr<NyxString> url = fields.textOrEmpty(KALO_FLD_URL);
    // Unlike in handleReceiveIcon, an unreadable checksum does not drop the message: the observer
    // of a response gets an empty buffer, so it has to look at the length.
    NyxSharedPtr<KALOBuffer> checksum = checksumFromText(textOf(fields.text(KALO_FLD_ICON_CHECKSUM)));
    int const type = fields.number(KALO_FLD_FLAG);
    if (!isIdentityValid(sender) || !isIdentityValid(recipient) || !isHeard(sender))
        return;
    // A request passes no address on, so it is not held to the host check. This test has to come
    // before the switch, which hands the address to the observers.
    if ((type == Response || type == Refresh) && !isIconAddressAllowed(url))
        return;
    switch (type) {
    case Request: fireEvent([&](KALOFriendIconObserver& o) { o.onReceiveIconDownloadRequest(sender, recipient); }); break;
    case Response:
        fireEvent([&](KALOFriendIconObserver& o) { o.onReceiveIconDownloadResponse(sender, recipient, url, checksum); });
        break;
    case Refresh: fireEvent([&](KALOFriendIconObserver& o) { o.onReceiveIconDownloadRefresh(sender, recipient, url); }); break;
    default: break;
    }
}

void KALOFriendIconModule::handleReceiveFriendIconFT(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    LastValues const fields(*message);
    NyxSharedPtr<KALOIdentity> account = fields.identity(KALO_FLD_TARGET_USER, false);
    NyxSharedPtr<NyxString> fileName = fields.textOrEmpty(KALO_FLD_FILE_NAME);
    NyxSharedPtr<NyxString> url = fields.textOrEmpty(KALO_FLD_URL);
    auto const expiration = static_cast<unsigned int>(fields.number(KALO_FLD_EXPIRATION_TIME));
    if (!isIdentityValid(account))
        return;
    fireEvent([&](KALOFriendIconObserver& o) { o.onReceiveFriendIconFT(account, fileName, url, expiration); });
}

void KALOFriendIconModule::handleReceiveFriendIconFTError() const
{
    fireEvent([](KALOFriendIconObserver& o) { o.onReceiveFriendIconFTError(); });
}

// ---- uploads ----

void KALOFriendIconModule::sendFriendIconFT(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                                            NyxSharedPtr<NyxString> fileName, unsigned int length, void const* bytes,
                                            unsigned int expiration)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner || !sender)
        return;
    NyxSharedPtr<KALOFriendIconFTClient> client(
        new KALOFriendIconFTClient(NyxWeakPtr<KALOService>(owner.get()), NyxWeakPtr<KALOFriendIconModule>(this)));
    // Held weakly, since the client owns itself while it runs. A second upload for the same
    // identity replaces the entry; the first one runs on but can no longer be cancelled from here.
    m_uploads[sender] = NyxWeakPtr<KALOFriendIconFTClient>(client.get());
    // The local strong pointer keeps the client alive through this call, even when it fails at
    // once and lets go of itself.
    client->SendFriendIconFT(owner->getSessionID(), sender, recipient, fileName, length, bytes, expiration);
}

void KALOFriendIconModule::cancelFriendIconUpload(NyxSharedPtr<KALOIdentity> identity)
{
    auto const found = identity ? m_uploads.find(identity) : m_uploads.end();
    if (found == m_uploads.end())
        return;
    // Once an upload has finished and its client is gone, the weak pointer yields null and
    // cancelling does nothing.
    if (NyxSharedPtr<KALOFriendIconFTClient> client = found->second.makeStrong())
        client->Cancel();
}

// Reached from KALOFriendIconFTClient::fail, which holds this module weakly, so an upload that
// fails after the module is gone is neither logged nor reported here.
void KALOFriendIconModule::reportUploadFailure(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<NyxString> fileName,
                                               NyxError error) const
{
    KALOLogFormat(logger(), NyxLogLevel::Error, "Friend icon upload of '%s' failed: %s",
                  UTF8Text(fileName).c_str(), error.error());
    fireEvent([&](KALOFriendIconObserver& o) { o.onFriendIconUploadFailed(sender, fileName, error); });
}

// ---- checksums ----

NyxSharedPtr<KALOBuffer> KALOFriendIconModule::computeIconChecksum(char const* icon, unsigned int length,
                                                                    NyxSharedPtr<KALOIdentity> identity, NyxError& error) const
{
    // An error set on entry is left as it is, so a caller can chain calls and test the error once
    // at the end.
    if (error != NyxError())
        return {};
    if (!icon || length == 0 || !isIdentityValid(identity)) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return {};
    }
    NyxSharedPtr<NyxBuffer<char> const> name = NyxSharedPtr<KALOIdentity const>(identity)->username()->toUTF8();
    // Built with an explicit length so that zero bytes inside the picture are kept. Icon bytes
    // "AB" and user name "joe" give the input "ABjoe", so the same picture has a different
    // checksum for each user.
    std::string input(icon, length);
    input.append(name->data(), name->length());
    NyxSharedPtr<NyxBuffer<unsigned char>> digest = NyxSSLHash::hash(
        reinterpret_cast<unsigned char const*>(input.data()), static_cast<unsigned int>(input.size()), 0, error);
    if (error != NyxError() || !digest || digest->length() < 8)
        return {};
    return NyxSharedPtr<KALOBuffer>(new KALOBuffer(digest->data(), 8));
}

bool KALOFriendIconModule::verifyIconChecksum(NyxSharedPtr<KALOBuffer> reference, NyxSharedPtr<KALOBuffer> candidate) const
{
    // The reference is either a whole 16-byte digest or its first 8 bytes, as computeIconChecksum
    // returns them. The lower limits ensure that a match never rests on fewer than 8 bytes.
    if (!reference || !candidate || (reference->length() != 8 && reference->length() != 16) || candidate->length() < 8)
        return false;
    // A 16-byte reference and an 8-byte candidate are compared over 8 bytes; two of 16 are
    // compared in full.
    unsigned int const n = std::min(reference->length(), candidate->length());
    return std::memcmp(reference->buffer(), candidate->buffer(), n) == 0;
}
