#include "orvcl/net/socket.h"

#include <prerror.h>
#include <private/pprio.h>
#include <prinit.h>
#include <prinrval.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace orvnet::socket {
namespace {

// NSPR initializes itself on first use, which is not safe when two threads make that first use
// at once (two DNS lookups starting together): it is done here, while the library loads.
const bool s_nsprInitialized = (PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0), true);

PRIntervalTime interval(int timeout_ms)
{
    if (timeout_ms < 0)
        return PR_INTERVAL_NO_TIMEOUT;
    return PR_MillisecondsToInterval(static_cast<PRUint32>(timeout_ms));
}

PRStatus set_option(_FileDesc* fd, PRSocketOptionData option)
{
    return PR_SetSocketOption(fd, &option);
}

PRStatus get_option(_FileDesc* fd, PRSocketOptionData& option)
{
    return PR_GetSocketOption(fd, &option);
}

PRStatus set_flag(_FileDesc* fd, PRSockOption which, int flag)
{
    PRSocketOptionData option{};
    option.option = which;
    switch (which) {
    case PR_SockOpt_NoDelay:
        option.value.no_delay = flag ? PR_TRUE : PR_FALSE;
        break;
    case PR_SockOpt_Keepalive:
        option.value.keep_alive = flag ? PR_TRUE : PR_FALSE;
        break;
    case PR_SockOpt_Reuseaddr:
        option.value.reuse_addr = flag ? PR_TRUE : PR_FALSE;
        break;
    default:
        option.value.non_blocking = flag ? PR_TRUE : PR_FALSE;
        break;
    }
    return set_option(fd, option);
}

// Reads a flag option; with exactly_one the result is 1 only when the option reads exactly 1.
PRStatus get_flag(_FileDesc* fd, PRSockOption which, int& flag, bool exactly_one)
{
    PRSocketOptionData option{};
    option.option = which;
    const PRStatus status = get_option(fd, option);
    PRBool value = PR_FALSE;
    switch (which) {
    case PR_SockOpt_NoDelay:
        value = option.value.no_delay;
        break;
    case PR_SockOpt_Keepalive:
        value = option.value.keep_alive;
        break;
    case PR_SockOpt_Reuseaddr:
        value = option.value.reuse_addr;
        break;
    default:
        value = option.value.non_blocking;
        break;
    }
    flag = exactly_one ? (value == 1 ? 1 : 0) : value;
    return status;
}

PRStatus set_size(_FileDesc* fd, PRSockOption which, unsigned size)
{
    PRSocketOptionData option{};
    option.option = which;
    if (which == PR_SockOpt_RecvBufferSize)
        option.value.recv_buffer_size = size;
    else
        option.value.send_buffer_size = size;
    return set_option(fd, option);
}

PRStatus get_size(_FileDesc* fd, PRSockOption which, unsigned& size)
{
    PRSocketOptionData option{};
    option.option = which;
    const PRStatus status = get_option(fd, option);
    if (status == PR_SUCCESS)
        size = static_cast<unsigned>(which == PR_SockOpt_RecvBufferSize ? option.value.recv_buffer_size
                                                                        : option.value.send_buffer_size);
    return status;
}

// NSPR's error for a failed socket or accept4 call, with the system's error beside it.
void set_system_error(int error)
{
    PRErrorCode code = PR_UNKNOWN_ERROR;
    switch (error) {
    case EAGAIN:
        code = PR_WOULD_BLOCK_ERROR;
        break;
    case EMFILE:
        code = PR_PROC_DESC_TABLE_FULL_ERROR;
        break;
    case ENFILE:
        code = PR_SYS_DESC_TABLE_FULL_ERROR;
        break;
    case ENOBUFS:
    case ENOMEM:
        code = PR_INSUFFICIENT_RESOURCES_ERROR;
        break;
    case EBADF:
        code = PR_BAD_DESCRIPTOR_ERROR;
        break;
    case ENOTSOCK:
        code = PR_NOT_SOCKET_ERROR;
        break;
    case EINVAL:
    case EOPNOTSUPP:
        code = PR_INVALID_ARGUMENT_ERROR;
        break;
    case ECONNABORTED:
        code = PR_CONNECT_ABORTED_ERROR;
        break;
    case EACCES:
    case EPERM:
        code = PR_NO_ACCESS_RIGHTS_ERROR;
        break;
    }
    PR_SetError(code, error);
}

// Every socket is close-on-exec from the call that makes it, so that no program the process starts
// inherits a connection, and non-blocking, as NSPR keeps the sockets it works on (it emulates its
// blocking mode, the default, by waiting itself).
_FileDesc* imported(int native, PRFileDesc* (*import)(PROsfd))
{
    if (native < 0) {
        set_system_error(errno);
        return nullptr;
    }
    _FileDesc* fd = import(native);
    if (!fd)
        ::close(native);
    return fd;
}

_FileDesc* new_socket(int type, PRFileDesc* (*import)(PROsfd))
{
    return imported(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), import);
}

// A listener in NSPR's blocking mode waits up to the limit for a connection to accept.
bool wait_for_connection(_FileDesc* listener, int timeout_ms)
{
    int non_blocking = 0;
    if (GetNonBlocking(listener, non_blocking) != PR_SUCCESS || non_blocking) {
        PR_SetError(PR_WOULD_BLOCK_ERROR, EAGAIN);
        return false;
    }
    PRPollDesc wanted{listener, PR_POLL_READ, 0};
    const PRInt32 ready = PR_Poll(&wanted, 1, interval(timeout_ms));
    if (ready == 0)
        PR_SetError(PR_IO_TIMEOUT_ERROR, 0);
    return ready > 0;
}

template <class Query>
PRStatus query_address(_FileDesc* fd, NetAddr& address, Query query)
{
    PRNetAddr native{};
    const PRStatus status = query(fd, &native);
    if (status == PR_SUCCESS)
        CreateNetAddr(native, address);
    return status;
}

} // namespace

void CreateSockAddr(const NetAddr& from, PRNetAddr& to)
{
    std::memset(&to, 0, sizeof to);
    to.inet.family = PR_AF_INET;
    to.inet.ip = PR_htonl(from.ip);
    to.inet.port = PR_htons(from.port);
}

void CreateNetAddr(const PRNetAddr& from, NetAddr& to)
{
    to = NetAddr{};
    to.ip = PR_ntohl(from.inet.ip);
    to.port = PR_ntohs(from.inet.port);
}

PRErrorCode GetError()
{
    return PR_GetError();
}

_FileDesc* NewUDPSocket()
{
    return new_socket(SOCK_DGRAM, &PR_ImportUDPSocket);
}

_FileDesc* NewTCPSocket()
{
    return new_socket(SOCK_STREAM, &PR_ImportTCPSocket);
}

PRStatus Close(_FileDesc* fd)
{
    return PR_Close(fd);
}

PRStatus Connect(_FileDesc* fd, const NetAddr& address, int timeout_ms)
{
    PRNetAddr native;
    CreateSockAddr(address, native);
    return PR_Connect(fd, &native, interval(timeout_ms));
}

PRStatus Bind(_FileDesc* fd, const NetAddr& address)
{
    PRNetAddr native;
    CreateSockAddr(address, native);
    return PR_Bind(fd, &native);
}

PRStatus Listen(_FileDesc* fd, int backlog)
{
    return PR_Listen(fd, backlog);
}

// Accepted with the system's accept4, which makes the socket close-on-exec as it makes it (NSPR's
// accept cannot).
_FileDesc* Accept(_FileDesc* fd, NetAddr& peer, int timeout_ms)
{
    if (!fd) {
        PR_SetError(PR_BAD_DESCRIPTOR_ERROR, EBADF);
        return nullptr;
    }
    for (;;) {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        const int native = ::accept4(static_cast<int>(PR_FileDesc2NativeHandle(fd)),
                                     reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (native >= 0) {
            _FileDesc* accepted = imported(native, &PR_ImportTCPSocket);
            if (accepted && address.sin_family == AF_INET)
                peer = NetAddr{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
            return accepted;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            set_system_error(errno);
            return nullptr;
        }
        if (!wait_for_connection(fd, timeout_ms))
            return nullptr;
    }
}

PRStatus Shutdown(_FileDesc* fd, ShutdownHow how)
{
    return PR_Shutdown(fd, how);
}

PRInt32 Recv(_FileDesc* fd, void* buffer, PRInt32 length, PRIntn flags, int timeout_ms)
{
    return PR_Recv(fd, buffer, length, flags, interval(timeout_ms));
}

PRInt32 Send(_FileDesc* fd, const void* buffer, PRInt32 length, PRIntn flags, int timeout_ms)
{
    return PR_Send(fd, buffer, length, flags, interval(timeout_ms));
}

PRInt32 RecvFrom(_FileDesc* fd, void* buffer, PRInt32 length, PRIntn flags, NetAddr& sender, int timeout_ms)
{
    PRNetAddr native{};
    const PRInt32 count = PR_RecvFrom(fd, buffer, length, flags, &native, interval(timeout_ms));
    if (count >= 0)
        CreateNetAddr(native, sender);
    return count;
}

PRInt32 SendTo(_FileDesc* fd, const void* buffer, PRInt32 length, PRIntn flags, const NetAddr& to, int timeout_ms)
{
    PRNetAddr native;
    CreateSockAddr(to, native);
    return PR_SendTo(fd, buffer, length, flags, &native, interval(timeout_ms));
}

PRStatus GetPeerName(_FileDesc* fd, NetAddr& address)
{
    return query_address(fd, address, PR_GetPeerName);
}

PRStatus GetSockName(_FileDesc* fd, NetAddr& address)
{
    return query_address(fd, address, PR_GetSockName);
}

PRInt32 Poll(PollDesc* descriptors, PRIntn count, int timeout_ms)
{
    return PR_Poll(descriptors, count, interval(timeout_ms));
}

PRStatus GetHostByName(const char* name, char* buffer, PRIntn size, HostEnt& entry)
{
    // The C library's host lookup shares its buffers between threads: one lookup at a time.
    static std::mutex lookups;
    std::lock_guard guard(lookups);
    return PR_GetHostByName(name, buffer, size, &entry);
}

PRStatus StringToNetAddr(const char* text, NetAddr& address)
{
    PRNetAddr native{};
    const PRStatus status = PR_StringToNetAddr(text, &native);
    CreateNetAddr(native, address);
    return status;
}

PRStatus NetAddrToString(const NetAddr& address, char* buffer, PRUint32 size)
{
    PRNetAddr native;
    CreateSockAddr(address, native);
    return PR_NetAddrToString(&native, buffer, size);
}

std::uint16_t Ntohs(std::uint16_t value) { return PR_ntohs(value); }
std::uint32_t Ntohl(std::uint32_t value) { return PR_ntohl(value); }
std::uint64_t Ntohll(std::uint64_t value) { return PR_ntohll(value); }
std::uint16_t Htons(std::uint16_t value) { return PR_htons(value); }
std::uint32_t Htonl(std::uint32_t value) { return PR_htonl(value); }
std::uint64_t Htonll(std::uint64_t value) { return PR_htonll(value); }

int NativeHandle(_FileDesc* fd)
{
    return static_cast<int>(PR_FileDesc2NativeHandle(fd));
}

_FileDesc* NewPollableEvent()
{
    return PR_NewPollableEvent();
}

PRStatus DestroyPollableEvent(_FileDesc* event)
{
    return PR_DestroyPollableEvent(event);
}

PRStatus SetPollableEvent(_FileDesc* event)
{
    return PR_SetPollableEvent(event);
}

PRStatus WaitForPollableEvent(_FileDesc* event)
{
    return PR_WaitForPollableEvent(event);
}

PRStatus SetReuseAddr(_FileDesc* fd, int value)
{
    return set_flag(fd, PR_SockOpt_Reuseaddr, value);
}

PRStatus GetReuseAddr(_FileDesc* fd, int& value)
{
    return get_flag(fd, PR_SockOpt_Reuseaddr, value, false);
}

PRStatus SetRecvBufferSize(_FileDesc* fd, unsigned size)
{
    return set_size(fd, PR_SockOpt_RecvBufferSize, size);
}

PRStatus GetRecvBufferSize(_FileDesc* fd, unsigned& size)
{
    return get_size(fd, PR_SockOpt_RecvBufferSize, size);
}

PRStatus SetSendBufferSize(_FileDesc* fd, unsigned size)
{
    return set_size(fd, PR_SockOpt_SendBufferSize, size);
}

PRStatus GetSendBufferSize(_FileDesc* fd, unsigned& size)
{
    return get_size(fd, PR_SockOpt_SendBufferSize, size);
}

PRStatus SetNoDelay(_FileDesc* fd, int flag)
{
    return set_flag(fd, PR_SockOpt_NoDelay, flag);
}

PRStatus GetNoDelay(_FileDesc* fd, int& flag)
{
    return get_flag(fd, PR_SockOpt_NoDelay, flag, true);
}

PRStatus SetKeepAlive(_FileDesc* fd, int flag)
{
    return set_flag(fd, PR_SockOpt_Keepalive, flag);
}

PRStatus GetKeepAlive(_FileDesc* fd, int& flag)
{
    return get_flag(fd, PR_SockOpt_Keepalive, flag, true);
}

PRStatus SetNonBlocking(_FileDesc* fd, int flag)
{
    return set_flag(fd, PR_SockOpt_Nonblocking, flag);
}

PRStatus GetNonBlocking(_FileDesc* fd, int& flag)
{
    return get_flag(fd, PR_SockOpt_Nonblocking, flag, false);
}

} // namespace orvnet::socket
