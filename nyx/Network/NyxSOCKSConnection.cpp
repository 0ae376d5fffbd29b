#include "nyx/Network/NyxSOCKSConnection.h"

#include <cstring>

#include "nyx/Events/NyxTimer.h"
#include "nyx/Network/NyxHostEntry.h"
#include "nyx/Network/NyxNetworkSupport.h"

using nyx_net::failed;

char const* const NyxSOCKSConnection::HandshakeTimeoutEvent = "NyxSOCKSConnection::HandshakeTimeoutEvent";

namespace {

constexpr unsigned char s_methodNone = 0x00;
constexpr unsigned char s_methodPassword = 0x02;
constexpr unsigned char s_granted4 = 0x5A;

NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString> const& text)
{
    return NyxString::make(
        text ? NyxSharedPtr<NyxString const>(text) : NyxSharedPtr<NyxString const>(NyxString::make("")));
}

// The ASCII bytes of a credential, up to its first NUL.
std::string ascii(NyxSharedPtr<NyxString> const& text)
{
    if (!text)
        return std::string();
    auto bytes = text->toAscii();
    return bytes && bytes->data() ? std::string(bytes->data()) : std::string();
}

void setCredential(NyxSharedPtr<NyxString>& field, NyxSharedPtr<NyxString> const& value, NyxError& error)
{
    if (failed(error))
        return;
    if (value && value->length() > NyxSOCKSConnection::s_longestCredential)
        error = NyxCommonErrors::FND_commonInvalidParameter;
    else
        field = copyOf(value);
}

void appendPort(std::string& message, unsigned short port)
{
    message.push_back(static_cast<char>(port >> 8));
    message.push_back(static_cast<char>(port & 0xff));
}

}  // namespace

NyxSOCKSConnection::NyxSOCKSConnection()
    : m_username(NyxString::make("")), m_password(NyxString::make("")), m_destinationHost(NyxString::make("")),
      m_inner(NyxTCPConnection::createNetworkConnection()), m_proxy(NyxString::make(""))
{
    m_inner->setListener(NyxWeakPtr<NyxEventListener>(this));
}

NyxSOCKSConnection::~NyxSOCKSConnection() { shutdown(); }

void NyxSOCKSConnection::setProxy(NyxSharedPtr<NyxString> proxy) { m_proxy = copyOf(proxy); }
NyxSharedPtr<NyxString> NyxSOCKSConnection::proxy() const { return copyOf(m_proxy); }
NyxSharedPtr<NyxString> NyxSOCKSConnection::username() const { return copyOf(m_username); }
NyxSharedPtr<NyxString> NyxSOCKSConnection::password() const { return copyOf(m_password); }

void NyxSOCKSConnection::setUsername(NyxSharedPtr<NyxString> username, NyxError& error)
{
    setCredential(m_username, username, error);
}

void NyxSOCKSConnection::setPassword(NyxSharedPtr<NyxString> password, NyxError& error)
{
    setCredential(m_password, password, error);
}

NyxSharedPtr<NyxString> NyxSOCKSConnection::localConnectionString() const
{
    return m_state == Connected ? m_inner->localConnectionString() : NyxString::make("");
}

NyxSharedPtr<NyxString> NyxSOCKSConnection::remoteConnectionString() const
{
    return m_state == Connected ? NyxTCPConnection::createConnectionString(m_destinationHost, m_destinationPort)
                                : NyxString::make("");
}

void NyxSOCKSConnection::parseConnectionString(NyxSharedPtr<NyxString const> connectionString,
                                               NyxSharedPtr<NyxString>& proxy, NyxError& error)
{
    std::string text = nyx_net::utf8(connectionString);
    size_t bar = text.find('|');
    std::string proxyPart = bar == std::string::npos ? std::string() : text.substr(0, bar);
    std::string destination = bar == std::string::npos ? text : text.substr(bar + 1);
    proxy = proxyPart.empty() ? copyOf(m_proxy) : NyxString::make(proxyPart.c_str());
    NyxTCPConnection::parseConnectionString(NyxString::make(destination.c_str()), m_destinationHost,
                                            m_destinationPort, error);
    if (!failed(error) && m_destinationPort == 0)
        error = NyxCommonErrors::FND_netInvalidConnectionString;
}

// Only an IPv4 address can be put in the request.
void NyxSOCKSConnection::resolveDestination(NyxError& error)
{
    if (failed(error))
        return;
    NyxSharedPtr<NyxIPAddress> address(new NyxIPAddress);
    address->fromString(m_destinationHost, error);
    if (failed(error)) {
        error = NyxError();
        NyxSharedPtr<NyxHostEntry> entry(new NyxHostEntry);
        entry->resolve(m_destinationHost, error);
        unsigned int index = 0;
        address = entry->addresses(index, error);
    }
    if (!failed(error) && (!address || address->toBinary(nullptr, 0) != 4))
        error = NyxCommonErrors::FND_netInvalidNetworkAddress;
    if (failed(error))
        return;
    address->setPort(m_destinationPort);
    m_destinationAddress = address;
}

void NyxSOCKSConnection::connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous,
                                 unsigned int milliseconds, NyxError& error)
{
    if (failed(error))
        return;
    NyxSharedPtr<NyxString> proxy;
    parseConnectionString(connectionString, proxy, error);
    resolveDestination(error);
    if (failed(error)) {
        shutdown();
        return;
    }
    NyxError innerError;
    m_inner->connect(proxy, asynchronous, milliseconds, innerError);
    if (failed(innerError)) {
        shutdown();
        error = NyxCommonErrors::FND_netFailedToConnectToProxy;
        return;
    }
    setSOCKSState(ProxyConnecting);
    if (asynchronous) {
        // A proxy that accepts the connection and then says nothing must not keep it waiting.
        if (milliseconds) {
            if (!m_handshakeTimer)
                m_handshakeTimer.reset(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), HandshakeTimeoutEvent, 0));
            m_handshakeTimer->setIntervalSeconds(milliseconds / 1000.0);
            m_handshakeTimer->start();
        }
        return;
    }
    startHandshake(error);
    while (!failed(error) && m_state != Connected && readReply(milliseconds, error))
        handleReply(error);
    if (failed(error) || m_state != Connected) {
        shutdown();
        error = NyxCommonErrors::FND_netFailedToConnectToProxy;
    }
}

void NyxSOCKSConnection::startHandshake(NyxError& error)
{
    if (m_version == SOCKS5)
        sendHello(error);
    else
        sendConnect(error);
}

void NyxSOCKSConnection::sendHello(NyxError& error)
{
    std::string greeting
        = ascii(m_username).empty() ? std::string("\x05\x01\x00", 3) : std::string("\x05\x02\x00\x02", 4);
    send(greeting, GreetingSent, error);
}

// The password travels in clear inside this request, as the protocol has it; it is never logged.
void NyxSOCKSConnection::sendAuth(NyxError& error)
{
    std::string user = ascii(m_username), password = ascii(m_password);
    if (user.size() > s_longestCredential || password.size() > s_longestCredential) {
        error = NyxCommonErrors::FND_netFailedToConnectToProxy;
        return;
    }
    std::string request(1, '\x01');
    request.push_back(static_cast<char>(user.size()));
    request += user;
    request.push_back(static_cast<char>(password.size()));
    request += password;
    send(request, AuthenticationSent, error);
}

void NyxSOCKSConnection::sendConnect(NyxError& error)
{
    char address[4];
    m_destinationAddress->toBinary(address, sizeof address);
    std::string request;
    if (m_version == SOCKS5) {
        request.assign("\x05\x01\x00\x01", 4);
        request.append(address, 4);
        appendPort(request, m_destinationPort);
    } else {
        request.assign("\x04\x01", 2);
        appendPort(request, m_destinationPort);
        request.append(address, 4);
        request.push_back('\0');
    }
    send(request, RequestSent, error);
}

void NyxSOCKSConnection::send(std::string const& message, NyxSOCKSState next, NyxError& error)
{
    if (failed(error))
        return;
    if (m_inner->write(message.data(), static_cast<int>(message.size())) != static_cast<int>(message.size())) {
        error = NyxCommonErrors::FND_netFailedToConnectToProxy;
        return;
    }
    m_reply.clear();
    setSOCKSState(next);
}

NyxSOCKSReply::Kind NyxSOCKSConnection::expectedReply() const
{
    switch (m_state) {
    case GreetingSent:
        return NyxSOCKSReply::MethodSelection;
    case AuthenticationSent:
        return NyxSOCKSReply::AuthStatus;
    default:
        return m_version == SOCKS5 ? NyxSOCKSReply::ConnectV5 : NyxSOCKSReply::ConnectV4;
    }
}

bool NyxSOCKSConnection::readReply(unsigned int milliseconds, NyxError& error)
{
    for (;;) {
        auto const* bytes = reinterpret_cast<unsigned char const*>(m_reply.data());
        int missing = NyxSOCKSReply::missing(expectedReply(), bytes, m_reply.size());
        if (missing == 0)
            return true;
        if (missing < 0) {
            error = NyxCommonErrors::FND_netFailedToConnectToProxy;
            return false;
        }
        char buffer[300];
        int length = std::min(missing, static_cast<int>(sizeof buffer));
        int count = m_inner->isAsynchronous() || !milliseconds ? m_inner->read(buffer, length)
                                                               : m_inner->read(buffer, length, milliseconds);
        if (count < 0 || (count == 0 && !m_inner->isAsynchronous()))
            error = NyxCommonErrors::FND_netFailedToConnectToProxy;
        if (count <= 0)
            return false;
        m_reply.append(buffer, count);
    }
}

void NyxSOCKSConnection::handleReply(NyxError& error)
{
    unsigned char status = NyxSOCKSReply::status(reinterpret_cast<unsigned char const*>(m_reply.data()));
    switch (m_state) {
    case GreetingSent:
        // Only the two offered methods are acceptable, and the password method only when offered.
        if (status == s_methodPassword && !ascii(m_username).empty())
            sendAuth(error);
        else if (status == s_methodNone)
            sendConnect(error);
        else
            error = NyxCommonErrors::FND_netFailedToConnectToProxy;
        break;
    case AuthenticationSent:
        if (status == 0)
            sendConnect(error);
        else
            error = NyxCommonErrors::FND_netFailedToConnectToProxy;
        break;
    case RequestSent:
        if (status == (m_version == SOCKS5 ? 0 : s_granted4))
            setSOCKSState(Connected);
        else
            error = NyxCommonErrors::FND_netFailedToConnectToProxy;
        break;
    default:
        break;
    }
}

void NyxSOCKSConnection::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* code = event->eventCode();
    if (code == HandshakeTimeoutEvent) {
        if (m_state != Idle && m_state != Connected)
            failHandshake();
        return;
    }
    if (event->eventSource().unsafeGet() != static_cast<NyxEventEmitter*>(m_inner.get()))
        return;
    if (m_state == Idle || m_state == Connected)
        postMessage(code, NyxSharedPtr<NyxObject>(), event->eventParameter());
    else if (m_inner->isAsynchronous())  // a blocking handshake reports through its error alone
        handshakeEvent(code);
}

void NyxSOCKSConnection::handshakeEvent(char const* code)
{
    NyxError error;
    if (code == ConnectEvent && m_state == ProxyConnecting) {
        startHandshake(error);
    } else if (code == ReadEvent && m_state != ProxyConnecting) {
        while (!failed(error) && m_state != Connected && readReply(0, error))
            handleReply(error);
        if (!failed(error) && m_state == Connected) {
            stopHandshakeTimer();
            postMessage(ConnectEvent, NyxSharedPtr<NyxObject>(), 0);
            postMessage(WriteEvent, NyxSharedPtr<NyxObject>(), 0);
        }
    } else if (code == DisconnectEvent || code == ErrorEvent || code == ConnectionFailureEvent) {
        error = NyxCommonErrors::FND_netFailedToConnectToProxy;
    }
    if (failed(error))
        failHandshake();
}

// Once only: a read that fails inside the handshake may already have failed it through the
// inner connection's event.
void NyxSOCKSConnection::failHandshake()
{
    if (m_state == Idle)
        return;
    shutdown();
    postMessage(ConnectionFailureEvent, NyxSharedPtr<NyxObject>(), 0);
}

int NyxSOCKSConnection::read(char* buffer, int length)
{
    return m_state == Connected ? m_inner->read(buffer, length) : -1;
}

int NyxSOCKSConnection::read(char* buffer, int length, unsigned int milliseconds)
{
    return m_state == Connected ? m_inner->read(buffer, length, milliseconds) : -1;
}

bool NyxSOCKSConnection::shortReadEmpties() const { return m_inner && m_inner->shortReadEmpties(); }

int NyxSOCKSConnection::write(char const* data, int length)
{
    return m_state == Connected ? m_inner->write(data, length) : -1;
}

int NyxSOCKSConnection::write(char const* data, int length, unsigned int milliseconds)
{
    return m_state == Connected ? m_inner->write(data, length, milliseconds) : -1;
}

void NyxSOCKSConnection::stopHandshakeTimer()
{
    if (m_handshakeTimer)
        m_handshakeTimer->stop();
}

void NyxSOCKSConnection::shutdown()
{
    stopHandshakeTimer();
    setSOCKSState(Idle);
    m_reply.clear();
    if (m_inner)
        m_inner->shutdown();
}

void NyxSOCKSConnection::setReuseAddr(int on, NyxError& error)
{
    NyxNetworkConnection::setReuseAddr(on, error);
    m_inner->setReuseAddr(on, error);
}

int NyxSOCKSConnection::reuseAddr() const { return m_inner ? m_inner->reuseAddr() : NyxNetworkConnection::reuseAddr(); }

void NyxSOCKSConnection::setLinger(int on, unsigned int seconds, NyxError& error)
{
    NyxNetworkConnection::setLinger(on, seconds, error);
    m_inner->setLinger(on, seconds, error);
}

int NyxSOCKSConnection::linger(unsigned int& seconds) const
{
    return m_inner ? m_inner->linger(seconds) : NyxNetworkConnection::linger(seconds);
}

void NyxSOCKSConnection::setExclusiveAddrUse(int on, NyxError& error)
{
    NyxNetworkConnection::setExclusiveAddrUse(on, error);
    m_inner->setExclusiveAddrUse(on, error);
}

int NyxSOCKSConnection::exclusiveAddrUse() const
{
    return m_inner ? m_inner->exclusiveAddrUse() : NyxNetworkConnection::exclusiveAddrUse();
}

int NyxSOCKSConnection::isAsynchronous() const { return m_inner->isAsynchronous(); }
