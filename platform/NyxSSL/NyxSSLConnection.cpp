/*
 * Speaks TLS as a client over another asynchronous connection, with OpenSSL working on two memory
 * BIOs instead of a socket. Received bytes pass from the transport into m_incoming and leave
 * read() as plain text; written text is encrypted into m_outgoing and reaches the transport by way
 * of m_waitingCipher. The session begins with the first read or write, not with connect(), and
 * drive() carries the handshake on with each later call or transport event. A failure is kept and
 * refuses further reads and writes until endSession() returns the object to Idle.
 */
#include "platform/NyxSSL/NyxSSLConnection.h"

#include "nyx/Errors/NyxCommonErrors.h"
#include "platform/NyxSSL/NyxSSLErrors.h"
#include "platform/NyxSSL/NyxSSLLib.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

constexpr int readChunk = 16 * 1024;
// The most received bytes held undecrypted.
constexpr std::size_t maxIncoming = 4 * readChunk;

bool isAddressLiteral(char const* host) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms.
    unsigned char address[16];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

std::string lastLibraryError() {
    char text[256] = "";
    // Takes the oldest entry of OpenSSL's error queue and then empties it, because leftover
    // entries would distort a later SSL_get_error. With nothing queued the text is empty.
    if (unsigned long const code = ERR_get_error())
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

}  // namespace

char const* const NyxSSLConnection::className = "NyxSSLConnection";

NyxSSLConnection::NyxSSLConnection() = default;

NyxSSLConnection::~NyxSSLConnection() { endSession(); }

NyxSharedPtr<NyxSSLConnection> NyxSSLConnection::createNetworkConnection() {
    return NyxSharedPtr<NyxSSLConnection>(new NyxSSLConnection());
}

void NyxSSLConnection::setPeerName(NyxSharedPtr<NyxString const> name) {
    // Only beginSession reads the name, so a change during a session takes effect with the next
    // one.
    m_peerName = name ? NyxString::make(name) : nullptr;
}

void NyxSSLConnection::setTransport(NyxSharedPtr<NyxNetworkConnection> transport) {
    m_transport = transport;
    if (m_transport)
        m_transport->setListener(NyxWeakPtr<NyxEventListener>(this));
}

NyxSharedPtr<NyxString> NyxSSLConnection::localConnectionString() const {
    return m_transport ? m_transport->localConnectionString() : NyxString::make("");
}

NyxSharedPtr<NyxIPAddress> NyxSSLConnection::localAddress(NyxError& error) const {
    return m_transport ? m_transport->localAddress(error) : nullptr;
}

NyxSharedPtr<NyxString> NyxSSLConnection::remoteConnectionString() const {
    return m_transport ? m_transport->remoteConnectionString() : NyxString::make("");
}

NyxSharedPtr<NyxIPAddress> NyxSSLConnection::remoteAddress(NyxError& error) const {
    return m_transport ? m_transport->remoteAddress(error) : nullptr;
}

void NyxSSLConnection::connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous,
                               unsigned int milliseconds, NyxError& error) {
    if (error != NyxError())
        return;
    if (!m_transport) {
        error = NyxError(NyxSSLErrors::NoTransport);
        return;
    }
    if (!asynchronous) {
        error = NyxError(NyxCommonErrors::FND_commonNotSupported);
        return;
    }
    // Clears the remains of an earlier connection, a failure included, so the same object can
    // connect again.
    endSession();
    setTransport(m_transport);
    m_transport->connect(connectionString, 1, milliseconds, error);
}

void NyxSSLConnection::shutdown() {
    endSession();
    if (m_transport)
        m_transport->shutdown();
}

int NyxSSLConnection::isAsynchronous() const { return m_transport ? m_transport->isAsynchronous() : 0; }

int NyxSSLConnection::isConnected() const {
    // True as soon as the transport is connected, even before any handshake, since the handshake
    // waits for the first read or write.
    return m_state != State::Failed && m_transport && m_transport->isConnected();
}

// Returns the number of bytes, 0 when nothing can be read yet, and -1 at the end of the stream or
// after a failure.
int NyxSSLConnection::read(char* buffer, int length) {
    if (!beginSession())
        return -1;
    pullFromTransport();
    drive();
    if (m_state != State::Established)
        return m_state == State::Failed ? -1 : 0;
    // One call yields at most one record: a 16384-byte record read into a 4096-byte buffer leaves
    // 12288 bytes pending inside OpenSSL.
    int const count = SSL_read(m_ssl, buffer, length);
    // Reading can itself produce output, such as the answer to a key update, which has to be sent.
    pushToTransport();
    if (count > 0) {
        // The transport's bytes are all taken from it, so it will not signal them again: a reader
        // that reads once per event is brought back, from the run loop, while records remain.
        if (SSL_pending(m_ssl) > 0 || BIO_ctrl_pending(m_incoming) > 0)
            postEvent(ReadEvent);
        return count;
    }
    switch (SSL_get_error(m_ssl, count)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        // No complete record is at hand. That is only a pause while the transport lives, but the
        // end once it has closed.
        return m_transportEnded ? -1 : 0;
    case SSL_ERROR_ZERO_RETURN:
        m_peerClosed = true;
        return -1;
    default:
        fail(NyxError(NyxSSLErrors::HandshakeFailed), lastLibraryError());
        return -1;
    }
}

// The time limit is ignored, as this connection never blocks.
int NyxSSLConnection::read(char* buffer, int length, unsigned int) { return read(buffer, length); }

int NyxSSLConnection::write(char const* data, int length) {
    if (!beginSession())
        return -1;
    // Tested after beginSession, so even an empty write starts the handshake.
    if (length <= 0)
        return 0;
    // Text written before the handshake ends waits as plain text, later output as cipher text, and
    // the limit applies to whichever queue is in use. It is checked before the data is added, so a
    // write is taken whole or not at all, and 0 tells the caller to wait for a WriteEvent.
    std::size_t const waiting = m_state == State::Established ? m_waitingCipher.size() : m_waitingPlain.size();
    if (waiting >= maxPendingBytes)
        return 0;
    if (m_state != State::Established) {
        m_waitingPlain.append(data, static_cast<std::size_t>(length));
        drive();
        // The length means accepted, not sent: the text is held until drive() completes the
        // handshake.
        return m_state == State::Failed ? -1 : length;
    }
    if (!encrypt(data, static_cast<std::size_t>(length)))
        return -1;
    pushToTransport();
    return length;
}

int NyxSSLConnection::write(char const* data, int length, unsigned int) { return write(data, length); }

void NyxSSLConnection::processEvent(NyxSharedPtr<NyxEvent> event) {
    if (!fromTransport(event))
        return;
    char const* const code = event->eventCode();
    if (!m_ssl) {
        // No TLS yet: the transport's connection outcome and state pass on as they are.
        postMessage(code, event->eventData(), event->eventParameter());
        return;
    }
    // Event codes are compared by address, not by their text.
    if (code == ReadEvent) {
        pullFromTransport();
        drive();
        // Posted even if only part of a record has arrived, so a reader must expect a read of 0.
        if (m_state == State::Established)
            postMessage(ReadEvent, nullptr, 0);
    } else if (code == WriteEvent) {
        pushToTransport();
        drive();
        // Like the transport's, the event stands for as long as a write would be taken: a writer
        // that writes a piece per event goes on, not only one that was held back.
        if (m_state == State::Established && m_waitingCipher.size() < maxPendingBytes)
            postMessage(WriteEvent, nullptr, 0);
    } else if (code == DisconnectEvent) {
        // During the handshake a lost transport is a failure; afterwards it is passed on, and
        // records already received can still be read.
        m_transportEnded = true;
        if (m_state == State::Handshaking)
            failHandshake();
        else
            postMessage(DisconnectEvent, nullptr, 0);
    } else {
        postMessage(code, event->eventData(), event->eventParameter());
    }
}

bool NyxSSLConnection::fromTransport(NyxSharedPtr<NyxEvent> const& event) const {
    // The cast comes first because a base class may lie at a different address than the whole
    // object.
    return m_transport && event->eventSource().unsafeGet() == static_cast<NyxEventEmitter*>(m_transport.get());
}

bool NyxSSLConnection::beginSession() {
    if (m_state == State::Failed || !m_transport)
        return false;
    if (m_ssl)
        return true;
    SSL_CTX* context = NyxSSLLib::clientContext();
    if (!context) {
        fail(NyxError(NyxSSLErrors::NotStarted), "the TLS library is not started");
        return false;
    }
    // Without a name, any valid certificate would do for any host, so the session is refused.
    if (!m_peerName || m_peerName->isEmpty()) {
        fail(NyxError(NyxSSLErrors::NoPeerName), "no host name to verify the peer against");
        return false;
    }
    m_ssl = SSL_new(context);
    m_incoming = BIO_new(BIO_s_mem());
    m_outgoing = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_incoming || !m_outgoing) {
        // Until SSL_set_bio hands them over, the BIOs are not owned by m_ssl and must be freed
        // here; BIO_free accepts null.
        BIO_free(m_incoming);
        BIO_free(m_outgoing);
        m_incoming = m_outgoing = nullptr;
        fail(NyxError(NyxSSLErrors::HandshakeFailed), lastLibraryError());
        return false;
    }
    SSL_set_bio(m_ssl, m_incoming, m_outgoing);
    SSL_set_connect_state(m_ssl);
    char const* const host = m_peerName->toUTF8()->data();
    // A name goes out as SNI and must be named by the certificate; an address literal is checked
    // against the certificate's addresses and is never sent as SNI.
    bool const named = isAddressLiteral(host)
                           ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host) == 1
                           : SSL_set_tlsext_host_name(m_ssl, host) == 1 && SSL_set1_host(m_ssl, host) == 1;
    if (!named) {
        fail(NyxError(NyxSSLErrors::HandshakeFailed), lastLibraryError());
        return false;
    }
    // Has to precede the first handshake step, since the opening message already offers the old
    // session.
    resumeKeptSession(host);
    m_state = State::Handshaking;
    m_transportEnded = false;
    drive();
    return m_state != State::Failed;
}

// A session is only ever offered to the host name it was verified for.
void NyxSSLConnection::resumeKeptSession(char const* host) {
    NyxSharedPtr<NyxString> const remote = m_transport->remoteConnectionString();
    // The remote end is part of the key, so one host name reached at two endpoints keeps two
    // sessions.
    m_sessionKey = std::string(host) + ' ' + (remote ? remote->toUTF8()->data() : "");
    // OpenSSL stores the address and not the text, so the member must outlive m_ssl.
    SSL_set_app_data(m_ssl, &m_sessionKey);
    if (SSL_SESSION* const kept = NyxSSLLib::findSession(m_sessionKey)) {
        SSL_set_session(m_ssl, kept);
        // SSL_set_session takes a reference of its own; the one from findSession is given back
        // here.
        SSL_SESSION_free(kept);
    }
}

void NyxSSLConnection::endSession() {
    // A session that stood until we closed it stays resumable; the library drops any other.
    if (m_state == State::Established) {
        // Quiet mode marks the session as closed without writing a close message.
        SSL_set_quiet_shutdown(m_ssl, 1);
        SSL_shutdown(m_ssl);
    }
    SSL_free(m_ssl);  // frees both memory BIOs
    m_ssl = nullptr;
    m_incoming = m_outgoing = nullptr;
    m_state = State::Idle;
    m_waitingPlain.clear();
    m_waitingCipher.clear();
    m_transportEnded = false;
    m_peerClosed = false;
    m_failure = NyxError();
    m_failureDetail.clear();
}

void NyxSSLConnection::drive() {
    if (m_state == State::Handshaking) {
        int const result = SSL_do_handshake(m_ssl);
        if (result == 1) {
            m_state = State::Established;
            std::string plain;
            // The queue is emptied in one step and encrypted before any later write, which keeps
            // the order and sends nothing twice.
            plain.swap(m_waitingPlain);
            if (!plain.empty() && !encrypt(plain.data(), plain.size()))
                return;
        } else {
            int const reason = SSL_get_error(m_ssl, result);
            // Wanting more input is normal between handshake messages, unless the transport has
            // ended and none can come.
            if ((reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) || m_transportEnded) {
                // OpenSSL may have written an alert that tells the peer the reason; it is sent
                // before the failure is reported.
                pushToTransport();
                failHandshake();
                return;
            }
        }
    }
    if (m_ssl)
        pushToTransport();
}

// Up to a bound: a peer that sends faster than the records are read would otherwise keep the
// loop in here, and the held bytes growing, for as long as it sends. What stays in the transport
// is signalled again, since the last read did not drain it.
void NyxSSLConnection::pullFromTransport() {
    char buffer[readChunk];
    // The bound is tested before each read, so the last one may pass it: with 65535 bytes held,
    // another 16384 are still taken.
    while (m_ssl && !m_transportEnded && BIO_ctrl_pending(m_incoming) < maxIncoming) {
        int const count = m_transport->read(buffer, sizeof buffer);
        if (count > 0)
            BIO_write(m_incoming, buffer, count);
        else if (count < 0)
            m_transportEnded = true;
        if (count <= 0)
            return;
    }
}

void NyxSSLConnection::pushToTransport() {
    char buffer[readChunk];
    for (;;) {
        int const count = m_outgoing ? BIO_read(m_outgoing, buffer, sizeof buffer) : 0;
        if (count <= 0)
            break;
        // New output joins the end of what the transport has not yet accepted, as TLS records must
        // arrive in order.
        m_waitingCipher.append(buffer, static_cast<std::size_t>(count));
    }
    while (!m_waitingCipher.empty() && m_transport) {
        int const written = m_transport->write(m_waitingCipher.data(), static_cast<int>(m_waitingCipher.size()));
        if (written <= 0)
            return;
        // The transport may take only a part: of 20000 bytes with 16000 written, 4000 remain and
        // are tried again, until it takes none and the next WriteEvent resumes.
        m_waitingCipher.erase(0, static_cast<std::size_t>(written));
    }
}

bool NyxSSLConnection::encrypt(char const* data, std::size_t length) {
    std::size_t written = 0;
    // A memory BIO grows as needed, so a write that does not take everything is a real failure and
    // not a reason to retry.
    if (SSL_write_ex(m_ssl, data, length, &written) != 1 || written != length) {
        fail(NyxError(NyxSSLErrors::HandshakeFailed), lastLibraryError());
        return false;
    }
    return true;
}

void NyxSSLConnection::failHandshake() {
    // The next attempt then makes a full handshake instead of offering the same session again.
    NyxSSLLib::forgetSession(m_sessionKey);
    // The verdict separates a refused certificate from other failures. A mismatch of an address
    // literal has a code of its own and is reported as CertificateRejected, not as
    // HostNameMismatch.
    long const verdict = SSL_get_verify_result(m_ssl);
    if (verdict != X509_V_OK)
        fail(NyxError(verdict == X509_V_ERR_HOSTNAME_MISMATCH ? NyxSSLErrors::HostNameMismatch
                                                              : NyxSSLErrors::CertificateRejected),
             X509_verify_cert_error_string(verdict));
    else
        fail(NyxError(NyxSSLErrors::HandshakeFailed),
             m_transportEnded ? "the peer closed the connection during the handshake" : lastLibraryError());
}

void NyxSSLConnection::fail(NyxError const& error, std::string detail) {
    // The first failure stands; later ones, often its consequences, neither replace it nor post a
    // second error.
    if (m_state == State::Failed)
        return;
    m_state = State::Failed;
    m_failure = error;
    m_failureDetail = std::move(detail);
    // Unencrypted text is dropped, but cipher text stays queued, so an alert can still go out with
    // a later WriteEvent.
    m_waitingPlain.clear();
    // Posted last, when state and details are already in place for whoever handles the error.
    postError(error, ReadFailed);
}
