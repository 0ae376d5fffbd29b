/*
 * Carries TCP and UDP sockets over NSPR, for callers that block and for sockets watched by a
 * socket thread. A blocking connect converts the host and connects on the caller's thread, while a
 * non-blocking one goes through numericIPv4 or a DNS resolver whose result processEvent turns into
 * the connect. Reads, writes and accepts end in triggerCallback, which tells the registered
 * callback whether the socket may still be ready without a new edge. Failures of NSPR calls become
 * Nyx errors in getNyxErrorForNSPRError. A descriptor comes from initialize or accept; close drops
 * it with any running lookup, and initialize may then be called again.
 */
#include "nyx/Network/NyxSocketImp_NSPR.h"

#include <arpa/inet.h>
#include <private/pprio.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>

#include <cstring>

#include <prerror.h>
#include <prnetdb.h>

#include "nyx/Errors/NyxErrorEx.h"
#include "nyx/Errors/NyxErrorFunctions.h"
#include "nyx/Errors/NyxException.h"
#include "nyx/Network/NyxDNSResolver.h"
#include "nyx/Network/NyxHostEntry.h"
#include "nyx/Log/NyxLogNamedLogger.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "orvcl/net/socket.h"

char const* const SE_Read = "SE.read";
char const* const SE_Write = "SE.write";
char const* const SE_Error = "SE.error";
char const* const SE_Close = "SE.close";

namespace {

using nyx_net::failed;

// Never destroyed: threads still running while the process exits may log.
NyxLogNamedLogger& g_logger = *new NyxLogNamedLogger("nyx/Network/NyxSocketImp_NSPR.cpp");

// Takes the logger only when errors are logged at all.
void report(char const* text)
{
    if (g_logger.isEnabledFor(NyxLogLevel::Error))
        NyxErrorFunctions::logError(text, g_logger.logger());
}

// Set through NSPR because NSPR keeps the mode with its own descriptor: PR_Connect, PR_Recv and
// PR_Send then return at once with an in-progress or would-block error, although they are passed
// no time limit.
bool setNonBlocking(PRFileDesc* socket)
{
    PRSocketOptionData option;
    option.option = PR_SockOpt_Nonblocking;
    option.value.non_blocking = PR_TRUE;
    return PR_SetSocketOption(socket, &option) == PR_SUCCESS;
}

// The mode is asked of NSPR each time and not stored here. If the query fails, the socket counts
// as blocking.
int isNonBlocking(PRFileDesc* socket)
{
    PRSocketOptionData option;
    option.option = PR_SockOpt_Nonblocking;
    if (PR_GetSocketOption(socket, &option) != PR_SUCCESS) {
        report("error checking if socket is non-blocking");
        return 0;
    }
    return option.value.non_blocking ? 1 : 0;
}

// Only IPv4 socket addresses are built: a host whose text or lookup gives an IPv6 address is an
// invalid address here rather than a connect to an unfilled (all-zero) address.
void createNetAddr(NyxSharedPtr<NyxString> const& host, unsigned short port, PRNetAddr& address, NyxError& error)
{
    // An earlier failure returns before the address is cleared, so callers must test the error
    // before they use the address.
    if (failed(error))
        return;
    std::memset(&address, 0, sizeof address);
    std::string name = nyx_net::utf8(host);
    if (name.empty()) {
        error = NyxCommonErrors::FND_netInvalidNetworkAddress;
        return;
    }
    address.inet.family = PR_AF_INET;
    // NSPR wants port and address in network byte order. Port 80 (0x0050) is stored as the bytes
    // 00 50.
    address.inet.port = PR_htons(port);
    if (name == "ADDR_ANY") {
        address.inet.ip = PR_htonl(PR_INADDR_ANY);
        return;
    }
    NyxSharedPtr<NyxIPAddress> resolved = NyxHostEntry::convertToIPAddress(NyxSharedPtr<NyxString const>(host), error);
    if (failed(error) || !resolved) {
        // A conversion may return no address without setting an error. One is set here, so that
        // callers who test only the error never go on with an address that has no IP.
        if (!failed(error))
            error = NyxCommonErrors::FND_commonUnknownError;
        report("error creating net addr");
        return;
    }
    // Four bytes is the length of an IPv4 address; any other result, such as that of an IPv6 host,
    // is refused.
    if (resolved->toBinary(&address.inet.ip, sizeof address.inet.ip) != 4) {
        error = NyxCommonErrors::FND_netInvalidNetworkAddress;
        report("error creating net addr");
    }
}

NyxSharedPtr<NyxIPAddress> addressFrom(PRNetAddr const& record)
{
    NyxSharedPtr<NyxIPAddress> address(new NyxIPAddress);
    if (record.raw.family == PR_AF_INET6)
        address->fromBinary(&record.ipv6.ip, 16);
    else
        address->fromBinary(&record.inet.ip, 4);
    // The port is read through the inet member for both families: in PRNetAddr the IPv4 and IPv6
    // records hold it at the same offset, right after the family.
    address->setPort(PR_ntohs(record.inet.port));
    return address;
}

// A dotted-quad IPv4 address (the strict form, nothing after it), which connects without a lookup:
// its socket address, port and all.
bool numericIPv4(NyxSharedPtr<NyxString> const& host, unsigned short port, PRNetAddr& address)
{
    std::string name = nyx_net::utf8(host);
    in_addr numeric;
    if (name.find('\0') != std::string::npos || ::inet_pton(AF_INET, name.c_str(), &numeric) != 1)
        return false;
    std::memset(&address, 0, sizeof address);
    address.inet.family = PR_AF_INET;
    address.inet.port = PR_htons(port);
    // inet_pton already gives network byte order, so only the port is converted.
    address.inet.ip = numeric.s_addr;
    return true;
}

// True while another datagram (an empty one too) waits to be read.
bool datagramWaits(PRFileDesc* socket)
{
    // One byte is enough: MSG_PEEK leaves the whole datagram queued for the next read, and the
    // peeked byte is discarded. An empty datagram gives 0 and counts as waiting; an empty queue
    // gives -1, at once because of MSG_DONTWAIT.
    char byte;
    return ::recv(PR_FileDesc2NativeHandle(socket), &byte, sizeof byte, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

}  // namespace

NyxSocketImp::~NyxSocketImp() = default;

NyxSharedPtr<NyxSocketImp> NyxSocketImp::create() { return NyxSharedPtr<NyxSocketImp>(new NyxSocketImp_NSPR); }

void NyxSocketImp::initialize(int kind, NyxError& error)
{
    if (!failed(error))
        initialize(kind, 0, error);
}

// The -1 passed on is turned into a backlog of 128 by the NSPR listen.
void NyxSocketImp::listen(NyxError& error)
{
    if (!failed(error))
        listen(-1, error);
}

// Port 0 has the system choose a free port; localAddress tells which one after the bind.
void NyxSocketImp::bind(NyxSharedPtr<NyxString> host, NyxError& error)
{
    if (!failed(error))
        bind(host, 0, error);
}

NyxSocketImp_NSPR::NyxSocketImp_NSPR() = default;

// Takes over a descriptor that is already connected; the destructor closes it like one made by
// initialize.
NyxSocketImp_NSPR::NyxSocketImp_NSPR(PRFileDesc* accepted) : m_socket(accepted) {}

// The resolver goes first, so that no lookup is left running for an object being torn down.
// Shutdown must come before close, which clears m_socket; both do nothing to a descriptor that is
// absent.
NyxSocketImp_NSPR::~NyxSocketImp_NSPR()
{
    m_resolver.reset();
    shutdown();
    close();
}

void NyxSocketImp_NSPR::initialize(int kind, int nonBlocking, NyxError& error)
{
    if (failed(error))
        return;
    // Tested before close, so a wrong kind leaves the present descriptor in use.
    if (kind != TCP && kind != UDP) {
        error = NyxCommonErrors::FND_commonInvalidParameter;
        return;
    }
    // Initializing again replaces the socket: the old descriptor, its lookup and its connect state
    // are dropped first.
    close();
    m_socket = kind == TCP ? orvnet::socket::NewTCPSocket() : orvnet::socket::NewUDPSocket();
    if (!m_socket) {
        report("error allocating socket");
        error = NyxCommonErrors::FND_commonUnknownError;
        return;
    }
    // A socket that cannot be made non-blocking is not kept, since its calls could then block an
    // owner that expects them to return. The object is left without a descriptor, as before
    // initialize.
    if (nonBlocking && !setNonBlocking(m_socket)) {
        PR_Close(m_socket);
        m_socket = nullptr;
        error = NyxCommonErrors::FND_commonUnknownError;
        report("error setting socket to non-blocking");
    }
}

// For a non-blocking socket, no error on return means only that the attempt was started, and the
// time limit is not used. Bad arguments are still reported directly through the error, before
// anything starts.
void NyxSocketImp_NSPR::connect(NyxSharedPtr<NyxString> host, unsigned short port, unsigned int milliseconds,
                                NyxError& error)
{
    if (failed(error))
        return;
    if (nyx_net::utf8(host).empty()) {
        error = NyxCommonErrors::FND_netInvalidNetworkAddress;
        return;
    }
    if (!m_socket) {
        error = NyxCommonErrors::FND_netInvalidConnectionState;
        return;
    }
    PRNetAddr address;
    if (isNonBlocking(m_socket) && numericIPv4(host, port, address)) {
        // A numeric address needs no lookup: the connect starts now, and a failure reaches the
        // owner as the event a failed lookup or connect after one would give.
        NyxErrorEx outcome;
        continueConnect(address, 0, outcome);
        if (failed(outcome))
            postEvent(SE_Error, NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxErrorEx>(outcome)), 0);
        return;
    }
    if (isNonBlocking(m_socket)) {
        // The name is resolved without blocking the owner; the connect starts on the result.
        m_pendingPort = port;
        // The port and the flag are set before the lookup starts, because processEvent reads the
        // one and clears the other when the result arrives. The listener is likewise set before
        // resolve, so that no result can come without a receiver. Assigning a new resolver drops
        // one left from an earlier connect.
        m_resolving.store(true, std::memory_order_release);
        m_resolver.reset(new NyxDNSResolver);
        m_resolver->setListener(NyxWeakPtr<NyxEventListener>(this));
        m_resolver->resolve(NyxSharedPtr<NyxString const>(host));
        return;
    }
    createNetAddr(host, port, address, error);
    if (!failed(error))
        continueConnect(address, milliseconds, error);
}

void NyxSocketImp_NSPR::continueConnect(PRNetAddr& address, unsigned int milliseconds, NyxError& error)
{
    // Zero means no limit here, whereas select with zero returns at once.
    PRIntervalTime limit = milliseconds ? PR_MillisecondsToInterval(milliseconds) : PR_INTERVAL_NO_TIMEOUT;
    if (PR_Connect(m_socket, &address, limit) == PR_SUCCESS)
        return;
    // Not a failure: the error stays clear and the connect goes on in the background. Its end
    // shows as a writable or error edge, after which getConnectionSuccess gives the outcome.
    if (PR_GetError() == PR_IN_PROGRESS_ERROR) {
        m_connectInProgress = true;
        return;
    }
    // Both codes are saved before any further call, since NSPR keeps just the thread's latest
    // error and a later call may replace it.
    PRErrorCode nsprError = PR_GetError();
    PRInt32 osError = PR_GetOSError();
    getNyxErrorForNSPRError(error);
    // The detail fits only an error that is really a NyxErrorEx, such as the outcome objects of
    // connect and processEvent; a plain NyxError gets the mapped code alone. A refused connect
    // gives FND_netConnectionRefused with PR_CONNECT_REFUSED_ERROR and the system's ECONNREFUSED
    // beside it.
    if (auto* detailed = dynamic_cast<NyxErrorEx*>(&error)) {
        detailed->setNsprErrorCode(nsprError);
        detailed->setNativeErrorCode(osError);
    }
    report("connection failure");
}

void NyxSocketImp_NSPR::processEvent(NyxSharedPtr<NyxEvent> event)
{
    // Only the current lookup's result counts; a replaced resolver's late result is dropped.
    if (!m_resolver || event->eventSource().unsafeGet() != static_cast<NyxEventEmitter*>(m_resolver.get()))
        return;
    char const* code = event->eventCode();
    // Cleared before the socket thread is told, so that a socket added to it meanwhile is either
    // seen as resolved or is released by that call.
    m_resolving.store(false, std::memory_order_release);
    if (code == NyxDNSResolver::Success) {
        NyxErrorEx outcome;
        NyxSharedPtr<NyxString> host = event->eventData().dynamicCast<NyxString>();
        // The socket is tested again because time has passed since connect.
        if (!host || !m_socket) {
            outcome = NyxCommonErrors::FND_commonUnknownError;
        } else {
            // The looked-up text takes the same path as a host given to a blocking connect, with
            // the port kept by connect. A connect in progress leaves the outcome clear, so it goes
            // on to triggerCallback and not to SE_Error.
            PRNetAddr address;
            createNetAddr(host, m_pendingPort, address, outcome);
            if (!failed(outcome))
                continueConnect(address, 0, outcome);
            // The socket thread may poll the socket from now on.
            if (!failed(outcome))
                triggerCallback(Write, false);
        }
        if (failed(outcome))
            postEvent(SE_Error, NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxErrorEx>(outcome)), 0);
    } else if (code == NyxDNSResolver::Failure) {
        postEvent(SE_Error, event->eventData(), 0);
    }
    // The lookup is used up. With no resolver held, any further event from it fails the source
    // test at the top.
    m_resolver.reset();
}

void NyxSocketImp_NSPR::bind(NyxSharedPtr<NyxString> host, unsigned short port, NyxError& error)
{
    if (failed(error))
        return;
    PRNetAddr address;
    createNetAddr(host, port, address, error);
    if (failed(error))
        return;
    if (!m_socket || PR_Bind(m_socket, &address) != PR_SUCCESS) {
        getNyxErrorForNSPRError(error);
        report("bind failure");
    }
}

void NyxSocketImp_NSPR::shutdown()
{
    if (m_socket && PR_Shutdown(m_socket, PR_SHUTDOWN_BOTH) != PR_SUCCESS)
        report("error in PR_Shutdown");
}

// A lookup still running for an asynchronous connect is abandoned with the descriptor.
void NyxSocketImp_NSPR::close()
{
    // The flags describe the old descriptor and are cleared before it closes. A stale
    // m_writableSeen would make getConnectionSuccess report success for the next socket before its
    // connect had ended.
    m_resolving.store(false, std::memory_order_release);
    m_writableSeen.store(false, std::memory_order_release);
    m_connectInProgress = false;
    m_resolver.reset();
    if (!m_socket)
        return;
    if (PR_Close(m_socket) != PR_SUCCESS)
        report("error in PR_Close");
    // Forgotten even when PR_Close failed, so the descriptor is never closed twice, and a second
    // close() returns early.
    m_socket = nullptr;
}

// A limit of 0 only looks at the present state and returns at once. A timeout, a failed poll, an
// empty mask and a missing socket all give 0.
int NyxSocketImp_NSPR::select(unsigned int const& mask, unsigned int const& milliseconds)
{
    if (!mask || !m_socket)
        return 0;
    PRPollDesc entry = {m_socket, 0, 0};
    if (mask & Readable)
        entry.in_flags |= PR_POLL_READ;
    if (mask & Writable)
        entry.in_flags |= PR_POLL_WRITE;
    if (mask & Exceptional)
        entry.in_flags |= PR_POLL_EXCEPT;
    if (PR_Poll(&entry, 1, PR_MillisecondsToInterval(milliseconds)) <= 0)
        return 0;
    int ready = 0;
    if (entry.out_flags & PR_POLL_READ)
        ready |= Readable;
    if (entry.out_flags & PR_POLL_WRITE)
        ready |= Writable;
    // Poll reports errors and invalid descriptors whether or not they were asked for, so
    // Exceptional can be set in the answer without being in the mask.
    if (entry.out_flags & (PR_POLL_EXCEPT | PR_POLL_ERR | PR_POLL_NVAL))
        ready |= Exceptional;
    return ready;
}

// Nothing to read yet on a non-blocking socket gives count 0 and no error, while the end of a
// stream gives count 0 and FND_fileReadPastEndOfFile. For a stream and a size of 4096, receiving
// 1000 bytes passes more as false, and receiving all 4096 passes true.
void NyxSocketImp_NSPR::read(char* buffer, int size, int& count, NyxError& error)
{
    if (failed(error))
        return;
    count = 0;
    // A stream read that got less than it asked for has emptied the socket: data arriving later
    // comes with a new edge. The end of the stream and a full read may leave more, a datagram
    // leaves more when another waits.
    bool more = true;
    if (size > 0) {
        PRInt32 received = PR_Recv(m_socket, buffer, size, 0, PR_INTERVAL_NO_TIMEOUT);
        bool datagram = PR_GetDescType(m_socket) == PR_DESC_SOCKET_UDP;
        if (received > 0) {
            count = received;
            more = datagram ? datagramWaits(m_socket) : received == size;
        } else if (received == 0) {
            // A datagram may be empty; only a stream's zero read is the peer's end.
            if (datagram)
                more = datagramWaits(m_socket);
            else
                error = NyxCommonErrors::FND_fileReadPastEndOfFile;
        } else {
            more = false;
            if (PR_GetError() != PR_WOULD_BLOCK_ERROR) {
                getNyxErrorForNSPRError(error);
                report("socket read error");
            }
        }
    }
    triggerCallback(Read, more);
}

// The sender is filled in for datagrams only; on a stream, host and port keep the caller's values
// and the rules of read apply.
void NyxSocketImp_NSPR::readFrom(char* buffer, int size, int& count, NyxSharedPtr<NyxString>& host,
                                 unsigned short& port, NyxError& error)
{
    if (failed(error))
        return;
    count = 0;
    PRNetAddr sender;
    std::memset(&sender, 0, sizeof sender);
    PRInt32 received = PR_RecvFrom(m_socket, buffer, size, 0, &sender, PR_INTERVAL_NO_TIMEOUT);
    // Starts true for any successful receive, so the end of a stream is passed on as more, as in
    // read. The datagram and stream branches below refine it.
    bool more = received >= 0;
    if (received >= 0 && PR_GetDescType(m_socket) == PR_DESC_SOCKET_UDP) {
        // An empty datagram is a datagram: its sender is given like any other's.
        count = received;
        more = datagramWaits(m_socket);
        NyxSharedPtr<NyxIPAddress> address = addressFrom(sender);
        host = address->asString(0);
        port = address->port();
    } else if (received > 0) {
        count = received;
        more = received == size;
    } else if (received == 0) {
        error = NyxCommonErrors::FND_fileReadPastEndOfFile;
    } else if (PR_GetError() != PR_WOULD_BLOCK_ERROR) {
        getNyxErrorForNSPRError(error);
        report("socket readFrom error");
    }
    triggerCallback(Read, more);
}

// A full send buffer on a non-blocking socket is no error: count stays 0 and the caller sends the
// same bytes again later. After a partial send, count tells where to go on.
void NyxSocketImp_NSPR::write(char const* data, int size, int& count, NyxError& error)
{
    if (failed(error))
        return;
    count = 0;
    if (size > 0) {
        PRInt32 sent = PR_Send(m_socket, data, size, 0, PR_INTERVAL_NO_TIMEOUT);
        if (sent >= 0) {
            count = sent;
        } else if (PR_GetError() != PR_WOULD_BLOCK_ERROR) {
            getNyxErrorForNSPRError(error);
            report("socket write error");
        }
    }
    writeUsed(size, count);
}

// A short write filled the send buffer, and space freed later comes with a new edge. A whole write
// may have left room, which is reported again unless the owner does not want it.
void NyxSocketImp_NSPR::writeUsed(int size, int count)
{
    // With size 1000, a count of 600 always reaches the callback, with more false; a count of 1000
    // reaches it with more true, and only if write events are wanted. A zero-size write counts as
    // whole.
    if (count == size && !writeEventsWanted())
        return;
    triggerCallback(Write, count == size);
}

void NyxSocketImp_NSPR::sendFile(int file, long long offset, int size, int& count, NyxError& error)
{
    if (failed(error))
        return;
    count = 0;
    if (!m_socket) {
        error = NyxCommonErrors::FND_netInvalidConnectionState;
        return;
    }
    if (size > 0) {
        // sendfile advances this local copy and leaves the file's own position alone, so the
        // caller must add count to the offset for the next piece.
        off_t from = static_cast<off_t>(offset);
        ssize_t sent = ::sendfile(PR_FileDesc2NativeHandle(m_socket), file, &from, static_cast<size_t>(size));
        if (sent >= 0) {
            count = static_cast<int>(sent);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // sendfile bypasses NSPR, so its errno is put in as the thread's NSPR error for the
            // mapping to read. A peer that has gone (EPIPE or ECONNRESET) ends as
            // FND_netConnectionClosed, other failures as FND_commonUnknownError.
            PR_SetError(errno == EPIPE || errno == ECONNRESET ? PR_CONNECT_RESET_ERROR : PR_IO_ERROR, errno);
            getNyxErrorForNSPRError(error);
            report("socket sendfile error");
        }
    }
    writeUsed(size, count);
}

// A destination that cannot be converted returns before count is reset and before the callback
// runs, as nothing was sent.
void NyxSocketImp_NSPR::writeTo(char const* data, int size, int& count, NyxSharedPtr<NyxString> const& host,
                                unsigned short const& port, NyxError& error)
{
    if (failed(error))
        return;
    PRNetAddr destination;
    createNetAddr(host, port, destination, error);
    if (failed(error))
        return;
    count = 0;
    PRInt32 sent = PR_SendTo(m_socket, data, size, 0, &destination, PR_INTERVAL_NO_TIMEOUT);
    if (sent >= 0) {
        count = sent;
    } else if (PR_GetError() != PR_WOULD_BLOCK_ERROR) {
        getNyxErrorForNSPRError(error);
        report("socket write error");
    }
    // Unlike write, this does not go through writeUsed: a sent datagram is reported with more true
    // even when write events are not wanted.
    triggerCallback(Write, sent >= 0);
}

void NyxSocketImp_NSPR::listen(int backlog, NyxError& error)
{
    if (failed(error))
        return;
    if (!m_socket || PR_Listen(m_socket, backlog == -1 ? 128 : backlog) != PR_SUCCESS) {
        getNyxErrorForNSPRError(error);
        report("socket listen error");
    }
}

// Returns null when no connection was taken. The callback gets the listening socket with more true
// after a success, because one edge may stand for several waiting connections; callers go on until
// null.
NyxSharedPtr<NyxSocketImp> NyxSocketImp_NSPR::accept()
{
    NyxSharedPtr<NyxSocketImp> accepted;
    orvnet::socket::NetAddr peer;
    PRFileDesc* descriptor = m_socket ? orvnet::socket::Accept(m_socket, peer, -1) : nullptr;
    if (descriptor) {
        // The new descriptor is put in the listener's mode explicitly, so that connections taken
        // from a non-blocking listener can be watched too.
        if (isNonBlocking(m_socket))
            setNonBlocking(descriptor);
        accepted.reset(new NyxSocketImp_NSPR(descriptor));
    }
    triggerCallback(Accept, static_cast<bool>(accepted));
    return accepted;
}

// Gives out no handle: every call throws. Code here that needs the native descriptor takes it from
// NSPR with PR_FileDesc2NativeHandle.
int NyxSocketImp_NSPR::socketHandle() { throw NyxAbortException(); }

// Asked once the socket thread has reported the connecting socket ready, when the connect has
// ended: a clean writable edge says it succeeded, else its outcome is the socket's pending error,
// read without waiting.
int NyxSocketImp_NSPR::getConnectionSuccess()
{
    if (m_socket && m_writableSeen.load(std::memory_order_acquire))
        return 1;
    if (m_socket) {
        // Zero means that no error is pending. Reading SO_ERROR also clears it in the kernel, so a
        // failed connect shows its error here only once.
        int pending = 0;
        socklen_t size = sizeof pending;
        if (::getsockopt(PR_FileDesc2NativeHandle(m_socket), SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending == 0)
            return 1;
    }
    report("connect success failure");
    return 0;
}

NyxSharedPtr<NyxIPAddress> NyxSocketImp_NSPR::localAddress(NyxError& error)
{
    return queryAddress(&PR_GetSockName, "Error getting local address (PR_GetSockName)", error);
}

NyxSharedPtr<NyxIPAddress> NyxSocketImp_NSPR::remoteAddress(NyxError& error)
{
    return queryAddress(&PR_GetPeerName, "Error getting remote address (PR_GetPeerName)", error);
}

// Both address queries differ only in the NSPR function and the logged text. Asking for the peer
// of an unconnected socket fails with PR_NOT_CONNECTED_ERROR, which becomes
// FND_netConnectionClosed.
NyxSharedPtr<NyxIPAddress> NyxSocketImp_NSPR::queryAddress(PRStatus (*query)(PRFileDesc*, PRNetAddr*),
                                                           char const* reportText, NyxError& error)
{
    if (failed(error))
        return NyxSharedPtr<NyxIPAddress>();
    if (!m_socket) {
        error = NyxCommonErrors::FND_netInvalidConnectionState;
        return NyxSharedPtr<NyxIPAddress>();
    }
    PRNetAddr record;
    if (query(m_socket, &record) != PR_SUCCESS) {
        report(reportText);
        getNyxErrorForNSPRError(error);
        return NyxSharedPtr<NyxIPAddress>();
    }
    return addressFrom(record);
}

namespace {

using OptionValue = decltype(PRSocketOptionData::value);

// One socket option: the NSPR option, its member of the value union and the texts reported when
// setting or getting it fails (none: the failure is FND.0001, unreported).
template <class T>
struct Option {
    PRSockOption which;
    // A pointer to a union member ties each option to the one field NSPR uses for it, so T must be
    // that field's type.
    T OptionValue::*member;
    char const* setReport;
    char const* getReport;
};

// These three have no texts: their setters fail with the plain unknown error, and their getters
// call readOption directly, never getOption, which would log the missing text.
constexpr Option<PRBool> s_reuseAddr{PR_SockOpt_Reuseaddr, &OptionValue::reuse_addr, nullptr, nullptr};
constexpr Option<PRBool> s_reusePort{PR_SockOpt_Reuseport, &OptionValue::reuse_port, nullptr, nullptr};
constexpr Option<PRLinger> s_linger{PR_SockOpt_Linger, &OptionValue::linger, nullptr, nullptr};
constexpr Option<PRBool> s_noDelay{PR_SockOpt_NoDelay, &OptionValue::no_delay, "error setting TCP NoDelay",
                                   "error getting TCP NoDelay"};
constexpr Option<PRBool> s_keepAlive{PR_SockOpt_Keepalive, &OptionValue::keep_alive, "error setting KeepAlive",
                                     "error getting KeepAlive"};
constexpr Option<PRSize> s_sendBuffer{PR_SockOpt_SendBufferSize, &OptionValue::send_buffer_size,
                                      "error setting send buffer size", "error getting send buffer size"};
constexpr Option<PRSize> s_recvBuffer{PR_SockOpt_RecvBufferSize, &OptionValue::recv_buffer_size,
                                      "error setting receive buffer size", "error getting receive buffer size"};

// The value is written only on success, so a caller's starting value stands as the default when
// there is no socket or the query fails.
template <class T>
bool readOption(PRFileDesc* socket, Option<T> const& option, T& value)
{
    PRSocketOptionData data;
    data.option = option.which;
    if (!socket || PR_GetSocketOption(socket, &data) != PR_SUCCESS)
        return false;
    value = data.value.*option.member;
    return true;
}

template <class T>
void setOption(NyxSocketImp_NSPR const& socket, Option<T> const& option, T value, NyxError& error)
{
    PRSocketOptionData data;
    data.option = option.which;
    data.value.*option.member = value;
    if (socket.rawSocket() && PR_SetSocketOption(socket.rawSocket(), &data) == PR_SUCCESS)
        return;
    if (!option.setReport) {
        error = NyxCommonErrors::FND_commonUnknownError;
        return;
    }
    // Without a socket no NSPR call was made, and the thread's last error would belong to
    // something else. The code set here has no case in the mapping, so it ends as
    // FND_commonUnknownError.
    if (!socket.rawSocket())
        PR_SetError(PR_BAD_DESCRIPTOR_ERROR, 0);
    report(option.setReport);
    // The mapping leaves an error that is already set, and the callers with report texts do not
    // test for one, so it is cleared to let this failure through. On success an earlier error
    // stays as it was.
    error = NyxError();
    socket.getNyxErrorForNSPRError(error);
}

// 0 (of the value's type) on failure.
template <class T>
T getOption(NyxSocketImp_NSPR const& socket, Option<T> const& option, NyxError& error)
{
    T value{};
    if (readOption(socket.rawSocket(), option, value))
        return value;
    if (!socket.rawSocket())
        PR_SetError(PR_BAD_DESCRIPTOR_ERROR, 0);
    report(option.getReport);
    error = NyxError();
    socket.getNyxErrorForNSPRError(error);
    return T{};
}

}  // namespace

void NyxSocketImp_NSPR::setReuseAddr(int on, NyxError& error)
{
    if (!failed(error))
        setOption(*this, s_reuseAddr, on ? PR_TRUE : PR_FALSE, error);
}

void NyxSocketImp_NSPR::setReusePort(int on, NyxError& error)
{
    if (!failed(error))
        setOption(*this, s_reusePort, on ? PR_TRUE : PR_FALSE, error);
}

void NyxSocketImp_NSPR::setLinger(int on, unsigned int time, NyxError& error)
{
    if (!failed(error))
        setOption(*this, s_linger, PRLinger{on ? PR_TRUE : PR_FALSE, time}, error);
}

void NyxSocketImp_NSPR::setRecvBufferSize(unsigned int size, NyxError& error)
{
    // The type is named because unsigned int and the option's PRSize would otherwise give two
    // different deductions for T.
    setOption<PRSize>(*this, s_recvBuffer, size, error);
}
unsigned int NyxSocketImp_NSPR::recvBufferSize(NyxError& error) { return getOption(*this, s_recvBuffer, error); }
void NyxSocketImp_NSPR::setSendBufferSize(unsigned int size, NyxError& error)
{
    setOption<PRSize>(*this, s_sendBuffer, size, error);
}
unsigned int NyxSocketImp_NSPR::sendBufferSize(NyxError& error) { return getOption(*this, s_sendBuffer, error); }
void NyxSocketImp_NSPR::setNoDelay(int on, NyxError& error)
{
    setOption(*this, s_noDelay, on ? PR_TRUE : PR_FALSE, error);
}
int NyxSocketImp_NSPR::noDelay(NyxError& error) { return getOption(*this, s_noDelay, error) ? 1 : 0; }
void NyxSocketImp_NSPR::setKeepAlive(int on, NyxError& error)
{
    setOption(*this, s_keepAlive, on ? PR_TRUE : PR_FALSE, error);
}
int NyxSocketImp_NSPR::keepAlive(NyxError& error) { return getOption(*this, s_keepAlive, error) ? 1 : 0; }

// An option that is off and one that cannot be read both give 0; there is no error to tell them
// apart. The same holds for reusePort.
int NyxSocketImp_NSPR::reuseAddr() const
{
    PRBool on = PR_FALSE;
    return readOption(m_socket, s_reuseAddr, on) && on ? 1 : 0;
}

int NyxSocketImp_NSPR::reusePort() const
{
    PRBool on = PR_FALSE;
    return readOption(m_socket, s_reusePort, on) && on ? 1 : 0;
}

// Linux has no exclusive-use option for local addresses: the setter and getter report it as
// unsupported once there is a descriptor.
int NyxSocketImp_NSPR::exclusiveAddrUse(NyxError& error) const
{
    // Without a descriptor the getter answers 0 and leaves the error alone, whereas the setter
    // fails with an invalid connection state.
    if (!m_socket)
        return 0;
    report("error getting ExclusiveAddrUse");
    error = NyxCommonErrors::FND_commonNotSupported;
    return 0;
}

void NyxSocketImp_NSPR::setExclusiveAddrUse(int, NyxError& error)
{
    report("error setting ExclusiveAddrUse");
    error = m_socket ? NyxCommonErrors::FND_commonNotSupported : NyxCommonErrors::FND_netInvalidConnectionState;
}

// The time is written whenever the option can be read, even with lingering off; if it cannot be
// read, the caller's value is left unchanged.
int NyxSocketImp_NSPR::linger(unsigned int& time) const
{
    PRLinger value{};
    if (!readOption(m_socket, s_linger, value))
        return 0;
    time = value.linger;
    return value.polarity ? 1 : 0;
}

void NyxSocketImp_NSPR::registerCallback(UseCallback callback, void* data)
{
    // Function and data change together under the lock and are copied together in triggerCallback,
    // so a callback is never run with the data of another. A null callback stops the reports.
    std::lock_guard lock(m_callbackMutex);
    m_callback = callback;
    m_callbackData = data;
}

// Called outside the callback lock: the callback takes the socket thread's lock, which is held
// while that thread changes the callback.
void NyxSocketImp_NSPR::triggerCallback(callType use, bool more)
{
    UseCallback callback;
    void* data;
    {
        std::lock_guard lock(m_callbackMutex);
        callback = m_callback;
        data = m_callbackData;
    }
    if (callback)
        callback(data, m_socket, use, more);
}

// Keeps the first error: one that is already set is not replaced. It reads the thread's latest
// NSPR error, so call it after the failing call, before another NSPR call can change that error.
void NyxSocketImp_NSPR::getNyxErrorForNSPRError(NyxError& error) const
{
    if (failed(error))
        return;
    switch (PR_GetError()) {
    case PR_IO_TIMEOUT_ERROR:
    case PR_CONNECT_TIMEOUT_ERROR:
        error = NyxCommonErrors::FND_netConnectionTimeout;
        break;
    case PR_ADDRESS_NOT_AVAILABLE_ERROR:
    case PR_ADDRESS_NOT_SUPPORTED_ERROR:
    case PR_BAD_ADDRESS_ERROR:
    // Several NSPR codes share one Nyx error, so the exact cause is lost here; only
    // continueConnect keeps the original codes as well.
    case PR_SOCKET_ADDRESS_IS_BOUND_ERROR:
        error = NyxCommonErrors::FND_netInvalidNetworkAddress;
        break;
    case PR_ADDRESS_IN_USE_ERROR:
        error = NyxCommonErrors::FND_netAddressInUse;
        break;
    case PR_CONNECT_REFUSED_ERROR:
        error = NyxCommonErrors::FND_netConnectionRefused;
        break;
    case PR_NETWORK_UNREACHABLE_ERROR:
        error = NyxCommonErrors::FND_netNetworkInterfaceFailure;
        break;
    case PR_NOT_CONNECTED_ERROR:
    case PR_CONNECT_RESET_ERROR:
    case PR_CONNECT_ABORTED_ERROR:
        error = NyxCommonErrors::FND_netConnectionClosed;
        break;
    case PR_OPERATION_NOT_SUPPORTED_ERROR:
        error = NyxCommonErrors::FND_commonNotSupported;
        break;
    default:
        report("unhandled NSPR network error");
        error = NyxCommonErrors::FND_commonUnknownError;
    }
}
