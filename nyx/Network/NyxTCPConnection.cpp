/*
 * Drives one stream socket through the states Closed, Bound, Connecting, Connected and Listening;
 * connect, listen, accept, read and write check the state before they use the socket. An
 * asynchronous connect hands the socket to watchSocket and returns in Connecting, and processEvent
 * later turns the socket's events into Connected or, through failConnect, back into Closed. Lost
 * connections and errors in reads and writes reach the caller as -1 and the listener as a posted
 * event. shutdown is the common way back to Closed, from where connect or bind can start again.
 */
#include "nyx/Network/NyxTCPConnection.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "nyx/Errors/NyxErrorEx.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxSocketImp.h"

using nyx_net::failed;

// Event codes are compared by address, not by text, so the timer must be given this very pointer
// for processEvent to recognise it.
char const* const NyxTCPConnection::ConnectTimeoutEvent = "NyxTCPConnection::ConnectTimeoutEvent";

NyxTCPConnection::NyxTCPConnection() = default;

NyxTCPConnection::~NyxTCPConnection() { shutdown(); }

// The port is read as atoi reads it (leading blanks and a sign, digits up to the first other
// character, none giving 0), but a number outside 0 to 65535 is refused rather than cut to 16
// bits, which would name another port.
void NyxTCPConnection::parseConnectionString(NyxSharedPtr<NyxString const> connectionString,
                                             NyxSharedPtr<NyxString>& host, unsigned short& port, NyxError& error)
{
    if (failed(error))
        return;
    std::string text = nyx_net::utf8(connectionString);
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        error = NyxCommonErrors::FND_netInvalidConnectionString;
        return;
    }
    // The scan needs no length check, because the terminating null of c_str() is neither a blank
    // nor a digit and stops both loops.
    char const* digits = text.c_str() + colon + 1;
    while (std::isspace(static_cast<unsigned char>(*digits)))
        ++digits;
    bool negative = *digits == '-';
    if (*digits == '-' || *digits == '+')
        ++digits;
    long value = 0;
    // The loop ends as soon as the value passes 65535, so it never exceeds 655359 and cannot
    // overflow a long, however many digits follow. "70000" goes 7, 70, 700, 7000, 70000 and is
    // then refused below.
    for (; std::isdigit(static_cast<unsigned char>(*digits)) && value <= 65535; ++digits)
        value = value * 10 + (*digits - '0');
    // A minus sign is refused only before a nonzero number: "-1" fails, while "-0" gives port 0.
    if (value > 65535 || (negative && value != 0)) {
        error = NyxCommonErrors::FND_netInvalidConnectionString;
        return;
    }
    host = NyxString::make(text.substr(0, colon).c_str());
    port = static_cast<unsigned short>(value);
}

NyxSharedPtr<NyxString> NyxTCPConnection::createConnectionString(NyxSharedPtr<NyxString const> host,
                                                                 unsigned short port)
{
    std::string const text = nyx_net::utf8(host) + ':' + std::to_string(port);
    return NyxString::make(text.data(), static_cast<unsigned int>(text.size()));
}

void NyxTCPConnection::connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous,
                               unsigned int milliseconds, NyxError& error)
{
    if (failed(error))
        return;
    if (m_state != Closed && m_state != Bound) {
        error = NyxCommonErrors::FND_netInvalidConnectionState;
        return;
    }
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    parseDestination(connectionString, host, port, error);
    if (failed(error))
        return;
    // A bound socket is reused because a new one would lose the local address that bind gave it.
    if (m_state == Closed || !m_socket)
        createSocket(NyxSocketImp::TCP, asynchronous, error);
    else
        applyStoredOptions(error);
    if (failed(error))
        return;
    m_socket->connect(host, port, milliseconds, error);
    if (failed(error))
        return;
    m_asynchronous = asynchronous ? 1 : 0;
    if (!m_asynchronous) {
        setState(Connected);
        return;
    }
    // The state changes before the socket is watched, since processEvent drops socket events that
    // find the connection still Closed or Bound.
    setState(Connecting);
    watchSocket();
    // Zero milliseconds means no timer, so an asynchronous connect then waits until the socket
    // itself reports an outcome.
    if (milliseconds)
        startConnectTimer(milliseconds);
}

void NyxTCPConnection::bind(NyxSharedPtr<NyxString const> connectionString, int asynchronous, NyxError& error)
{
    if (failed(error))
        return;
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    // Parsing comes before the shutdown, so a malformed string leaves the present connection as it
    // was.
    parseLocal(connectionString, host, port, error);
    if (failed(error))
        return;
    // A socket that the socket thread still watches is taken from it before it is replaced.
    shutdown();
    createSocket(NyxSocketImp::TCP, asynchronous, error);
    if (!failed(error))
        m_socket->bind(host, port, error);
    if (failed(error))
        return;
    m_asynchronous = asynchronous ? 1 : 0;
    setState(Bound);
}

void NyxTCPConnection::listen(NyxError& error)
{
    if (failed(error))
        return;
    if (m_state != Bound) {
        error = NyxCommonErrors::FND_netInvalidConnectionState;
        return;
    }
    m_socket->listen(error);
    if (failed(error))
        return;
    setState(Listening);
    if (m_asynchronous)
        watchSocket();
}

NyxSharedPtr<NyxNetworkConnection> NyxTCPConnection::accept(NyxError& error)
{
    if (failed(error))
        return NyxSharedPtr<NyxNetworkConnection>();
    if (m_state != Listening) {
        error = NyxCommonErrors::FND_netInvalidConnectionState;
        return NyxSharedPtr<NyxNetworkConnection>();
    }
    NyxSharedPtr<NyxSocketImp> socket = m_socket->accept();
    // A null socket gives a null connection without setting the error, so callers must test the
    // result as well as the error.
    if (!socket)
        return NyxSharedPtr<NyxNetworkConnection>();
    NyxSharedPtr<NyxTCPConnection> accepted = createNetworkConnection();
    accepted->setUnderlyingSocket(socket);
    // The new connection starts out Closed, and must be Connected before it is watched or its
    // first events would be dropped.
    accepted->setState(Connected);
    accepted->m_asynchronous = m_asynchronous;
    if (m_asynchronous)
        accepted->watchSocket();
    else
        socket->setListener(NyxWeakPtr<NyxEventListener>(accepted.get()));
    return accepted;
}

NyxSharedPtr<NyxNetworkConnection> NyxTCPConnection::accept(unsigned int milliseconds, NyxError& error)
{
    if (failed(error) || !m_socket)
        return NyxSharedPtr<NyxNetworkConnection>();
    int ready = m_socket->select(NyxSocketImp::Readable | NyxSocketImp::Exceptional, milliseconds);
    // A timeout and a purely exceptional condition look the same to the caller: a null connection
    // and an unchanged error.
    return ready & NyxSocketImp::Readable ? accept(error) : NyxSharedPtr<NyxNetworkConnection>();
}

int NyxTCPConnection::read(char* buffer, int length)
{
    // Once the peer's end has been read, later reads stop here, which keeps the DisconnectEvent
    // below from being posted again on each call.
    if (m_state != Connected || m_readEnded)
        return -1;
    int count = 0;
    NyxError error;
    m_socket->read(buffer, length, count, error);
    if (error == NyxCommonErrors::FND_fileReadPastEndOfFile) {
        // The peer has only stopped sending: it may still read, so the connection stays open for
        // an answer until its owner shuts it down.
        m_readEnded = true;
        postMessage(DisconnectEvent, NyxSharedPtr<NyxObject>(), 0);
        return -1;
    }
    if (error == NyxCommonErrors::FND_netConnectionClosed) {
        // Closing comes before posting, so a listener that reacts to the event by calling connect
        // passes the state check.
        shutdown();
        postMessage(DisconnectEvent, NyxSharedPtr<NyxObject>(), 0);
        return -1;
    }
    if (failed(error)) {
        postError(error, ReadFailed);
        return -1;
    }
    return count;
}

int NyxTCPConnection::read(char* buffer, int length, unsigned int milliseconds)
{
    return whenReady(NyxSocketImp::Readable, milliseconds, [&] { return read(buffer, length); });
}

int NyxTCPConnection::write(char const* data, int length)
{
    if (m_state != Connected)
        return -1;
    int count = 0;
    NyxError error;
    m_socket->write(data, length, count, error);
    return written(count, error);
}

int NyxTCPConnection::sendFile(int file, long long offset, int length)
{
    if (m_state != Connected)
        return -1;
    int count = 0;
    NyxError error;
    m_socket->sendFile(file, offset, length, count, error);
    return written(count, error);
}

// Only a closed connection leads to shutdown here; after any other failure the state stays
// Connected and the caller may try again.
int NyxTCPConnection::written(int count, NyxError const& error)
{
    if (error == NyxCommonErrors::FND_netConnectionClosed) {
        shutdown();
        postMessage(DisconnectEvent, NyxSharedPtr<NyxObject>(), 0);
        return -1;
    }
    if (failed(error)) {
        postError(error, WriteFailed);
        return -1;
    }
    return count;
}

int NyxTCPConnection::write(char const* data, int length, unsigned int milliseconds)
{
    return whenReady(NyxSocketImp::Writable, milliseconds, [&] { return write(data, length); });
}

void NyxTCPConnection::shutdown()
{
    // The destructor, bind and the failure paths may all call this on a connection that is already
    // closed, and then no socket or timer is touched.
    if (m_state == Closed)
        return;
    stopConnectTimer();
    closeSocket(m_asynchronous);
    setState(Closed);
    // Cleared for the next connection, whose reads would otherwise all return -1.
    m_readEnded = false;
}

void NyxTCPConnection::setUnderlyingSocket(NyxSharedPtr<NyxSocketImp> socket) { m_socket = socket; }

void NyxTCPConnection::startConnectTimer(unsigned int milliseconds)
{
    // The timer is made once and reused by later connects. It gets a weak pointer, so it does not
    // keep the connection alive.
    if (!m_connectTimer)
        m_connectTimer.reset(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), ConnectTimeoutEvent, 0));
    // Dividing by 1000.0 keeps the fraction: 1500 gives 1.5 seconds and 250 gives 0.25, where
    // integer division would give 1 and 0.
    m_connectTimer->setIntervalSeconds(milliseconds / 1000.0);
    m_connectTimer->start();
}

void NyxTCPConnection::stopConnectTimer()
{
    if (m_connectTimer)
        m_connectTimer->stop();
}

void NyxTCPConnection::failConnect(NyxSharedPtr<NyxObject> payload, unsigned int parameter)
{
    shutdown();
    postMessage(ConnectionFailureEvent, payload, parameter);
}

void NyxTCPConnection::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* code = event->eventCode();
    // The timeout is handled before the socket check because its source is the timer. One that was
    // already posted when the connect ended finds another state and is ignored.
    if (code == ConnectTimeoutEvent) {
        if (m_state == Connecting && event->eventSource().unsafeGet() == m_connectTimer.get())
            failConnect(NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxErrorEx>(
                            NyxErrorEx(NyxCommonErrors::FND_netConnectionTimeout))),
                        0);
        return;
    }
    // Events of a socket that this connection no longer uses were posted before it was replaced.
    if (!fromSocket(event))
        return;
    switch (m_state) {
    case Connecting:
        connectingEvent(code, event);
        break;
    // SE_Close is only passed on here. The state stays Connected until a read or write finds the
    // connection closed or the owner calls shutdown.
    case Connected:
        if (code == SE_Write)
            postMessage(WriteEvent, NyxSharedPtr<NyxObject>(), 0);
        else if (code == SE_Read)
            postMessage(ReadEvent, NyxSharedPtr<NyxObject>(), 0);
        else if (code == SE_Error)
            postMessage(ErrorEvent, event->eventData(), SocketFailed);
        else if (code == SE_Close)
            postMessage(DisconnectEvent, NyxSharedPtr<NyxObject>(), 0);
        break;
    case Listening:
        if (code == SE_Read)
            postMessage(IncomingConnectionEvent, NyxSharedPtr<NyxObject>(), 0);
        else if (code == SE_Error || code == SE_Close)
            postMessage(ConnectionFailureEvent, event->eventData(), event->eventParameter());
        break;
    default:
        break;
    }
}

void NyxTCPConnection::connectingEvent(char const* code, NyxSharedPtr<NyxEvent> const& event)
{
    if (code == SE_Error || code == SE_Close) {
        failConnect(event->eventData(), event->eventParameter());
        return;
    }
    if (code != SE_Write && code != SE_Read)
        return;
    // Readiness alone does not prove success, since a failed connect can also make a socket
    // readable or writable; the socket is asked for the real outcome.
    if (!m_socket->getConnectionSuccess()) {
        failConnect(NyxSharedPtr<NyxObject>(), 0);
        return;
    }
    stopConnectTimer();
    setState(Connected);
    postMessage(ConnectEvent, NyxSharedPtr<NyxObject>(), 0);
    // The event that ended the connect also says that the socket is ready, so it is passed on
    // after ConnectEvent; otherwise the owner would not learn of that readiness.
    postMessage(code == SE_Write ? WriteEvent : ReadEvent, NyxSharedPtr<NyxObject>(), 0);
}
