/*
 * Serves shared files for download and takes accepted files by upload, through an embedded HTTP
 * server. A file is registered in one of two maps under a generated shortcut, and the shortcut is
 * both the map key and the path of its URL. Startup supplies the ports and so has to come before
 * the first registration, which starts the listener; withdrawing the last file stops it. An
 * incoming connection gets its own server instance, which asks through the delegate whether a
 * request matches a file and where its bytes come from or go. The instance reports back to the
 * service, which passes progress and the final outcome to its observer under the transfer id.
 */
#include "kalo/FileTransfer/KALOFileTransferService.h"

#include "kalo/HTTP/NyxHTTPHeaderParser.h"
#include "kalo/HTTP/NyxHTTPMessage.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Common/NyxBase64.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Files/NyxPath.h"
#include "nyx/Network/NyxIPAddress.h"
#include "nyx/Network/NyxNetUtil.h"

#include <sys/random.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr int s_found = 200;
constexpr int s_notFound = 404;
constexpr int s_notAllowed = 405;
constexpr int s_tooLarge = 413;

// Whether a POST announces more bytes than the size offered for the file it writes.
bool exceedsOffer(NyxSharedPtr<NyxHTTPRequest> const& request, NyxSharedPtr<NyxFileDataSource> const& target)
{
    // An offered size of 0 or less, or a request without a Content-Length, sets no limit at this
    // point.
    long long const offered = target ? target->GetOfferedSize() : 0;
    if (offered <= 0 || !request->HasHeaderField(kHTTPHeader_ContentLength_Field))
        return false;
    std::optional<long long> const length =
        NyxHTTPHeaderParser::ContentLength(UTF8Text(request->GetHeaderValue(kHTTPHeader_ContentLength_Field)));
    // A length that does not parse counts as too large. With 1000 bytes offered, a Content-Length
    // of 1000 passes and 1001 is refused.
    return !length || *length > offered;
}

std::string nameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? UTF8Text(NyxSharedPtr<KALOIdentity const>(identity)->username()) : std::string();
}

// 16 random bytes as 22 URL-safe characters; empty when the system has none to give.
std::string randomToken()
{
    unsigned char bytes[16];
    // getrandom returns -1 on failure and may return fewer bytes than asked, so anything but the
    // full 16 counts as no token.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return {};
    NyxError error;
    NyxSharedPtr<NyxBuffer<char>> const text = NyxBase64::encode(bytes, sizeof bytes, NyxBase64::UrlSafe, error);
    if (error != NyxError() || !text)
        return {};
    std::string token = text->data();
    // Base64 turns 16 bytes into 24 characters, the last two being '=' padding; removing them
    // leaves the 22.
    token.erase(std::remove(token.begin(), token.end(), '='), token.end());
    return token;
}

}  // namespace

// ---- the shared file ----

KALOSharedFile::KALOSharedFile(NyxSharedPtr<NyxFileDataSource> source)
    : m_source(std::move(source)), m_sender(new KALOIdentity), m_target(new KALOIdentity), m_timeStamp(NyxString::make("")),
      m_shortcut(NyxString::make("")), m_url(NyxString::make(""))
{
}

// Builds an entry without a data source, so its shortcut is the one passed in and GenerateShortcut
// returns false on it.
KALOSharedFile::KALOSharedFile(KALOSharedFileType type, NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> target,
                               NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> shortcut)
    : m_type(type), m_sender(std::move(sender)), m_target(std::move(target)), m_timeStamp(NyxString::make("")),
      m_shortcut(std::move(shortcut)), m_url(std::move(url))
{
}

void KALOSharedFile::SetSharing(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> target)
{
    m_sender = std::move(sender);
    m_target = std::move(target);
}

// Builds the key the file is registered and requested under. SetSharing has to run first, because
// the sender's name goes into the text. A failure leaves the previous shortcut and time stamp as
// they were.
bool KALOSharedFile::GenerateShortcut()
{
    std::string const token = randomToken();
    if (token.empty() || !m_source)
        return false;
    std::string name = UTF8Text(NyxPath(m_source->GetFilename()).getName());
    std::replace(name.begin(), name.end(), '\\', '/');
    // The clock counts microseconds, so 5000000 becomes "5". Two shares of one file in the same
    // second still differ, through the random token.
    std::string const seconds = std::to_string(static_cast<long>(NyxTime::now() / 1000000));
    m_shortcut = NyxString::make(("Parlane." + nameOf(m_sender) + "." + seconds + "." + token + "." + name).c_str());
    m_timeStamp = NyxString::make(seconds.c_str());
    return true;
}

// Spends one of the file's grants. With one left, the first call returns true and the next returns
// false, so the count never drops below zero.
bool KALOSharedFile::GrantRequest()
{
    if (m_grantsLeft == 0)
        return false;
    --m_grantsLeft;
    return true;
}

// ---- the delegate ----

void KALOFileTransferService_HTTPServerDelegateImp::ValidateRequest(NyxSharedPtr<NyxHTTPRequest> request, int& status,
                                                                    unsigned int& id, int& flags)
{
    // The delegate holds the service weakly. Once the service is gone, this and the calls below
    // leave their output arguments as the caller set them.
    if (auto const service = m_service.makeStrong())
        service->ValidateRequest(request, status, id, flags);
}

void KALOFileTransferService_HTTPServerDelegateImp::GetResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request,
                                                                          NyxSharedPtr<NyxDataSource>& resource, unsigned int id)
{
    if (auto const service = m_service.makeStrong())
        service->GetResourceForRequest(request, resource, id);
}

void KALOFileTransferService_HTTPServerDelegateImp::PostResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, int& result,
                                                                           unsigned int id)
{
    if (auto const service = m_service.makeStrong())
        service->PostResourceForRequest(request, result, id);
}

void KALOFileTransferService_HTTPServerDelegateImp::GetContentStorageForRequest(NyxSharedPtr<NyxHTTPRequest> request,
                                                                                NyxSharedPtr<NyxDataSource>& storage,
                                                                                unsigned int id)
{
    if (auto const service = m_service.makeStrong())
        service->GetContentStorageForRequest(request, storage, id);
}

// ---- the service ----

KALOFileTransferService::KALOFileTransferService()
    : m_delegate(new KALOFileTransferService_HTTPServerDelegateImp(NyxWeakPtr<KALOFileTransferService>(this)))
{
}

KALOFileTransferService::~KALOFileTransferService()
{
    // The listener stops first, so that no connection arrives while the existing ones are being
    // closed.
    if (m_listener)
        m_listener->shutdown();
    // The loop needs m_acceptedServerInstances to stay unchanged while it runs. OnDisconnect
    // respects that: it only notes an instance as closed and leaves this set alone.
    for (auto const& instance : m_acceptedServerInstances)
        instance->Disconnect();
}

void KALOFileTransferService::Initialize()
{
    if (m_listener)
        return;
    m_listener = NyxSharedPtr<KALOConnectionListener>(new KALOConnectionListener);
    // The listener gets a weak reference, so it does not keep the service alive; the acceptor
    // callback checks whether it still exists.
    m_listener->setAcceptorCallback(&OrvFTServiceCallback_ListenerAcceptor, NyxWeakPtr<NyxObject>(this));
}

// Stores the ports and works out the address used in URLs, but opens no port; startListener does
// that when a file is registered. The address is not looked up again until the next call.
int KALOFileTransferService::Startup(std::vector<short> const& ports)
{
    Initialize();
    m_ports = ports;
    // Loopback stays in place when no local address is found or it cannot be parsed or printed.
    m_localAddress = NyxString::make("127.0.0.1");
    NyxError error;
    NyxSharedPtr<NyxString> const first = NyxNetUtil::getLocalIP4Addresses(0, error);
    if (error == NyxError() && first) {
        NyxIPAddress address;
        address.fromString(NyxSharedPtr<NyxString const>(first), error);
        if (NyxSharedPtr<NyxString> const dotted = error == NyxError() ? address.asString(0) : NyxSharedPtr<NyxString>())
            m_localAddress = dotted;
    }
    return 1;
}

// Returns 1 when listening, at once if it already was, and 0 when no port could be opened or the
// list is empty. Ports are tried in the order given and the first that starts is kept.
int KALOFileTransferService::startListener()
{
    Initialize();
    if (m_listener->isListening())
        return 1;
    for (short port : m_ports)
        if (m_listener->startup(static_cast<unsigned short>(port)))
            return 1;
    return 0;
}

// Common path for sharing and accepting; the map passed in decides which kind of request can reach
// the file. The result is null when no shortcut could be made or the listener did not start, so
// callers have to test it.
NyxSharedPtr<NyxString> KALOFileTransferService::registerFile(FileMap& files, NyxSharedPtr<NyxFileDataSource> const& source,
                                                              NyxSharedPtr<KALOIdentity> const& sender,
                                                              NyxSharedPtr<KALOIdentity> const& target, unsigned int id)
{
    NyxSharedPtr<KALOSharedFile> const file(new KALOSharedFile(source));
    file->SetSharing(sender, target);
    file->SetID(id);
    if (!file->GenerateShortcut())
        return {};
    // The entry is in place before the listener starts, so the first request to arrive can already
    // find it.
    files[file->GetShortcut()] = file;
    // Comparing addresses tells which map was passed: only shared files are also indexed by
    // transfer id.
    if (&files == &m_sharedFiles)
        m_shortcutByTransfer[id] = file->GetShortcut();
    return startListener() ? file->GetShortcut() : NyxSharedPtr<NyxString>();
}

NyxSharedPtr<NyxString> KALOFileTransferService::ShareFileForUser(NyxSharedPtr<NyxFileDataSource> source,
                                                                  NyxSharedPtr<KALOIdentity> sender,
                                                                  NyxSharedPtr<KALOIdentity> target, unsigned int id)
{
    return registerFile(m_sharedFiles, source, sender, target, id);
}

NyxSharedPtr<NyxString> KALOFileTransferService::AcceptFileFromUser(NyxSharedPtr<NyxFileDataSource> source,
                                                                    NyxSharedPtr<KALOIdentity> sender,
                                                                    NyxSharedPtr<KALOIdentity> target, unsigned int id)
{
    return registerFile(m_acceptedFiles, source, sender, target, id);
}

// Returns 1 in both cases. An unknown or null shortcut leaves url untouched, so callers have to
// look at url itself. The port is read from the listener now, which is why the file has to be
// registered before its URL is requested.
int KALOFileTransferService::urlFor(FileMap const& files, NyxSharedPtr<NyxString> const& shortcut,
                                    NyxSharedPtr<NyxString>& url) const
{
    if (!shortcut || !files.count(shortcut))
        return 1;
    std::string const text = "http://" + UTF8Text(m_localAddress) + ":" + std::to_string(listeningPort()) + "/" +
                             UTF8Text(NyxHTTPMessage::URLEncode(shortcut->toUTF8()->data()));
    url = NyxString::make(text.c_str());
    return 1;
}

int KALOFileTransferService::GetDownloadURLForShortcut(NyxSharedPtr<NyxString> shortcut, NyxSharedPtr<NyxString>& url) const
{
    return urlFor(m_sharedFiles, shortcut, url);
}

int KALOFileTransferService::GetUploadURLForShortcut(NyxSharedPtr<NyxString> shortcut, NyxSharedPtr<NyxString>& url) const
{
    return urlFor(m_acceptedFiles, shortcut, url);
}

// Ends the transfer's connection and then drops the file. An unknown or null shortcut removes
// nothing, but the check for stopping the listener still runs.
void KALOFileTransferService::withdraw(FileMap& files, NyxSharedPtr<NyxString> const& shortcut)
{
    if (auto const found = shortcut ? files.find(shortcut) : files.end(); found != files.end()) {
        BreakAssociations(found->second->GetID());
        files.erase(found);
    }
    // The listener object is kept, so the next registration can start it again.
    if (m_sharedFiles.empty() && m_acceptedFiles.empty() && m_listener)
        m_listener->shutdown();
}

void KALOFileTransferService::StopSharingFile(NyxSharedPtr<NyxString> shortcut) { withdraw(m_sharedFiles, shortcut); }

void KALOFileTransferService::StopFileAccept(NyxSharedPtr<NyxString> shortcut) { withdraw(m_acceptedFiles, shortcut); }

void KALOFileTransferService::BreakAssociations(unsigned int id)
{
    m_shortcutByTransfer.erase(id);
    if (auto const found = m_serverInstanceByTransfer.find(id); found != m_serverInstanceByTransfer.end()) {
        // This copy keeps the instance alive and reachable after its map entry is erased, for the
        // two calls that follow.
        NyxSharedPtr<NyxHTTPServerInstance> const instance = found->second;
        m_serverInstanceByTransfer.erase(found);
        instance->Disconnect();
        m_closedServerInstances.insert(instance);
    }
}

// Releases the instances noted as closed. They are collected first and dropped here, so an
// instance is not taken out of the accepted set in the middle of its own OnDisconnect call.
void KALOFileTransferService::ProcessIdleEvents()
{
    for (auto const& closed : m_closedServerInstances) {
        m_acceptedServerInstances.erase(closed);
        // An instance may still be listed under a transfer id, and that entry would keep it alive.
        // Map erase returns the following iterator, so the loop can go on after a removal.
        for (auto it = m_serverInstanceByTransfer.begin(); it != m_serverInstanceByTransfer.end();)
            it = it->second == closed ? m_serverInstanceByTransfer.erase(it) : std::next(it);
    }
    m_closedServerInstances.clear();
}

NyxSharedPtr<KALOSharedFile> KALOFileTransferService::fileFor(FileMap const& files,
                                                              NyxSharedPtr<NyxHTTPRequest> const& request) const
{
    NyxSharedPtr<NyxString> const path = request ? request->GetPath() : NyxSharedPtr<NyxString>();
    std::string const text = UTF8Text(path);
    // An empty path or a bare "/" names no shortcut.
    if (text.size() < 2)
        return {};
    // Skips the leading slash, so "/abc" looks up "abc". The key is a newly made string, which
    // means FileMap has to compare by text and not by pointer.
    auto const found = files.find(NyxString::make(text.c_str() + 1));
    return found == files.end() ? NyxSharedPtr<KALOSharedFile>() : found->second;
}

// Chooses the answer before any content moves. GET and HEAD look among the shared files and get
// 404 when nothing matches; POST looks among the accepted files and gets 405. An id of 0 means no
// file was matched. No grant is spent here.
void KALOFileTransferService::ValidateRequest(NyxSharedPtr<NyxHTTPRequest> request, int& status, unsigned int& id, int& flags)
{
    status = s_notFound;
    id = 0;
    flags = 0;
    if (!request)
        return;
    switch (request->GetCommand()) {
    case NyxHTTPRequest::POST:
        status = s_notAllowed;
        if (NyxSharedPtr<KALOSharedFile> const file = fileFor(m_acceptedFiles, request)) {
            id = file->GetID();
            status = exceedsOffer(request, file->GetDataSource()) ? s_tooLarge : s_found;
        }
        break;
    case NyxHTTPRequest::GET:
    case NyxHTTPRequest::HEAD:
        if (NyxSharedPtr<KALOSharedFile> const file = fileFor(m_sharedFiles, request)) {
            id = file->GetID();
            status = s_found;
        }
        break;
    default:
        status = s_notAllowed;
        break;
    }
}

void KALOFileTransferService::GetResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, NyxSharedPtr<NyxDataSource>& resource,
                                                    unsigned int)
{
    NyxSharedPtr<KALOSharedFile> const file = fileFor(m_sharedFiles, request);
    // A call that finds the file spends a grant, so calling this just to look uses one up. An
    // unknown path costs nothing, and the resource is null when no file matches or no grant is
    // left.
    resource = file && file->GrantRequest() ? NyxSharedPtr<NyxDataSource>(file->GetDataSource()) : NyxSharedPtr<NyxDataSource>();
}

void KALOFileTransferService::PostResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, int& result, unsigned int)
{
    // Only checks that the path names an accepted file; the grant is spent in
    // GetContentStorageForRequest.
    result = fileFor(m_acceptedFiles, request) ? 1 : 0;
}

void KALOFileTransferService::GetContentStorageForRequest(NyxSharedPtr<NyxHTTPRequest> request,
                                                          NyxSharedPtr<NyxDataSource>& storage, unsigned int)
{
    // Any command but POST gets no storage and spends no grant, even when its path names an
    // accepted file.
    NyxSharedPtr<KALOSharedFile> const file =
        request && request->GetCommand() == NyxHTTPRequest::POST ? fileFor(m_acceptedFiles, request) : NyxSharedPtr<KALOSharedFile>();
    storage = file && file->GrantRequest() ? NyxSharedPtr<NyxDataSource>(file->GetDataSource()) : NyxSharedPtr<NyxDataSource>();
}

void KALOFileTransferService::OrvFTServiceCallback_ListenerAcceptor(NyxSharedPtr<NyxNetworkConnection> connection,
                                                                     NyxWeakPtr<NyxObject> context)
{
    // A connection may arrive after the service has gone; it is then shut down instead of being
    // left open with nobody to serve it.
    NyxSharedPtr<KALOFileTransferService> const service = context.makeStrong().dynamicCast<KALOFileTransferService>();
    if (service)
        service->onIncoming(connection);
    else if (connection)
        connection->shutdown();
}

void KALOFileTransferService::onIncoming(NyxSharedPtr<NyxNetworkConnection> const& connection)
{
    // Closed instances are cleared first, because otherwise they would count towards the
    // connection limit below.
    ProcessIdleEvents();
    if (m_acceptedServerInstances.size() >= s_maxConnections) {
        connection->shutdown();
        return;
    }
    NyxSharedPtr<NyxHTTPServerInstance> const instance(
        new NyxHTTPServerInstance(NyxWeakPtr<NyxHTTPServerDelegate>(m_delegate.get())));
    // The instance is stored and given its observer before it takes the connection, so it is owned
    // and its first events have a receiver.
    m_acceptedServerInstances.insert(instance);
    instance->observer = NyxWeakPtr<NyxHTTPServerObserver>(this);
    instance->AcceptIncoming(connection);
}

void KALOFileTransferService::report(unsigned int id, int status, unsigned int done, unsigned int total)
{
    if (NyxSharedPtr<KALOFileTransferServiceObserver> const observer = m_observer.makeStrong())
        observer->OnFileTransferProgress(id, static_cast<NyxHTTPMessageExchangeStatus>(status), done, total);
}

void KALOFileTransferService::OnNewRequest(NyxSharedPtr<NyxHTTPServerInstance> instance, NyxSharedPtr<NyxHTTPRequest>,
                                           unsigned int id)
{
    // Id 0 stands for a request that matched no file. It is kept out of the map, where unrelated
    // connections would share one key, but its start is still reported.
    if (id != 0)
        m_serverInstanceByTransfer[id] = instance;
    report(id, FTStatus_Started);
}

void KALOFileTransferService::OnRequestProgress(unsigned int id, NyxHTTPMessageExchangeStatus status, long long done,
                                                long long total)
{
    report(id, status, static_cast<unsigned int>(done), static_cast<unsigned int>(total));
}

// Reported when the connection has closed after it.
void KALOFileTransferService::OnRequestComplete(unsigned int id, NyxSharedPtr<NyxHTTPServerInstance>, int)
{
    // Only a mark: OnDisconnect reads it to choose between completed and failed.
    m_completedTransfers.insert(id);
}

// A connection that closes before its request completed is a failed transfer, not a finished one.
void KALOFileTransferService::OnDisconnect(unsigned int id, NyxSharedPtr<NyxHTTPServerInstance> instance)
{
    // The instance stays in the accepted set until ProcessIdleEvents runs. Inserting one that
    // BreakAssociations already added changes nothing, since this is a set.
    m_closedServerInstances.insert(instance);
    // Erasing reads and clears the mark in one step: it yields 1 if the request had completed,
    // else 0. A later connection under the same id therefore starts without it.
    bool const completed = m_completedTransfers.erase(id) != 0;
    report(id, completed ? FTStatus_Completed : FTStatus_Failed);
}

// The failure is reported when the connection's end follows.
void KALOFileTransferService::OnReceiveRequestError(unsigned int id, NyxSharedPtr<NyxHTTPServerInstance>, int)
{
    // Takes back a completion noted earlier under this id, so that OnDisconnect reports the
    // transfer as failed.
    m_completedTransfers.erase(id);
}
