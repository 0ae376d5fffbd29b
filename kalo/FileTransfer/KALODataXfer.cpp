/*
 * Moves one file per channel between two users, as an HTTP client or through the local file
 * server, over a direct link or the relay. SendFile and GetFile make a channel and enter it in
 * m_channels under its id; client events and file server reports then meet in
 * updateFileTransferStatus, which passes them to the observer. A received file is written to a
 * part file beside its destination, and finish() moves it into place only when it has the offered
 * size. A finished channel stays in the map until CloseChannel or Shutdown takes it out.
 */
#include "kalo/FileTransfer/KALODataXfer.h"

#include "http/OrvHTTPUtil.h"
#include "kalo/FileTransfer/KALODataSourceStream.h"
#include "kalo/FileTransfer/KALOPartFileRemover.h"
#include "kalo/HTTP/NyxHTTPMessage.h"
#include "kalo/Modules/PeerToPeer/KALOP2PModule.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Util/KALOLogging.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxHostEntry.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>
#include <utility>
#include <strings.h>

// Event codes are compared by address in processEvent, not by their text, so this one definition
// must serve both the timer and the comparison.
char const* const KALODataXfer::XferChannel::TimerEventNoResponse = "KALODataXfer::XferChannel::TimerEventNoResponse";

namespace {

int const s_uploadFlags = DS_OpenFlag_Read | 0x300;
int const s_downloadFlags = DS_OpenFlag_Read | DS_OpenFlag_Write | DS_OpenFlag_Create | DS_OpenFlag_Overwrite | 0x300;

bool failed(NyxError const& error) { return error != NyxError(); }

std::string masked(NyxSharedPtr<NyxString> const& url)
{
    return url ? UTF8Text(OrvHTTPUtil::maskPrivateUserInfoForUrl(NyxSharedPtr<NyxString const>(url))) : std::string();
}

NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString> const& text)
{
    return text ? NyxString::make(UTF8Text(text).c_str()) : NyxSharedPtr<NyxString>();
}

// A new empty file beside `path`, made here and nowhere else, so that no link in its place is
// followed; its name, or "" when none could be made.
std::string makePartFile(std::string const& path)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned int random = 0;
        if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return {};
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", random);
        std::string const part = path + suffix;
        int const fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return part;
        }
        // Only a name already in use is worth another number; a missing folder or a refused
        // permission would fail eight times alike.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Looks at the name itself, not through a link, so a link, a folder or a missing file gives -1,
// which can never equal an offered size, as that is above 0.
long long fileSize(std::string const& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : -1;
}

// Any failure but ENOENT counts as existing: when the path cannot be looked at, the name is
// treated as taken rather than free.
bool exists(std::string const& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// "notes.txt" as its n-th variant: "notes (n).txt"; a name without an extension, or whose only
// dot leads it, takes the number at its end.
std::string numbered(std::string const& path, int n)
{
    std::size_t const slash = path.rfind('/');
    std::size_t const nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A dot in a folder name is no extension: in /a.b/readme the dot stands at 2 and the name at
    // 5. In /tmp/.profile both are 5, so the number goes to the end, while archive.tar.gz becomes
    // archive.tar (2).gz.
    if (dot == std::string::npos || dot <= nameAt)
        dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

std::mutex syncLock;
KALODataXfer::FileSync& syncOverride()
{
    static KALODataXfer::FileSync sync;
    return sync;
}

// 0 when what the path names (opened without following a link) is on the disk, else the errno.
int syncPath(std::string const& path, int flags)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
    if (fd < 0)
        return errno;
    KALODataXfer::FileSync sync;
    {
        // The function is copied under the lock and called outside it, so a slow sync does not
        // hold the lock and a replacement made meanwhile does not disturb the call.
        std::lock_guard hold(syncLock);
        sync = syncOverride();
    }
    // errno is read before close() can change it. An override follows fsync: 0 for success,
    // anything else with errno set.
    int const error = (sync ? sync(fd, path) : ::fsync(fd)) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

std::string folderOf(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Renames the part file to the path or, when that is taken, to its next free variant, never
// replacing what stands there. The path the file took, or "" when it could not be moved.
std::string renameFree(std::string const& part, std::string const& path)
{
    for (int n = 0; n <= KALODataXfer::s_maxNameVariants; ++n) {
        std::string const target = n == 0 ? path : numbered(path, n);
        // The kernel checks and renames in one step, so a file made at the target meanwhile is not
        // overwritten, as it could be after a separate check.
        if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        // A file system without the flag: a hard link is made only where nothing stands.
        if ((errno == EINVAL || errno == ENOSYS) && ::link(part.c_str(), target.c_str()) == 0) {
            ::unlink(part.c_str());
            return target;
        }
        // errno comes from the link when one was tried and from the rename otherwise; either way
        // only EEXIST leads on to the next variant.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Moves the part file, synced, to the path without replacing what stands there: the next free
// variant of the name is taken when it is taken. The path the file took, or "" when it could not be
// synced or moved. The folder is synced after (a folder that does not sync is the errno left in
// `folderError`): a crash then finds the whole file under its name, or the part file.
std::string moveIntoPlace(std::string const& part, std::string const& path, int& folderError)
{
    folderError = 0;
    if (syncPath(part, 0) != 0)
        return {};
    std::string const placed = renameFree(part, path);
    if (!placed.empty())
        folderError = syncPath(folderOf(placed), O_DIRECTORY);
    if (folderError == EINVAL)
        folderError = 0;  // a file system that syncs no folder
    return placed;
}

// The part file of a received file: it takes no byte past the size offered, so that a body longer
// than the offer fails at its first extra byte.
class KALOPartFile : public NyxFileDataSource {
public:
    KALOPartFile(std::string const& path, long long limit) : NyxFileDataSource(NyxString::make(path.c_str())), m_limit(limit)
    {
        SetSize(limit);
    }
    // Every body that is let in replaces the whole file.
    bool Open(int flags) override
    {
        m_written = 0;
        return NyxFileDataSource::Open(flags);
    }
    int Write(char const* source, int n) override
    {
        // With a limit of 100 and 90 bytes written, 10 more pass and 11 are refused whole, before
        // any of them is written. KALODataSourceStream turns the -1 into a stream write error.
        if (n > 0 && m_written + n > m_limit)
            return -1;
        int const written = NyxFileDataSource::Write(source, n);
        m_written += written > 0 ? written : 0;
        return written;
    }

private:
    long long m_limit;
    long long m_written = 0;
};

}  // namespace

// Tries the path, then its variants from (1) up to s_maxNameVariants, and gives an empty string
// when all are used. The answer holds only at the moment of asking; renameFree decides again, in
// one step, when the file is moved.
std::string KALODataXfer::freePath(std::string const& path, std::set<std::string> const& taken)
{
    for (int n = 0; n <= s_maxNameVariants; ++n) {
        std::string const candidate = n == 0 ? path : numbered(path, n);
        if (!taken.count(candidate) && !exists(candidate))
            return candidate;
    }
    return {};
}

// ---- the file server's reports ----

void KALODataXferFileTransferServiceObserver::OnFileTransferProgress(unsigned int id, NyxHTTPMessageExchangeStatus status,
                                                                     unsigned int done, unsigned int total)
{
    // The observer holds its owner weakly, so a report that comes after the owner is gone is
    // dropped.
    if (NyxSharedPtr<KALODataXfer> const owner = m_owner.makeStrong())
        owner->updateFileTransferStatus(id, status, done, total);
}

// ---- channels ----

KALODataXfer::XferChannel::XferChannel(NyxWeakPtr<KALODataXfer> owner) : owner(std::move(owner))
{
    // The clock starts with the channel, so a transfer that never gets an answer can time out as
    // well.
    touch();
    startTimerNoResponse();
}

KALODataXfer::XferChannel::~XferChannel() { stopTimerNoResponse(); }

void KALODataXfer::XferChannel::touch() { lastActivity = NyxTime::intervalNow(); }

void KALODataXfer::XferChannel::startTimerNoResponse()
{
    stopTimerNoResponse();
    timer.reset(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), TimerEventNoResponse, 1));
    timer->setIntervalSeconds(timerInterval);
    timer->start();
}

void KALODataXfer::XferChannel::stopTimerNoResponse()
{
    if (timer)
        timer->stop();
    timer.reset();
}

bool KALODataXfer::XferChannel::hasTimeoutExceeded() const
{
    unsigned int const quiet = NyxTime::intervalToMilliseconds(NyxTime::intervalNow() - lastActivity);
    return quiet >= noResponseLimit * 1000u;
}

void KALODataXfer::XferChannel::processEvent(NyxSharedPtr<NyxEvent> event)
{
    NyxSharedPtr<KALODataXfer> const xfer = owner.makeStrong();
    if (!xfer)
        return;
    // An observer may close this channel from within a report, which takes it out of m_channels;
    // this pointer keeps the members used below valid until the end.
    NyxSharedPtr<XferChannel> const hold(this);
    char const* const code = event->eventCode();
    NyxSharedPtr<OrvHTTPResponse> const response = event->eventData().dynamicCast<OrvHTTPResponse>();
    // A failure is reported in two steps, as a failed status and then as an error. The first
    // already ends the channel through finish(); the second finds nothing left to close or remove,
    // which finish() allows.
    auto const fail = [&] {
        xfer->updateFileTransferStatus(id, FTStatus_Failed, 0, 0);
        xfer->fileTransferError(id);
    };
    if (code == TimerEventNoResponse) {
        // A tick may arrive after the timer was stopped by a transfer that ended meanwhile; the
        // null timer tells it apart.
        if (timer && hasTimeoutExceeded()) {
            stopTimerNoResponse();
            xfer->fileTransferError(id);
        }
    } else if (code == KALOHttpClient::SuccessEvent) {
        if (!response)
            return;
        // SuccessEvent alone is not enough: a reply such as 404 can have a body too, which must
        // not pass for the file.
        if (response->code() == 200)
            xfer->updateFileTransferStatus(id, FTStatus_Completed, 0, 0);
        else
            fail();
    } else if (code == KALOHttpClient::FailureEvent) {
        fail();
    } else if (code == KALOHttpClient::ResponseEvent) {
        if (response && response->code() == 200)
            xfer->updateFileTransferStatus(id, FTStatus_Started, 0, 0);
    } else if (code == KALOHttpClient::SendProgressEvent) {
        NyxSharedPtr<OrvHTTPRequest> const request = event->eventData().dynamicCast<OrvHTTPRequest>();
        NyxSharedPtr<NyxStream> const body = request ? request->body() : NyxSharedPtr<NyxStream>();
        NyxError error;
        int const length = body ? body->length(error) : -1;
        if (!failed(error) && length != -1)
            xfer->updateFileTransferStatus(id, HTTPExchange_Sending, event->eventParameter(), static_cast<unsigned int>(length));
    } else if (code == KALOHttpClient::ReceiveProgressEvent) {
        // The body of any other reply is not the file, so its bytes are not shown as progress.
        NyxSharedPtr<NyxStream> const body = response && response->code() == 200 ? response->body() : NyxSharedPtr<NyxStream>();
        NyxError error;
        int const length = body ? body->length(error) : -1;
        if (!failed(error) && length != -1)
            xfer->updateFileTransferStatus(id, HTTPExchange_Receiving, event->eventParameter(),
                                           static_cast<unsigned int>(length));
    }
}

// ---- the data transfer ----

KALODataXfer::KALODataXfer() = default;

KALODataXfer::~KALODataXfer() { Shutdown(); }

// Runs from the destructor too, and can be repeated, as a second run finds an empty map. finish()
// leaves m_channels as it is, so the loop may call it while walking the map.
void KALODataXfer::Shutdown()
{
    // Files still being received leave nothing behind.
    for (auto const& [id, channel] : m_channels)
        if (!channel->partPath.empty())
            finish(*channel, false);
    m_channels.clear();
}

void KALODataXfer::Initialize(NyxWeakPtr<KALOService> service)
{
    m_service = std::move(service);
    NyxSharedPtr<KALOService> const strong = m_service.makeStrong();
    if (strong)
        m_logger = strong->logger();
    // Made once and kept, so a second call does not replace the server under transfers that still
    // use it. The server gets only a weak pointer to the observer, which this object owns.
    if (!m_fileServer)
        m_fileServer.reset(new KALOFileTransferService);
    if (!m_fileServerObserver)
        m_fileServerObserver.reset(new KALODataXferFileTransferServiceObserver(NyxWeakPtr<KALODataXfer>(this)));
    m_fileServer->SetObserver(NyxWeakPtr<KALOFileTransferServiceObserver>(m_fileServerObserver.get()));
    if (strong && strong->configuration())
        m_fileServer->Startup(strong->configuration()->getFileSharingPorts());
}

// Chooses the way for one transfer. The type names what the HTTP client end does, so with
// connection type 1 this side is the client and with type 2 the server: a send then becomes
// XferDirectDownload, which the peer fetches from the file server here.
bool KALODataXfer::GetXferType(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> remote,
                               DATAXFER_DIRECTION direction, DATAXFER_TYPE& type)
{
    if (static_cast<unsigned int>(direction) > 1)
        return false;
    NyxSharedPtr<KALOP2PModule> const p2p = peerLinks();
    type = XferRelay;
    if (!p2p)
        return true;
    switch (p2p->getConnectionType(remote)) {
    case 1:
        type = direction == XferSend ? XferDirectUpload : XferDirectDownload;
        break;
    case 2:
        type = direction == XferSend ? XferDirectDownload : XferDirectUpload;
        break;
    case 0:
        // The transfer at hand does not wait for the connection and goes over the relay; a later
        // one may find the direct link.
        p2p->initiateConnection(local, remote);
        break;
    default:
        break;
    }
    return true;
}

NyxSharedPtr<KALOP2PModule> KALODataXfer::peerLinks() const
{
    NyxSharedPtr<KALOService> const service = m_service.makeStrong();
    return service ? service->getModule(NyxString::make(KALOP2PModule::KALO_MODULE_NAME)).dynamicCast<KALOP2PModule>()
                   : NyxSharedPtr<KALOP2PModule>();
}

bool KALODataXfer::isPeerFileServerUrl(NyxSharedPtr<KALOIdentity> const& remote, NyxSharedPtr<NyxString> const& text) const
{
    // "http://<address>:<port>/Parlane.<sender>.<seconds>.<token>.<name>", as the file server makes them.
    static std::regex const shortcut(R"(/Parlane\..+\.[0-9]+\.[A-Za-z0-9_-]{22}\..+)");
    NyxSharedPtr<KALOP2PModule> const p2p = peerLinks();
    if (!p2p || !text)
        return false;
    NyxSharedPtr<OrvHTTPURL> const url(new OrvHTTPURL);
    NyxError error;
    url->parse(NyxSharedPtr<NyxString const>(text), error);
    if (failed(error) || strcasecmp(UTF8Text(url->scheme()).c_str(), "http") != 0 || url->queryString())
        return false;
    // The pattern describes the decoded path, so an escaped letter is matched as the character it
    // stands for; regex_match takes the whole path, not a piece of it.
    std::string const path = UTF8Text(NyxHTTPMessage::URLDecode(UTF8Text(url->path()).c_str()));
    return p2p->isContactAddress(remote, UTF8Text(url->host())) && std::regex_match(path, shortcut);
}

bool KALODataXfer::SendFile(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> remote, DATAXFER_TYPE& type,
                            NyxSharedPtr<NyxString> path, NyxSharedPtr<NyxString> uploadURL,
                            NyxSharedPtr<NyxFileDataSource> source, NyxSharedPtr<NyxString>& url, unsigned int& id,
                            NyxSharedPtr<NyxString> session, NyxError& error)
{
    if (failed(error))
        return false;
    id = 0;
    if (type < XferDirectDownload || type > XferRelay) {
        error = NyxCommonErrors::FND_commonInvalidParameter;
        return false;
    }
    // A direct download means that the peer fetches the file, so this side needs a server channel;
    // the other types post the file as a client.
    NyxSharedPtr<XferChannel> const channel = newChannel(type == XferDirectDownload, path, uploadURL, session, source);
    id = channel->id;
    if (type == XferDirectDownload) {
        auto& server = static_cast<XferServerChannel&>(*channel);
        server.serving = 1;
        NyxSharedPtr<NyxString> const shortcut = m_fileServer ? m_fileServer->ShareFileForUser(source, local, remote, id)
                                                              : NyxSharedPtr<NyxString>();
        if (!shortcut || shortcut->isEmpty()) {
            error = NyxCommonErrors::FND_commonUnknownError;
        } else {
            server.shortcut = shortcut;
            m_fileServer->GetDownloadURLForShortcut(shortcut, url);
            // Entered only once the file is shared; after a failure the channel is not in the map
            // and goes with the last pointer to it.
            m_channels[id] = channel;
        }
        return !failed(error);
    }
    startClient(channel, type, uploadURL, true, source, error);
    return !failed(error);
}

bool KALODataXfer::GetFile(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> remote, DATAXFER_TYPE& type,
                           NyxSharedPtr<NyxString> downloadURL, NyxSharedPtr<NyxString> path,
                           NyxSharedPtr<NyxFileDataSource> source, NyxSharedPtr<NyxString>& url, unsigned int& id,
                           NyxSharedPtr<NyxString> session, NyxError& error)
{
    if (failed(error))
        return false;
    if (type < XferDirectDownload || type > XferRelay) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "DataXfer: Got invalid file transfer type '%d'", static_cast<int>(type));
        error = NyxCommonErrors::FND_commonInvalidParameter;
        return false;
    }
    id = 0;
    // The mirror of SendFile: here a direct upload is the type in which the peer sends to the
    // server on this side, which needs a server channel.
    NyxSharedPtr<XferChannel> const channel = newChannel(type == XferDirectUpload, downloadURL, path, session, source);
    id = channel->id;
    if (type == XferDirectUpload) {
        auto& server = static_cast<XferServerChannel&>(*channel);
        NyxSharedPtr<NyxFileDataSource> const part = openPart(*channel, source);
        NyxSharedPtr<NyxString> const shortcut =
            part && m_fileServer ? m_fileServer->AcceptFileFromUser(part, remote, local, id) : NyxSharedPtr<NyxString>();
        if (!shortcut || shortcut->isEmpty()) {
            KALOLogFormat(m_logger, NyxLogLevel::Error,
                          "DataXfer: hmmm... AcceptFileFromUser() returned NULL - totally unexpected.");
            error = NyxCommonErrors::FND_commonUnknownError;
            // Removes the part file, which no later CloseChannel could reach, as the channel is
            // not in the map.
            finish(*channel, false);
        } else {
            server.shortcut = shortcut;
            m_channels[id] = channel;
            m_fileServer->GetUploadURLForShortcut(shortcut, url);
            channel->source = part;
        }
        return !failed(error);
    }
    NyxSharedPtr<NyxFileDataSource> const part = openPart(*channel, source);
    if (!part || !part->Open(s_downloadFlags)) {
        KALOLogFormat(m_logger, NyxLogLevel::Error,
                      "DataXfer: couldn't open given file '%s' with provided permissions; most likely we don't have "
                      "enough permissions.",
                      source && source->GetFilename() ? UTF8Text(source->GetFilename()).c_str() : "<NULL FILENAME>");
        error = NyxCommonErrors::FND_fileNotWritable;
        finish(*channel, false);
        return false;
    }
    startClient(channel, type, downloadURL, false, part, error);
    return !failed(error);
}

// Makes a channel but does not enter it in m_channels; the caller does that once the transfer is
// set up. Ids count up, and one is spent even on an attempt that fails.
NyxSharedPtr<KALODataXfer::XferChannel> KALODataXfer::newChannel(bool server, NyxSharedPtr<NyxString> const& first,
                                                                 NyxSharedPtr<NyxString> const& second,
                                                                 NyxSharedPtr<NyxString> const& session,
                                                                 NyxSharedPtr<NyxFileDataSource> const& source)
{
    NyxWeakPtr<KALODataXfer> const owner(this);
    NyxSharedPtr<XferChannel> const channel(server ? new XferServerChannel(owner) : new XferChannel(owner));
    channel->id = m_nextChannelId++;
    channel->kind = server ? XferChannel::Server : XferChannel::Client;
    channel->state = 1;
    channel->firstText = copyOf(first);
    channel->secondText = copyOf(second);
    channel->session = copyOf(session);
    channel->token = source ? source->GetToken() : NyxSharedPtr<NyxString>();
    channel->displayName = source ? source->GetDisplayName() : NyxSharedPtr<NyxString>();
    return channel;
}

// Makes the part file that stands in for the offered one and notes in the channel where it goes. A
// partPath that is not empty marks a file still being received: Shutdown, CloseChannel and
// finish() go by it, so the fields are set only when the file exists.
NyxSharedPtr<NyxFileDataSource> KALODataXfer::openPart(XferChannel& channel, NyxSharedPtr<NyxFileDataSource> const& offered)
{
    std::string const save = offered ? UTF8Text(offered->GetFilename()) : std::string();
    // Only a file of a size offered is taken: without one any body would be kept whole.
    if (save.empty() || offered->GetOfferedSize() <= 0)
        return {};
    std::string const part = makePartFile(save);
    if (part.empty())
        return {};
    channel.savePath = save;
    channel.partPath = part;
    channel.offeredSize = offered->GetOfferedSize();
    return NyxSharedPtr<NyxFileDataSource>(new KALOPartFile(part, channel.offeredSize));
}

void KALODataXfer::startClient(NyxSharedPtr<XferChannel> const& channel, DATAXFER_TYPE type,
                               NyxSharedPtr<NyxString> const& text, bool upload, NyxSharedPtr<NyxDataSource> const& source,
                               NyxError& error)
{
    NyxSharedPtr<OrvHTTPURL> const url(new OrvHTTPURL);
    url->parse(NyxSharedPtr<NyxString const>(text ? text : NyxString::make("")), error);
    if (failed(error)) {
        if (!upload)
            KALOLogFormat(m_logger, NyxLogLevel::Error, "DataXfer: couldn't parse the given url string - '%s', error - '%s'",
                          masked(text).c_str(), error.nonLocalizedError());
        finish(*channel, false);
        return;
    }
    if (upload && (!source || !source->Open(s_uploadFlags))) {
        error = NyxCommonErrors::FND_fileNotFound;
        return;
    }
    NyxSharedPtr<KALOService> const service = m_service.makeStrong();
    if (!service || !service->configuration()) {
        error = NyxCommonErrors::FND_commonInvalidParameter;
        finish(*channel, false);
        return;
    }
    KALOTransportConfigurator const configurator(service->configuration(), NyxSharedPtr<NyxLogLogger>());
    channel->client = configurator.createHttpClient(m_logger);
    // The channel owns the client and the client points back weakly, so neither keeps the other
    // alive for good.
    channel->client->setListener(NyxWeakPtr<NyxEventListener>(channel.get()));
    NyxSharedPtr<OrvHTTPRequest> const request = configurator.createHttpRequest(url);
    NyxSharedPtr<NyxStream> const stream(new KALODataSourceStream(source));
    request->setMethod(upload ? "POST" : "GET");
    if (upload)
        request->setBody(stream);
    else
        channel->client->setBodyStream(stream);
    // Checked before the channel is registered and the request sent, so a refused URL gets neither
    // cookies nor a connection.
    if (type == XferRelay && !setRequestCookies(request)) {
        error = NyxCommonErrors::FND_commonInvalidParameter;
        finish(*channel, false);
        return;
    }
    // Must come before execute(): an event raised within that call looks the channel up by its id,
    // and one not found is dropped.
    m_channels[channel->id] = channel;
    channel->client->execute(request, error);
    if (failed(error)) {
        if (!upload)
            KALOLogFormat(m_logger, NyxLogLevel::Error, "DataXfer: error executing HTTP request for url: '%s'",
                          request->URL() ? masked(request->URL()->fullPath()).c_str() : "NULL URL");
        finish(*channel, false);
        return;
    }
    channel->source = source;
}

// Ends a channel and tells whether the transfer may count as done. It may run twice for one
// channel: source and partPath are taken out with std::exchange, so the second run finds both
// empty and touches no file. The channel stays in the map; CloseChannel removes it.
bool KALODataXfer::finish(XferChannel& channel, bool succeeded)
{
    channel.client.reset();
    NyxSharedPtr<NyxDataSource> const source = std::exchange(channel.source, {});
    channel.stopTimerNoResponse();
    // No part file means that nothing is being received, or that the channel is finished already;
    // there is nothing to move and the caller's verdict stands.
    if (channel.partPath.empty()) {
        if (source)
            source->Close();
        return succeeded;
    }
    std::string const part = std::exchange(channel.partPath, {});
    NyxSharedPtr<NyxFileDataSource> const file = source.dynamicCast<NyxFileDataSource>();
    NyxSharedPtr<NyxFile> open = file ? file->TakeFile() : NyxSharedPtr<NyxFile>();
    // A connection can end early without an error: of 1000 bytes offered, 999 on the disk turn a
    // success into a failure.
    succeeded = succeeded && fileSize(part) == channel.offeredSize;
    if (succeeded)
        open.reset();  // a file that keeps its name closes at once
    int folderError = 0;
    std::string const placed = succeeded ? moveIntoPlace(part, channel.savePath, folderError) : std::string();
    // Reached after a failed transfer and also when the move failed. The open file goes along with
    // the path to the remover.
    if (placed.empty()) {
        KALOPartFileRemover::remove(part, std::move(open));
        return false;
    }
    // Only a warning: the file is whole and in place, though its new name might not outlast a
    // crash.
    if (folderError != 0)
        KALOLogFormat(m_logger, NyxLogLevel::Warn, "DataXfer: the folder of a received file did not sync: %s",
                      std::strerror(folderError));
    // The name may differ from the one asked for, such as notes (1).txt, and this field then tells
    // where the file really is.
    channel.savePath = placed;
    return true;
}

void KALODataXfer::setFileSyncForTesting(FileSync sync)
{
    std::lock_guard hold(syncLock);
    syncOverride() = std::move(sync);
}

NyxSharedPtr<KALODataXfer::XferChannel> KALODataXfer::findChannel(unsigned int id) const
{
    auto const found = m_channels.find(id);
    return found == m_channels.end() ? NyxSharedPtr<XferChannel>() : found->second;
}

NyxSharedPtr<KALODataXfer::XferChannel> KALODataXfer::GetXferChannel(unsigned int id) const { return findChannel(id); }

// Closing an unknown id counts as done, so a second close changes nothing and the result is true
// either way.
bool KALODataXfer::CloseChannel(unsigned int id)
{
    NyxSharedPtr<XferChannel> const channel = findChannel(id);
    if (!channel)
        return true;
    if (channel->kind == XferChannel::Server && m_fileServer) {
        auto const& server = static_cast<XferServerChannel const&>(*channel);
        m_fileServer->StopSharingFile(server.shortcut);
        m_fileServer->StopFileAccept(server.shortcut);
    }
    // Erased first, so that a report set off by the steps below finds no channel and does not
    // reach the observer.
    m_channels.erase(id);
    channel->client.reset();
    // A file still being received leaves nothing behind; a caller's data source stays open.
    if (!channel->partPath.empty())
        finish(*channel, false);
    channel->source.reset();
    channel->stopTimerNoResponse();
    return true;
}

bool KALODataXfer::Cancel(unsigned int id)
{
    if (NyxSharedPtr<XferChannel> const channel = findChannel(id)) {
        // Set before the close, for holders of a pointer from GetXferChannel: they still have the
        // channel after it leaves the map.
        channel->state = 2;
        CloseChannel(id);
    }
    return true;
}

// The status is an index into the table: 0 is started, 3 cancelled, 5 completed. The cast turns a
// negative number into a large one, so whatever lies outside the table is reported as failed.
KALODataXfer::XFER_STATUS KALODataXfer::MapNyxHTTPMessageStatus(int status)
{
    static XFER_STATUS const map[] = {XferStarted, XferSending, XferReceiving, XferCancelled, XferFailed, XferCompleted};
    unsigned int const index = static_cast<unsigned int>(status);
    return index < std::size(map) ? map[index] : XferFailed;
}

int KALODataXfer::MapXferStatus(XFER_STATUS status)
{
    static int const map[] = {0, 1, 1, 2, 5, 4, 3};
    unsigned int const index = static_cast<unsigned int>(status);
    return index < std::size(map) ? map[index] : 5;
}

void KALODataXfer::updateFileTransferStatus(unsigned int id, int status, unsigned int done, unsigned int total)
{
    // Ids outlive their channels, so a late report for a closed one ends here. The strong pointer
    // keeps the channel while the observer runs, even if that closes it.
    NyxSharedPtr<XferChannel> const channel = findChannel(id);
    if (!channel)
        return;
    bool incomplete = false;
    // Statuses 3 to 5 end the transfer, so the part file has been dealt with before the observer
    // hears. Only a success that finish() turns down sets incomplete; a cancel or failure is
    // passed on as it is.
    if (status >= 3 && status <= 5)
        incomplete = !finish(*channel, status == FTStatus_Completed) && status == FTStatus_Completed;
    if (incomplete)
        status = FTStatus_Failed;
    // A report counts as a sign of life and starts the no-response time anew.
    channel->touch();
    if (NyxSharedPtr<KALODataXferObserver> const observer = m_observer.makeStrong()) {
        if ((status == HTTPExchange_Sending || status == HTTPExchange_Receiving) && m_logger &&
            m_logger->isEnabledFor(NyxLogLevel::Debug))
            KALOLogFormat(m_logger, NyxLogLevel::Debug, "DataXfer: %s %u of %u bytes",
                          status == HTTPExchange_Sending ? "sent" : "received", done, total);
        observer->OnDataTransferred(id, MapNyxHTTPMessageStatus(status), done, total, channel->session);
    }
    // A body that fell short of what was offered is a failure, whatever the status said.
    if (incomplete)
        fileTransferError(id);
}

void KALODataXfer::fileTransferError(unsigned int id)
{
    NyxSharedPtr<XferChannel> const channel = findChannel(id);
    if (!channel)
        return;
    // Does nothing more when updateFileTransferStatus has ended the channel already; after a
    // timeout it is what releases the client and removes the part file.
    finish(*channel, false);
    if (NyxSharedPtr<KALODataXferObserver> const observer = m_observer.makeStrong())
        observer->OnDataTransferError(id, XferError);
}

NyxSharedPtr<NyxString> KALODataXfer::relayHost() const
{
    NyxSharedPtr<KALOService> const service = m_service.makeStrong();
    return service && service->configuration() ? service->configuration()->getFileSharingRelayServer()
                                               : NyxSharedPtr<NyxString>();
}

bool KALODataXfer::setRequestCookies(NyxSharedPtr<OrvHTTPRequest> request)
{
    NyxSharedPtr<KALOService> const service = m_service.makeStrong();
    if (!service)
        return true;
    // The login cookies go to the relay host alone, and never in the clear.
    NyxSharedPtr<OrvHTTPURL const> const url = request ? request->URL() : NyxSharedPtr<OrvHTTPURL const>();
    std::string const host = url ? UTF8Text(url->host()) : std::string();
    // A port of -1 means that the URL names none. A relay configured without a port matches a URL
    // with none or with 443, but not with 8443; one configured with 8443 needs it in the URL.
    std::string const authority = url && url->port() != -1 ? host + ":" + std::to_string(url->port()) : host;
    std::string const relay = UTF8Text(relayHost());
    bool const sameHost = strcasecmp(authority.c_str(), relay.c_str()) == 0 ||
                          (url && url->port() == 443 && strcasecmp(host.c_str(), relay.c_str()) == 0);
    if (!url || relay.empty() || !sameHost ||
        strcasecmp(UTF8Text(url->scheme()).c_str(), "https") != 0) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "DataXfer: relay request refused: '%s' is not the relay server over HTTPS",
                      host.c_str());
        return false;
    }
    std::string text;
    std::string const t = UTF8Text(service->tCookie());
    std::string const o = UTF8Text(service->orvCookie());
    if (t.empty())
        KALOLogFormat(m_logger, NyxLogLevel::Error, "DataXfer: t cookie is empty");
    // Both cookies go into one header, joined by a semicolon and a space. An empty one is logged
    // and left out, and with both empty no header is set, yet the request still runs.
    text = t;
    if (o.empty())
        KALOLogFormat(m_logger, NyxLogLevel::Error, "DataXfer: o cookie is empty");
    else
        text += (text.empty() ? "" : "; ") + o;
    if (!text.empty())
        request->setHeader(NyxString::make("Cookie"), NyxString::make(text.c_str()));
    return true;
}

// Resolves the relay on each call. A failure, be it an absent setting or a name that does not
// resolve, gives an empty string and not null, so callers may test isEmpty() at once.
NyxSharedPtr<NyxString> KALODataXfer::getRelayServerIPAddress() const
{
    NyxSharedPtr<NyxString> const host = relayHost();
    if (!host || host->isEmpty())
        return NyxString::make("");
    NyxError error;
    NyxSharedPtr<NyxIPAddress> const address = NyxHostEntry::convertToIPAddress(host, error);
    NyxSharedPtr<NyxString> const dotted = !failed(error) && address ? address->asString(0) : NyxSharedPtr<NyxString>();
    return dotted ? dotted : NyxString::make("");
}

std::vector<std::string> KALODataXfer::relayServerAddresses() const
{
    std::string host = UTF8Text(relayHost());
    // A single colon parts host and port. Several mean an IPv6 address, which has to stay whole.
    if (std::size_t const colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon)
        host.erase(colon);
    std::vector<std::string> out;
    if (host.empty())
        return out;
    NyxError error;
    NyxHostEntry entry;
    entry.resolve(NyxString::make(host.c_str()), error);
    unsigned int index = 0;
    while (!failed(error)) {
        NyxSharedPtr<NyxIPAddress> const address = entry.addresses(index, error);
        if (!address || failed(error) || index == 0)
            break;
        out.push_back(UTF8Text(address->asString(0)));
    }
    return out;
}

NyxSharedPtr<NyxString> KALODataXfer::generateRelayServerUrl(NyxSharedPtr<NyxString> sender, NyxSharedPtr<NyxString> receiver,
                                                             NyxSharedPtr<NyxString> token) const
{
    return relayServerUrl("/relay?", std::move(sender), std::move(receiver), std::move(token));
}

// The path has to end where the first parameter can follow, as /relay? does. The URL is empty when
// the relay's address cannot be found, which is looked up anew for each URL.
NyxSharedPtr<NyxString> KALODataXfer::relayServerUrl(char const* path, NyxSharedPtr<NyxString> sender,
                                                     NyxSharedPtr<NyxString> receiver, NyxSharedPtr<NyxString> token) const
{
    if (getRelayServerIPAddress()->isEmpty())
        return NyxString::make("");
    // Escaping keeps an & or = within a token or a name from being read as the start of another
    // parameter.
    auto const encoded = [](NyxSharedPtr<NyxString> const& text) {
        return UTF8Text(NyxHTTPMessage::URLEncode(UTF8Text(text).c_str()));
    };
    std::string const url = "https://" + UTF8Text(relayHost()) + path + "token=" + encoded(token) + "&sender=" +
                            encoded(sender) + "&recver=" + encoded(receiver);
    return NyxString::make(url.c_str());
}
