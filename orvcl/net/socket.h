#pragma once

#include <prerror.h>
#include <prio.h>
#include <prnetdb.h>

#include <cstdint>

// The media side's thin synchronous socket layer over NSPR: results are NSPR's own, time-outs
// are milliseconds, and IPv4 addresses travel in host byte order in NetAddr.
namespace orvnet::socket {

struct NetAddr {
    std::uint32_t ip = 0;   // host byte order
    std::uint16_t port = 0; // host byte order
};

using _FileDesc = PRFileDesc;
using PollDesc = PRPollDesc;
using HostEnt = PRHostEnt;
using ShutdownHow = PRShutdownHow;

// A time limit in milliseconds; all bits set means none. The calls below take it as an int, where
// the no-limit value reads as -1.
using IntervalTime = std::uint32_t;
inline constexpr IntervalTime INTERVAL_NO_TIMEOUT = 0xffffffffu;

inline constexpr PRStatus NET_SUCCESS = PR_SUCCESS;
inline constexpr PRStatus NET_ERROR = PR_FAILURE;
inline constexpr std::uint32_t NET_ADDR_ANY = 0;

// Readiness flags of PollDesc.
inline constexpr std::uint16_t NET_POLL_READ = PR_POLL_READ;
inline constexpr std::uint16_t NET_POLL_WRITE = PR_POLL_WRITE;
inline constexpr std::uint16_t NET_POLL_EXCEPT = PR_POLL_EXCEPT;
inline constexpr std::uint16_t NET_POLL_ERR = PR_POLL_ERR;
inline constexpr std::uint16_t NET_POLL_NVAL = PR_POLL_NVAL;
inline constexpr std::uint16_t NET_POLL_HUP = PR_POLL_HUP;

// The error codes that GetError gives.
inline constexpr PRErrorCode CONNECT_IN_PROGRESS_ERROR = PR_IN_PROGRESS_ERROR;
inline constexpr PRErrorCode IO_TIMEOUT_ERROR = PR_IO_TIMEOUT_ERROR;
inline constexpr PRErrorCode WOULD_BLOCK_ERROR = PR_WOULD_BLOCK_ERROR;
inline constexpr PRErrorCode CONNECT_RESET_ERROR = PR_CONNECT_RESET_ERROR;
inline constexpr PRErrorCode CONNECT_ABORTED_ERROR = PR_CONNECT_ABORTED_ERROR;
inline constexpr PRErrorCode NOT_CONNECTED_ERROR = PR_NOT_CONNECTED_ERROR;
inline constexpr PRErrorCode BAD_ADDRESS_ERROR = PR_BAD_ADDRESS_ERROR;
inline constexpr PRErrorCode ADDRESS_NOT_SUPPORTED_ERROR = PR_ADDRESS_NOT_SUPPORTED_ERROR;
inline constexpr PRErrorCode ADDRESS_NOT_AVAILABLE_ERROR = PR_ADDRESS_NOT_AVAILABLE_ERROR;
inline constexpr PRErrorCode SOCKET_ADDRESS_IS_BOUND_ERROR = PR_SOCKET_ADDRESS_IS_BOUND_ERROR;
inline constexpr PRErrorCode CONNECT_TIMEOUT_ERROR = PR_CONNECT_TIMEOUT_ERROR;
inline constexpr PRErrorCode CONNECT_REFUSED_ERROR = PR_CONNECT_REFUSED_ERROR;
inline constexpr PRErrorCode NETWORK_UNREACHABLE_ERROR = PR_NETWORK_UNREACHABLE_ERROR;
inline constexpr PRErrorCode ADDRESS_IN_USE_ERROR = PR_ADDRESS_IN_USE_ERROR;
inline constexpr PRErrorCode IO_ERROR = PR_IO_ERROR;
inline constexpr PRErrorCode PENDING_INTERRUPT_ERROR = PR_PENDING_INTERRUPT_ERROR;

// Conversions to and from NSPR's address (IPv4 only).
void CreateSockAddr(const NetAddr& from, PRNetAddr& to);
void CreateNetAddr(const PRNetAddr& from, NetAddr& to);

PRErrorCode GetError();

// IPv4 sockets, close-on-exec from their creation, as every socket made here is.
_FileDesc* NewUDPSocket();
_FileDesc* NewTCPSocket();
PRStatus Close(_FileDesc* fd);
PRStatus Connect(_FileDesc* fd, const NetAddr& address, int timeout_ms);
PRStatus Bind(_FileDesc* fd, const NetAddr& address);
PRStatus Listen(_FileDesc* fd, int backlog);
// The peer's address is filled only on success. A listener in NSPR's blocking mode waits up to the
// time limit (IO_TIMEOUT_ERROR), a non-blocking one fails at once (WOULD_BLOCK_ERROR).
_FileDesc* Accept(_FileDesc* fd, NetAddr& peer, int timeout_ms);
PRStatus Shutdown(_FileDesc* fd, ShutdownHow how);
PRInt32 Recv(_FileDesc* fd, void* buffer, PRInt32 length, PRIntn flags, int timeout_ms);
PRInt32 Send(_FileDesc* fd, const void* buffer, PRInt32 length, PRIntn flags, int timeout_ms);
// The sender's address is filled only when the count is 0 or more.
PRInt32 RecvFrom(_FileDesc* fd, void* buffer, PRInt32 length, PRIntn flags, NetAddr& sender, int timeout_ms);
PRInt32 SendTo(_FileDesc* fd, const void* buffer, PRInt32 length, PRIntn flags, const NetAddr& to,
               int timeout_ms);
// The address is filled only on success.
PRStatus GetPeerName(_FileDesc* fd, NetAddr& address);
PRStatus GetSockName(_FileDesc* fd, NetAddr& address);
PRInt32 Poll(PollDesc* descriptors, PRIntn count, int timeout_ms);
// NSPR's blocking name lookup (IPv4).
PRStatus GetHostByName(const char* name, char* buffer, PRIntn size, HostEnt& entry);
// Parses a dotted text; the address is converted whatever the status.
PRStatus StringToNetAddr(const char* text, NetAddr& address);
PRStatus NetAddrToString(const NetAddr& address, char* buffer, PRUint32 size);

std::uint16_t Ntohs(std::uint16_t value);
std::uint32_t Ntohl(std::uint32_t value);
std::uint64_t Ntohll(std::uint64_t value);
std::uint16_t Htons(std::uint16_t value);
std::uint32_t Htonl(std::uint32_t value);
std::uint64_t Htonll(std::uint64_t value);

// The system's descriptor under fd (a socket or a pollable event), for waiting on it with epoll.
int NativeHandle(_FileDesc* fd);

_FileDesc* NewPollableEvent();
PRStatus DestroyPollableEvent(_FileDesc* event);
PRStatus SetPollableEvent(_FileDesc* event);
PRStatus WaitForPollableEvent(_FileDesc* event);

PRStatus SetReuseAddr(_FileDesc* fd, int value);
PRStatus GetReuseAddr(_FileDesc* fd, int& value);
PRStatus SetRecvBufferSize(_FileDesc* fd, unsigned size);
PRStatus GetRecvBufferSize(_FileDesc* fd, unsigned& size);
PRStatus SetSendBufferSize(_FileDesc* fd, unsigned size);
PRStatus GetSendBufferSize(_FileDesc* fd, unsigned& size);
// The get forms of the two flags yield 1 only when the option reads exactly 1, else 0.
PRStatus SetNoDelay(_FileDesc* fd, int flag);
PRStatus GetNoDelay(_FileDesc* fd, int& flag);
PRStatus SetKeepAlive(_FileDesc* fd, int flag);
PRStatus GetKeepAlive(_FileDesc* fd, int& flag);
PRStatus SetNonBlocking(_FileDesc* fd, int flag);
PRStatus GetNonBlocking(_FileDesc* fd, int& flag);

} // namespace orvnet::socket
